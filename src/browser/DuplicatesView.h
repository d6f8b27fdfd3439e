#pragma once

#include "catalogue/DuplicateFinder.h"
#include "catalogue/LibraryRepository.h"
#include "ingest/ThumbnailCatalog.h"
#include "catalogue/StoredEnums.h"
#include "platform/TaskScope.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QStackedWidget;

namespace vt {

class BusyIndicator;
class Dialogs;
class DuplicateList;
class EmptyStateView;

/// The sheet that lists every set of clips whose files hold the same content,
/// wherever they lie, with the space that removing the extra copies would
/// free. It reads the sets once when first shown (a snapshot; it does not
/// follow the catalogue) and writes nothing. Each set is a card, each copy a
/// row with its thumbnail, name, library, path, a warning when the catalogue
/// marks the file offline or missing, and a button that shows an online file
/// in the file manager (also Space on the copy, or its menu). Return closes the
/// sheet wherever the focus is, as "Done" does. The cards are painted, and only
/// those on screen, so thousands of sets open at once and scroll smoothly.
class DuplicatesView : public QDialog {
    Q_OBJECT
public:
    /// The sheet's fixed size.
    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 680;

    /// Where the sheet stands: reading the sets, showing them (or that there are
    /// none), or showing why they could not be read.
    enum class Phase {
        loading,
        loaded,
        failed
    };

    /// `thumbnails` may be null (rows then show placeholders); `dialogs` reveals files.
    DuplicatesView(LibraryRepository repository, DuplicateFinder finder, ThumbnailCatalog* thumbnails, Dialogs& dialogs,
                   QWidget* parent = nullptr);
    ~DuplicatesView() override;

    Phase phase() const { return m_phase; }
    /// The sets as read, in the finder's order; none while loading or after a failure.
    const std::optional<QList<DuplicateGroup>>& groups() const { return m_groups; }
    /// The description of the read's failure; empty unless failed.
    const QString& failure() const { return m_failure; }

    /// What removing all copies but one of every set would free.
    qint64 reclaimableBytes() const;
    static qint64 reclaimableBytes(const QList<DuplicateGroup>& groups);

    /// The warning under a clip the catalogue marks as not online; none for online clips.
    static std::optional<QString> availabilityWarning(AssetAvailability availability);

    /// The scrolling list of cards; none until the sets are shown.
    DuplicateList* listArea() const { return m_list; }

Q_SIGNALS:
    /// The read has ended: the sheet shows the sets, "No duplicates" or the failure.
    void finishedLoading();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> load(TaskToken token);
    void showGroups(QList<DuplicateGroup> groups);
    void showFailure(const QString& description);

    LibraryRepository m_repository;
    DuplicateFinder m_finder;
    QPointer<ThumbnailCatalog> m_thumbnails;
    Dialogs& m_dialogs;

    Phase m_phase = Phase::loading;
    std::optional<QList<DuplicateGroup>> m_groups;
    QString m_failure;
    bool m_started = false;

    QWidget* m_summary = nullptr;
    QLabel* m_setCount = nullptr;
    QLabel* m_reclaimable = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loadingView = nullptr;
    BusyIndicator* m_spinner = nullptr;
    EmptyStateView* m_emptyView = nullptr;
    EmptyStateView* m_failedView = nullptr;
    DuplicateList* m_list = nullptr;
    TaskScope m_tasks;
};

} // namespace vt
