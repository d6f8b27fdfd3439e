/*
 * Checks which libraries count as reachable, unreachable or read-only, and which file paths and
 * banner messages follow from that. Most tests store library rows in a scratch catalogue, build an
 * availability over the fixture's repository, wait for refresh() and then read the results it
 * stored; before the first refresh nothing is known. The last two tests start the refresh through
 * a mount monitor that reads a table file written by the test, so their results arrive through the
 * event loop. One test skips the catalogue and asks RootReachability directly with parsed mount
 * tables.
 */
#include "scanning/LibraryAvailability.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/FollowUpWork.h"
#include "platform/MountMonitor.h"
#include "platform/RootReachability.h"
#include "support/ScratchEnvironment.h"
#include "support/StoredPathCases.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt {
namespace {

// Assembles the bookmark bytes by hand, so that it can name a mount point the path does not really
// lie on. The layout is a four-byte tag, one byte of value 1 (not the digit) and compact JSON.
QByteArray bookmarkWithMount(const QString& path, const QString& mountPoint)
{
    QJsonObject volume{{QStringLiteral("device"), QStringLiteral("/dev/sdz1")}, {QStringLiteral("mountPoint"), mountPoint}};
    QJsonObject object{{QStringLiteral("path"), path}, {QStringLiteral("volume"), volume}};
    return QByteArray("VTBM") + char(1) + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class LibraryAvailabilityTest : public ::testing::Test {
protected:
    // Writes the row straight to the database and takes the bookmark bytes as they are, so a test
    // can store ones that do not decode. The returned copy carries the id that keys the
    // availability's maps.
    Library addLibrary(const QString& name, const QByteArray& bookmark)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Library library{QUuid::createUuid(), name, bookmark, QStringLiteral("/hint"), std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }
    // The asset is never stored: filePath() has to manage with the library id, the relative path
    // and what the last refresh found.
    static Asset clipOf(const Library& library, const QString& path)
    {
        Asset asset{};
        asset.libraryID = library.id;
        asset.relativePath = path;
        return asset;
    }

    // The order matters: the database is built in a folder that home makes, and the repository on
    // the database. Destruction runs the other way, so the repository goes first.
    test::ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    LibraryRepository repository{database, nullptr};
};

TEST_F(LibraryAvailabilityTest, ReachableGoneUnresolvableAndLeftEmptyMountPoint)
{
    const QString present = folders.filePath(QStringLiteral("present"));
    const QString gone = folders.filePath(QStringLiteral("gone"));
    const QString emptyMountPoint = folders.filePath(QStringLiteral("card"));
    QDir().mkpath(present);
    QDir().mkpath(gone);
    QDir().mkpath(emptyMountPoint);
    const Library ok = addLibrary(QStringLiteral("OK"), SecurityScopedAccess::makeBookmark(present));
    const Library unplugged = addLibrary(QStringLiteral("Unplugged"), SecurityScopedAccess::makeBookmark(gone));
    // The folder goes only after its bookmark was made, so the bookmark still yields a path but
    // nothing is there. That is why rootPaths() keeps an entry for this library and has none for
    // the junk bookmark.
    QDir(gone).removeRecursively();
    const Library broken = addLibrary(QStringLiteral("Broken"), QByteArray("junk"));
    // This folder exists, so only the unmounted mount point in its bookmark can make the library
    // unreachable.
    const Library card = addLibrary(QStringLiteral("Card"), bookmarkWithMount(emptyMountPoint, QStringLiteral("/media/vellumtrove-test-card")));

    // Without a monitor, no mount on the test machine can start a refresh of its own and upset the
    // signal count below.
    LibraryAvailability availability(repository, nullptr);
    const Asset before = clipOf(ok, QStringLiteral("Day 1/A001.mov"));
    EXPECT_EQ(availability.filePath(before), std::nullopt); // nothing known before the first refresh
    EXPECT_EQ(availability.bannerMessage(ok.id), std::nullopt);

    QSignalSpy changed(&availability, &LibraryAvailability::reachableChanged);
    blockingWait(availability.refresh());
    // Four libraries became known, yet the signal comes once for the whole refresh.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(availability.reachable().value(ok.id), true);
    // The default is true, so a library with no entry fails here; false has to have been recorded.
    EXPECT_EQ(availability.reachable().value(unplugged.id, true), false);
    EXPECT_EQ(availability.reachable().value(broken.id, true), false);
    EXPECT_EQ(availability.reachable().value(card.id, true), false);
    EXPECT_EQ(availability.rootPaths().value(unplugged.id), gone);
    EXPECT_FALSE(availability.rootPaths().contains(broken.id));

    EXPECT_EQ(availability.filePath(before), present + QStringLiteral("/Day 1/A001.mov"));
    // The root of this library is known, but an unreachable library gives no path.
    EXPECT_EQ(availability.filePath(clipOf(unplugged, QStringLiteral("a.mov"))), std::nullopt);
    const QString notConnected = QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    EXPECT_EQ(availability.bannerMessage(unplugged.id), notConnected);
    EXPECT_EQ(availability.bannerMessage(broken.id), notConnected);
    EXPECT_EQ(availability.bannerMessage(card.id), notConnected);

    // Nothing changed: a second refresh notifies nobody.
    blockingWait(availability.refresh());
    EXPECT_EQ(changed.size(), 1);

    // A removed library drops out.
    blockingWait(repository.removeLibrary(ok.id));
    blockingWait(availability.refresh());
    EXPECT_FALSE(availability.reachable().contains(ok.id));
    EXPECT_FALSE(availability.rootPaths().contains(ok.id));
}

// The drag-out's file location: a stored path that leaves the library is refused
// with an error, never turned into a path outside.
TEST_F(LibraryAvailabilityTest, FilePathRefusesStoredPathsThatLeaveTheLibrary)
{
    const QString root = folders.filePath(QStringLiteral("Library"));
    QDir().mkpath(root);
    // The file is really created beside the library folder, so a refusal cannot be put down to its
    // absence.
    QFile outside(folders.filePath(QString::fromUtf8(test::outsideFileName)));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    const Library library = addLibrary(QStringLiteral("L"), SecurityScopedAccess::makeBookmark(root));
    LibraryAvailability availability(repository, nullptr);
    blockingWait(availability.refresh());
    // An unreachable library gives nullopt instead of a path or an error, so the cases below mean
    // something only if this holds.
    ASSERT_EQ(availability.reachable().value(library.id), true);

    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const Asset clip = clipOf(library, c.stored());
        // A case that expects a path for this root must give exactly that path; a case without one
        // must throw.
        if (const std::optional<QString> expected = c.expected(root))
            EXPECT_EQ(availability.filePath(clip), expected);
        else
            EXPECT_THROW(availability.filePath(clip), ClipPathError);
    }
    // Nor is a clip whose path another clip took given the other clip's file.
    Asset taken = clipOf(library, QStringLiteral("Day1/a.mov"));
    // The path itself is an ordinary one inside the library; the flag alone must cause the
    // refusal.
    taken.pathTaken = true;
    EXPECT_THROW(availability.filePath(taken), ClipPathError);
}

TEST_F(LibraryAvailabilityTest, MountedVolumeCountsWhenItsMountPointIsMounted)
{
    // The fifth field of a line is the mount point, so the first table has "/" and "/media/card"
    // and the second only "/".
    const MountTable withCard = MountTable::parse("22 1 254:0 / / rw - ext4 /dev/vda rw\n40 22 8:1 / /media/card rw - ext4 /dev/sdb1 rw\n");
    const MountTable without = MountTable::parse("22 1 254:0 / / rw - ext4 /dev/vda rw\n");
    // The path is an existing folder outside /media/card, so the two results below differ only by
    // whether the table lists the mount point.
    SecurityScopedAccess::Bookmark bookmark{folders.path(), SecurityScopedAccess::VolumeIdentity{std::nullopt, QStringLiteral("/dev/sdb1"), QStringLiteral("/media/card")}};
    EXPECT_TRUE(RootReachability::isReachable(bookmark, withCard));
    EXPECT_FALSE(RootReachability::isReachable(bookmark, without));
    bookmark.volume->mountPoint = QStringLiteral("/");
    EXPECT_TRUE(RootReachability::isReachable(bookmark, without));
    // A listed mount point is not enough: "/" is in this table, but the folder is missing.
    bookmark.path = folders.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(RootReachability::isReachable(bookmark, withCard));
}

TEST_F(LibraryAvailabilityTest, ReadOnlyVolume)
{
    const QString mountPoint = folders.filePath(QStringLiteral("ro"));
    QDir().mkpath(mountPoint);
    // The user check comes first, so mount is not even tried without root; any exit code but 0
    // also skips the test.
    if (geteuid() != 0 || QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("ro,size=64k"), QStringLiteral("tmpfs"), mountPoint}) != 0)
        GTEST_SKIP() << "mounting a read-only tmpfs needs root";
    const Library library = addLibrary(QStringLiteral("RO"), SecurityScopedAccess::makeBookmark(mountPoint));
    LibraryAvailability availability(repository, nullptr);
    blockingWait(availability.refresh());
    // Unmounting before the checks lets the temporary folder be removed. The checks still hold,
    // because they read what refresh() stored while the volume was mounted.
    QProcess::execute(QStringLiteral("umount"), {mountPoint});
    // Read-only still counts as reachable: the clip gets its path, and only the banner differs.
    EXPECT_EQ(availability.reachable().value(library.id), true);
    EXPECT_TRUE(availability.readOnly().contains(library.id));
    EXPECT_EQ(availability.bannerMessage(library.id), QStringLiteral("This location is read-only, so Vellumtrove can't save changes next to your clips."));
    EXPECT_EQ(availability.filePath(clipOf(library, QStringLiteral("a.mov"))), mountPoint + QStringLiteral("/a.mov"));
}

