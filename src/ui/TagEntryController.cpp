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
    quint64 submission; ///< the word it was submitted with, still in the entry; none for a row or an answer
    QPointer<PendingReviewEdits> edits;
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

void TagEntryController::setPendingEdits(PendingReviewEdits* edits)
{
    m_edits = edits;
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
    const QString before = unsubmitted();
    m_query = text;
    // A submitted word holds its place while the text still begins with it and the words
    // before it; one the user changed or took out is no longer the change's to take.
    qsizetype at = 0;
    for (qsizetype i = 0; i < m_submitted.size(); ++i) {
        const QString& word = m_submitted.at(i).text;
        if (m_query.size() < at + word.size() || QStringView(m_query).sliced(at, word.size()) != word) {
            m_submitted.resize(i);
            break;
        }
        at += word.size();
    }
    unsubmittedChanged(before);
    Q_EMIT entryChanged();
}

void TagEntryController::refreshList()
{
    const QString text = unsubmitted();
    if (TextRules::trimmedOfBlanks(text).isEmpty())
        m_lookup.runNow(text);
    else
        m_lookup.request(text);
}

void TagEntryController::unsubmittedChanged(const QString& before)
{
    const QString text = unsubmitted();
    if (text != before)
        m_lookup.request(text);
}

qsizetype TagEntryController::submittedLength() const
{
    qsizetype length = 0;
    for (const Submission& word : m_submitted)
        length += word.text.size();
    return length;
}

bool TagEntryController::holds(quint64 submission) const
{
    return submission != 0
           && std::any_of(m_submitted.begin(), m_submitted.end(), [&](const Submission& word) { return word.id == submission; });
}

void TagEntryController::showSuggestions(std::optional<QList<TagSuggestion>> found)
{
    // Without a tag repository nothing is read and nothing changes.
    if (!found)
        return;
    const bool blank = TextRules::trimmedOfBlanks(unsubmitted()).isEmpty();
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

TagEntryController::Work TagEntryController::work(TaskToken token, quint64 submission) const
{
    return Work{const_cast<TagEntryController*>(this), std::move(token), *m_tags, m_languageModel, m_wordEmbeddings,
                m_targets, m_category, m_behaviour, submission, m_edits};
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
    // Taken out of the entry meanwhile by the user (emptied, or the word changed), not by a
    // change of clips: nothing is wanted any more. Other words' changes never take it out.
    return self->m_targets == work.targets && work.submission != 0 && !self->holds(work.submission);
}

void TagEntryController::submit()
{
    // Words submitted before and still at work are not typed again: Return acts on what follows them.
    const QString typed = unsubmitted();
    // The highlighted row counts only while the list is on screen: after Escape it is not.
    if (!typed.isEmpty() && m_highlight >= 0 && m_highlight < m_suggestions.size()) {
        apply(m_suggestions.at(m_highlight));
        return;
    }
    // Too short, or nothing a tag could be keyed by: the text stays.
    if (!isNameable(typed))
        return;
    startSubmitted(typed, true);
}

void TagEntryController::createTyped()
{
    const QString typed = unsubmitted();
    if (!isNameable(typed))
        return;
    startSubmitted(typed, false);
}

void TagEntryController::apply(const TagSuggestion& tag)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    const TagSuggestion chosen = tag; // the row it came from goes with the entry
    noteApplying(chosen);
    resetEntry(false, m_behaviour.applyDismissesPrompt, 0);
    startLinking(chosen.id, std::nullopt);
}

void TagEntryController::useExisting(const TagSuggestion& tag, const std::optional<QString>& typed)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return; // the question stays
    const TagSuggestion chosen = tag;
    const std::optional<QString> word = typed;
    noteApplying(chosen);
    resetEntry(false, true, 0);
    startLinking(chosen.id, word);
}

void TagEntryController::createAnyway(const MergePrompt& prompt)
{
    // The question and the text stay until the tag exists.
    startAddingName(prompt.typed);
}

