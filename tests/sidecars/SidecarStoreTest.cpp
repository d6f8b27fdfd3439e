/*
 * Runs SidecarStore against real files in a temporary folder: each test puts something in the
 * sidecar's place, calls the store, then compares the bytes, the folder's entries and the error
 * with what is expected. Three outcomes of a write are kept apart: the sidecar is replaced, the
 * old file is first set aside under another name, or the write is refused with a WriteError and
 * the old file stays. Reads are checked to give nothing for what cannot be decoded or is no
 * regular file. Failures that a normal disk does not produce come from replacing the store's
 * writing and renaming functions.
 */
#include "sidecars/SidecarStore.h"

#include "catalogue/ClipWorkLimits.h"
#include "platform/LogCapture.h"

#include "catalogue/ReadOnlyFolder.h"
#include "support/FuseDriveMount.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

// Gives each test its own empty folder and a fresh store, since the framework builds a new fixture
// per test. The clip file itself is not created: the store works from its path alone.
class SidecarStoreTest : public ::testing::Test {
protected:
    QString clip() const { return dir.path() + QStringLiteral("/beach.mov"); }
    // Spelled out by hand instead of asking SidecarStore::sidecarPath, so a change of the naming
    // rule makes these tests fail rather than follow it.
    QString sidecar() const { return dir.path() + QStringLiteral("/.beach.mov.vellumtrove"); }

