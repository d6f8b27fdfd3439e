#include "review/DuplicatePairList.h"

#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/TagPalette.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace vt {

namespace {

constexpr int padding = 10;
constexpr int spacing = 10; // between a row's items, and between rows
constexpr int labelSpacing = 4;
constexpr int dotDiameter = 7;
constexpr int arrowSize = 14;
constexpr double backgroundOpacity = 0.25;

QFont nameFont()
{
    QFont font = Appearance::font(Appearance::TextStyle::callout, QApplication::font());
    font.setWeight(QFont::Medium);
    return font;
}

QFont countFont()
{
    return Appearance::font(Appearance::TextStyle::caption, QApplication::font());
}

QFont buttonFont()
{
    return Appearance::font(Appearance::TextStyle::callout, QApplication::font());
}

} // namespace

DuplicatePairList::DuplicatePairList(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("duplicatePairList"));
    setAccessibleName(tr("Possible duplicates"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The symbol is recorded on the list; its picture is drawn in every row.
    setProperty(IconProvider::symbolProperty, QStringLiteral("arrow.left"));
    m_arrow = IconProvider::tintedPixmap(IconProvider::icon(QStringLiteral("arrow.left")), QSize(arrowSize, arrowSize),
                                         Appearance::tertiary(palette()), devicePixelRatioF());
}

void DuplicatePairList::setPairs(QList<TagCleanupView::DuplicatePair> pairs)
{
    m_pairs = std::move(pairs);
    m_hoveredButton = m_pressedButton = -1;
    updateGeometry();
    setFixedHeight(sizeHint().height());
    update();
}

void DuplicatePairList::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    m_pressedButton = -1;
    update();
}

QString DuplicatePairList::usesText(const TagSuggestion& tag)
{
    return tr("(%1)").arg(tag.usageCount);
}

int DuplicatePairList::rowHeight() const
{
    const int text = std::max(QFontMetrics(nameFont()).height(), QFontMetrics(countFont()).height());
    return std::max({text, arrowSize, buttonSize().height()}) + 2 * padding;
}

QSize DuplicatePairList::buttonSize() const
{
    QStyleOptionButton option;
    option.initFrom(this);
    option.fontMetrics = QFontMetrics(buttonFont());
    option.text = tr("Merge");
    const QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, option.text);
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

QSize DuplicatePairList::sizeHint() const
{
    const int rows = int(m_pairs.size());
    return {400, rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * spacing};
}

QSize DuplicatePairList::minimumSizeHint() const
{
    return {200, sizeHint().height()};
}

QRect DuplicatePairList::rowRect(int row) const
{
    return {0, row * (rowHeight() + spacing), width(), rowHeight()};
}

QRect DuplicatePairList::mergeButtonRect(int row) const
{
    const QRect bounds = rowRect(row);
    const QSize size = buttonSize();
    return {bounds.right() - padding - size.width() + 1, bounds.top() + (bounds.height() - size.height()) / 2, size.width(), size.height()};
}

int DuplicatePairList::rowAt(const QPoint& point) const
{
    if (point.y() < 0)
        return -1;
    const int row = point.y() / (rowHeight() + spacing);
    if (row >= m_pairs.size() || !rowRect(row).contains(point))
        return -1;
    return row;
}

