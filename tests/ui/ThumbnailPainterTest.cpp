#include "ui/ThumbnailPainter.h"

#include "support-ui/PreviewImages.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vt::ContactSheetFrame;
using vt::ScrubPositionBar;
using vt::ThumbnailPainter;

namespace {

using vt::test::nearColor;
using vt::test::nineCellSheet;

const QList<QColor>& cellColors = vt::test::sheetCellColors();

QImage paint(const ThumbnailPainter::State& state, QSize size = {180, 101}, const ThumbnailPainter& painter = ThumbnailPainter())
{
    QImage canvas(size, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    painter.paint(p, QRectF(QPointF(), QSizeF(size)), state);
    return canvas;
}

} // namespace

TEST(ThumbnailScrubTest, PointerPositionPicksOneOfNineFramesAndTheBarFollows)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        double width;
        std::optional<int> frame;
    } const cases[] = {
        {95, 180, 4},
        {100, 180, 5},
        {0, 180, 0},
        {180, 180, 8},
        {19.99, 180, 0},
        {20, 180, 1},
        {179.9, 180, 8},
        {-20, 180, 0},
        {400, 180, 8},
        {nan, 180, 0},
        {50, 0, std::nullopt},
        {50, -10, std::nullopt},
        {50, nan, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " width " << c.width);
        EXPECT_EQ(ThumbnailPainter::scrubIndex(c.x, c.width), c.frame);
    }

    struct BarCase {
        int frame;
        double fraction;
    } const bars[] = {{0, 0.0}, {4, 0.5}, {5, 0.625}, {8, 1.0}};
    for (const BarCase& c : bars)
        EXPECT_DOUBLE_EQ(ThumbnailPainter::barFraction(c.frame), c.fraction) << "frame " << c.frame;
}

TEST(ThumbnailScrubTest, BarRunsAlongTheBottomFromTheLeadingEdge)
{
    const QRectF area(10, 20, 180, 101);
    struct Case {
        double fraction;
        double fillWidth;
    } const cases[] = {{0, 0}, {0.5, 90}, {0.625, 112.5}, {1, 180}, {1.5, 180}, {-1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fraction " << c.fraction);
        const ScrubPositionBar bar{c.fraction};
        EXPECT_EQ(bar.track(area), QRectF(10, 119, 180, 2));
        EXPECT_EQ(bar.fill(area), QRectF(10, 119, c.fillWidth, 2));
    }
}

TEST(ThumbnailScrubTest, FrameIsTheIndexedColumnOfTheSheetFittedIntoTheView)
{
    struct Case {
        const char* what;
        QSize sheet;
        int index;
        QSizeF view;
        QRectF source;
        QRectF target;
    } const cases[] = {
        // Cells of the view's aspect ratio: the column is exactly the cell, filling the view.
        {"matching cells", {1800, 100}, 4, {200, 100}, {800, 0, 200, 100}, {0, 0, 200, 100}},
        {"first cell", {1800, 100}, 0, {200, 100}, {0, 0, 200, 100}, {0, 0, 200, 100}},
        {"last cell", {1800, 100}, 8, {200, 100}, {1600, 0, 200, 100}, {0, 0, 200, 100}},
        {"matching cells at half size", {1800, 100}, 3, {100, 50}, {600, 0, 200, 100}, {0, 0, 100, 50}},
        // A portrait clip's cells (200 × 356) stand whole in a 16:9 view, black left and right.
        {"portrait cells", {1800, 356}, 2, {160, 90}, {400, 0, 200, 356}, {80 - 200 * 90.0 / 356 / 2, 0, 200 * 90.0 / 356, 90}},
        // A clip wider than 16:9 (cells of 200 × 83): black above and below.
        {"wide cells", {1800, 83}, 5, {160, 90}, {1000, 0, 200, 83}, {0, 45 - 83 * 0.8 / 2, 160, 83 * 0.8}},
        // Four cells are still cut into nine equal columns, each shown whole.
        {"four cells", {800, 100}, 1, {180, 100}, {800.0 / 9, 0, 800.0 / 9, 100}, {90 - 400.0 / 9, 0, 800.0 / 9, 100}},
    };
    const auto expectNear = [](const QRectF& actual, const QRectF& expected) {
        EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
        EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
        EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
        EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage sheet(c.sheet, QImage::Format_RGB32);
        const ContactSheetFrame frame{sheet, c.index, 9, c.view};
        expectNear(frame.sourceRect(), c.source);
        expectNear(frame.targetRect(QRectF(QPointF(), c.view)), c.target);
    }
    EXPECT_TRUE((ContactSheetFrame{QImage(), 0, 9, {180, 100}}.sourceRect().isEmpty()));
    EXPECT_TRUE((ContactSheetFrame{nineCellSheet(), 0, 9, {0, 100}}.sourceRect().isEmpty()));
}

TEST(ThumbnailPainterTest, APortraitClipsFramesAreShownWholeLikeItsStill)
{
    // Nine portrait cells of 200 × 356, each with a white band along its top and its own colour below.
    QImage sheet(9 * 200, 356, QImage::Format_RGB32);
    {
        QPainter p(&sheet);
        for (int i = 0; i < 9; ++i) {
            p.fillRect(i * 200, 0, 200, 356, cellColors[i]);
            p.fillRect(i * 200, 0, 200, 40, Qt::white);
        }
    }
    const QImage shown = paint({QImage(), sheet, 2}, {160, 90});
    const QRectF fitted = ThumbnailPainter::fittedRect(QSizeF(200, 356), QRectF(0, 0, 160, 90));
    EXPECT_EQ(shown.pixelColor(10, 45), QColor(Qt::black)) << "black beside the frame";
    EXPECT_EQ(shown.pixelColor(150, 45), QColor(Qt::black));
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 45), cellColors[2]));
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 3), Qt::white)) << "the top of the frame is not cut off";
    EXPECT_TRUE(nearColor(shown.pixelColor(int(fitted.left()) + 2, 45), cellColors[2]));
}

