/*
 * Writes a tag's link to clips, or takes it off, in tasks that tell the owner the outcome through
 * its callbacks. apply() runs linkTag() and hands the outcome to linked(), which reports it and
 * starts settle() to read the tags again and drop the pending mark; remove() keeps no mark and
 * does its report and read in one task. Each write goes either to the pending edits, whose future
 * kept() turns into a write's outcome, or to the repository through reportedWrite().
 */
#include "ui/TagChanges.h"

#include "ui/ActionOutcome.h"
#include "ui/ReportedTask.h"

#include <QCoreApplication>

#include <QCoro/QCoroFuture>

namespace vt {

TagChanges::TagChanges(QMessageLogger::CategoryFunction category, Owner owner, PendingReviewEdits* edits)
    : m_category(category)
    , m_owner(std::move(owner))
    , m_edits(edits)
{
}

// The result count is tested before result(), which needs a result to be there. The value and the
// failure are then filled independently of each other, so a stored edit can still carry a line to
// show.
QCoro::Task<WriteOutcome<SidecarOutcome>> TagChanges::kept(QFuture<PendingReviewEdits::Outcome> written)
{
    QFuture<PendingReviewEdits::Outcome> waiting = written;
    co_await waiting;
    WriteOutcome<SidecarOutcome> outcome;
    if (waiting.resultCount() == 0)
        co_return outcome; // the edits went first (the program ends)
    const PendingReviewEdits::Outcome result = waiting.result();
    if (result.stored)
        outcome.value = SidecarOutcome{};
    outcome.failure = result.shownFailure();
    co_return outcome;
}

void TagChanges::apply(const TagRepository& tags, const QUuid& tagID, const QList<QUuid>& targets)
{
    // The repository, category and edits are copied into the task, so the write itself reads
    // nothing through `this`; linked() is reached only once the token has been tested.
    m_tasks.start([this, tags, tagID, targets, category = m_category, edits = m_edits](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<WriteOutcome<SidecarOutcome>> linking = linkTag(tags, tagID, targets, category, edits);
        const WriteOutcome<SidecarOutcome> outcome = co_await linking;
        if (token)
            linked(tagID, targets, outcome.failure, outcome.stored());
    });
}

void TagChanges::linked(const QUuid& tagID, const QList<QUuid>& targets, const std::optional<QString>& failure, bool stored,
                        std::function<void()> then)
{
    // The report comes before the read, so a failure can be shown without waiting for the tags to
    // load.
    m_owner.report(targets, failure, stored);
    m_tasks.start([this, tagID, then = std::move(then)](TaskToken token) { return settle(tagID, then, token); });
}

QCoro::Task<void> TagChanges::settle(QUuid tagID, std::function<void()> then, TaskToken token)
{
    QCoro::Task<void> loading = m_owner.reload(token);
    co_await loading;
    // The token may have lapsed during the read. Then the mark stays untouched, the owner is not
    // called and `then` does not run.
    if (!token)
        co_return;
    // The mark goes before pendingChanged() is called, so an owner that looks at pendingIDs()
    // there sees the set without this tag.
    m_pendingIDs.remove(tagID);
    m_owner.pendingChanged();
    if (then)
        then();
}

void TagChanges::remove(const TagRepository& tags, const QUuid& tagID, const QList<QUuid>& targets)
{
    m_tasks.start([this, tags, tagID, targets, category = m_category, edits = m_edits](TaskToken token) -> QCoro::Task<void> {
        // The link is gone from the catalogue even when a sidecar still lists the tag; a
        // failed removal is brought back by the read that follows, and one that waits stays
        // out of the tags shown.
        QCoro::Task<WriteOutcome<SidecarOutcome>> removing =
            edits ? kept(edits->removeTag(targets, tagID))
                  : reportedWrite(category, "Removing a tag", [&] { return tags.removeTag(tagID, targets); });
        const WriteOutcome<SidecarOutcome> removed = co_await removing;
        if (!token)
            co_return;
        m_owner.report(targets, removed.failure, removed.stored());
        QCoro::Task<void> loading = m_owner.reload(token);
        co_await loading;
    });
}

QCoro::Task<WriteOutcome<SidecarOutcome>> TagChanges::linkTag(TagRepository tags, QUuid tagID, QList<QUuid> targets,
                                                              QMessageLogger::CategoryFunction category, QPointer<PendingReviewEdits> edits)
{
    // The pointer is tested when the coroutine runs, not when the change was asked for: edits
    // destroyed before that send the write straight to the catalogue.
    if (edits) {
        QCoro::Task<WriteOutcome<SidecarOutcome>> keeping = kept(edits->applyTag(targets, tagID));
        co_return co_await keeping;
    }
    // A sidecar that could not be written is still said, though the tag stands in the catalogue.
    QCoro::Task<WriteOutcome<SidecarOutcome>> linking =
        reportedWrite(category, "Applying a tag", [&] { return tags.applyTag(tagID, targets, TagSource::manual); });
    WriteOutcome<SidecarOutcome> linked = co_await linking;
    co_return linked;
}

QCoro::Task<std::optional<TagSuggestion>> TagChanges::readTag(TagRepository tags, QUuid id, QMessageLogger::CategoryFunction category)
{
    // The await has to stay inside the try, because an exception thrown by the read comes out
    // there.
    try {
        QCoro::Task<std::optional<TagSuggestion>> reading = tags.tag(id);
        co_return co_await reading;
    } catch (...) {
        ActionOutcome::report(category, "Reading a tag", std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<TagChanges::CreatedTag> TagChanges::createTag(TagRepository tags, QString name, QMessageLogger::CategoryFunction category)
{
    // A name that has become a tag meanwhile resolves to that tag.
    QCoro::Task<WriteOutcome<Tag>> resolving =
        reportedWrite(category, "Creating a tag", [&] { return tags.resolveOrCreate(name, TagKind::subject); });
    const WriteOutcome<Tag> resolved = co_await resolving;
    if (!resolved.stored())
        co_return CreatedTag{std::nullopt, std::nullopt, resolved.failure, PendingReviewEdits::mayPass(resolved.refusal)};
    const QUuid id = resolved.value->id;
    // A failed read back does not undo the creation: `shown` is then empty while the id is still
    // returned, so the caller can link the tag.
    QCoro::Task<std::optional<TagSuggestion>> reading = readTag(tags, id, category);
    std::optional<TagSuggestion> shown = co_await reading;
    co_return CreatedTag{id, std::move(shown), std::nullopt};
}

// Only exactly 1 takes the singular line; 0 gives the plural, as 2 does.
QString TagChanges::unreadTagsText(qsizetype clipCount)
{
    return clipCount == 1 ? QCoreApplication::translate("TagChanges", "Vellumtrove can't read this clip's tags right now.")
                          : QCoreApplication::translate("TagChanges", "Vellumtrove can't read these clips' tags right now.");
}

} // namespace vt
