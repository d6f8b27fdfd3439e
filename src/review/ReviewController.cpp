#include "review/ReviewController.h"

#include "inspector/RatingController.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/PendingReviewEdits.h"
#include "ui/ReportedTask.h"

#include <QFuture>

#include <algorithm>

namespace vt {

namespace {

bool holds(const QList<TagSuggestion>& tags, const QUuid& id)
{
    return std::any_of(tags.cbegin(), tags.cend(), [&](const TagSuggestion& tag) { return tag.id == id; });
}

} // namespace

ReviewController::ReviewController(LibraryRepository repository, std::optional<TagRepository> tags,
                                   LibraryAvailability* availability, QList<AssetListItem> items,
                                   std::optional<QUuid> startID, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_tags(std::move(tags))
    , m_items(std::move(items))
    , m_blocked(availability)
    , m_failureLine({}, m_repository)
    , m_entry(m_tags, log::review, TagEntryController::Behaviour{}, clock)
    , m_tagChanges(log::review, TagChanges::Owner{
                                    .reload = [this](TaskToken token) { return loadAppliedTags(token); },
                                    .report = [this](const QList<QUuid>& clips, const std::optional<QString>& failure,
                                                     bool stored) { editEnded(clips.value(0), failure, stored); },
                                    .pendingChanged = [this] { Q_EMIT changed(); },
                                })
{
    // Opens on the clip the grid had selected, or on the first one.
    if (startID) {
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items.at(i).id() == *startID) {
                m_index = i;
                break;
            }
        }
    }
    connect(&m_blocked, &BlockedReason::reasonChanged, this, [this] {
        m_entry.setBlocked(blockedReason().has_value());
        Q_EMIT changed();
    });
    connect(&m_entry, &TagEntryController::tagApplying, this, &ReviewController::noteTagApplied);
    connect(&m_entry, &TagEntryController::tagLinked, this,
            [this](const QUuid& tagID, const QList<QUuid>& clips, const std::optional<QString>& failure, bool stored) {
                m_tagChanges.linked(tagID, clips, failure, stored);
            });
    connect(&m_entry, &TagEntryController::failed, this, [this](const QString& failure) {
        if (currentItem())
            m_failureLine.show(failure);
    });
    connect(&m_failureLine, &ClipFailureLine::changed, this, &ReviewController::failureChanged);
    // The start-up read takes the first clip's tags.
    if (const AssetListItem* item = currentItem()) {
        m_shownClip = item->id();
        m_failureLine.setClips({item->id()});
    }
    currentClipChanged();
}

ReviewController::~ReviewController() = default;

void ReviewController::setPendingEdits(PendingReviewEdits* edits)
{
    m_edits = edits;
    m_entry.setPendingEdits(edits);
    m_tagChanges.setEdits(edits);
    if (!edits)
        return;
    connect(edits, &PendingReviewEdits::changed, this, [this] {
        const AssetListItem* item = currentItem();
        if (item && m_appliedTagsClip == item->id()) {
            const QList<TagSuggestion> before = m_appliedTags;
            showWaitingEdits(item->id(), m_appliedTags);
            if (m_appliedTags != before)
                Q_EMIT changed();
        }
        Q_EMIT waitingChanged();
    });
    // A change that waited is in the catalogue now: the clip's tags are read again.
    connect(edits, &PendingReviewEdits::tagsStored, this, [this](const QList<QUuid>& clips) {
        if (std::any_of(clips.begin(), clips.end(), [&](const QUuid& id) { return isCurrent(id); }))
            startTagLoad();
    });
    // A rating or tag that waited ends here too: its refusal, or a sidecar it could not write,
    // is said; a rating the catalogue did not take shows the stored one again, unless the
    // clip has another edit on its way.
    connect(edits, &PendingReviewEdits::writeEnded, this,
            [this](const PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits) {
                if (waits || (edit.part != SidecarPart::rating && edit.part != SidecarPart::tags))
                    return;
                const bool lastOfClip = !m_edits->isWaiting(edit.assetID, SidecarPart::rating) && !m_edits->isWriting(edit.assetID);
                if (edit.part == SidecarPart::rating && !stored && lastOfClip && m_ratingOverrides.remove(edit.assetID) > 0)
                    Q_EMIT changed();
                editEnded(edit.assetID, failure, stored);
                if (edit.part == SidecarPart::tags && !stored && isCurrent(edit.assetID))
                    startTagLoad(); // what the catalogue holds instead
            });
    sayRefusedEdit();
}

