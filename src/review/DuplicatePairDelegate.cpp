/*
 * Measures and paints one row. Row height, painted area and button place come from shared helpers,
 * so the list can ask where a button lies and get the rectangle that paint uses. Painting fixes
 * the button at the right end first and divides the rest between the two tags. The setters for the
 * hovered, pressed and working states store a value and repaint nothing, so the caller has to
 * update the view.
 */
#include "review/DuplicatePairDelegate.h"

#include "review/DuplicatePairModel.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagPalette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace vt {

namespace {

constexpr int padding = 10;
constexpr int pairSpacing = 10; // between a row's items
constexpr int labelSpacing = 4;
constexpr int tagDotDiameter = 7;
constexpr int arrowSize = 14;
constexpr double pairBackgroundOpacity = 0.25;

QFont tagNameFont()
{
    QFont font = Appearance::font(Appearance::TextStyle::callout, QApplication::font());
    font.setWeight(QFont::Medium);
    return font;
}

QFont countFont()
{
    return Appearance::withMonospacedDigits(Appearance::font(Appearance::TextStyle::caption, QApplication::font()));
}

QFont buttonFont()
{
    return Appearance::font(Appearance::TextStyle::callout, QApplication::font());
}

} // namespace

// The view is stored before updateArrow() reads its palette and pixel ratio; as parent it also
// deletes the delegate.
DuplicatePairDelegate::DuplicatePairDelegate(QWidget* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    updateArrow();
}

// The cached pixmap keeps the colour and pixel ratio of the moment it was made, until the next
// call.
void DuplicatePairDelegate::updateArrow()
{
    m_arrow = IconProvider::tintedPixmap(IconProvider::icon(QStringLiteral("arrow.left")), QSize(arrowSize, arrowSize),
                                         Appearance::tertiary(m_view->palette()), m_view->devicePixelRatioF());
}

// The tallest item plus padding above and below: text of 17, the arrow's 14 and a button of 24
// give 24 + 20 = 44.
int DuplicatePairDelegate::pairHeight() const
{
    const int text = std::max(QFontMetrics(tagNameFont()).height(), QFontMetrics(countFont()).height());
    return std::max({text, arrowSize, buttonSize().height()}) + 2 * padding;
}

// Font and label have to match those paint() gives the button, or the drawn label would not fit
// the measured size.
QSize DuplicatePairDelegate::buttonSize() const
{
    QStyleOptionButton option;
    option.initFrom(m_view);
    option.fontMetrics = QFontMetrics(buttonFont());
    option.text = tr("Merge");
    const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
    return m_view->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, m_view);
}

// With a pair height of 44, row 0 asks for 44 and later rows for 54. pairRect() takes the gap off
// by the same test, so the two must change together.
QSize DuplicatePairDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return {200, pairHeight() + (index.row() > 0 ? rowGap : 0)};
}

QRect DuplicatePairDelegate::pairRect(const QRect& itemRect, const QModelIndex& index)
{
    return itemRect.adjusted(0, index.row() > 0 ? rowGap : 0, 0, 0);
}

