#include "support-ui/Screenshots.h"
#include "ui/BusyIndicator.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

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

// A small screen at twice the scale (1280 × 720 at 200 %) leaves the empty states little
// room: the panes below are the main window's there, measured from its layout. Every text
// must be readable whole: wrapped within the pane's width, never narrower than its longest
// word, and scrolled into sight where the pane is too short for all of it.
TEST(EmptyStateView, EveryTextCanBeReadWholeInASmallPane)
{
    IconProvider::installFallbackTheme();
    const struct {
        const char* name;
        QSize pane;
        const char* title;
        const char* description;
        std::optional<bool> scrolls;
    } cases[] = {
        {"the clip grid", QSize(166, 189), "No clips yet",
         "Create a library and point it at a folder. Vellumtrove scans every subfolder and catalogues the footage it finds "
         "— your files stay exactly where they are.",
         true},
        {"the inspector", QSize(320, 284), "No Selection", "Select a clip to see its details.", false},
        {"a pane narrower than the longest word", QSize(40, 400), "Nothing to review", "", std::nullopt},
        {"a roomy pane", QSize(640, 400), "No clips yet", "A description that fits on a line or two.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget pane;
        auto* layout = new QVBoxLayout(&pane);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new EmptyStateView(QStringLiteral("film.stack"), QString::fromUtf8(c.title), QString::fromUtf8(c.description));
        layout->addWidget(view);
        pane.resize(c.pane);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QCoreApplication::processEvents();
        test::keepScreenshot(pane, QStringLiteral("empty-state-in-%1.png").arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // A pane can be given less width than the texts need, never less height.
        EXPECT_EQ(pane.height(), c.pane.height());

        auto* area = view->findChild<QScrollArea*>();
        if (c.scrolls) {
            const bool scrolls = area && area->verticalScrollBar()->isVisible();
            EXPECT_EQ(scrolls, *c.scrolls) << (*c.scrolls ? "nothing shows that there is more below" : "a scroll bar where everything fits");
        }
        for (QLabel* label : view->findChildren<QLabel*>()) {
            if (label->isHidden())
                continue;
            SCOPED_TRACE(label->objectName().toStdString());
            EXPECT_LE(label->minimumSizeHint().width(), label->width()) << "a word or the symbol is cut across";
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "lines cut off below";
            else
                EXPECT_LE(label->sizeHint().height(), label->height());
            // Scrolled to, its first and its last line each come into sight whole inside the pane.
            for (const int y : {0, label->height() - 1}) {
                if (area) {
                    const QPoint at = label->mapTo(area->widget(), QPoint(0, y));
                    // A margin of one: the area counts the row at `y` as the first out of sight.
                    area->ensureVisible(at.x(), at.y(), 0, 1);
                }
                const QRect shown(label->mapTo(&pane, QPoint()), label->size());
                EXPECT_TRUE(label->visibleRegion().contains(QRect(0, y, label->width(), 1)))
                    << "row " << y << " of " << shown.x() << "," << shown.y() << " " << shown.width() << " × " << shown.height()
                    << " in a pane of " << pane.width() << " × " << pane.height();
            }
        }
    }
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
