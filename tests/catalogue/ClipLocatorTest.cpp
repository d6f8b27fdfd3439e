/*
 * Checks how a clip's stored relative path becomes a full file path, and when it is refused. The
 * fixture tests seed libraries and clips in a catalogue, then ask for the path in two ways:
 * through the locator's own awaited read, and through the static form on a connection the caller
 * already holds. Both must end alike, with a path, with no path, or with the same kind of error.
 * One test puts the same stored paths through the vtdev command instead, and the last two call the
 * static path rules with plain strings and no database.
 */
#include "catalogue/ClipLocator.h"

#include "CatalogueFixture.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "platform/SecurityScopedAccess.h"
#include "support/StoredPathCases.h"

#include <QDir>

#include <functional>

namespace vt {
namespace {

class ClipLocatorTest : public test::CatalogueFixture {
protected:
    // Built from the inherited database, which exists by then because a base class is constructed
    // before the members of the derived class.
    ClipLocator locator{database};

    /// The clip's file path by both forms, which must agree.
    std::optional<QString> locate(const Asset& asset) const
    {
        // An error from either form passes straight out of this helper, so it suits only clips
        // that should give a path or none. Refusals need the try blocks used elsewhere in this
        // file.
        const std::optional<QString> ownRead = blockingWait(locator.filePath(asset));
        const std::optional<QString> callersRead =
            database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, asset); });
        // A mismatch is recorded but does not stop the test. The caller still gets the locator's
        // own answer, so its comparison can pass while this line reports the failure.
        EXPECT_EQ(ownRead, callersRead) << asset.relativePath.toStdString();
        return ownRead;
    }

    /// Expects both forms to fail with the bookmark's resolution error.
    void expectUnresolvable(const Asset& asset) const
    {
        // Wrapping the calls as void functions drops their results, since only the error matters
        // here. The lambdas hold the asset by reference and must not outlive this call.
        const std::function<void()> forms[] = {
            [&] { blockingWait(locator.filePath(asset)); },
            [&] { database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, asset); }); },
        };
        for (const auto& form : forms) {
            // The try sits inside the loop so that a form which wrongly returns is reported and
            // the other form still runs. An error of another type is not caught here and fails the
            // test.
            try {
                form();
                ADD_FAILURE() << "expected an access error";
            } catch (const SecurityScopedAccess::AccessError& error) {
                EXPECT_EQ(error.kind(), SecurityScopedAccess::AccessError::Kind::bookmarkResolutionFailed);
                // Only the opening words are compared, so the text after the colon may vary.
                EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not reopen this folder: ")));
            }
        }
    }
};

TEST_F(ClipLocatorTest, FindsAClipBelowItsOwnLibrarysRootRemovedOrNot)
{
    const QString root = folders.path();
    // The second library's root lies inside the first one's. A mix-up of the two would still give
    // a path below the first root, which is why whole paths are compared.
    const QString elsewhere = root + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const Library library = addLibrary(QStringLiteral("L"), root);
    const Library other = addLibrary(QStringLiteral("M"), elsewhere);

    struct Case {
        Asset clip;
        QString expected;
    };
    // The second entry also covers cleaning: "./Day 2//b.mov" loses its leading "./" and its
    // doubled slash, giving "/Day 2/b.mov" below the root.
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
        // Removal only stamps deleted_at. The row stays, so the clip's library id still leads to
        // it.
        db.execute(QStringLiteral("UPDATE library SET deleted_at = ? WHERE id = ?"), db::args(at(5), library.id));
    });
    EXPECT_EQ(locate(cases[0].clip), cases[0].expected);
}

TEST_F(ClipLocatorTest, AClipWithoutALibraryRowHasNoPathAndAnUnreadableBookmarkFails)
{
    const Library library = addLibrary(QStringLiteral("L"), folders.path());
    Asset orphan = addClip(library.id, QStringLiteral("a.mov"));
    // Only the copy in memory changes; the stored clip still belongs to the real library. Having
    // no path as the answer therefore depends on the library id in the asset passed in, and it is
    // an empty result, not an error.
    orphan.libraryID = QUuid::createUuid();
    EXPECT_EQ(locate(orphan), std::nullopt);

    const Library broken = addLibrary(QStringLiteral("Broken")); // bookmark bytes that are no bookmark
    expectUnresolvable(addClip(broken.id, QStringLiteral("x.mov")));
}