void ReviewController::sayRefusedEdit()
{
    // The refusal of a rating or tag of the clip that waited is said until its next edit.
    const AssetListItem* item = currentItem();
    if (!m_edits || !item)
        return;
    if (const std::optional<QString> refused = m_edits->refusalOf({item->id()}, SidecarParts(SidecarPart::rating) | SidecarPart::tags))
        m_failureLine.editEnded(refused, false);
}

bool ReviewController::hasWaitingEdits() const
{
    const AssetListItem* item = currentItem();
    return m_edits && item && (!m_edits->waitingTagEdits(item->id()).isEmpty() || m_edits->waiting(item->id(), SidecarPart::rating));
}

void ReviewController::showWaitingEdits(const QUuid& clip, QList<TagSuggestion>& shown) const
{
    if (!m_edits)
        return;
    for (const PendingReviewEdits::Edit& edit : m_edits->waitingTagEdits(clip)) {
        shown.removeIf([&](const TagSuggestion& t) { return t.id == edit.tagID; });
        if (!edit.tagApplied)
            continue;
        TagSuggestion tag = m_seen.value(edit.tagID);
        if (tag.id.isNull()) {
            // A name that is no tag yet.
            tag.id = edit.tagID;
            tag.displayName = edit.tagName;
            tag.canonicalKey = Tag::canonicalKeyFor(edit.tagName);
        }
        if (!tag.displayName.isEmpty())
            shown.append(tag);
    }
}

const AssetListItem* ReviewController::currentItem() const
{
    if (m_index < 0 || m_index >= m_items.size())
        return nullptr;
    return &m_items.at(m_index);
}

std::optional<QString> ReviewController::blockedReason() const
{
    if (!currentItem())
        return std::nullopt;
    return m_blocked.reason();
}

QSet<QUuid> ReviewController::appliedIDs() const
{
    QSet<QUuid> ids;
    for (const TagSuggestion& tag : m_appliedTags)
        ids.insert(tag.id);
    return ids;
}

std::optional<int> ReviewController::displayedRating() const
{
    const AssetListItem* item = currentItem();
    if (!item)
        return std::nullopt;
    if (const auto override = m_ratingOverrides.constFind(item->id()); override != m_ratingOverrides.cend())
        return *override;
    if (!item->review || !item->review->rating)
        return std::nullopt;
    return int(*item->review->rating);
}

bool ReviewController::isCurrent(const QUuid& clip) const
{
    const AssetListItem* item = currentItem();
    return item && item->id() == clip;
}

// ---- the clip under review ----

void ReviewController::setItems(const QList<AssetListItem>& items)
{
    m_items = items;
    currentClipChanged();
}

void ReviewController::recordsChanged(const QSet<QUuid>& ids)
{
    if (m_shownClip && ids.contains(*m_shownClip))
        startTagLoad();
}

bool ReviewController::step(int delta)
{
    const int count = int(m_items.size());
    // Left past the end of a list that has shrunk: back onto its last clip, so
    // review never gets stuck on an empty screen.
    const int target = (count > 0 && m_index >= count) ? count - 1 : m_index + delta;
    if (target < 0 || target >= count)
        return false;
    m_index = target;
    m_entry.clearEntry();
    m_tagChanges.clearPending();
    currentClipChanged();
    return true;
}

