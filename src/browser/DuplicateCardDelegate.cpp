/*
 * Draws groups of duplicate clips as cards that span several view rows, one for the header and one
 * for each copy. Metrics measures the application font and yields the heights, from which the size
 * hints, the card rectangle and a copy's layout are worked out; their sums must match term by
 * term, or rows and card drift apart. To paint, a row finds the rectangle of its whole card, fills
 * it clipped to the row, then draws the header or copy on top. A hidden button lends its size and
 * style options to the reveal control.
 */
#include "browser/DuplicateCardDelegate.h"

#include "browser/DuplicateGroupModel.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>

namespace vt {

namespace {

// Makes the protected initStyleOption callable, so that paintCopy can fill a style option from one
// button and draw it in each row without a widget per copy.
class MeasuringButton : public QToolButton {
public:
    using QToolButton::initStyleOption;
};

bool hasWarning(const DuplicateClip& clip)
{
    // Any state but online earns the row a fourth line of text. Heights, offsets and layout all
    // ask here, so the room reserved and the warning's rectangle agree.
    return clip.item.asset.availability != AssetAvailability::online;
}

// A line as tall as a label showing a name would be. Names are shown isolated for
// direction (PlainText::name), and where one of the system's fonts holds the isolates
// (Noto Sans Mono does), its taller line is laid out with them: a line of the font's
// own height would cut the bottom off the name.
int labelHeight(const QFont& font)
{
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::TextSingleLine, PlainText::name(QStringLiteral("Mg")))
        .height();
}

// How wide a label showing `text` would be.
int labelWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::TextSingleLine, text).width();
}

// Where a label of `height` sits centred in `line`.
QRect centred(const QRect& line, int height)
{
    // A label taller than its line overhangs on both sides: a line of 16 and a height of 20 start
    // it 2 above the line.
    return {line.left(), line.top() + (line.height() - height) / 2, line.width(), height};
}

bool isLastRow(const QModelIndex& index)
{
    // Serves both levels: the parent of a card's header is the invalid root index, whose row count
    // is the number of cards.
    return index.row() == index.model()->rowCount(index.parent()) - 1;
}

} // namespace

// Rows have fixed heights (three lines of text, four with a warning, never less than
// the thumbnail), so a card's height follows from its clips.
DuplicateCardDelegate::Metrics::Metrics(const QFont& base)
    : headline(base)
    , callout(Appearance::font(Appearance::TextStyle::callout, base))
    , calloutMedium(callout)
    , caption(Appearance::font(Appearance::TextStyle::caption, base))
    , caption2(Appearance::font(Appearance::TextStyle::caption2, base))
{
    // The weights are set before anything is measured, since a heavier face may have other
    // metrics. calloutMedium starts as a copy of callout, so callout must stay declared before it.
    headline.setWeight(QFont::DemiBold);
    calloutMedium.setWeight(QFont::Medium);
    const int symbol = QFontMetrics(caption2).height();
    // The 16 is the side of the symbol paintHeader draws. Plain font heights count here, not label
    // heights; a taller label is centred over the header's line.
    headerHeight = std::max({16, QFontMetrics(headline).height(), QFontMetrics(callout).height(), QFontMetrics(caption).height()});
    smallLine = symbol;
    headlineLabel = labelHeight(headline);
    calloutLabel = labelHeight(callout);
    captionLabel = labelHeight(caption);
    caption2Label = labelHeight(caption2);
    nameLine = std::max(QFontMetrics(calloutMedium).height(), labelHeight(calloutMedium));
    libraryLine = std::max(captionLabel, symbol);
    pathLine = std::max(caption2Label, smallLine);
}

int DuplicateCardDelegate::Metrics::rowHeight(bool warning) const
{
    // The same sum as in copyLayout; change both together. With lines of 18, 15 and 14 and a
    // spacing of 2, say, the text takes 51, and 67 with a warning.
    int text = nameLine + lineSpacing + libraryLine + lineSpacing + pathLine;
    if (warning)
        text += lineSpacing + pathLine;
    // The padding is added after the maximum, so it surrounds the thumbnail too when that is the
    // taller.
    return std::max(thumbnailSize.height(), text) + 2 * rowPadding;
}

