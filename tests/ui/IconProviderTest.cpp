/*
 * Checks the way from a symbol name to a picture on screen. The fallback theme is installed once,
 * and the tests then look up names, read back the symbol recorded on a widget, and inspect tinted
 * and two-tone pixmaps pixel by pixel. Sizes are compared in logical points and in device pixels,
 * since a pixmap with the wrong ratio can look right in one of them. The final test changes the
 * process-wide theme name and puts it back.
 */
#include "ui/IconProvider.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

class IconProviderTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. That is enough because QIcon keeps its theme
    // names for the whole process.
    static void SetUpTestSuite()
    {
        // The offscreen platform names no theme of its own, like a bare desktop.
        IconProvider::installFallbackTheme();
    }
};

TEST_F(IconProviderTest, EverySymbolTheWindowsUseHasAnIconThroughTheFallbackTheme)
{
    // A symbol is covered just by being listed, so a newly used one has to be added here.
    const char* symbols[] = {
        "arrow.clockwise",
        "arrow.left",
        "arrow.turn.down.right",
        "arrow.up.left.and.arrow.down.right",
        "bolt.horizontal.circle",
        "bolt.horizontal.circle.fill",
        "bookmark.fill",
        "camera.metering.matrix",
        "checkmark",
        "checkmark.circle",
        "checkmark.circle.fill",
        "chevron.left",
        "chevron.right",
        "eye",
        "exclamationmark.triangle",
        "exclamationmark.triangle.fill",
        "externaldrive",
        "externaldrive.connected.to.line.below",
        "film",
        "film.stack",
        "folder",
        "internaldrive",
        "lock",
        "magnifyingglass",
        "minus.circle",
        "moon.zzz.fill",
        "paintpalette",
        "pause.fill",
        "play.circle.fill",
        "play.fill",
        "plus",
        "plus.circle",
        "questionmark",
        "questionmark.circle",
        "questionmark.folder",
        "rectangle.on.rectangle.angled",
        "sidebar.right",
        "sparkles",
        "square.on.square",
        "square.on.square.dashed",
        "square.stack.3d.up",
        "star",
        "star.fill",
        "tag",
        "xmark",
        "xmark.circle.fill",
        // The icons a collection can carry.
        "airplane",
        "bolt",
        "building.2",
        "camera",
        "car",
        "flame",
        "heart",
        "leaf",
        "moon",
        "mountain.2",
        "sun.max",
    };
    for (const char* symbol : symbols) {
        const QIcon icon = IconProvider::icon(QString::fromLatin1(symbol));
        // The message lists the theme names tried: an empty list means the symbol has no mapping,
        // a filled one that the theme lacks those icons.
        EXPECT_FALSE(icon.isNull()) << symbol << " (tried " << IconProvider::themeNames(QString::fromLatin1(symbol)).join(u',').toStdString() << ")";
        // An icon can be non-null and still give no picture, so one is rendered as well.
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << symbol;
    }
}

TEST_F(IconProviderTest, WidgetsRecordTheSymbolTheyShowEvenWithoutAnIcon)
{
    QToolButton button;
    QAction action;
    QLabel label;
    // Buttons and actions take an icon, while a label takes a pixmap and so needs a size.
    IconProvider::apply(&button, QStringLiteral("star.fill"));
    IconProvider::apply(&action, QStringLiteral("tag"));
    IconProvider::apply(&label, QStringLiteral("film"), QSize(32, 32));
    EXPECT_EQ(IconProvider::symbolOf(&button), QStringLiteral("star.fill"));
    EXPECT_EQ(IconProvider::symbolOf(&action), QStringLiteral("tag"));
    EXPECT_EQ(IconProvider::symbolOf(&label), QStringLiteral("film"));
    EXPECT_FALSE(button.icon().isNull());
    EXPECT_EQ(label.pixmap().size(), QSize(32, 32));

    // A stored symbol this version does not know (a collection's icon from a newer one).
    IconProvider::apply(&button, QStringLiteral("hare.fill"));
    // The unknown name is still recorded, so it can be read back.
    EXPECT_EQ(IconProvider::symbolOf(&button), QStringLiteral("hare.fill"));
    // The star set earlier must be gone, not left standing for a symbol it does not match.
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(IconProvider::themeNames(QStringLiteral("hare.fill")).isEmpty());
    // A null object is accepted and gives an empty name.
    EXPECT_TRUE(IconProvider::symbolOf(nullptr).isEmpty());
}

