#pragma once

#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "scanning/ScanProgress.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vt {

class BusyIndicator;
class LiveLibraries;
class OneLineLabel;
class PendingReviewEdits;
class ScanCoordinator;

/// The toolbar control that shows what the scan coordinator is doing: a spinner
/// with a short count while any library is scanned or re-read, a check mark
/// once work has ended (a warning when a job failed), a plain check mark when
/// nothing is tracked. Its tooltip sums the state up; a click opens a popover
/// with a line about the review edits that wait for the catalogue, if any, and
/// one row per library the coordinator reports on, each with its status,
/// a progress bar and, while the job runs, "Stop". Writes nothing to the
/// catalogue. Main thread only.
class ScanActivityView : public QWidget {
    Q_OBJECT
public:
    /// One library the coordinator reports on, with its progress.
    struct Entry {
        Library library;
        ScanProgress progress;
    };

    /// The state derived from the libraries and the coordinator's progress.
    struct State {
        QList<Entry> entries; ///< live libraries with a progress entry, in name order
        int activeCount = 0;  ///< entries still preparing, searching, cataloguing or reading
        bool anyFailed = false;
        int waitingEdits = 0; ///< review edits that wait for the catalogue to take them

        static State from(const QList<Library>& libraries, const QHash<QUuid, ScanProgress>& progress);
        /// The short count beside the icon; empty when there is none.
        QString badgeText() const;
        /// The one-line summary of the tooltip.
        QString summaryText() const;
        /// The popover's line about the edits that wait; empty while none does.
        QString waitingText() const;
        /// The symbol shown when nothing is active (a spinner shows otherwise): never the
        /// check mark of work done while an edit waits.
        QString symbol() const;
    };

    /// Whether a phase is work still going on.
    static bool isActive(const ScanProgress::Phase& phase);

    /// `coordinator` may be null (the catalogue could not be opened): the control then stays idle.
    ScanActivityView(LibraryRepository repository, ScanCoordinator* coordinator, QWidget* parent = nullptr);
    ~ScanActivityView() override;

    const State& state() const { return m_state; }
    /// Follows the application's review edits: while one waits for the catalogue, the control
    /// says so instead of showing that all is done.
    void followReviewEdits(PendingReviewEdits* edits);
    /// Whether the popover is open.
    bool isShowingDetail() const;
    /// Opens or closes the popover; it does not open while nothing is tracked and no edit waits.
    void setShowingDetail(bool showing);
    /// The popover (a popup window), shown or not.
    QFrame* detail() const { return m_detail; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    /// The widgets of one library's row in the popover.
    struct Row {
        QWidget* widget = nullptr;
        QHBoxLayout* top = nullptr;
        OneLineLabel* name = nullptr;
        QPushButton* stop = nullptr; ///< made once the job is active
        QProgressBar* bar = nullptr; ///< made once the entry has one
        QLabel* status = nullptr;
    };

    void refresh();
    void updateRows();
    void placeDetail();
    Row makeRow(const QUuid& libraryID);
    void updateRow(Row& row, const Entry& entry);

    QPointer<ScanCoordinator> m_coordinator;
    QPointer<PendingReviewEdits> m_edits;
    QList<Library> m_libraries;
    State m_state;
    std::unique_ptr<LiveLibraries> m_liveLibraries;

    BusyIndicator* m_spinner;
    QLabel* m_icon;
    QLabel* m_badge;
    QFrame* m_detail;
    QLabel* m_waitingLine;
    QVBoxLayout* m_rows;
    /// One row per library, kept while its entry is listed, in the popover's order.
    QHash<QUuid, Row> m_rowOf;
    QList<QUuid> m_rowOrder;
};

} // namespace vt
