#include "browser/ClipCell.h"
#include "browser/ClipCollectionView.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "tags/ClipList.h"
#include "ui/ColorProfileBadge.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace vt {
namespace {

// Runs what the view has asked for so far: it looks at what came into view in a
// zero-time timer after the layout a change asks for. A timer started after that
// one fires after it; two rounds also cover a check that a layout event asked for.
void runChecksAskedFor()
{
    for (int round = 0; round < 2; ++round) {
        QObject context;
        bool ran = false;
        QTimer::singleShot(0, &context, [&ran] { ran = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 2000));
    }
}

// The grid over clips of a real catalogue, read as the owner reads them: the ordered
// ids of a library, then the list items of those ids.
class ClipCollectionViewTest : public test::UiCatalogueFixture {
protected:
    ClipCollectionViewTest()
    {
        IconProvider::installFallbackTheme();
        library = catalogue.addLibrary(QStringLiteral("Shoot"));
    }

    Asset add(test::CatalogueBuilder::Clip clip)
    {
        clip.addedSeconds = ++m_added;
        return catalogue.addClip(library, clip);
    }
    Asset add(const QString& relativePath)
    {
        test::CatalogueBuilder::Clip clip{};
        clip.relativePath = relativePath;
        return add(clip);
    }

    QList<QUuid> ids() const
    {
        return database.pool->readSync([&](db::Connection& db) { return ClipList::ids(db, ClipListScope::library(library.id)); });
    }
    QList<AssetListItem> items(const QList<QUuid>& ids) const
    {
        return database.pool->readSync([&](db::Connection& db) { return ClipList::items(db, ids); });
    }
    QList<AssetListItem> items() const { return items(ids()); }

    /// A shown grid `width` × `height` points.
    std::unique_ptr<ClipCollectionView> makeView(int width, int height, ThumbnailCatalog* thumbnails = nullptr)
    {
        auto view = std::make_unique<ClipCollectionView>(thumbnails);
        view->resize(width, height);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    static QPoint centreOf(ClipCollectionView& view, int row) { return view.tileRect(row).center().toPoint(); }

    Library library;

private:
    int m_added = 0;
};

TEST_F(ClipCollectionViewTest, LaysOutTheTilesOfTheGeometryWithTheirSpacing)
{
    for (int i = 0; i < 10; ++i)
        add(QStringLiteral("A%1.mov").arg(i));
    auto view = makeView(1000, 600);
    view->setItems(items());
    // The grid's width is the view's, less the scroll bar.
    const int bounds = view->width() - view->verticalScrollBar()->width();
    const auto expected = ClipTileGeometry::forWidth(bounds, 220);
    ASSERT_TRUE(expected);
    EXPECT_EQ(view->tileGeometry().columns, expected->columns);
    EXPECT_EQ(view->tileGeometry().tileSize, expected->tileSize);

    const QRectF first = view->tileRect(0);
    const QRectF second = view->tileRect(1);
    const QRectF below = view->tileRect(expected->columns);
    EXPECT_EQ(first.size(), expected->tileSize);
    EXPECT_EQ(view->viewport()->mapTo(view.get(), first.topLeft().toPoint()), QPoint(16, 16));
    EXPECT_DOUBLE_EQ(second.left() - first.right(), 16);
    EXPECT_DOUBLE_EQ(below.left(), first.left());
    EXPECT_NEAR(below.top() - first.bottom(), 16, 1); // the tile height rounds up to whole points

    view->setItemWidth(140);
    EXPECT_EQ(view->tileGeometry().tileSize, ClipTileGeometry::forWidth(bounds, 140)->tileSize);
    view->resize(400, 600);
    EXPECT_EQ(view->tileGeometry().columns, ClipTileGeometry::forWidth(view->width() - view->verticalScrollBar()->width(), 140)->columns);
}

// Every width shows the geometry's columns, also where a row of tiles fills the grid's
// width to the pixel (1280 points with tiles of 220: five tiles of 234 and their spacing).
TEST_F(ClipCollectionViewTest, ShowsTheGeometrysColumnsAtEveryWidth)
{
    for (int i = 0; i < 16; ++i)
        add(QStringLiteral("B%1.mov").arg(i));
    auto view = makeView(1280, 600);
    view->setItems(items());
    for (const qreal preferred : {140.0, 220.0, 360.0}) {
        view->setItemWidth(preferred);
        for (int width = 360; width <= 1700; width += 3) {
            view->resize(width, 600);
            const int columns = view->tileGeometry().columns;
            ASSERT_LT(columns, view->clips().rowCount());
            const qreal top = view->tileRect(0).top();
            EXPECT_EQ(view->tileRect(columns - 1).top(), top) << width << " points, tiles of " << preferred;
            EXPECT_GT(view->tileRect(columns).top(), top) << width << " points, tiles of " << preferred;
            EXPECT_EQ(view->tileRect(columns).left(), view->tileRect(0).left());
        }
    }
    view->resize(1280, 600);
    view->setItemWidth(220);
    EXPECT_EQ(view->tileGeometry().columns, 5);
    EXPECT_EQ(view->tileRect(4).top(), view->tileRect(0).top());
}

TEST_F(ClipCollectionViewTest, ClicksWriteTheSelectedIdsAndTheOwnersSetSelectsWithoutEcho)
{
    QList<Asset> clips;
    for (int i = 0; i < 6; ++i)
        clips.prepend(add(QStringLiteral("B%1.mov").arg(i))); // newest first, as shown
    auto view = makeView(1000, 600);
    view->setItems(items());
    QSignalSpy written(view.get(), &ClipCollectionView::selectedIDsChanged);
    QSignalSpy viewSelections(view->selectionModel(), &QItemSelectionModel::selectionChanged);

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 1));
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.last().at(0).value<QSet<QUuid>>(), QSet<QUuid>{clips.at(1).id});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, centreOf(*view, 3));
    EXPECT_EQ(written.last().at(0).value<QSet<QUuid>>(), (QSet<QUuid>{clips.at(1).id, clips.at(2).id, clips.at(3).id}));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(*view, 5));
    EXPECT_EQ(view->selectedIDs(), (QSet<QUuid>{clips.at(1).id, clips.at(2).id, clips.at(3).id, clips.at(5).id}));
    EXPECT_EQ(written.last().at(0).value<QSet<QUuid>>(), view->selectedIDs());

    // The owner hands the same set back: nothing is set, nothing written.
    written.clear();
    viewSelections.clear();
    view->setSelectedIDs(view->selectedIDs());
    EXPECT_EQ(viewSelections.count(), 0);
    EXPECT_EQ(written.count(), 0);

    // The owner's own set, with a clip that is not shown: the shown one is selected, the
    // other kept, nothing written back.
    const QUuid notShown = QUuid::createUuid();
    view->setSelectedIDs({clips.at(4).id, notShown});
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(view->selectedIDs(), (QSet<QUuid>{clips.at(4).id, notShown}));
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 4);

    // A click writes exactly the view's selection: the id not shown goes.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 0));
    EXPECT_EQ(written.last().at(0).value<QSet<QUuid>>(), QSet<QUuid>{clips.at(0).id});
}

