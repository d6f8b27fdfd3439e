/*
 * Carries each edit from the call that made it to the catalogue, and keeps it for another try when
 * the catalogue could not write. The save and tag calls build edits and hand them to submit(),
 * which numbers them and starts a first write; write() runs attempt() as a task, and its result
 * comes back through committed() and then written(). There an edit is finished, refused, or put in
 * m_waiting, from where a timer or writeNow() sends its whole batch through write() again as a
 * late write. m_latest decides whether an ending write still speaks for its clip and part, so an
 * edit must be entered there before it is written.
 */
#include "ui/PendingReviewEdits.h"

#include "ui/ReportedTask.h"
#include "catalogue/Tag.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"
#include "platform/db/DatabaseError.h"

#include <QPointer>

#include <sqlite3.h>

#include <algorithm>

namespace vt {

namespace {

} // namespace

// Rethrows the stored exception to reach its type and code, since an exception_ptr offers no other
// access. True makes written() queue the edit again; false ends it.
bool PendingReviewEdits::mayPass(const std::exception_ptr& refusal)
{
    // rethrow_exception must not be given a null pointer, and a write without an exception has
    // nothing to try again.
    if (!refusal)
        return false;
    try {
        std::rethrow_exception(refusal);
    } catch (const db::DatabaseError& error) {
        // Only these codes speak of the state of the database or its drive. Any other, such as
        // SQLITE_CONSTRAINT, would come back at each try, and an edit kept for it would be retried
        // without end.
        switch (error.code()) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
        }
    } catch (...) {
        // Our own errors (the limit) and anything else: the same edit would be refused again.
        return false;
    }
}

namespace {

// Names the action for reportedWrite(). The presence of `marker` is what tells an addition from a
// removal, here as in attempt().
const char* actionOf(const PendingReviewEdits::Edit& edit)
{
    switch (edit.part) {
    case SidecarPart::rating:
        return "Setting the rating";
    case SidecarPart::markers:
        return edit.marker ? "Adding a marker" : "Removing a marker";
    case SidecarPart::tags:
        return edit.tagApplied ? "Applying a tag" : "Removing a tag";
    case SidecarPart::colorProfile:
        return "Setting the colour profile";
    default:
        return "Saving the notes";
    }
}

// Worded to stand between "the" and "of clip" in the log lines.
const char* partName(const PendingReviewEdits::Edit& edit)
{
    switch (edit.part) {
    case SidecarPart::rating:
        return "rating";
    case SidecarPart::markers:
        return edit.marker ? "new marker" : "removal of a marker";
    case SidecarPart::tags:
        return edit.tagApplied ? "new tag" : "removal of a tag";
    case SidecarPart::colorProfile:
        return "colour profile";
    default:
        return "notes";
    }
}

/// One edit of each clip, made together.
QList<PendingReviewEdits::Edit> eachClip(const QList<QUuid>& assetIDs, const PendingReviewEdits::Edit& made)
{
    // The copies differ in their clip alone, which lets attempt() read the change from the first
    // edit and take only the clip IDs from the others.
    QList<PendingReviewEdits::Edit> edits;
    for (const QUuid& id : distinctIDs(assetIDs)) {
        PendingReviewEdits::Edit edit = made;
        edit.assetID = id;
        edits.append(std::move(edit));
    }
    return edits;
}

} // namespace

PendingReviewEdits::PendingReviewEdits(LibraryRepository repository, Clock& clock, QObject* parent)
    : PendingReviewEdits(std::move(repository), std::nullopt, clock, parent)
{
}