int DuplicateCardDelegate::Metrics::cardHeight(const DuplicateGroup& group) const
{
    // The padding above and below and the header come first, then each copy with the gap above it.
    // This equals the size hints of the card's rows added up, less the space outside the card.
    int height = 2 * cardPadding + headerHeight;
    for (const DuplicateClip& clip : group.clips)
        height += cardSpacing + rowHeight(hasWarning(clip));
    return height;
}

DuplicateCardDelegate::DuplicateCardDelegate(StillSource still, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_still(std::move(still))
    , m_reveal(std::make_unique<MeasuringButton>())
    , m_thumbnails(IconProvider::icon(QStringLiteral("film")))
{
    // Icon, raise mode and icon size are set before any layout, because copyLayout takes the size
    // of the reveal control from this button's size hint.
    IconProvider::apply(m_reveal.get(), QStringLiteral("magnifyingglass"));
    m_reveal->setAutoRaise(true);
    m_reveal->setIconSize(QSize(14, 14));
}

// Defaulted here, where the button's type is complete, as destroying it through a unique_ptr
// requires.
DuplicateCardDelegate::~DuplicateCardDelegate() = default;

const DuplicateCardDelegate::Metrics& DuplicateCardDelegate::metrics() const
{
    // Asked for every row the view lays out: built once per font.
    const QFont base = QApplication::font();
    // The reference handed out points into this cache, and emplace replaces the object when the
    // font changes, so callers fetch it anew in each call and do not keep it.
    if (!m_metrics || m_metricsFont != base) {
        m_metrics.emplace(base);
        m_metricsFont = base;
    }
    return *m_metrics;
}

const DuplicateGroup& DuplicateCardDelegate::setOf(const QModelIndex& index) const
{
    // The cast is unchecked: the index must come straight from a DuplicateGroupModel, not from a
    // proxy over it. A copy's group is its parent's row, a header's is its own.
    const auto* model = static_cast<const DuplicateGroupModel*>(index.model());
    return model->group(DuplicateGroupModel::isCopy(index) ? index.parent().row() : index.row());
}

int DuplicateCardDelegate::offsetInCard(const QModelIndex& copy) const
{
    const Metrics& m = metrics();
    const DuplicateGroup& group = setOf(copy);
    // Measures from the card's top to the top of the copy's view row. The copy's own gap is left
    // out because it lies inside that row, so for the second copy this is padding, header, one gap
    // and the first copy's height.
    int offset = Metrics::cardPadding + m.headerHeight;
    for (int i = 0; i < copy.row(); ++i)
        offset += Metrics::cardSpacing + m.rowHeight(hasWarning(group.clips.at(i)));
    return offset;
}

QSize DuplicateCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const Metrics& m = metrics();
    // The space above a card belongs to its header row, and cardRect must skip the same amount to
    // find the card's top.
    if (!DuplicateGroupModel::isCopy(index)) {
        // The first card carries the padding above the list.
        const int above = index.row() == 0 ? padding : cardSpacing;
        return {0, above + Metrics::cardPadding + m.headerHeight};
    }
    const DuplicateGroup& group = setOf(index);
    // The gap above a copy is part of its view row; copyLayout starts the visible row below it.
    int height = Metrics::cardSpacing + m.rowHeight(hasWarning(group.clips.at(index.row())));
    // The last copy carries the card's padding below it, and the last card the padding below the list.
    if (isLastRow(index)) {
        height += Metrics::cardPadding;
        if (isLastRow(index.parent()))
            height += padding;
    }
    return {0, height};
}

QRect DuplicateCardDelegate::cardRect(const QRect& itemRect, const QModelIndex& index) const
{
    // Each row of a card must arrive at the same rectangle, or the slices of the fill would not
    // join. A header steps down past the space above the card, a copy steps back up: with its row
    // at 300 and an offset of 120, the card starts at 180. This holds as long as the view stacks
    // rows at exactly their hinted heights.
    int top = 0;
    if (DuplicateGroupModel::isCopy(index))
        top = itemRect.top() - offsetInCard(index);
    else
        top = itemRect.top() + (index.row() == 0 ? padding : cardSpacing);
    return {itemRect.left() + padding, top, itemRect.width() - 2 * padding, metrics().cardHeight(setOf(index))};
}