TEST_F(ClipCollectionViewTest, KeepsTheSelectionAcrossReloadsPrependsAndPages)
{
    QList<Asset> clips;
    for (int i = 0; i < 8; ++i)
        clips.prepend(add(QStringLiteral("C%1.mov").arg(i)));
    auto view = makeView(1000, 600);
    QList<QUuid> shown = ids();
    view->setIDs(shown.mid(0, 4));
    view->updateItems(items(shown.mid(0, 4)));
    QSignalSpy written(view.get(), &ClipCollectionView::selectedIDsChanged);
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };

    // Selected: one shown clip and one of the next page.
    view->setSelectedIDs({clips.at(2).id, clips.at(6).id});
    EXPECT_EQ(selectedRows(), QList<int>{2});

    // The same ids with fresh records.
    database.pool->writeSync([&](db::Connection& c) {
        LibraryRepository::updateReviews(c, {clips.at(2).id}, test::CatalogueBuilder::at(99), [](AssetReview& r) { r.rating = 5; });
    });
    view->setItems(items(shown.mid(0, 4)));
    EXPECT_EQ(view->clips().item(2)->review->rating, 5);
    EXPECT_EQ(selectedRows(), QList<int>{2});

    // The next page arrives: the remembered clip is selected with it.
    view->setIDs(shown);
    view->updateItems(items(shown.mid(4)));
    EXPECT_EQ(selectedRows(), (QList<int>{2, 6}));

    // A scan adds a clip at the top: the selection stays on the same clips.
    const Asset fresh = add(QStringLiteral("fresh.mov"));
    shown = ids();
    ASSERT_EQ(shown.first(), fresh.id);
    view->setIDs(shown);
    EXPECT_EQ(selectedRows(), (QList<int>{3, 7}));

    // A reload without a selected clip, then with it again.
    QList<QUuid> without = shown;
    without.removeAll(clips.at(2).id);
    view->setIDs(without);
    EXPECT_EQ(selectedRows(), QList<int>{6});
    view->setIDs(shown);
    EXPECT_EQ(selectedRows(), (QList<int>{3, 7}));

    // A list of other clips altogether, then the first one back.
    view->setIDs({QUuid::createUuid()});
    EXPECT_TRUE(selectedRows().isEmpty());
    view->setIDs(shown);
    EXPECT_EQ(selectedRows(), (QList<int>{3, 7}));

    EXPECT_EQ(written.count(), 0) << "no update of the list writes the owner's set";
    EXPECT_EQ(view->selectedIDs(), (QSet<QUuid>{clips.at(2).id, clips.at(6).id}));
}

