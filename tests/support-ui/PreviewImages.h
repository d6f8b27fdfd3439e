#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainter>

#include <cstdlib>

namespace vt::test {

/// The colours of the cells of nineCellSheet(), left to right.
inline const QList<QColor>& sheetCellColors()
{
    static const QList<QColor> colors{Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta,
                                      Qt::yellow, Qt::white, Qt::darkRed, Qt::darkBlue};
    return colors;
}

/// A contact sheet laid out as the ingest writes one: nine cells of 200 × 112 pixels in a
/// row, each filled with its colour of sheetCellColors().
inline QImage nineCellSheet()
{
    QImage sheet(9 * 200, 112, QImage::Format_RGB32);
    QPainter painter(&sheet);
    for (int i = 0; i < 9; ++i)
        painter.fillRect(i * 200, 0, 200, 112, sheetCellColors()[i]);
    return sheet;
}

/// A picture of one colour.
inline QImage solidImage(QColor color, QSize size = {160, 90})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

/// Whether two colours match within `tolerance` per channel (scaled edges blend a little).
inline bool nearColor(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace vt::test