PendingReviewEdits::PendingReviewEdits(LibraryRepository repository, std::optional<TagRepository> tags, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_tags(std::move(tags))
    , m_clock(clock)
{
    // Lets an Edit travel through queued signal connections, which need the type registered at run
    // time.
    qRegisterMetaType<vt::PendingReviewEdits::Edit>();
}

PendingReviewEdits::~PendingReviewEdits()
{
    // Quitting gives the user the choice first; only an edit nobody asked about is lost here.
    for (const Waiting& waiting : std::as_const(m_waiting))
        qCWarning(log::inspector, "Never saved the %s of clip %s", partName(waiting.edit),
                  qUtf8Printable(waiting.edit.assetID.toString(QUuid::WithoutBraces)));
}

// The future of the first write is dropped here, as in the other calls that return nothing; how
// the write went is told by writeEnded().
void PendingReviewEdits::saveNotes(const QUuid& assetID, const QString& text)
{
    Edit edit;
    edit.assetID = assetID;
    edit.part = SidecarPart::notes;
    edit.notes = text;
    submit(std::move(edit));
}

void PendingReviewEdits::saveRating(const QUuid& assetID, std::optional<int> rating)
{
    Edit edit;
    edit.assetID = assetID;
    edit.part = SidecarPart::rating;
    edit.rating = rating;
    submit(std::move(edit));
}

QFuture<PendingReviewEdits::Outcome> PendingReviewEdits::rateClips(const QList<QUuid>& assetIDs, std::optional<int> rating)
{
    Edit edit;
    edit.part = SidecarPart::rating;
    edit.rating = rating;
    return submit(eachClip(assetIDs, edit));
}

// `marker` stays empty, which marks the edit as a removal. It has the same key as the addition of
// that marker, so removing a marker whose addition still waits replaces the addition.
void PendingReviewEdits::removeMarker(const QUuid& assetID, const QUuid& markerID)
{
    Edit edit;
    edit.assetID = assetID;
    edit.part = SidecarPart::markers;
    edit.markerID = markerID;
    submit(std::move(edit));
}

void PendingReviewEdits::addMarker(const AssetMarker& marker)
{
    Edit edit;
    edit.assetID = marker.assetID;
    edit.part = SidecarPart::markers;
    edit.markerID = marker.id;
    edit.marker = marker;
    submit(std::move(edit));
}

QFuture<PendingReviewEdits::Outcome> PendingReviewEdits::applyTag(const QList<QUuid>& assetIDs, const QUuid& tagID)
{
    Edit edit;
    edit.part = SidecarPart::tags;
    edit.tagID = tagID;
    return submit(eachClip(assetIDs, edit));
}

// Shares its key with applyTag() for the same clip and tag, so of an apply and a removal made in
// turn only the later one can wait.
QFuture<PendingReviewEdits::Outcome> PendingReviewEdits::removeTag(const QList<QUuid>& assetIDs, const QUuid& tagID)
{
    Edit edit;
    edit.part = SidecarPart::tags;
    edit.tagID = tagID;
    edit.tagApplied = false;
    return submit(eachClip(assetIDs, edit));
}

// Puts the edit straight into m_waiting without a first write, so there is no promise to fulfil
// and its first try is already a late write. Returns a null ID when there is no tag repository or
// no clip, and then nothing is kept.
QUuid PendingReviewEdits::keepTagNamed(const QList<QUuid>& assetIDs, const QString& name, const QString& failure)
{
    if (!m_tags || assetIDs.isEmpty())
        return {};
    // The same name typed again while it waits is the same tag.
    const QString key = Tag::canonicalKeyFor(name);
    QUuid standIn;
    for (const Waiting& waiting : std::as_const(m_waiting))
        if (waiting.edit.part == SidecarPart::tags && !waiting.edit.tagName.isEmpty() && Tag::canonicalKeyFor(waiting.edit.tagName) == key)
            standIn = waiting.edit.tagID;
    Edit made;
    made.part = SidecarPart::tags;
    // Reusing the ID gives the same key for a clip that already waits for this name. If clip A
    // waits for it and the name is typed again for A and B, A's entry is replaced, B's is added,
    // and both carry one tag ID.
    made.tagID = standIn.isNull() ? QUuid::createUuid() : standIn;
    made.tagName = name;
    made.serial = ++m_serial;
    made.batch = made.serial;
    made.madeAt = QDateTime::currentDateTimeUtc();
    for (const Edit& edit : eachClip(assetIDs, made)) {
        const Key key = keyOf(edit);
        m_latest.insert(key, edit);
        forgetRefusals(edit.assetID);
        keepWaiting(edit, failure);
    }
    Q_EMIT changed();
    return made.tagID;
}

QFuture<PendingReviewEdits::Outcome> PendingReviewEdits::setColorProfile(const QList<QUuid>& assetIDs, const std::optional<QString>& profile)
{
    Edit edit;
    edit.part = SidecarPart::colorProfile;
    edit.profile = profile;
    return submit(eachClip(assetIDs, edit));
}

// Decides which edits replace each other. Ratings 3 and then 5 of one clip share a key, so the
// second supersedes the first; two different tags on that clip have two keys and are kept side by
// side.
PendingReviewEdits::Key PendingReviewEdits::keyOf(const Edit& edit)
{
    switch (edit.part) {
    case SidecarPart::markers:
        return {edit.assetID, int(edit.part), edit.markerID};
    case SidecarPart::tags:
        return {edit.assetID, int(edit.part), edit.tagID};
    default:
        return {edit.assetID, int(edit.part), {}};
    }
}

// An edit that is being tried again is found too, since it stays in m_waiting until the catalogue
// has it or the write ends.
std::optional<PendingReviewEdits::Edit> PendingReviewEdits::waiting(const QUuid& assetID, SidecarPart part, const QUuid& item) const
{
    const auto found = m_waiting.constFind(Key{assetID, int(part), item});
    if (found == m_waiting.constEnd())
        return std::nullopt;
    return found->edit;
}

QList<PendingReviewEdits::Edit> PendingReviewEdits::waitingTagEdits(const QUuid& assetID) const
{
    QList<Edit> edits;
    for (const Waiting& waiting : m_waiting)
        if (waiting.edit.assetID == assetID && waiting.edit.part == SidecarPart::tags)
            edits.append(waiting.edit);
    // QHash has no useful order of its own; the serials restore the order in which the edits were
    // made.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.serial < b.serial; });
    return edits;
}

// Reads m_latest rather than m_waiting, so that a marker whose first write is still running is
// included.
QList<PendingReviewEdits::Edit> PendingReviewEdits::markerEdits(const QUuid& assetID) const
{
    QList<Edit> edits;
    for (const Edit& edit : m_latest)
        if (edit.assetID == assetID && edit.part == SidecarPart::markers)
            edits.append(edit);
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.serial < b.serial; });
    return edits;
}

