#include "inspector/ClipReviewSession.h"

#include <utility>

namespace vt {

ClipReviewSession::ClipReviewSession(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                                     Clock& clock, PendingReviewEdits* edits, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_ownEdits(edits ? nullptr : std::make_unique<PendingReviewEdits>(m_repository, clock))
    , m_edits(edits ? edits : m_ownEdits.get())
    , m_assetID(item.id())
    , m_blockedReason(std::move(blockedReason))
    , m_draft(item.review ? item.review->notes.value_or(QString()) : QString())
    , m_autosave(
          noteSaveDelay, [this] { saveNote(); }, clock)
    , m_markers(m_repository, m_assetID, clock, m_edits)
    , m_failureLine({m_assetID}, m_repository)
{
    if (item.review) {
        m_storedNotes = item.review->notes;
        m_notesStamp = item.review->updatedAt;
    }
    // Notes typed earlier that the catalogue could not take yet are the draft: they are what
    // the clip's notes become.
    if (const std::optional<PendingReviewEdits::Edit> waiting = m_edits->waiting(m_assetID, SidecarPart::notes)) {
        m_draft = waiting->notes;
        m_noteSerial = waiting->serial;
        m_editing = true;
        m_draftStored = false;
    }
    if (const std::optional<QString> failure = m_edits->failureOf(m_assetID, reviewParts))
        m_failureLine.editEnded(failure, false);
    m_waiting = m_edits->isWaiting(m_assetID, reviewParts);
    connect(m_edits, &PendingReviewEdits::changed, this, [this] {
        if (std::exchange(m_waiting, m_edits->isWaiting(m_assetID, reviewParts)) != m_waiting)
            Q_EMIT statusChanged();
    });
    connect(m_edits, &PendingReviewEdits::writeStarted, this, &ClipReviewSession::writeStarted);
    connect(m_edits, &PendingReviewEdits::writeEnded, this, &ClipReviewSession::writeEnded);
    connect(&m_markers, &ClipMarkers::removalEnded, this, &ClipReviewSession::editEnded);
    connect(this, &ClipReviewSession::editEnded, &m_failureLine, &ClipFailureLine::editEnded);
}

ClipReviewSession::~ClipReviewSession()
{
    // A draft still waiting for its pause, or typed during a save, goes to the application's
    // edits now; one already there (being written, or waiting for the catalogue) stays there.
    m_autosave.cancel();
    const std::optional<PendingReviewEdits::Edit> waiting = m_edits->waiting(m_assetID, SidecarPart::notes);
    const bool handedOver = (m_saving && m_draft == m_savingText) || (waiting && waiting->notes == m_draft);
    if (m_editing && !m_blockedReason && !handedOver)
        m_edits->saveNotes(m_assetID, m_draft);
}

std::optional<std::optional<int>> ClipReviewSession::waitingRating() const
{
    const std::optional<PendingReviewEdits::Edit> waiting = m_edits->waiting(m_assetID, SidecarPart::rating);
    if (!waiting)
        return std::nullopt;
    return waiting->rating;
}

void ClipReviewSession::takeNotes(const std::optional<AssetReview>& review)
{
    const std::optional<QString> notes = review ? review->notes : std::nullopt;
    const QDateTime stamp = review ? review->updatedAt : QDateTime();
    if (m_savedNotes) {
        // After a save, a read made before it committed still brings the old notes.
        const bool ours = notes == *m_savedNotes;
        const bool later = stamp.isValid() && (!m_notesStamp.isValid() || stamp > m_notesStamp);
        if (!ours && !later)
            return;
        m_savedNotes.reset();
        m_storedNotes = notes;
        m_notesStamp = stamp;
        if (ours)
            return; // the draft keeps the text as typed
    } else {
        const bool changed = notes != m_storedNotes;
        m_storedNotes = notes;
        m_notesStamp = stamp;
        if (!changed)
            return;
    }
    // Written elsewhere (a sidecar a scan read, another program): taken, unless the
    // draft holds words of the user's that are not stored.
    if (m_editing || m_saving || !m_draftStored)
        return;
    m_draft = notes.value_or(QString());
    Q_EMIT draftReplaced(m_draft);
}

void ClipReviewSession::setBlockedReason(std::optional<QString> blockedReason)
{
    if (blockedReason == m_blockedReason)
        return;
    m_blockedReason = std::move(blockedReason);
    // A draft held back while blocked waits its pause again once edits are allowed.
    if (!m_blockedReason && m_editing && !m_saving)
        m_autosave.trigger();
}

void ClipReviewSession::editDraft(const QString& text)
{
    m_draft = text;
    m_editing = true;
    m_draftStored = false;
    m_autosave.trigger();
    Q_EMIT statusChanged();
}

void ClipReviewSession::saveNowIfPending()
{
    if (m_autosave.isPending())
        m_autosave.flush();
    else if (!m_blockedReason)
        m_edits->writeNow(m_assetID);
}

void ClipReviewSession::setRating(std::optional<int> rating)
{
    m_edits->saveRating(m_assetID, rating);
}

void ClipReviewSession::removeMarker(const AssetMarker& marker)
{
    if (m_blockedReason)
        return;
    m_markers.remove(marker);
}

void ClipReviewSession::saveNote()
{
    if (!m_editing || m_blockedReason)
        return; // a blocked library's draft waits until edits are allowed again
    if (m_saving)
        return; // saveFinished() looks at the draft again
    // Started at once: writeStarted() marks the save as running.
    m_edits->saveNotes(m_assetID, m_draft);
}

void ClipReviewSession::writeStarted(const PendingReviewEdits::Edit& edit)
{
    if (edit.assetID != m_assetID || edit.part != SidecarPart::notes)
        return;
    // The latest write of the clip's notes is the newest edit's.
    m_noteSerial = edit.serial;
    m_saving = true;
    m_savingText = edit.notes;
    Q_EMIT noteSaveStarted(edit.notes);
    Q_EMIT statusChanged();
}

void ClipReviewSession::writeEnded(const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits)
{
    if (edit.assetID != m_assetID)
        return;
    if (edit.part == SidecarPart::rating) {
        Q_EMIT editEnded(failure, stored);
        Q_EMIT ratingWriteEnded();
    } else if (edit.part == SidecarPart::notes && edit.serial == m_noteSerial) {
        saveFinished(edit.notes, stored, failure, waits);
    }
}

void ClipReviewSession::saveFinished(const QString& savedText, bool stored, const std::optional<QString>& error, bool waits)
{
    m_saving = false;
    Q_EMIT editEnded(error, stored);
    // A catalogue that holds the text (only its sidecar failed, and will be
    // written again) is saved: what was typed meanwhile gets its own save.
    if (stored) {
        // Stored as the catalogue keeps notes: trimmed, none when blank.
        const QString kept = savedText.trimmed();
        m_savedNotes = kept.isEmpty() ? std::nullopt : std::optional<QString>(kept);
    }
    if ((stored || waits) && m_draft != savedText) {
        // Typed while the save ran: that text gets its own save after the pause (and
        // replaces one that waits).
        m_editing = true;
        m_draftStored = false;
        m_autosave.trigger();
    } else if (waits) {
        // The catalogue could not take it (the line says so): the application's edits keep
        // it and save it once the catalogue takes writes again.
        m_editing = true;
        m_draftStored = false;
    } else {
        // A save refused for good is not tried again until the draft changes again.
        m_editing = false;
        m_draftStored = stored;
    }
    Q_EMIT statusChanged();
}

} // namespace vt