void ReviewController::currentClipChanged()
{
    const AssetListItem* item = currentItem();
    m_blocked.setLibraries(item ? QList<QUuid>{item->asset.libraryID} : QList<QUuid>{});
    const std::optional<QUuid> clip = item ? std::optional(item->id()) : std::nullopt;
    m_entry.setTargets(clip ? QList<QUuid>{*clip} : QList<QUuid>{});
    m_entry.setBlocked(blockedReason().has_value());
    if (clip != m_shownClip) {
        m_shownClip = clip;
        // A failure belongs to its clip.
        m_failureLine.setClips(clip ? QList<QUuid>{*clip} : QList<QUuid>{});
        sayRefusedEdit();
        // The tags of the clip before stay until the new ones have been read.
        startTagLoad();
    }
    Q_EMIT changed();
}

QCoro::Task<void> ReviewController::loadInitialState()
{
    // The scope's token: current while the controller lives, for the scope is never cancelled.
    const TaskToken token = m_changes.token();
    if (m_tags) {
        const TagRepository tags = *m_tags;
        QList<TagSuggestion> quick;
        try {
            QCoro::Task<QList<TagSuggestion>> reading = tags.mostUsedTags(quickTagLimit);
            quick = co_await reading;
        } catch (...) {
            quick.clear();
            ActionOutcome::report(log::review, "Reading the quick tags", std::current_exception());
        }
        if (!token)
            co_return;
        m_quickTags = quick;
        Q_EMIT quickTagsChanged();
    }
    // The keyboard goes live only once the clip's own tags are there.
    QCoro::Task<void> loading = loadAppliedTags(token);
    co_await loading;
}

void ReviewController::startTagLoad()
{
    m_changes.start([this](TaskToken token) { return loadAppliedTags(token); });
}

QCoro::Task<void> ReviewController::loadAppliedTags(TaskToken token)
{
    const AssetListItem* item = currentItem();
    if (!item || !m_tags) {
        m_appliedTags.clear();
        m_appliedTagsClip = item ? std::optional(item->id()) : std::nullopt;
        Q_EMIT changed();
        Q_EMIT appliedTagsLoaded();
        co_return;
    }
    const QUuid clip = item->id();
    const TagRepository tags = *m_tags;
    const quint64 order = ++m_loadsStarted;
    QList<TagSuggestion> loaded;
    bool failed = false;
    try {
        QCoro::Task<QList<TagSuggestion>> reading = tags.tagsForAsset(clip);
        loaded = co_await reading;
    } catch (...) {
        failed = true;
        ActionOutcome::report(log::review, "Reading the clip's tags", std::current_exception());
    }
    if (!token)
        co_return;
    if (failed) {
        // Tags that could not be read are not shown as none, and quick tags pressed for
        // the clip cannot be decided: they are dropped, and the user is told.
        m_waitingToggles.removeIf([&](const std::pair<QUuid, TagSuggestion>& toggle) { return toggle.first == clip; });
        if (isCurrent(clip) && order >= m_loadShown) {
            m_loadShown = order;
            m_appliedTags.clear();
            m_appliedTagsClip.reset();
            m_failureLine.show(TagChanges::unreadTagsText(1));
            Q_EMIT changed();
        }
        co_return;
    }
    // The user may have moved on meanwhile, or a later read has already overtaken this
    // one: tags of another clip are never shown for this one, nor an older picture over a
    // newer one; yet quick tags pressed on the clip still go by what was read.
    if (!isCurrent(clip) || order < m_loadShown) {
        settleWaitingToggles(clip, loaded, false);
        co_return;
    }
    m_loadShown = order;
    for (const TagSuggestion& tag : std::as_const(loaded))
        m_seen.insert(tag.id, tag);
    m_appliedTags = loaded;
    showWaitingEdits(clip, m_appliedTags);
    m_appliedTagsClip = clip;
    m_failureLine.withdraw(TagChanges::unreadTagsText(1)); // read now
    settleWaitingToggles(clip, m_appliedTags, true);
    Q_EMIT changed();
    Q_EMIT appliedTagsLoaded();
}

// ---- the rating ----