TEST_F(IconProviderTest, TintedPictureTakesTheColourAndKeepsTheShape)
{
    // A ring: opaque at its edge, clear in the middle and outside.
    QPixmap ring(32, 32);
    // A new QPixmap has undefined contents, so it is cleared before drawing.
    ring.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to an icon.
        QPainter painter(&ring);
        // The pen is centred on a circle of radius 12 around (16, 16), so its width of 6 paints
        // from radius 9 to 15.
        painter.setPen(QPen(Qt::black, 6));
        painter.drawEllipse(QRect(4, 4, 24, 24));
    }
    const QColor orange(255, 149, 0);
    // 16 points at ratio 2 make 32 pixels, the ring's own size, so the coordinates below match the
    // drawing.
    const QImage tinted = IconProvider::tintedPixmap(QIcon(ring), QSize(16, 16), orange, 2).toImage();
    EXPECT_EQ(tinted.size(), QSize(32, 32)); // two device pixels per point
    EXPECT_EQ(tinted.devicePixelRatio(), 2);
    // This pixel is about 13 from the centre, in the middle of the stroke, away from its softened
    // edges.
    const QColor edge = tinted.pixelColor(16, 3);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_EQ(edge.rgb(), orange.rgb());
    EXPECT_EQ(tinted.pixelColor(16, 16).alpha(), 0);
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);

    // An empty icon gives a null pixmap, not a blank or plain coloured square.
    EXPECT_TRUE(IconProvider::tintedPixmap(QIcon(), QSize(16, 16), orange).isNull());
    QLabel label;
    IconProvider::apply(&label, QStringLiteral("bolt.horizontal.circle.fill"), QSize(16, 16), orange);
    EXPECT_EQ(IconProvider::symbolOf(&label), QStringLiteral("bolt.horizontal.circle.fill"));
    EXPECT_FALSE(label.pixmap().isNull());
}

TEST_F(IconProviderTest, AFilledCircleSymbolIsDrawnInTwoTones)
{
    // An alpha of 115 out of 255 is about 45 %.
    const QColor veil(0, 0, 0, 115);
    // Both ratios are passed in, so the two densities are covered whatever the screen's own ratio
    // is.
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap pixmap = IconProvider::circledPixmap(QStringLiteral("play.circle.fill"), QSize(44, 44), Qt::white, veil, ratio);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(44, 44));
        const QImage image = pixmap.toImage();
        // Takes logical points and scales them to pixels: (22, 40) reads pixel (44, 80) at ratio
        // 2, so the same points serve both ratios.
        const auto at = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        // The symbol in the middle, white and opaque.
        EXPECT_EQ(at(22, 22), QColor(Qt::white));
        // Around it, still inside the circle: the second tone, black at 45 %.
        for (const QPointF inside : {QPointF(22, 40), QPointF(22, 4), QPointF(6, 22), QPointF(39, 22)}) {
            // These points lie 16 to 18 from the centre: inside the radius of 22 but clear of the
            // symbol.
            const QColor colour = at(inside.x(), inside.y());
            // rgb() reports an opaque alpha in its top byte, so the mask leaves the colour alone.
            EXPECT_EQ(colour.rgb() & 0xffffff, 0u) << inside.x() << "," << inside.y();
            // The tolerance of 2 allows for rounding when the veil is painted.
            EXPECT_NEAR(colour.alpha(), 115, 2) << inside.x() << "," << inside.y();
        }
        // Outside the circle: nothing.
        EXPECT_EQ(at(1, 1).alpha(), 0);
        // Both corner points are about 30 from the centre, well past the radius of 22.
        EXPECT_EQ(at(43, 43).alpha(), 0);
        // The symbol sits in the middle of the circle: what it draws is centred.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        // The bounds start inside out, so the first white pixel sets all four. Pixels blended with
        // the veil at the symbol's edge are not pure white and are skipped.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) != QColor(Qt::white))
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        // If no white pixel was found, right is still -1 and the checks below would mean nothing.
        ASSERT_GT(right, left);
        EXPECT_GT(right - left, int(10 * ratio)) << "the symbol is about half the circle wide";
        // The 1 is added because right is the last pixel included: columns 16 to 27 span 16 to 28,
        // whose centre is 22. Dividing by the ratio returns to logical points.
        EXPECT_NEAR((left + right + 1) / 2.0 / ratio, 22, 1.5);
        EXPECT_NEAR((top + bottom + 1) / 2.0 / ratio, 22, 1.5);
    }

    // Only filled circles, and only those whose inner symbol has an icon.
    EXPECT_TRUE(IconProvider::circledPixmap(QStringLiteral("play.fill"), QSize(44, 44), Qt::white, veil).isNull());
    EXPECT_TRUE(IconProvider::circledPixmap(QStringLiteral("hare.circle.fill"), QSize(44, 44), Qt::white, veil).isNull());
    QToolButton button;
    // applyCircled takes no size argument, so the button's icon size is set first.
    button.setIconSize(QSize(44, 44));
    IconProvider::applyCircled(&button, QStringLiteral("play.circle.fill"), Qt::white, veil);
    EXPECT_EQ(IconProvider::symbolOf(&button), QStringLiteral("play.circle.fill"));
    EXPECT_FALSE(button.icon().isNull());
}