    // Overwrites in place, past the store, so an existing file keeps its inode and mode. The
    // ASSERT leaves only this helper; the calling test goes on.
    void put(const QByteArray& bytes) const
    {
        QFile file(sidecar());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Empty both for an empty file and for one that is missing or cannot be opened, so tests that
    // need to tell these apart also count hiddenEntries().
    QByteArray contents() const
    {
        QFile file(sidecar());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Lists files of the folder, hidden or not, sorted by name. QDir::System brings in FIFOs as
    // well; folders are left out. A leftover temporary file or a file set aside therefore shows up
    // as an extra entry.
    QStringList hiddenEntries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Fixed values with a whole-second UTC time, so two calls give equal documents and equal
    // encoded bytes. Tests compare the file with document().encode() on that ground.
    static SidecarDocument document()
    {
        SidecarDocument d;
        d.updatedAt = QDateTime(QDate(2026, 8, 14), QTime(16, 5, 9), QTimeZone::utc());
        d.fingerprint = QStringLiteral("F");
        d.filename = QStringLiteral("beach.mov");
        d.rating = 4;
        return d;
    }

    // Removed with all its contents when the fixture goes, so a test that changes permissions has
    // to put them back before it ends.
    QTemporaryDir dir;
    SidecarStore store;
};

TEST_F(SidecarStoreTest, NameIsHiddenBesideTheClip)
{
    EXPECT_EQ(SidecarStore::sidecarPath(QStringLiteral("/media/card/Day 1/beach.mov")),
              QStringLiteral("/media/card/Day 1/.beach.mov.vellumtrove"));
}

// The pattern is a dot, a UUID and ".tmp", matched as a whole. The second name has the right
// length but its dot has moved from front to end; in the third, X is no hexadecimal digit.
TEST_F(SidecarStoreTest, TemporaryFileNames)
{
    EXPECT_TRUE(SidecarStore::isTemporaryFileName(QStringLiteral(".1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp")));
    EXPECT_FALSE(SidecarStore::isTemporaryFileName(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp.")));
    EXPECT_FALSE(SidecarStore::isTemporaryFileName(QStringLiteral(".1B4E28BA-2FA1-11D2-883F-0016D3CCA42X.tmp")));
    EXPECT_FALSE(SidecarStore::isTemporaryFileName(QStringLiteral(".beach.mov.vellumtrove")));
}

// Covers the plain round trip twice, once creating the file and once replacing it. The single
// entry after the first write shows that the temporary file was renamed, not copied and left. An
// absent sidecar is an ordinary state, so reading it logs nothing.
TEST_F(SidecarStoreTest, WriteCreatesAndReadReturns)
{
    log::LogCapture capture;
    EXPECT_FALSE(store.read(clip()));
    store.write(document(), clip());
    EXPECT_EQ(contents(), document().encode());
    EXPECT_EQ(store.read(clip()), document());
    EXPECT_EQ(hiddenEntries(), QStringList{QStringLiteral(".beach.mov.vellumtrove")});

    SidecarDocument changed = document();
    changed.rating = 2;
    store.write(changed, clip());
    EXPECT_EQ(store.read(clip()), changed);
    EXPECT_TRUE(capture.messages(QStringLiteral("sidecar")).isEmpty());
}

TEST_F(SidecarStoreTest, UndecodableFileIsLoggedOnceByFileNameAndReadsAsAbsent)
{
    struct Case {
        QByteArray bytes;
        const char* why;
    };
    // One case per stage that can fail: parsing the JSON, finding a required member, and the size
    // limit, which is passed by a single byte.
    const Case cases[] = {
        {"not json at all", "not valid JSON"},
        {R"({"updatedAt":"2026-08-14T16:05:09Z"})", "\"fingerprint\""},
        {QByteArray(SidecarStore::maximumFileSize + 1, ' '), "larger than"},
    };
    for (const Case& c : cases) {
        put(c.bytes);
        // A new capture per case, so the count of one line belongs to this read alone.
        log::LogCapture capture;
        EXPECT_FALSE(store.read(clip()));
        const QStringList lines = capture.messages(QStringLiteral("sidecar"));
        ASSERT_EQ(lines.size(), 1) << c.why;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Unreadable sidecar at .beach.mov.vellumtrove: "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.why))) << lines[0].toStdString();
        EXPECT_EQ(capture.lines().first().type, QtCriticalMsg);
    }
}

// These are skipped silently, unlike a regular file with bad contents, which is logged. The name
// may be taken by anything, so the store has to find out what it is before reading from it.
TEST_F(SidecarStoreTest, NonRegularFilesAreNotReadAndNeverBlock)
{
    log::LogCapture capture;
    // A plain blocking open of a FIFO for reading waits until a writer comes. None does here, so
    // such an open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar()).constData(), 0644), 0);
    EXPECT_FALSE(store.read(clip()));
    EXPECT_FALSE(store.existingSchemaVersion(sidecar()));
    ::unlink(QFile::encodeName(sidecar()).constData());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".beach.mov.vellumtrove")));
    EXPECT_FALSE(store.read(clip()));
    // /dev/zero never ends: following this link and reading to the end of the file would not
    // return.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.path() + QStringLiteral("/.zero.mov.vellumtrove")));
    EXPECT_FALSE(store.read(dir.path() + QStringLiteral("/zero.mov")));
    EXPECT_TRUE(capture.messages(QStringLiteral("sidecar")).isEmpty());
}

// The probe judges the version member alone. In the third case the fingerprint has the wrong type,
// yet -1 is still returned. A number counts if it is whole, so 2.0 gives 2 while 2.5 and the
// string "2" give nothing.
TEST_F(SidecarStoreTest, ExistingSchemaVersionProbe)
{
    struct Case {
        QByteArray bytes;
        std::optional<qint64> version;
    };
    const Case cases[] = {
        {R"({"schemaVersion":2})", 2},
        {R"({"schemaVersion":2.0})", 2},
        {R"({"schemaVersion":-1,"fingerprint":7})", -1},
        {R"({"schemaVersion":"2"})", std::nullopt},
        {R"({"schemaVersion":2.5})", std::nullopt},
        {R"({"schemaVersion":null})", std::nullopt},
        {R"({"other":2})", std::nullopt},
        {R"([2])", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const Case& c : cases) {
        put(c.bytes);
        EXPECT_EQ(store.existingSchemaVersion(sidecar()), c.version) << c.bytes.constData();
    }
    EXPECT_FALSE(store.existingSchemaVersion(dir.path() + QStringLiteral("/.missing.vellumtrove")));
}

TEST_F(SidecarStoreTest, NewerFormatIsNeverOverwritten)
{
    // Complete apart from its version and one unknown member, so the version is the only ground
    // for refusing it, and it can still be read below.
    const QByteArray newer = R"({"schemaVersion":2,"updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F","future":true})";
    put(newer);
    try {
        store.write(document(), clip());
        FAIL() << "expected schemaTooNew";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::schemaTooNew);
        EXPECT_EQ(error.version(), 2);
        EXPECT_EQ(error.description(), QStringLiteral("This clip's metadata was written by a newer version of Vellumtrove "
                                                      "(format 2). Update the app to edit it."));
    }
    EXPECT_EQ(contents(), newer);
    // One entry means neither a temporary file nor a copy set aside: the refusal comes before
    // anything in the folder changes.
    EXPECT_EQ(hiddenEntries().size(), 1);
    // A newer format is still read like any other.
    ASSERT_TRUE(store.read(clip()));
    EXPECT_EQ(store.read(clip())->schemaVersion, 2);
}

// None of these shows a version above 1, so the new document takes the name each time. Only the
// sidecar is compared here; what happens to the old bytes is checked in the next test.
TEST_F(SidecarStoreTest, OlderOrUnjudgeableFilesAreReplaced)
{
    const QByteArray cases[] = {R"({"schemaVersion":1})", R"({"fingerprint":"F"})", R"({"schemaVersion":"2"})",
                                R"({"schemaVersion":2.5})", R"({"schemaVersion":0})", "not json"};
    for (const QByteArray& bytes : cases) {
        put(bytes);
        store.write(document(), clip());
        EXPECT_EQ(contents(), document().encode()) << bytes.constData();
    }
}

// A file of this build's format that it cannot read (damaged, too large) is
// never written over: it is kept beside the clip, byte for byte, under a name
// that says so, and the new sidecar takes its name; a kept name that is taken
// moves on to the next number. What only looks like a newer version (inside
// a string or a member) does not keep a file.
TEST_F(SidecarStoreTest, AnUnreadableFileIsSetAsideNeverWrittenOver)
{
    // Exactly at the cap, not past it; the cases that use it add at least one byte more.
    const QByteArray pastTheCap(SidecarStore::maximumFileSize, 'x');
    QByteArray stamps;
    // Builds well-formed list entries until they alone exceed the cap. Starting from 100000000000
    // keeps the last UUID group at twelve digits: i = 0 ends in 100000000000, i = 1 in
    // 100000000001. The comma is left out before the first entry so that the whole stays valid
    // JSON.
    for (int i = 0; stamps.size() <= SidecarStore::maximumFileSize; ++i)
        stamps += (i ? "," : "") + QByteArray(R"({"by":"6f1c2e0a-0000-4000-8000-)") + QByteArray::number(100000000000LL + i)
                  + R"(","count":)" + QByteArray::number(i) + "}";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cut short", "{\"fingerprint\": ", "it is damaged"},
        {"of format 1 without a fingerprint", R"({"schemaVersion":1,"rating":2})", "it is damaged"},
        {"a lineage past the read cap",
         R"({"fingerprint":"F","lineage":{"tags":{"interview":[)" + stamps + R"(]}},"schemaVersion":1,"updatedAt":"2026-08-14T16:05:09Z"})",
         "it is larger than"},
        {"past the read cap and no JSON", pastTheCap + "x", "it is larger than"},
        {"past the read cap, a version 2 in a string and a member",
         R"({"note":"\"schemaVersion\": 2","inner":{"schemaVersion":2},"list":[{"schemaVersion":3}],"pad":")" + pastTheCap
             + R"(","schemaVersion": 1})",
         "it is larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The kept files of the case before would push the numbers on, so the folder is emptied
        // first. The list is taken once before the loop, so removing files does not disturb it.
        for (const QString& entry : hiddenEntries())
            QFile::remove(dir.filePath(entry));
        // Each round puts the bad file back and leaves the earlier kept ones, so the names run on:
        // number 1 is the plain ".unreadable" without a digit, then ".unreadable.2" and
        // ".unreadable.3".
        for (const int number : {1, 2, 3}) {
            put(c.bytes);
            const SidecarStore::WrittenFile written = store.write(document(), clip());
            EXPECT_EQ(contents(), document().encode());
            ASSERT_TRUE(written.setAside);
            // Compared by its beginning only, as the text may go on after these words.
            EXPECT_TRUE(written.setAside->reason.startsWith(QLatin1String(c.reason))) << written.setAside->reason.toStdString();
            EXPECT_EQ(written.setAside->keptPath, SidecarStore::unreadablePath(sidecar(), number));
            QFile kept(written.setAside->keptPath);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files, which are
            // larger than the read cap in some cases.
            EXPECT_TRUE(kept.readAll() == c.bytes);
        }
        EXPECT_EQ(hiddenEntries(), (QStringList{QStringLiteral(".beach.mov.vellumtrove"), QStringLiteral(".beach.mov.vellumtrove.unreadable"),
                                                QStringLiteral(".beach.mov.vellumtrove.unreadable.2"),
                                                QStringLiteral(".beach.mov.vellumtrove.unreadable.3")}));
        // A sound file, or none, has nothing to set aside.
        EXPECT_FALSE(store.setAside(clip()));
        // The third round left a sound sidecar, so this write replaces it without adding a fourth
        // kept file.
        EXPECT_FALSE(store.write(document(), clip()).setAside);
        QFile::remove(sidecar());
        EXPECT_FALSE(store.setAside(clip()));
    }
}