TEST_F(ClipCollectionViewTest, AsksForMoreWhenATileAmongTheLastTwelveComesIntoView)
{
    EXPECT_FALSE(ClipCollectionView::asksForMore(287, 300));
    EXPECT_TRUE(ClipCollectionView::asksForMore(288, 300));
    EXPECT_TRUE(ClipCollectionView::asksForMore(0, 12));
    EXPECT_TRUE(ClipCollectionView::asksForMore(0, 1));

    // One tile across and one down: the tile in view is the last one visible.
    const QList<Asset> many = catalogue.addClips(library, 300);
    const QList<QUuid> shown = ids();
    auto view = makeView(300, 200);
    const int line = view->gridSize().height();
    view->resize(300, line + 16);
    QApplication::processEvents();
    ASSERT_EQ(view->tileGeometry().columns, 1);
    QSignalSpy needMore(view.get(), &ClipCollectionView::needMore);
    view->setIDs(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->visibleRows() == std::pair{0, 0}; }, 2000));
    runChecksAskedFor();
    EXPECT_EQ(needMore.count(), 0);

    view->verticalScrollBar()->setValue(287 * line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->visibleRows() == std::pair{287, 287}; }, 2000));
    runChecksAskedFor();
    EXPECT_EQ(needMore.count(), 0);

    view->verticalScrollBar()->setValue(288 * line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return needMore.count() == 1; }, 2000));
    EXPECT_EQ(view->visibleRows(), (std::pair{288, 288}));
    view->verticalScrollBar()->setValue(299 * line);
    ASSERT_TRUE(QTest::qWaitFor([&] { return needMore.count() == 2; }, 2000)) << "each tile that comes into view asks";

    // A clip prepended by a scan leaves the scroll position where it was.
    view->verticalScrollBar()->setValue(100 * line);
    QApplication::processEvents();
    view->setIDs(QList<QUuid>{QUuid::createUuid()} + shown);
    QApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->value(), 100 * line);
    EXPECT_EQ(view->visibleRows(), (std::pair{100, 100}));
}

TEST_F(ClipCollectionViewTest, AsksForMoreAtOnceWhenTheListIsShorterThanTheView)
{
    for (int i = 0; i < 5; ++i)
        add(QStringLiteral("D%1.mov").arg(i));
    auto view = makeView(1000, 600);
    QSignalSpy needMore(view.get(), &ClipCollectionView::needMore);
    view->setIDs({});
    runChecksAskedFor();
    EXPECT_EQ(needMore.count(), 0) << "no tile, nothing comes into view";
    view->setItems(items());
    ASSERT_TRUE(QTest::qWaitFor([&] { return needMore.count() == 1; }, 2000));
    runChecksAskedFor();
    EXPECT_EQ(needMore.count(), 1);
}

