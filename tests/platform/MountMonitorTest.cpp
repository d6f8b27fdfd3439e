/*
 * Checks that mounts and unmounts are found by comparing the mount table with its previous
 * reading. The tests swap in a file of their own and call check() by hand, so no real device is
 * needed.
 */
#include "platform/MountMonitor.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt::platform {
namespace {

const QByteArray kRoot = "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
// The fifth field is the mount point. The table writes a space as \040, which must be decoded
// before the path is reported.
const QByteArray kCard = "40 22 7:0 / /media/user/My\\040Card rw,nosuid - ext4 /dev/loop0 rw\n";

void write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed on return, so the text is on disk before check() reads it.
    file.write(text);
}

TEST(MountMonitorTest, ReportsMountsAndUnmountsFromTheTable)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("mountinfo"));
    write(table, kRoot);
    MountMonitor monitor(nullptr, table);
    EXPECT_EQ(monitor.mountPoints(), QSet<QString>({QStringLiteral("/")}));

    QSignalSpy mounted(&monitor, &MountMonitor::mounted);
    QSignalSpy unmounted(&monitor, &MountMonitor::unmounted);
    write(table, kRoot + kCard);
    monitor.check();
    ASSERT_EQ(mounted.size(), 1);
    EXPECT_EQ(mounted.at(0).at(0).toString(), QStringLiteral("/media/user/My Card"));
    monitor.check();
    EXPECT_EQ(mounted.size(), 1); // nothing new

    write(table, kRoot);
    monitor.check();
    ASSERT_EQ(unmounted.size(), 1);
    EXPECT_EQ(unmounted.at(0).at(0).toString(), QStringLiteral("/media/user/My Card"));
}

TEST(MountMonitorTest, ReadsTheSystemTable)
{
    MountMonitor monitor;
    EXPECT_TRUE(monitor.mountPoints().contains(QStringLiteral("/")));
}

} // namespace
} // namespace vt::platform
