/*
 * Paints six places that show numbers and checks that each expected number is drawn with digits of
 * equal width. Each case builds its view or painter from shared sample data and returns the texts
 * painted, with their fonts, next to the numbers to look for. One loop then runs the cases in turn
 * and looks each number up among the texts. The application font is first replaced with one of
 * uneven digits, so a place that does not ask for even digits fails instead of passing by luck.
 */
#include "app/StorageSettingsView.h"
#include "browser/ClipCell.h"
#include "browser/SidebarModel.h"
#include "browser/SidebarRowDelegate.h"
#include "ingest/MediaCacheManager.h"
#include "ingest/ThumbnailStore.h"
#include "inspector/InspectorFactGrid.h"
#include "review/DuplicatePairList.h"
#include "review/TagHierarchyList.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/PaintedDigits.h"
#include "support-ui/SampleTags.h"
#include "support/LocaleScope.h"
#include "support/ScratchEnvironment.h"
#include "ui/Appearance.h"
#include "ui/ByteCountFormat.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

using test::PaintedText;

// Numbers that change under the user's eyes, or stand in a column, keep their width digit
// for digit: each place below draws its numbers in a font whose digits are all as wide.
// The application's font is one whose digits are not, so a number drawn in the plain
// font shows.
TEST(MonospacedDigits, EveryCountDurationAndSizeKeepsItsWidthDigitForDigit)
{
    // The expected numbers are written with commas, as in 12,345, so the locale is fixed before
    // anything is formatted.
    const test::LocaleScope english(QLocale(QStringLiteral("en_US")));
    const test::UnevenDigitsFontScope unevenFont;
    ASSERT_FALSE(Appearance::hasEvenDigits(QApplication::font())) << "the test font's digits must differ in width";

    struct Painted {
        QList<PaintedText> texts;
        /// The place's numbers, each of which must be among the texts, with even digits.
        QStringList numbers;
    };
    struct Case {
        const char* place;
        std::function<Painted()> paint;
    };

    // Order matters: the store takes its folder from home, the cache is built on the store, and
    // destruction runs the other way round.
    test::ScratchDataHome home;
    ThumbnailStore store{home.makeCatalogueFolder()};
    MediaCacheManager cache{store};
    test::FakeDialogs dialogs;

    const Library library{.id = QUuid::createUuid(), .name = QStringLiteral("Beach")};
    AssetListItem clip;
    clip.asset.filename = QStringLiteral("beach.mov");
    clip.media = AssetMedia{};
    // 3725 s is 1 h (3600) + 2 min (120) + 5 s, which the badge must write as 1:02:05.
    clip.media->durationSeconds = 3725;

    const TagSuggestion lake = test::sampleTag(QStringLiteral("Lake"), {}, 1234);
    const TagSuggestion lakes = test::sampleTag(QStringLiteral("Lakes"), {}, 56);

    // The lambdas run only in the loop at the end, so each view is built and destroyed within its
    // own case, while the shared objects above outlive them all.
    const Case cases[] = {
        {"the preview cache's size in Settings",
         [&] {
             QFile file(ThumbnailStore::cacheFolder(home.catalogueFolder()) + QStringLiteral("/thumbnails/AB/one.jpg"));
             // Opening a file for writing does not create its folders, so they are made first.
             QDir().mkpath(QFileInfo(file).path());
             // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
             // returns a Painted.
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(300000, 'x'));
             file.close();
             StorageSettingsView view(&cache, home.catalogueFolder(), dialogs);
             view.resize(520, 340);
             view.show();
             // The size may not be known at once: wait until it has a value and the cache is idle,
             // for at most five seconds, or the expected text below could differ from the painted
             // one.
             EXPECT_TRUE(QTest::qWaitFor([&] { return cache.sizeInBytes() && !cache.isWorking(); }, 5000));
             return Painted{test::paintedTexts(view), {ByteCountFormat::file(cache.sizeInBytes().value_or(0))}};
         }},
        {"the clip counts and tag uses in the sidebar",
         [&] {
             SidebarModel model(nullptr, nullptr);
             model.setLibraries({library});
             model.setClipCounts({{library.id, 12345}});
             model.setUsedTags({lake});
             QListView list;
             SidebarRowDelegate delegate;
             list.setModel(&model);
             list.setItemDelegate(&delegate);
             list.resize(240, 400);
             list.show();
             return Painted{test::paintedTexts(list), {QStringLiteral("12,345"), QStringLiteral("1,234")}};
         }},
        {"the duration badge on a tile",
         [&] {
             const ClipCell cell(QApplication::font());
             const QRectF tile(0, 0, 240, 180);
             // The cell is not a widget, so it is handed over as a paint function together with
             // the size to paint on.
             const auto paint = [&](QPainter& painter) {
                 cell.paint(painter, tile, &clip, false, false, {}, {}, QApplication::palette());
             };
             return Painted{test::paintedTexts(paint, tile.size().toSize()), {QStringLiteral("1:02:05")}};
         }},
        {"the inspector's fact values",
         [&] {
             InspectorFactGrid grid({{QStringLiteral("Duration"), QStringLiteral("1:02:05")},
                                     {QStringLiteral("Frame rate"), QStringLiteral("25.00 fps")}});
             grid.resize(300, 100);
             grid.show();
             return Painted{test::paintedTexts(grid), {QStringLiteral("1:02:05"), QStringLiteral("25.00 fps")}};
         }},
        {"the uses in Manage Tags' tag list",
         [&] {
             TagHierarchyList list;
             list.setTags({{lake, {lake.canonicalKey}}});
             list.resize(400, 200);
             list.show();
             return Painted{test::paintedTexts(list), {QStringLiteral("1,234")}};
         }},
        {"the uses in Manage Tags' possible duplicates",
         [&] {
             DuplicatePairList list;
             list.setPairs({{QUuid::createUuid(), lake, lakes, 0.9}});
             list.resize(500, 100);
             list.show();
             return Painted{test::paintedTexts(list), {DuplicatePairList::usesText(lake), DuplicatePairList::usesText(lakes)}};
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        const Painted painted = c.paint();
        for (const QString& number : painted.numbers) {
            SCOPED_TRACE(number.toStdString());
            // Without this count a number that is not painted would pass, since the loop would
            // have no font to check.
            int found = 0;
            for (const PaintedText& text : painted.texts) {
                // The whole text must equal the number: 1,234 inside a longer text does not count
                // as found.
                if (text.text != number)
                    continue;
                ++found;
                EXPECT_TRUE(Appearance::hasEvenDigits(text.font)) << text.font.toString().toStdString();
            }
            EXPECT_GT(found, 0) << "the number is not painted";
        }
    }
}

} // namespace
} // namespace vt