TEST_F(SidecarStoreTest, NamesOfFilesSetAside)
{
    // The accepted form needs a leading dot, a clip name, ".vellumtrove.unreadable" and, if a
    // number follows, digits only. ".vellumtrove.unreadable" fails because no clip name stands
    // before the suffix, and "unreadable." because the number after the dot is empty.
    const struct {
        const char* name;
        bool setAside;
    } cases[] = {
        {".beach.mov.vellumtrove.unreadable", true},
        {".beach.mov.vellumtrove.unreadable.2", true},
        {".beach.mov.vellumtrove.unreadable.100", true},
        {".beach.mov.vellumtrove", false},
        {".beach.mov.vellumtrove.parked", false},
        {".beach.mov.vellumtrove.unreadable.", false},
        {".beach.mov.vellumtrove.unreadable.2a", false},
        {"beach.mov.vellumtrove.unreadable", false},
        {".vellumtrove.unreadable", false},
        {"beach.mov.unreadable", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidecarStore::isUnreadableFileName(QString::fromLatin1(c.name)), c.setAside) << c.name;
    // The default number gives the name without a digit, the same as number 1 in the test above.
    EXPECT_EQ(SidecarStore::unreadablePath(sidecar()), sidecar() + QStringLiteral(".unreadable"));
    EXPECT_EQ(SidecarStore::unreadablePath(sidecar(), 7), sidecar() + QStringLiteral(".unreadable.7"));
}

TEST_F(SidecarStoreTest, EncodingFailureTouchesNothing)
{
    put("old");
    SidecarDocument bad = document();
    // JSON has no way to write NaN, so encode() throws. The exception reaches the caller as
    // JsonEncodingError, not wrapped in a WriteError.
    bad.markers = {SidecarDocument::Marker{std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt}};
    EXPECT_THROW(store.write(bad, clip()), JsonEncodingError);
    EXPECT_EQ(contents(), QByteArray("old"));
    // "old" is no JSON and a write that went through would set it aside. A single entry therefore
    // shows that encoding comes before that step as well as before the temporary file.
    EXPECT_EQ(hiddenEntries().size(), 1);
}

TEST_F(SidecarStoreTest, FailedRenameOverAFolderSaysSoAndRemovesTheTemporaryFile)
{
    // A folder in the sidecar's place: the temporary file is written, the
    // final rename fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".beach.mov.vellumtrove")));
    try {
        store.write(document(), clip());
        FAIL() << "expected folderInTheWay";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::folderInTheWay);
        // The error carries the path of the clip, not of the sidecar, because the messages speak
        // of the clip.
        EXPECT_EQ(error.clipPath(), clip());
        EXPECT_TRUE(error.mayPassLater());
    }
    // The folder in the way is not listed by hiddenEntries(), so an empty list means just that the
    // temporary file is gone.
    EXPECT_TRUE(hiddenEntries().isEmpty()) << hiddenEntries().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(sidecar()).isDir());

    // Built directly, without a write, to check the wording: only the last part of the path is
    // named.
    const auto error = SidecarStore::WriteError::notWritable(QStringLiteral("/Volumes/Card/beach.mov"));
    EXPECT_EQ(error.description(), QStringLiteral("Vellumtrove can't write next to beach.mov. The location may be read-only."));
}

