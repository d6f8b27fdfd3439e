#include "ui/ThumbnailImageView.h"

#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/PreviewImages.h"
#include "support/ScratchEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::FakeThumbnailCatalog;

using test::nearColor;
using test::nineCellSheet;
using test::solidImage;

const QList<QColor>& sheetColors = test::sheetCellColors();

class ThumbnailImageViewTest : public ::testing::Test {
protected:
    ThumbnailImageViewTest()
    {
        view.resize(180, 101);
        view.show();
    }

    void hover(qreal x)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50), view.mapToGlobal(QPointF(x, 50)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        settle();
    }

    void leave()
    {
        QEvent leaving(QEvent::Leave);
        QApplication::sendEvent(&view, &leaving);
        settle();
    }

    static void settle() { QCoreApplication::processEvents(); }

    QImage shown() { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QColor centre() { return shown().pixelColor(90, 50); }

    test::ScratchDataHome home;
    FakeThumbnailCatalog catalog;
    ThumbnailImageView view{&catalog};
    const QUuid clip = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
};

TEST_F(ThumbnailImageViewTest, PlaceholderFirstThenTheStillOnceARevisionBumpFindsIt)
{
    view.setAssetID(clip);
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 1);
    EXPECT_TRUE(view.state().still.isNull());
    const QColor placeholder = centre();
    EXPECT_FALSE(nearColor(placeholder, Qt::red));

    // The ingest writes the thumbnail; nothing looks until the revision moves.
    catalog.stills.insert(clip, solidImage(Qt::red));
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 1);
    catalog.setRevision(1);
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 2);
    EXPECT_TRUE(nearColor(centre(), Qt::red));
    EXPECT_EQ(view.reloadKey(), (ThumbnailImageView::ReloadKey{clip, 1}));

    // A still on show whose clip is in the catalogue's memory is kept without asking.
    catalog.setRevision(2);
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 2);

    // Once out of memory, the next revision asks again; a file that has gone gives the
    // placeholder back.
    catalog.evict(clip);
    catalog.stills.remove(clip);
    catalog.setRevision(3);
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 3);
    EXPECT_TRUE(view.state().still.isNull());
    EXPECT_TRUE(nearColor(centre(), placeholder));

    // A hidden view does not load; it looks again when shown.
    view.hide();
    catalog.stills.insert(clip, solidImage(Qt::blue));
    catalog.setRevision(4);
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 3);
    view.show();
    settle();
    EXPECT_EQ(catalog.imageRequests(clip), 4);
    EXPECT_TRUE(nearColor(centre(), Qt::blue));
}

TEST_F(ThumbnailImageViewTest, AnotherClipNeverShowsThePreviousClipsPicture)
{
    catalog.stills.insert(clip, solidImage(Qt::red));
    catalog.sheets.insert(clip, nineCellSheet());
    view.setAssetID(clip);
    hover(95);
    ASSERT_FALSE(view.state().contactSheet.isNull());
    ASSERT_EQ(view.state().scrubIndex, 4);

    // A reused view handed another clip, whose still is already in memory elsewhere: it
    // starts from nothing, so neither the old still nor the old sheet shows under it.
    catalog.stills.insert(other, solidImage(Qt::green));
    catalog.holdLoads = true;
    view.setAssetID(other);
    EXPECT_TRUE(view.state().still.isNull());
    EXPECT_TRUE(view.state().contactSheet.isNull());
    EXPECT_FALSE(view.state().scrubIndex.has_value());
    EXPECT_FALSE(nearColor(centre(), Qt::red));
    EXPECT_FALSE(nearColor(centre(), Qt::magenta));
    catalog.release();
    settle();
    EXPECT_TRUE(nearColor(centre(), Qt::green));

    // Loads still under way for a clip the view has left are dropped when they answer.
    const QUuid third = QUuid::createUuid();
    catalog.stills.insert(third, solidImage(Qt::blue));
    catalog.sheets.insert(third, nineCellSheet());
    view.setAssetID(third);
    hover(30); // the sheet load for the third clip waits too
    EXPECT_EQ(catalog.waitingLoads(), 2);
    const QUuid fourth = QUuid::createUuid(); // nothing stored for it
    view.setAssetID(fourth);
    catalog.release();
    settle();
    EXPECT_TRUE(view.state().still.isNull());
    EXPECT_TRUE(view.state().contactSheet.isNull());
    EXPECT_FALSE(nearColor(centre(), Qt::blue));
    EXPECT_FALSE(nearColor(centre(), Qt::red));
}

