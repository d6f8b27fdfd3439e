/*
 * Drives ColorProfileController against a catalogue database and library folders on disk, then
 * reads the outcome back from both. A test adds clips through the fixture, calls setProfile, lets
 * the background work end, and compares the capture row and the sidecar with the name it asked
 * for. Clips start with the profile Rec709, so finding that value again shows that a write left
 * the row alone. The reads have to come after the work has ended, because a write may still be
 * running when setProfile returns.
 */
#include "inspector/ColorProfileController.h"

#include "catalogue/AssetCapture.h"
#include "catalogue/ClipWorkLimits.h"
#include "catalogue/ReadOnlyFolder.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "platform/LogCapture.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

class ColorProfileControllerTest : public test::UiCatalogueFixture {
protected:
    ColorProfileControllerTest()
        : library(catalogue.addLibrary(QStringLiteral("Kärtchen")))
    {
    }

    Asset addClip(const QString& path)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        clip.colorProfile = QStringLiteral("Rec709");
        return catalogue.addClip(library, clip);
    }

    std::optional<AssetCapture> capture(const Asset& clip) const
    {
        return database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetCapture>(c, QStringLiteral("WHERE asset_id = ?"), db::args(clip.id)); });
    }

    // Reads the file itself, not the catalogue. The result is none both when the file can't be
    // opened and when it has no profile entry, so comparing it with a name fails in either case.
    std::optional<QString> sidecarProfile(const Asset& clip) const
    {
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto entry = SidecarDocument::decode(file.readAll()).colorProfile;
        return entry ? std::optional<QString>(entry->value) : std::nullopt;
    }

    Library library;
};

// One write sets the profile by hand on every clip asked for; a name over the limit or a
// refused sidecar comes back as a line to show.
TEST_F(ColorProfileControllerTest, OneWriteSetsTheProfileOnEveryClipOrSaysWhyNot)
{
    // `stored` and `fails` are separate because they can both be true: with a refused sidecar the
    // catalogue still takes the profile, and the user is still told.
    struct Case {
        const char* name;
        QString profile;
        bool readOnlyFolder;
        bool stored;
        bool fails;
    };
    const Case cases[] = {
        {"set", QStringLiteral("S-Log3"), false, true, false},
        {"too long", QString(ClipWorkLimits::colorProfileLength + 1, QLatin1Char('x')), false, false, true},
        {"sidecar refused", QStringLiteral("V-Log"), true, true, true},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ++index;
        // Each case gets its own folder, Tag 1 to Tag 3, so making one read-only can't affect the
        // clips of another case.
        const QList<Asset> clips{addClip(QStringLiteral("Tag %1/eins – é.mov").arg(index)), addClip(QStringLiteral("Tag %1/zwei.mov").arg(index))};
        ColorProfileController controller(catalogue.repository);
        QSignalSpy written(&controller, &ColorProfileController::profileWritten);
        {
            // Declared outside the `if` so that the folder's guard lives to the end of this block,
            // past letWorkEnd.
            std::optional<test::ReadOnlyFolder> readOnly;
            if (test.readOnlyFolder) {
                readOnly.emplace(folders.filePath(library.name) + QStringLiteral("/Tag %1").arg(index));
                ASSERT_TRUE(readOnly->active());
            }
            log::LogCapture logs;
            controller.setProfile({clips[0].id, clips[1].id}, test.profile);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isWriting(); }, 10000));
            letWorkEnd();
        }
        // Two clips, one write, one signal. Its argument is an optional message, empty when
        // nothing failed.
        ASSERT_EQ(written.size(), 1);
        EXPECT_EQ(written.at(0).at(0).value<std::optional<QString>>().has_value(), test.fails);
        for (const Asset& clip : clips) {
            const std::optional<AssetCapture> stored = capture(clip);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->colorProfile, test.stored ? test.profile : QStringLiteral("Rec709"));
            EXPECT_EQ(stored->colorProfileSource == ColorProfileSource::manual, test.stored);
            if (test.stored && !test.readOnlyFolder) {
                EXPECT_EQ(sidecarProfile(clip), test.profile);
            }
        }
    }
}

// A profile chosen is written even when the inspector has moved on; nobody is told.
TEST_F(ColorProfileControllerTest, TheWriteOutlivesTheController)
{
    const Asset clip = addClip(QStringLiteral("gone.mov"));
    auto controller = std::make_unique<ColorProfileController>(catalogue.repository);
    int told = 0;
    QObject::connect(controller.get(), &ColorProfileController::profileWritten, [&] { ++told; });
    controller->setProfile({clip.id}, QStringLiteral("HLG"));
    // Destroyed straight after the call, so there is no isWriting left to poll; letWorkEnd does
    // the waiting instead.
    controller.reset();
    letWorkEnd();
    EXPECT_EQ(capture(clip)->colorProfile, QStringLiteral("HLG"));
    EXPECT_EQ(sidecarProfile(clip), QStringLiteral("HLG"));
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace vt
