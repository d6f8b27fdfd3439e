#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "review/ReviewController.h"
#include "tags/TagRepository.h"
#include "tags/TagSimilarity.h"
#include "tags/TagSuggestion.h"
#include "ui/MergePrompt.h"
#include "ui/TagEntryController.h"
#include "platform/TaskScope.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vt {

class PendingReviewEdits;

class WrappedText;

class Clock;
class EmptyStateView;
class FilledBox;
class LibraryAvailability;
class MergePromptSlot;
class MergePromptView;
class OneLineLabel;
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
        /// Where a tag change the catalogue cannot take yet waits; without it such a change fails.
        PendingReviewEdits* edits = nullptr;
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
    /// The frame the step buttons' symbols are centred in, inside their bezels.
    static constexpr int stepFrameSide = 34;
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

    /// The clip under review, its tags, its entry and its edits on their way: what the
    /// screen shows and where the user's edits go.
    ReviewController& controller() { return m_controller; }
    const ReviewController& controller() const { return m_controller; }

    /// The grid's new list. The position stays; the clip now at it, if any, is the one under review.
    void setItems(const QList<AssetListItem>& items) { m_controller.setItems(items); }
    /// These clips changed in the catalogue: the shown clip's tags are read again.
    void recordsChanged(const QSet<QUuid>& ids) { m_controller.recordsChanged(ids); }

    /// Which part has the keyboard; none until the start-up load is done.
    const std::optional<Field>& focusField() const { return m_focus; }

    /// Moves by `delta` clips (no wrap-around); from past the end of the list, to its last
    /// clip. A move empties the entry and gives the keyboard to the screen.
    void step(int delta);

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
    /// Alt+1 to 5 rate the clip, Alt+0 clears its rating, wherever the keyboard is in review mode.
    bool handleRatingKey(const QKeyEvent& event);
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
    OneLineLabel* m_fileName = nullptr;
    RatingControl* m_rating = nullptr;
    QPushButton* m_done = nullptr;
    EmptyStateView* m_empty = nullptr;
    QWidget* m_clipContent = nullptr;
    ThumbnailImageView* m_preview = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QWidget* m_blockedNotice = nullptr;
    QLabel* m_blockedText = nullptr;
    WrappedText* m_errorLine = nullptr;
    QLabel* m_waitingLine = nullptr; // a tag change of the clip waits for the catalogue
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
