/*
 * Draws a tag as a capsule and turns a click, on its remove button or on the whole chip, into
 * removeRequested(). The setters and the hover events change a flag or the tag and then call
 * refresh(), which derives the visible children, the cursor and the tooltip from the state as a
 * whole. Nothing is removed here: the signal only asks, and the chip stays as it is until its user
 * changes it. The capsule and a partial chip's dashed border are painted by hand, behind the child
 * widgets.
 */
#include "ui/TagChip.h"

#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagDot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vt {

namespace {

constexpr int indicatorSide = 7;
constexpr int removeSymbolSide = 8;
constexpr double chipFillOpacity = 0.16;
constexpr double partialDotOpacity = 0.5;

} // namespace

TagChip::TagChip(const TagSuggestion& tag, const QColor& color, bool isPartial, bool isPending, bool isEditable,
                 QWidget* parent)
    : QWidget(parent)
    , m_tag(tag)
    , m_color(color)
    , m_partial(isPartial)
    , m_pending(isPending)
    , m_editable(isEditable)
{
    setObjectName(QStringLiteral("tagChip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(3);

    m_dot = new TagDot(indicatorSide, color, this);
    m_dot->setObjectName(QStringLiteral("tagChipDot"));
    m_progress = new BusyIndicator(this);
    m_progress->setObjectName(QStringLiteral("tagChipProgress"));
    m_progress->setFixedSize(indicatorSide, indicatorSide);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("tagChipName"));
    m_name->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("tagChipRemove"));
    m_remove->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it is, for example in a text field the
    // user is typing in.
    m_remove->setFocusPolicy(Qt::NoFocus);
    m_remove->setIconSize(QSize(removeSymbolSide, removeSymbolSide));
    m_remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_remove->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    const QString symbol = QStringLiteral("xmark");
    m_remove->setIcon(QIcon(IconProvider::tintedPixmap(IconProvider::icon(symbol), m_remove->iconSize(),
                                                       Appearance::secondary(palette()), devicePixelRatioF())));
    m_remove->setProperty(IconProvider::symbolProperty, symbol);
    connect(m_remove, &QToolButton::clicked, this, &TagChip::removeRequested);

    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
    // This has to come last: it ends in refresh(), which uses the dot, the spinner, the name and
    // the button, so each must exist by then.
    setTag(tag, color);
}

void TagChip::setTag(const TagSuggestion& tag, const QColor& color)
{
    m_tag = tag;
    m_color = color;
    // Tag names come from sidecars and typing: always literal. A long one is cut in
    // its middle so that the chip fits the inspector; the chip's tooltip holds it whole.
    const QString shown = m_name->fontMetrics().elidedText(PlainText::oneLine(tag.displayName), Qt::ElideMiddle, maximumNameWidth);
    PlainText::setLabel(m_name, PlainText::name(shown));
    // Screen readers get the whole name, not the shortened one on the label.
    PlainText::setAccessibleName(this, tag.displayName);
    // Read out among other chips' buttons, it names the tag it removes.
    PlainText::setAccessibleName(m_remove, tr("Remove tag %1").arg(tag.displayName));
    m_dot->setColor(color);
    refresh();
}

void TagChip::setRemovesOnClick(bool removesOnClick)
{
    if (removesOnClick == m_removesOnClick)
        return;
    m_removesOnClick = removesOnClick;
    refresh();
}

void TagChip::setPending(bool pending)
{
    if (pending == m_pending)
        return;
    m_pending = pending;
    refresh();
}

void TagChip::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    refresh();
}

QColor TagChip::fillColor() const
{
    // A partial chip takes its fill from the palette alone; the tag's colour then shows only in
    // the dot.
    return m_partial ? Appearance::quaternary(palette()) : Appearance::withOpacity(m_color, chipFillOpacity);
}

std::optional<QPen> TagChip::borderPen() const
{
    if (!m_partial)
        return std::nullopt;
    QPen pen(Appearance::tertiary(palette()), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Each dash is 3 points long with a gap of 2, so the pattern repeats every 5 points along the
    // border.
    pen.setDashPattern({3, 2}); // in units of the 1-point width
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    return pen;
}

// Brings the children in line with the flags; a new flag that affects the look belongs here. While
// a change is pending the dot gives its place in the row to the spinner, and neither way of
// removing is offered.
void TagChip::refresh()
{
    m_dot->setOpacity(m_partial ? partialDotOpacity : 1);
    m_dot->setVisible(!m_pending);
    m_progress->setRunning(m_pending);
    // The button and the removing click exclude each other through m_removesOnClick. An editable,
    // hovered chip that is not pending shows the button when the flag is false; when it is true
    // the button stays hidden and the chip itself takes the click.
    const bool removable = m_editable && m_hovering && !m_pending && !m_removesOnClick;
    m_remove->setVisible(removable);
    setCursor(takesRemovingClick() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    refreshToolTip();
    update();
}

void TagChip::refreshToolTip()
{
    // The path is the tag's ancestors followed by its own name, which keeps the whole name
    // readable when the label cuts it.
    if (!m_removesOnClick)
        PlainText::setToolTip(this, PlainText::path(m_tag.path + QStringList{m_tag.displayName}, TagSuggestion::pathSeparator));
    else if (m_editable)
        PlainText::setToolTip(this, tr("Remove “%1”").arg(PlainText::name(m_tag.displayName)));
    else
        setToolTip(QString()); // nothing to say while it cannot be changed
}

bool TagChip::takesRemovingClick() const
{
    return m_removesOnClick && m_editable && !m_pending && isEnabled();
}

void TagChip::mousePressEvent(QMouseEvent* event)
{
    // Remembers that the press began here as a removing click. Other presses go to the base class,
    // so that a parent can still receive them.
    m_pressed = takesRemovingClick() && event->button() == Qt::LeftButton;
    if (m_pressed)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void TagChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs the left button released inside the chip after a press that counted, so
    // dragging out before letting go cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // The state is tested a second time because the chip may have become pending or lost its
    // editability between press and release.
    if (click && takesRemovingClick()) {
        event->accept();
        Q_EMIT removeRequested();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TagChip::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    refresh();
}

void TagChip::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    refresh();
}

void TagChip::changeEvent(QEvent* event)
{
    // The name's font is derived from the chip's and set explicitly, so it has to be derived anew
    // when the chip's changes.
    if (event->type() == QEvent::FontChange)
        m_name->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    QWidget::changeEvent(event);
}

void TagChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so that the 1-point border lies inside the capsule's edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius makes the ends full half circles: a 60 by 24 chip gives a 59 by 23
    // capsule with radius 11.5.
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    painter.fillPath(path, fillColor());
    if (const auto pen = borderPen()) {
        painter.setPen(*pen);
        painter.drawPath(path);
    }
}

} // namespace vt