// Each cause of a failed write gets its own words, the old sidecar stays
// whole and no temporary file is left. A full drive and a drive that refuses
// the sidecar's name are stood in by the store's writing and renaming seams.
TEST_F(SidecarStoreTest, EachFailedWriteSaysWhyAndKeepsTheOldFile)
{
    using Kind = SidecarStore::WriteError::Kind;
    // Fails the way a system call does, with errno set and false returned, so the store picks its
    // error kind from errno. The inner lambda copies the number, since the parameter is gone by
    // the time the store calls it.
    const auto failingWith = [](int error) {
        return [error](int, const QByteArray&) {
            errno = error;
            return false;
        };
    };
    struct Case {
        const char* name;
        // Applies the fault and returns an owner whose destruction undoes it. Faults that sit in
        // the store object return null, because replacing that store is enough to drop them.
        std::function<std::shared_ptr<void>(SidecarStore&)> breakIt; // mended when the result goes
        bool oldFile;
        Kind kind;
        QString text;
        bool passesLater = true; // without a change to the clip
    };
    const QString noSpace = QStringLiteral("Vellumtrove can't write next to beach.mov. There's no space left on the drive holding it.");
    const Case cases[] = {
        {"full drive",
         [&](SidecarStore& s) {
             s.writeBytes = failingWith(ENOSPC);
             return nullptr;
         },
         true, Kind::noSpace, noSpace},
        {"over the quota",
         [&](SidecarStore& s) {
             s.writeBytes = failingWith(EDQUOT);
             return nullptr;
         },
         true, Kind::noSpace, noSpace},
        {"other write error",
         [&](SidecarStore& s) {
             s.writeBytes = failingWith(EIO);
             return nullptr;
         },
         true, Kind::notWritable, QStringLiteral("Vellumtrove can't write next to beach.mov. The location may be read-only.")},
        {"read-only folder",
         [&](SidecarStore&) {
             auto readOnly = std::make_shared<test::ReadOnlyFolder>(dir.path());
             EXPECT_TRUE(readOnly->active());
             // The shared_ptr<void> still destroys a ReadOnlyFolder, since the deleter was fixed
             // when make_shared built it.
             return std::shared_ptr<void>(readOnly);
         },
         true, Kind::notWritable, QStringLiteral("Vellumtrove can't write next to beach.mov. The location may be read-only.")},
        {"folder in the sidecar's place",
         [&](SidecarStore&) {
             EXPECT_TRUE(QDir(dir.path()).mkdir(QStringLiteral(".beach.mov.vellumtrove")));
             // A shared_ptr made from a null pointer with a deleter still owns something: the
             // deleter runs when the last copy goes, here removing the folder so that the later
             // write can succeed.
             return std::shared_ptr<void>(nullptr, [this](void*) { QDir(dir.path()).rmdir(QStringLiteral(".beach.mov.vellumtrove")); });
         },
         false, Kind::folderInTheWay,
         QStringLiteral("Vellumtrove can't write next to beach.mov. A folder named .beach.mov.vellumtrove stands where its metadata file goes.")},
        // A FAT driver that takes no names outside ASCII answers EINVAL; the drive is writable.
        {"the drive refuses the sidecar's name",
         [&](SidecarStore& s) {
             s.renameFile = [](const QByteArray&, const QByteArray&) {
                 errno = EINVAL;
                 return -1;
             };
             return nullptr;
         },
         true, Kind::nameRefused,
         QStringLiteral("Vellumtrove can't write next to beach.mov. The drive refused the name of its metadata file, .beach.mov.vellumtrove."),
         false},
        // One through FUSE answers EPERM, with nothing under the name ...
        {"the drive refuses the name of a new sidecar with EPERM",
         [&](SidecarStore& s) {
             // The same errno as in the last case below; only oldFile differs. With nothing under
             // the name, EPERM counts as a refused name and mayPassLater() is false; over an
             // existing file it counts as not writable and may pass later.
             s.renameFile = [](const QByteArray&, const QByteArray&) {
                 errno = EPERM;
                 return -1;
             };
             return nullptr;
         },
         false, Kind::nameRefused,
         QStringLiteral("Vellumtrove can't write next to beach.mov. The drive refused the name of its metadata file, .beach.mov.vellumtrove."),
         false},
        // ... while EPERM over a file in place is no word on the name (a sticky
        // folder, a file made immutable).
        {"EPERM over a sidecar in place",
         [&](SidecarStore& s) {
             s.renameFile = [](const QByteArray&, const QByteArray&) {
                 errno = EPERM;
                 return -1;
             };
             return nullptr;
         },
         true, Kind::notWritable, QStringLiteral("Vellumtrove can't write next to beach.mov. The location may be read-only.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (The write that mends it sets the old file aside: it is no sidecar.)
        for (const QString& entry : hiddenEntries())
            QFile::remove(dir.filePath(entry));
        if (c.oldFile)
            put("old");
        // A store of its own, so the replaced functions do not stay behind in the fixture's store
        // for the next case.
        SidecarStore broken;
        {
            // Held until the end of this block, so the checks on what is left in the folder run
            // while the fault still stands.
            const std::shared_ptr<void> cause = c.breakIt(broken);
            try {
                broken.write(document(), clip());
                // Records the failure without leaving the test, unlike FAIL(), so the remaining
                // cases still run.
                ADD_FAILURE() << "expected a WriteError";
            } catch (const SidecarStore::WriteError& error) {
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_EQ(error.description(), c.text);
                EXPECT_EQ(error.mayPassLater(), c.passesLater);
            }
            EXPECT_EQ(contents(), c.oldFile ? QByteArray("old") : QByteArray());
            EXPECT_EQ(hiddenEntries().size(), c.oldFile ? 1 : 0) << hiddenEntries().join(QLatin1Char(' ')).toStdString();
        }
        // Drops the replaced functions. With the cause gone too, the next write has to succeed,
        // which shows that the failure left nothing behind that blocks a retry.
        broken = SidecarStore();
        broken.write(document(), clip());
        EXPECT_EQ(contents(), document().encode());
    }
}

// A FAT32 drive through fusefat takes the temporary file, then refuses the
// rename to a name outside ASCII (a clip named on a camera or elsewhere) with EPERM: the user reads that the name was
// refused, not that the drive may be read-only, and nothing is left behind.
TEST_F(SidecarStoreTest, AFatDriveThatRefusesTheNameSaysSo)
{
    test::FuseDriveMount drive(test::FuseDriveMount::Kind::fat32, dir.path());
    // Mounting depends on the machine, so its absence skips the test instead of failing it.
    if (drive.unavailable())
        GTEST_SKIP() << "no FAT32 drive can be mounted here: " << qPrintable(*drive.unavailable());
    // The clip itself came from a camera or another computer: this driver
    // would not make its name either, and the store needs only its path.
    const QString clipPath = drive.mountPoint() + QStringLiteral("/plage été.mov");
    const auto entries = [&] { return QDir(drive.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); };
    // Taken before the write and compared after it, so whatever the fresh drive already holds does
    // not count as a leftover.
    const QStringList before = entries();
    try {
        store.write(document(), clipPath);
        // Reached when the write went through. Such a driver cannot show the refusal, so this is a
        // skip and not a failure.
        GTEST_SKIP() << "this FAT driver takes names outside ASCII";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::nameRefused) << qPrintable(error.description());
        EXPECT_FALSE(error.mayPassLater());
    }
    EXPECT_EQ(entries(), before);
}

TEST_F(SidecarStoreTest, ClipNameWithoutRoomForTheSidecarNameSaysSo)
{
    // 248 bytes of clip name fit the folder; with "." and ".vellumtrove" the sidecar's do not.
    const QString longClip = dir.path() + QLatin1Char('/') + QString(244, QLatin1Char('x')) + QStringLiteral(".mov");
    try {
        store.write(document(), longClip);
        FAIL() << "expected nameTooLong";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::nameTooLong);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("The name of xxxx")));
        EXPECT_TRUE(error.description().contains(QStringLiteral("is too long for Vellumtrove to save its metadata beside it")));
        // The general message about a read-only location would send the user looking in the wrong
        // place, so it must not appear here.
        EXPECT_FALSE(error.description().contains(QStringLiteral("read-only")));
    }
    EXPECT_TRUE(hiddenEntries().isEmpty()) << hiddenEntries().join(QLatin1Char(' ')).toStdString();
}