QRect DuplicatePairDelegate::mergeButtonRect(const QRect& itemRect, const QModelIndex& index) const
{
    const QRect bounds = pairRect(itemRect, index);
    const QSize size = buttonSize();
    // QRect::right() is left + width - 1, hence the + 1. In a row 400 wide from x = 0, a button 80
    // wide starts at 399 - 10 - 80 + 1 = 310 and ends at 389, 10 pixels short of the edge.
    return {bounds.right() - padding - size.width() + 1, bounds.top() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

void DuplicatePairDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const DuplicatePairModel*>(index.model());
    // An index of another model, a proxy's included, paints nothing.
    if (!model)
        return;
    const DuplicatePairModel::DuplicatePair& pair = model->pair(index.row());
    const QPalette& palette = m_view->palette();
    const QRect bounds = pairRect(option.rect, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Appearance::withOpacity(Appearance::quaternary(palette), pairBackgroundOpacity));
    painter->drawRoundedRect(QRectF(bounds), 6, 6);
    if (option.state & QStyle::State_HasFocus) {
        // The row Return, Space and the menu key act on.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), 6, 6);
    }

    const QRect button = mergeButtonRect(option.rect, index);
    // With the button at 310 and the row at 0 this is 290; less the arrow and its two gaps, 256
    // remain, so 128 a tag.
    const int available = button.left() - pairSpacing - bounds.left() - padding;
    // Each tag gets up to half of what is left beside the arrow; longer names are elided.
    const int perTag = std::max(0, (available - arrowSize - 2 * pairSpacing) / 2);
    int x = bounds.left() + padding;
    x = paintTag(*painter, palette, pair.kept(), x, bounds, perTag) + pairSpacing;
    painter->drawPixmap(QRect(x, bounds.top() + (bounds.height() - arrowSize) / 2, arrowSize, arrowSize), m_arrow);
    x += arrowSize + pairSpacing;
    paintTag(*painter, palette, pair.mergedAway(), x, bounds, perTag);

    QStyleOptionButton buttonOption;
    buttonOption.initFrom(m_view);
    buttonOption.rect = button;
    buttonOption.text = tr("Merge");
    buttonOption.fontMetrics = QFontMetrics(buttonFont());
    // Replaces the state initFrom() took from the list, whose own focus or hover would otherwise
    // show on the buttons.
    buttonOption.state = QStyle::State_Raised;
    if (!m_working && m_view->isEnabled())
        buttonOption.state |= QStyle::State_Enabled;
    else
        buttonOption.palette.setCurrentColorGroup(QPalette::Disabled);
    if (!m_working && m_hoveredRow == index.row())
        buttonOption.state |= QStyle::State_MouseOver;
    if (!m_working && m_pressedRow == index.row())
        buttonOption.state |= QStyle::State_Sunken;
    painter->setFont(buttonFont());
    m_view->style()->drawControl(QStyle::CE_PushButton, &buttonOption, painter, m_view);
    painter->restore();
}

// Returns the x just after the count, so the arrow follows a short name closely. Only the name
// gives way to maximumWidth; dot and count are drawn in full.
int DuplicatePairDelegate::paintTag(QPainter& painter, const QPalette& palette, const TagSuggestion& tag, int x, const QRect& row,
                                    int maximumWidth) const
{
    const int centre = row.top() + row.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tagColor(tag.canonicalKey));
    painter.drawEllipse(QRectF(x, centre - tagDotDiameter / 2.0, tagDotDiameter, tagDotDiameter));
    int used = tagDotDiameter + labelSpacing;

    const QString count = DuplicatePairModel::usesText(tag);
    const QFontMetrics countMetrics(countFont());
    const QFontMetrics nameMetrics(tagNameFont());
    // Of 128 pixels, the dot and its gap take 11, the gap before the count 4 and a count of 20 its
    // own width: 93 are left for the name.
    const int nameRoom = std::max(0, maximumWidth - used - labelSpacing - countMetrics.horizontalAdvance(count));
    // Drawn as text, never as markup.
    const QString name = nameMetrics.elidedText(PlainText::name(tag.displayName), Qt::ElideRight, nameRoom);
    painter.setFont(tagNameFont());
    painter.setPen(palette.color(QPalette::WindowText));
    const int nameWidth = nameMetrics.horizontalAdvance(name);
    painter.drawText(QRect(x + used, row.top(), nameWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    used += nameWidth + labelSpacing;
    painter.setFont(countFont());
    painter.setPen(Appearance::secondary(palette));
    const int countWidth = countMetrics.horizontalAdvance(count);
    painter.drawText(QRect(x + used, row.top(), countWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
    return x + used + countWidth;
}

} // namespace vt
