#pragma once

#include "platform/LanguageModel.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/Clock.h"
#include "ui/SuggestionLookup.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace vt {

class BusyIndicator;
class SuggestionList;

/// The search box above the clip grid. The grid owns the search and runs it; the
/// field edits the text, lists existing tags matching the word being typed
/// (looked up 120 ms after the last change, at most 8), and, when a language
/// model is available and the text reads as a description, offers to turn it
/// into tags. ↓ ↑ move the highlight, Return accepts it or submits, Esc drops the
/// highlight or empties the text; none of these keys reaches the grid.
///
/// The caller listens to textChanged (every change, the field's own included),
/// submitted (run the search for the text it carries) and saveRequested (the
/// star, shown only after setSaveEnabled(true)), and may replace the text with
/// setText. Main thread only.
class SearchFieldView : public QWidget {
    Q_OBJECT
public:
    /// One row of the list: a tag, or the offer to search with the language model.
    struct Item {
        enum class Kind {
            tag,
            ai
        };
        Kind kind = Kind::ai;
        TagSuggestion tag;

        static Item ai() { return Item{}; }
        static Item forTag(TagSuggestion tag) { return Item{Kind::tag, std::move(tag)}; }
        /// Tag rows are equal when their tags' ids are; the offer equals the offer.
        bool operator==(const Item& other) const
        {
            return kind == other.kind && (kind == Kind::ai || tag.id == other.tag.id);
        }
    };

    /// Finds the tags matching one word: the tag repository's suggestions unless a test gives another.
    using TagLookup = SuggestionLookup::Reader;

    /// The quiet time after the last change before the tags are looked up.
    static constexpr std::chrono::milliseconds suggestionDelay{120};
    /// The most tags one lookup lists.
    static constexpr qint64 suggestionLimit = 8;

    /// `tags` is the catalogue's tag repository, absent when the catalogue could not be
    /// opened (then nothing is looked up and the offer does nothing). `model` is the
    /// language model the offer depends on; without one there is no offer.
    SearchFieldView(std::optional<TagRepository> tags, std::shared_ptr<LanguageModel> model, Clock& clock = Clock::system(),
                    QWidget* parent = nullptr);
    ~SearchFieldView() override;

    /// The search text.
    QString text() const;
    /// Replaces the search text (a saved search opened by the grid); the list opens only
    /// if the field has the focus.
    void setText(const QString& text);
    /// Shows the star, which emits saveRequested, or hides it.
    void setSaveEnabled(bool enabled);
    bool isSaveEnabled() const { return m_saveEnabled; }
    /// Replaces the tag lookup (tests).
    void setTagLookup(TagLookup lookup);

    /// The rows of the list: the offer first when it applies, then one per suggestion.
    QList<Item> dropdownItems() const;
    /// The tags of the latest lookup, in the repository's order.
    const QList<TagSuggestion>& suggestions() const { return m_suggestions; }
    /// Whether the list may show (it shows only when it also has rows).
    bool isShowingSuggestions() const { return m_showingSuggestions; }
    /// Whether the list is on screen.
    bool isDropdownVisible() const;
    /// Whether a read of the tags for the text is under way (the pause after typing is over).
    bool isReadingTags() const { return m_lookup.isReading(); }
    /// The list, below the field row (and the notice); the owner may lay the field over
    /// other widgets so that the list covers them.
    QWidget* suggestionList() const { return m_dropdown; }
    /// The highlighted row's position in dropdownItems(), -1 for none.
    int highlightedIndex() const { return m_highlightedIndex; }
    /// Whether a description is being turned into tags.
    bool isTranslating() const { return m_translating; }
    /// The line under the field reporting what the language model found.
    const std::optional<QString>& aiNotice() const { return m_aiNotice; }

    /// Whether the offer to search with the language model applies to `text`: the
    /// model is available, the text has at least two words and no colon.
    bool offersAI(const QString& text) const;

    /// The last space-separated word of `text`, empty when there is none.
    static QString lastWord(const QString& text);
    /// `text` with its last word replaced by `name`, written so that the search reads it as
    /// the name's words (`SearchQuery::textForName`), and one space after it; runs of spaces collapse.
    static QString replacingLastWord(const QString& text, const QString& name);

public Q_SLOTS:
    /// Return: accepts the highlighted row, else closes the list and submits.
    void submit();
    /// ↓ (+1) and ↑ (-1): moves the highlight within the open list, stopping at the ends.
    void moveHighlight(int step);
    /// Esc: drops the highlight, else empties the text (without submitting).
    void handleEscape();
    /// The clear button: empties the text and submits.
    void clear();
    /// Accepts a row: a tag replaces the last word and submits; the offer starts a translation.
    void accept(const SearchFieldView::Item& item);

Q_SIGNALS:
    /// The text changed, by typing or by the field itself.
    void textChanged(const QString& text);
    /// Run the search for `text` (blank: show the unsearched list).
    void submitted(const QString& text);
    /// The star was pressed: save the current search as a collection.
    void saveRequested();
    /// The list's rows were rebuilt and are on screen (after a lookup, a key, a click).
    void dropdownShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTextChanged(const QString& text);
    void refreshSuggestions();
    void finishSuggestionRun(std::optional<QList<TagSuggestion>> found);
    void translateWithAI();
    void setShowingSuggestions(bool showing);
    void setHighlightedIndex(int index);
    void setAINotice(std::optional<QString> notice);
    void setTranslating(bool translating);
    void rebuildDropdown();
    void setOfferRow(bool offered);
    void refreshHighlight();
    void refreshButtons();
    bool handleKey(int key);
    bool isFocused() const;

    std::optional<TagRepository> m_tags;
    std::shared_ptr<LanguageModel> m_model;
    SuggestionLookup m_lookup;
    TaskScope m_translationTasks;

    QList<TagSuggestion> m_suggestions;
    bool m_showingSuggestions = false;
    bool m_translating = false;
    std::optional<QString> m_aiNotice;
    std::optional<QString> m_aiNoticeText;
    int m_highlightedIndex = -1;
    bool m_suppressDropdownOnce = false;
    bool m_saveEnabled = false;
    bool m_shownOnce = false;

    QWidget* m_fieldRow;
    QLabel* m_magnifier;
    QLineEdit* m_edit;
    BusyIndicator* m_spinner;
    QToolButton* m_save;
    QToolButton* m_clear;
    QWidget* m_notice;
    QLabel* m_noticeSymbol;
    QLabel* m_noticeText;
    QWidget* m_dropdown;
    QVBoxLayout* m_dropdownRows;
    /// The offer's row, present only while the text is offered.
    QWidget* m_offerRow = nullptr;
    QLabel* m_offerDescription = nullptr;
    SuggestionList* m_tagRows;
};

} // namespace vt
