#include "ui/IconProvider.h"

#include <QAction>
#include <QLabel>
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
        "bolt.horizontal.circle.fill", "bookmark.fill", "checkmark", "checkmark.circle", "checkmark.circle.fill", "chevron.left",
        "chevron.right", "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive.connected.to.line.below", "film",
        "film.stack", "folder", "lock", "magnifyingglass", "minus.circle", "moon.zzz.fill", "paintpalette", "play.circle.fill", "plus",
        "plus.circle", "questionmark.circle", "questionmark.folder", "rectangle.on.rectangle.angled", "sidebar.right", "sparkles",
        "square.on.square", "square.on.square.dashed", "square.stack.3d.up", "star", "star.fill", "tag", "xmark", "xmark.circle.fill",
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