TEST_F(ClipCollectionViewTest, ColourBadgesOfDifferentTextsNeverShareAPicture)
{
    // A profile's name comes from a sidecar or the metadata: any text, "%2" and "|" included.
    add(QStringLiteral("a.mov"));
    const AssetListItem stored = items().constFirst();
    const auto withBadge = [&](const QString& profile, const std::optional<QString>& make) {
        AssetListItem item = stored;
        AssetCapture capture;
        capture.assetID = item.id();
        capture.colorProfile = profile;
        capture.colorProfileSource = ColorProfileSource::detected;
        capture.cameraMake = make;
        item.capture = capture;
        return item;
    };
    const QString source = QString::number(int(ColorProfileSource::detected));
    const struct {
        const char* what;
        AssetListItem first;
        AssetListItem second;
    } cases[] = {
        {"a placeholder in the profile", withBadge(QStringLiteral("Log%1").arg(QStringLiteral("%2")), std::nullopt), withBadge(QStringLiteral("Log") + source, std::nullopt)},
        {"a separator in the profile", withBadge(QStringLiteral("HLG|x"), std::nullopt), withBadge(QStringLiteral("HLG"), QStringLiteral("x|"))},
    };
    const QRectF tile(0, 0, 240, 200);
    const auto badgeOf = [&](const ClipCell& cell, const AssetListItem& item) {
        QImage painted(tile.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        QPainter painter(&painted);
        cell.paint(painter, tile, &item, false, false, ThumbnailPainter::State{}, QImage(), QPalette());
        painter.end();
        return painted.copy(cell.layout(tile, item, false).colorBadge.toAlignedRect());
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipCell fresh;
        const QImage alone = badgeOf(fresh, c.second);
        const ClipCell shared;
        badgeOf(shared, c.first);
        EXPECT_EQ(badgeOf(shared, c.second), alone) << "the second clip shows its own badge, not the first one's";
    }
}

TEST_F(ClipCollectionViewTest, AColourProfileOfAnyLengthStaysWithinItsTile)
{
    // A sidecar's profile is any text, of any length: the badge takes the room the row
    // leaves it and cuts the rest with an ellipsis; a normal name shows whole.
    add(QStringLiteral("a.mov"));
    const AssetListItem stored = items().constFirst();
    const auto withBadge = [&](const QString& profile, ColorProfileSource source, std::optional<qint64> rating) {
        AssetListItem item = stored;
        AssetCapture capture;
        capture.assetID = item.id();
        capture.colorProfile = profile;
        capture.colorProfileSource = source;
        item.capture = capture;
        if (rating) {
            AssetReview review;
            review.assetID = item.id();
            review.rating = rating;
            item.review = review;
        }
        return item;
    };
    const QString ellipsis(QChar(0x2026));
    const struct {
        const char* what;
        AssetListItem item;
        std::optional<QString> caption; ///< the caption shown whole; none: cut
    } cases[] = {
        {"a normal name", withBadge(QStringLiteral("S-Log3"), ColorProfileSource::detected, std::nullopt), QStringLiteral("S-Log3")},
        {"a normal guess", withBadge(QStringLiteral("Log"), ColorProfileSource::heuristic, 4), QStringLiteral("Log?")},
        {"a long name", withBadge(QString(20000, QLatin1Char('W')), ColorProfileSource::detected, std::nullopt), std::nullopt},
        {"a long log name after the stars", withBadge(QStringLiteral("S-Log") + QString(20000, QLatin1Char('3')), ColorProfileSource::manual, 5),
         std::nullopt},
        {"a long guess", withBadge(QString(20000, QChar(0x4E00)), ColorProfileSource::heuristic, std::nullopt), std::nullopt},
        {"a name with line breaks", withBadge(QStringLiteral("S-Log3\nsecond\r\nthird"), ColorProfileSource::detected, std::nullopt),
         QStringLiteral("S-Log3\u21B5second\u21B5third")},
    };
    const QRectF tile(0, 0, 240, 200);
    const QString folder = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ClipCell cell;
        const ClipCell::Layout parts = cell.layout(tile, c.item, false);
        ASSERT_FALSE(parts.colorBadge.isEmpty());
        EXPECT_LE(parts.colorBadge.right(), tile.right());
        EXPECT_GE(parts.colorBadge.left(), c.item.review ? parts.rating.right() : tile.left());
        if (c.caption) {
            EXPECT_EQ(parts.colorBadgeCaption, *c.caption);
        } else {
            EXPECT_TRUE(parts.colorBadgeCaption.endsWith(ellipsis)) << parts.colorBadgeCaption.right(8).toStdString();
            EXPECT_GT(parts.colorBadgeCaption.size(), 1) << "the name's start shows";
            EXPECT_TRUE(c.item.capture->colorProfile->startsWith(parts.colorBadgeCaption.chopped(1)));
        }

        // Painted beside room to spare: nothing of the badge reaches past the tile.
        QImage painted(QSize(2 * int(tile.width()), int(tile.height())), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        QPainter painter(&painted);
        cell.paint(painter, tile, &c.item, false, false, ThumbnailPainter::State{}, QImage(), QPalette());
        painter.end();
        const QImage outside = painted.copy(QRect(int(tile.width()) + 1, 0, int(tile.width()) - 1, int(tile.height())));
        QImage blank(outside.size(), outside.format());
        blank.fill(Qt::white);
        EXPECT_TRUE(outside == blank);
        const QImage badge = painted.copy(parts.colorBadge.toAlignedRect());
        QImage empty(badge.size(), badge.format());
        empty.fill(Qt::white);
        EXPECT_FALSE(badge == empty) << "the badge is drawn";
        if (!folder.isEmpty())
            painted.copy(tile.toAlignedRect()).save(folder + QStringLiteral("/clip-cell-colour-badge-%1.png").arg(index++));
    }
}

TEST_F(ClipCollectionViewTest, AnUnreadableFileLeavesTheLoadingPictureForItsOwn)
{
    add(QStringLiteral("Day 1/empty.mov"));
    const AssetListItem stored = items().constFirst();
    AssetMedia nothing;
    nothing.assetID = stored.id();
    AssetMedia facts = nothing;
    facts.codec = QStringLiteral("h264");
    facts.durationSeconds = 12;
    struct Case {
        const char* name;
        std::optional<AssetMedia> media;
        bool unreadable;
    };
    const Case cases[] = {
        {"not read yet", std::nullopt, false},
        {"read, still on its way", facts, false},
        {"nothing could be read", nothing, true},
    };
    const ClipCell cell;
    const QRectF tile(0, 0, 240, 200);
    const QImage noPicture;
    QImage loading;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetListItem item = stored;
        item.media = c.media;
        EXPECT_EQ(ClipCell::isUnreadable(item), c.unreadable);
        QImage painted(tile.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        QPainter painter(&painted);
        cell.paint(painter, tile, &item, false, false, ThumbnailPainter::State{}, noPicture, QPalette());
        painter.end();
        const QRect picture = cell.layout(tile, item, false).picture.toRect();
        // The middle of the picture, clear of the badges.
        const QImage shown = painted.copy(picture.adjusted(picture.width() / 4, picture.height() / 4, -picture.width() / 4,
                                                           -picture.height() / 4));
        if (loading.isNull())
            loading = shown;
        EXPECT_EQ(shown == loading, !c.unreadable) << "only an unreadable file leaves the loading picture";
        EXPECT_EQ(cell.helpText(tile, item, false, QRectF(picture).center()),
                  c.unreadable ? ClipCell::unreadableHelpText() : PlainText::name(QStringLiteral("Day 1/empty.mov")));
        // Hovered, a tile scrubs its contact sheet; an unreadable one has none and keeps its picture.
        ThumbnailPainter::State hovered;
        hovered.scrubIndex = 4;
        QImage scrubbed(tile.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        scrubbed.fill(Qt::white);
        QPainter hover(&scrubbed);
        cell.paint(hover, tile, &item, true, false, hovered, noPicture, QPalette());
        hover.end();
        if (c.unreadable) {
            EXPECT_EQ(scrubbed.copy(picture.adjusted(picture.width() / 4, picture.height() / 4, -picture.width() / 4,
                                                     -picture.height() / 4)),
                      shown);
        }
        if (c.unreadable)
            painted.save(qEnvironmentVariable("VT_SCREENSHOT_DIR", QStringLiteral("/nonexistent")) + QStringLiteral("/clip-cell-unreadable.png"));
    }
}

TEST_F(ClipCollectionViewTest, ShowsHelpTextsByRegion)
{
    test::CatalogueBuilder::Clip plain{};
    plain.relativePath = QStringLiteral("Day 1/<b>bold</b> & co.mov");
    plain.colorProfile = QStringLiteral("S-Log3");
    test::CatalogueBuilder::Clip offlineDuplicate{};
    offlineDuplicate.relativePath = QStringLiteral("Day 1/offline.mov");
    offlineDuplicate.availability = AssetAvailability::offline;
    offlineDuplicate.fingerprint = QStringLiteral("shared");
    test::CatalogueBuilder::Clip missing{};
    missing.relativePath = QStringLiteral("Day 2/missing.mov");
    missing.availability = AssetAvailability::missing;
    missing.rating = 3;
    add(plain);
    add(offlineDuplicate);
    add(missing);
    auto view = makeView(1000, 600);
    view->setItems(items());
    view->setDuplicateFingerprints({QStringLiteral("shared")});
    // Shown newest first: missing, offline duplicate, plain.
    const ClipCell& cell = view->cell();
    auto partsOf = [&](int row) {
        return cell.layout(view->tileRect(row), *view->clips().item(row), view->clips().isDuplicate(*view->clips().item(row)));
    };
    const ClipCell::Layout missingTile = partsOf(0);
    const ClipCell::Layout offlineTile = partsOf(1);
    const ClipCell::Layout plainTile = partsOf(2);
    ASSERT_FALSE(offlineTile.duplicateBadge.isEmpty());
    ASSERT_FALSE(offlineTile.availabilityBadge.isEmpty());
    ASSERT_FALSE(plainTile.colorBadge.isEmpty());
    EXPECT_TRUE(plainTile.duplicateBadge.isEmpty());

    struct Case {
        const char* name;
        QPointF point;
        QString text;
    };
    const Case cases[] = {
        {"the duplicate badge", offlineTile.duplicateBadge.center(),
         QStringLiteral("This clip has duplicates. Open Tools › Find Duplicates to compare them.")},
        {"the offline badge", offlineTile.availabilityBadge.center(),
         QStringLiteral("The drive holding this clip isn't connected. Tags and search still work.")},
        {"the missing badge", missingTile.availabilityBadge.center(),
         QStringLiteral("The drive is connected but this file is no longer there.")},
        // The path, isolated for direction on one line.
        {"the picture of an offline clip", offlineTile.picture.center(), PlainText::name(QStringLiteral("Day 1/offline.mov"))},
        {"the rating", missingTile.rating.center(), PlainText::name(QStringLiteral("Day 2/missing.mov"))},
        {"the name, literally", plainTile.name.center(), PlainText::name(QStringLiteral("Day 1/<b>bold</b> & co.mov"))},
        {"the colour-profile badge", plainTile.colorBadge.center(),
         ColorProfileBadge{QStringLiteral("S-Log3"), ColorProfileSource::detected, std::nullopt, std::nullopt}.helpText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view->toolTipAt(c.point.toPoint()), PlainText::toolTip(c.text));
    }
    // The view's own tooltip event shows the same text.
    const QPoint badge = offlineTile.duplicateBadge.center().toPoint();
    QHelpEvent help(QEvent::ToolTip, badge, view->viewport()->mapToGlobal(badge));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), PlainText::toolTip(ClipCell::duplicateHelpText()));
    EXPECT_TRUE(view->toolTipAt(QPoint(view->viewport()->width() - 2, view->viewport()->height() - 2)).isEmpty())
        << "no help text between or past the tiles";
    EXPECT_FALSE(view->toolTipAt(plainTile.name.center().toPoint()).contains(QStringLiteral("<b>"))) << "never markup";
}

