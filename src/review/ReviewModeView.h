#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/MergePrompt.h"
#include "ui/TaskScope.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vt {

class EmptyStateView;
class LibraryAvailability;
class QuickTagRow;
class RatingControl;
class ThumbnailCatalog;
class ThumbnailImageView;
class WrappingChips;

/// Review mode: the clips the grid shows, one at a time, over the whole main
/// window, stepped through and rated from the keyboard. The screen is the view
/// itself (the "canvas"): it takes the keys once its start-up load is done
/// and consumes the ones of its keyboard map, so they never reach the grid
/// below. Ratings are shown at once and written in tasks that outlive the
/// view; a failed write drops its shown rating again. Tags loaded for a clip
/// that is no longer under review are dropped. Main thread only.
class ReviewModeView : public QWidget {
    Q_OBJECT
public:
    /// What of the application the view uses; absent services leave their part out.
    struct Services {
        std::optional<TagRepository> tags;
        LibraryAvailability* availability = nullptr;
        ThumbnailCatalog* thumbnails = nullptr;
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

    ReviewModeView(LibraryRepository repository, QList<AssetListItem> items, std::optional<QUuid> startID, Services services,
                   QWidget* parent = nullptr);
    ~ReviewModeView() override;

    /// The grid's new list. The position stays; the clip now at it, if any, is the one under review.
    void setItems(const QList<AssetListItem>& items);
    const QList<AssetListItem>& items() const { return m_items; }

    int index() const { return m_index; }
    const QList<TagSuggestion>& quickTags() const { return m_quickTags; }
    /// The current clip's tags as last loaded, in display-name order.
    const QList<TagSuggestion>& appliedTags() const { return m_appliedTags; }
    /// The clip `appliedTags()` were loaded for; none before the first load.
    const std::optional<QUuid>& appliedTagsClip() const { return m_appliedTagsClip; }
    const QSet<QUuid>& pendingIDs() const { return m_pendingIDs; }
    const QString& query() const { return m_query; }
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

    /// The parts of the screen, for the tagging controls to fit into.
    QVBoxLayout* entrySectionLayout() const { return m_entryLayout; }
    QLineEdit* entryField() const { return m_entry; }
    RatingControl* ratingControl() const { return m_rating; }
    ThumbnailImageView* preview() const { return m_preview; }
    WrappingChips* appliedChips() const { return m_appliedChips; }
    QList<QuickTagRow*> quickTagRows() const { return m_quickRows; }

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

    void buildScreen();
    QWidget* buildHeader();
    QWidget* buildClipContent();
    QWidget* buildSideColumn();
    QWidget* buildLegend();
    void render();
    void renderQuickTags();

    LibraryRepository m_repository;
    QList<AssetListItem> m_items;
    std::optional<QUuid> m_startID;
    Services m_services;

    int m_index = 0;
    QList<TagSuggestion> m_quickTags;
    QList<TagSuggestion> m_appliedTags;
    std::optional<QUuid> m_appliedTagsClip;
    QSet<QUuid> m_pendingIDs;
    QString m_query;
    QList<TagSuggestion> m_suggestions;
    int m_highlight = 0;
    std::optional<MergePrompt> m_mergeCandidate;
    QHash<QUuid, std::optional<int>> m_ratingOverrides;
    std::optional<Field> m_focus;

    // Which rating write last set each clip's override, so only its failure drops it.
    QHash<QUuid, quint64> m_ratingWrites;
    quint64 m_ratingWriteCount = 0;
    std::optional<QUuid> m_shownClip;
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
    QLabel* m_noTags = nullptr;
    WrappingChips* m_appliedChips = nullptr;
    QLabel* m_quickTagHint = nullptr;
    QVBoxLayout* m_quickTagLayout = nullptr;
    QList<QuickTagRow*> m_quickRows;
    QWidget* m_entrySection = nullptr;
    QVBoxLayout* m_entryLayout = nullptr;
    QLineEdit* m_entry = nullptr;

    // The start-up load, tied to the view.
    TaskScope m_viewTasks;
    // Loads and writes started by steps and ratings: they run to their end and
    // touch the view only while it lives.
    TaskScope m_changeTasks;
};

} // namespace vt
