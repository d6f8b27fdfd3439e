#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "review/ReviewController.h"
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
/// below. It shows what its ReviewController holds and hands it the user's
/// edits. Ratings and tag changes are shown at once and written in tasks that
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
    enum class Field {
        canvas,
        entry
    };

    /// Quick tags shown and bound to the digit keys.
    static constexpr int quickTagLimit = ReviewController::quickTagLimit;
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

    /// The clip under review, its tags and its edits on their way.
    ReviewController& controller() { return m_controller; }

    /// The grid's new list. The position stays; the clip now at it, if any, is the one under review.
    void setItems(const QList<AssetListItem>& items) { m_controller.setItems(items); }
    /// These clips changed in the catalogue: the shown clip's tags are read again.
    void recordsChanged(const QSet<QUuid>& ids) { m_controller.recordsChanged(ids); }
    const QList<AssetListItem>& items() const { return m_controller.items(); }

    int index() const { return m_controller.index(); }
    const QList<TagSuggestion>& quickTags() const { return m_controller.quickTags(); }
    /// The current clip's tags as last loaded, in display-name order.
    const QList<TagSuggestion>& appliedTags() const { return m_controller.appliedTags(); }
    /// The clip `appliedTags()` were loaded for; none before the first load.
    const std::optional<QUuid>& appliedTagsClip() const { return m_controller.appliedTagsClip(); }
    const QSet<QUuid>& pendingIDs() const { return m_controller.pendingIDs(); }
    const QString& query() const { return m_controller.entry().query(); }
    const QList<TagSuggestion>& suggestions() const { return m_controller.entry().suggestions(); }
    int highlight() const { return m_controller.entry().highlight(); }
    const std::optional<MergePrompt>& mergeCandidate() const { return m_controller.entry().mergeCandidate(); }
    /// Whether a tag change or a load it started has not ended yet.
    bool isWorking() const { return m_controller.isWorking(); }
    /// Which part has the keyboard; none until the start-up load is done.
    const std::optional<Field>& focusField() const { return m_focus; }

    /// The clip under review: the one at `index()`, or none past the list's end.
    const AssetListItem* currentItem() const { return m_controller.currentItem(); }
    /// Why the current clip cannot be changed (its library is disconnected or read-only); none otherwise.
    std::optional<QString> blockedReason() const { return m_controller.blockedReason(); }
    QSet<QUuid> appliedIDs() const { return m_controller.appliedIDs(); }
    /// The rating shown: the one set during this review, else the stored one.
    std::optional<int> displayedRating() const { return m_controller.displayedRating(); }

    /// Moves by `delta` clips (no wrap-around); from past the end of the list, to its last clip.
    void step(int delta);
    /// Rates the current clip (none clears it); nothing while it is blocked.
    void setRating(std::optional<int> rating) { m_controller.setRating(rating); }

    // ---- Tag changes: each acts on the clip under review when it is asked ----

    /// Quick tag `slot` (0 for key 1): taken off the clip when it carries it, else applied.
    /// Before the clip's tags have loaded, it waits for them to decide.
    void toggleQuickTag(int slot) { m_controller.toggleQuickTag(slot); }
    /// A chip's click: takes its tag off the clip.
    void removeAppliedTag(const TagSuggestion& tag) { m_controller.removeAppliedTag(tag); }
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
    /// The entry was emptied by a change: so is its field. The keyboard goes to the entry,
    /// after waiting work only while it is still there.
    void resetEntry(bool afterWaiting);
    void queryChanged(const QString& text);
    void showMergePrompt(const std::optional<MergePrompt>& prompt) override;

    void buildScreen();
    QWidget* buildHeader();
    QWidget* buildClipContent();
    QWidget* buildSideColumn();
    QWidget* buildLegend();
    void render();
    void renderQuickTags();
    void renderEntry();

    Services m_services;
    ReviewController m_controller;
    std::optional<Field> m_focus;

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
};

} // namespace vt
