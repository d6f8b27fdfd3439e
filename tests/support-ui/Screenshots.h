#pragma once

#include <QDir>
#include <QPixmap>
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

} // namespace vt::test
