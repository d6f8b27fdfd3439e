/*
 * Checks the reason shown when a selection's libraries cannot be reached. Each scenario creates
 * libraries in a catalogue, moves or deletes their folders to stand for a drive going away, and
 * refreshes the availability service, which the reason object follows. The object keeps its
 * current reason and signals only when that changes, while a static function gives the same answer
 * for a single question.
 */
#include "inspector/BlockedReason.h"

#include "platform/Coro.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QDir>
#include <QSignalSpy>

namespace vt {
namespace {

using test::notConnected;

class BlockedReasonTest : public test::UiCatalogueFixture {
protected:
    // Relies on the fixture giving each library a folder named after it, so moving or removing
    // that folder is what disconnects the library.
    QString folderOf(const Library& library) const { return folders.filePath(library.name); }
};

TEST_F(BlockedReasonTest, FollowsTheLibraryAsItsDriveGoesAndComesBack)
{
    const Library library = catalogue.addLibrary(QStringLiteral("Card"));
    LibraryAvailability availability(catalogue.repository, nullptr);
    blockingWait(availability.refresh());

    BlockedReason blocked(&availability);
    QSignalSpy changes(&blocked, &BlockedReason::reasonChanged);
    blocked.setLibraries({library.id});
    EXPECT_FALSE(blocked.isBlocked());
    EXPECT_EQ(changes.count(), 0) << "no reason before, none now: no change";

    const QString stash = folders.filePath(QStringLiteral("away"));
    // The folder is renamed, not deleted, so that it can be put back later. The change is noticed
    // at the refresh that follows.
    ASSERT_TRUE(QDir().rename(folderOf(library), stash));
    blockingWait(availability.refresh());
    EXPECT_EQ(blocked.reason(), notConnected);
    EXPECT_EQ(changes.count(), 1);

    blockingWait(availability.refresh()); // still away: nothing new to tell
    EXPECT_EQ(changes.count(), 1);

    ASSERT_TRUE(QDir().rename(stash, folderOf(library)));
    blockingWait(availability.refresh());
    EXPECT_FALSE(blocked.isBlocked());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(BlockedReasonTest, ASelectionIsBlockedWhenAnyOfItsLibrariesIs)
{
    const Library here = catalogue.addLibrary(QStringLiteral("Here"));
    const Library gone = catalogue.addLibrary(QStringLiteral("Gone"));
    // Must come before the refresh, which records the state of the folders at that moment.
    ASSERT_TRUE(QDir(folderOf(gone)).removeRecursively());
    LibraryAvailability availability(catalogue.repository, nullptr);
    blockingWait(availability.refresh());

    const QUuid unknown = QUuid::createUuid(); // a library the availability has not seen yet
    const struct {
        const char* name;
        QList<QUuid> libraries;
        bool blocked;
    } cases[] = {
        {"one connected library", {here.id}, false},
        {"one disconnected library", {gone.id}, true},
        {"connected first, disconnected among the rest", {here.id, here.id, gone.id}, true},
        {"disconnected first", {gone.id, here.id}, true},
        {"an unknown library", {unknown}, false},
        {"no clips", {}, false},
    };
    // One object goes through all the cases in turn, so each call must also replace what the last
    // one left. The unknown library, for example, follows a blocked selection and has to clear its
    // reason.
    BlockedReason blocked(&availability);
    for (const auto& c : cases) {
        blocked.setLibraries(c.libraries);
        EXPECT_EQ(blocked.isBlocked(), c.blocked) << c.name;
        EXPECT_EQ(blocked.reason(), c.blocked ? std::optional<QString>(notConnected) : std::nullopt) << c.name;
        // The static function and the object have to agree, or two places could give different
        // answers for the same clips.
        EXPECT_EQ(BlockedReason::of(&availability, c.libraries), blocked.reason()) << c.name;
    }
}

TEST_F(BlockedReasonTest, WithoutAnAvailabilityServiceNothingIsBlocked)
{
    const Library gone = catalogue.addLibrary(QStringLiteral("Gone"));
    ASSERT_TRUE(QDir(folderOf(gone)).removeRecursively());
    // A null service is a valid argument. The library's folder really is gone, yet with nobody to
    // ask, the selection counts as not blocked.
    BlockedReason blocked(nullptr);
    QSignalSpy changes(&blocked, &BlockedReason::reasonChanged);
    blocked.setLibraries({gone.id});
    EXPECT_FALSE(blocked.isBlocked());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(BlockedReason::of(nullptr, {gone.id}), std::nullopt);
}

} // namespace
} // namespace vt
