#include "ui/StyledLabel.h"

#include "ui/PlainText.h"

#include <QApplication>
#include <QLabel>

namespace vt {

QLabel* styledLabel(const QString& text, Appearance::TextStyle style, QColor (*tone)(const QPalette&), QWidget* parent)
{
    QLabel* label = PlainText::label(text, parent);
    label->setFont(Appearance::font(style, QApplication::font()));
    if (tone) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, tone(palette));
        label->setPalette(palette);
    }
    return label;
}

} // namespace vt