// The pixels of a badge's mark: those of the symbol's warm colour over the badge's dark backing.
struct Mark {
    QImage mask; ///< white where the mark is
    QRect bounds;
    /// How many of its pixels show the colour (nearly) in full.
    int solid = 0;
    /// The mark's separate pieces (pixels touching at an edge or a corner), top to bottom.
    QList<QRect> pieces;
};

Mark markOf(const QImage& badge)
{
    Mark mark;
    mark.mask = QImage(badge.size(), QImage::Format_Grayscale8);
    mark.mask.fill(0);
    for (int y = 0; y < badge.height(); ++y)
        for (int x = 0; x < badge.width(); ++x) {
            const QColor pixel = badge.pixelColor(x, y);
            // A third of the colour over the backing counts: the mark's softened edge, not the gaps between its pieces.
            if (pixel.red() >= 100 && pixel.red() - pixel.blue() >= 60)
                mark.mask.setPixel(x, y, 0xffffffff);
            mark.solid += pixel.red() >= 220 && pixel.red() - pixel.blue() >= 180;
        }
    QImage seen = mark.mask;
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x) {
            if (qGray(seen.pixel(x, y)) == 0)
                continue;
            QRect piece(x, y, 1, 1);
            QList<QPoint> open{QPoint(x, y)};
            seen.setPixel(x, y, 0);
            while (!open.isEmpty()) {
                const QPoint at = open.takeLast();
                piece |= QRect(at, QSize(1, 1));
                for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1), QPoint(1, 1), QPoint(1, -1),
                                          QPoint(-1, 1), QPoint(-1, -1)}) {
                    const QPoint next = at + step;
                    if (seen.rect().contains(next) && qGray(seen.pixel(next)) != 0) {
                        seen.setPixel(next, 0);
                        open.append(next);
                    }
                }
            }
            mark.bounds |= piece;
            mark.pieces.append(piece);
        }
    std::sort(mark.pieces.begin(), mark.pieces.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    return mark;
}

