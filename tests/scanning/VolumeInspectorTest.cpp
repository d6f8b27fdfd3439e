/*
 * Checks how a path is turned into a volume's kind, display name and UUID, from the pure rules up
 * to the printed JSON. The first tests feed ready-made facts to the rules and fixed text to the
 * mount table parser. The fixture then builds a small system tree in a temporary folder and passes
 * its paths as sources, so a reading goes from path to mount line, to device, to facts, to the
 * final info without depending on the real machine's disks. Mount lines, devices and labels have
 * to be in place before a path is read. The last tests use the real system: its root folder, a
 * check with a timeout, and the vtdev tool.
 */
#include "scanning/BlockingCheck.h"
#include "platform/MountTable.h"
#include "scanning/VolumeInspector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/ScratchEnvironment.h"

namespace vt {
namespace {

using Facts = VolumeInspector::Facts;

// The order of the rules matters because several facts can be true at once. With local = no and
// the other three = yes the answer is network, so locality is decided first; with internal = yes
// and removable = yes it is internalDrive, so internal comes before removable.
TEST(VolumeInspector, KindRulesInOrder)
{
    // Three states are needed: a fact reported as false is not the same as one not reported. With
    // the other three facts false, local = yes gives external, but local = none gives unknown.
    constexpr std::optional<bool> yes = true;
    constexpr std::optional<bool> no = false;
    constexpr std::optional<bool> none = std::nullopt;
    struct Case {
        std::optional<bool> local, internal, removable, ejectable;
        VolumeKind kind;
        const char* why;
    };
    const Case cases[] = {
        {no, none, none, none, VolumeKind::network, "not local"},
        {no, yes, yes, yes, VolumeKind::network, "not local wins over everything"},
        {no, no, no, yes, VolumeKind::network, "a share that reports ejectable"},
        {yes, yes, no, no, VolumeKind::internalDrive, "internal"},
        {yes, yes, yes, no, VolumeKind::internalDrive, "internal comes before removable"},
        {none, yes, none, none, VolumeKind::internalDrive, "internal without locality"},
        {yes, no, yes, no, VolumeKind::external, "removable"},
        {yes, no, no, yes, VolumeKind::external, "ejectable"},
        {yes, no, no, no, VolumeKind::external, "local and nothing else is external, not internal"},
        {yes, none, none, none, VolumeKind::external, "local only"},
        {none, none, yes, none, VolumeKind::external, "removable without locality"},
        {none, none, none, yes, VolumeKind::external, "ejectable without locality"},
        {none, no, no, no, VolumeKind::unknown, "nothing true and no locality"},
        {none, none, none, none, VolumeKind::unknown, "nothing reported"},
    };
    for (const Case& c : cases) {
        Facts facts;
        facts.isLocal = c.local;
        facts.isInternal = c.internal;
        facts.isRemovable = c.removable;
        facts.isEjectable = c.ejectable;
        // EXPECT, not ASSERT, so one wrong row does not hide the rows after it; the text in `why`
        // tells which rule failed.
        EXPECT_EQ(VolumeInspector::decideKind(facts), c.kind) << c.why;
    }
}

// A volume's own name wins over the folder: CARD is kept for a path ending in DCIM. Without a name
// the last part of the path is used, and without any facts the kind is unknown as well.
TEST(VolumeInspector, NameAndUuidFallBackToTheFolder)
{
    Facts named;
    named.volumeUUID = QStringLiteral("1234-ABCD");
    named.volumeName = QStringLiteral("CARD");
    named.isLocal = true;
    EXPECT_EQ(VolumeInspector::infoFrom(named, QStringLiteral("/media/CARD/DCIM")),
              (VolumeInspector::Info{QStringLiteral("1234-ABCD"), QStringLiteral("CARD"), VolumeKind::external}));

    Facts unnamed;
    unnamed.isLocal = true;
    unnamed.isInternal = true;
    // The trailing slash must not count as an empty last part; the name is still Footage.
    EXPECT_EQ(VolumeInspector::infoFrom(unnamed, QStringLiteral("/home/me/Footage/")),
              (VolumeInspector::Info{std::nullopt, QStringLiteral("Footage"), VolumeKind::internalDrive}));

    EXPECT_EQ(VolumeInspector::infoFrom(std::nullopt, QStringLiteral("/nowhere/B-Roll")),
              (VolumeInspector::Info{std::nullopt, QStringLiteral("B-Roll"), VolumeKind::unknown}));
    // The root has no last part to take, so the path itself serves as the name and the name is
    // never empty here.
    EXPECT_EQ(VolumeInspector::infoFrom(std::nullopt, QStringLiteral("/")).displayName, QStringLiteral("/"));
    // A relative path has to be resolved first, or the name would be a bare dot.
    EXPECT_EQ(VolumeInspector::infoFrom(std::nullopt, QStringLiteral(".")).displayName, QDir::current().dirName());
}

TEST(VolumeInspector, PathThatDoesNotExistIsUnknownWithItsOwnName)
{
    QTemporaryDir dir;
    // filePath() only joins the names and creates nothing, so this path is missing although its
    // parent exists.
    const QString gone = dir.filePath(QStringLiteral("Shoot 2024"));
    // No facts at all, rather than those of the volume holding the parent folder; this is what
    // makes inspect() below answer unknown.
    EXPECT_EQ(VolumeInspector::readFacts(gone), std::nullopt);
    EXPECT_EQ(VolumeInspector::inspect(gone),
              (VolumeInspector::Info{std::nullopt, QStringLiteral("Shoot 2024"), VolumeKind::unknown}));
}

TEST(MountTable, ParsesLinesAndFindsTheInnermostMount)
{
    // The fields before the lone dash vary in number: the lines here have none, one (shared:1) or
    // two (master:4 shared:7), so type and source must be found after the dash and not by a fixed
    // position. The table writes a space in a path as \040, which the parser has to turn back.
    const QByteArray text =
        "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "30 22 8:17 / /mnt/card rw,nosuid master:4 shared:7 - exfat /dev/sdb1 rw,uid=1000\n"
        "31 22 0:50 /exports /mnt/My\\040Share rw - nfs4 nas:/exports rw,vers=4.2\n"
        "32 30 0:51 / /mnt/card/sub rw - tmpfs tmpfs rw\n"
        "33 22 0:52 / /mnt/card rw - fuse.sshfs me@host:/footage rw\n" // mounted over the card
        "garbage line\n"
        "34 22 x:1 / /bad rw - ext4 /dev/x rw\n"
        "\n";
    const MountTable table = MountTable::parse(text);
    // Eight lines go in and five entries come out: the garbage line, the one with a device number
    // of x:1 and the empty one are skipped without giving up the rest. ASSERT, because the at()
    // calls below need these entries.
    ASSERT_EQ(table.entries().size(), 5);
    const MountEntry& share = table.entries().at(2);
    EXPECT_EQ(share.mountPoint, QStringLiteral("/mnt/My Share"));
    EXPECT_EQ(share.root, QStringLiteral("/exports"));
    EXPECT_EQ(share.fileSystemType, QStringLiteral("nfs4"));
    EXPECT_EQ(share.source, QStringLiteral("nas:/exports"));
    // Entries keep the order of the text, so index 1 is mount 30 with device 8:17.
    EXPECT_EQ(table.entries().at(1).major, 8u);
    EXPECT_EQ(table.entries().at(1).minor, 17u);

    struct Case {
        const char* path;
        int mountId;
    };
    // The longest mount point that holds the path wins, and among equal ones the later line. So
    // /mnt/card/DCIM/100 gives 33 and not 30, while /mnt/card/sub/x gives 32 although 33 comes
    // later in the text.
    const Case cases[] = {
        {"/", 22},
        {"/home/me", 22},
        {"/mnt/cardreader", 22}, // a longer name is not below /mnt/card
        {"/mnt/card", 33},       // the mount on top wins
        {"/mnt/card/DCIM/100", 33},
        {"/mnt/card/sub/x", 32},
        {"/mnt/My Share/A001.mov", 31},
    };
    for (const Case& c : cases) {
        const auto found = table.containing(QString::fromUtf8(c.path));
        // Must stop here when nothing is found, since the next line dereferences the result.
        ASSERT_TRUE(found) << c.path;
        EXPECT_EQ(found->mountId, c.mountId) << c.path;
    }
    // A table without even a root entry has no answer, and the result is empty instead of a
    // made-up mount.
    EXPECT_FALSE(MountTable::parse("").containing(QStringLiteral("/x")));
}

// A fake /proc/self/mountinfo, /sys and /dev/disk, with real folders as mount points.
class FakeSystem : public ::testing::Test {
protected:
    // Each test gets a new fixture and so an empty tree; the paths set here do not exist until the
    // helpers below make them. The label function reads `labels` when it is called, so a test can
    // add labels after this has run.
    void SetUp() override
    {
        root = dir.path();
        sources.mountInfo = root + QStringLiteral("/mountinfo");
        sources.sysRoot = root + QStringLiteral("/sys");
        sources.devDiskRoot = root + QStringLiteral("/disk");
        // Labels only /dev/disk knows, unless a case gives one for a mount point.
        sources.fileSystemLabel = [this](const QString& mountPoint) { return labels.value(mountPoint); };
    }