// A file whose format cannot be read may be a newer version's: it is never
// replaced, and the error says why.
TEST_F(SidecarStoreTest, FilesWhoseFormatCannotBeReadAreLeftAlone)
{
    struct Case {
        const char* name;
        // Makes the file when the case is run, not when the table is built, because all cases use
        // the same path.
        std::function<void()> make;
        SidecarStore::WriteError::Kind kind;
        const char* says;
    };
    const Case cases[] = {
        {"a format-2 file above the read cap",
         [&] {
             put(R"({"schemaVersion":2,"updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F","pad":")"
                 + QByteArray(SidecarStore::maximumFileSize, 'x') + "\"}");
         },
         SidecarStore::WriteError::Kind::schemaTooNew, "newer version of Vellumtrove (format 2)"},
        {"a format-3 file whose version follows a lineage above the read cap",
         [&] {
             // The version comes after more than the cap's worth of other data, with a space
             // before the colon and written as 3.0. Looking only at the start of the file, or for
             // one exact spelling, would miss it.
             put(R"({"fingerprint":"F","lineage":{"pad":")" + QByteArray(SidecarStore::maximumFileSize, 'x')
                 + R"("},"schemaVersion" :3.0 ,"updatedAt":"2026-08-14T16:05:09Z"})");
         },
         SidecarStore::WriteError::Kind::schemaTooNew, "newer version of Vellumtrove (format 3)"},
        {"a file above the size that is looked through",
         [&] {
             put("{");
             // Growing the file with truncate adds zero bytes without writing them, so a file one
             // byte over the limit takes hardly any time or disk space.
             ASSERT_EQ(::truncate(QFile::encodeName(sidecar()).constData(), SidecarStore::maximumJudgedSize + 1), 0);
         },
         SidecarStore::WriteError::Kind::unjudgeable, "is larger than"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar()).constData(), 0644), 0); },
         SidecarStore::WriteError::Kind::notAFile, "something other than a file stands where its metadata file goes"},
        {"a file without read permission",
         [&] {
             put(R"({"schemaVersion":2})");
             ::chmod(QFile::encodeName(sidecar()).constData(), 0200);
         },
         SidecarStore::WriteError::Kind::unjudgeable, "can't be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // File permissions do not stop root from reading, so the store would find version 2 and
        // report schemaTooNew instead of unjudgeable.
        if (::geteuid() == 0 && std::string(c.name) == "a file without read permission")
            continue; // root reads it anyway
        ::unlink(QFile::encodeName(sidecar()).constData());
        c.make();
        struct stat before {};
        // Inode and size stand in for the contents, which cannot be compared for a FIFO or a file
        // without read permission. A replacement by rename would bring another inode.
        ASSERT_EQ(::lstat(QFile::encodeName(sidecar()).constData(), &before), 0);
        try {
            store.write(document(), clip());
            FAIL() << "expected a refusal";
        } catch (const SidecarStore::WriteError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_TRUE(error.description().contains(QLatin1String(c.says))) << error.description().toStdString();
            // The message for a newer format says "This clip's metadata" and names no file, so the
            // clip's name is looked for only in the others.
            if (c.kind != SidecarStore::WriteError::Kind::schemaTooNew) {
                EXPECT_TRUE(error.description().contains(QStringLiteral("beach.mov")));
            }
        }
        // The check on its own must refuse whatever write() refuses, so a caller can ask before
        // doing other work.
        EXPECT_THROW(store.checkReplaceable(clip()), SidecarStore::WriteError);
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(sidecar()).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(hiddenEntries().size(), 1);
    }
    ::chmod(QFile::encodeName(sidecar()).constData(), 0600);
}

