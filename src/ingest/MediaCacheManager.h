#pragma once

#include "ingest/ThumbnailStore.h"
#include "platform/TaskScope.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// The preview cache folder as a whole: its measured size on disk, clearing it, and
/// dropping the previews of a removed library's clips. File work runs on workers and never
/// follows a symbolic link. Main thread only.
class MediaCacheManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
public:
    /// Manages the preview cache folder of `store` (its cacheDirectory()).
    explicit MediaCacheManager(ThumbnailStore store, QObject* parent = nullptr);

    /// The last measured size of the preview cache in bytes; none until a measurement ends.
    std::optional<qint64> sizeInBytes() const { return m_sizeInBytes; }
    /// True while a measurement or a clear runs.
    bool isWorking() const { return m_isWorking; }

    /// Measures the preview cache folder into sizeInBytes() (0 when it is missing).
    QCoro::Task<void> refreshSize();
    /// Deletes the whole preview cache folder (only the link, if it is a symbolic link),
    /// logs "Cleared media cache" and measures again.
    QCoro::Task<void> clearAll();
    /// Deletes each clip's thumbnail and contact sheet and logs how many clips were asked for;
    /// an empty list does nothing.
    QCoro::Task<void> removeCachedMedia(QList<QUuid> ids);

    /// The bytes allocated on disk for everything below `folder` (the folder itself not
    /// counted), symbolic links counted as themselves and never followed; 0 when the folder
    /// is missing, unreadable or itself a symbolic link.
    static qint64 directorySize(const QString& folder);
    /// Deletes `path` with everything below it without following symbolic links: a link is
    /// removed itself, never what it points at. False when something could not be deleted.
    static bool removeTree(const QString& path);

Q_SIGNALS:
    void sizeInBytesChanged();
    void isWorkingChanged(bool working);

private:
    void setSizeInBytes(std::optional<qint64> size);
    void setIsWorking(bool working);
    QCoro::Task<void> measure(TaskToken token);
    QCoro::Task<void> clear(TaskToken token);

    std::optional<qint64> m_sizeInBytes;
    bool m_isWorking = false;
    const ThumbnailStore m_store;
    /// Gives the measurements and clears their tokens (the callers own the tasks);
    /// last, so the tokens go stale before any member goes.
    TaskScope m_tasks;
};

} // namespace vt
