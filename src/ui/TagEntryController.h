#pragma once

#include "platform/LanguageModel.h"
#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/Clock.h"
#include "ui/MergePrompt.h"
#include "ui/SuggestionLookup.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>

namespace vt {

class PendingReviewEdits;

/// Puts the question "did you mean this similar tag?" to the user. The view implements it
/// with the kit's merge prompt; the answer comes back through the controller's
/// useExisting() or createAnyway().
class MergeQuestion {
public:
    virtual ~MergeQuestion() = default;
    /// Shows `prompt`, replacing any question before; none takes the question away.
    virtual void showMergePrompt(const std::optional<MergePrompt>& prompt) = 0;
};

/// The tag entry of the tag editor and of review mode, without its widgets: the typed text,
/// the suggestions read for it and their highlight, and the one workflow that turns a typed
/// word into a tag on the target clips (find it by name, else ask about a similar tag, else
/// resolve or create it; then link it and let the view read the clips' tags again).
///
/// A submitted word stays at the head of the text while its change runs, and the keys typed
/// after it start the next word: each Return acts on what was typed since the one before,
/// however fast the typing, and a change that applies its word takes only that word out.
///
/// Every change acts on the targets it was asked on and runs to its end whatever becomes of
/// the controller or of the targets meanwhile; what it shows (the chip, the emptied entry,
/// the question, a failure) reaches the view only while the controller lives and the targets
/// are still the same. Main thread only.
class TagEntryController final : public QObject {
    Q_OBJECT
public:
    /// Where the two entries differ.
    struct Behaviour {
        /// Applying a tag also takes a standing question away.
        bool applyDismissesPrompt = true;
        /// A typed word is not created when the user empties the entry (or changes the word)
        /// while it is looked up, or when the entry goes away meanwhile.
        bool dropsEmptiedSubmission = false;
    };

    /// The pause in typing before the suggestions are read.
    static constexpr std::chrono::milliseconds searchDelay{120};
    /// The most suggestions listed.
    static constexpr qint64 suggestionLimit = 12;
    /// The shortest typed text, trimmed of blanks, that can become a tag.
    static constexpr qsizetype shortestName = 2;

