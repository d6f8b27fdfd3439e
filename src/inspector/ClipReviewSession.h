#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/ClipMarkers.h"
#include "inspector/RatingController.h"
#include "ui/ClipFailureLine.h"
#include "ui/Clock.h"
#include "ui/Debouncer.h"
#include "platform/TaskScope.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace vt {

/// One clip's "Your Notes" without its widgets: the rating, the notes draft that saves
/// itself after a pause in typing, and the clip's markers with their removal. A blocked
/// reason holds back every edit.
///
/// Notes: loading a clip is not an edit; nothing is saved while blocked; text typed during
/// a save is saved after it; a draft still waiting when the session ends is saved at once.
/// A draft the catalogue could not take (read-only, full) still waits: it is saved again
/// every few seconds until the catalogue takes it, and at once when the section is hidden or
/// the session ends (quitting hides it, and waits for that write).
/// Notes written elsewhere are taken unless the draft holds words of the user's that are
/// not stored. Every write runs in a task that holds values and runs to its end; what it
/// tells reaches the view only while the session lives. Main thread only.
class ClipReviewSession final : public QObject {
    Q_OBJECT
public:
    /// The pause after the last change before the notes are saved.
    static constexpr std::chrono::milliseconds noteSaveDelay{700};
    /// How long a draft the catalogue could not take waits before it is saved again.
    static constexpr std::chrono::milliseconds noteRetryDelay{5000};

    ClipReviewSession(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                      Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ClipReviewSession() override;

    const QUuid& assetID() const { return m_assetID; }
    /// The notes as the editor holds them.
    const QString& draft() const { return m_draft; }
    /// The draft holds changes that wait to be saved.
    bool isEditing() const { return m_editing; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString>& blockedReason() const { return m_blockedReason; }
    ClipMarkers& markerList() { return m_markers; }
    /// The line the clip's edits leave to show; a sidecar's failure goes once the sidecar is written.
    ClipFailureLine& failureLine() { return m_failureLine; }
    /// Whether a write (a rating, the notes, a marker's removal) has not ended yet.
    bool isWorking() const { return m_tasks.runningCount() > 0 || m_ratings.isWriting() || m_markers.isRemoving(); }

    /// New values of the same clip: its notes, when written elsewhere, are taken as described above.
    void takeNotes(const std::optional<AssetReview>& review);
    void setBlockedReason(std::optional<QString> blockedReason);

    /// The user changed the notes to `text`: saved after the pause.
    void editDraft(const QString& text);
    /// A draft waiting for its pause, or for the catalogue to take it, is saved now (the
    /// section is hidden).
    void saveNowIfPending();
    /// Rates the clip (none clears its rating).
    void setRating(std::optional<int> rating);
    /// Deletes the marker, unless blocked; the list follows once it is read again.
    void removeMarker(const AssetMarker& marker);

Q_SIGNALS:
    /// A save of the notes starts with this text (one per pause in typing).
    void noteSaveStarted(const QString& text);
    /// Whether the draft waits or is being saved changed.
    void statusChanged();
    /// The catalogue's notes replace the draft: the editor shows `text`, which is not an edit.
    void draftReplaced(const QString& text);
    /// An edit of the clip ended: `failure` is the line to show, none takes a shown one away;
    /// `stored`: the catalogue holds the change (a line is then about the sidecar).
    void editEnded(const std::optional<QString>& failure, bool stored);

private:
    void saveNote();
    void saveFinished(const QString& savedText, bool stored, const std::optional<QString>& error, bool mayPass);
    void scheduleRetry();

    LibraryRepository m_repository;
    Clock& m_clock;
    QUuid m_assetID;
    std::optional<QString> m_blockedReason;
    QString m_draft;
    bool m_editing = false;
    bool m_saving = false;
    QString m_savingText; // what the running save writes
    // Whether the draft is what the catalogue holds (as typed).
    bool m_draftStored = true;
    // The catalogue's notes as last read, and when they were written.
    std::optional<QString> m_storedNotes;
    QDateTime m_notesStamp;
    // The notes a save stored that no read has brought back yet.
    std::optional<std::optional<QString>> m_savedNotes;
    // The draft waits to be saved again after the catalogue could not take it.
    bool m_retryWaiting = false;
    quint64 m_retriesScheduled = 0; // only the latest one fires

    Debouncer m_autosave;
    RatingController m_ratings;
    ClipMarkers m_markers;
    ClipFailureLine m_failureLine;
    TaskScope m_tasks;
};

} // namespace vt
