#pragma once

#include "ui/Appearance.h"

#include <QColor>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

namespace vt {

/// A plain-text label in a text style, its text in `tone` of its palette (one of
/// Appearance's lesser levels, say) or, for none, in the palette's own text colour.
QLabel* styledLabel(const QString& text, Appearance::TextStyle style, QColor (*tone)(const QPalette&), QWidget* parent = nullptr);
/// A plain-text label in a text style, its text in a fixed colour (a hue of Appearance).
QLabel* styledLabel(const QString& text, Appearance::TextStyle style, const QColor& color, QWidget* parent = nullptr);

} // namespace vt
