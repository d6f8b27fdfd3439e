#include "ui/ColorProfileBadgeView.h"

#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// The most characters a long caption asks room for.
constexpr int widestWanted = 40;

} // namespace

ColorProfileBadgeView::ColorProfileBadgeView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("colorProfileBadge"));
    // Never wider than its caption; narrower, down to its minimum, where the row is short.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

ColorProfileBadgeView::ColorProfileBadgeView(const ColorProfileBadge& badge, QWidget* parent)
    : ColorProfileBadgeView(parent)
{
    setBadge(badge);
}

void ColorProfileBadgeView::setBadge(const ColorProfileBadge& badge)
{
    m_badge = badge;
    // A screen reader reads the whole profile, however long: it is what the catalogue holds.
    PlainText::setAccessibleName(this, m_badge.caption());
    PlainText::setAccessibleDescription(this, m_badge.helpText());
    fit();
    updateGeometry();
    update();
}

QSize ColorProfileBadgeView::sizeHint() const
{
    const QFontMetricsF metrics(ColorProfileBadge::font(font()));
    const qreal widest = widestWanted * metrics.averageCharWidth();
    // At a point or more a character, what lies past `widest` characters is never measured.
    const QString caption = m_badge.caption();
    const qsizetype measured = qsizetype(widest) + 1;
    const QString line = PlainText::oneLine(caption.size() > measured ? caption.left(measured) : caption);
    const qreal text = std::min(metrics.horizontalAdvance(line), widest);
    return QSize(int(std::ceil(text + 2 * ColorProfileBadge::horizontalPadding)),
                 int(std::ceil(metrics.height() + 2 * ColorProfileBadge::verticalPadding)));
}

QSize ColorProfileBadgeView::minimumSizeHint() const
{
    // A short caption keeps its whole width, so that beside a long text only the long one is cut.
    const QSize whole = sizeHint();
    const qreal least = OneLineLabel::shortestCut * QFontMetricsF(ColorProfileBadge::font(font())).averageCharWidth()
                        + 2 * ColorProfileBadge::horizontalPadding;
    return QSize(std::min(whole.width(), int(std::ceil(least))), whole.height());
}

void ColorProfileBadgeView::fit()
{
    const QString caption = m_badge.caption();
    // The badge draws one line: a line break in the profile shows as on any name.
    const QString line = PlainText::oneLine(caption);
    // Before its first layout the badge has no width of its own yet: it holds the whole caption.
    if (testAttribute(Qt::WA_Resized) || isVisible()) {
        const qreal room = width() - 2 * ColorProfileBadge::horizontalPadding;
        m_shown = ColorProfileBadge::fittedCaption(line, ColorProfileBadge::font(font()), room);
    } else {
        m_shown = line;
    }
    m_cut = m_shown != line;
    // The profile comes from the file or a sidecar: never markup. The help text names the
    // profile, except for the guess's, which is told the whole caption before it.
    const QString help = m_badge.helpText();
    const QString tip = m_cut && !help.contains(caption) ? caption + QLatin1String("\n\n") + help : help;
    const QString toolTip = PlainText::toolTip(tip);
    if (toolTip != this->toolTip())
        setToolTip(toolTip);
}

void ColorProfileBadgeView::paintEvent(QPaintEvent*)
{
    if (m_shown.isEmpty())
        return;
    QPainter painter(this);
    const QFont badgeFont = ColorProfileBadge::font(font());
    const QFontMetricsF metrics(badgeFont);
    QRectF area(0, 0, std::min(metrics.horizontalAdvance(m_shown) + 2 * ColorProfileBadge::horizontalPadding, qreal(width())),
                metrics.height() + 2 * ColorProfileBadge::verticalPadding);
    area.moveCenter(QRectF(rect()).center());
    // A cut caption may leave a sliver of the width over: the badge keeps to the leading edge.
    if (m_cut)
        area.moveLeft(layoutDirection() == Qt::RightToLeft ? width() - area.width() : 0);
    m_badge.paint(painter, area, badgeFont, palette(), m_shown);
}

void ColorProfileBadgeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void ColorProfileBadgeView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
    QWidget::changeEvent(event);
}

} // namespace vt