TEST_F(ClipLocatorTest, RefusesStoredPathsThatLeaveTheLibraryInBothForms)
{
    // The root is one level below the scratch folder, which leaves room for a file that is outside
    // the library but within reach of a climbing path.
    const QString root = folders.path() + QStringLiteral("/Library");
    ASSERT_TRUE(QDir().mkpath(root));
    QFile outside(folders.path() + QLatin1Char('/') + QString::fromUtf8(test::outsideFileName));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly)); // the climbing paths name a real file
    const Library library = addLibrary(QStringLiteral("L"), root);
    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const Asset clip = addClip(library.id, c.stored());
        // An empty expectation means the stored path must be refused. Cases with a path go through
        // locate, which would let a refusal escape as an exception.
        if (const std::optional<QString> expected = c.expected(root)) {
            EXPECT_EQ(locate(clip), expected);
            continue;
        }
        const std::function<void()> forms[] = {
            [&] { blockingWait(locator.filePath(clip)); },
            [&] { database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, clip); }); },
        };
        for (const auto& form : forms) {
            try {
                form();
                ADD_FAILURE() << "expected the path to be refused";
            } catch (const ClipPathError& error) {
                // The error carries the path exactly as stored, not a cleaned form, so the bad row
                // can be recognised.
                EXPECT_EQ(error.relativePath(), c.stored());
                EXPECT_EQ(error.description(), QStringLiteral("The clip\u2019s stored path leads outside its library."));
            }
        }
    }
}

// The file at the path of a clip that another clip's file replaced is the other
// clip's: the clip has no file path, as the catalogue holds it now, whatever an
// older copy of its row says; once it holds a path again, it has one.
TEST_F(ClipLocatorTest, AClipWhosePathAnotherClipTookHasNoFilePath)
{
    const Library library = addLibrary(QStringLiteral("L"), folders.path());
    const Asset clip = addClip(library.id, QStringLiteral("Day1/a.mov"));
    // Writes the flag to the row only. The clip object was made before either write, so the calls
    // below pass an outdated copy and must get their answer from the catalogue.
    const auto setTaken = [&](bool taken) {
        database.pool->writeSync(
            [&](db::Connection& db) { db.execute(QStringLiteral("UPDATE asset SET path_taken = ? WHERE id = ?"), db::args(taken, clip.id)); });
    };
    setTaken(true);
    const std::function<void()> forms[] = {
        [&] { blockingWait(locator.filePath(clip)); },
        [&] { database.pool->readSync([&](db::Connection& db) { return ClipLocator::filePath(db, clip); }); },
    };
    for (const auto& form : forms) {
        try {
            form();
            ADD_FAILURE() << "expected the clip to have no file";
        } catch (const ClipPathError& error) {
            // A path leading outside the library raises this same error type, so the reason is
            // what tells the two apart.
            EXPECT_EQ(error.reason(), ClipPathError::Reason::pathTaken);
            EXPECT_EQ(error.relativePath(), clip.relativePath);
            EXPECT_EQ(error.description(), QStringLiteral("The clip is missing: another clip now has its name."));
        }
    }
    setTaken(false);
    // The same locator has just refused this same clip object. Getting a path now shows that the
    // earlier refusal was not remembered.
    EXPECT_EQ(locate(clip), folders.path() + QStringLiteral("/Day1/a.mov"));
}