void DuplicatePairList::paintEvent(QPaintEvent* event)
{
    if (m_pairs.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the rows in sight.
    const int stride = rowHeight() + spacing;
    const int first = std::max(0, event->rect().top() / stride);
    const int last = std::min(int(m_pairs.size()) - 1, event->rect().bottom() / stride);
    for (int row = first; row <= last; ++row)
        paintRow(painter, row);
}

void DuplicatePairList::paintRow(QPainter& painter, int row)
{
    const TagCleanupView::DuplicatePair& pair = m_pairs.at(row);
    const QRect bounds = rowRect(row);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Appearance::withOpacity(Appearance::quaternary(palette()), backgroundOpacity));
    painter.drawRoundedRect(QRectF(bounds), 6, 6);

    const QRect button = mergeButtonRect(row);
    const int available = button.left() - spacing - bounds.left() - padding;
    // Each tag gets up to half of what is left beside the arrow; longer names are elided.
    const int perTag = std::max(0, (available - arrowSize - 2 * spacing) / 2);
    int x = bounds.left() + padding;
    x = paintTag(painter, pair.kept(), x, bounds, perTag) + spacing;
    painter.drawPixmap(QRect(x, bounds.top() + (bounds.height() - arrowSize) / 2, arrowSize, arrowSize), m_arrow);
    x += arrowSize + spacing;
    paintTag(painter, pair.mergedAway(), x, bounds, perTag);

    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = button;
    option.text = tr("Merge");
    option.fontMetrics = QFontMetrics(buttonFont());
    option.state = QStyle::State_Raised;
    if (!m_working && isEnabled())
        option.state |= QStyle::State_Enabled;
    else
        option.palette.setCurrentColorGroup(QPalette::Disabled);
    if (!m_working && m_hoveredButton == row)
        option.state |= QStyle::State_MouseOver;
    if (!m_working && m_pressedButton == row)
        option.state |= QStyle::State_Sunken;
    painter.save();
    painter.setFont(buttonFont());
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    painter.restore();
}

int DuplicatePairList::paintTag(QPainter& painter, const TagSuggestion& tag, int x, const QRect& row, int maximumWidth)
{
    const int centre = row.top() + row.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tagColor(tag.canonicalKey));
    painter.drawEllipse(QRectF(x, centre - dotDiameter / 2.0, dotDiameter, dotDiameter));
    int used = dotDiameter + labelSpacing;

    const QString count = usesText(tag);
    const QFontMetrics countMetrics(countFont());
    const QFontMetrics nameMetrics(nameFont());
    const int nameRoom = std::max(0, maximumWidth - used - labelSpacing - countMetrics.horizontalAdvance(count));
    // Drawn as text, never as markup.
    const QString name = nameMetrics.elidedText(PlainText::name(tag.displayName), Qt::ElideRight, nameRoom);
    painter.setFont(nameFont());
    painter.setPen(palette().color(QPalette::WindowText));
    const int nameWidth = nameMetrics.horizontalAdvance(name);
    painter.drawText(QRect(x + used, row.top(), nameWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    used += nameWidth + labelSpacing;
    painter.setFont(countFont());
    painter.setPen(Appearance::secondary(palette()));
    const int countWidth = countMetrics.horizontalAdvance(count);
    painter.drawText(QRect(x + used, row.top(), countWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, count);
    return x + used + countWidth;
}

void DuplicatePairList::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !m_working && row >= 0 && mergeButtonRect(row).contains(event->position().toPoint())) {
        m_pressedButton = row;
        update(mergeButtonRect(row));
        return;
    }
    QWidget::mousePressEvent(event);
}

void DuplicatePairList::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressedButton;
    m_pressedButton = -1;
    if (pressed < 0 || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    update(mergeButtonRect(pressed));
    // A click is a press and a release on the same enabled button.
    if (!m_working && pressed < m_pairs.size() && mergeButtonRect(pressed).contains(event->position().toPoint()))
        Q_EMIT mergeRequested(m_pairs.at(pressed));
}

void DuplicatePairList::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    const int hovered = row >= 0 && mergeButtonRect(row).contains(event->position().toPoint()) ? row : -1;
    if (hovered != m_hoveredButton) {
        if (m_hoveredButton >= 0)
            update(mergeButtonRect(m_hoveredButton));
        m_hoveredButton = hovered;
        if (hovered >= 0)
            update(mergeButtonRect(hovered));
    }
    QWidget::mouseMoveEvent(event);
}

void DuplicatePairList::leaveEvent(QEvent* event)
{
    if (m_hoveredButton >= 0)
        update(mergeButtonRect(m_hoveredButton));
    m_hoveredButton = -1;
    QWidget::leaveEvent(event);
}

void DuplicatePairList::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        m_arrow = IconProvider::tintedPixmap(IconProvider::icon(QStringLiteral("arrow.left")), QSize(arrowSize, arrowSize),
                                             Appearance::tertiary(palette()), devicePixelRatioF());
        setFixedHeight(sizeHint().height());
    }
    QWidget::changeEvent(event);
}

} // namespace vt
