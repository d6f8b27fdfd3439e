// Review mode's tag changes: quick tags, chip removal, the entry with its
// suggestions and the merge prompt. Every change is shown at once and written in
// a task that outlives the view, to the clip on which it was asked.

#include "review/ReviewModeView.h"

#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/MergePromptSlot.h"

#include <QApplication>
#include <QLineEdit>

namespace vt {

namespace {

bool holds(const QList<TagSuggestion>& tags, const QUuid& id)
{
    return std::any_of(tags.cbegin(), tags.cend(), [&](const TagSuggestion& tag) { return tag.id == id; });
}

} // namespace

bool ReviewModeView::isCurrent(const QUuid& clip) const
{
    const AssetListItem* item = currentItem();
    return item && item->id() == clip;
}

// ---- quick tags and chips ----

void ReviewModeView::toggleQuickTag(int slot)
{
    if (blockedReason())
        return;
    if (slot < 0 || slot >= m_quickTags.size())
        return;
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags)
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
    render();
}

void ReviewModeView::toggle(const QUuid& clip, const TagSuggestion& tag, QList<TagSuggestion>& shown, bool onScreen)
{
    if (holds(shown, tag.id)) {
        shown.removeIf([&](const TagSuggestion& t) { return t.id == tag.id; });
        startRemoving(tag.id, clip);
        return;
    }
    if (onScreen)
        noteTagApplied(tag);
    else
        shown.append(tag);
    startApplying(tag.id, clip);
}

void ReviewModeView::settleWaitingToggles(const QUuid& clip, QList<TagSuggestion> loaded, bool onScreen)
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

void ReviewModeView::removeAppliedTag(const TagSuggestion& tag)
{
    if (blockedReason())
        return;
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags)
        return;
    const QUuid id = tag.id;
    m_appliedTags.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    startRemoving(id, item->id());
    render();
}

void ReviewModeView::noteTagApplied(const TagSuggestion& tag)
{
    m_pendingIDs.insert(tag.id);
    if (!holds(m_appliedTags, tag.id))
        m_appliedTags.append(tag);
    render();
}

// ---- the tasks ----

void ReviewModeView::startApplying(const QUuid& tagID, const QUuid& clip)
{
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tags = *m_services.tags, tagID, clip](TaskToken) {
        return applyAndSettle(self, tags, tagID, clip);
    });
}

void ReviewModeView::entryTagLinked(const QUuid& tagID, const QList<QUuid>& clips, const std::optional<QString>& failure)
{
    reportFailure(clips.value(0), failure);
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tagID](TaskToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        QCoro::Task<void> settling = self->settlePending(tagID);
        co_await settling;
    });
}

QCoro::Task<void> ReviewModeView::applyAndSettle(QPointer<ReviewModeView> self, TagRepository tags, QUuid tagID, QUuid clip)
{
    try {
        QCoro::Task<SidecarOutcome> linking = tags.applyTag(tagID, {clip}, TagSource::manual);
        const SidecarOutcome outcome = co_await linking;
        // The tag stands in the catalogue; a sidecar that could not be written is still said.
        const std::optional<QString> error = ActionOutcome::report(log::review, "Applying a tag", outcome);
        if (self)
            self->reportFailure(clip, error);
    } catch (...) {
        // The reload shows what the catalogue holds.
        const QString error = ActionOutcome::report(log::review, "Applying a tag", std::current_exception());
        if (self)
            self->reportFailure(clip, error);
    }
    if (!self)
        co_return;
    QCoro::Task<void> settling = self->settlePending(tagID);
    co_await settling;
}

QCoro::Task<void> ReviewModeView::settlePending(QUuid tagID)
{
    QPointer<ReviewModeView> self(this);
    QCoro::Task<void> loading = loadAppliedTags();
    co_await loading;
    if (!self)
        co_return;
    m_pendingIDs.remove(tagID);
    render();
}

void ReviewModeView::startRemoving(const QUuid& tagID, const QUuid& clip)
{
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tags = *m_services.tags, tagID, clip](TaskToken) -> QCoro::Task<void> {
        try {
            QCoro::Task<SidecarOutcome> removing = tags.removeTag(tagID, {clip});
            const SidecarOutcome outcome = co_await removing;
            const std::optional<QString> error = ActionOutcome::report(log::review, "Removing a tag", outcome);
            if (self)
                self->reportFailure(clip, error);
        } catch (...) {
            // The reload shows the tag again if its link is still there.
            const QString error = ActionOutcome::report(log::review, "Removing a tag", std::current_exception());
            if (self)
                self->reportFailure(clip, error);
        }
        if (!self)
            co_return;
        QCoro::Task<void> loading = self->loadAppliedTags();
        co_await loading;
    });
}

// ---- the entry ----

void ReviewModeView::queryChanged(const QString& text)
{
    m_entryController.setQuery(text);
    renderEntry();
}

void ReviewModeView::moveHighlight(int delta)
{
    m_entryController.moveHighlight(delta);
}

void ReviewModeView::resetEntry(bool afterWaiting)
{
    m_entry->clear();
    // After a wait the user may have gone back to the canvas: the keyboard stays there.
    const QWidget* focused = QApplication::focusWidget();
    const bool keyboardHere = m_focus == Field::entry && (!focused || focused == this || isAncestorOf(focused));
    if (!afterWaiting || keyboardHere)
        setFocusField(Field::entry);
    renderEntry();
}

void ReviewModeView::submitEntry()
{
    m_entryController.submit();
}

void ReviewModeView::apply(const TagSuggestion& tag)
{
    m_entryController.apply(tag);
}

void ReviewModeView::useExisting(const TagSuggestion& tag, const QString& typed)
{
    m_entryController.useExisting(tag, typed);
}

void ReviewModeView::createAnyway(const MergePrompt& prompt)
{
    m_entryController.createAnyway(prompt);
}

void ReviewModeView::showMergePrompt(const std::optional<MergePrompt>& prompt)
{
    m_mergeSlot->setPrompt(prompt);
}

} // namespace vt