// vtdev prints a clip's file path; a path that leaves the library is an error
// on stderr with a failing exit code, and nothing on stdout.
TEST_F(ClipLocatorTest, VtdevPrintsOnlyPathsInsideTheLibrary)
{
    const QString root = folders.path() + QStringLiteral("/Library");
    ASSERT_TRUE(QDir().mkpath(root));
    const Library library = addLibrary(QStringLiteral("L"), root);
    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const Asset clip = addClip(library.id, c.stored());
        // The command is given only the clip's id, so the stored path and the library root have to
        // come from the catalogue rows.
        const test::VtdevResult result = test::runVtdev({QStringLiteral("file-path"), uuidText(clip.id)});
        if (const std::optional<QString> expected = c.expected(root)) {
            EXPECT_EQ(result.exitCode, 0) << result.err.constData();
            // The output must be the path in UTF-8 and one newline, with nothing before or after
            // it.
            EXPECT_EQ(result.out, expected->toUtf8() + '\n');
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
            // Matching only the end lets other text come before the message on stderr.
            EXPECT_TRUE(result.err.endsWith(QStringLiteral("The clip\u2019s stored path leads outside its library.\n").toUtf8()))
                << result.err.constData();
        }
    }
}

TEST(ClipLocator, MakesOneCleanPathBelowTheRootOrRefuses)
{
    struct Case {
        const char* root;
        const char* relativePath;
        const char* expected; // nullptr: refused
    };
    // Two refusals need more than a prefix test on the joined path. "../card2/a.mov" gives
    // "/media/card2/a.mov", which begins with the text "/media/card" yet is a different folder.
    // With root "/", "../etc/passwd" would clean to "/etc/passwd", which is below the root, but it
    // is refused because the relative path itself climbs. By contrast, "Day 1/../a.mov" goes down
    // one level and back up, never above the root, so it is accepted as "a.mov".
    const Case cases[] = {
        {"/media/card", "Day 1/a.mov", "/media/card/Day 1/a.mov"},
        {"/media/card/", "a.mov", "/media/card/a.mov"},
        {"/", "a.mov", "/a.mov"},
        {"/media/card", "./Day 1//a.mov", "/media/card/Day 1/a.mov"},
        {"/media/card", "Day 1/../a.mov", "/media/card/a.mov"},
        {"/media/card", "Day 1/./a.mov", "/media/card/Day 1/a.mov"},
        {"/media/card", "../card2/a.mov", nullptr}, // a sibling folder is outside too
        {"/media/card", "Day 1/../../a.mov", nullptr},
        {"/media/card", "/etc/passwd", nullptr},
        {"/media/card", "", nullptr},
        {"/", "../etc/passwd", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " + " + c.relativePath);
        const QString root = QString::fromUtf8(c.root);
        const QString relativePath = QString::fromUtf8(c.relativePath);
        // The pointer is tested before conversion, because fromUtf8 turns nullptr into a null
        // QString and the mark for a refusal would be lost.
        if (c.expected)
            EXPECT_EQ(ClipLocator::fileInLibrary(root, relativePath), QString::fromUtf8(c.expected));
        else
            EXPECT_THROW(ClipLocator::fileInLibrary(root, relativePath), ClipPathError);
    }
}

// No root is passed, so the answer comes from the relative path alone and no folder needs to
// exist.
TEST(ClipLocator, TellsWhetherARelativePathStaysInsideItsLibrary)
{
    struct Case {
        const char* relativePath;
        bool inside;
    };
    // What counts is where the cleaned path ends. "Card/../a.mov" goes down one level and up one,
    // ending at "a.mov" inside. "Card/.." ends on the root, which is a folder and not a file below
    // it. "a/../../b/a.mov" cleans to "../b/a.mov": going down again into "b" does not undo the
    // climb.
    const Case cases[] = {
        {"a.mov", true},
        {"Day 1/a.mov", true},
        {"Day 1/..a.mov", true}, // dots inside a name climb nowhere
        {"...", true},
        {":a.mov", true},        // a name, not a resource path
        {"Card/../a.mov", true}, // cleaned, it names a file below the root
        {"Card/./a.mov", true},
        {"./a.mov", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../a.mov", false},
        {"Card/../../a.mov", false},
        {"Card/..", false}, // the root itself is no clip's file
        {"Card/../.", false},
        {"a/../../b/a.mov", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClipLocator::staysInsideLibrary(QString::fromUtf8(c.relativePath)), c.inside) << c.relativePath;
    // A NUL would cut the path short where the system reads it.
    EXPECT_FALSE(ClipLocator::staysInsideLibrary(QStringLiteral("a.mov") + QChar(u'\0') + QStringLiteral("/../../x")));
}

} // namespace
} // namespace vt
