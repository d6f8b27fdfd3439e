#pragma once

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace vt::test {

/// Grabs `widget` whole and, when VT_SCREENSHOT_DIR names a folder, saves the picture there
/// as `fileName` for a person to look at (run under xvfb-run for the desktop's rendering).
inline QPixmap keepScreenshot(QWidget& widget, const QString& fileName)
{
    const QPixmap picture = widget.grab();
    EXPECT_EQ(picture.size(), widget.size() * picture.devicePixelRatio());
    const QString folder = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(folder + QLatin1Char('/') + fileName)) << fileName.toStdString();
    }
    return picture;
}

/// How many different colours a picture holds, counted up to `limit`: a blank
/// or single-colour grab holds one.
inline int colourCount(const QPixmap& picture, int limit = 64)
{
    const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < limit; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width() && seen.size() < limit; ++x)
            seen.insert(line[x]);
    }
    return int(seen.size());
}

} // namespace vt::test