void TagEntryController::startSubmitted(const QString& typed, bool lookUp)
{
    if (m_blocked || !m_tags || m_targets.isEmpty())
        return;
    // The word stays in the text, where the user can still take it back, until its change
    // ends; the keys typed meanwhile go after it and make the next word.
    const QString before = unsubmitted();
    const quint64 id = ++m_submissionsStarted;
    m_submitted.append(Submission{id, typed});
    unsubmittedChanged(before);
    Q_EMIT entryChanged();
    m_changes.start([this, id, text = TextRules::trimmedOfBlanks(typed), lookUp](TaskToken token) {
        return submittedWord(work(token, id), text, lookUp);
    });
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

QCoro::Task<void> TagEntryController::submittedWord(Work work, QString text, bool lookUp)
{
    if (lookUp) {
        QCoro::Task<void> looking = submitted(work, text);
        co_await looking;
    } else {
        QCoro::Task<void> creatingTag = creating(work, text);
        co_await creatingTag;
    }
    // Applied, asked about, refused or dropped: the word no longer holds its place.
    if (TagEntryController* self = work.owner())
        self->release(work.submission);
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
            self->resetEntry(true, work.behaviour.applyDismissesPrompt, work.submission);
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
    if (!created.id && created.mayPass && work.edits) {
        // The catalogue cannot take the new tag yet: the edit waits, and the tag is made
        // when it is saved. The chip stands for it meanwhile.
        TagSuggestion standIn;
        standIn.id = work.edits->keepTagNamed(work.targets, text, created.failure.value_or(QString()));
        standIn.displayName = text;
        standIn.canonicalKey = Tag::canonicalKeyFor(text);
        if (TagEntryController* self = shownFor(work)) {
            self->noteApplying(standIn);
            self->resetEntry(true, true, work.submission);
        }
        if (TagEntryController* self = work.owner())
            Q_EMIT self->tagLinked(standIn.id, work.targets, std::nullopt, false);
        co_return;
    }
    if (!created.id) {
        // The text, the question and the chips stay as they were.
        if (TagEntryController* self = shownFor(work))
            Q_EMIT self->failed(created.failure.value_or(QString()));
        co_return;
    }
    if (TagEntryController* self = shownFor(work)) {
        if (created.shown)
            self->noteApplying(*created.shown);
        self->resetEntry(true, true, work.submission);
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
    QCoro::Task<WriteOutcome<SidecarOutcome>> linking = TagChanges::linkTag(work.tags, tagID, work.targets, work.category, work.edits);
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

void TagEntryController::resetEntry(bool afterWaiting, bool dismissPrompt, quint64 submission)
{
    const QString before = unsubmitted();
    if (submission != 0) {
        // Only the change's own word goes, and only while it still stands where it was typed.
        qsizetype at = 0;
        for (qsizetype i = 0; i < m_submitted.size(); ++i) {
            const Submission& word = m_submitted.at(i);
            if (word.id == submission) {
                m_query.remove(at, word.text.size());
                m_submitted.removeAt(i);
                break;
            }
            at += word.text.size();
        }
        trimReleased();
    } else {
        // The unsubmitted text chose the tag; words still at work stay.
        m_query.truncate(submittedLength());
    }
    if (unsubmitted().isEmpty()) {
        m_suggestions.clear();
        m_highlight = 0;
        m_lookup.cancel();
    } else {
        // Text typed after the word keeps its list, or gets one after the pause.
        unsubmittedChanged(before);
    }
    if (dismissPrompt)
        setMergeCandidate(std::nullopt);
    Q_EMIT entryReset(afterWaiting);
    Q_EMIT entryChanged();
}

void TagEntryController::release(quint64 submission)
{
    const auto word = std::find_if(m_submitted.begin(), m_submitted.end(), [&](const Submission& w) { return w.id == submission; });
    if (word == m_submitted.end())
        return;
    // Its text stays where it is; a later word still at work keeps its place after it.
    word->id = 0;
    const QString before = unsubmitted();
    trimReleased();
    if (unsubmitted() != before) {
        unsubmittedChanged(before);
        Q_EMIT entryChanged();
    }
}

void TagEntryController::trimReleased()
{
    while (!m_submitted.isEmpty() && m_submitted.constLast().id == 0)
        m_submitted.removeLast();
}

void TagEntryController::clearEntry()
{
    m_query.clear();
    m_submitted.clear();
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
