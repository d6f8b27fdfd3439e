/*
 * Checks that a path looked up below a folder is refused as soon as a symbolic link lies on it.
 * The test builds a library with links leading out, within and nowhere, then asks for the same
 * paths by both lookup methods. The answer is one of three: reached, absent or through a link.
 */
#include "platform/PathBeneath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt::platform {
namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Both ways of looking give the same answers: openat2() where the kernel has
// it, and the walk one part at a time that older kernels get.
TEST(PathBeneath, NoLinkBelowTheFolderIsEverFollowed)
{
    QTemporaryDir scratch;
    const QString base = scratch.path();
    const QString root = base + QStringLiteral("/Library");
    const QString outside = base + QStringLiteral("/Outside");
    for (const QString& folder : {root + QStringLiteral("/Day1/Sub"), outside + QStringLiteral("/Day1"), root + QStringLiteral("/Real")})
        ASSERT_TRUE(QDir().mkpath(folder));
    // The same a.mov exists inside and outside the library, so a followed link would find a real
    // file and be noticed.
    for (const QString& file : {root + QStringLiteral("/Day1/a.mov"), root + QStringLiteral("/Day1/Sub/b.mov"),
                                outside + QStringLiteral("/Day1/a.mov"), outside + QStringLiteral("/x.mov"),
                                root + QStringLiteral("/Real/c.mov"), root + QStringLiteral("/\u00e9t\u00e9.mov")})
        ASSERT_NO_FATAL_FAILURE(touch(file));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/Day1"), root + QStringLiteral("/Out")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/x.mov"), root + QStringLiteral("/Day1/x.mov")));
    // A relative link whose target stays inside the library. It is refused like the others,
    // because the rule concerns links themselves and not where they lead.
    ASSERT_TRUE(QFile::link(QStringLiteral("Real"), root + QStringLiteral("/Within")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), root + QStringLiteral("/Dangling")));
    // The root itself may be a link: it is taken as given.
    ASSERT_TRUE(QFile::link(root, base + QStringLiteral("/Linked root")));

    struct Case {
        const char* name;
        QString folder;
        const char* relativePath;
        PathBeneath expected;
    };
    // A link takes precedence over a missing target: Dangling/a.mov is through a link, not absent.
    // A file used as a folder and a root that does not exist both count as absent.
    const Case cases[] = {
        {"a file", root, "Day1/a.mov", PathBeneath::reached},
        {"a file two folders down", root, "Day1/Sub/b.mov", PathBeneath::reached},
        {"a name beyond ASCII", root, "\u00e9t\u00e9.mov", PathBeneath::reached},
        {"a missing file", root, "Day1/gone.mov", PathBeneath::absent},
        {"a missing folder", root, "Gone/a.mov", PathBeneath::absent},
        {"a file where a folder should be", root, "Day1/a.mov/b.mov", PathBeneath::absent},
        {"a folder linked out", root, "Out/a.mov", PathBeneath::throughLink},
        {"a file linked out", root, "Day1/x.mov", PathBeneath::throughLink},
        {"a folder linked within", root, "Within/c.mov", PathBeneath::throughLink},
        {"a dangling link", root, "Dangling/a.mov", PathBeneath::throughLink},
        {"a folder link as the last part", root, "Out", PathBeneath::throughLink},
        {"below a root that is a link", base + QStringLiteral("/Linked root"), "Day1/a.mov", PathBeneath::reached},
        {"a link below a root that is a link", base + QStringLiteral("/Linked root"), "Out/a.mov", PathBeneath::throughLink},
        {"a root that is not there", base + QStringLiteral("/Unplugged"), "Day1/a.mov", PathBeneath::absent},
    };
    // A difference between the two methods would make the answer depend on the kernel, so both
    // must match the one table.
    for (const BeneathMethod method : {BeneathMethod::automatic, BeneathMethod::partByPart}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (method == BeneathMethod::automatic ? " (automatic)" : " (part by part)"));
            EXPECT_EQ(resolveBeneath(c.folder, QString::fromUtf8(c.relativePath), method), c.expected);
        }
    }
}

} // namespace
} // namespace vt::platform
