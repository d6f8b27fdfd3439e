/*
 * Configures a label once, at construction, taking its font and secondary colour from the
 * application's settings at that moment.
 */
#include "inspector/InspectorSectionHeader.h"

#include "ui/Appearance.h"

#include <QApplication>

namespace vt {

InspectorSectionHeader::InspectorSectionHeader(const QString& title, QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("inspectorSectionHeader"));
    // Set before the text, so that markup in a title shows literally.
    setTextFormat(Qt::PlainText);
    setText(title);
    QFont font = Appearance::font(Appearance::TextStyle::subheadline, QApplication::font());
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    setFont(font);
    QPalette palette = QApplication::palette(this);
    palette.setColor(QPalette::WindowText, Appearance::secondary(palette));
    setPalette(palette);
}

} // namespace vt
