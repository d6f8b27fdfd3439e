// A clip renamed in letter case only, on a drive that ignores case, keeps being found at its
// old name too: one file under both names. This drive heeds case, so a hard link stands in
// for such a drive's two names of one file.

#include "sidecars/SidecarCase.h"

#include "sidecars/SidecarStore.h"
#include "platform/LogCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace vt {
namespace {

TEST(SidecarCase, ACaseOnlyRenameGivesTheSidecarTheClipsNewCase)
{
    enum class Names {
        oneFile, ///< a drive that ignores case: both names open the clip
        twoFiles ///< a drive that heeds case: the old name is a file of its own
    };
    struct Case {
        const char* name;
        Names names;
        std::function<void(const QString& oldSidecar, const QString& newSidecar)> prepare;
        bool renamed;
    };
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"one file under both names", Names::oneFile, [&](const QString& old, const QString&) { write(old, "the work"); }, true},
        {"two files: the old name is another clip", Names::twoFiles, [&](const QString& old, const QString&) { write(old, "the work"); },
         false},
        {"a sidecar of its own at the new name", Names::oneFile,
         [&](const QString& old, const QString& renamed) {
             write(old, "the work");
             write(renamed, "another sidecar");
         },
         false},
        {"a folder in the sidecar's place", Names::oneFile, [](const QString& old, const QString&) { ASSERT_TRUE(QDir().mkdir(old)); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString oldClip = folder.filePath(QStringLiteral("a001 été.mov"));
        const QString newClip = folder.filePath(QStringLiteral("A001 ÉTÉ.mov"));
        write(newClip, "the clip");
        if (c.names == Names::oneFile)
            ASSERT_EQ(::link(QFile::encodeName(newClip).constData(), QFile::encodeName(oldClip).constData()), 0);
        else
            write(oldClip, "another clip");
        const QString oldSidecar = SidecarStore::sidecarPath(oldClip);
        const QString newSidecar = SidecarStore::sidecarPath(newClip);
        c.prepare(oldSidecar, newSidecar);
        const auto entries = [&] {
            QStringList names = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            names.sort();
            return names;
        };
        const QStringList before = entries();

        log::LogCapture capture;
        EXPECT_EQ(SidecarCase::follow(folder.path(), QFileInfo(oldClip).fileName(), newClip), c.names == Names::oneFile);
        const QStringList after = entries();
        if (c.renamed) {
            EXPECT_FALSE(QFileInfo::exists(oldSidecar));
            QFile file(newSidecar);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("the work"));
            EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Renamed the sidecar .a001 été.mov.vellumtrove to "
                                                                                   ".A001 ÉTÉ.mov.vellumtrove with its clip")));
            // Nothing else came or went: no temporary name is left behind.
            QStringList expected = before;
            expected.replace(expected.indexOf(QFileInfo(oldSidecar).fileName()), QFileInfo(newSidecar).fileName());
            expected.sort();
            EXPECT_EQ(after, expected);
        } else {
            EXPECT_EQ(after, before);
        }
        // The clip itself is never touched.
        EXPECT_TRUE(QFileInfo::exists(newClip));
        EXPECT_TRUE(QFileInfo::exists(oldClip));
    }

    // A catalogued path that would leave the library is never followed, whatever it opens.
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("Library"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString clip = root + QStringLiteral("/A001.mov");
    write(clip, "the clip");
    const QString outside = folder.filePath(QStringLiteral("a001.mov"));
    ASSERT_EQ(::link(QFile::encodeName(clip).constData(), QFile::encodeName(outside).constData()), 0);
    write(SidecarStore::sidecarPath(outside), "not the library's");
    EXPECT_FALSE(SidecarCase::follow(root, QStringLiteral("../a001.mov"), clip));
    EXPECT_TRUE(QFileInfo::exists(SidecarStore::sidecarPath(outside)));
    EXPECT_FALSE(QFileInfo::exists(SidecarStore::sidecarPath(clip)));
}

// A program that ended between the two renames of a case-only rename leaves
// the sidecar parked under a name of its own: no sweep of left-over temporary
// files removes it, the scanner and the watcher pass over it as one of ours,
// and the next look at the rename puts it back under the clip's new name.
TEST(SidecarCase, ASidecarParkedByARenameThatDidNotEndIsKeptAndPutBack)
{
    QTemporaryDir folder;
    const QString oldClip = folder.filePath(QStringLiteral("a001 été.mov"));
    const QString newClip = folder.filePath(QStringLiteral("A001 ÉTÉ.mov"));
    {
        QFile clip(newClip);
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write("the clip");
    }
    ASSERT_EQ(::link(QFile::encodeName(newClip).constData(), QFile::encodeName(oldClip).constData()), 0);
    const QString parked = SidecarStore::parkedPath(SidecarStore::sidecarPath(newClip));
    {
        QFile file(parked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the work");
    }
    const QString parkedName = QFileInfo(parked).fileName();
    EXPECT_TRUE(SidecarStore::isParkedFileName(parkedName));
    EXPECT_FALSE(SidecarStore::isSidecarFileName(parkedName));
    EXPECT_FALSE(SidecarStore::isParkedFileName(QFileInfo(SidecarStore::sidecarPath(newClip)).fileName()));

    // The scan's sweep, as if the file were long left: nobody holds it.
    const int fd = ::open(QFile::encodeName(folder.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const qint64 anHourOnNs = (QDateTime::currentMSecsSinceEpoch() + 3'600'000) * 1'000'000;
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        SidecarStore::removeStaleTemporary(fd, QFile::encodeName(name).constData(), anHourOnNs);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(parked));

    log::LogCapture capture;
    EXPECT_TRUE(SidecarCase::follow(folder.path(), QFileInfo(oldClip).fileName(), newClip));
    EXPECT_FALSE(QFileInfo::exists(parked));
    QFile back(SidecarStore::sidecarPath(newClip));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), QByteArray("the work"));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"),
                                 QStringLiteral("Put the sidecar .A001 ÉTÉ.mov.vellumtrove back under its name after a rename that did not end")));
    // Never over a sidecar written since: a parked one then stays as it is.
    QFile again(parked);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write("older work");
    again.close();
    EXPECT_FALSE(SidecarCase::putBack(newClip));
    EXPECT_TRUE(QFileInfo::exists(parked));
}

} // namespace
} // namespace vt