QRect DuplicateCardDelegate::headerRect(const QRect& itemRect, const QModelIndex& index) const
{
    // A copy's index works as well, since cardRect finds the card's top from either kind of row.
    const QRect card = cardRect(itemRect, index);
    return {card.left() + Metrics::cardPadding, card.top() + Metrics::cardPadding, card.width() - 2 * Metrics::cardPadding,
            metrics().headerHeight};
}

DuplicateCardDelegate::CopyLayout DuplicateCardDelegate::copyLayout(const QRect& itemRect, const QModelIndex& index) const
{
    const Metrics& m = metrics();
    const QRect card = cardRect(itemRect, index);
    // Only valid for a copy's index: a header's row number counts cards, not clips.
    const bool warning = hasWarning(setOf(index).clips.at(index.row()));

    CopyLayout layout;
    // The height comes from rowHeight and not from itemRect, which for the last copy also holds
    // the padding below the card.
    layout.row = QRect(card.left() + Metrics::cardPadding, itemRect.top() + Metrics::cardSpacing, card.width() - 2 * Metrics::cardPadding,
                       m.rowHeight(warning));
    const QRect content = layout.row.adjusted(Metrics::rowPadding, Metrics::rowPadding, -Metrics::rowPadding, -Metrics::rowPadding);
    layout.thumbnail = QRect(QPoint(content.left(), content.top() + (content.height() - thumbnailSize.height()) / 2), thumbnailSize);
    const QSize reveal = m_reveal->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1: with content from 0 to 99 and a
    // button 24 wide, the button starts at 76 and ends at 99.
    layout.reveal = QRect(QPoint(content.right() - reveal.width() + 1, content.top() + (content.height() - reveal.height()) / 2), reveal);
    const int textLeft = layout.thumbnail.right() + 1 + Metrics::rowSpacing;
    // In a very narrow view the thumbnail and button can meet; the width then stops at 0 instead
    // of going negative.
    const int textWidth = std::max(0, layout.reveal.left() - Metrics::rowSpacing - textLeft);
    // The lines as tall as the labels they stand for, the block centred in the row.
    int text = m.nameLine + Metrics::lineSpacing + m.libraryLine + Metrics::lineSpacing + m.pathLine;
    if (warning)
        text += Metrics::lineSpacing + m.pathLine;
    // An odd pixel left over goes above the block.
    int line = content.top() + std::max(0, (content.height() - text + 1) / 2);
    // With content 60 high and text 51, the block starts 5 down and leaves 4 below.
    layout.name = QRect(textLeft, line, textWidth, m.nameLine);
    line += m.nameLine + Metrics::lineSpacing;
    layout.library = QRect(textLeft, line, textWidth, m.libraryLine);
    line += m.libraryLine + Metrics::lineSpacing;
    layout.path = QRect(textLeft, line, textWidth, m.pathLine);
    line += m.pathLine + Metrics::lineSpacing;
    // For an online clip the rectangle stays null, so nothing may be drawn in it.
    if (warning)
        layout.warning = QRect(textLeft, line, textWidth, m.pathLine);
    return layout;
}

// Measured with calloutMedium and the width of the name's rectangle, the same pair paintCopy draws
// with; a different font there would make the cut too early or too late. Cutting in the middle
// keeps the start of the name and its extension.
QString DuplicateCardDelegate::shownFileName(const QRect& itemRect, const QModelIndex& index) const
{
    // Cut first, then isolated for direction, so that the isolate survives the cut.
    return PlainText::name(QFontMetrics(metrics().calloutMedium)
                               .elidedText(PlainText::oneLine(index.data(Qt::DisplayRole).toString()), Qt::ElideMiddle,
                                           copyLayout(itemRect, index).name.width()));
}

// Works as shownFileName does, with the path's own font and width. The middle goes first, so the
// file name at the end stays in sight longest.
QString DuplicateCardDelegate::shownPath(const QRect& itemRect, const QModelIndex& index) const
{
    return PlainText::name(QFontMetrics(metrics().caption2)
                               .elidedText(PlainText::oneLine(index.data(DuplicateGroupModel::RelativePathRole).toString()),
                                           Qt::ElideMiddle, copyLayout(itemRect, index).path.width()));
}