TEST_F(SidecarStoreTest, SymbolicLinksAreNeitherReadNorWrittenThrough)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("private.json"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A complete, valid document: if the link were followed, the read would succeed. That it
        // gives nothing is due to the link alone.
        file.write(document().encode());
    }
    ASSERT_TRUE(QFile::link(target, sidecar()));
    EXPECT_FALSE(store.read(clip()));
    EXPECT_FALSE(store.existingSchemaVersion(sidecar()));

    SidecarDocument changed = document();
    // Differs from the target's document, so a write through the link would show in the final
    // comparison.
    changed.rating = 1;
    try {
        store.write(changed, clip());
        FAIL() << "expected symbolicLink";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::symbolicLink);
        EXPECT_EQ(error.description(), QStringLiteral("The metadata file beside beach.mov is a symbolic link. "
                                                      "Vellumtrove neither reads nor writes through it."));
    }
    // The link has to survive as well: a rename over it would leave the target whole but put a
    // file in the link's place.
    EXPECT_TRUE(QFileInfo(sidecar()).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), document().encode());
}

TEST_F(SidecarStoreTest, ReplacedSidecarKeepsItsMode)
{
    // None of these is 0644, the usual result for a new file under umask 022, so a sidecar that
    // merely got the default mode would fail.
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        put("{}");
        // Set with chmod because the umask does not apply to it, while it would take bits from a
        // mode given at creation.
        ASSERT_EQ(::chmod(QFile::encodeName(sidecar()).constData(), mode), 0);
        store.write(document(), clip());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(sidecar()).constData(), &info), 0);
        // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(contents(), document().encode());
    }
}

