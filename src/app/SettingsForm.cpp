/*
 * Builds a settings page as a vertical column of group boxes inside a scroll area. The row methods
 * append to the layout that addSection gives each group, so they need a section made there.
 * Explanatory labels are also watched by the form's event filter, which sets their height again
 * after a resize so that wrapped text is not cut off.
 */
#include "app/SettingsForm.h"

#include "app/InlineMarkdown.h"
#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vt {

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent)
    , m_column(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The content follows the viewport's width, so long texts wrap instead of scrolling sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addStretch(1);
    setWidget(m_column);
}

QGroupBox* SettingsForm::addSection(const QString& header, const QString& objectName)
{
    auto* section = new QGroupBox(header);
    section->setObjectName(objectName);
    auto* rows = new QVBoxLayout(section);
    rows->setSpacing(8);
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    // With two sections present the layout counts three items, so the new one goes in at index 2
    // and the stretch moves to 3, still pushing everything to the top.
    column->insertWidget(column->count() - 1, section); // before the closing stretch
    return section;
}

void SettingsForm::addRow(QGroupBox* section, const QString& label, QWidget* value)
{
    auto* row = new QHBoxLayout;
    row->addWidget(PlainText::label(label));
    row->addStretch(1);
    row->addWidget(value);
    // The cast is needed because QLayout itself offers no addLayout; it holds since addSection
    // installs a QVBoxLayout.
    static_cast<QVBoxLayout*>(section->layout())->addLayout(row);
}

void SettingsForm::addWide(QGroupBox* section, QWidget* widget)
{
    section->layout()->addWidget(widget);
}

QLabel* SettingsForm::addExplanation(QGroupBox* section, const QString& text)
{
    QLabel* label = styledLabel(text, Appearance::TextStyle::callout, &Appearance::secondary);
    const QList<InlineMarkdown::Paragraph> paragraphs = InlineMarkdown::paragraphs(text);
    // Only a text with a double asterisk that parses to exactly one paragraph takes the parsed
    // form; any other keeps what styledLabel set.
    if (text.contains(QLatin1String("**")) && paragraphs.size() == 1) {
        label->setTextFormat(paragraphs.constFirst().format);
        label->setText(paragraphs.constFirst().text);
    }
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Its full height at the width it gets, which the group's layout would not give it.
    label->installEventFilter(this);
    addWide(section, label);
    return label;
}

bool SettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    // The scroll area filters its own content widget too: only the labels are ours.
    auto* label = event->type() == QEvent::Resize ? qobject_cast<QLabel*>(watched) : nullptr;
    if (label) {
        const int height = label->heightForWidth(label->width());
        // Fixing the height causes another resize event. That one finds the minimum height already
        // equal and stops, which keeps this from looping.
        if (height > 0 && height != label->minimumHeight())
            label->setFixedHeight(height);
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace vt
