/*
 * Stacks a header it creates above the caller's widget in a column without margins.
 */
#include "inspector/InspectorSection.h"

#include "inspector/InspectorSectionHeader.h"

#include <QVBoxLayout>

namespace vt {

InspectorSection::InspectorSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_header(new InspectorSectionHeader(title, this))
    , m_content(content)
{
    setObjectName(QStringLiteral("inspectorSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(m_header, 0, Qt::AlignLeft);
    // A null content leaves the header alone; otherwise the layout makes the section its parent.
    if (m_content)
        layout->addWidget(m_content);
}

} // namespace vt
