/*
 * Checks how a folder chosen for a new library is compared with the libraries already there, and
 * how its name is tidied. The libraries are plain values with no catalogue behind them. Paths go
 * to findOverlap() as a list, which comparablePaths() prepares, and the result is the library met
 * together with the kind of overlap.
 */
#include "scanning/NewLibrary.h"

#include "platform/SecurityScopedAccess.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

// The default bookmark names no folder, which leaves the path hint alone to decide; a test about
// bookmarks passes a real one.
Library libraryAt(const QString& name, const QString& pathHint, const QByteArray& bookmark = QByteArray("not a bookmark"))
{
    Library library;
    library.id = QUuid::createUuid();
    library.name = name;
    library.rootPathHint = pathHint;
    library.rootBookmark = bookmark;
    return library;
}

TEST(NewLibraryTest, OverlapsAreFoundByWholeFolderNames)
{
    // The order matters for "/", which contains both libraries: the first in the list, Footage, is
    // the one reported.
    const QList<Library> live{libraryAt(QStringLiteral("Footage"), QStringLiteral("/media/card/Footage")),
                              libraryAt(QStringLiteral("Everything"), QStringLiteral("/srv/all"))};
    struct Case {
        QString folder;
        std::optional<NewLibrary::Overlap> overlap;
        QString library;
    };
    // "/media/card/Footage 2" and "/srv/allison" begin with a library's path as text but are
    // separate folders, so a plain prefix test would wrongly match them.
    const Case cases[] = {
        {QStringLiteral("/media/card/Footage"), NewLibrary::Overlap::sameFolder, QStringLiteral("Footage")},
        {QStringLiteral("/media/card/Footage/Day 1"), NewLibrary::Overlap::insideLibrary, QStringLiteral("Footage")},
        {QStringLiteral("/media/card"), NewLibrary::Overlap::containsLibrary, QStringLiteral("Footage")},
        {QStringLiteral("/"), NewLibrary::Overlap::containsLibrary, QStringLiteral("Footage")},
        {QStringLiteral("/media/card/Footage 2"), std::nullopt, {}},
        {QStringLiteral("/media/card/Foot"), std::nullopt, {}},
        {QStringLiteral("/srv/all/x/y"), NewLibrary::Overlap::insideLibrary, QStringLiteral("Everything")},
        {QStringLiteral("/srv/allison"), std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto found = NewLibrary::findOverlap(live, {c.folder});
        // Asserted, not just expected, since the lines below dereference both sides.
        ASSERT_EQ(found.has_value(), c.overlap.has_value()) << c.folder.toStdString();
        if (found) {
            EXPECT_EQ(found->second, *c.overlap) << c.folder.toStdString();
            EXPECT_EQ(found->first.name, c.library) << c.folder.toStdString();
        }
    }
    // A library at the root holds every folder.
    const QList<Library> root{libraryAt(QStringLiteral("Root"), QStringLiteral("/"))};
    // "/" already ends in the separator, so a comparison that appended another would look for "//"
    // and miss everything.
    EXPECT_EQ(NewLibrary::findOverlap(root, {QStringLiteral("/home/me")})->second, NewLibrary::Overlap::insideLibrary);
}

TEST(NewLibraryTest, ALibraryIsKnownByItsBookmarkAsWellAsItsPathHint)
{
    QTemporaryDir folders;
    const QString real = folders.path() + QStringLiteral("/Real");
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = folders.path() + QStringLiteral("/Link");
    ASSERT_TRUE(QFile::link(real, link));

    // The hint is stale; the bookmark still names the folder.
    const QList<Library> live{libraryAt(QStringLiteral("Moved"), QStringLiteral("/nowhere"), SecurityScopedAccess::makeBookmark(real))};
    EXPECT_EQ(NewLibrary::findOverlap(live, {real})->second, NewLibrary::Overlap::sameFolder);
    // Through a link: the folder's resolved path finds it.
    EXPECT_EQ(NewLibrary::comparablePaths(link), QStringList({QDir::cleanPath(link), QDir::cleanPath(real)}));
    // findOverlap() does not resolve links itself. Given the link's own path it finds nothing, so
    // callers have to pass all of comparablePaths().
    EXPECT_FALSE(NewLibrary::findOverlap(live, {QDir::cleanPath(link)}));
    EXPECT_TRUE(NewLibrary::findOverlap(live, NewLibrary::comparablePaths(link)));
}

TEST(NewLibraryTest, TheNameLosesSurroundingBlanksOnly)
{
    QTemporaryDir folder;
    const VolumeInspector::Info volume{std::nullopt, QStringLiteral("Disk"), VolumeKind::internalDrive};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(NewLibrary::make(folder.path(), QStringLiteral(" \tTrip \t"), volume, now).library.name, QStringLiteral("Trip"));
    // Spaces and tabs go but a line break stays, so QString::trimmed(), which removes all three,
    // would fail here.
    EXPECT_EQ(NewLibrary::make(folder.path(), QStringLiteral("\nTrip"), volume, now).library.name, QStringLiteral("\nTrip"));
}

} // namespace
} // namespace vt