    // Creates missing parents too and succeeds when the folder is already there, so tests call it
    // again just to get the absolute path.
    QString folder(const QString& relative)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }
    // ASSERT needs a function returning void, which is why this helper and the ones like it return
    // nothing. A failed ASSERT leaves only the helper; the calling test goes on, marked as failed.
    void file(const QString& relative, const QByteArray& content)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    void link(const QString& relative, const QString& target)
    {
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The target comes first and is stored as given, without having to exist. The links under
        // disk/by-uuid point at ../../sdb1, which is never created; only the name at the end of
        // the link is there to be read.
        ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
    }
    // One block device under /sys/devices, linked from /sys/dev/block.
    void blockDevice(const QString& number, const QString& devicePath, const QByteArray& removable)
    {
        folder(QStringLiteral("sys/devices/") + devicePath);
        // A partition's folder lies in its disk's folder and begins with the disk's name: for
        // block/sdb/sdb1, sdb1 starts with sdb. For virtual/block/dm-3 the parent is block, so it
        // counts as a whole device.
        const bool partition = devicePath.count(QLatin1Char('/')) > 0
                               && QFileInfo(devicePath).fileName().startsWith(QFileInfo(QFileInfo(devicePath).path()).fileName());
        if (partition) {
            file(QStringLiteral("sys/devices/") + devicePath + QStringLiteral("/partition"), "1\n");
            // As in the real sysfs, the removable flag belongs to the whole disk, so a reader
            // starting from a partition has to go up one level for it.
            file(QStringLiteral("sys/devices/") + QFileInfo(devicePath).path() + QStringLiteral("/removable"), removable);
        } else {
            file(QStringLiteral("sys/devices/") + devicePath + QStringLiteral("/removable"), removable);
        }
        link(QStringLiteral("sys/dev/block/") + number, root + QStringLiteral("/sys/devices/") + devicePath);
        // The second link finds the device by name. It is needed when the number in the mount line
        // leads nowhere, as for the btrfs mount below with 0:40 and /dev/nvme0n1p2.
        link(QStringLiteral("sys/class/block/") + QFileInfo(devicePath).fileName(),
             root + QStringLiteral("/sys/devices/") + devicePath);
    }
    void mountLine(int id, const QString& number, const QString& mountPoint, const QString& type, const QString& source)
    {
        QString escaped = mountPoint;
        // Written as the kernel does it; a plain space would split the mount point into two
        // fields.
        escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
        // The id is filled in first, then the other four in a single pass, so a percent sign
        // inside a path is not taken for a placeholder.
        mountInfo += QStringLiteral("%1 1 %2 / %3 rw,relatime - %4 %5 rw\n").arg(id).arg(number, escaped, type, source);
        // The whole text gathered so far is written each time, replacing the old file, so the
        // table is complete after every call.
        QFile out(sources.mountInfo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(mountInfo.toUtf8());
    }

    QTemporaryDir dir;
    QString root;
    QString mountInfo;
    VolumeInspector::Sources sources;
    // Keyed by the absolute path of the mount point; a missing key gives a null string, meaning no
    // label.
    QHash<QString, QString> labels;
};

TEST_F(FakeSystem, ReadsKindNameAndUuidFromTheMountTableAndSysfs)
{
    // The disk sits on USB but its removable flag is 0, so only the device path can show that it
    // is external.
    const QString usb = QStringLiteral("pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb");
    blockDevice(QStringLiteral("8:17"), usb + QStringLiteral("/sdb1"), "0\n");
    blockDevice(QStringLiteral("259:2"), QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/nvme0n1p2"), "0\n");
    blockDevice(QStringLiteral("179:1"), QStringLiteral("platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1"), "0\n");
    // Both mmc disks report removable as 0; this type is what sets the card (SD, external) apart
    // from the soldered one (MMC, internal).
    file(QStringLiteral("sys/devices/platform/fe320000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/device/type"), "SD\n");
    blockDevice(QStringLiteral("179:33"), QStringLiteral("platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1/mmcblk1p1"), "0\n");
    file(QStringLiteral("sys/devices/platform/fe330000.mmc/mmc_host/mmc1/mmc1:0001/block/mmcblk1/device/type"), "MMC\n");
    blockDevice(QStringLiteral("8:33"), QStringLiteral("pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc/sdc1"), "1\n");
    blockDevice(QStringLiteral("254:3"), QStringLiteral("virtual/block/dm-3"), "0\n");
    // A mapped device has no hardware path of its own. Following its slaves link leads to the USB
    // partition, which makes the mount external.
    link(QStringLiteral("sys/devices/virtual/block/dm-3/slaves/sdb1"), root + QStringLiteral("/sys/devices/") + usb + QStringLiteral("/sdb1"));
    blockDevice(QStringLiteral("7:0"), QStringLiteral("virtual/block/loop0"), "0\n");
    link(QStringLiteral("disk/by-uuid/1234-ABCD"), QStringLiteral("../../sdb1"));
    // Link names under by-label write a space as \x20; the expected name is CARD A, so it has to
    // be decoded.
    link(QStringLiteral("disk/by-label/CARD\\x20A"), QStringLiteral("../../sdb1"));
    link(QStringLiteral("disk/by-uuid/0b7f6c36-1111-2222-3333-444455556666"), QStringLiteral("../../nvme0n1p2"));

    mountLine(20, QStringLiteral("254:0"), QStringLiteral("/"), QStringLiteral("ext4"), QStringLiteral("/dev/vda"));
    mountLine(21, QStringLiteral("8:17"), folder(QStringLiteral("mnt/My Card")), QStringLiteral("exfat"), QStringLiteral("/dev/sdb1"));
    mountLine(22, QStringLiteral("259:2"), folder(QStringLiteral("mnt/data")), QStringLiteral("ext4"), QStringLiteral("/dev/nvme0n1p2"));
    mountLine(23, QStringLiteral("179:1"), folder(QStringLiteral("mnt/sd")), QStringLiteral("ext4"), QStringLiteral("/dev/mmcblk0p1"));
    mountLine(24, QStringLiteral("179:33"), folder(QStringLiteral("mnt/emmc")), QStringLiteral("ext4"), QStringLiteral("/dev/mmcblk1p1"));
    mountLine(25, QStringLiteral("8:33"), folder(QStringLiteral("mnt/dock")), QStringLiteral("xfs"), QStringLiteral("/dev/sdc1"));
    mountLine(26, QStringLiteral("254:3"), folder(QStringLiteral("mnt/crypt")), QStringLiteral("ext4"), QStringLiteral("/dev/mapper/crypt"));
    mountLine(27, QStringLiteral("7:0"), folder(QStringLiteral("mnt/image")), QStringLiteral("ext4"), QStringLiteral("/dev/loop0"));
    mountLine(28, QStringLiteral("0:40"), folder(QStringLiteral("mnt/btrfs")), QStringLiteral("btrfs"), QStringLiteral("/dev/nvme0n1p2"));
    mountLine(29, QStringLiteral("0:50"), folder(QStringLiteral("mnt/nas")), QStringLiteral("nfs4"), QStringLiteral("nas:/export"));
    mountLine(30, QStringLiteral("0:51"), folder(QStringLiteral("mnt/office")), QStringLiteral("cifs"), QStringLiteral("//office/footage"));
    mountLine(31, QStringLiteral("0:52"), folder(QStringLiteral("mnt/remote")), QStringLiteral("fuse.sshfs"), QStringLiteral("me@host:/x"));
    mountLine(32, QStringLiteral("0:53"), folder(QStringLiteral("mnt/pool")), QStringLiteral("fuse.mergerfs"), QStringLiteral("pool"));
    mountLine(33, QStringLiteral("0:54"), folder(QStringLiteral("mnt/ram")), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"));
    // No device is made for 8:99 or for 8:98 below. The mounts must still be read as local, with
    // no more known about them.
    mountLine(34, QStringLiteral("8:99"), folder(QStringLiteral("mnt/odd")), QStringLiteral("ext4"), QStringLiteral("/dev/sdz9"));
    mountLine(35, QStringLiteral("8:98"), folder(QStringLiteral("mnt/labelled")), QStringLiteral("ext4"), QStringLiteral("/dev/sdz8"));
    labels.insert(folder(QStringLiteral("mnt/labelled")), QStringLiteral("B ROLL"));

    struct Case {
        const char* folder;
        VolumeInspector::Info info;
    };
    const auto info = [](const char* uuid, const char* name, VolumeKind kind) {
        // A null `uuid` stands for no UUID, which differs from an empty one in the comparison.
        return VolumeInspector::Info{uuid ? std::optional(QString::fromUtf8(uuid)) : std::nullopt,
                                     QString::fromUtf8(name), kind};
    };
    const Case cases[] = {
        {"mnt/My Card/DCIM/100CANON", info("1234-ABCD", "CARD A", VolumeKind::external)}, // USB partition
        {"mnt/data/Footage", info("0b7f6c36-1111-2222-3333-444455556666", "data", VolumeKind::internalDrive)},
        {"mnt/sd", info(nullptr, "sd", VolumeKind::external)},                                                    // SD card
        {"mnt/emmc", info(nullptr, "emmc", VolumeKind::internalDrive)},                                           // soldered eMMC
        {"mnt/dock/Shoot", info(nullptr, "dock", VolumeKind::external)},                                          // removable disk
        {"mnt/crypt", info(nullptr, "crypt", VolumeKind::external)},                                              // mapped over USB
        {"mnt/image", info(nullptr, "image", VolumeKind::external)},                                              // loop image
        {"mnt/btrfs/@footage", info("0b7f6c36-1111-2222-3333-444455556666", "btrfs", VolumeKind::internalDrive)}, // anonymous device
        {"mnt/nas/B-Roll", info(nullptr, "nas", VolumeKind::network)},
        {"mnt/office", info(nullptr, "office", VolumeKind::network)},
        {"mnt/remote", info(nullptr, "remote", VolumeKind::network)},
        {"mnt/pool/x", info(nullptr, "pool", VolumeKind::unknown)}, // FUSE: can't tell
        {"mnt/ram", info(nullptr, "ram", VolumeKind::internalDrive)},
        {"mnt/odd", info(nullptr, "odd", VolumeKind::external)},               // local, nothing more known
        {"mnt/labelled/Day 1", info(nullptr, "B ROLL", VolumeKind::external)}, // label from the file system
        {"Footage", info(nullptr, "Computer", VolumeKind::external)},          // on "/", no label: never the folder's name
    };
    for (const Case& c : cases) {
        // Creates the folder first, as a path that does not exist gives no facts. The same path
        // goes to infoFrom(), so 100CANON would show up as the name if the volume's own were lost.
        const QString path = folder(QString::fromUtf8(c.folder));
        EXPECT_EQ(VolumeInspector::infoFrom(VolumeInspector::readFacts(path, sources), path), c.info) << c.folder;
    }

    // A labelled root is named by its label.
    labels.insert(QStringLiteral("/"), QStringLiteral("Workstation"));
    const QString footage = folder(QStringLiteral("Footage"));
    // The label is looked up by the mount point, here "/", and not by the folder asked about. It
    // also replaces the name Computer that the same folder had in the table above.
    EXPECT_EQ(VolumeInspector::infoFrom(VolumeInspector::readFacts(footage, sources), footage).displayName, QStringLiteral("Workstation"));

    // Looks at the facts themselves, since the kind alone would not show which one made the card
    // external: removable stays false as sysfs says, and ejectable is the one that is true.
    const auto card = VolumeInspector::readFacts(folder(QStringLiteral("mnt/My Card")), sources);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->isLocal, true);
    EXPECT_EQ(card->isInternal, false);
    EXPECT_EQ(card->isRemovable, false);
    EXPECT_EQ(card->isEjectable, true);
}

TEST(VolumeInspector, InspectsThisMachinesRootAsALocalVolume)
{
    const VolumeInspector::Info info = VolumeInspector::inspect(QStringLiteral("/"));
    // Whether the root disk is internal or external depends on the machine running the test, so
    // only the two answers that would be wrong for a local root are ruled out.
    EXPECT_NE(info.kind, VolumeKind::network);
    EXPECT_NE(info.kind, VolumeKind::unknown);
    EXPECT_FALSE(info.displayName.isEmpty());
}

TEST(BlockingCheck, GivesTheResultOrNoneAfterTheTimeout)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(QCoro::waitFor(BlockingCheck::run<int>([] { return 42; }, 5s)), 42);

    QElapsedTimer clock;
    clock.start();
    // The job takes 1500 ms and may wait 100 ms. It uses no local variables, so it can go on
    // running after the wait has ended.
    const auto late = QCoro::waitFor(BlockingCheck::run<int>([] {
        QThread::msleep(1500);
        return 1;
    },
                                                             100ms));
    EXPECT_EQ(late, std::nullopt);
    // The limit lies between the two times: staying below 1000 ms shows that the caller got its
    // answer without waiting for the 1500 ms job.
    EXPECT_LT(clock.elapsed(), 1000);

    QTemporaryDir dir;
    const auto info = QCoro::waitFor(VolumeInspector::inspectInBackground(dir.path(), 10s));
    // Going through the background must change nothing in the result; the 10 s limit is wide
    // enough for a slow machine.
    EXPECT_EQ(info, VolumeInspector::inspect(dir.path()));
}

// A folder that is gone is still an answer and not an error, so the exit code is 0.
TEST(VolumeInspector, VtdevPrintsTheInfoAsJson)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("Gone Folder"));
    const test::VtdevResult result = test::runVtdev({QStringLiteral("volume"), gone});
    EXPECT_EQ(result.exitCode, 0);
    // Compared byte for byte: the keys are in alphabetical order, a missing UUID is printed as
    // null instead of being left out, and exactly one newline ends the output.
    EXPECT_EQ(result.out, QByteArray(R"({"displayName":"Gone Folder","kind":"unknown","volumeUUID":null})"
                                     "\n"));
}

} // namespace
} // namespace vt
