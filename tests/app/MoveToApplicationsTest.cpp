/*
 * Checks when the program, run as an AppImage, offers to move itself to the Applications folder,
 * and what the move leaves on disk. The first test asks the rule alone, with a flag and a path.
 * The rest share a fixture that puts a small fake bundle in a temporary folder and passes its
 * places in as a Location, so the paths are the test's own. Dialogs are faked: answers can be
 * queued before the call, and the alerts and relaunch requests it recorded are read afterwards.
 */
#include "app/MoveToApplications.h"

#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/UserDefaults.h"
#include "support-ui/FakeDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt {
namespace {

TEST(MoveToApplications, OffersOnlyAnAppImageOutsideApplicationsAndBuildFolders)
{
    // A folder counts by its whole name: MyApplications still gets the offer, while Applications
    // does not, be it at the root or in a home folder.
    const struct {
        bool declined;
        const char* path;
        bool offer;
    } cases[] = {
        {false, "/home/ana/Downloads/Vellumtrove.AppImage", true},
        {true, "/home/ana/Downloads/Vellumtrove.AppImage", false},
        {false, "", false}, // installed from a package
        {false, "/Applications/Vellumtrove.AppImage", false},
        {false, "/home/ana/Applications/Vellumtrove.AppImage", false},
        {false, "/home/ana/applications/Vellumtrove.AppImage", true}, // the rules are case-sensitive
        {false, "/home/ana/MyApplications/Vellumtrove.AppImage", true},
        {false, "/home/ana/DerivedData/x/Vellumtrove.AppImage", false},
        {false, "/work/Build/Products/Release/Vellumtrove.AppImage", false},
        {false, "/private/var/AppTranslocation/1/Vellumtrove.AppImage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MoveToApplications::shouldOfferMoveToApplications(c.declined, QString::fromUtf8(c.path)), c.offer);
    }
}

// The members are public because the table of failed moves reaches them through a MoveOffer&. Each
// test is a class derived from this one, and protected access from there does not work through a
// reference to the base.
class MoveOffer : public ::testing::Test {
public:
    UserDefaults settings;

    void SetUp() override
    {
        settings.setDeclinedMoveToApplications(false);
        // Only Downloads is made here; the Applications folder stays missing, so a first move has
        // to create it.
        QDir(dir.path()).mkpath(QStringLiteral("Downloads"));
        location.bundlePath = dir.filePath(QStringLiteral("Downloads/Vellumtrove.AppImage"));
        location.applicationsFolder = dir.filePath(QStringLiteral("Applications"));
        write(location.bundlePath, "new build");
    }
    void TearDown() override { settings.setDeclinedMoveToApplications(false); }

    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so comparing with the expected bytes also
        // shows that it exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString destination() const { return location.applicationsFolder + QStringLiteral("/Vellumtrove.AppImage"); }

    QTemporaryDir dir;
    MoveToApplications::Location location;
    test::FakeDialogs dialogs;
};

TEST_F(MoveOffer, DecliningOrClosingTheOfferStoresTheFlagAndMovesNothing)
{
    // 1 is the index of Not Now in the buttons checked below; -1 stands for closing the alert
    // without choosing.
    for (int answer : {1, -1}) {
        SCOPED_TRACE(answer);
        // The first pass stores the refusal, which would silence the second.
        settings.setDeclinedMoveToApplications(false);
        dialogs.alertAnswers.push_back(answer);
        blockingWait(MoveToApplications::offerMoveToApplicationsIfNeeded(settings, dialogs, nullptr, location));
        EXPECT_TRUE(settings.declinedMoveToApplications());
        EXPECT_TRUE(QFileInfo::exists(location.bundlePath));
        EXPECT_TRUE(dialogs.relaunched.isEmpty());
    }
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Move Vellumtrove to your Applications folder?"));
    EXPECT_EQ(dialogs.alerts[0].buttons, (QStringList{QStringLiteral("Move to Applications"), QStringLiteral("Not Now")}));

    // Declined once, never asked again.
    blockingWait(MoveToApplications::offerMoveToApplicationsIfNeeded(settings, dialogs, nullptr, location));
    EXPECT_EQ(dialogs.alerts.size(), 2);
}

TEST_F(MoveOffer, AcceptingMovesTheFileOverAnOldCopyAndStartsItFromThere)
{
    // The pass without an old copy goes first: its move creates the folder that
    // write(destination()) needs in the second.
    for (bool oldCopy : {false, true}) {
        SCOPED_TRACE(oldCopy);
        write(location.bundlePath, "new build");
        if (oldCopy)
            write(destination(), "old build");
        dialogs.relaunched.clear();
        blockingWait(MoveToApplications::offerMoveToApplicationsIfNeeded(settings, dialogs, nullptr, location));
        EXPECT_EQ(read(destination()), QByteArray("new build"));
        EXPECT_FALSE(QFileInfo::exists(location.bundlePath));
        EXPECT_EQ(dialogs.relaunched, QStringList{destination()});
        EXPECT_FALSE(settings.declinedMoveToApplications());
        // Nothing of ours is left behind in the folder.
        EXPECT_EQ(QDir(location.applicationsFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Vellumtrove.AppImage")});
    }
}

TEST_F(MoveOffer, AMoveAcrossFileSystemsCopiesInThenRemovesTheDownload)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/vt-move-XXXXXX"));
    // The word struct is needed, as stat names both the type and the function.
    struct stat here {
    }, there{};
    // A rename works only within one file system, so if both folders have the same device number
    // the copying path would not run and the test is skipped.
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "needs a second file system at /dev/shm";
    location.bundlePath = other.filePath(QStringLiteral("Vellumtrove.AppImage"));
    write(location.bundlePath, "new build");
    // File content alone does not carry the execute bit, and without it the moved AppImage could
    // not be started.
    QFile::setPermissions(location.bundlePath, QFile::permissions(location.bundlePath) | QFile::ExeOwner);
    QDir().mkpath(location.applicationsFolder);
    write(destination(), "old build");

    EXPECT_EQ(MoveToApplications::moveIntoFolder(location.bundlePath, location.applicationsFolder), destination());
    EXPECT_EQ(read(destination()), QByteArray("new build"));
    EXPECT_TRUE(QFile::permissions(destination()) & QFile::ExeOwner);
    EXPECT_FALSE(QFileInfo::exists(location.bundlePath));
    // Hidden files are listed too, so a temporary copy with a leading dot would show up here.
    EXPECT_EQ(QDir(location.applicationsFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Vellumtrove.AppImage")});
}

TEST_F(MoveOffer, AFailedMoveLeavesTheOldItemTheFileAndTheFlagAsTheyWere)
{
    const struct {
        const char* name;
        std::function<void(MoveOffer&)> arrange;
        std::function<void(MoveOffer&)> check;
    } cases[] = {
        {"a folder of the same name",
         [](MoveOffer& t) {
             QDir().mkpath(t.destination() + QStringLiteral("/keep"));
             write(t.destination() + QStringLiteral("/keep/notes.txt"), "mine");
         },
         [](MoveOffer& t) { EXPECT_EQ(read(t.destination() + QStringLiteral("/keep/notes.txt")), QByteArray("mine")); }},
        {"a link of the same name",
         [](MoveOffer& t) {
             QDir().mkpath(t.location.applicationsFolder);
             write(t.dir.filePath(QStringLiteral("elsewhere")), "target");
             // Writing through the link would overwrite the file it points to, so the check wants
             // both the link and its target unchanged.
             QFile::link(t.dir.filePath(QStringLiteral("elsewhere")), t.destination());
         },
         [](MoveOffer& t) {
             EXPECT_TRUE(QFileInfo(t.destination()).isSymLink());
             EXPECT_EQ(read(t.dir.filePath(QStringLiteral("elsewhere"))), QByteArray("target"));
         }},
        {"an Applications folder that cannot be made",
         [](MoveOffer& t) {
             // A folder cannot be made beneath a plain file, so creating blocker/Applications
             // fails.
             write(t.dir.filePath(QStringLiteral("blocker")), "file");
             t.location.applicationsFolder = t.dir.filePath(QStringLiteral("blocker/Applications"));
         },
         [](MoveOffer& t) { EXPECT_EQ(read(t.dir.filePath(QStringLiteral("blocker"))), QByteArray("file")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveOffer& t = *this;
        // The pointer difference numbers the cases, giving Applications-0, Applications-1 and so
        // on, so what one leaves behind cannot block the next. The last case replaces this path in
        // arrange.
        t.location.applicationsFolder = dir.filePath(QStringLiteral("Applications-%1").arg(int(&c - cases)));
        c.arrange(t);
        dialogs.alerts.clear();
        dialogs.relaunched.clear();
        log::LogCapture capture;
        blockingWait(MoveToApplications::offerMoveToApplicationsIfNeeded(settings, dialogs, nullptr, t.location));
        c.check(t);
        EXPECT_EQ(read(location.bundlePath), QByteArray("new build"));
        EXPECT_TRUE(dialogs.relaunched.isEmpty());
        EXPECT_FALSE(settings.declinedMoveToApplications());
        // One alert is the offer, the other the failure. ASSERT stops here because alerts[1] is
        // read next.
        ASSERT_EQ(dialogs.alerts.size(), 2);
        EXPECT_EQ(dialogs.alerts[1].title, QStringLiteral("Vellumtrove couldn't move itself"));
        EXPECT_EQ(dialogs.alerts[1].style, Dialogs::AlertStyle::warning);
        const QStringList lines = capture.messages(QStringLiteral("install"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Could not move to Applications: "))) << lines[0].toStdString();
    }
}

} // namespace
} // namespace vt