// Whatever the edit limits let the catalogue hold, the sidecar written from it
// can be read back; a document beyond the read cap is never written.
TEST_F(SidecarStoreTest, LargestSidecarTheLimitsAllowIsReadBack)
{
    // The costliest characters: a key letter takes three bytes of UTF-8, a
    // control character in free text six (its JSON escape).
    const QChar wideLetter(0x4E2D);
    const QString costly(1, QChar(0x01));
    SidecarDocument largest = document();
    largest.writtenBy = QString(64, QLatin1Char('9'));
    // The same key each time: the document is a plain list here, and the comparison below expects
    // the repeats to come back.
    for (qsizetype i = 0; i < ClipWorkLimits::tagsPerClip; ++i)
        largest.tags.append(QString(ClipWorkLimits::tagKeyLength, wideLetter));
    largest.notes = costly.repeated(ClipWorkLimits::notesLength);
    // The number needs a sign, 17 significant digits and a three-digit exponent, 24 characters in
    // all, which is as long as a double gets in its shortest exact form.
    for (qsizetype i = 0; i < ClipWorkLimits::markersPerClip; ++i)
        largest.markers.append({-1.2345678901234567e-300, costly.repeated(ClipWorkLimits::markerKindLength),
                                costly.repeated(ClipWorkLimits::markerLabelLength)});
    largest.colorProfile = SidecarDocument::ColorProfileEntry{costly.repeated(ClipWorkLimits::colorProfileLength),
                                                              QStringLiteral("manual"), -1.2345678901234567e-300};
    largest.fingerprint = QString(64, QLatin1Char('f'));
    const qint64 size = largest.encode().size();
    // Keeps at least a quarter of the cap free. Raising an edit limit in ClipWorkLimits can make
    // this fail before sidecars get too large to be read back.
    EXPECT_LT(size, SidecarStore::maximumFileSize * 3 / 4) << size;
    store.write(largest, clip());
    const auto read = store.read(clip());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, largest);

    SidecarDocument tooLarge = document();
    // One string as long as the whole cap, so with its quotes and the other members the document
    // is certainly past it.
    tooLarge.projects.append(QString(SidecarStore::maximumFileSize, QLatin1Char('p')));
    try {
        store.write(tooLarge, clip());
        FAIL() << "expected documentTooLarge";
    } catch (const SidecarStore::WriteError& error) {
        EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::documentTooLarge);
    }
    // The refused document has left the earlier sidecar in place and readable.
    EXPECT_EQ(*store.read(clip()), largest);
}