// At caption size, on a screen of either pixel ratio, the missing badge shows a question
// mark and the offline badge a mark of its own, each as tall as the badge's symbol.
TEST_F(ClipCollectionViewTest, AvailabilityBadgesShowMarksThatCanBeToldApartAtTheirSize)
{
    test::CatalogueBuilder::Clip offline{};
    offline.relativePath = QStringLiteral("offline.mov");
    offline.availability = AssetAvailability::offline;
    test::CatalogueBuilder::Clip missing{};
    missing.relativePath = QStringLiteral("missing.mov");
    missing.availability = AssetAvailability::missing;
    add(offline);
    add(missing);
    const QList<AssetListItem> clips = items(); // newest first: missing, offline
    ASSERT_EQ(clips.size(), 2);
    const ClipCell cell;
    const QRectF tile(0, 0, 220, 170);
    // A pale sky, as many stills are: the badges' dark backing has to stand out from it.
    QImage sky(320, 180, QImage::Format_RGB32);
    sky.fill(QColor(150, 185, 225));
    const QString folder = qEnvironmentVariable("VT_SCREENSHOT_DIR");

    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage tiles((QSizeF(2 * tile.width(), tile.height()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        tiles.setDevicePixelRatio(ratio);
        tiles.fill(Qt::white);
        QPainter painter(&tiles);
        const QImage picture = ClipCell::makePicture(sky, ClipCell::pictureSize(tile.size()), ratio);
        QList<Mark> marks;
        for (int i = 0; i < 2; ++i) {
            const QRectF at = tile.translated(i * tile.width(), 0);
            cell.paint(painter, at, &clips[i], false, false, ThumbnailPainter::State{}, picture, QPalette());
            const QRectF badge = cell.layout(at, clips[i], false).availabilityBadge;
            ASSERT_FALSE(badge.isEmpty());
            const QRect pixels = QRectF(badge.topLeft() * ratio, badge.size() * ratio).toAlignedRect();
            marks.append(markOf(tiles.copy(pixels)));
            // The symbol is the badge less its padding of 4 points all round.
            const qreal symbol = (badge.height() - 8) * ratio;
            SCOPED_TRACE(i == 0 ? "missing" : "offline");
            EXPECT_GE(marks.last().bounds.height(), 0.75 * symbol) << "the mark fills the symbol's height";
            // Lines too thin for the pixels show as a dim speck: a mark stands out in its colour.
            EXPECT_GE(marks.last().solid, std::pow(symbol, 2) / 8) << "the mark is too faint to read";
        }
        painter.end();
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            tiles.save(folder + QStringLiteral("/clip-cell-availability-badges@%1x.png").arg(ratio));
        }

        // The question mark: a hook and, apart below it, a dot under its middle.
        const Mark& question = marks[0];
        EXPECT_EQ(question.pieces.size(), 2) << "a question mark is a hook and a dot";
        if (question.pieces.size() == 2) {
            const QRect hook = question.pieces[0];
            const QRect dot = question.pieces[1];
            EXPECT_GT(dot.top(), hook.bottom());
            EXPECT_LT(dot.height(), hook.height());
            EXPECT_TRUE(hook.left() <= dot.center().x() && dot.center().x() <= hook.right());
        }

        // The offline mark is a shape of its own: most of what either draws the other leaves clear.
        const Mark& moon = marks[1];
        ASSERT_EQ(moon.mask.size(), question.mask.size());
        int either = 0;
        int differ = 0;
        for (int y = 0; y < moon.mask.height(); ++y)
            for (int x = 0; x < moon.mask.width(); ++x) {
                const bool inMoon = qGray(moon.mask.pixel(x, y)) != 0;
                const bool inQuestion = qGray(question.mask.pixel(x, y)) != 0;
                either += inMoon || inQuestion;
                differ += inMoon != inQuestion;
            }
        ASSERT_GT(either, 0);
        EXPECT_GE(double(differ) / either, 0.5) << "the two marks look alike";
    }
}

TEST_F(ClipCollectionViewTest, PaintsStillsAndScrubsTheHoveredTilesContactSheet)
{
    const Asset first = add(QStringLiteral("E1.mov"));
    const Asset second = add(QStringLiteral("E2.mov"));
    const Asset third = add(QStringLiteral("E3.mov"));
    test::FakeThumbnailCatalog thumbnails;
    QImage still(160, 90, QImage::Format_RGB32);
    still.fill(Qt::red);
    thumbnails.stills.insert(first.id, still);
    thumbnails.stills.insert(second.id, still);
    QImage sheet(9 * 20, 20, QImage::Format_RGB32);
    sheet.fill(Qt::blue);
    thumbnails.sheets.insert(second.id, sheet);

    auto view = makeView(1000, 600, &thumbnails);
    view->setItems(items()); // newest first: third, second, first
    // Painting the tiles asks for their stills.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnails.imageRequests(third.id) == 1; }, 2000));
    EXPECT_FALSE(view->thumbnailState(1).still.isNull());
    EXPECT_FALSE(view->thumbnailState(2).still.isNull());
    view->viewport()->repaint();
    EXPECT_EQ(thumbnails.imageRequests(first.id), 1) << "a still is asked for once, not at every paint";
    EXPECT_EQ(thumbnails.imageRequests(third.id), 1) << "nor is a missing one";
    EXPECT_TRUE(view->thumbnailState(0).still.isNull());
    EXPECT_FALSE(view->thumbnailState(1).scrubIndex);

    // Hovering the picture picks the frame under the pointer and loads the sheet once.
    thumbnails.holdLoads = true;
    const QRectF picture = view->cell().layout(view->tileRect(1), *view->clips().item(1), false).picture;
    for (qreal x : {0.05, 0.5, 0.95}) {
        QTest::mouseMove(view->viewport(), QPointF(picture.left() + x * picture.width(), picture.center().y()).toPoint());
        QApplication::processEvents();
    }
    EXPECT_EQ(thumbnails.sheetRequests(second.id), 1) << "one load at a time, however the pointer moves";
    thumbnails.holdLoads = false;
    thumbnails.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->thumbnailState(1).contactSheet.isNull(); }, 2000));
    EXPECT_EQ(view->thumbnailState(1).scrubIndex, 8);
    EXPECT_FALSE(view->thumbnailState(2).scrubIndex) << "only the hovered tile scrubs";
    // While the frames show, the file name stays off the picture; below it, it is there.
    const QPoint scrubbing = QPointF(picture.left() + 0.95 * picture.width(), picture.center().y()).toPoint();
    EXPECT_TRUE(view->isScrubbing(1));
    EXPECT_TRUE(view->toolTipAt(scrubbing).isEmpty());
    const ClipCell::Layout scrubbed = view->cell().layout(view->tileRect(1), *view->clips().item(1), false);
    EXPECT_EQ(view->toolTipAt(scrubbed.name.center().toPoint()),
              PlainText::toolTip(PlainText::name(view->clips().item(1)->asset.relativePath)));
    // A picture without frames to scrub keeps its name tooltip.
    const QRectF unscrubbed = view->cell().layout(view->tileRect(2), *view->clips().item(2), false).picture;
    QTest::mouseMove(view->viewport(), unscrubbed.center().toPoint());
    EXPECT_FALSE(view->isScrubbing(2));
    EXPECT_EQ(view->toolTipAt(unscrubbed.center().toPoint()), PlainText::toolTip(PlainText::name(view->clips().item(2)->asset.relativePath)));
    QTest::mouseMove(view->viewport(), scrubbing);
    QTest::mouseMove(view->viewport(), QPoint(view->viewport()->width() - 2, view->viewport()->height() - 2));
    EXPECT_FALSE(view->thumbnailState(1).scrubIndex);

    // A still made later shows after the catalogue's next revision.
    thumbnails.stills.insert(third.id, still);
    thumbnails.setRevision(thumbnails.revision() + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->thumbnailState(0).still.isNull(); }, 2000));
    EXPECT_EQ(thumbnails.imageRequests(third.id), 2);
    EXPECT_EQ(thumbnails.imageRequests(first.id), 1) << "a still on show is kept";
}

