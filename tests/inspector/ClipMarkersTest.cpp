/*
 * Removes markers through ClipMarkers and checks what is left in the model's list and in the
 * sidecar file. Each case stores markers at 5 and 30 seconds, waits for the model to list both,
 * asks for one removal and waits for isRemoving() to turn false. The removalEnded signal carries
 * the outcome as an optional text, and the list is polled separately because it may catch up later
 * than the signal. Clips of all cases share one library, so their file names must differ.
 */
#include "inspector/ClipMarkers.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

class ClipMarkersTest : public test::UiCatalogueFixture {
protected:
    ClipMarkersTest()
        : library(catalogue.addLibrary(QStringLiteral("Card")))
    {
    }

    // Inserts the row directly and then waits for markersDidChange, so the sidecar already holds
    // the marker when this returns. The read-only case relies on that: it expects 5 and 30 to be
    // in the sidecar still after the removal.
    AssetMarker addMarker(const Asset& asset, double seconds)
    {
        const AssetMarker marker{QUuid::createUuid(), asset.id, seconds, QStringLiteral("highlight"), std::nullopt,
                                 test::CatalogueBuilder::at(0)};
        database.pool->writeSync([&](db::Connection& c) { LibraryRepository::insertMarker(c, marker); });
        blockingWait(catalogue.repository.markersDidChange(asset.id));
        return marker;
    }

    QList<double> sidecarMarkers(const Asset& clip) const { return UiCatalogueFixture::sidecarMarkers(library, clip); }

    static QList<double> positions(const QList<AssetMarker>& markers)
    {
        QList<double> shown;
        for (const AssetMarker& marker : markers)
            shown.append(marker.positionSeconds);
        return shown;
    }

    Library library;
    test::FakeClock clock;
};

// Removing a marker: it leaves the catalogue and the list; the sidecar follows, or the
// line says why it could not; a marker removed meanwhile elsewhere is no failure.
TEST_F(ClipMarkersTest, ARemovedMarkerLeavesTheCatalogueTheListAndTheSidecar)
{
    enum class Which {
        listed,
        goneAlready
    };
    struct Case {
        const char* name;
        Which which;
        bool readOnlyFolder;
        QList<double> listAfter;
        QList<double> sidecarAfter;
        bool fails;
    };
    const Case cases[] = {
        {"listed", Which::listed, false, {30.0}, {30.0}, false},
        {"removed meanwhile", Which::goneAlready, false, {5.0, 30.0}, {5.0, 30.0}, false},
        {"folder takes no writes", Which::listed, true, {30.0}, {5.0, 30.0}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The first four letters of the case name start the file name, giving list-, remo- and
        // fold-, so a new case needs a name that differs within those letters.
        const Asset clip = catalogue.addClips(library, 1, QStringLiteral("%1-").arg(QLatin1String(test.name).left(4))).at(0);
        const AssetMarker first = addMarker(clip, 5.0);
        addMarker(clip, 30.0);
        ClipMarkers markers(catalogue.repository, clip.id, clock);
        ASSERT_TRUE(QTest::qWaitFor([&] { return markers.markers().size() == 2; }, 10000));
        EXPECT_EQ(positions(markers.markers()), (QList<double>{5.0, 30.0}));

        // A fresh id plays the marker that is gone already. The row of the first marker stays,
        // which is why this case expects both 5 and 30 afterwards.
        AssetMarker target = first;
        if (test.which == Which::goneAlready)
            target.id = QUuid::createUuid();
        QSignalSpy ended(&markers, &ClipMarkers::removalEnded);
        {
            // The guard object lives until the removal has ended, so the sidecar write is tried
            // while the folder is still read-only.
            std::optional<test::ReadOnlyFolder> readOnly;
            if (test.readOnlyFolder) {
                readOnly.emplace(folders.filePath(library.name));
                ASSERT_TRUE(readOnly->active());
            }
            log::LogCapture logs;
            markers.remove(target);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !markers.isRemoving(); }, 10000));
        }
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.at(0).at(0).value<std::optional<QString>>().has_value(), test.fails);
        ASSERT_TRUE(QTest::qWaitFor([&] { return positions(markers.markers()) == test.listAfter; }, 10000))
            << positions(markers.markers()).size();
        EXPECT_EQ(sidecarMarkers(clip), test.sidecarAfter);
    }
}

} // namespace
} // namespace vt
