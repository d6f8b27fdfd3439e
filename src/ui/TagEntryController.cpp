#include "ui/TagEntryController.h"

#include "catalogue/Tag.h"
#include "platform/TextRules.h"
#include "tags/TagSimilarity.h"
#include "ui/ActionOutcome.h"
#include "ui/ReportedTask.h"
#include "ui/TagChanges.h"

#include <algorithm>

namespace vt {

/// What a change carries: values only, so that it can outlive the controller.
struct TagEntryController::Work {
    /// The controller while the change's token is current, else none.
    TagEntryController* owner() const { return token ? controller : nullptr; }

    TagEntryController* controller;
    TaskToken token;
    TagRepository tags;
    std::shared_ptr<LanguageModel> languageModel;
    std::shared_ptr<WordEmbeddings> wordEmbeddings;
    QList<QUuid> targets;
    QMessageLogger::CategoryFunction category;
    Behaviour behaviour;
};

TagEntryController::TagEntryController(std::optional<TagRepository> tags, QMessageLogger::CategoryFunction category,
                                       Behaviour behaviour, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_tags(std::move(tags))
    , m_category(category)
    , m_behaviour(behaviour)
    , m_lookup(
          searchDelay, suggestionLimit, category, "Finding tag suggestions",
          [this](std::optional<QList<TagSuggestion>> found) { showSuggestions(std::move(found)); }, clock)
{
    if (m_tags) {
        m_lookup.setReader([tags = *m_tags](QString text, qint64 limit) { return tags.suggestions(std::move(text), limit); });
    }
}

TagEntryController::~TagEntryController() = default;

bool TagEntryController::isNameable(const QString& text)
{
    const QString trimmed = TextRules::trimmedOfBlanks(text);
    return TextRules::graphemeCount(trimmed) >= shortestName
           && !Tag::canonicalKeyFor(TextRules::trimmedOfWhiteSpace(trimmed)).isEmpty();
}

bool TagEntryController::showsCreateRow(const QString& query, const QList<TagSuggestion>& suggestions)
{
    const QString text = TextRules::trimmedOfBlanks(query);
    if (TextRules::graphemeCount(text) < shortestName)
        return false;
    const QString key = TextRules::trimAndFold(text);
    return std::none_of(suggestions.begin(), suggestions.end(),
                        [&](const TagSuggestion& tag) { return TextRules::trimAndFold(tag.displayName) == key; });
}

void TagEntryController::setTargets(const QList<QUuid>& targets)
{
    m_targets = targets;
}

// ---- typing ----

void TagEntryController::setQuery(const QString& text)
{
    if (text == m_query)
        return;
    m_query = text;
    m_lookup.request(text);
    Q_EMIT entryChanged();
}

void TagEntryController::searchNow()
{
    m_lookup.runNow(m_query);
}

void TagEntryController::showSuggestions(std::optional<QList<TagSuggestion>> found)
{
    // Without a tag repository nothing is read and nothing changes.
    if (!found)
        return;
    const bool blank = TextRules::trimmedOfBlanks(m_query).isEmpty();
    m_suggestions = std::move(*found);
    // A blank text empties the list and leaves the highlight where it was.
    if (!blank)
        m_highlight = 0;
    Q_EMIT entryChanged();
}

void TagEntryController::moveHighlight(int step)
{
    if (m_suggestions.isEmpty())
        return;
    m_highlight = std::clamp(m_highlight + step, 0, int(m_suggestions.size()) - 1);
    Q_EMIT entryChanged();
}

// ---- changes ----

TagEntryController::Work TagEntryController::work(TaskToken token) const
{
    return Work{const_cast<TagEntryController*>(this), std::move(token), *m_tags, m_languageModel, m_wordEmbeddings, m_targets, m_category, m_behaviour};
}

TagEntryController* TagEntryController::shownFor(const Work& work)
{
    TagEntryController* self = work.owner();
    return self && self->m_targets == work.targets ? self : nullptr;
}

bool TagEntryController::isDropped(const Work& work)
{
    if (!work.behaviour.dropsEmptiedSubmission)
        return false;
    const TagEntryController* self = work.owner();
    if (!self)
        return true;
    // Emptied meanwhile by the user, not by a change of clips: nothing is wanted any more.
    return self->m_targets == work.targets && TextRules::trimmedOfBlanks(self->m_query).isEmpty();
}

void TagEntryController::submit()
{
    // The highlighted row counts only while the list is on screen: after Escape it is not.
    if (!m_query.isEmpty() && m_highlight >= 0 && m_highlight < m_suggestions.size()) {
        apply(m_suggestions.at(m_highlight));
        return;
    }
    // Too short, or nothing a tag could be keyed by: the text stays.
    if (!isNameable(m_query))
        return;
    startSubmitted(TextRules::trimmedOfBlanks(m_query));
}

void TagEntryController::createTyped()
{
    if (!isNameable(m_query))
        return;
    startCreating(TextRules::trimmedOfBlanks(m_query));
}

void TagEntryController::apply(const TagSuggestion& tag)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    const TagSuggestion chosen = tag; // the row it came from goes with the entry
    noteApplying(chosen);
    resetEntry(false, m_behaviour.applyDismissesPrompt);
    startLinking(chosen.id, std::nullopt);
}

void TagEntryController::useExisting(const TagSuggestion& tag, const std::optional<QString>& typed)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return; // the question stays
    const TagSuggestion chosen = tag;
    const std::optional<QString> word = typed;
    noteApplying(chosen);
    resetEntry(false, true);
    startLinking(chosen.id, word);
}

void TagEntryController::createAnyway(const MergePrompt& prompt)
{
    // The question and the text stay until the tag exists.
    startAddingName(prompt.typed);
}

