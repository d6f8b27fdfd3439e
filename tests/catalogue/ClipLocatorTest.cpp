#include "catalogue/ClipLocator.h"

#include "CatalogueFixture.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"

#include <QDir>

#include <functional>

namespace vt {
namespace {

class ClipLocatorTest : public test::CatalogueFixture {
protected:
    ClipLocator locator{database};

    /// The clip's file path by both forms, which must agree.
    std::optional<QString> locate(const Asset& asset) const
    {
        const std::optional<QString> ownRead = blockingWait(locator.filePath(asset));
        const std::optional<QString> callersRead =
            database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, asset); });
        EXPECT_EQ(ownRead, callersRead) << asset.relativePath.toStdString();
        return ownRead;
    }

    /// Expects both forms to fail with the bookmark's resolution error.
    void expectUnresolvable(const Asset& asset) const
    {
        const std::function<void()> forms[] = {
            [&] { blockingWait(locator.filePath(asset)); },
            [&] { database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, asset); }); },
        };
        for (const auto& form : forms) {
            try {
                form();
                ADD_FAILURE() << "expected an access error";
            } catch (const SecurityScopedAccess::AccessError& error) {
                EXPECT_EQ(error.kind(), SecurityScopedAccess::AccessError::Kind::bookmarkResolutionFailed);
                EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not reopen this folder: ")));
            }
        }
    }
};

TEST_F(ClipLocatorTest, FindsAClipBelowItsOwnLibrarysRootRemovedOrNot)
{
    const QString root = folders.path();
    const QString elsewhere = root + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const Library library = addLibrary(QStringLiteral("L"), root);
    const Library other = addLibrary(QStringLiteral("M"), elsewhere);

    struct Case {
        Asset clip;
        QString expected;
    };
    const Case cases[] = {
        {addClip(library.id, QStringLiteral("Day1/a.mov")), root + QStringLiteral("/Day1/a.mov")},
        {addClip(library.id, QStringLiteral("./Day 2//b.mov")), root + QStringLiteral("/Day 2/b.mov")},
        // The same relative path in another library is that library's file.
        {addClip(other.id, QStringLiteral("Day1/a.mov")), elsewhere + QStringLiteral("/Day1/a.mov")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locate(c.clip), c.expected) << c.clip.relativePath.toStdString();

    // A removed library still locates its clips.
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE library SET deleted_at = ? WHERE id = ?"), db::args(at(5), library.id));
    });
    EXPECT_EQ(locate(cases[0].clip), cases[0].expected);
}

TEST_F(ClipLocatorTest, AClipWithoutALibraryRowHasNoPathAndAnUnreadableBookmarkFails)
{
    const Library library = addLibrary(QStringLiteral("L"), folders.path());
    Asset orphan = addClip(library.id, QStringLiteral("a.mov"));
    orphan.libraryID = QUuid::createUuid();
    EXPECT_EQ(locate(orphan), std::nullopt);

    const Library broken = addLibrary(QStringLiteral("Broken")); // bookmark bytes that are no bookmark
    expectUnresolvable(addClip(broken.id, QStringLiteral("x.mov")));
}

TEST(ClipLocator, JoinsARootAndARelativePathIntoOneCleanPath)
{
    struct Case {
        const char* root;
        const char* relativePath;
        const char* expected;
    };
    const Case cases[] = {
        {"/media/card", "Day 1/a.mov", "/media/card/Day 1/a.mov"},
        {"/media/card/", "a.mov", "/media/card/a.mov"},
        {"/", "a.mov", "/a.mov"},
        {"/media/card", "./Day 1//a.mov", "/media/card/Day 1/a.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipLocator::join(QString::fromUtf8(c.root), QString::fromUtf8(c.relativePath)), QString::fromUtf8(c.expected))
            << c.root << " + " << c.relativePath;
}

TEST(ClipLocator, TellsWhetherARelativePathStaysInsideItsLibrary)
{
    struct Case {
        const char* relativePath;
        bool inside;
    };
    const Case cases[] = {
        {"a.mov", true},
        {"Day 1/a.mov", true},
        {"Day 1/..a.mov", true}, // dots inside a name climb nowhere
        {"...", true},
        {":a.mov", true}, // a name, not a resource path
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../a.mov", false},
        {"Card/../../a.mov", false},
        {"Card/..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipLocator::staysInsideLibrary(QString::fromUtf8(c.relativePath)), c.inside) << c.relativePath;
}

} // namespace
} // namespace vt