bool PendingReviewEdits::isWaitingFailure(const QUuid& assetID, const QString& line, SidecarParts parts) const
{
    // A waiting edit without a failure matches no line, since an empty optional never equals a
    // string.
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(), [&](const Waiting& waiting) {
        return waiting.edit.assetID == assetID && parts.testFlag(waiting.edit.part) && waiting.failure == line;
    });
}
// A waiting edit's line goes before a refusal. When several of the parts have a line, the hash
// order decides which one is returned.
std::optional<QString> PendingReviewEdits::failureOf(const QUuid& assetID, SidecarParts parts) const
{
    for (const Waiting& waiting : m_waiting)
        if (waiting.edit.assetID == assetID && parts.testFlag(waiting.edit.part) && waiting.failure)
            return waiting.failure;
    return refusal(assetID, parts);
}

std::optional<QString> PendingReviewEdits::refusalOf(const QList<QUuid>& assetIDs, SidecarParts parts) const
{
    for (const QUuid& assetID : assetIDs) {
        if (isWaiting(assetID, parts))
            continue; // "Not saved yet" says it
        if (std::optional<QString> line = refusal(assetID, parts))
            return line;
    }
    return std::nullopt;
}

// Refusals are stored without a marker or tag ID, so there is at most one for each clip and part.
std::optional<QString> PendingReviewEdits::refusal(const QUuid& assetID, SidecarParts parts) const
{
    for (auto refused = m_refused.constBegin(); refused != m_refused.constEnd(); ++refused)
        if (refused.key().assetID == assetID && parts.testFlag(SidecarPart(refused.key().part)))
            return refused.value();
    return std::nullopt;
}

bool PendingReviewEdits::isWaiting(const QUuid& assetID, SidecarParts parts) const
{
    return std::any_of(m_waiting.keyBegin(), m_waiting.keyEnd(),
                       [&](const Key& key) { return key.assetID == assetID && parts.testFlag(SidecarPart(key.part)); });
}

