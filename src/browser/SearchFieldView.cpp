/*
 * Runs a search field that suggests tags for the last word typed and can offer to have a language
 * model turn a description into tags. Each change of the text passes through onTextChanged, which
 * restarts the lookup; its answer comes back in finishSuggestionRun, while keys and clicks on the
 * offer arrive through eventFilter. The list on screen is drawn from three shared values: the
 * found tags, the highlighted position and whether the list should show. Code that changes them
 * directly must call rebuildDropdown afterwards. Code that writes a finished search into the field
 * sets m_suppressDropdownOnce before the text, or the list would open again over its own result.
 */
#include "browser/SearchFieldView.h"

#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "tags/AISearchTranslator.h"
#include "tags/SearchQuery.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/SuggestionList.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

constexpr double highlightOpacity = 0.18;
constexpr double fieldFillOpacity = 0.40;
constexpr double listFillOpacity = 0.25;
constexpr qreal cornerRadius = 6;

QStringList wordsOf(const QString& text)
{
    // Only the space separates words: a tab stays part of its word.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 with a
// factor of 0.4 ends at 0.2.
QColor scaledAlpha(QColor color, double factor)
{
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

QToolButton* plainButton(const QString& objectName, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    // Pressing a button of the field must not take the keyboard from the text.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    IconProvider::apply(button, symbol);
    return button;
}

} // namespace

SearchFieldView::SearchFieldView(std::optional<TagRepository> tags, std::shared_ptr<LanguageModel> model, Clock& clock,
                                 QWidget* parent)
    : QWidget(parent)
    , m_tags(std::move(tags))
    , m_model(std::move(model))
    , m_lookup(
          suggestionDelay, suggestionLimit, log::browser, "Looking up tags for the search",
          [this](std::optional<QList<TagSuggestion>> found) { finishSuggestionRun(std::move(found)); }, clock)
{
    setObjectName(QStringLiteral("searchField"));
    if (m_tags) {
        // The reader captures its own copy of the repository, not this view, so running it does
        // not touch the view's members.
        m_lookup.setReader([tags = *m_tags](QString word, qint64 limit) { return tags.suggestions(std::move(word), limit); });
    }
    // The lookup is handed the whole text; this function picks out the word to look up.
    m_lookup.setWordOf(&SearchFieldView::lastWord);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_fieldRow = new QWidget(this);
    m_fieldRow->setObjectName(QStringLiteral("searchFieldRow"));
    auto* row = new QHBoxLayout(m_fieldRow);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    m_magnifier = new QLabel(m_fieldRow);
    m_magnifier->setObjectName(QStringLiteral("searchFieldMagnifier"));
    m_edit = new QLineEdit(m_fieldRow);
    m_edit->setObjectName(QStringLiteral("searchFieldText"));
    m_edit->setAccessibleName(tr("Search clips…"));
    m_edit->setPlaceholderText(tr("Search clips…"));
    m_edit->setFrame(false);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    {
        // No field background of its own: the row's rounded fill shows through.
        QPalette palette = m_edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_edit->setPalette(palette);
    }
    // The filter sees the keys before the line edit does, which lets Up, Down, Return and Escape
    // drive the list.
    m_edit->installEventFilter(this);
    m_spinner = new BusyIndicator(m_fieldRow);
    m_spinner->setObjectName(QStringLiteral("searchFieldSpinner"));
    m_spinner->setRunning(false);
    m_save = plainButton(QStringLiteral("searchFieldSave"), QStringLiteral("star"), m_fieldRow);
    m_save->setToolTip(tr("Save this search as a collection"));
    m_save->setAccessibleName(tr("Save this search as a collection"));
    m_clear = plainButton(QStringLiteral("searchFieldClear"), QStringLiteral("xmark.circle.fill"), m_fieldRow);
    m_clear->setAccessibleName(tr("Clear"));
    row->addWidget(m_magnifier, 0, Qt::AlignVCenter);
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    column->addWidget(m_fieldRow);

    m_notice = new QWidget(this);
    m_notice->setObjectName(QStringLiteral("searchFieldNotice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(8, 5, 8, 0);
    noticeRow->setSpacing(5);
    m_noticeSymbol = new QLabel(m_notice);
    m_noticeSymbol->setObjectName(QStringLiteral("searchFieldNoticeSymbol"));
    // The notice names tags: catalogue text, shown literally.
    m_noticeText = PlainText::label(QString(), m_notice);
    m_noticeText->setObjectName(QStringLiteral("searchFieldNoticeText"));
    noticeRow->addWidget(m_noticeSymbol, 0, Qt::AlignVCenter);
    noticeRow->addWidget(m_noticeText, 1, Qt::AlignVCenter);
    m_notice->hide();
    column->addWidget(m_notice);

    // The list lies in the field's own column, below the field row and the notice.
    m_dropdown = new QWidget(this);
    m_dropdown->setObjectName(QStringLiteral("searchFieldSuggestions"));
    m_dropdown->setFocusPolicy(Qt::NoFocus);
    m_dropdownRows = new QVBoxLayout(m_dropdown);
    m_dropdownRows->setContentsMargins(0, 4, 0, 4);
    m_dropdownRows->setSpacing(0);
    // The tag rows follow the offer's row, when there is one.
    m_tagRows = new SuggestionList(SuggestionRow::Style::searchField, m_dropdown);
    m_tagRows->hide();
    m_dropdownRows->addWidget(m_tagRows);
    m_dropdown->hide();
    column->addSpacing(4);
    column->addWidget(m_dropdown);

    IconProvider::apply(m_magnifier, QStringLiteral("magnifyingglass"), QSize(14, 14), Appearance::secondary(palette()));
    const int captionHeight = QFontMetrics(Appearance::font(Appearance::TextStyle::caption, font())).height();
    IconProvider::apply(m_noticeSymbol, QStringLiteral("sparkles"), QSize(captionHeight, captionHeight),
                        Appearance::accent(palette()));
    m_noticeText->setFont(Appearance::font(Appearance::TextStyle::caption, font()));
    Appearance::setTextColor(m_noticeText, Appearance::secondary(palette()));

    connect(m_edit, &QLineEdit::textChanged, this, &SearchFieldView::onTextChanged);
    connect(m_save, &QToolButton::clicked, this, &SearchFieldView::saveRequested);
    connect(m_clear, &QToolButton::clicked, this, &SearchFieldView::clear);
    connect(m_tagRows, &SuggestionList::chosen, this, [this](const TagSuggestion& tag) { accept(Item::forTag(tag)); });
    // No textChanged has been emitted yet, so the first visibility of the two buttons has to be
    // set by hand.
    refreshButtons();
}

SearchFieldView::~SearchFieldView()
{
    // The text field and the rows report through this object's filter; their own
    // ends (a focus change among them) must not reach it half destroyed.
    m_edit->removeEventFilter(this);
    if (m_offerRow)
        m_offerRow->removeEventFilter(this);
}

QString SearchFieldView::text() const
{
    return m_edit->text();
}

void SearchFieldView::setText(const QString& text)
{
    m_edit->setText(text);
}

// The flag decides whether the button is there at all: refreshButtons shows or hides it and does
// not grey it out.
void SearchFieldView::setSaveEnabled(bool enabled)
{
    m_saveEnabled = enabled;
    refreshButtons();
}

// Replaces the reader that the constructor took from the repository. The model's translation still
// uses the repository and is not affected.
void SearchFieldView::setTagLookup(TagLookup lookup)
{
    m_lookup.setReader(std::move(lookup));
}

// With an available model, "sunny beach" is offered, "beach" is not because it is one word, and
// "a:b beach" is not because a colon anywhere in the text rules the offer out.
bool SearchFieldView::offersAI(const QString& text) const
{
    return m_model && m_model->isAvailable() && wordsOf(text).size() >= 2 && !text.contains(QLatin1Char(':'));
}

// Defines the order that m_highlightedIndex counts in. With the offer present, 0 is the offer and
// 1 the first tag; without it, 0 is the first tag. refreshHighlight depends on the same order, so
// change both together.
QList<SearchFieldView::Item> SearchFieldView::dropdownItems() const
{
    QList<Item> items;
    items.reserve(m_suggestions.size() + 1);
    if (offersAI(text()))
        items.append(Item::ai());
    for (const TagSuggestion& tag : m_suggestions)
        items.append(Item::forTag(tag));
    return items;
}

bool SearchFieldView::isDropdownVisible() const
{
    return m_dropdown->isVisible();
}

QString SearchFieldView::lastWord(const QString& text)
{
    const QStringList words = wordsOf(text);
    return words.isEmpty() ? QString() : words.last();
}

// Splitting and joining also reduces runs of spaces to one. With "red  bea" and a name whose query
// text is beach, the result is "red beach ". The space at the end lets the next typed letter begin
// a new word, and an empty text simply becomes the name.
QString SearchFieldView::replacingLastWord(const QString& text, const QString& name)
{
    QStringList words = wordsOf(text);
    const QString insert = SearchQuery::textForName(name);
    if (words.isEmpty())
        words.append(insert);
    else
        words.last() = insert;
    return words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

// --- the suggestion run -------------------------------------------------------

void SearchFieldView::onTextChanged(const QString& text)
{
    refreshButtons();
    Q_EMIT textChanged(text);
    // Until the new lookup answers, m_suggestions still holds the tags found before, so the
    // rebuild that follows can change the offer while the old tag rows stay in place.
    refreshSuggestions();
    // The offer row depends on the text alone.
    rebuildDropdown();
}

void SearchFieldView::refreshSuggestions()
{
    // A new text supersedes whatever the run before was waiting for, its lookup included.
    m_lookup.cancel();
    // A notice belongs to the exact text it was set for; the first edit away from that text
    // removes it.
    if (!m_aiNoticeText || *m_aiNoticeText != text())
        setAINotice(std::nullopt);
    // The flag covers one change of text. Returning before the request means that no lookup starts
    // for a text the field has just filled in itself.
    if (m_suppressDropdownOnce) {
        m_suppressDropdownOnce = false;
        setShowingSuggestions(false);
        return;
    }
    m_lookup.request(text());
}

void SearchFieldView::finishSuggestionRun(std::optional<QList<TagSuggestion>> found)
{
    // Without a lookup the tags stay as they are.
    if (found)
        m_suggestions = std::move(*found);
    // The old position could point at a different item in the new list, so the highlight starts
    // over.
    m_highlightedIndex = -1;
    // An answer that arrives after the focus has left, or once only blanks remain, must not open
    // the list.
    m_showingSuggestions = isFocused() && !TextRules::trimmedOfBlanks(text()).isEmpty();
    rebuildDropdown();
}

// --- the language model's offer -----------------------------------------------

void SearchFieldView::translateWithAI()
{
    // The translator searches the repository itself, so without one, choosing the offer does
    // nothing, even if setTagLookup supplied a reader.
    if (!m_tags)
        return;
    m_translationTasks.start([this](TaskToken token) -> QCoro::Task<void> {
        setTranslating(true);
        AISearchTranslator translator(*m_tags, m_model);
        auto task = translator.translate(text());
        const QList<TagSuggestion> found = co_await std::move(task);
        // The token is tested straight after the wait, before any member is used again; a run
        // whose token no longer holds ends here.
        if (!token)
            co_return;
        if (found.isEmpty()) {
            setAINotice(tr("Nothing in your library matched that description."));
            // Recorded after the notice is set, so that refreshSuggestions keeps the notice for as
            // long as this text stands.
            m_aiNoticeText = text();
            setTranslating(false);
            co_return;
        }
        QStringList keys;
        QStringList names;
        for (const TagSuggestion& tag : found) {
            keys.append(tag.canonicalKey);
            names.append(tag.displayName);
        }
        // The order matters: setText runs refreshSuggestions at once, which uses up the flag and
        // drops a notice made for another text. The new notice and its text are therefore set only
        // afterwards. The field receives the canonical keys, the notice the display names.
        m_suppressDropdownOnce = true;
        setText(keys.join(QLatin1Char(' ')));
        setAINotice(tr("Searching for: %1").arg(names.join(QStringLiteral(", "))));
        m_aiNoticeText = text();
        // setText emits no signal when the text stays the same, so the list is closed here and
        // does not rely on that path.
        m_showingSuggestions = false;
        m_highlightedIndex = -1;
        rebuildDropdown();
        Q_EMIT submitted(text());
        setTranslating(false);
    });
}

void SearchFieldView::setTranslating(bool translating)
{
    m_translating = translating;
    m_spinner->setRunning(translating);
}

void SearchFieldView::setAINotice(std::optional<QString> notice)
{
    // Without a value the label is emptied and the whole line hidden. m_aiNoticeText is left
    // alone; callers that set a notice record its text themselves.
    m_aiNotice = std::move(notice);
    m_noticeText->setText(m_aiNotice.value_or(QString()));
    m_notice->setVisible(m_aiNotice.has_value());
}

// --- keys and actions -----------------------------------------------------------

void SearchFieldView::submit()
{
    const QList<Item> items = dropdownItems();
    // The range check is needed because the highlight survives an edit until the lookup answers,
    // while the list can shrink at once, for instance when the offer goes with the second word.
    if (m_highlightedIndex >= 0 && m_highlightedIndex < items.size()) {
        accept(items.at(m_highlightedIndex));
        return;
    }
    setShowingSuggestions(false);
    Q_EMIT submitted(text());
}

void SearchFieldView::moveHighlight(int step)
{
    if (!m_showingSuggestions)
        return;
    const qsizetype count = dropdownItems().size();
    if (count == 0)
        return;
    // Moves within -1, meaning no highlight, and the last item, without wrapping. With three
    // items, Down goes from -1 to 0 and stays at 2, while Up goes from 0 to -1 and stays there.
    setHighlightedIndex(std::max(-1, static_cast<int>(std::min<qsizetype>(m_highlightedIndex + step, count - 1))));
}

// Escape works in two stages: the first press drops a highlight, and a press without one empties
// the text. Unlike clear(), it does not emit submitted.
void SearchFieldView::handleEscape()
{
    if (m_highlightedIndex >= 0) {
        setHighlightedIndex(-1);
        return;
    }
    setText(QString());
}

// Submits after emptying, so that listeners receive the empty text as a search of its own.
void SearchFieldView::clear()
{
    setText(QString());
    setHighlightedIndex(-1);
    Q_EMIT submitted(text());
}

void SearchFieldView::accept(const Item& item)
{
    if (item.kind == Item::Kind::ai) {
        translateWithAI();
        return;
    }
    // Must come before setText, whose change signal is handled before the call returns. The
    // completed text is then submitted at once, so choosing a tag also runs the search.
    m_suppressDropdownOnce = true;
    setText(replacingLastWord(text(), item.tag.displayName));
    m_showingSuggestions = false;
    m_highlightedIndex = -1;
    rebuildDropdown();
    Q_EMIT submitted(text());
}

// Rebuilds only when the value changes. Code that also replaces the tags or the highlight
// therefore assigns the member itself and calls rebuildDropdown.
void SearchFieldView::setShowingSuggestions(bool showing)
{
    if (m_showingSuggestions == showing)
        return;
    m_showingSuggestions = showing;
    rebuildDropdown();
}

void SearchFieldView::setHighlightedIndex(int index)
{
    if (m_highlightedIndex == index)
        return;
    m_highlightedIndex = index;
    // Only the colours need renewing, so moving the highlight neither rebuilds the list nor emits
    // dropdownShown.
    refreshHighlight();
}

bool SearchFieldView::isFocused() const
{
    return m_edit->hasFocus();
}

// True means the key is used up, even when it had no effect, such as Down while the list is
// closed.
bool SearchFieldView::handleKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submit();
        return true;
    case Qt::Key_Down:
        moveHighlight(+1);
        return true;
    case Qt::Key_Up:
        moveHighlight(-1);
        return true;
    case Qt::Key_Escape:
        handleEscape();
        return true;
    default:
        return false;
    }
}

bool SearchFieldView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Claimed before any window shortcut sees them.
            auto* key = static_cast<QKeyEvent*>(event);
            const int code = key->key();
            // Keypad Enter carries KeypadModifier, as do the arrow keys on macOS, so that modifier
            // has to count as none.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                if (code == Qt::Key_Up || code == Qt::Key_Down || code == Qt::Key_Escape || code == Qt::Key_Return
                    || code == Qt::Key_Enter) {
                    // Accepting the override makes Qt send the key on as an ordinary KeyPress,
                    // which the next case then handles.
                    event->accept();
                    return true;
                }
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // With Shift, Control or another real modifier held, the key goes on to the line edit
            // for its usual editing meaning.
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && handleKey(key->key()))
                return true;
            break;
        }
        case QEvent::FocusOut:
            setShowingSuggestions(false);
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_offerRow && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt sends the release to the widget that was pressed, even when the pointer has moved off
        // it. The rectangle test lets the user cancel by sliding away.
        if (mouse->button() == Qt::LeftButton && m_offerRow->rect().contains(mouse->position().toPoint())) {
            accept(Item::ai());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- the list on screen -------------------------------------------------------

void SearchFieldView::rebuildDropdown()
{
    const bool offered = offersAI(text());
    // The flag alone does not open the list; there must also be an offer or at least one tag, or
    // an empty box would appear.
    if (!m_showingSuggestions || (!offered && m_suggestions.isEmpty())) {
        m_dropdown->hide();
        update();
        return;
    }
    // Comes before refreshHighlight, which works out its offset from whether the offer's row
    // exists.
    setOfferRow(offered);
    if (m_offerDescription)
        m_offerDescription->setText(tr("“%1”").arg(TextRules::trimmedOfBlanks(text())));
    m_tagRows->setVisible(!m_suggestions.isEmpty());
    refreshHighlight();
    m_dropdown->show();
    // The list's background is painted by this widget, not by m_dropdown, so showing or hiding it
    // needs a repaint here.
    update();
    // Emitted on every rebuild that leaves the list open, not just when it opens, so a listener
    // may be called for each edit.
    Q_EMIT dropdownShown();
}

void SearchFieldView::setOfferRow(bool offered)
{
    // The row is built or removed only when the offer comes or goes; while it stays,
    // rebuildDropdown just changes its description.
    if (offered == (m_offerRow != nullptr))
        return;
    if (!offered) {
        m_offerRow->removeEventFilter(this);
        // deleteLater acts only once control is back in the event loop, so the row is hidden now
        // to leave the list at once.
        m_offerRow->hide();
        // A click's own handler may land here: the row goes once the event is done.
        m_offerRow->deleteLater();
        m_offerRow = nullptr;
        m_offerDescription = nullptr;
        return;
    }
    const QFont callout = Appearance::font(Appearance::TextStyle::callout, font());
    m_offerRow = new QWidget(m_dropdown);
    m_offerRow->setObjectName(QStringLiteral("searchFieldAIRow"));
    m_offerRow->setAccessibleName(tr("Search with AI:"));
    auto* layout = new QHBoxLayout(m_offerRow);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(6);
    auto* symbol = new QLabel(m_offerRow);
    symbol->setObjectName(QStringLiteral("searchFieldAISymbol"));
    const int side = QFontMetrics(callout).height();
    IconProvider::apply(symbol, QStringLiteral("sparkles"), QSize(side, side), Appearance::accent(palette()));
    auto* title = new QLabel(tr("Search with AI:"), m_offerRow);
    title->setObjectName(QStringLiteral("searchFieldAITitle"));
    title->setFont(callout);
    Appearance::setTextColor(title, Appearance::secondary(palette()));
    // The description is the user's own text: shown literally.
    m_offerDescription = PlainText::label(QString(), m_offerRow);
    m_offerDescription->setObjectName(QStringLiteral("searchFieldAIDescription"));
    m_offerDescription->setFont(callout);
    m_offerDescription->setWordWrap(false);
    // An ignored width hint keeps a long description from widening the field; the label takes
    // whatever room is left.
    m_offerDescription->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(symbol, 0, Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(m_offerDescription, 1, Qt::AlignVCenter);
    layout->addSpacing(4);
    // Without this, the Window colour that refreshHighlight sets on the row would not be painted.
    m_offerRow->setAutoFillBackground(true);
    m_offerRow->setFocusPolicy(Qt::NoFocus);
    m_offerRow->installEventFilter(this);
    // Position 0 keeps the offer above the tag rows, matching the order of dropdownItems.
    m_dropdownRows->insertWidget(0, m_offerRow);
}

void SearchFieldView::refreshHighlight()
{
    // Positions count the offer's row first while it is there.
    const int offset = m_offerRow ? 1 : 0;
    if (m_offerRow) {
        QPalette palette = m_offerRow->palette();
        palette.setColor(QPalette::Window, m_highlightedIndex == 0
                                               ? Appearance::withOpacity(Appearance::accent(this->palette()), highlightOpacity)
                                               : QColor(Qt::transparent));
        m_offerRow->setPalette(palette);
    }
    // The rows stay while the tags do: only their highlight changes.
    m_tagRows->setSuggestions(m_suggestions, m_highlightedIndex - offset, {});
}

void SearchFieldView::refreshButtons()
{
    m_save->setVisible(m_saveEnabled);
    // A text of spaces can still be cleared.
    m_clear->setVisible(!text().isEmpty());
}

void SearchFieldView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing starts a lookup, for a text set beforehand; hiding and showing the
    // field again does not.
    if (!m_shownOnce) {
        m_shownOnce = true;
        refreshSuggestions();
    }
}

void SearchFieldView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor fill = Appearance::quaternary(palette());
    painter.setBrush(scaledAlpha(fill, fieldFillOpacity));
    // The row and the list are direct children, so their geometry is already in this widget's
    // coordinates. Children are drawn after this, on top of the fills.
    painter.drawRoundedRect(QRectF(m_fieldRow->geometry()), cornerRadius, cornerRadius);
    if (m_dropdown->isVisible()) {
        // The list may lie over other widgets (the grid): it gets the window's own
        // background under its tint, so nothing below shows through.
        painter.setBrush(palette().window());
        painter.drawRoundedRect(QRectF(m_dropdown->geometry()), cornerRadius, cornerRadius);
        painter.setBrush(scaledAlpha(fill, listFillOpacity));
        painter.drawRoundedRect(QRectF(m_dropdown->geometry()), cornerRadius, cornerRadius);
    }
}

} // namespace vt