QPixmap DuplicateCardDelegate::symbol(const QString& name, int side, const QColor& color, qreal ratio) const
{
    // Whatever changes the pixels must be in the key, or a stale pixmap would be drawn after a
    // change of palette or a move to another screen. A folder 12 wide in opaque black at ratio 2
    // becomes "folder/12/4278190080/2".
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(name).arg(side).arg(color.rgba()).arg(ratio);
    auto found = m_symbols.constFind(key);
    if (found == m_symbols.cend())
        found = m_symbols.insert(key, IconProvider::tintedPixmap(IconProvider::icon(name), QSize(side, side), color, ratio));
    // Returned by value, because a later insert may rehash the table and would leave a reference
    // dangling.
    return *found;
}

void DuplicateCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class's paint is not called, so the background, text and focus mark are all drawn
    // here. Saving the state keeps the clip, pen and brush from leaking into the next row.
    painter->save();
    // Each row paints its own slice of the card, so the translucent fill is laid once.
    painter->setClipRect(option.rect, Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Appearance::withOpacity(Appearance::quaternary(option.palette), 0.25));
    // The whole card is drawn each time and the clip keeps this row's part, so rounded corners
    // appear only at the card's ends and the rows between have straight sides.
    painter->drawRoundedRect(QRectF(cardRect(option.rect, index)), 8, 8);
    if (DuplicateGroupModel::isCopy(index))
        paintCopy(painter, option, index);
    else
        paintHeader(painter, option, index);
    painter->restore();
}

void DuplicateCardDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Metrics& m = metrics();
    const QPalette& palette = option.palette;
    // Symbols are rendered at the device's pixel ratio so that they stay sharp on dense screens.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRect header = headerRect(option.rect, index);
    const int middle = header.top() + header.height() / 2;

    // The symbol, copies, size of each, and "Across libraries" at the far end.
    int x = header.left();
    painter->drawPixmap(QRect(x, middle - 8, 16, 16), symbol(QStringLiteral("square.on.square"), 16, Appearance::secondary(palette), ratio));
    x += 16 + 8;
    const QString copies = index.data(Qt::DisplayRole).toString();
    painter->setFont(m.headline);
    painter->setPen(palette.color(QPalette::WindowText));
    // Measured as the label is laid out, since the size of each copy is placed right after this
    // text.
    const int copiesWidth = labelWidth(m.headline, copies);
    painter->drawText(centred(QRect(x, header.top(), copiesWidth + 1, header.height()), m.headlineLabel),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, copies);
    x += copiesWidth + 8;
    const QString each = index.data(DuplicateGroupModel::EachSizeRole).toString();
    if (!each.isEmpty()) {
        painter->setFont(m.callout);
        painter->setPen(Appearance::secondary(palette));
        painter->drawText(centred(QRect(x, header.top(), header.right() - x + 1, header.height()), m.calloutLabel),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, each);
    }
    if (index.data(DuplicateGroupModel::SpansLibrariesRole).toBool()) {
        const QColor orange = Appearance::color(Appearance::Hue::orange);
        const QString across = tr("Across libraries");
        const QFontMetrics captionMetrics(m.caption);
        const int side = captionMetrics.height();
        const int textWidth = labelWidth(m.caption, across);
        // Laid out from the right edge inwards. With a header from 0 to 399, text 90 wide and a
        // symbol of 14, the text starts at 310 and the symbol at 292, which leaves the gap of 4
        // between them.
        int right = header.right() + 1 - textWidth;
        painter->setFont(m.caption);
        painter->setPen(orange);
        painter->drawText(centred(QRect(right, header.top(), textWidth + 1, header.height()), m.captionLabel),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, across);
        right -= 4 + side;
        painter->drawPixmap(QRect(right, middle - side / 2, side, side), symbol(QStringLiteral("rectangle.on.rectangle.angled"), side, orange, ratio));
    }

    if (option.state & QStyle::State_HasFocus) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->drawRoundedRect(QRectF(header.adjusted(-5, -4, 5, 4)), 5, 5);
    }
}