// An edit being tried again is in both m_waiting and m_uncommitted, and two quick ratings of a
// clip can be two running writes with one key. Comparing keys counts each of these cases once.
qsizetype PendingReviewEdits::unsavedCount() const
{
    qsizetype count = m_waiting.size();
    QList<Key> running;
    for (const Key& key : m_uncommitted)
        if (!m_waiting.contains(key) && !running.contains(key))
            running.append(key);
    return count + running.size();
}

QList<PendingReviewEdits::Edit> PendingReviewEdits::waitingEdits() const
{
    QList<Edit> edits;
    for (const Waiting& waiting : m_waiting)
        edits.append(waiting.edit);
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.serial < b.serial; });
    return edits;
}

// Collects the batches before writing any: write() emits signals, and a slot connected directly
// could change m_waiting during the loop.
void PendingReviewEdits::writeNow(const std::optional<QUuid>& assetID)
{
    QList<quint64> due;
    for (const Waiting& waiting : std::as_const(m_waiting))
        if (!waiting.writing && (!assetID || waiting.edit.assetID == *assetID) && !due.contains(waiting.edit.batch))
            due.append(waiting.edit.batch);
    // An edit of several clips is written whole: its other clips' waits end with it.
    for (const quint64 batch : std::as_const(due))
        writeBatch(batch);
}

// Takes what is left of the batch. If one of three clips rated together has been rated anew since,
// its entry belongs to another batch, and only the other two are written here.
void PendingReviewEdits::writeBatch(quint64 batch)
{
    QList<Edit> due;
    for (Waiting& waiting : m_waiting) {
        if (waiting.writing || waiting.edit.batch != batch)
            continue;
        waiting.timer = ++m_timers; // the scheduled try is taken now
        due.append(waiting.edit);
    }
    std::sort(due.begin(), due.end(), [](const Edit& a, const Edit& b) { return a.serial < b.serial; });
    if (!due.isEmpty())
        write(due, true);
}

void PendingReviewEdits::abandon()
{
    // Stays set from here on, so that a write still running finds it in written() and is not
    // queued when it fails.
    m_abandoned = true;
    // A copy, since m_waiting is emptied below while the list still decides whether changed() is
    // emitted.
    const QList<Edit> lost = waitingEdits();
    for (const Edit& edit : lost) {
        qCWarning(log::inspector, "Quitting without the %s of clip %s: the catalogue could not take them", partName(edit),
                  qUtf8Printable(edit.assetID.toString(QUuid::WithoutBraces)));
        m_latest.remove(keyOf(edit));
    }
    m_waiting.clear();
    if (!lost.isEmpty())
        Q_EMIT changed();
}

QFuture<PendingReviewEdits::Outcome> PendingReviewEdits::submit(QList<Edit> edits)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> outcome = promise->future();
    // The future is finished at once with an empty outcome: no failure, not stored, not waiting.
    // No signal is emitted for it.
    if (edits.isEmpty() || (edits.front().part == SidecarPart::tags && !m_tags)) {
        promise->addResult(Outcome{});
        promise->finish();
        return outcome;
    }
    // The batch takes the serial of its first edit, which keeps it unique. With m_serial at 10,
    // three edits get serials 11, 12 and 13 and share batch 11.
    const quint64 batch = m_serial + 1;
    const QDateTime madeAt = QDateTime::currentDateTimeUtc();
    for (Edit& edit : edits) {
        edit.serial = ++m_serial;
        edit.batch = batch;
        edit.madeAt = madeAt;
        const Key key = keyOf(edit);
        // From here an older write of the same key that is still running is no longer the newest,
        // so its failure cannot bring the old value back into m_waiting.
        m_latest.insert(key, edit);
        forgetRefusals(edit.assetID);
        // A waiting edit of the same part is replaced: a late write of it that runs now ends
        // before this one's write, which the catalogue's one writer takes after it.
        m_waiting.remove(key);
    }
    // Must be in the map before write(), as written() looks there for the promise to fulfil.
    m_firstWrites.insert(batch, std::move(promise));
    write(edits, false);
    return outcome;
}

