#pragma once

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QWidget;

namespace vt::test {

/// The family of a font made for the tests whose digits differ in width, as many desktop
/// fonts' do ("1" narrower than "8"); the fonts installed here all draw even digits, so a
/// number drawn without monospaced digits would look right in them. Registered on first use.
QString unevenDigitsFamily();

/// Makes the uneven-digits family the application's font while it lives (widgets made in
/// that time take it), and puts the previous font back.
class UnevenDigitsFontScope {
public:
    UnevenDigitsFontScope();
    ~UnevenDigitsFontScope();
    UnevenDigitsFontScope(const UnevenDigitsFontScope&) = delete;
    UnevenDigitsFontScope& operator=(const UnevenDigitsFontScope&) = delete;

private:
    QFont m_previous;
};

/// One run of text as it was painted, with its font.
struct PaintedText {
    QString text;
    QFont font;
};

/// The texts that `paint` draws on a device of `size` that only records them.
QList<PaintedText> paintedTexts(const std::function<void(QPainter&)>& paint, QSize size);
/// The texts that `widget` and its children draw.
QList<PaintedText> paintedTexts(QWidget& widget);

} // namespace vt::test
