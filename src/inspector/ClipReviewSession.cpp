#include "inspector/ClipReviewSession.h"

#include "platform/Logging.h"
#include "platform/db/DatabaseError.h"
#include "ui/ReportedTask.h"

namespace vt {

namespace {

/// Whether the catalogue itself could not write (read-only, full, locked), which may pass,
/// rather than refusing the notes (over the limit), which won't.
bool catalogueCouldNotWrite(const std::exception_ptr& refusal)
{
    if (!refusal)
        return false;
    try {
        std::rethrow_exception(refusal);
    } catch (const db::DatabaseError&) {
        return true;
    } catch (...) {
        // Our own errors (the limit) and anything else: the same text would be refused again.
        return false;
    }
}

} // namespace

ClipReviewSession::ClipReviewSession(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                                     Clock& clock, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_clock(clock)
    , m_assetID(item.id())
    , m_blockedReason(std::move(blockedReason))
    , m_draft(item.review ? item.review->notes.value_or(QString()) : QString())
    , m_autosave(
          noteSaveDelay, [this] { saveNote(); }, clock)
    , m_ratings(m_repository)
    , m_markers(m_repository, m_assetID, clock)
    , m_failureLine({m_assetID}, m_repository)
{
    if (item.review) {
        m_storedNotes = item.review->notes;
        m_notesStamp = item.review->updatedAt;
    }
    connect(&m_ratings, &RatingController::ratingWritten, this, &ClipReviewSession::editEnded);
    connect(&m_markers, &ClipMarkers::removalEnded, this, &ClipReviewSession::editEnded);
    connect(this, &ClipReviewSession::editEnded, &m_failureLine, &ClipFailureLine::editEnded);
}

ClipReviewSession::~ClipReviewSession()
{
    // A draft still waiting for its pause, or for the catalogue to take it, is saved now,
    // by a task that holds values only.
    m_autosave.cancel();
    const bool savedAlready = m_saving && m_draft == m_savingText;
    if (m_editing && !m_blockedReason && !savedAlready) {
        m_tasks.start([writer = m_repository, id = m_assetID, text = m_draft](TaskToken) -> QCoro::Task<void> {
            // Nobody is left to show it to: the log has it.
            QCoro::Task<WriteOutcome<SidecarOutcome>> write =
                reportedWrite(log::inspector, "Saving the notes", [&] { return writer.setNotes(text, id); });
            co_await write;
        });
    }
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
    m_retryWaiting = false; // the new text's pause comes first
    m_autosave.trigger();
    Q_EMIT statusChanged();
}

void ClipReviewSession::saveNowIfPending()
{
    if (m_autosave.isPending())
        m_autosave.flush();
    else if (m_retryWaiting)
        saveNote();
}

void ClipReviewSession::setRating(std::optional<int> rating)
{
    m_ratings.setRating({m_assetID}, rating);
}

void ClipReviewSession::removeMarker(const AssetMarker& marker)
{
    if (m_blockedReason)
        return;
    m_markers.remove(marker);
}

void ClipReviewSession::saveNote()
{
    m_retryWaiting = false;
    if (!m_editing || m_blockedReason)
        return; // a blocked library's draft waits until edits are allowed again
    if (m_saving)
        return; // saveFinished() looks at the draft again
    m_saving = true;
    const QString text = m_draft;
    m_savingText = text;
    Q_EMIT noteSaveStarted(text);
    Q_EMIT statusChanged();
    m_tasks.start([this, writer = m_repository, id = m_assetID, text](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<WriteOutcome<SidecarOutcome>> write =
            reportedWrite(log::inspector, "Saving the notes", [&] { return writer.setNotes(text, id); });
        const WriteOutcome<SidecarOutcome> written = co_await write;
        if (token)
            saveFinished(text, written.stored(), written.failure, catalogueCouldNotWrite(written.refusal));
    });
}

void ClipReviewSession::saveFinished(const QString& savedText, bool stored, const std::optional<QString>& error, bool mayPass)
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
    if (stored && m_draft != savedText) {
        // Typed while the save ran: that text gets its own save after the pause.
        m_editing = true;
        m_autosave.trigger();
    } else if (!stored && mayPass) {
        // The catalogue could not take it (the line says so): the draft still waits to be
        // saved and is tried again shortly, unless text typed meanwhile waits for its pause.
        m_editing = true;
        m_draftStored = false;
        if (!m_autosave.isPending())
            scheduleRetry();
    } else {
        // A failed save is not retried until the draft changes again.
        m_editing = false;
        m_draftStored = stored;
    }
    Q_EMIT statusChanged();
}

void ClipReviewSession::scheduleRetry()
{
    m_retryWaiting = true;
    const quint64 retry = ++m_retriesScheduled;
    m_clock.schedule(this, noteRetryDelay, [this, retry] {
        if (retry == m_retriesScheduled && m_retryWaiting)
            saveNote();
    });
}

} // namespace vt
