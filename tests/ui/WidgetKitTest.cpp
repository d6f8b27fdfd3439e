#include "support-ui/Screenshots.h"
#include "ui/BusyIndicator.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(EmptyStateView, ShowsItsSymbolAndTextsAsPlainText)
{
    IconProvider::installFallbackTheme();
    EmptyStateView view(QStringLiteral("film"), QStringLiteral("No <b>clips</b> in “A & B”"));
    const auto* title = view.findChild<QLabel*>(QStringLiteral("emptyStateTitle"));
    const auto* description = view.findChild<QLabel*>(QStringLiteral("emptyStateDescription"));
    ASSERT_TRUE(title && description);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.title(), QStringLiteral("No <b>clips</b> in “A & B”"));
    EXPECT_EQ(view.symbol(), QStringLiteral("film"));
    EXPECT_EQ(view.accessibleName(), view.title());
    view.show();
    EXPECT_FALSE(description->isVisible());

    view.setContent(QStringLiteral("magnifyingglass"), QStringLiteral("No Results"), QStringLiteral("Try <i>another</i> search."));
    EXPECT_TRUE(description->isVisible());
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.symbol(), QStringLiteral("magnifyingglass"));
}

// One recipe for a label in a text style and colour: a tone of the label's own palette,
// a fixed hue, or the palette's text colour; the text always plain.
TEST(StyledLabel, TakesItsStyleAndColourAndShowsTextLiterally)
{
    QWidget parent;
    QPalette dark = parent.palette();
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    parent.setPalette(dark);
    const QColor red = Appearance::color(Appearance::Hue::red);
    struct Case {
        const char* name;
        QLabel* label;
        Appearance::TextStyle style;
        QColor color;
    };
    const Case cases[] = {
        {"a tone of the parent's palette", styledLabel(QStringLiteral("<b>A</b> & B"), Appearance::TextStyle::callout, &Appearance::secondary, &parent),
         Appearance::TextStyle::callout, Appearance::secondary(dark)},
        {"the palette's own colour", styledLabel(QStringLiteral("<b>A</b> & B"), Appearance::TextStyle::title3, nullptr, &parent), Appearance::TextStyle::title3,
         dark.color(QPalette::WindowText)},
        {"a fixed hue", styledLabel(QStringLiteral("<b>A</b> & B"), Appearance::TextStyle::caption, red, &parent), Appearance::TextStyle::caption, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.label->parentWidget(), &parent);
        EXPECT_EQ(c.label->textFormat(), Qt::PlainText);
        EXPECT_EQ(c.label->text(), QStringLiteral("<b>A</b> & B"));
        EXPECT_EQ(c.label->font().pointSizeF(), Appearance::font(c.style, QApplication::font()).pointSizeF());
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), c.color);
    }
}

TEST(BusyIndicator, TurnsOnlyWhileRunningAndShown)
{
    QWidget window;
    auto* busy = new BusyIndicator(&window);
    window.show();
    const auto* timer = busy->findChild<QTimer*>();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    window.hide();
    EXPECT_FALSE(timer->isActive());
    window.show();
    EXPECT_TRUE(timer->isActive());
    busy->setRunning(false);
    EXPECT_FALSE(busy->isVisible());
    EXPECT_FALSE(timer->isActive());
    busy->setRunning(true);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(timer->isActive());
}

// A gallery of the kit's pieces, saved for a person to look at. Set
// VT_SCREENSHOT_DIR (and run under xvfb-run) to keep the pictures.
TEST(WidgetKitGallery, GrabsTheKitsPieces)
{
    IconProvider::installFallbackTheme();
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("widgetKitGallery"));
    auto* layout = new QVBoxLayout(&gallery);
    auto* buttons = new QHBoxLayout;
    QList<QToolButton*> symbolButtons;
    for (const char* symbol : {"film", "star", "star.fill", "tag", "magnifyingglass", "exclamationmark.triangle", "checkmark.circle.fill",
                               "sparkles", "square.on.square", "questionmark.circle", "lock", "folder"}) {
        auto* button = new QToolButton;
        IconProvider::apply(button, QString::fromLatin1(symbol));
        button->setIconSize(QSize(24, 24));
        PlainText::setToolTip(button, QString::fromLatin1(symbol));
        buttons->addWidget(button);
        symbolButtons.append(button);
    }
    layout->addLayout(buttons);
    auto* busyRow = new QHBoxLayout;
    busyRow->addWidget(new BusyIndicator);
    QLabel* loading = PlainText::label(QStringLiteral("Loading <clips> & tags…"));
    busyRow->addWidget(loading);
    busyRow->addStretch();
    layout->addLayout(busyRow);
    auto* empty = new EmptyStateView(QStringLiteral("film"), QStringLiteral("No Clips"),
                                     QStringLiteral("Add a library with File › New Library… to start. <b>Not bold</b> & literal."));
    layout->addWidget(empty);
    gallery.resize(640, 360);
    gallery.show();
    const QPixmap picture = test::keepScreenshot(gallery, QStringLiteral("widget-kit.png"));

    // Every symbol draws something from the fallback theme, and the texts stay literal.
    for (QToolButton* button : symbolButtons) {
        SCOPED_TRACE(button->toolTip().toStdString());
        ASSERT_FALSE(button->icon().isNull());
        EXPECT_GT(test::colourCount(button->icon().pixmap(QSize(24, 24))), 1);
    }
    EXPECT_EQ(loading->textFormat(), Qt::PlainText);
    EXPECT_EQ(loading->text(), QStringLiteral("Loading <clips> & tags…"));
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), QStringLiteral("No Clips"));
    EXPECT_GT(test::colourCount(picture), 8) << "the gallery was grabbed blank";
}

} // namespace
} // namespace vt
