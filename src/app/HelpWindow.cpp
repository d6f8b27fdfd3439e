/*
 * Shows the built-in help as a topic list with a search field beside a page of text. Typing in the
 * field runs rebuildList(), which refills the model with the chapters that match; choosing a row
 * runs selectionChangedInList(), which stores the topic id and calls showPage(). m_selection is
 * the one record of the chosen topic, and code that changes it has to bring both list and page in
 * line. While m_rebuilding is set, selection signals from the list are ignored.
 */
#include "app/HelpWindow.h"

#include "app/InlineMarkdown.h"
#include "ui/Dialogs.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vt {
namespace {

constexpr int kSidebarMinimumWidth = 230;
constexpr int kSidebarWidth = 260;
constexpr int kSidebarMaximumWidth = 320;
// Width of the text alone; the column adds the padding on both sides, 620 + 2 * 24 = 668 pixels.
constexpr int kPageMaximumWidth = 620;
constexpr int kPagePadding = 24;
constexpr int kPageSpacing = 14;

/// Sizes relative to the body text, as the desktop's type scale has them.
QFont scaledFont(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    // 10 points at 0.85 give 8.5. The base font must have its size set in points, since
    // pointSizeF() is -1 for one set in pixels.
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

QFont captionFont(const QFont& base)
{
    return scaledFont(base, 0.85);
}

QFont calloutFont(const QFont& base)
{
    return scaledFont(base, 0.95);
}

/// A topic row: its title, and its summary below in the caption size and the
/// secondary colour, 1 pixel apart.
class TopicRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int margin = 4;
    static constexpr int inset = 8;
    static constexpr int lineSpacing = 1;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only topic rows carry topicRole, so its absence marks a chapter heading, here and in
        // paint().
        if (!index.data(HelpWindow::topicRole).isValid())
            return QStyledItemDelegate::sizeHint(option, index);
        // Must add up to what paint() draws: with line heights of 16 and 13 the row is 2 * 4 + 16
        // + 1 + 13 = 38 pixels high.
        const QFontMetrics title(option.font);
        const QFontMetrics summary(captionFont(option.font));
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                     2 * margin + title.height() + lineSpacing + summary.height());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        if (!index.data(HelpWindow::topicRole).isValid()) {
            // A chapter heading: drawn like a heading rather than greyed out.
            opt.state |= QStyle::State_Enabled;
            opt.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Active, QPalette::PlaceholderText));
            opt.rect.adjust(margin, margin, 0, 0);
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // The title is taken out before the style draws, so that the style paints the row without
        // text and the two lines below do not land on top of its own.
        const QString title = opt.text;
        const QString summary = index.data(HelpWindow::summaryRole).toString();
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(inset, margin, -margin, -margin);
        const QFontMetrics titleMetrics(opt.font);
        const QFont summaryFont = captionFont(opt.font);
        const QFontMetrics summaryMetrics(summaryFont);

        painter->save();
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(title, Qt::ElideRight, text.width()));
        painter->setFont(summaryFont);
        painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(text.left(), text.top() + titleMetrics.height() + lineSpacing, text.width(), summaryMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, summaryMetrics.elidedText(summary, Qt::ElideRight, text.width()));
        painter->restore();
    }
};

} // namespace