void ReviewController::setRating(std::optional<int> rating)
{
    if (blockedReason())
        return;
    const AssetListItem* item = currentItem();
    if (!item)
        return;
    const QUuid clip = item->id();
    m_ratingOverrides.insert(clip, rating);
    const quint64 write = ++m_ratingWriteCount;
    m_ratingWrites.insert(clip, write);
    Q_EMIT changed();

    if (m_edits) {
        // Kept by the application: a rating the catalogue cannot take yet waits there, and
        // shows as given meanwhile.
        m_edits->rateClips({clip}, rating).then(this, [this, clip, write](const PendingReviewEdits::Outcome& outcome) {
            if (!outcome.stored && !outcome.waits && m_ratingWrites.value(clip) == write) {
                m_ratingOverrides.remove(clip);
                Q_EMIT changed();
            }
            editEnded(clip, outcome.shownFailure(), outcome.stored);
        });
        return;
    }
    m_changes.start([this, repository = m_repository, clip, rating, write](TaskToken token) -> QCoro::Task<void> {
        // A failed sidecar leaves the rating in the catalogue; it waits to be written again.
        QCoro::Task<WriteOutcome<SidecarOutcome>> writing = RatingController::writeRating(repository, {clip}, rating, log::review);
        const WriteOutcome<SidecarOutcome> written = co_await writing;
        if (!token)
            co_return;
        // Not saved: the stored rating shows again, unless a later rating of the clip is on its way.
        if (!written.stored() && m_ratingWrites.value(clip) == write) {
            m_ratingOverrides.remove(clip);
            Q_EMIT changed();
        }
        editEnded(clip, written.failure, written.stored());
    });
}

// ---- quick tags and chips ----

void ReviewController::toggleQuickTag(int slot)
{
    if (blockedReason())
        return;
    if (slot < 0 || slot >= m_quickTags.size())
        return;
    const AssetListItem* item = currentItem();
    if (!item || !m_tags)
        return;
    const TagSuggestion tag = m_quickTags.at(slot);
    const QUuid clip = item->id();
    // Right after a step the chips still show the clip before: deciding on them would
    // take off a tag this clip does not carry. The toggle waits for the clip's own tags.
    if (m_appliedTagsClip != clip) {
        m_waitingToggles.append({clip, tag});
        return;
    }
    toggle(clip, tag, m_appliedTags, true);
    Q_EMIT changed();
}

void ReviewController::toggle(const QUuid& clip, const TagSuggestion& tag, QList<TagSuggestion>& shown, bool onScreen)
{
    if (holds(shown, tag.id)) {
        shown.removeIf([&](const TagSuggestion& t) { return t.id == tag.id; });
        m_tagChanges.remove(*m_tags, tag.id, {clip});
        return;
    }
    if (onScreen)
        noteTagApplied(tag);
    else
        shown.append(tag);
    // The read that follows the write shows what the catalogue holds.
    m_tagChanges.apply(*m_tags, tag.id, {clip});
}

void ReviewController::settleWaitingToggles(const QUuid& clip, QList<TagSuggestion> loaded, bool onScreen)
{
    QList<TagSuggestion> waiting;
    m_waitingToggles.removeIf([&](const std::pair<QUuid, TagSuggestion>& toggle) {
        if (toggle.first != clip)
            return false;
        waiting.append(toggle.second);
        return true;
    });
    for (const TagSuggestion& tag : std::as_const(waiting))
        toggle(clip, tag, onScreen ? m_appliedTags : loaded, onScreen);
}

void ReviewController::removeAppliedTag(const TagSuggestion& tag)
{
    if (blockedReason())
        return;
    const AssetListItem* item = currentItem();
    if (!item || !m_tags)
        return;
    const QUuid id = tag.id;
    m_appliedTags.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    m_tagChanges.remove(*m_tags, id, {item->id()});
    Q_EMIT changed();
}

void ReviewController::noteTagApplied(const TagSuggestion& tag)
{
    m_seen.insert(tag.id, tag);
    m_tagChanges.markPending(tag.id);
    if (!holds(m_appliedTags, tag.id))
        m_appliedTags.append(tag);
    Q_EMIT changed();
}

// ---- failures ----

void ReviewController::editEnded(const QUuid& clip, const std::optional<QString>& failure, bool stored)
{
    if (isCurrent(clip))
        m_failureLine.editEnded(failure, stored);
}

} // namespace vt
