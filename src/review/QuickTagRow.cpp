/*
 * Builds one clickable row from child widgets in a layout and paints only the tint behind them. A
 * click merely emits the button's signal: the applied state changes through setApplied alone,
 * which switches the check mark and the tint together.
 */
#include "review/QuickTagRow.h"

#include "review/KeyCap.h"
#include "ui/Appearance.h"
#include "ui/IconProvider.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/TagDot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace vt {

namespace {
constexpr double cornerRadius = 6;
constexpr double appliedOpacity = 0.12;
} // namespace

QuickTagRow::QuickTagRow(int number, const TagSuggestion& tag, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , m_number(number)
    , m_tag(tag)
{
    // The name uses plain digits in every locale, so row 3 is always "quickTagRow3"; the key cap
    // below uses the locale's own.
    setObjectName(QStringLiteral("quickTagRow%1").arg(number));
    // A click leaves the keyboard where it was, so the review canvas keeps receiving its digit
    // keys.
    setFocusPolicy(Qt::NoFocus);
    PlainText::setAccessibleName(this, tag.displayName);
    const QFont callout = Appearance::font(Appearance::TextStyle::callout, QApplication::font());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    QFont keyFont = callout;
    keyFont.setWeight(QFont::Medium);
    auto* key = new KeyCap(tr("%1").arg(QLocale().toString(number)), 4, QMargins(), this);
    key->setObjectName(QStringLiteral("quickTagNumber"));
    key->setFont(keyFont);
    Appearance::setMonospacedDigits(key);
    key->setFixedSize(20, 20);
    row->addWidget(key);
    row->addWidget(new TagDot(7, color, this));
    // A long name is cut, never widening the list of quick tags.
    auto* name = new OneLineLabel(Qt::ElideMiddle, this);
    name->setFullText(PlainText::name(tag.displayName));
    name->setObjectName(QStringLiteral("quickTagName"));
    name->setFont(callout);
    // Only the name stretches: it takes the spare width and keeps the check at the row's far edge.
    row->addWidget(name, 1);
    row->addSpacing(4);
    m_check = new QLabel(this);
    m_check->setObjectName(QStringLiteral("quickTagCheck"));
    IconProvider::apply(m_check, QStringLiteral("checkmark"), QSize(12, 12), Appearance::accent(palette()));
    // While hidden, the check takes no room in the layout, so the name has that width until the
    // tag is applied.
    m_check->hide();
    row->addWidget(m_check);
    // The row is the button: its content never takes the pointer.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QuickTagRow::setApplied(bool applied)
{
    if (applied == m_applied)
        return;
    m_applied = applied;
    m_check->setVisible(applied);
    // The tint is painted by the row itself, so showing the check is not enough to refresh it.
    update();
}

// Reads the palette at each call, so the next paint follows a changed accent colour.
QColor QuickTagRow::fillColor() const
{
    return m_applied ? Appearance::withOpacity(Appearance::accent(palette()), appliedOpacity) : QColor(Qt::transparent);
}

QSize QuickTagRow::sizeHint() const
{
    return layout()->sizeHint();
}

// Draws no frame and no pressed look; an unapplied row leaves its background untouched.
void QuickTagRow::paintEvent(QPaintEvent*)
{
    if (!m_applied)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fillColor());
}

} // namespace vt
