// Review mode's tag changes: quick tags, chip removal, the entry with its
// suggestions and the merge prompt. Every change is shown at once and written in
// a task that outlives the view, to the clip on which it was asked.

#include "review/ReviewModeView.h"

#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "tags/TagSimilarity.h"
#include "ui/ActionOutcome.h"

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

void ReviewModeView::startApplying(const QUuid& tagID, const QUuid& clip, std::optional<QString> alias)
{
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tags = *m_services.tags, tagID, clip,
                         alias = std::move(alias)](TaskToken) { return applyAndSettle(self, tags, tagID, clip, alias); });
}

QCoro::Task<void> ReviewModeView::applyAndSettle(QPointer<ReviewModeView> self, TagRepository tags, QUuid tagID, QUuid clip,
                                                 std::optional<QString> alias)
{
    if (alias) {
        try {
            // The typed word becomes one of the tag's words, so the next time it is found as it is.
            QCoro::Task<void> adding = tags.addAlias(*alias, tagID);
            co_await adding;
        } catch (...) {
            // The tag is still applied.
            const QString error = ActionOutcome::report(log::review, "Adding a word to a tag", std::current_exception());
            if (self)
                self->reportFailure(clip, error);
        }
    }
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
    m_query = text;
    // A read for the text before would list rows under the wrong text.
    m_searching.cancel();
    m_searchDebounce.trigger();
    renderEntry();
}

void ReviewModeView::searchNow()
{
    m_searching.restart([this](TaskToken token) { return refreshSuggestions(token); });
}

QCoro::Task<void> ReviewModeView::refreshSuggestions(TaskToken token)
{
    if (!m_services.tags)
        co_return;
    const QString text = TextRules::trimmedOfBlanks(m_query);
    if (text.isEmpty()) {
        m_suggestions.clear();
        renderEntry();
        co_return;
    }
    const TagRepository tags = *m_services.tags;
    QList<TagSuggestion> found;
    try {
        QCoro::Task<QList<TagSuggestion>> reading = tags.suggestions(text, suggestionLimit);
        found = co_await reading;
    } catch (...) {
        found.clear();
        ActionOutcome::report(log::review, "Finding tag suggestions", std::current_exception());
    }
    if (!token)
        co_return;
    m_suggestions = std::move(found);
    m_highlight = 0;
    renderEntry();
}

void ReviewModeView::moveHighlight(int delta)
{
    if (m_suggestions.isEmpty())
        return;
    m_highlight = std::clamp(m_highlight + delta, 0, int(m_suggestions.size()) - 1);
    renderEntry();
}

void ReviewModeView::resetEntry(bool afterWaiting)
{
    m_entry->clear(); // and so the query
    m_suggestions.clear();
    m_highlight = 0;
    m_mergeCandidate.reset();
    // After a wait the user may have gone back to the canvas: the keyboard stays there.
    const QWidget* focused = QApplication::focusWidget();
    const bool keyboardHere = m_focus == Field::entry && (!focused || focused == this || isAncestorOf(focused));
    if (!afterWaiting || keyboardHere)
        setFocusField(Field::entry);
    renderEntry();
}

void ReviewModeView::submitEntry()
{
    // The highlighted row counts only while the list is on screen: after Escape it is not.
    if (!m_query.isEmpty() && m_highlight >= 0 && m_highlight < m_suggestions.size()) {
        apply(m_suggestions.at(m_highlight));
        return;
    }
    const QString text = TextRules::trimmedOfBlanks(m_query);
    // Too short, or nothing a tag could be keyed by (line breaks, punctuation): the text stays.
    if (TextRules::graphemeCount(text) < shortestName || Tag::canonicalKeyFor(TextRules::trimmedOfWhiteSpace(text)).isEmpty())
        return;
    const AssetListItem* item = currentItem();
    if (!m_services.tags || !item)
        return;
    const TagSimilarity similarity(*m_services.tags, m_services.languageModel, m_services.wordEmbeddings);
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tags = *m_services.tags, similarity, text, clip = item->id()](TaskToken) {
        return submitTyped(self, tags, similarity, text, clip);
    });
}

