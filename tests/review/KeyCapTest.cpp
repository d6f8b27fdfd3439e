// The key caps of review mode: arrow keys drawn as large as the other caps' signs, in
// whatever font the caps have (a font without the arrows draws them from another font,
// a fraction of the size).

#include "review/KeyCap.h"

#include "support-ui/Screenshots.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Where the cap draws anything but its plate.
QRect inkOf(KeyCap& cap)
{
    const QImage image = cap.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor plate = image.pixelColor(image.width() / 2, 1);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.lightness() - plate.lightness()) > 60)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

TEST(KeyCap, ArrowKeysAreDrawnAsLargeAsTheOtherSigns)
{
    struct Case {
        const char* name;
        QFont font;
    };
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(40);
    QFont plain = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    plain.setPixelSize(40);
    QFont other = fixed;
    other.setFamily(QStringLiteral("Liberation Mono")); // where installed; the substitute otherwise
    for (const Case& c : {Case{"the fixed font", fixed}, Case{"the general font", plain}, Case{"another monospaced font", other}}) {
        SCOPED_TRACE(c.name);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* arrows = new KeyCap(QStringLiteral("←  →"), 3, QMargins(5, 1, 5, 1));
        auto* digits = new KeyCap(QStringLiteral("1–9"), 3, QMargins(5, 1, 5, 1));
        for (KeyCap* cap : {arrows, digits}) {
            cap->setFont(c.font);
            layout->addWidget(cap);
        }
        row.show();
        row.adjustSize();
        EXPECT_EQ(arrows->text(), QStringLiteral("←  →")); // what the legend says, for the accessibility bridge

        const QRect arrowInk = inkOf(*arrows);
        const QRect digitInk = inkOf(*digits);
        ASSERT_FALSE(arrowInk.isEmpty());
        ASSERT_FALSE(digitInk.isEmpty());
        const QFontMetrics metrics(c.font);
        // The arrows stand half the digits' height or more, and each is most of a letter wide.
        EXPECT_GE(arrowInk.height() * 2, digitInk.height()) << arrowInk.height() << " against " << digitInk.height();
        EXPECT_GE(arrowInk.width(), metrics.horizontalAdvance(QLatin1Char('M')) * 2) << arrowInk.width();
        // Inside their plate, with the plate's padding at both ends.
        EXPECT_GE(arrowInk.left(), 5);
        EXPECT_LE(arrowInk.right(), arrows->width() - 5);
        EXPECT_GE(arrows->height(), metrics.height());
        test::keepScreenshot(row, QStringLiteral("key-caps-%1.png").arg(QString::fromLatin1(c.name).replace(u' ', u'-')));
    }
}

} // namespace
} // namespace vt