// Counts the write once as a whole and once for each clip; written() takes back both counts, so
// each call here needs its matching call there.
void PendingReviewEdits::write(const QList<Edit>& edits, bool late)
{
    ++m_writes;
    for (const Edit& edit : edits) {
        ++m_writesOf[edit.assetID];
        m_uncommitted.insert(edit.serial, keyOf(edit));
        if (late) {
            // The entry stays in m_waiting during the try, so the edit still counts as waiting,
            // while the flag keeps writeNow() and the timer from starting a second write of it.
            if (const auto found = m_waiting.find(keyOf(edit)); found != m_waiting.end())
                found->writing = true;
        }
        Q_EMIT writeStarted(edit);
    }
    Q_EMIT changed();
    // The task works on copies of the repositories and edits, and touches `this` only after
    // testing the token, both in the commit callback and after the await.
    m_tasks.start([this, repository = m_repository, tags = m_tags, own = m_ownTagTimes, edits, late](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<Attempt> running = attempt(repository, tags, own, edits, late, [this, token, edits, late] {
            if (token)
                committed(edits, late);
        });
        const Attempt result = co_await running;
        if (token)
            written(edits, late, result);
    });
}

// Static and given its arguments by value, so it depends on no member while suspended. The first
// edit stands for the whole batch.
QCoro::Task<PendingReviewEdits::Attempt> PendingReviewEdits::attempt(LibraryRepository repository, std::optional<TagRepository> tags,
                                                                     std::shared_ptr<OwnPartTimes> own, QList<Edit> edits, bool late,
                                                                     LibraryRepository::Committed committed)
{
    Attempt result;
    // Set through a reference by the inner coroutines when a newer value was left in place. It
    // lives in this frame, which awaits them before reading it.
    bool stood = false;
    const Edit edit = edits.front();
    QList<QUuid> clips;
    for (const Edit& each : std::as_const(edits))
        clips.append(each.assetID);
    // The first write is the part's own operation; a late one leaves a newer value standing.
    QCoro::Task<WriteOutcome<SidecarOutcome>> writing = reportedWrite(
        log::inspector, actionOf(edit), [&repository, &tags, &own, &edit, &clips, late, &stood, &committed]() -> QCoro::Task<SidecarOutcome> {
            if (edit.part == SidecarPart::tags || edit.part == SidecarPart::colorProfile) {
                // The lambda takes parameters instead of captures because a coroutine does not
                // keep its lambda object alive: captures would dangle after the first suspension,
                // while parameters taken by value are held in the coroutine's own frame.
                return [](LibraryRepository repository, std::optional<TagRepository> tags, std::shared_ptr<OwnPartTimes> own, Edit edit,
                          QList<QUuid> clips, bool late, LibraryRepository::Committed committed, bool& stood) -> QCoro::Task<SidecarOutcome> {
                    std::optional<SidecarOutcome> outcome;
                    if (edit.part == SidecarPart::tags) {
                        TagRepository::HandEdit change;
                        // For a typed name the edit's ID is only a placeholder, so it is not
                        // passed on and the name goes alone.
                        if (edit.tagName.isEmpty())
                            change.tagID = edit.tagID;
                        change.name = edit.tagName;
                        change.applies = edit.tagApplied;
                        change.assetIDs = clips;
                        change.madeAt = edit.madeAt;
                        QCoro::Task<std::optional<SidecarOutcome>> update = tags->writeHandEdit(change, late, own, std::move(committed));
                        outcome = co_await update;
                    } else if (late) {
                        QCoro::Task<std::optional<SidecarOutcome>> update =
                            repository.updateCaptureUnlessChangedAfter(edit.profile, clips, edit.madeAt, std::move(committed));
                        outcome = co_await update;
                    } else {
                        QCoro::Task<SidecarOutcome> update = repository.updateCapture(edit.profile, clips, std::move(committed));
                        outcome = co_await update;
                    }
                    // No outcome means that nothing was written because of a newer value; the
                    // empty SidecarOutcome returned then only satisfies the return type.
                    stood = !outcome;
                    co_return outcome.value_or(SidecarOutcome{});
                }(repository, tags, own, edit, clips, late, committed, stood);
            }
            // A marker's edit is the same whenever it is written: a marker gone already is no
            // error, and one that waited to be added is added as it was set.
            if (edit.part == SidecarPart::markers && edit.marker)
                return repository.addMarker(*edit.marker, committed);
            if (edit.part == SidecarPart::markers)
                return repository.removeMarker(edit.markerID, edit.assetID, committed);
            if (!late) {
                if (edit.part == SidecarPart::rating)
                    return repository.setRating(edit.rating ? std::optional<qint64>(*edit.rating) : std::nullopt, clips, committed);
                return repository.setNotes(edit.notes, edit.assetID, committed);
            }
            LibraryRepository::ReviewChange change;
            if (edit.part == SidecarPart::rating) {
                // This path sets the review's field directly, so the rating is brought into 1 to 5
                // here: 7 becomes 5 and 0 becomes 1, while none stays none and clears it.
                const std::optional<qint64> rating = edit.rating ? std::optional<qint64>(std::clamp(*edit.rating, 1, 5)) : std::nullopt;
                change = [rating](AssetReview& review) { review.rating = rating; };
            } else {
                // setNotes() is given the text as typed, but this change fills the field itself
                // and so converts the text with storedNotes() first.
                change = [notes = LibraryRepository::storedNotes(edit.notes)](AssetReview& review) { review.notes = notes; };
            }
            return [](LibraryRepository repository, Edit edit, QList<QUuid> clips, LibraryRepository::ReviewChange change,
                      LibraryRepository::Committed committed, bool& stood) -> QCoro::Task<SidecarOutcome> {
                QCoro::Task<std::optional<SidecarOutcome>> update =
                    repository.updateReviewUnlessChangedAfter(clips, edit.part, std::move(change), edit.madeAt, std::move(committed));
                const std::optional<SidecarOutcome> outcome = co_await update;
                stood = !outcome;
                co_return outcome.value_or(SidecarOutcome{});
            }(repository, edit, clips, std::move(change), committed, stood);
        });
    const WriteOutcome<SidecarOutcome> outcome = co_await writing;
    // The untouched result reads as not stored, no failure and not passing, so written() drops the
    // edit without a refusal and without another try.
    if (stood) {
        qCInfo(log::inspector, "The %s of clip %s changed after the edit that waited: the newer value stands", partName(edit),
               qUtf8Printable(edit.assetID.toString(QUuid::WithoutBraces)));
        if (edits.size() > 1)
            qCInfo(log::inspector, "So did %d other clips of the same edit", int(edits.size() - 1));
        co_return result;
    }
    result.stored = outcome.stored();
    result.failure = outcome.failure;
    result.mayPass = mayPass(outcome.refusal);
    co_return result;
}

