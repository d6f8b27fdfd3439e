/*
 * Keeps two lists for one set of clips, the tags every clip carries and those only some carry, and
 * lays the edits still waiting for the catalogue over them. A load replaces both lists and then
 * overlays those edits; a later change of the waiting edits adjusts the lists in place. A tag
 * applied from the entry or from a classifier suggestion goes through noteTagApplied() first, so
 * it shows before its write ends, and m_changes is then told the result and can ask for a reload.
 * Failures of reads, changes and the entry share one failure line.
 */
#include "inspector/TagEditorController.h"

#include "sidecars/SidecarWriter.h"

#include "ingest/ThumbnailCatalog.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/PendingReviewEdits.h"

#include <QPointer>

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

namespace vt {

namespace {

bool hasTag(const QList<TagSuggestion>& tags, const QUuid& id)
{
    return std::any_of(tags.begin(), tags.end(), [&](const TagSuggestion& tag) { return tag.id == id; });
}

} // namespace

// Members are initialised in the order the header declares them, so m_assetIDs and m_services must
// stay declared before m_failureLine, m_entry and m_changes, whose initialisers read them. They
// read the members because the parameters have been moved from by then. No read starts here:
// reloadTags() has to be called to fill the lists.
TagEditorController::TagEditorController(QList<QUuid> assetIDs, std::optional<QString> blockedReason, Services services, QObject* parent)
    : QObject(parent)
    , m_assetIDs(std::move(assetIDs))
    , m_blockedReason(std::move(blockedReason))
    , m_services(std::move(services))
    , m_failureLine(m_assetIDs, m_services.tags ? m_services.tags->sidecarWriter : nullptr)
    , m_entry(m_services.tags, log::inspector, TagEntryController::Behaviour{.applyDismissesPrompt = false, .dropsEmptiedSubmission = true},
              clock())
    , m_changes(log::inspector, TagChanges::Owner{
                                    .reload = [this](TaskToken token) { return loadTags(token); },
                                    .report = [this](const QList<QUuid>&, const std::optional<QString>& failure, bool stored) { m_failureLine.editEnded(failure, stored); },
                                    .pendingChanged = [this] { Q_EMIT pendingChanged(); },
                                },
                m_services.edits)
{
    m_entry.setTargets(m_assetIDs);
    m_entry.setPendingEdits(m_services.edits);
    if (PendingReviewEdits* edits = m_services.edits) {
        connect(edits, &PendingReviewEdits::changed, this, &TagEditorController::editsChanged);
        // A change that waited is in the catalogue now: a read shows it.
        connect(edits, &PendingReviewEdits::tagsStored, this, [this](const QList<QUuid>& clips) {
            // One shared clip is enough for a reload, since a change on a single clip can move a
            // tag between the two lists.
            if (std::any_of(clips.begin(), clips.end(), [&](const QUuid& id) { return m_assetIDs.contains(id); }))
                reloadTags();
        });
        // A change that waited ends here too: its refusal, or a sidecar it could not write, is
        // said with the tags (a refusal from an earlier showing too, until the clip's next edit).
        connect(edits, &PendingReviewEdits::writeEnded, this,
                [this](const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits) {
                    // An edit that goes on waiting has no result to tell yet; the overlay shows it
                    // instead.
                    if (edit.part != SidecarPart::tags || waits || !m_assetIDs.contains(edit.assetID))
                        return;
                    m_failureLine.editEnded(failure, stored);
                    if (!stored)
                        reloadTags(); // what the catalogue holds instead
                });
        if (const std::optional<QString> refused = edits->refusalOf(m_assetIDs, SidecarPart::tags))
            m_failureLine.editEnded(refused, false);
    }
    m_entry.setBlocked(m_blockedReason.has_value());
    m_entry.setSimilarityServices(m_services.languageModel, m_services.wordEmbeddings);
    connect(&m_entry, &TagEntryController::tagApplying, this, &TagEditorController::noteTagApplied);
    connect(&m_entry, &TagEntryController::tagLinked, this,
            [this](const QUuid& tagID, const QList<QUuid>& targets, const std::optional<QString>& failure, bool stored) {
                // The list follows the text typed meanwhile (with the new tag's check mark).
                m_changes.linked(tagID, targets, failure, stored, [this] {
                    m_entry.refreshList();
                    Q_EMIT entryTagSettled();
                });
            });
    connect(&m_entry, &TagEntryController::failed, this, [this](const QString& failure) { m_failureLine.show(failure); });
    // The line follows the kit's: a change's line about sidecars alone goes once they are
    // written, unless another line took its place.
    connect(&m_failureLine, &ClipFailureLine::changed, this, &TagEditorController::failureChanged);
}

TagEditorController::~TagEditorController() = default;

// Runs during construction too, for the initialiser of m_entry, so it may use nothing declared
// after m_services.
Clock& TagEditorController::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

void TagEditorController::setBlockedReason(const std::optional<QString>& blockedReason)
{
    // The entry learns only whether there is a reason, so a reason with empty text blocks it as
    // well. The text itself is kept for blockedReason().
    m_blockedReason = blockedReason;
    m_entry.setBlocked(m_blockedReason.has_value());
}

// ---- loading ----

void TagEditorController::reloadTags()
{
    // A load already running may have read before the change: a fresh one overtakes it.
    m_loading.restart([this](TaskToken token) { return loadTags(token); });
}

// Started both by m_loading and by the reload callback of m_changes, so two loads can overlap and
// end in either order. The token alone does not settle which one is newer; the load number does.
QCoro::Task<void> TagEditorController::loadTags(TaskToken token)
{
    if (!m_services.tags)
        co_return;
    // Copies held by the coroutine, so the read does not depend on the controller's members while
    // it is suspended.
    const TagRepository tags = *m_services.tags;
    const QList<QUuid> ids = m_assetIDs;
    // Taken before the first wait, so numbers follow the order of starting. If loads 1 and 2 run
    // and 2 ends first, m_loadShown becomes 2 and load 1 is dropped because 1 < 2; if 1 ends
    // first, both are shown in turn.
    const quint64 order = ++m_loadsStarted;
    TagRepository::TagsOfAssets loaded;
    bool failed = false;
    try {
        auto read = tags.tagsForAssets(ids);
        loaded = co_await std::move(read);
    } catch (...) {
        // Only noted here: the line and the retry belong to the controller, which must first be
        // known to live and to want this load.
        failed = true;
        ActionOutcome::report(log::inspector, "Reading the clips' tags", std::current_exception());
    }
    // A load that a later one has already overtaken keeps its older picture to itself.
    if (!token || order < m_loadShown)
        co_return;
    // Set for a failed load too, so an older load that ends later cannot replace the outcome of
    // this one.
    m_loadShown = order;
    const QString shown = failure().value_or(QString());
    // The text depends only on the number of clips, so a later load builds the same text and can
    // recognise or withdraw the line an earlier one left.
    const QString unread = TagChanges::unreadTagsText(ids.size());
    if (failed) {
        // Tags that could not be read are not shown as none: the tags shown stay, the line
        // says why (unless it tells of a failed change), and the read is tried again shortly
        // unless another load has started meanwhile.
        if (shown.isEmpty() || shown == unread)
            m_failureLine.show(unread);
        clock().schedule(this, retryDelay, [this, order] {
            if (order == m_loadsStarted)
                reloadTags();
        });
        co_return;
    }
    m_failureLine.withdraw(unread); // read now
    m_common = std::move(loaded.onAll);
    m_partial = std::move(loaded.onSome);
    // Has to come before showWaitingEdits(), which looks up names of waiting tags in m_seen.
    // Entries are never removed, so a tag that has left both lists can still be shown again.
    for (const QList<TagSuggestion>* list : {&m_common, &m_partial})
        for (const TagSuggestion& tag : *list)
            m_seen.insert(tag.id, tag);
    // The result can be ignored, as the lists have just been replaced and tagsChanged() follows
    // anyway.
    showWaitingEdits();
    Q_EMIT tagsChanged();
}

bool TagEditorController::showWaitingEdits()
{
    // Counts for each tag how many clips wait to gain or lose it, then moves the tag between the
    // lists. It works on the lists as they stand and does not undo an edit that has stopped
    // waiting; that takes a fresh read.
    const bool wasWaiting = m_waiting;
    m_waiting = false;
    bool changed = false;
    if (!m_services.edits)
        return false;
    struct Count {
        int applied = 0;
        int removed = 0;
        TagSuggestion tag;
    };
    // The hash has no fixed order, so the ids are also listed in the order they are met.
    QHash<QUuid, Count> counts;
    QList<QUuid> order;
    for (const QUuid& clip : std::as_const(m_assetIDs)) {
        for (const PendingReviewEdits::Edit& edit : m_services.edits->waitingTagEdits(clip)) {
            if (!counts.contains(edit.tagID)) {
                order.append(edit.tagID);
                TagSuggestion tag = m_seen.value(edit.tagID);
                // A tag never seen comes back default-constructed, with a null id.
                if (tag.id.isNull()) {
                    // A name that is no tag yet.
                    tag.id = edit.tagID;
                    tag.displayName = edit.tagName;
                    tag.canonicalKey = Tag::canonicalKeyFor(edit.tagName);
                }
                counts[edit.tagID].tag = tag;
            }
            Count& count = counts[edit.tagID];
            ++(edit.tagApplied ? count.applied : count.removed);
            m_waiting = true;
        }
    }
    const auto take = [&](QList<TagSuggestion>& list, const QUuid& id) { return list.removeIf([&](const TagSuggestion& t) { return t.id == id; }) > 0; };
    const auto has = [&](const QList<TagSuggestion>& list, const QUuid& id) { return hasTag(list, id); };
    const int clips = int(m_assetIDs.size());
    for (const QUuid& id : std::as_const(order)) {
        const Count& count = counts.value(id);
        // With three clips and a tag on all of them, three waiting removals take it out of both
        // lists, while one removal leaves it on some clips and moves it from m_common to
        // m_partial. With no clips there are no counts, so zero never matches zero here.
        if (count.removed == clips) {
            // take() stands first in the expression: after "changed ||" it would be skipped once
            // changed is true, and the tag would stay in the list.
            changed = take(m_common, id) || changed;
            changed = take(m_partial, id) || changed;
        } else if (count.applied == clips) {
            changed = take(m_partial, id) || changed;
            // A tag without a name would make an empty chip, so it is left out.
            if (!has(m_common, id) && !count.tag.displayName.isEmpty()) {
                TagSuggestion::insertInNameOrder(m_common, count.tag);
                changed = true;
            }
        } else if (has(m_common, id) && count.removed > 0) {
            take(m_common, id);
            TagSuggestion::insertInNameOrder(m_partial, count.tag);
            changed = true;
        } else if (!has(m_common, id) && !has(m_partial, id) && count.applied > 0 && !count.tag.displayName.isEmpty()) {
            TagSuggestion::insertInNameOrder(m_partial, count.tag);
            changed = true;
        }
    }
    // Sent after the lists are settled, so a listener that reads them sees the tags that go with
    // the new state.
    if (m_waiting != wasWaiting)
        Q_EMIT waitingChanged();
    return changed;
}

void TagEditorController::editsChanged()
{
    if (showWaitingEdits())
        Q_EMIT tagsChanged();
}

// ---- changes ----

void TagEditorController::noteTagApplied(const TagSuggestion& tag)
{
    m_seen.insert(tag.id, tag);
    // Marked before tagsChanged(), so that chips rebuilt on that signal already find the tag
    // pending.
    m_changes.markPending(tag.id);
    if (!hasTag(m_common, tag.id))
        TagSuggestion::insertInNameOrder(m_common, tag);
    Q_EMIT tagsChanged();
}

void TagEditorController::remove(const TagSuggestion& tag)
{
    if (!m_services.tags)
        return;
    // Copied first, because the argument may refer to an element of common() or partial(), which
    // the removals below destroy.
    const QUuid id = tag.id;
    m_common.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    m_partial.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    Q_EMIT tagsChanged();
    m_changes.remove(*m_services.tags, id, m_assetIDs);
}

// ---- the classifier ----

void TagEditorController::suggestWithVision()
{
    // One analysis at a time: a second request during a run is dropped, not queued.
    if (!m_services.tags || !m_services.thumbnails || m_analysing)
        return;
    m_analysing = true;
    Q_EMIT visionChanged();
    const VisionTagSuggester suggester(*m_services.tags, m_services.thumbnails->store().thumbnailLoader(), m_services.classifier,
                                       m_services.languageModel);
    std::function<std::optional<VisionTagSuggester::Mapping>()> mappingSource = m_services.mapping;
    if (!mappingSource)
        mappingSource = [] { return VisionTagSuggester::mapping(); };
    const QList<QUuid> ids = m_assetIDs;
    m_tasks.start([this, suggester, mappingSource, ids](TaskToken token) -> QCoro::Task<void> {
        QList<VisionSuggestion> found;
        try {
            // The mapping is a file, read (once) off the main thread.
            QFuture<std::optional<VisionTagSuggester::Mapping>> loading = QtConcurrent::run(mappingSource);
            const std::optional<VisionTagSuggester::Mapping> mapping = co_await loading;
            auto analysis = suggester.suggestionsForAssets(ids, mapping);
            found = co_await std::move(analysis);
        } catch (...) {
            // A failed analysis ends like one that found nothing, so earlier suggestions are
            // cleared and m_analysing is still reset below.
            found.clear();
            ActionOutcome::report(log::visionTags, "Suggesting tags from the pictures", std::current_exception());
        }
        if (!token)
            co_return;
        // A tag every clip already carries is no suggestion.
        QSet<QUuid> onAll;
        // Read after the analysis, so tags applied while it ran count too. Suggestions of new
        // names have no existing tag and pass the filter.
        for (const TagSuggestion& tag : std::as_const(m_common))
            onAll.insert(tag.id);
        found.removeIf([&](const VisionSuggestion& s) { return s.existingTag && onAll.contains(s.existingTag->id); });
        // Highest confidence first; equal ones keep the suggester's order, so 0.7 (a), 0.9 (b),
        // 0.7 (c) becomes b, a, c.
        std::stable_sort(found.begin(), found.end(),
                         [](const VisionSuggestion& a, const VisionSuggestion& b) { return a.confidence > b.confidence; });
        m_visionSuggestions = std::move(found);
        m_analysing = false;
        Q_EMIT visionChanged();
    });
}

void TagEditorController::applyVisionSuggestion(const VisionSuggestion& suggestion)
{
    if (!m_services.tags)
        return;
    const TagRepository tags = *m_services.tags;
    const QList<QUuid> ids = m_assetIDs;
    // The suggestion is captured by value, since its original may sit in m_visionSuggestions and
    // be removed there before the task ends. The QPointer turns null if the pending edits are
    // destroyed during a wait.
    m_tasks.start([this, tags, ids, suggestion, edits = QPointer<PendingReviewEdits>(m_services.edits)](TaskToken token) -> QCoro::Task<void> {
        QUuid id;
        std::optional<TagSuggestion> shown;
        if (suggestion.existingTag) {
            id = suggestion.existingTag->id;
            QCoro::Task<std::optional<TagSuggestion>> reading = TagChanges::readTag(tags, id, log::inspector);
            shown = co_await reading;
        } else if (suggestion.newTagName) {
            // The name may have become a tag meanwhile: then that tag is applied.
            QCoro::Task<TagChanges::CreatedTag> creating = TagChanges::createTag(tags, *suggestion.newTagName, log::inspector);
            const TagChanges::CreatedTag created = co_await creating;
            if (!created.id && created.mayPass && edits) {
                // The catalogue cannot take the new tag yet: the edit waits, as a typed name's
                // does, and the tag is made when it is saved.
                TagSuggestion standIn;
                // Done before the token is looked at, so the edit is kept even when the controller
                // has gone meanwhile. The returned id stands for the tag in the lists.
                standIn.id = edits->keepTagNamed(ids, *suggestion.newTagName, created.failure.value_or(QString()));
                standIn.displayName = *suggestion.newTagName;
                standIn.canonicalKey = Tag::canonicalKeyFor(*suggestion.newTagName);
                if (token) {
                    noteTagApplied(standIn);
                    m_visionSuggestions.removeIf([&](const VisionSuggestion& s) { return s.label == suggestion.label; });
                    Q_EMIT visionChanged();
                    m_changes.linked(standIn.id, ids, std::nullopt, false);
                }
                co_return;
            }
            if (!created.id) {
                // The chip stays and can be clicked again.
                if (token)
                    m_failureLine.show(created.failure);
                co_return;
            }
            id = *created.id;
            shown = created.shown;
        } else {
            co_return;
        }
        if (token) {
            // If the tag could not be read back there is nothing to show yet, but the link is
            // still made by its id.
            if (shown)
                noteTagApplied(*shown);
            m_visionSuggestions.removeIf([&](const VisionSuggestion& s) { return s.label == suggestion.label; });
            Q_EMIT visionChanged();
        }
        // The entry was not used, so its list and the keyboard stay as they are.
        QCoro::Task<WriteOutcome<SidecarOutcome>> linking = TagChanges::linkTag(tags, id, ids, log::inspector, m_services.edits);
        const WriteOutcome<SidecarOutcome> outcome = co_await linking;
        // Both success and failure are passed on, so a refused link reaches the failure line
        // through the report callback set in the constructor.
        if (token)
            m_changes.linked(id, ids, outcome.failure, outcome.stored());
    });
}

} // namespace vt