TEST_F(LibraryAvailabilityTest, RefreshesAfterAMountOrUnmount)
{
    const QString root = folders.filePath(QStringLiteral("lib"));
    QDir().mkpath(root);
    const QString table = folders.filePath(QStringLiteral("mountinfo"));
    // The file closes when the lambda returns, so the whole text is on disk before the monitor
    // reads it.
    const auto writeTable = [&](const QByteArray& text) {
        QFile file(table);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    writeTable("22 1 254:0 / / rw - ext4 /dev/vda rw\n");
    platform::MountMonitor monitor(nullptr, table);
    LibraryAvailability availability(repository, &monitor);
    // The library is added after the availability was built, and the test never calls refresh(),
    // so its entry can come only from the refresh the mount change starts.
    const Library library = addLibrary(QStringLiteral("L"), SecurityScopedAccess::makeBookmark(root));
    // The new mount has nothing to do with the library's folder; a change elsewhere in the table
    // must be enough.
    writeTable("22 1 254:0 / / rw - ext4 /dev/vda rw\n41 22 8:1 / /media/other rw - ext4 /dev/sdc1 rw\n");
    monitor.check();
    // The refresh finishes asynchronously, so the event loop has to run; the wait gives up after
    // five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return availability.reachable().contains(library.id); }, 5000));
}

TEST_F(LibraryAvailabilityTest, ARefreshAMountStartedEndsWithoutTheAvailabilityOnceItIsGone)
{
    const QString table = folders.filePath(QStringLiteral("mountinfo"));
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("22 1 254:0 / / rw - ext4 /dev/vda rw\n");
    file.close();
    platform::MountMonitor monitor(nullptr, table);
    addLibrary(QStringLiteral("L"), SecurityScopedAccess::makeBookmark(folders.path()));
    // Held by pointer so that the test can destroy it while its refresh is under way.
    auto availability = std::make_unique<LibraryAvailability>(repository, &monitor);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("41 22 8:1 / /media/other rw - ext4 /dev/sdc1 rw\n");
    file.close();
    // The refresh waits for its read of the libraries when its owner goes.
    monitor.check();
    availability.reset();
    // No event loop has run since check(), so the refresh is still pending although its owner is
    // gone. The count is shared, so other follow-up work still running would break this check.
    EXPECT_EQ(FollowUpWork::runningCount(), 1);
    // It is resumed, finds its token stale and ends (a touch of the freed
    // availability would be a use after free under the address sanitizer).
    EXPECT_TRUE(QTest::qWaitFor([] { return FollowUpWork::runningCount() == 0; }, 5000));
}

} // namespace
} // namespace vt