// A still of the ingest's size is scaled and rounded off the main thread, once per tile
// size: the tile shows the placeholder until its picture arrives, then the still.
TEST_F(ClipCollectionViewTest, MakesTilePicturesFromStillsForTheTileSize)
{
    const Asset clip = add(QStringLiteral("F1.mov"));
    test::FakeThumbnailCatalog thumbnails;
    QImage still(640, 360, QImage::Format_RGB32);
    still.fill(QColor(200, 40, 40));
    thumbnails.stills.insert(clip.id, still);
    auto view = makeView(1000, 600, &thumbnails);
    view->setItems(items());

    for (const int width : {1000, 560}) {
        view->resize(width, 600);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasTilePicture(0); }, 5000)) << width;
        const QImage picture = view->tilePicture(0, 1);
        const QSizeF size = ClipCell::pictureSize(view->tileGeometry().tileSize);
        EXPECT_EQ(picture.size(), size.toSize()) << width;
        EXPECT_EQ(picture.pixelColor(picture.rect().center()), QColor(200, 40, 40)) << width;
        EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << "outside the rounded corner";
        // What the grid shows at the picture's centre.
        const QPoint centre = (view->tileRect(0).topLeft() + QPointF(size.width() / 2, size.height() / 2)).toPoint();
        EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(centre), QColor(200, 40, 40)) << width;
    }
    // A tile width the pictures were not made for has none until they are made again.
    view->setItemWidth(300);
    EXPECT_FALSE(view->hasTilePicture(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasTilePicture(0); }, 5000));
    EXPECT_EQ(view->tilePicture(0, 1).size(), ClipCell::pictureSize(view->tileGeometry().tileSize).toSize());
    EXPECT_EQ(thumbnails.imageRequests(clip.id), 1) << "the still itself is read once";
}

// The scroll bar is painted in bands (see the view): the bands must join into exactly what
// the style paints in one go, at the top, in the middle and at the end of the list.
TEST_F(ClipCollectionViewTest, PaintsItsScrollBarAsTheStyleDoes)
{
    QList<QUuid> ids;
    for (int i = 0; i < 2000; ++i)
        ids.append(QUuid::createUuid());
    auto view = makeView(1000, 700);
    view->setIDs(ids);
    QApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QStyle* banded = bar->style();
    for (const int value : {0, bar->maximum() / 3, bar->maximum()}) {
        bar->setValue(value);
        const QImage painted = bar->grab().toImage();
        bar->setStyle(QApplication::style());
        const QImage expected = bar->grab().toImage();
        bar->setStyle(banded);
        ASSERT_EQ(painted.size(), expected.size());
        EXPECT_TRUE(painted == expected) << "at " << value;
    }
}

