#include "ui/IconProvider.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vt {
namespace {

class IconProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The offscreen platform names no theme of its own, like a bare desktop.
        IconProvider::installFallbackTheme();
    }
};

TEST_F(IconProviderTest, EverySymbolTheWindowsUseHasAnIconThroughTheFallbackTheme)
{
    const char* symbols[] = {
        "arrow.clockwise", "arrow.left", "arrow.turn.down.right", "arrow.up.left.and.arrow.down.right", "bolt.horizontal.circle",
        "bolt.horizontal.circle.fill", "bookmark.fill", "camera.metering.matrix", "checkmark", "checkmark.circle", "checkmark.circle.fill", "chevron.left",
        "chevron.right", "eye", "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive", "externaldrive.connected.to.line.below", "film",
        "film.stack", "folder", "internaldrive", "lock", "magnifyingglass", "minus.circle", "moon.zzz.fill", "paintpalette", "play.circle.fill", "plus",
        "plus.circle", "questionmark", "questionmark.circle", "questionmark.folder", "rectangle.on.rectangle.angled", "sidebar.right", "sparkles",
        "square.on.square", "square.on.square.dashed", "square.stack.3d.up", "star", "star.fill", "tag", "xmark", "xmark.circle.fill",
        // The icons a collection can carry.
        "airplane", "bolt", "building.2", "camera", "car", "flame", "heart", "leaf", "moon", "mountain.2", "sun.max",
    };
    for (const char* symbol : symbols) {
        const QIcon icon = IconProvider::icon(QString::fromLatin1(symbol));
        EXPECT_FALSE(icon.isNull()) << symbol << " (tried " << IconProvider::themeNames(QString::fromLatin1(symbol)).join(u',').toStdString() << ")";
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << symbol;
    }
}

TEST_F(IconProviderTest, WidgetsRecordTheSymbolTheyShowEvenWithoutAnIcon)
{
    QToolButton button;
    QAction action;
    QLabel label;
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
    EXPECT_EQ(IconProvider::symbolOf(&button), QStringLiteral("hare.fill"));
    EXPECT_TRUE(button.icon().isNull());
    EXPECT_TRUE(IconProvider::themeNames(QStringLiteral("hare.fill")).isEmpty());
    EXPECT_TRUE(IconProvider::symbolOf(nullptr).isEmpty());
}

TEST_F(IconProviderTest, TintedPictureTakesTheColourAndKeepsTheShape)
{
    // A ring: opaque at its edge, clear in the middle and outside.
    QPixmap ring(32, 32);
    ring.fill(Qt::transparent);
    {
        QPainter painter(&ring);
        painter.setPen(QPen(Qt::black, 6));
        painter.drawEllipse(QRect(4, 4, 24, 24));
    }
    const QColor orange(255, 149, 0);
    const QImage tinted = IconProvider::tintedPixmap(QIcon(ring), QSize(16, 16), orange, 2).toImage();
    EXPECT_EQ(tinted.size(), QSize(32, 32)); // two device pixels per point
    EXPECT_EQ(tinted.devicePixelRatio(), 2);
    const QColor edge = tinted.pixelColor(16, 3);
    EXPECT_EQ(edge.alpha(), 255);
    EXPECT_EQ(edge.rgb(), orange.rgb());
    EXPECT_EQ(tinted.pixelColor(16, 16).alpha(), 0);
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);

    EXPECT_TRUE(IconProvider::tintedPixmap(QIcon(), QSize(16, 16), orange).isNull());
    QLabel label;
    IconProvider::apply(&label, QStringLiteral("bolt.horizontal.circle.fill"), QSize(16, 16), orange);
    EXPECT_EQ(IconProvider::symbolOf(&label), QStringLiteral("bolt.horizontal.circle.fill"));
    EXPECT_FALSE(label.pixmap().isNull());
}

TEST_F(IconProviderTest, FallbackDoesNotOverrideTheDesktopsOwnTheme)
{
    const QString before = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    IconProvider::installFallbackTheme();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("Adwaita"));
    EXPECT_EQ(QIcon::fallbackThemeName(), QStringLiteral("breeze"));
    QIcon::setThemeName(before);
}

} // namespace
} // namespace vt