void DuplicateCardDelegate::paintCopy(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Metrics& m = metrics();
    const QPalette& palette = option.palette;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const DuplicateClip& clip = setOf(index).clips.at(index.row());
    const CopyLayout layout = copyLayout(option.rect, index);

    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawRoundedRect(QRectF(layout.row), 6, 6);
    if (option.state & QStyle::State_HasFocus) {
        // The copy Return, Space and the menu key act on.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        // A pen 2 wide reaches 1 to each side of its path, so moving the path in by 1 keeps the
        // ring inside the row.
        painter->drawRoundedRect(QRectF(layout.row).adjusted(1, 1, -1, -1), 6, 6);
    }

    // This inner save limits the rounded clip to the thumbnail; without the restore after it, the
    // text and button would be clipped away.
    painter->save();
    QPainterPath corners;
    corners.addRoundedRect(QRectF(layout.thumbnail), 5, 5);
    painter->setClipPath(corners, Qt::IntersectClip);
    // The still source is asked on each paint of the row, so it has to answer quickly.
    m_thumbnails.paint(*painter, QRectF(layout.thumbnail), ThumbnailPainter::State{m_still(clip.id()), {}, std::nullopt});
    painter->restore();

    painter->setFont(m.calloutMedium);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownFileName(option.rect, index));

    const QColor tertiary = Appearance::tertiary(palette);
    painter->drawPixmap(QRect(layout.library.left(), centred(layout.library, m.smallLine).top(), m.smallLine, m.smallLine),
                        symbol(QStringLiteral("folder"), m.smallLine, tertiary, ratio));
    painter->setFont(m.caption);
    painter->setPen(Appearance::secondary(palette));
    // Shown whole, however long; only the edge of the text's room cuts it.
    const QRect library = layout.library.adjusted(m.smallLine + 5, 0, 0, 0);
    painter->save();
    painter->setClipRect(library, Qt::IntersectClip);
    const QRect libraryText = centred(library, m.captionLabel);
    // The box is far wider than the room so that the text is laid out in full, and the clip set
    // above does the cutting.
    painter->drawText(QRect(libraryText.left(), libraryText.top(), 100000, libraryText.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, PlainText::name(clip.libraryName));
    painter->restore();

    painter->setFont(m.caption2);
    painter->setPen(tertiary);
    painter->drawText(layout.path, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownPath(option.rect, index));

    // The model's text decides whether a warning is drawn, while the clip's availability decides
    // whether there is room for it. The text must therefore be empty for an online clip.
    const QString warning = index.data(DuplicateGroupModel::WarningRole).toString();
    if (!warning.isEmpty()) {
        const QColor orange = Appearance::color(Appearance::Hue::orange);
        painter->drawPixmap(QRect(layout.warning.left(), centred(layout.warning, m.smallLine).top(), m.smallLine, m.smallLine),
                            symbol(QStringLiteral("exclamationmark.triangle"), m.smallLine, orange, ratio));
        painter->setPen(orange);
        // The font is still caption2, set for the path above, which is why the box takes that
        // label's height.
        painter->drawText(centred(layout.warning.adjusted(m.smallLine + 4, 0, 0, 0), m.caption2Label),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, warning);
    }

    QStyleOptionToolButton button;
    // The cast holds because the constructor creates the button as a MeasuringButton.
    static_cast<MeasuringButton*>(m_reveal.get())->initStyleOption(&button);
    button.rect = layout.reveal;
    button.palette = palette;
    // Assigned rather than added to, so the state of the hidden button itself does not show; the
    // flags for this row are then put on top.
    button.state = QStyle::State_AutoRaise;
    // The catalogue's last word on the file decides; nothing asks the disk here.
    if (index.data(DuplicateGroupModel::RevealableRole).toBool() && (option.state & QStyle::State_Enabled)) {
        button.state |= QStyle::State_Enabled;
        // Hover and press are looked at only for an enabled button, so one that cannot reveal
        // anything does not react to the pointer.
        if (m_hovered == index)
            button.state |= QStyle::State_MouseOver | QStyle::State_Raised;
        if (m_pressed == index)
            button.state |= QStyle::State_Sunken;
    } else {
        // Clearing the enabled flag is not enough for drawing code that takes its colours from the
        // palette, so the palette is switched to its disabled group as well.
        button.palette.setCurrentColorGroup(QPalette::Disabled);
    }
    // The view's own style comes first, so the button matches the widget it appears in; the
    // application's style serves when the option names no widget.
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawComplexControl(QStyle::CC_ToolButton, &button, painter, widget);
}

} // namespace vt