TEST_F(ClipCollectionViewTest, ShowsNoScrollBarWhileEveryTileFits)
{
    auto uniform = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return false;
        return true;
    };
    const struct {
        int clips;
        bool scrolls;
    } cases[] = {{0, false}, {3, false}, {2000, true}};
    std::optional<int> columns;
    for (const auto& c : cases) {
        QList<QUuid> ids;
        for (int i = 0; i < c.clips; ++i)
            ids.append(QUuid::createUuid());
        auto view = makeView(1000, 700);
        view->setIDs(ids);
        QApplication::processEvents();
        QScrollBar* bar = view->verticalScrollBar();
        EXPECT_EQ(bar->maximum() > 0, c.scrolls) << c.clips;
        // The bar keeps its place, so the tiles never move when the range changes.
        if (columns) {
            EXPECT_EQ(view->tileGeometry().columns, *columns) << c.clips;
        }
        columns = view->tileGeometry().columns;
        EXPECT_EQ(uniform(bar->grab().toImage()), !c.scrolls) << c.clips << " clips: a bar is drawn only when there is something to scroll";
    }
}

// Twelve tiles for a person to look at (VT_SCREENSHOT_DIR under xvfb-run keeps the picture).
TEST_F(ClipCollectionViewTest, GrabsTwelveFixtureTiles)
{
    struct Fixture {
        const char* path;
        double duration;
        qint64 width;
        std::optional<qint64> rating;
        std::optional<QString> profile;
        AssetAvailability availability = AssetAvailability::online;
        bool duplicate = false;
    };
    const Fixture fixtures[] = {
        {"Card A/A001_C003.mov", 59.4, 3840, 3, QStringLiteral("S-Log3")},
        {"Card A/A001_C004.mov", 3725, 1920, std::nullopt, std::nullopt},
        {"Card A/A001_C005.mov", 75, 1920, 5, QStringLiteral("Rec.709")},
        {"Card A/A001_C006 with a rather long file name for one line.mov", 12, 3840, 1, std::nullopt},
        {"Card B/B002_C001.mov", 0, 6144, std::nullopt, QStringLiteral("HLG"), AssetAvailability::offline},
        {"Card B/B002_C002.mov", 36000, 1280, 4, std::nullopt, AssetAvailability::online, true},
        {"Card B/B002_C003.mov", 8.6, 1000, std::nullopt, std::nullopt, AssetAvailability::missing},
        {"Card B/B002_C003 copy.mov", 8.6, 1000, 2, std::nullopt, AssetAvailability::online, true},
        {"Card C/C003_C001.mxf", 600, 4096, 3, QStringLiteral("V-Log")},
        {"Card C/C003_C002.mxf", 1.5, 2560, std::nullopt, std::nullopt},
        {"Card C/<img src=\"x.png\">markup.mov", 3599.5, 3840, 5, std::nullopt},
        {"Card C/C003_C004.mxf", 42, 7680, std::nullopt, QStringLiteral("S-Log3")},
    };
    test::FakeThumbnailCatalog thumbnails;
    QList<Asset> added;
    int hue = 0;
    for (const Fixture& f : fixtures) {
        test::CatalogueBuilder::Clip clip{};
        clip.relativePath = QString::fromUtf8(f.path);
        clip.durationSeconds = f.duration;
        clip.width = f.width;
        clip.height = f.width * 9 / 16;
        clip.rating = f.rating;
        clip.colorProfile = f.profile;
        clip.availability = f.availability;
        if (f.duplicate)
            clip.fingerprint = QStringLiteral("twin");
        const Asset asset = add(clip);
        added.append(asset);
        // A still for most tiles; two keep the placeholder.
        if (hue % 5 != 4) {
            QImage still(320, 180, QImage::Format_RGB32);
            still.fill(QColor::fromHsv((hue * 29) % 360, 120, 170));
            thumbnails.stills.insert(asset.id, still);
        }
        ++hue;
    }
    auto view = makeView(1040, 720, &thumbnails);
    view->setItems(items());
    view->setDuplicateFingerprints({QStringLiteral("twin")});
    view->setSelectedIDs({added.at(9).id});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->thumbnailState(0).still.isNull(); }, 2000));
    // The pictures of the stills are made off the main thread: the tiles with a still show
    // it once they arrive.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (int row = 0; row < view->clips().rowCount(); ++row)
                if (!view->thumbnailState(row).still.isNull() && !view->hasTilePicture(row))
                    return false;
            return true;
        },
        5000));
    QTest::qWait(50);
    ASSERT_EQ(view->tileGeometry().columns, 4);
    const QPixmap picture = test::keepScreenshot(*view, QStringLiteral("clip-collection-view.png"));
    // The selected tile (row 2, newest first) carries the accent border.
    const QRectF selected = view->tileRect(2);
    const QPoint edge = view->viewport()->mapTo(view.get(), QPointF(selected.left() + 1, selected.center().y() - 20).toPoint());
    EXPECT_EQ(picture.toImage().pixelColor(edge * picture.devicePixelRatio()).rgb(), view->palette().color(QPalette::Highlight).rgb());
}

} // namespace
} // namespace vt
