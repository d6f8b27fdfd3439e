/*
 * Checks how the application's folders are named and made, against the real file system in
 * throwaway places. Naming is held to have no side effect on disk. Making is judged by the mode
 * bits read back with stat and by the sentence the error carries. Each test sets up its own
 * scratch place, so none depends on another having run.
 */
#include "platform/AppFolders.h"

#include "platform/Error.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vt {
namespace {

// Cuts st_mode down to the permission, set-id and sticky bits, leaving out the file type. A failed
// stat gives 0, which no expectation here accepts.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

bool writeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

TEST(AppFolders, TheDataFolderIsNamedFromTheDataHomeAndNotCreated)
{
    test::ScratchDataHome home;
    EXPECT_EQ(platform::applicationDataFolder(), home.catalogueFolder());
    EXPECT_FALSE(QFileInfo::exists(home.catalogueFolder()));
}

TEST(AppFolders, APrivateFolderIsMadeWithItsParentsForItsOwnerOnly)
{
    QTemporaryDir scratch;
    // Neither data nor deeper exists yet, so one call has to make three levels.
    const QString folder = scratch.filePath(QStringLiteral("data/deeper/Vellumtrove"));
    platform::makePrivateFolder(folder);
    ASSERT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), mode_t(0700));

    // Made already: left as it is, contents and mode included.
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/library.sqlite")));
    // 0750 differs from the mode the call gives a new folder, so a second call that reset it would
    // show.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0750), 0);
    EXPECT_NO_THROW(platform::makePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), mode_t(0750));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/library.sqlite")));
}

TEST(AppFolders, APrivateFolderIsRefusedWhereAFileStands)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("Vellumtrove"));
    ASSERT_TRUE(writeFile(file));
    const QString below = file + QStringLiteral("/Vellumtrove");
    struct Case {
        QString path;
        QString error;
    } cases[] = {
        {file, QStringLiteral("The folder “%1” couldn’t be created because a file with the same name already exists.").arg(file)},
        {below, QStringLiteral("The folder “%1” couldn’t be created.").arg(file)}, // its parent is the file
    };
    for (const Case& c : cases) {
        try {
            platform::makePrivateFolder(c.path);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "made " << c.path.toStdString();
        } catch (const FileError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
        EXPECT_TRUE(QFileInfo(file).isFile()) << c.path.toStdString();
    }
}

} // namespace
} // namespace vt
