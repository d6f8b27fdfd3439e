#include "inspector/InspectorFactGrid.h"

#include "ui/Appearance.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace vt {

QLabel* InspectorFactGrid::makeLabel(const QString& text, QWidget* parent)
{
    auto* label = PlainText::label(text, parent);
    label->setFont(Appearance::font(Appearance::TextStyle::caption, QApplication::font()));
    QPalette palette = QApplication::palette(label);
    palette.setColor(QPalette::WindowText, Appearance::secondary(palette));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // A long label wraps inside its column instead of widening it.
    label->setWordWrap(true);
    label->setFixedWidth(labelWidth);
    return label;
}

InspectorFactGrid::InspectorFactGrid(const QList<InspectorFact>& facts, QWidget* parent)
    : QWidget(parent)
    , m_facts(facts)
{
    setObjectName(QStringLiteral("inspectorFactGrid"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(columnSpacing);
    grid->setVerticalSpacing(rowSpacing);
    grid->setColumnStretch(1, 1);

    const QFont valueFont = Appearance::font(Appearance::TextStyle::callout, QApplication::font());
    for (qsizetype row = 0; row < m_facts.size(); ++row) {
        const InspectorFact& fact = m_facts[row];
        QLabel* label = makeLabel(fact.label, this);
        label->setObjectName(QStringLiteral("factLabel"));

        QLabel* value = PlainText::label(fact.value, this);
        value->setObjectName(QStringLiteral("factValue"));
        value->setFont(valueFont);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        // Both cells sit at the top of the row; the label moves down by the
        // difference of the ascents so their first lines share a baseline.
        const int shift = QFontMetrics(valueFont).ascent() - QFontMetrics(label->font()).ascent();
        label->setContentsMargins(0, std::max(0, shift), 0, 0);
        value->setContentsMargins(0, std::max(0, -shift), 0, 0);

        grid->addWidget(label, int(row), 0, Qt::AlignTop);
        grid->addWidget(value, int(row), 1, Qt::AlignTop);
        m_labels.append(label);
        m_values.append(value);
    }
}

QLabel* InspectorFactGrid::labelAt(int row) const
{
    return m_labels.value(row);
}

QLabel* InspectorFactGrid::valueAt(int row) const
{
    return m_values.value(row);
}

} // namespace vt