// Runs before written(), which follows when the whole write has ended. m_latest is left alone
// here, so markerEdits() still reports a marker until then.
void PendingReviewEdits::committed(const QList<Edit>& edits, bool late)
{
    for (const Edit& edit : edits) {
        m_uncommitted.remove(edit.serial);
        // The catalogue holds it: nothing waits any more, whatever its sidecar does.
        if (late) {
            // The serial guards a newer edit under the same key: if edit 5 commits late while edit
            // 8 has come to wait in its place, 8 must stay.
            if (const auto found = m_waiting.constFind(keyOf(edit)); found != m_waiting.constEnd() && found->edit.serial == edit.serial)
                m_waiting.erase(found);
        }
    }
    // Once for the whole edit: an edit of thousands of clips is told once, not once a clip.
    Q_EMIT changed();
}

// Settles each edit in one of three ways: given up after abandon(), kept for another try, or
// finished.
void PendingReviewEdits::written(const QList<Edit>& edits, bool late, const Attempt& attempt)
{
    --m_writes;
    bool anyWaits = false;
    for (const Edit& edit : edits) {
        // Already done by committed() when the catalogue took the edit; needed for a write that
        // failed before that.
        m_uncommitted.remove(edit.serial);
        if (--m_writesOf[edit.assetID] == 0)
            m_writesOf.remove(edit.assetID);
        const Key key = keyOf(edit);
        // If rating 3 (serial 4) fails after rating 5 (serial 5) was made, 4 is not the newest and
        // neither waits nor disturbs the entries of 5. A key already removed yields serial 0,
        // which no submitted edit has.
        const bool newest = m_latest.value(key).serial == edit.serial;
        bool waits = false;
        if (!attempt.stored && attempt.mayPass && newest && m_abandoned) {
            // Quitting without what waits: nothing is tried again.
            qCWarning(log::inspector, "Quitting without the %s of clip %s: the catalogue could not take them", partName(edit),
                      qUtf8Printable(edit.assetID.toString(QUuid::WithoutBraces)));
            m_waiting.remove(key);
            m_latest.remove(key);
        } else if (!attempt.stored && attempt.mayPass && newest) {
            // The catalogue could not take it: it waits for the next try.
            keepWaiting(edit, attempt.failure);
            waits = true;
        } else {
            if (newest) {
                m_waiting.remove(key);
                m_latest.remove(key);
            }
            // The failure of a first write reaches its caller through the future. A late one may
            // end when the clip is no longer shown, so its line is kept for failureOf() and
            // refusalOf().
            if (late && !attempt.stored && attempt.failure)
                m_refused.insert(Key{edit.assetID, int(edit.part), {}}, *attempt.failure); // shown when the clip is next shown
            if (late && attempt.stored)
                qCInfo(log::inspector, "Saved the %s of clip %s that waited for the catalogue", partName(edit),
                       qUtf8Printable(edit.assetID.toString(QUuid::WithoutBraces)));
        }
        anyWaits = anyWaits || waits;
        Q_EMIT writeEnded(edit, attempt.failure, attempt.stored, waits);
    }
    if (attempt.stored && !edits.isEmpty() && edits.front().part == SidecarPart::tags) {
        QList<QUuid> clips;
        for (const Edit& edit : edits)
            clips.append(edit.assetID);
        Q_EMIT tagsStored(clips);
    }
    if (!late && !edits.isEmpty()) {
        // take() removes the promise as it is fulfilled. One outcome answers for all the clips:
        // `waits` is true if at least one of them waits, even when another was superseded
        // meanwhile.
        if (const std::shared_ptr<QPromise<Outcome>> promise = m_firstWrites.take(edits.front().batch)) {
            promise->addResult(Outcome{attempt.failure, attempt.stored, anyWaits});
            promise->finish();
        }
    }
    Q_EMIT changed();
}