QCoro::Task<void> ReviewModeView::submitTyped(QPointer<ReviewModeView> self, TagRepository tags, TagSimilarity similarity, QString text,
                                              QUuid clip)
{
    // A tag the word already names: its key, one of its aliases or one of its names.
    std::optional<TagSuggestion> existing;
    try {
        QCoro::Task<std::optional<Tag>> lookup = tags.existingTagNamed(text);
        if (const std::optional<Tag> tag = co_await lookup) {
            QCoro::Task<std::optional<TagSuggestion>> reading = tags.tag(tag->id);
            existing = co_await reading;
        }
    } catch (...) {
        existing.reset();
        ActionOutcome::report(log::review, "Looking up a typed tag", std::current_exception());
    }
    if (existing) {
        // Only the clip where Return was pressed gets it, and only its screen changes.
        if (self && self->isCurrent(clip)) {
            self->noteTagApplied(*existing);
            self->resetEntry(true);
        }
        QCoro::Task<void> applying = applyAndSettle(self, tags, existing->id, clip, std::nullopt);
        co_await applying;
        co_return;
    }

    // A tag that resembles the word: ask first.
    std::optional<TagSimilarity::Candidate> candidate;
    try {
        QCoro::Task<std::optional<TagSimilarity::Candidate>> check = similarity.candidate(text);
        candidate = co_await check;
    } catch (...) {
        candidate.reset();
        ActionOutcome::report(log::review, "Looking for a similar tag", std::current_exception());
    }
    if (candidate) {
        // The question belongs to the clip it was asked on; after a step nobody is asked.
        if (self && self->isCurrent(clip)) {
            self->m_mergeCandidate = MergePrompt{text, *candidate};
            self->renderEntry();
        }
        co_return;
    }
    QCoro::Task<void> creating = createAndApply(self, tags, text, clip);
    co_await creating;
}

QCoro::Task<void> ReviewModeView::createAndApply(QPointer<ReviewModeView> self, TagRepository tags, QString text, QUuid clip)
{
    Tag tag;
    try {
        QCoro::Task<Tag> resolving = tags.resolveOrCreate(text, TagKind::subject);
        tag = co_await resolving;
    } catch (...) {
        // The entry keeps its text, and a prompt stays.
        const QString error = ActionOutcome::report(log::review, "Creating a tag", std::current_exception());
        if (self)
            self->reportFailure(clip, error);
        co_return;
    }
    std::optional<TagSuggestion> shown;
    try {
        QCoro::Task<std::optional<TagSuggestion>> reading = tags.tag(tag.id);
        shown = co_await reading;
    } catch (...) {
        shown.reset();
        ActionOutcome::report(log::review, "Reading a tag", std::current_exception());
    }
    if (self && self->isCurrent(clip)) {
        if (shown)
            self->noteTagApplied(*shown);
        self->resetEntry(true);
    }
    QCoro::Task<void> applying = applyAndSettle(self, tags, tag.id, clip, std::nullopt);
    co_await applying;
}

void ReviewModeView::apply(const TagSuggestion& tag)
{
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags)
        return;
    const QUuid clip = item->id();
    const TagSuggestion chosen = tag; // the row it came from goes with the entry
    noteTagApplied(chosen);
    resetEntry(false);
    startApplying(chosen.id, clip);
}

void ReviewModeView::useExisting(const TagSuggestion& tag, const QString& typed)
{
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags)
        return; // the prompt stays
    const QUuid clip = item->id();
    const TagSuggestion chosen = tag;
    const QString word = typed;
    noteTagApplied(chosen);
    resetEntry(false);
    startApplying(chosen.id, clip, word);
}

void ReviewModeView::createAnyway(const MergePrompt& prompt)
{
    const AssetListItem* item = currentItem();
    if (!item || !m_services.tags)
        return;
    // The prompt and the text stay until the tag exists.
    m_changeTasks.start([self = QPointer<ReviewModeView>(this), tags = *m_services.tags, text = prompt.typed,
                         clip = item->id()](TaskToken) { return createAndApply(self, tags, text, clip); });
}

} // namespace vt
