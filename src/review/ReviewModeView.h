#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "tags/TagRepository.h"
#include "tags/TagSimilarity.h"
#include "tags/TagSuggestion.h"
#include "ui/MergePrompt.h"
#include "ui/TagEntryController.h"
#include "ui/TaskScope.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vt {

class Clock;
class EmptyStateView;
class FilledBox;
class LibraryAvailability;
class MergePromptSlot;
class MergePromptView;
class QuickTagRow;
class RatingControl;
class SuggestionList;
class ThumbnailCatalog;
class ThumbnailImageView;
class WrappingChips;

/// Review mode: the clips the grid shows, one at a time, over the whole main
/// window, stepped through and rated from the keyboard. The screen is the view
/// itself (the "canvas"): it takes the keys once its start-up load is done
/// and consumes the ones of its keyboard map, so they never reach the grid
/// below. Ratings and tag changes are shown at once and written in tasks that
/// outlive the view, each to the clip on which it began, whatever clip is under
/// review when its lookups end; a failed rating drops its shown rating again,
/// and every tag change ends with a reload of what the catalogue holds. Tags
/// loaded for a clip that is no longer under review are dropped. Main thread only.
class ReviewModeView : public QWidget, private MergeQuestion {
    Q_OBJECT
public:
    /// What of the application the view uses; absent services leave their part out.
    struct Services {
        std::optional<TagRepository> tags;
        LibraryAvailability* availability = nullptr;
        ThumbnailCatalog* thumbnails = nullptr;
        Clock* clock = nullptr; ///< the system clock when unset
        /// Asked for translations of typed tag names; none asked when unset.
        std::shared_ptr<LanguageModel> languageModel{};
        /// Tells tags alike in meaning; by spelling alone when unset.
        std::shared_ptr<WordEmbeddings> wordEmbeddings{};
    };

    /// Where the keyboard goes: the screen's keyboard map, or the tag entry.
    enum class Field { canvas, entry };

    /// Quick tags shown and bound to the digit keys.
    static constexpr int quickTagLimit = 9;
    /// The pause after the start-up load before the keyboard map becomes live.
    static constexpr int keyboardDelayMs = 50;
    /// The preview box is 16:9 and at most this wide.
    static constexpr int previewMaximumWidth = 720;
    /// The side column's content width and its margin on each side.
    static constexpr int sideColumnWidth = 340;
    static constexpr int sideColumnMargin = 20;
    /// The pause in typing before the suggestions are read.
    static constexpr std::chrono::milliseconds searchDelay = TagEntryController::searchDelay;
    /// The most suggestions listed.
    static constexpr qint64 suggestionLimit = TagEntryController::suggestionLimit;
    /// The shortest typed text, trimmed of blanks, that Return turns into a tag.
    static constexpr qsizetype shortestName = TagEntryController::shortestName;

    ReviewModeView(LibraryRepository repository, QList<AssetListItem> items, std::optional<QUuid> startID, Services services,
                   QWidget* parent = nullptr);
    ~ReviewModeView() override;

    /// The grid's new list. The position stays; the clip now at it, if any, is the one under review.
    void setItems(const QList<AssetListItem>& items);
    /// These clips changed in the catalogue: the shown clip's tags are read again.
    void recordsChanged(const QSet<QUuid>& ids);
    const QList<AssetListItem>& items() const { return m_items; }

    int index() const { return m_index; }
    const QList<TagSuggestion>& quickTags() const { return m_quickTags; }
    /// The current clip's tags as last loaded, in display-name order.
    const QList<TagSuggestion>& appliedTags() const { return m_appliedTags; }
    /// The clip `appliedTags()` were loaded for; none before the first load.
    const std::optional<QUuid>& appliedTagsClip() const { return m_appliedTagsClip; }
    const QSet<QUuid>& pendingIDs() const { return m_pendingIDs; }
    const QString& query() const { return m_entryController.query(); }
    const QList<TagSuggestion>& suggestions() const { return m_entryController.suggestions(); }
    int highlight() const { return m_entryController.highlight(); }
    const std::optional<MergePrompt>& mergeCandidate() const { return m_entryController.mergeCandidate(); }
    /// Whether a tag change or a load it started has not ended yet.
    bool isWorking() const { return m_changeTasks.runningCount() > 0 || m_entryController.isWorking(); }
    /// Which part has the keyboard; none until the start-up load is done.
    const std::optional<Field>& focusField() const { return m_focus; }