TEST(ThumbnailPainterTest, HoveredFrameShowsItsCellWithTheBarOverIt)
{
    const QImage sheet = nineCellSheet();
    for (int frame = 0; frame < 9; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        const QImage shown = paint({QImage(), sheet, frame});
        EXPECT_TRUE(nearColor(shown.pixelColor(90, 50), cellColors[frame]));
        EXPECT_TRUE(nearColor(shown.pixelColor(2, 2), cellColors[frame]));
        EXPECT_TRUE(nearColor(shown.pixelColor(177, 97), cellColors[frame]));
    }

    // Frame 4 at 180 points: the white fill ends at x = 90 on the bottom row, the dark track
    // runs on to the right edge.
    const QImage shown = paint({QImage(), sheet, 4});
    const QColor filled = shown.pixelColor(45, 100);
    const QColor track = shown.pixelColor(135, 100);
    EXPECT_GT(filled.lightness(), 220);
    EXPECT_LT(track.lightness(), shown.pixelColor(135, 50).lightness());
    EXPECT_GT(shown.pixelColor(89, 100).lightness(), 220);
    EXPECT_LT(shown.pixelColor(91, 100).lightness(), 200);
}

TEST(ThumbnailPainterTest, StillIsFittedOnBlackAndTheSheetOnlyShowsWhileScrubbing)
{
    QImage portrait(90, 160, QImage::Format_RGB32);
    portrait.fill(Qt::red);
    QImage panorama(400, 100, QImage::Format_RGB32);
    panorama.fill(Qt::green);

    // A portrait still in a 16:9 view: black bars left and right.
    QImage shown = paint({portrait, QImage(), std::nullopt}, {160, 90});
    EXPECT_EQ(ThumbnailPainter::fittedRect(portrait.size(), QRectF(0, 0, 160, 90)), QRectF(54.6875, 0, 50.625, 90));
    EXPECT_EQ(shown.pixelColor(10, 45), QColor(Qt::black));
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 45), Qt::red));
    EXPECT_EQ(shown.pixelColor(150, 45), QColor(Qt::black));

    // A still wider than 16:9: black bars above and below.
    shown = paint({panorama, QImage(), std::nullopt}, {160, 90});
    EXPECT_EQ(shown.pixelColor(80, 3), QColor(Qt::black));
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 45), Qt::green));
    EXPECT_EQ(shown.pixelColor(80, 87), QColor(Qt::black));

    // A sheet held without a scrub position leaves the still on show, with no bar.
    shown = paint({panorama, nineCellSheet(), std::nullopt}, {160, 90});
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 45), Qt::green));
    EXPECT_EQ(shown.pixelColor(80, 89), QColor(Qt::black));

    // A scrub position without a sheet: the still stays under the bar.
    shown = paint({panorama, QImage(), 8}, {160, 90});
    EXPECT_TRUE(nearColor(shown.pixelColor(80, 45), Qt::green));
    EXPECT_GT(shown.pixelColor(80, 89).lightness(), 220);
}

TEST(ThumbnailPainterTest, PlaceholderCentresItsSymbolAndNothingLeavesTheRectangle)
{
    QPixmap symbol(32, 32);
    symbol.fill(Qt::black); // recoloured to the placeholder's symbol shade when drawn
    const ThumbnailPainter painter{QIcon(symbol)};

    QImage canvas(300, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    {
        QPainter p(&canvas);
        painter.paint(p, QRectF(50, 40, 160, 90), {QImage(), nineCellSheet(), std::nullopt});
    }
    const QColor fill = canvas.pixelColor(55, 45);
    const QColor centre = canvas.pixelColor(130, 85);
    EXPECT_EQ(fill.alpha(), 255);
    EXPECT_GT(fill.lightness(), 0);                       // the faint fill over black
    EXPECT_GT(centre.lightness(), fill.lightness() + 20); // the brighter symbol in the middle
    // Outside the rectangle nothing is drawn.
    EXPECT_EQ(canvas.pixelColor(49, 85).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(210, 85).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(130, 39).alpha(), 0);
    EXPECT_EQ(canvas.pixelColor(130, 130).alpha(), 0);
}