TEST_F(SidecarStoreTest, ReadOnlyFolderKeepsTheOldFile)
{
    put("old");
    {
        test::ReadOnlyFolder readOnly(dir.path());
        // If the folder were still writable the write would succeed, and the test would blame the
        // store for it.
        ASSERT_TRUE(readOnly.active());
        try {
            store.write(document(), clip());
            FAIL() << "expected notWritable";
        } catch (const SidecarStore::WriteError& error) {
            EXPECT_EQ(error.kind(), SidecarStore::WriteError::Kind::notWritable);
            EXPECT_EQ(error.description(), QStringLiteral("Vellumtrove can't write next to beach.mov. The location may be read-only."));
        }
    }
    // Checked after the inner block, once the guard on the folder is gone.
    EXPECT_EQ(contents(), QByteArray("old"));
    EXPECT_EQ(hiddenEntries().size(), 1);
}

TEST_F(SidecarStoreTest, MissingFolderGivesNotWritable)
{
    // The folder "gone" is never created, and the store does not make it: the write throws
    // instead.
    const QString clipInMissingFolder = dir.path() + QStringLiteral("/gone/beach.mov");
    EXPECT_THROW(store.write(document(), clipInMissingFolder), SidecarStore::WriteError);
}

} // namespace
} // namespace vt