// Also run with QT_SCALE_FACTOR=2 (the ctest "IconsAtTwiceTheScale"), where the
// application's own ratio is 2 and a size given in device pixels would be scaled twice.
TEST_F(IconProviderTest, IconsKeepTheirLogicalSizeAtEveryScale)
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty()) {
        // Makes sure the variable took effect; otherwise the scaled run would pass while testing
        // ratio 1.
        ASSERT_EQ(qApp->devicePixelRatio(), scale.toDouble());
    }
    const qreal appRatio = qApp->devicePixelRatio();

    const struct {
        const char* symbol;
        QSize size;
        qreal ratio;
    } cases[] = {
        {"magnifyingglass", {14, 14}, 1},
        {"magnifyingglass", {14, 14}, 2},
        {"tag", {14, 14}, 2},
        {"square.on.square", {9, 9}, 2},
        {"checkmark.circle.fill", {16, 16}, 1},
        {"checkmark.circle.fill", {16, 16}, 2},
        {"checkmark", {12, 12}, 1.5},
        {"star.fill", {11, 11}, 3},
    };
    for (const auto& c : cases) {
        // The ratio is given explicitly, so the application's own must not be multiplied in: 16
        // points at ratio 1 stay 16 pixels even when the application runs at 2.
        const QPixmap tinted = IconProvider::tintedPixmap(IconProvider::icon(QString::fromLatin1(c.symbol)), c.size, Qt::red, c.ratio);
        EXPECT_EQ(tinted.devicePixelRatio(), c.ratio) << c.symbol << " at " << c.ratio;
        EXPECT_EQ(tinted.deviceIndependentSize(), QSizeF(c.size)) << c.symbol << " at " << c.ratio;
        // 14 points at ratio 2 are 28 pixels, and 12 at 1.5 are 18.
        EXPECT_EQ(tinted.size(), (QSizeF(c.size) * c.ratio).toSize()) << c.symbol << " at " << c.ratio;
    }

    // Labels take the ratio of the screen they are on: the picture's logical size is the one asked for.
    for (const auto& c : cases) {
        QLabel plain;
        QLabel tinted;
        IconProvider::apply(&plain, QString::fromLatin1(c.symbol), c.size);
        IconProvider::apply(&tinted, QString::fromLatin1(c.symbol), c.size, Qt::blue);
        // One label is given a colour and the other is not; both must end up with the same logical
        // size and ratio.
        for (const QLabel* label : {&plain, &tinted}) {
            EXPECT_EQ(label->pixmap().deviceIndependentSize(), QSizeF(c.size)) << c.symbol;
            EXPECT_EQ(label->pixmap().devicePixelRatio(), appRatio) << c.symbol;
        }
    }
}

TEST_F(IconProviderTest, FallbackDoesNotOverrideTheDesktopsOwnTheme)
{
    // The theme name is shared by the process, so it is saved here and restored at the end for the
    // other tests.
    const QString before = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    IconProvider::installFallbackTheme();
    // Just names are compared, so no icon of that theme has to load.
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    // Qt turns to the fallback theme for icons the current theme lacks, so both names can be set
    // together.
    EXPECT_EQ(QIcon::fallbackThemeName(), QStringLiteral("breeze"));
    // EXPECT_EQ does not end the test, so this runs even when a check above fails.
    QIcon::setThemeName(before);
}

} // namespace
} // namespace vt