// The dialogs are held by reference and must outlive the window.
HelpWindow::HelpWindow(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_dialogs(dialogs)
    , m_selection(QStringLiteral("getting-started"))
    , m_search(new QLineEdit(this))
    , m_model(new QStandardItemModel(this))
    , m_list(new QTreeView(this))
    , m_detail(new QStackedWidget(this))
    , m_scroll(new QScrollArea(this))
    , m_title(new QLabel(this))
    , m_paragraphs(new QVBoxLayout)
    , m_empty(new EmptyStateView(QStringLiteral("questionmark.circle"), tr("Nothing matches that"),
                                 tr("Try a different word, or pick a topic on the left."), this))
{
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(tr("Vellumtrove Help"));
    // A window of reading: Escape, Ctrl+W and the desktop's own close keys put it away.
    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(keys))
            closeKeys.append(keys);
    auto* closing = new QShortcut(this);
    closing->setKeys(closeKeys);
    connect(closing, &QShortcut::activated, this, &QWidget::close);

    m_search->setObjectName(QStringLiteral("helpSearch"));
    m_search->setPlaceholderText(tr("Search help"));
    // Comes before the loop below, which finds the button this call creates.
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(tr("Search help"));
    // The field's own clear button has no name; it reads as the browser's search field's does.
    for (QToolButton* clear : m_search->findChildren<QToolButton*>())
        clear->setAccessibleName(tr("Clear"));

    m_list->setObjectName(QStringLiteral("helpTopics"));
    m_list->setModel(m_model);
    m_list->setHeaderHidden(true);
    // Rows can be neither folded nor indented, so the tree reads as a flat list; the topics show
    // because rebuildList() expands everything.
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setIndentation(0);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setItemDelegate(new TopicRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);

    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("helpSidebar"));
    sidebar->setMinimumWidth(kSidebarMinimumWidth);
    sidebar->setMaximumWidth(kSidebarMaximumWidth);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(8, 8, 0, 0);
    sidebarLayout->addWidget(m_search);
    sidebarLayout->addWidget(m_list, 1);

    // The page: title and paragraphs in a column at most 620 wide, at the leading edge.
    m_title->setObjectName(QStringLiteral("helpPageTitle"));
    m_title->setFont(scaledFont(font(), 1.3, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("helpPageColumn"));
    column->setMaximumWidth(kPageMaximumWidth + 2 * kPagePadding);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    columnLayout->setSpacing(kPageSpacing);
    columnLayout->addWidget(m_title);
    // The paragraphs have a layout of their own so that showPage() can empty it without touching
    // the title above.
    m_paragraphs->setSpacing(kPageSpacing);
    columnLayout->addLayout(m_paragraphs);
    columnLayout->addStretch(1);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("helpPage"));
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The column takes the width first, up to its maximum; what is left beyond that goes to the
    // stretch, which keeps the text at the leading edge.
    pageLayout->addWidget(column, 1);
    pageLayout->addStretch(0);
    m_scroll->setWidget(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);

    m_empty->setObjectName(QStringLiteral("helpEmpty"));
    m_detail->addWidget(m_scroll);
    m_detail->addWidget(m_empty);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(sidebar);
    splitter->addWidget(m_detail);
    // Extra width goes to the page. The sizes below, 260 and 640, add up to the 900 pixels the
    // window opens with.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kSidebarWidth, 900 - kSidebarWidth});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    setMinimumSize(860, 560);
    resize(900, 620);

    connect(m_search, &QLineEdit::textChanged, this, &HelpWindow::rebuildList);
    // The selection model comes with setModel() above, so this has to follow it. rebuildList()
    // refills the same model rather than setting a new one, which keeps this connection working.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HelpWindow::selectionChangedInList);

    // selectionChangedInList() ignores the row selected during the rebuild, so the page has to be
    // filled by a call of its own.
    rebuildList();
    showPage();
}