    /// The clip under review: the one at `index()`, or none past the list's end.
    const AssetListItem* currentItem() const;
    /// Why the current clip cannot be changed (its library is disconnected or read-only); none otherwise.
    std::optional<QString> blockedReason() const;
    QSet<QUuid> appliedIDs() const;
    /// The rating shown: the one set during this review, else the stored one.
    std::optional<int> displayedRating() const;

    /// Moves by `delta` clips (no wrap-around); from past the end of the list, to its last clip.
    void step(int delta);
    /// Rates the current clip (none clears it); nothing while it is blocked.
    void setRating(std::optional<int> rating);

    // ---- Tag changes: each acts on the clip under review when it is asked ----

    /// Quick tag `slot` (0 for key 1): taken off the clip when it carries it, else applied.
    /// Before the clip's tags have loaded, it waits for them to decide.
    void toggleQuickTag(int slot);
    /// A chip's click: takes its tag off the clip.
    void removeAppliedTag(const TagSuggestion& tag);
    /// Up and Down in the entry: moves the highlight within the rows, without wrapping.
    void moveHighlight(int delta);
    /// Return in the entry: the highlighted row while the list shows, else the typed text
    /// (an existing tag it names, a question about a similar tag, or a new tag).
    void submitEntry();
    /// Applies a listed or found tag and empties the entry.
    void apply(const TagSuggestion& tag);
    /// The merge prompt's answers: the existing tag (the typed word becomes its alias),
    /// or the typed word as a tag of its own.
    void useExisting(const TagSuggestion& tag, const QString& typed);
    void createAnyway(const MergePrompt& prompt);

    /// The parts of the screen, for the tagging controls to fit into.
    QVBoxLayout* entrySectionLayout() const { return m_entryLayout; }
    QLineEdit* entryField() const { return m_entry; }
    RatingControl* ratingControl() const { return m_rating; }
    ThumbnailImageView* preview() const { return m_preview; }
    WrappingChips* appliedChips() const { return m_appliedChips; }
    QList<QuickTagRow*> quickTagRows() const { return m_quickRows; }
    SuggestionList* suggestionList() const { return m_suggestionList; }
    /// The merge prompt on screen, or none.
    MergePromptView* mergePromptView() const;

Q_SIGNALS:
    /// The user left review mode (Escape or "Done").
    void closeRequested();
    /// The start-up load is done and the keyboard map is live.
    void started();
    /// A load of the current clip's tags has landed.
    void appliedTagsLoaded();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The keyboard map; each answers whether the press is consumed.
    bool handleArrowKey(int delta);
    bool handleEscape();
    bool handleCharacterKey(const QKeyEvent& event);
    bool handleZeroKey(const QKeyEvent& event);
    // The entry's own keys.
    bool handleEntryKey(const QKeyEvent& event);

    void setFocusField(Field field);
    /// Follows a change of the clip under review: its library and its tags.
    void currentClipChanged();
    QCoro::Task<void> loadInitialState();
    QCoro::Task<void> loadAppliedTags();
    void startTagLoad();