TEST_F(ThumbnailImageViewTest, HoveringShowsTheCellUnderThePointerWithTheBar)
{
    catalog.stills.insert(clip, solidImage(Qt::gray));
    catalog.sheets.insert(clip, nineCellSheet());
    view.setAssetID(clip);
    settle();

    // Before the sheet arrives the bar runs over the still.
    catalog.holdLoads = true;
    hover(95);
    EXPECT_EQ(view.state().scrubIndex, 4);
    EXPECT_TRUE(nearColor(centre(), Qt::gray));
    EXPECT_GT(shown().pixelColor(45, 100).lightness(), 220);
    catalog.holdLoads = false;
    catalog.release();
    settle();

    // Pointer at 95 of 180: frame 4, the bar half full.
    QImage picture = shown();
    EXPECT_TRUE(nearColor(picture.pixelColor(90, 50), sheetColors[4]));
    EXPECT_TRUE(nearColor(picture.pixelColor(5, 5), sheetColors[4]));
    EXPECT_GT(picture.pixelColor(45, 100).lightness(), 220);
    EXPECT_LT(picture.pixelColor(135, 100).lightness(), picture.pixelColor(135, 50).lightness());

    // Frames follow the pointer from the one sheet.
    const int sheetLoads = catalog.sheetRequests(clip);
    const struct {
        qreal x;
        int frame;
    } moves[] = {{100, 5}, {0, 0}, {180, 8}, {-40, 0}, {500, 8}, {21, 1}};
    for (const auto& move : moves) {
        hover(move.x);
        EXPECT_EQ(view.state().scrubIndex, move.frame) << move.x;
        EXPECT_TRUE(nearColor(centre(), sheetColors[move.frame])) << move.x;
    }
    EXPECT_EQ(catalog.sheetRequests(clip), sheetLoads);

    // Leaving brings the still back without a bar; the sheet stays for the next hover.
    leave();
    EXPECT_FALSE(view.state().scrubIndex.has_value());
    picture = shown();
    EXPECT_TRUE(nearColor(picture.pixelColor(90, 50), Qt::gray));
    EXPECT_TRUE(nearColor(picture.pixelColor(45, 100), Qt::gray));
    hover(150);
    EXPECT_TRUE(nearColor(centre(), sheetColors[7]));
    EXPECT_EQ(catalog.sheetRequests(clip), sheetLoads);
}

TEST_F(ThumbnailImageViewTest, PointerIsIgnoredWithoutScrubbingOrWidth)
{
    catalog.sheets.insert(clip, nineCellSheet());
    view.setAssetID(clip);
    view.setAllowsScrubbing(false);
    hover(95);
    EXPECT_FALSE(view.state().scrubIndex.has_value());
    EXPECT_EQ(catalog.sheetRequests(clip), 0);
    EXPECT_GT(shown().pixelColor(45, 100).lightness(), 0);   // the placeholder's faint fill
    EXPECT_LT(shown().pixelColor(45, 100).lightness(), 100); // and no bar

    view.setAllowsScrubbing(true);
    view.resize(0, 101);
    hover(10);
    EXPECT_FALSE(view.state().scrubIndex.has_value());
    EXPECT_EQ(catalog.sheetRequests(clip), 0);
}

TEST_F(ThumbnailImageViewTest, MissingSheetIsAskedForOnEveryMovementUnderTheMovingBar)
{
    catalog.stills.insert(clip, solidImage(Qt::gray));
    view.setAssetID(clip);
    settle();
    for (qreal x : {10.0, 60.0, 175.0}) {
        hover(x);
        EXPECT_TRUE(nearColor(centre(), Qt::gray));
    }
    EXPECT_EQ(catalog.sheetRequests(clip), 3);
    EXPECT_EQ(view.state().scrubIndex, 8);
    EXPECT_GT(shown().pixelColor(170, 100).lightness(), 220); // a full bar

    // A sheet made meanwhile is found by the next movement.
    catalog.sheets.insert(clip, nineCellSheet());
    hover(175);
    EXPECT_TRUE(nearColor(centre(), sheetColors[8]));
}

TEST(ThumbnailImageViewWithoutCatalogue, ShowsThePlaceholderAndTheBarButNoFrame)
{
    ThumbnailImageView view(nullptr);
    view.resize(180, 101);
    view.show();
    view.setAssetID(QUuid::createUuid());
    QMouseEvent move(QEvent::MouseMove, QPointF(170, 50), view.mapToGlobal(QPointF(170, 50)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.state().scrubIndex, 8);
    EXPECT_TRUE(view.state().still.isNull());
    EXPECT_TRUE(view.state().contactSheet.isNull());
    EXPECT_GT(view.grab().toImage().pixelColor(170, 100).lightness(), 220);
}

} // namespace
} // namespace vt
