// A clip renamed in letter case only, on a drive that ignores case, keeps being found at its
// old name too: one file under both names. This drive heeds case, so a hard link stands in
// for such a drive's two names of one file.

#include "sidecars/SidecarCase.h"

#include "sidecars/SidecarStore.h"
#include "platform/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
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

} // namespace
} // namespace vt
