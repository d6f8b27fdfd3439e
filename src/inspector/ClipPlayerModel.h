#pragma once

#include "catalogue/Asset.h"
#include "catalogue/ClipLocator.h"
#include "inspector/MediaPlayer.h"

#include "platform/TaskScope.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

/// The media player behind the preview of one clip: turns a catalogue clip
/// into a player for its file, holds access to the file while the clip is
/// loaded, and plays, pauses and restarts it. Only the latest load counts: a
/// load overtaken by another load or by unload() drops what it found. Each
/// granted start of file access is stopped exactly once. A player that cannot
/// play its file is logged with the backend's reason. Main thread only.
class ClipPlayerModel : public QObject {
    Q_OBJECT
public:
    /// Finds a clip's file: none when its library is not in the catalogue; throws on failure.
    using FileLocator = std::function<QCoro::Task<std::optional<QString>>(Asset)>;

    /// Starts and stops access to a file (the security-scoped access by default).
    struct FileAccess {
        std::function<bool(const QString&)> start;
        std::function<void(const QString&)> stop;
        static FileAccess securityScoped();
    };

    explicit ClipPlayerModel(MediaPlayerFactory makePlayer, FileAccess access = FileAccess::securityScoped(),
                             QObject* parent = nullptr);
    /// Unloads: the player stops and file access ends.
    ~ClipPlayerModel() override;

    /// The player once a load found the clip's file; none otherwise.
    MediaPlayer* player() const { return m_player.get(); }
    /// The clip the last load handled, also when it made no player (offline,
    /// missing, no library); none after a failed load and after unload().
    std::optional<QUuid> loadedAssetID() const { return m_loadedAssetID; }
    /// The file whose access the last load started; none while none is held.
    std::optional<QString> scopedPath() const { return m_scopedPath; }
    /// Why the last load found no file to play (a library that cannot be
    /// resolved, a stored path that leaves its library); empty otherwise.
    QString loadError() const { return m_loadError; }

    /// Loads the clip unless it is loaded already, finding its file through the locator.
    QCoro::Task<void> load(Asset asset, ClipLocator locator);
    /// The same with another way of finding the file.
    QCoro::Task<void> load(Asset asset, FileLocator locate);
    /// Stops and forgets the loaded clip and drops any load still under way.
    void unload();
    /// Pauses a playing player, else plays, from the start when it has reached its end.
    void togglePlayback();

Q_SIGNALS:
    void playerChanged();
    void loadedAssetIDChanged();
    void scopedPathChanged();
    void loadErrorChanged();

private:
    void setLoadedAssetID(std::optional<QUuid> id);
    void setLoadError(const QString& error);

    MediaPlayerFactory m_makePlayer;
    FileAccess m_access;
    std::unique_ptr<MediaPlayer> m_player;
    std::optional<QUuid> m_loadedAssetID;
    std::optional<QString> m_scopedPath;
    QString m_loadError;
    // A load in flight; unload() and a newer load make it stale.
    TaskScope m_loading;
};

} // namespace vt