    /// Without a tag repository the entry lists nothing and changes nothing. Failures are
    /// logged under `category`.
    TagEntryController(std::optional<TagRepository> tags, QMessageLogger::CategoryFunction category, Behaviour behaviour,
                       Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~TagEntryController() override;

    /// What the similarity check asks beside the names; none of either: names only.
    void setSimilarityServices(std::shared_ptr<LanguageModel> model, std::shared_ptr<WordEmbeddings> embeddings)
    {
        m_languageModel = std::move(model);
        m_wordEmbeddings = std::move(embeddings);
    }

    /// Where a change the catalogue cannot take yet waits (a typed name, created when it is
    /// saved); none: such a change fails.
    void setPendingEdits(PendingReviewEdits* edits);

    /// Where the question goes; none leaves it unasked (the candidate is still kept).
    void setMergeQuestion(MergeQuestion* question) { m_question = question; }

    /// The clips a change applies to from now on; changes already asked keep theirs.
    void setTargets(const QList<QUuid>& targets);
    const QList<QUuid>& targets() const { return m_targets; }
    /// While the targets cannot be changed nothing is written; the reason is the view's to show.
    void setBlocked(bool blocked) { m_blocked = blocked; }
    bool isBlocked() const { return m_blocked; }

    /// The entry's whole text.
    const QString& query() const { return m_query; }
    /// The part of the text that Return, the list and the create row act on: what follows the
    /// submitted words whose changes still run (the whole text while none runs).
    QString unsubmitted() const { return m_query.mid(submittedLength()); }
    const QList<TagSuggestion>& suggestions() const { return m_suggestions; }
    int highlight() const { return m_highlight; }
    const std::optional<MergePrompt>& mergeCandidate() const { return m_mergeCandidate; }
    /// Whether a change or a read it started has not ended yet.
    bool isWorking() const { return m_changes.runningCount() > 0 || m_lookup.isReading(); }

    /// Whether `text`, trimmed of blanks, may become a tag: at least two characters, and
    /// something a tag can be keyed by (not only punctuation or line breaks).
    static bool isNameable(const QString& text);
    /// Whether the list ends with "Create “…”": for a typed text of at least two characters
    /// that is not, up to case and diacritics, the name of a listed suggestion.
    static bool showsCreateRow(const QString& query, const QList<TagSuggestion>& suggestions);

    /// The entry's text changed: the suggestions are read again after the pause. A submitted
    /// word the user changed or took out no longer holds its place in the text.
    void setQuery(const QString& text);
    /// A change ended: the list follows the text typed since, emptied at once when there is
    /// none, else read after the pause like any typing (a list the user did not wait for
    /// would take the Return meant for their word).
    void refreshList();
    /// Up and Down: moves the highlight within the rows, without wrapping.
    void moveHighlight(int step);
    /// Empties the text, the list and the question (the highlight stays), and drops a pending read.
    void clearEntry();

    /// Return: the highlighted row while the list shows (the unsubmitted text is not empty),
    /// else the unsubmitted text: the tag it names, a question about a similar tag, or a new tag.
    void submit();
    /// The create row: the unsubmitted text becomes a tag, unless it resembles an existing one.
    void createTyped();
    /// Applies a listed or found tag to the targets and takes the unsubmitted text out.
    void apply(const TagSuggestion& tag);
    /// The question's answers: the existing tag (`typed`, when given, becomes one of its
    /// words), or the typed word as a tag of its own (the question stays until it exists).
    void useExisting(const TagSuggestion& tag, const std::optional<QString>& typed);
    void createAnyway(const MergePrompt& prompt);

Q_SIGNALS:
    /// The text, the list, its highlight or the question changed.
    void entryChanged();
    /// A change took its text out of the entry (the text typed after it stays: see query());
    /// `afterWaiting` when that happened after a lookup, during which the user may have taken
    /// the keyboard elsewhere.
    void entryReset(bool afterWaiting);
    /// `tag` is being linked to the current targets: shown at once, pending.
    void tagApplying(const TagSuggestion& tag);
    /// The link of `tagID` to `targets` ended: the clips' tags are to be read again. `failure`
    /// is the line to show when the link, its sidecars or the typed word's alias failed;
    /// `stored` says the catalogue holds all of it (so the line is about sidecars).
    void tagLinked(const QUuid& tagID, const QList<QUuid>& targets, const std::optional<QString>& failure, bool stored);
    /// Creating a tag for the current targets failed, with the line to show.
    void failed(const QString& text);

private:
    struct Work;
    /// A word submitted from the entry, where it stands in the text: its change still runs, or
    /// ended (leaving the word as typed) while a later word's still runs.
    struct Submission {
        quint64 id = 0; ///< none once its change ended while a later word still runs
        QString text;   ///< as it stood in the entry, blanks and all
    };

    void showSuggestions(std::optional<QList<TagSuggestion>> found);
    void startSubmitted(const QString& typed, bool lookUp);
    void startAddingName(const QString& text);
    void startLinking(const QUuid& tagID, std::optional<QString> alias);
    static QCoro::Task<void> submittedWord(Work work, QString text, bool lookUp);
    static QCoro::Task<void> submitted(Work work, QString text);
    static QCoro::Task<void> creating(Work work, QString text);
    static QCoro::Task<void> addName(Work work, QString text);
    static QCoro::Task<void> link(Work work, QUuid tagID, std::optional<QString> alias);

    Work work(TaskToken token, quint64 submission = 0) const;
    /// Whether the controller that `work` started from still lives and still targets its clips.
    static TagEntryController* shownFor(const Work& work);
    /// Whether a submitted word is no longer wanted: with `dropsEmptiedSubmission`, when its
    /// controller is gone or the user took the word out of the entry of its clips. Asked
    /// after every wait.
    static bool isDropped(const Work& work);
    void noteApplying(const TagSuggestion& tag);
    /// A change applied its tag: it takes the word it was submitted with out of the text, or,
    /// with none (a row, an answer), the unsubmitted text.
    void resetEntry(bool afterWaiting, bool dismissPrompt, quint64 submission);
    qsizetype submittedLength() const;
    bool holds(quint64 submission) const;
    /// The change of a submitted word ended: a word not taken out stays as typed text.
    void release(quint64 submission);
    /// Forgets the ended words at the end of the list: their text belongs to the typing now.
    void trimReleased();
    /// After the unsubmitted text changed from `before`: its list is read again after the pause.
    void unsubmittedChanged(const QString& before);
    void setMergeCandidate(std::optional<MergePrompt> candidate);

    std::optional<TagRepository> m_tags;

    std::shared_ptr<LanguageModel> m_languageModel;

    std::shared_ptr<WordEmbeddings> m_wordEmbeddings;
    QMessageLogger::CategoryFunction m_category;
    Behaviour m_behaviour;
    MergeQuestion* m_question = nullptr;
    QPointer<PendingReviewEdits> m_edits;
    QList<QUuid> m_targets;
    bool m_blocked = false;

    QString m_query;
    QList<Submission> m_submitted; // in the order their words stand at the head of m_query
    quint64 m_submissionsStarted = 0;
    QList<TagSuggestion> m_suggestions;
    int m_highlight = 0;
    std::optional<MergePrompt> m_mergeCandidate;

    SuggestionLookup m_lookup;
    TaskScope m_changes; // run to their end; touch the controller only while it lives
};

} // namespace vt