void TagEntryController::startSubmitted(const QString& text)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    m_changes.start([this, text](TaskToken token) { return submitted(work(token), text); });
}

void TagEntryController::startCreating(const QString& text)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    m_changes.start([this, text](TaskToken token) { return creating(work(token), text); });
}

void TagEntryController::startAddingName(const QString& text)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    m_changes.start([this, text](TaskToken token) { return addName(work(token), text); });
}

void TagEntryController::startLinking(const QUuid& tagID, std::optional<QString> alias)
{
    m_changes.start([this, tagID, alias = std::move(alias)](TaskToken token) { return link(work(token), tagID, alias); });
}

QCoro::Task<void> TagEntryController::submitted(Work work, QString text)
{
    // A tag the word already names: its key, one of its aliases or one of its names.
    std::optional<TagSuggestion> existing;
    try {
        QCoro::Task<std::optional<Tag>> lookup = work.tags.existingTagNamed(text);
        if (const std::optional<Tag> tag = co_await lookup) {
            QCoro::Task<std::optional<TagSuggestion>> reading = work.tags.tag(tag->id);
            existing = co_await reading;
        }
    } catch (...) {
        existing.reset();
        ActionOutcome::report(work.category, "Looking up a typed tag", std::current_exception());
    }
    if (isDropped(work))
        co_return;
    if (existing) {
        // Only the clips where Return was pressed get it, and only their entry changes.
        if (TagEntryController* self = shownFor(work)) {
            self->noteApplying(*existing);
            self->resetEntry(true, work.behaviour.applyDismissesPrompt);
        }
        QCoro::Task<void> linking = link(work, existing->id, std::nullopt);
        co_await linking;
        co_return;
    }
    QCoro::Task<void> creatingTag = creating(work, text);
    co_await creatingTag;
}

QCoro::Task<void> TagEntryController::creating(Work work, QString text)
{
    // A tag that resembles the word: ask first.
    std::optional<TagSimilarity::Candidate> candidate;
    try {
        QCoro::Task<std::optional<TagSimilarity::Candidate>> check = TagSimilarity(work.tags, work.languageModel, work.wordEmbeddings).candidate(text);
        candidate = co_await check;
    } catch (...) {
        candidate.reset();
        ActionOutcome::report(work.category, "Looking for a similar tag", std::current_exception());
    }
    // The check takes further reads (and perhaps the language model): the entry may have
    // been emptied meanwhile, and then neither a question nor a new tag is wanted.
    if (isDropped(work))
        co_return;
    if (candidate) {
        // The question belongs to the clips it was asked on; after a change of clips nobody is asked.
        if (TagEntryController* self = shownFor(work))
            self->setMergeCandidate(MergePrompt{text, *candidate});
        co_return;
    }
    QCoro::Task<void> adding = addName(work, text);
    co_await adding;
}

QCoro::Task<void> TagEntryController::addName(Work work, QString text)
{
    QCoro::Task<TagChanges::CreatedTag> resolving = TagChanges::createTag(work.tags, text, work.category);
    const TagChanges::CreatedTag created = co_await resolving;
    if (!created.id) {
        // The text, the question and the chips stay as they were.
        if (TagEntryController* self = shownFor(work))
            Q_EMIT self->failed(created.failure.value_or(QString()));
        co_return;
    }
    if (TagEntryController* self = shownFor(work)) {
        if (created.shown)
            self->noteApplying(*created.shown);
        self->resetEntry(true, true);
    }
    QCoro::Task<void> linking = link(work, *created.id, std::nullopt);
    co_await linking;
}

QCoro::Task<void> TagEntryController::link(Work work, QUuid tagID, std::optional<QString> alias)
{
    std::optional<QString> failure;
    if (alias) {
        // The typed word becomes one of the tag's words, so that it is found as it is next time.
        // A failure is said, and the tag is applied all the same.
        QCoro::Task<WriteOutcome<std::monostate>> adding =
            reportedWrite(work.category, "Adding a word to a tag", [&] { return work.tags.addAlias(*alias, tagID); });
        const WriteOutcome<std::monostate> added = co_await adding;
        failure = added.failure;
    }
    const bool aliasStored = !failure;
    QCoro::Task<WriteOutcome<SidecarOutcome>> linking = TagChanges::linkTag(work.tags, tagID, work.targets, work.category);
    const WriteOutcome<SidecarOutcome> linked = co_await linking;
    if (linked.failure)
        failure = linked.failure;
    if (TagEntryController* self = work.owner())
        Q_EMIT self->tagLinked(tagID, work.targets, failure, aliasStored && linked.stored());
}

// ---- the entry's state ----

void TagEntryController::noteApplying(const TagSuggestion& tag)
{
    Q_EMIT tagApplying(tag);
}

void TagEntryController::resetEntry(bool afterWaiting, bool dismissPrompt)
{
    m_query.clear();
    m_suggestions.clear();
    m_highlight = 0;
    m_lookup.cancel();
    if (dismissPrompt)
        setMergeCandidate(std::nullopt);
    Q_EMIT entryReset(afterWaiting);
    Q_EMIT entryChanged();
}

void TagEntryController::clearEntry()
{
    m_query.clear();
    m_suggestions.clear();
    m_lookup.cancel();
    setMergeCandidate(std::nullopt);
    Q_EMIT entryChanged();
}

void TagEntryController::setMergeCandidate(std::optional<MergePrompt> candidate)
{
    m_mergeCandidate = std::move(candidate);
    if (m_question)
        m_question->showMergePrompt(m_mergeCandidate);
    Q_EMIT entryChanged();
}

} // namespace vt