    // Tag changes.
    bool isCurrent(const QUuid& clip) const;
    /// Applies or removes `tag` on `clip`, deciding on `shown`, the clip's tags as known now.
    void toggle(const QUuid& clip, const TagSuggestion& tag, QList<TagSuggestion>& shown, bool onScreen);
    /// Quick tags pressed on `clip` before its tags had loaded, decided against `loaded`.
    void settleWaitingToggles(const QUuid& clip, QList<TagSuggestion> loaded, bool onScreen);
    void noteTagApplied(const TagSuggestion& tag);
    /// The entry was emptied by a change: so is its field. The keyboard goes to the entry,
    /// after waiting work only while it is still there.
    void resetEntry(bool afterWaiting);
    void startApplying(const QUuid& tagID, const QUuid& clip);
    void startRemoving(const QUuid& tagID, const QUuid& clip);
    /// A link the entry asked for ended: its failure is shown, the clip's tags are read again.
    void entryTagLinked(const QUuid& tagID, const QList<QUuid>& clips, const std::optional<QString>& failure);
    QCoro::Task<void> settlePending(QUuid tagID);
    void queryChanged(const QString& text);
    void showMergePrompt(const std::optional<MergePrompt>& prompt) override;
    // The steps of a tag change, run to their end whatever becomes of the view.
    static QCoro::Task<void> applyAndSettle(QPointer<ReviewModeView> self, TagRepository tags, QUuid tagID, QUuid clip);

    /// Logs a failed change of `clip` and shows it while that clip is current.
    void reportFailure(const QUuid& clip, const std::optional<QString>& text);

    void buildScreen();
    QWidget* buildHeader();
    QWidget* buildClipContent();
    QWidget* buildSideColumn();
    QWidget* buildLegend();
    void render();
    void renderQuickTags();
    void renderEntry();

    LibraryRepository m_repository;
    QList<AssetListItem> m_items;
    std::optional<QUuid> m_startID;
    Services m_services;

    int m_index = 0;
    QList<TagSuggestion> m_quickTags;
    QList<TagSuggestion> m_appliedTags;
    std::optional<QUuid> m_appliedTagsClip;
    QSet<QUuid> m_pendingIDs;
    QHash<QUuid, std::optional<int>> m_ratingOverrides;
    std::optional<Field> m_focus;
    // Quick tags pressed on a clip whose tags had not loaded yet, in the order pressed.
    QList<std::pair<QUuid, TagSuggestion>> m_waitingToggles;

    // Which rating write last set each clip's override, so only its failure drops it.
    QHash<QUuid, quint64> m_ratingWrites;
    quint64 m_ratingWriteCount = 0;
    std::optional<QUuid> m_shownClip;
    // Loads of the clip's tags started and the latest one shown, so an older one never overwrites it.
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
    BlockedReason m_blocked;

    QLabel* m_position = nullptr;
    QLabel* m_fileName = nullptr;
    RatingControl* m_rating = nullptr;
    QPushButton* m_done = nullptr;
    EmptyStateView* m_empty = nullptr;
    QWidget* m_clipContent = nullptr;
    ThumbnailImageView* m_preview = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QWidget* m_blockedNotice = nullptr;
    QLabel* m_blockedText = nullptr;
    QLabel* m_errorLine = nullptr;
    QLabel* m_noTags = nullptr;
    WrappingChips* m_appliedChips = nullptr;
    QLabel* m_quickTagHint = nullptr;
    QVBoxLayout* m_quickTagLayout = nullptr;
    QList<QuickTagRow*> m_quickRows;
    QWidget* m_entrySection = nullptr;
    QVBoxLayout* m_entryLayout = nullptr;
    QLineEdit* m_entry = nullptr;
    FilledBox* m_suggestionBox = nullptr;
    SuggestionList* m_suggestionList = nullptr;
    MergePromptSlot* m_mergeSlot = nullptr;

    // The start-up load, tied to the view.
    TaskScope m_viewTasks;
    // Loads and writes started by steps and ratings: they run to their end and
    // touch the view only while it lives.
    TaskScope m_changeTasks;
    // The entry: its text, its list, the merge question and the changes they ask for.
    TagEntryController m_entryController;
};

} // namespace vt