// Matches the clip alone, so a new rating also clears a refusal that concerned its notes.
void PendingReviewEdits::forgetRefusals(const QUuid& assetID)
{
    m_refused.removeIf([&](const auto& refused) { return refused.key().assetID == assetID; });
}

void PendingReviewEdits::keepWaiting(const Edit& edit, const std::optional<QString>& failure)
{
    // Creates the entry or overwrites the one just tried. The reference holds only as long as
    // nothing is inserted into m_waiting, as QHash may move its entries when it grows.
    Waiting& waiting = m_waiting[keyOf(edit)];
    waiting.edit = edit;
    waiting.failure = failure;
    waiting.writing = false;
    schedule(waiting);
}

void PendingReviewEdits::schedule(Waiting& waiting)
{
    // Each clip of a batch gets its own timer, but one try serves them all. With timers 21, 22 and
    // 23, the first to fire calls writeBatch(), which renumbers the entries 24, 25 and 26; 22 and
    // 23 then match nothing and do nothing.
    const quint64 timer = ++m_timers;
    waiting.timer = timer;
    const Key key = keyOf(waiting.edit);
    // Captures the key rather than the entry, which may have been replaced or removed by the time
    // the timer fires.
    const auto fire = [this, key, timer] {
        const auto found = m_waiting.constFind(key);
        if (found != m_waiting.constEnd() && found->timer == timer && !found->writing)
            writeBatch(found->edit.batch);
    };
    // Each try waits for the catalogue's lock as long as its writer does: one that frees is
    // taken within the try, or within this pause after it.
    m_clock.schedule(this, retryDelay, fire);
}

} // namespace vt