HelpWindow* HelpWindow::showHelpWindow(Dialogs& dialogs, QPointer<HelpWindow>& window)
{
    // Once the closed window is deleted the pointer turns null, and the next call builds a new
    // one. It gets no parent, so it is a window of its own.
    if (!window) {
        window = new HelpWindow(dialogs);
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    // Shown first, so that the frame the window manager adds is known where it is; an X11
    // window manager tells it only once it has framed the window, when it is fitted again.
    WindowPlacement::fitOnScreenWithFrame(window);
    window->raise();
    window->activateWindow();
    return window;
}

QString HelpWindow::search() const
{
    return m_search->text();
}

// An id that the search hides still shows its page, with no row selected; an unknown or empty id
// shows the empty state.
void HelpWindow::setSelection(const QString& id)
{
    m_selection = id;
    rebuildList();
    showPage();
}

QList<HelpChapter> HelpWindow::filteredChapters() const
{
    return HelpChapter::filtered(HelpChapter::all(), m_search->text());
}

// Looks in all chapters, not the filtered ones, so narrowing the search does not take away the
// page being read.
std::optional<HelpTopic> HelpWindow::selectedTopic() const
{
    return HelpChapter::topic(HelpChapter::all(), m_selection);
}

void HelpWindow::rebuildList()
{
    // Rebuilding never changes the selection: a hidden topic stays on the page,
    // and its row is selected again when a search lists it once more.
    m_rebuilding = true;
    // Removes the rows and with them the view's selection and expanded state, which is why both
    // are set again below.
    m_model->clear();
    QModelIndex selected;
    for (const HelpChapter& chapter : filteredChapters()) {
        // Headings are disabled so that they can be neither chosen nor stepped onto.
        auto* section = new QStandardItem(IconProvider::icon(chapter.symbol), chapter.title);
        section->setFlags(Qt::NoItemFlags);
        section->setData(chapter.symbol, symbolRole);
        section->setFont(scaledFont(m_list->font(), 0.85, QFont::DemiBold));
        // The section joins the model before its topics do, since row->index() below is valid only
        // for an item that belongs to a model.
        m_model->appendRow(section);
        for (const HelpTopic& topic : chapter.topics) {
            auto* row = new QStandardItem(topic.title);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row->setData(topic.id, topicRole);
            row->setData(topic.summary, summaryRole);
            // The delegate paints the summary itself, so screen readers get both lines from this
            // text.
            row->setData(topic.title + QStringLiteral(", ") + topic.summary, Qt::AccessibleTextRole);
            section->appendRow(row);
            if (topic.id == m_selection && !selected.isValid())
                selected = row->index();
        }
    }
    m_list->expandAll();
    // This emits selectionChanged; without the flag showPage() would run while the user types and
    // scroll the page back to the top.
    if (selected.isValid())
        m_list->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
    m_rebuilding = false;
}

void HelpWindow::selectionChangedInList()
{
    if (m_rebuilding)
        return;
    const QModelIndexList rows = m_list->selectionModel()->selectedIndexes();
    // Headings cannot be selected, so a selected row has a topic id. With no row selected the id
    // is empty and the empty state shows.
    m_selection = rows.isEmpty() ? QString() : rows.first().data(topicRole).toString();
    showPage();
}

void HelpWindow::showPage()
{
    const std::optional<HelpTopic> topic = selectedTopic();
    if (!topic) {
        m_detail->setCurrentWidget(m_empty);
        return;
    }
    PlainText::setLabel(m_title, topic->title);
    // takeAt() hands over the item, so both it and its label are deleted here. A link handler must
    // not lead to this code while a label is still emitting linkActivated, as that label would be
    // deleted under it.
    while (QLayoutItem* item = m_paragraphs->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const InlineMarkdown::Paragraph& paragraph : InlineMarkdown::paragraphs(topic->body)) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("helpParagraph"));
        label->setFont(calloutFont(font()));
        // The format comes with the paragraph: text that failed to parse is plain, and a tag in it
        // stays visible instead of being detected as rich text.
        label->setTextFormat(paragraph.format);
        label->setText(paragraph.text);
        label->setWordWrap(true);
        // With true, the label would open links itself and not emit linkActivated, bypassing
        // openLink().
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                                       | Qt::LinksAccessibleByKeyboard);
        connect(label, &QLabel::linkActivated, this, &HelpWindow::openLink);
        m_paragraphs->addWidget(label);
        label->show(); // not left to the layout's queued show, so the page is whole at once
    }
    m_scroll->verticalScrollBar()->setValue(0);
    m_detail->setCurrentWidget(m_scroll);
}

void HelpWindow::openLink(const QString& link)
{
    // Turns the link text back into a URL under the same rule html() used for the anchor; anything
    // else is dropped.
    if (const auto url = InlineMarkdown::openableLink(link))
        m_dialogs.openUrl(*url);
}

} // namespace vt
