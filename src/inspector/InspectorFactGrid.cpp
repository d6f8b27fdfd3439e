#include "inspector/InspectorFactGrid.h"

#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace vt {

namespace {

// A fact's value wraps at its words; a word wider than the column (a serial
// number, a model name without spaces) is cut at the column's edge, whole on
// hover and when copied, instead of widening the column and the inspector.
class FactValue final : public QLabel {
public:
    explicit FactValue(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    QSize sizeHint() const override
    {
        const QSize whole = QLabel::sizeHint();
        return {std::min(whole.width(), widestWanted * fontMetrics().averageCharWidth()), whole.height()};
    }
    QSize minimumSizeHint() const override
    {
        const QSize least = QLabel::minimumSizeHint();
        return {std::min(least.width(), narrowestKept * fontMetrics().averageCharWidth()), least.height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const bool cut = QLabel::minimumSizeHint().width() > width();
        PlainText::setToolTip(this, cut ? text() : QString());
    }

private:
    static constexpr int narrowestKept = 6;
    static constexpr int widestWanted = 40;
};

} // namespace

QLabel* InspectorFactGrid::makeLabel(const QString& text, QWidget* parent)
{
    QLabel* label = styledLabel(text, Appearance::TextStyle::caption, &Appearance::secondary, parent);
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

        QLabel* value = new FactValue(this);
        // A camera's or a place's name stands alone in its cell: no control in it may reorder it.
        value->setText(PlainText::withoutBidiControls(fact.value));
        value->setObjectName(QStringLiteral("factValue"));
        value->setFont(valueFont);
        Appearance::setMonospacedDigits(value);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        // Both cells sit at the top of the row; the label moves down by the
        // difference of the ascents so their first lines share a baseline.
        const int shift = QFontMetrics(value->font()).ascent() - QFontMetrics(label->font()).ascent();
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
