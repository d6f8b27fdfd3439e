#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/ClipMarkers.h"
#include "ui/ClipFailureLine.h"
#include "ui/Clock.h"
#include "ui/Debouncer.h"
#include "ui/PendingReviewEdits.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

/// One clip's "Your Notes" without its widgets: the rating, the notes draft that saves
/// itself after a pause in typing, and the clip's markers with their removal. A blocked
/// reason holds back every edit.
///
/// Notes: loading a clip is not an edit; nothing is saved while blocked; text typed during
/// a save is saved after it; a draft still waiting when the session ends is saved at once.
/// The rating, the notes and a marker's removal are written through the application's
/// PendingReviewEdits: one the catalogue could not take (its lock held elsewhere, read-only,
/// full) waits there and is saved once the catalogue takes it, whether or not this session
/// still lives; a session made for a clip whose notes or rating wait there starts from them.
/// The session follows the writes of its clip, whoever started them.
/// Notes written elsewhere are taken unless the draft holds words of the user's that are
/// not stored. Main thread only.
class ClipReviewSession final : public QObject {
    Q_OBJECT
public:
    /// The parts of the clip's work the section shows (its tags and profile have sections of their own).
    static constexpr SidecarParts reviewParts = SidecarParts(SidecarPart::rating) | SidecarPart::notes | SidecarPart::markers;
    /// The pause after the last change before the notes are saved.
    static constexpr std::chrono::milliseconds noteSaveDelay{700};

    /// `edits`: the application's, which outlive the session; without them the session keeps
    /// its own, and an edit the catalogue could not take waits only as long as the session.
    ClipReviewSession(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                      Clock& clock = Clock::system(), PendingReviewEdits* edits = nullptr, QObject* parent = nullptr);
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
    /// Whether an edit of the clip (its rating, its notes, a marker added or removed) waits for the
    /// catalogue to take it, also while it is tried again.
    bool isWaiting() const { return m_edits->isWaiting(m_assetID); }
    /// Whether `line` is the last failure of an edit of the clip that waits for the catalogue.
    bool isWaitingFailure(const QString& line) const { return m_edits->isWaitingFailure(m_assetID, line, reviewParts); }
    /// Whether a write (a rating, the notes, a marker's removal) has not ended yet.
    bool isWorking() const { return m_edits->isWriting(m_assetID) || m_markers.isRemoving(); }
    /// The rating that waits for the catalogue to take it, if one does (its value: none clears).
    std::optional<std::optional<int>> waitingRating() const;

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
    /// Whether the draft waits or is being saved, or whether an edit of the clip waits for
    /// the catalogue, changed.
    void statusChanged();
    /// The catalogue's notes replace the draft: the editor shows `text`, which is not an edit.
    void draftReplaced(const QString& text);
    /// An edit of the clip ended: `failure` is the line to show, none takes a shown one away;
    /// `stored`: the catalogue holds the change (a line is then about the sidecar).
    void editEnded(const std::optional<QString>& failure, bool stored);
    /// A write of the clip's rating ended: the rating that waits may have changed.
    void ratingWriteEnded();

private:
    void saveNote();
    void writeStarted(const PendingReviewEdits::Edit& edit);
    void writeEnded(const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits);
    void saveFinished(const QString& savedText, bool stored, const std::optional<QString>& error, bool waits);

    LibraryRepository m_repository;
    std::unique_ptr<PendingReviewEdits> m_ownEdits;
    PendingReviewEdits* m_edits;
    QUuid m_assetID;
    std::optional<QString> m_blockedReason;
    QString m_draft;
    bool m_editing = false;
    bool m_saving = false;
    bool m_waiting = false;   // an edit of the clip waits for the catalogue
    QString m_savingText;     // what the running save writes
    quint64 m_noteSerial = 0; // the edit of the notes whose write the status follows
    // Whether the draft is what the catalogue holds (as typed).
    bool m_draftStored = true;
    // The catalogue's notes as last read, and when they were written.
    std::optional<QString> m_storedNotes;
    QDateTime m_notesStamp;
    // The notes a save stored that no read has brought back yet.
    std::optional<std::optional<QString>> m_savedNotes;

    Debouncer m_autosave;
    ClipMarkers m_markers;
    ClipFailureLine m_failureLine;
};

} // namespace vt
