// Whole scans of folder trees built in code: what each scan reports and what
// it leaves in the catalogue.
#include "ScannerFixture.h"

#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/LibraryRepository.h"
#include "platform/LogCapture.h"

#include "platform/Identifiers.h"

#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <semaphore>

namespace vt::test {
namespace {

ScanSummary counts(qint64 added, qint64 relocated, qint64 updated, qint64 markedMissing, qint64 unreadable, qint64 unchanged)
{
    return ScanSummary{added, relocated, updated, markedMissing, unreadable, unchanged};
}

class LibraryScannerTest : public ScannerFixture {};

// Reads of which one cancels the scan: the read `cancels` picks (by its path and
// how many reads had started with it) cancels; every other read waits for the
// cancel. However the threads are scheduled (a worker that took the first file
// may run last), no read can end, and let its worker go on, before the cancel
// comes, so a read that starts after it is the scanner's.
class CancellingReads {
public:
    explicit CancellingReads(std::function<bool(const QString& path, int read)> cancels)
        : m_cancels(std::move(cancels))
    {
    }

    LibraryScanner::FingerprintFunction fingerprint()
    {
        return [this](const QString& path) {
            const int read = ++m_reads;
            {
                std::unique_lock lock(m_gate);
                if (m_cancels(path, read)) {
                    m_target.load()->cancel();
                    m_cancelled = true;
                    m_cancelCame.notify_all();
                } else {
                    // Bounded only so that a scan that never makes the cancelling read fails instead of hanging.
                    m_cancelCame.wait_for(lock, std::chrono::seconds(30), [this] { return m_cancelled; });
                }
            }
            return ClipFingerprint::compute(path);
        };
    }
    void setScanner(LibraryScanner* scanner) { m_target = scanner; }
    int reads() const { return m_reads.load(); }

private:
    std::function<bool(const QString&, int)> m_cancels;
    std::atomic<LibraryScanner*> m_target{nullptr};
    std::atomic_int m_reads{0};
    std::mutex m_gate;
    std::condition_variable m_cancelCame;
    bool m_cancelled = false;
};

TEST_F(LibraryScannerTest, NewFilesThenUnchangedRescan)
{
    writeClip(QStringLiteral("A001.mov"));
    writeClip(QStringLiteral("Day 1/B002.MP4"));
    writeClip(QStringLiteral("Day 1/notes.txt"));
    const Library library = addLibrary();

    const ScanRun first = scan(library);
    EXPECT_EQ(first.labels(), (QStringList{QStringLiteral("Preparing\u2026"), QStringLiteral("Searching \u2014 2 files found"),
                                           QStringLiteral("Cataloguing 0 of 2"), QStringLiteral("Cataloguing 1 of 2"),
                                           QStringLiteral("Added 2 clips")}));
    EXPECT_EQ(first.summary(), counts(2, 0, 0, 0, 0, 0));
    for (const ScanProgress& value : first.progress)
        EXPECT_EQ(value.libraryID, library.id);

    const auto added = clips(library);
    ASSERT_EQ(added.keys(), (QStringList{QStringLiteral("A001.mov"), QStringLiteral("Day 1/B002.MP4")}));
    const Asset& clip = added.value(QStringLiteral("Day 1/B002.MP4"));
    EXPECT_EQ(clip.filename, QStringLiteral("B002.MP4"));
    EXPECT_EQ(clip.fingerprint, ClipFingerprint::compute(pathOf(QStringLiteral("Day 1/B002.MP4"))));
    EXPECT_EQ(clip.fileSize, 4096);
    EXPECT_EQ(clip.availability, AssetAvailability::online);
    EXPECT_EQ(clip.mediaKind, MediaKind::video);
    EXPECT_EQ(clip.fileModifiedAt, QFileInfo(pathOf(QStringLiteral("Day 1/B002.MP4"))).lastModified().toUTC());
    EXPECT_EQ(clip.firstSeenAt, *clip.fileModifiedAt);

    const ScanRun second = scan(library);
    EXPECT_EQ(second.summary(), counts(0, 0, 0, 0, 0, 2));
    EXPECT_EQ(second.labels().last(), QStringLiteral("Up to date"));
    // Nothing was written: the rows are exactly as the first scan left them.
    const auto after = clips(library);
    for (const Asset& asset : added)
        EXPECT_EQ(after.value(asset.relativePath).updatedAt, asset.updatedAt);
}

// Linux allows any bytes in a name; the catalogue keeps paths as text. Media
// files and folders whose names are not UTF-8 are left out, but never in
// silence: the summary counts them, the log names each with its bytes escaped.
TEST_F(LibraryScannerTest, NamesThatAreNotUtf8AreCountedAndNamed)
{
    const QByteArray base = QFile::encodeName(root) + '/';
    const auto rawFile = [&](const QByteArray& relative) {
        const int fd = ::open((base + relative).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        const QByteArray content = relative.repeated(64);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    };
    writeClip(QStringLiteral("good.mov"));
    writeClip(QStringLiteral("Day1/\u00e9t\u00e9.mov"));
    writeClip(QStringLiteral("Day1/ok.mp4"));
    ASSERT_NO_FATAL_FAILURE(rawFile("bad\xff.mov"));
    ASSERT_NO_FATAL_FAILURE(rawFile("Day1/half\xc3(.MP4"));
    ASSERT_NO_FATAL_FAILURE(rawFile("Day1/back\\slash\x01\xed\xa0\x80.mov")); // a control byte and an encoded surrogate
    ASSERT_EQ(::mkdir((base + "Card\xfe").constData(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(rawFile("Card\xfe/A001.mov"));
    ASSERT_NO_FATAL_FAILURE(rawFile("Card\xfe/A002.mov"));
    // Neither would be catalogued whatever its name: not counted.
    ASSERT_NO_FATAL_FAILURE(rawFile("notes\xff.txt"));
    ASSERT_EQ(::symlink("good.mov", (base + "link\xff.mov").constData()), 0);
    const Library library = addLibrary();

    log::LogCapture capture;
    const ScanRun first = scan(library);
    ScanSummary expected = counts(3, 0, 0, 0, 0, 0);
    expected.undecodableNames = 4;
    EXPECT_EQ(first.summary(), expected);
    EXPECT_EQ(first.labels().last(), QStringLiteral("Added 3 clips \u2014 4 left out: names not valid UTF-8"));
    EXPECT_EQ(clips(library).keys(), (QStringList{QStringLiteral("Day1/ok.mp4"), QStringLiteral("Day1/\u00e9t\u00e9.mov"),
                                                  QStringLiteral("good.mov")}));
    const QStringList leftOut{
        QStringLiteral("Left out the folder Card\\xFE and everything in it: its name is not valid UTF-8"),
        QStringLiteral("Left out Day1/back\\\\slash\\x01\\xED\\xA0\\x80.mov: its name is not valid UTF-8"),
        QStringLiteral("Left out Day1/half\\xC3(.MP4: its name is not valid UTF-8"),
        QStringLiteral("Left out bad\\xFF.mov: its name is not valid UTF-8"),
        QStringLiteral("Left out 4 entries whose names are not valid UTF-8"),
    };
    for (const QString& line : leftOut)
        EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), line)) << line.toStdString() << "\n"
                                                                       << capture.messages(QStringLiteral("scanner")).join(u'\n').toStdString();

    // A catalogued clip renamed to such a name goes missing, and the summary says why.
    const QByteArray renamed = base + "good\xe9.mov";
    ASSERT_EQ(::rename(QFile::encodeName(pathOf(QStringLiteral("good.mov"))).constData(), renamed.constData()), 0);
    capture.clear();
    const ScanRun second = scan(library);
    expected = counts(0, 0, 0, 1, 0, 2);
    expected.undecodableNames = 5;
    EXPECT_EQ(second.summary(), expected);
    EXPECT_EQ(second.labels().last(), QStringLiteral("Up to date \u2014 5 left out: names not valid UTF-8"));
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Left out good\\xE9.mov: its name is not valid UTF-8")));
    EXPECT_EQ(clips(library).value(QStringLiteral("good.mov")).availability, AssetAvailability::missing);
}

TEST_F(LibraryScannerTest, OneSecondRuleDecidesWhatIsRead)
{
    // Same size and dates less than a second apart: unchanged, never read.
    // Exactly one second apart: read again and counted as updated.
    struct Case {
        const char* name;
        qint64 shiftMs;
        bool updated;
    } cases[] = {{"near.mov", 999, false}, {"far.mov", 1000, true}, {"back.mov", -999, false}};
    for (const Case& c : cases) {
        writeClip(QString::fromLatin1(c.name));
        setModified(pathOf(QString::fromLatin1(c.name)), at(100));
    }
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(3, 0, 0, 0, 0, 0));

    QStringList read;
    std::mutex readGuard; // files are read on several threads
    LibraryScanner::Options options;
    options.fingerprint = [&read, &readGuard](const QString& path) {
        {
            const std::lock_guard lock(readGuard);
            read.append(QFileInfo(path).fileName());
        }
        return ClipFingerprint::compute(path);
    };
    for (const Case& c : cases)
        setModified(pathOf(QString::fromLatin1(c.name)), at(100).addMSecs(c.shiftMs));
    EXPECT_EQ(scan(library, options).summary(), counts(0, 0, 1, 0, 0, 2));
    EXPECT_EQ(read, QStringList{QStringLiteral("far.mov")});
    // The update stores the file's date, so the next scan matches by size and date again.
    EXPECT_EQ(clips(library).value(QStringLiteral("far.mov")).fileModifiedAt, at(101));
}

TEST_F(LibraryScannerTest, ChangedInPlaceDropsMediaFactsAndPreviewsButKeepsHandSetProfile)
{
    writeClip(QStringLiteral("A001.mov"));
    writeClip(QStringLiteral("A002.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    const auto before = clips(library);
    const Asset changed = before.value(QStringLiteral("A001.mov"));
    const Asset touched = before.value(QStringLiteral("A002.mov"));

    // Media facts, a hand-set profile and previews, as an ingest and the user would leave them.
    const QString cache = database.folder + QStringLiteral("/media-cache/");
    QStringList previews;
    database.pool->writeSync([&](db::Connection& db) {
        for (const Asset& asset : {changed, touched}) {
            AssetMedia media{};
            media.assetID = asset.id;
            media.codec = QStringLiteral("h264");
            db::insert(db, media);
            AssetCapture capture{};
            capture.assetID = asset.id;
            capture.colorProfile = QStringLiteral("S-Log3");
            capture.colorProfileSource = ColorProfileSource::manual;
            db::insert(db, capture);
        }
    });
    for (const char* kind : {"thumbnails", "contact-sheets"}) {
        for (const Asset& asset : {changed, touched}) {
            const QString name = uuidText(asset.id);
            const QString path = cache + QLatin1String(kind) + QLatin1Char('/') + name.left(2) + QLatin1Char('/') + name + QStringLiteral(".jpg");
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("jpeg");
            previews.append(path);
        }
    }

    // New content in place for one; a new date but the same content for the other.
    writeClip(QStringLiteral("A001.mov"), 5000);
    setModified(pathOf(QStringLiteral("A002.mov")), at(5000));
    EXPECT_EQ(scan(library).summary(), counts(0, 0, 2, 0, 0, 0));

    const auto after = clips(library);
    EXPECT_EQ(after.value(QStringLiteral("A001.mov")).id, changed.id);
    EXPECT_EQ(after.value(QStringLiteral("A001.mov")).fileSize, 5000);
    EXPECT_NE(after.value(QStringLiteral("A001.mov")).fingerprint, changed.fingerprint);
    EXPECT_TRUE(rowsOf<AssetMedia>(changed.id).isEmpty());
    EXPECT_EQ(rowsOf<AssetMedia>(touched.id).size(), 1);
    ASSERT_EQ(rowsOf<AssetCapture>(changed.id).size(), 1);
    EXPECT_EQ(rowsOf<AssetCapture>(changed.id).first().colorProfileSource, ColorProfileSource::manual);
    for (const QString& path : previews)
        EXPECT_EQ(QFile::exists(path), !path.contains(uuidText(changed.id))) << qPrintable(path);
}

TEST_F(LibraryScannerTest, MovedAndRenamedFileKeepsItsClip)
{
    writeClip(QStringLiteral("Card/A001.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));
    const Asset before = clips(library).value(QStringLiteral("Card/A001.mov"));

    QDir().mkpath(pathOf(QStringLiteral("Selects")));
    ASSERT_TRUE(QFile::rename(pathOf(QStringLiteral("Card/A001.mov")), pathOf(QStringLiteral("Selects/Hero shot.mov"))));
    EXPECT_EQ(scan(library).summary(), counts(0, 1, 0, 0, 0, 0));

    const auto after = clips(library);
    ASSERT_EQ(after.keys(), QStringList{QStringLiteral("Selects/Hero shot.mov")});
    const Asset& moved = after.first();
    EXPECT_EQ(moved.id, before.id);
    EXPECT_EQ(moved.filename, QStringLiteral("Hero shot.mov"));
    EXPECT_EQ(moved.fingerprint, before.fingerprint);
    EXPECT_EQ(moved.addedAt, before.addedAt);
}

TEST_F(LibraryScannerTest, IdenticalNewFilesAreTwoClipsAndMovesClaimInOrder)
{
    const QByteArray content(2048, 'x');
    write(QStringLiteral("a.mov"), content);
    write(QStringLiteral("b.mov"), content);
    const Library library = addLibrary();
    EXPECT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));

    // Both move; a third copy appears: two relocations, then a new clip.
    ASSERT_TRUE(QFile::rename(pathOf(QStringLiteral("a.mov")), pathOf(QStringLiteral("c.mov"))));
    ASSERT_TRUE(QFile::rename(pathOf(QStringLiteral("b.mov")), pathOf(QStringLiteral("d.mov"))));
    write(QStringLiteral("e.mov"), content);
    EXPECT_EQ(scan(library).summary(), counts(1, 2, 0, 0, 0, 0));
    EXPECT_EQ(clips(library).keys(), (QStringList{QStringLiteral("c.mov"), QStringLiteral("d.mov"), QStringLiteral("e.mov")}));
}

TEST_F(LibraryScannerTest, FilesReadOutOfOrderAreReconciledInWalkOrder)
{
    // Files are read on several threads; here the first ones in walk order
    // take longest, so their fingerprints arrive last. Moves must still be
    // claimed in walk order, failures counted per file, and small batches
    // written as usual.
    const QByteArray twin(3000, 't');
    write(QStringLiteral("k/a.mov"), twin);
    write(QStringLiteral("k/b.mov"), twin);
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    const auto before = clips(library);

    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("k/a.mov"))));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("k/b.mov"))));
    for (int i = 0; i < 6; ++i)
        write(QStringLiteral("p/%1.mov").arg(i, 2, 10, QLatin1Char('0')), twin);
    for (int i = 0; i < 40; ++i)
        writeClip(QStringLiteral("q/C%1.mov").arg(i, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < 3; ++i)
        writeClip(QStringLiteral("q/bad%1.mov").arg(i));

    LibraryScanner::Options options;
    options.writeBatchSize = 7;
    options.fingerprint = [](const QString& path) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(QLatin1String("bad")))
            throw FileError(QStringLiteral("Could not read \"%1\": Input/output error").arg(path));
        if (path.contains(QLatin1String("/p/")))
            QThread::msleep(10 * (6 - name.left(2).toInt()));
        return ClipFingerprint::compute(path);
    };
    EXPECT_EQ(scan(library, options).summary(), counts(44, 2, 0, 0, 3, 0));

    const auto after = clips(library);
    EXPECT_EQ(after.size(), 2 + 4 + 40);
    const QSet<QUuid> movedIDs{after.value(QStringLiteral("p/00.mov")).id, after.value(QStringLiteral("p/01.mov")).id};
    EXPECT_EQ(movedIDs, (QSet<QUuid>{before.value(QStringLiteral("k/a.mov")).id, before.value(QStringLiteral("k/b.mov")).id}));
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(movedIDs.contains(after.value(QStringLiteral("p/%1.mov").arg(i, 2, 10, QLatin1Char('0'))).id)) << i;
    for (int i = 0; i < 40; ++i) {
        const QString relative = QStringLiteral("q/C%1.mov").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(after.value(relative).fingerprint, ClipFingerprint::compute(pathOf(relative))) << i;
    }
}

TEST_F(LibraryScannerTest, CancelStartsNoFurtherReads)
{
    for (int i = 0; i < 60; ++i)
        writeClip(QStringLiteral("C%1.mov").arg(i, 2, 10, QLatin1Char('0')));
    const Library library = addLibrary();

    // The first file's read cancels the scan; reads already running finish,
    // no new one starts.
    CancellingReads reads([](const QString& path, int) { return path.endsWith(QLatin1String("/C00.mov")); });
    LibraryScanner::Options options;
    options.fingerprint = reads.fingerprint();
    auto scanner = makeScanner(options);
    reads.setScanner(scanner.get());
    const auto files = blockingWait(scanner->enumerateMediaFiles(root, library.id, {}));
    ASSERT_EQ(files.size(), 60);
    EXPECT_THROW(blockingWait(scanner->reconcile(files, library, {})), ScanCancelled);
    EXPECT_LE(reads.reads(), std::max(1, QThread::idealThreadCount()));
    EXPECT_LE(clips(library).size(), 1);
}

TEST_F(LibraryScannerTest, CancelWhileTheWalkFeedsTheReadsWritesNothing)
{
    // A scan reads new files while it walks. A cancel that comes from the first
    // read stops the walk at its next check (or, on a machine where the walk ended
    // first, the reconciliation at its first file): at most the file being
    // reconciled is written, the clip the walk no longer found is not marked
    // missing, and the stream ends without a summary.
    writeClip(QStringLiteral("Old/A000.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));
    const auto before = clips(library);
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("Old/A000.mov"))));
    for (int folder = 0; folder < 15; ++folder) {
        for (int i = 0; i < 100; ++i)
            writeClip(QStringLiteral("F%1/C%2.mov").arg(folder).arg(i, 3, 10, QLatin1Char('0')), 64);
    }

    CancellingReads reads([](const QString&, int read) { return read == 1; });
    LibraryScanner::Options options;
    options.fingerprint = reads.fingerprint();
    auto scanner = makeScanner(options);
    reads.setScanner(scanner.get());
    const ScanRun run = blockingWait(collect(scanner, library));

    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_FALSE(run.summary().has_value());
    EXPECT_FALSE(run.failure().has_value());
    // Reads already running end; no worker starts a new file after the cancel.
    EXPECT_LE(reads.reads(), std::max(1, QThread::idealThreadCount()));
    const auto after = clips(library);
    EXPECT_LE(after.size(), 2);
    const Asset old = after.value(QStringLiteral("Old/A000.mov"));
    EXPECT_EQ(old.id, before.first().id);
    EXPECT_EQ(old.availability, AssetAvailability::online);
    EXPECT_EQ(old.updatedAt, before.first().updatedAt);
}

TEST_F(LibraryScannerTest, CopyMetBeforeTheOriginalIsANewClip)
{
    // The walk meets "0 copy" before "Card": the clip stays with its own file,
    // which brings it back online, and the copy is a clip of its own.
    writeClip(QStringLiteral("Card/A001.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));
    const Asset original = clips(library).first();
    blockingWait(makeScanner()->setAvailability(AssetAvailability::offline, library));
    QDir().mkpath(pathOf(QStringLiteral("0 copy")));
    ASSERT_TRUE(QFile::copy(pathOf(QStringLiteral("Card/A001.mov")), pathOf(QStringLiteral("0 copy/A001.mov"))));

    EXPECT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 1));
    const auto after = clips(library);
    ASSERT_EQ(after.keys(), (QStringList{QStringLiteral("0 copy/A001.mov"), QStringLiteral("Card/A001.mov")}));
    EXPECT_EQ(after.value(QStringLiteral("Card/A001.mov")).id, original.id);
    EXPECT_EQ(after.value(QStringLiteral("Card/A001.mov")).availability, AssetAvailability::online);
    const QUuid copy = after.value(QStringLiteral("0 copy/A001.mov")).id;
    EXPECT_NE(copy, original.id);

    // Then the clip's own file goes, a second copy is met first and the first
    // copy changes: the clip whose file is gone moves to the second copy (the
    // copy that changed is not a candidate: it is its own clip, changed in place).
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("Card/A001.mov"))));
    QDir().mkpath(pathOf(QStringLiteral("+ copy")));
    ASSERT_TRUE(QFile::copy(pathOf(QStringLiteral("0 copy/A001.mov")), pathOf(QStringLiteral("+ copy/A001.mov"))));
    writeClip(QStringLiteral("0 copy/A001.mov"), 9000);
    EXPECT_EQ(scan(library).summary(), counts(0, 1, 1, 0, 0, 0));
    const auto last = clips(library);
    EXPECT_EQ(last.keys(), (QStringList{QStringLiteral("+ copy/A001.mov"), QStringLiteral("0 copy/A001.mov")}));
    EXPECT_EQ(last.value(QStringLiteral("+ copy/A001.mov")).id, original.id);
    EXPECT_EQ(last.value(QStringLiteral("0 copy/A001.mov")).id, copy);
}

TEST_F(LibraryScannerTest, DeletedFileIsMarkedMissingOnce)
{
    writeClip(QStringLiteral("A001.mov"));
    writeClip(QStringLiteral("A002.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));

    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("A002.mov"))));
    EXPECT_EQ(scan(library).summary(), counts(0, 0, 0, 1, 0, 1));
    const Asset missing = clips(library).value(QStringLiteral("A002.mov"));
    EXPECT_EQ(missing.availability, AssetAvailability::missing);

    // Already missing and still gone: neither counted nor written again.
    EXPECT_EQ(scan(library).summary(), counts(0, 0, 0, 0, 0, 1));
    EXPECT_EQ(clips(library).value(QStringLiteral("A002.mov")).updatedAt, missing.updatedAt);

    // Back unchanged: unchanged, and online again.
    writeClip(QStringLiteral("A002.mov"));
    setModified(pathOf(QStringLiteral("A002.mov")), *missing.fileModifiedAt);
    EXPECT_EQ(scan(library).summary(), counts(0, 0, 0, 0, 0, 2));
    EXPECT_EQ(clips(library).value(QStringLiteral("A002.mov")).availability, AssetAvailability::online);
}

TEST_F(LibraryScannerTest, RescanMatchesStoredRowsWhateverFormTheirDatesTake)
{
    // The rescan compares stored paths and dates with the walk's without
    // building rows: paths beyond ASCII, and dates stored as the catalogue's
    // text, as seconds or as fractional seconds, all match; a stored date a
    // second away does not.
    struct Case {
        const char* path;
        const char* storedMtime; // SQL expression over the file's seconds (?1) and milliseconds (?2)
        bool read;
    };
    const Case cases[] = {
        {"Caf\u00e9/\u00c9t\u00e9 01.mov", nullptr, false},
        {"\u65e5\u672c/\u30af\u30ea\u30c3\u30d7.mp4", nullptr, false},
        {"plain/seconds.mov", "?1", false},
        {"plain/fraction.mov", "?1 + ?2 / 1000.0", false},
        {"plain/text.mov", "strftime('%Y-%m-%d %H:%M:%S', ?1, 'unixepoch')", false},
        {"plain/later.mov", "?1 + 2", true},
    };
    for (const Case& c : cases) {
        writeClip(QString::fromUtf8(c.path));
        setModified(pathOf(QString::fromUtf8(c.path)), at(200).addMSecs(250));
    }
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(6, 0, 0, 0, 0, 0));
    const qint64 seconds = at(200).toSecsSinceEpoch();
    database.pool->writeSync([&](db::Connection& db) {
        for (const Case& c : cases)
            if (c.storedMtime)
                db.execute(QStringLiteral("UPDATE asset SET file_mtime = %1 WHERE relative_path = ?3").arg(QString::fromUtf8(c.storedMtime)),
                           db::args(seconds, qint64(250), QString::fromUtf8(c.path)));
    });

    QStringList read;
    std::mutex readGuard;
    LibraryScanner::Options options;
    options.fingerprint = [&read, &readGuard](const QString& path) {
        const std::lock_guard lock(readGuard);
        read.append(QFileInfo(path).fileName());
        return ClipFingerprint::compute(path);
    };
    EXPECT_EQ(scan(library, options).summary(), counts(0, 0, 1, 0, 0, 5));
    EXPECT_EQ(read, QStringList{QStringLiteral("later.mov")});
    EXPECT_EQ(clips(library).keys().size(), 6);
}

TEST_F(LibraryScannerTest, UnreadableFiles)
{
    writeClip(QStringLiteral("known.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));

    // Running as root, permissions cannot make a file unreadable; the
    // fingerprint fails for these two names instead.
    LibraryScanner::Options options;
    options.fingerprint = [](const QString& path) -> QString {
        if (path.endsWith(QLatin1String("locked.mov")) || path.endsWith(QLatin1String("known.mov")))
            throw FileError(QStringLiteral("Could not open \"%1\": Permission denied").arg(path));
        return ClipFingerprint::compute(path);
    };
    const Asset before = clips(library).value(QStringLiteral("known.mov"));
    writeClip(QStringLiteral("locked.mov"));
    writeClip(QStringLiteral("fine.mov"));
    writeClip(QStringLiteral("known.mov"), 8192); // changed, so it must be read

    // The known clip whose file is there but cannot be read keeps its row as it was;
    // both files are named in the log.
    log::LogCapture capture;
    EXPECT_EQ(scan(library, options).summary(), counts(1, 0, 0, 0, 2, 0));
    const auto after = clips(library);
    EXPECT_EQ(after.keys(), (QStringList{QStringLiteral("fine.mov"), QStringLiteral("known.mov")}));
    EXPECT_EQ(after.value(QStringLiteral("known.mov")), before);
    const QStringList logged = capture.messages(QStringLiteral("scanner")).filter(QStringLiteral("Could not read"));
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged.filter(QStringLiteral("Could not read known.mov, left as it was: ")).size(), 1) << qPrintable(logged.join('\n'));
    EXPECT_EQ(logged.filter(QStringLiteral("Could not read locked.mov, left as it was: ")).size(), 1) << qPrintable(logged.join('\n'));
}

TEST_F(LibraryScannerTest, HiddenSkippedPackagedAndLinkedEntriesAreNotCatalogued)
{
    writeClip(QStringLiteral("keep/A001.mov"));
    writeClip(QStringLiteral("proxy media/A002.mov")); // the skip list is case-sensitive
    writeClip(QStringLiteral("Proxy Media/A001_proxy.mov"));
    writeClip(QStringLiteral("Deep/Render Files/r.mov"));
    writeClip(QStringLiteral(".cache/c.mov"));
    writeClip(QStringLiteral("Edit.fcpbundle/Media/m.mov"));
    writeClip(QStringLiteral("Tool.app/Contents/t.mov"));
    writeClip(QStringLiteral("keep/._A001.mov"));
    writeClip(QStringLiteral("keep/.hidden.mov"));
    writeClip(QStringLiteral("keep/.1B4E28BA-2FA1-11D2-883F-0016D3CCA427.tmp"));
    write(QStringLiteral("keep/.A001.mov.vellumtrove"), R"({"fingerprint": "of other footage", "updatedAt": "2024-05-17T10:00:00Z"})");
    write(QStringLiteral("keep/.A001.mov.vellumtrove.unreadable"), "{}");
    write(QStringLiteral("keep/.A001.mov.vellumtrove.unreadable.2"), "{}");
    ASSERT_EQ(::symlink(QFile::encodeName(pathOf(QStringLiteral("keep/A001.mov"))).constData(),
                        QFile::encodeName(pathOf(QStringLiteral("link.mov"))).constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(pathOf(QStringLiteral("keep"))).constData(),
                        QFile::encodeName(pathOf(QStringLiteral("linked folder"))).constData()),
              0);
    const Library library = addLibrary();

    EXPECT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    EXPECT_EQ(clips(library).keys(), (QStringList{QStringLiteral("keep/A001.mov"), QStringLiteral("proxy media/A002.mov")}));
}

TEST_F(LibraryScannerTest, RootThatIsGoneTakesClipsOffline)
{
    writeClip(QStringLiteral("A001.mov"));
    writeClip(QStringLiteral("A002.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("A002.mov"))));
    ASSERT_EQ(scan(library).summary(), counts(0, 0, 0, 1, 0, 1));

    ASSERT_TRUE(QDir(root).removeRecursively());
    log::LogCapture capture;
    const ScanRun run = scan(library);
    EXPECT_EQ(run.labels(), (QStringList{QStringLiteral("Preparing\u2026"),
                                         QStringLiteral("This library isn't connected, so it couldn't be scanned.")}));
    EXPECT_EQ(run.summary(), ScanSummary{});
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Root unreachable, marking library offline")));
    // The scan says it did not reach the folder, so that it is not recorded as the last scan.
    const auto* finished = std::get_if<ScanProgress::Finished>(&run.progress.last().phase);
    ASSERT_NE(finished, nullptr);
    EXPECT_FALSE(finished->reachedFolder);
    // Every live clip, the missing one included, is offline; none is missing.
    for (const Asset& asset : clips(library))
        EXPECT_EQ(asset.availability, AssetAvailability::offline) << qPrintable(asset.relativePath);
}

TEST_F(LibraryScannerTest, MountPointFolderLeftEmptyCountsAsUnreachable)
{
    writeClip(QStringLiteral("Day 1/A001.mov"));
    // The library lay on a volume mounted at its root folder.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const Library library = addLibrary(bookmarkOnVolume(canonicalRoot));
    const QString mounted = QDir(tree.path()).filePath(QStringLiteral("mountinfo-mounted"));
    const QString unmounted = QDir(tree.path()).filePath(QStringLiteral("mountinfo-unmounted"));
    const QByteArray base = "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    for (const auto& [path, text] : {std::pair{mounted, base + "40 22 8:17 / " + QFile::encodeName(canonicalRoot) + " rw - ext4 /dev/sdz1 rw\n"},
                                     std::pair{unmounted, base}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    LibraryScanner::Options whileMounted;
    whileMounted.mountInfoPath = mounted;
    ASSERT_EQ(scan(library, whileMounted).summary(), counts(1, 0, 0, 0, 0, 0));

    // The drive is pulled: its mount point stays behind as an empty folder.
    ASSERT_TRUE(QDir(pathOf(QStringLiteral("Day 1"))).removeRecursively());
    LibraryScanner::Options afterUnplug;
    afterUnplug.mountInfoPath = unmounted;
    const ScanRun run = scan(library, afterUnplug);
    EXPECT_EQ(run.summary(), ScanSummary{});
    ASSERT_EQ(clips(library).size(), 1);
    EXPECT_EQ(clips(library).first().availability, AssetAvailability::offline);
}

TEST_F(LibraryScannerTest, BookmarkThatDoesNotResolveFailsTheScan)
{
    writeClip(QStringLiteral("A001.mov"));
    const Library library = addLibrary(QByteArray("not a bookmark"));
    log::LogCapture capture;
    const ScanRun run = scan(library);
    ASSERT_EQ(run.progress.size(), 2);
    EXPECT_EQ(run.progress.first().phase, ScanProgress::Phase(ScanProgress::Preparing{}));
    ASSERT_TRUE(run.failure());
    EXPECT_TRUE(run.failure()->startsWith(QStringLiteral("Could not reopen this folder: ")));
    EXPECT_EQ(run.labels().last(), *run.failure());
    EXPECT_TRUE(capture.contains(QStringLiteral("scanner"), QStringLiteral("Scan failed: ") + *run.failure()));
    EXPECT_TRUE(clips(library).isEmpty());
}

// A failed scan says why: a folder it cannot reopen in our own words, a
// catalogue that refuses its rows or cannot be read in one plain sentence that
// says which. The log has the whole text either way.
TEST_F(LibraryScannerTest, AFailedScanSaysWhyInPlainWords)
{
    struct Case {
        const char* name;
        std::function<Library()> library;
        QString shownStart; ///< how the failure shown begins
        QString logged;     ///< part of the log line
        std::function<void()> undo = [] {};
    };
    const Case cases[] = {
        {"folder", [&] { return addLibrary(QByteArray("not a bookmark")); }, QStringLiteral("Could not reopen this folder: "),
         QStringLiteral("Could not reopen this folder: ")},
        {"catalogue",
         [&] {
             database.pool->writeSync([](db::Connection& db) {
                 db.execute(QStringLiteral("CREATE TRIGGER refuse_clips BEFORE INSERT ON asset BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
             });
             return addLibrary();
         },
         QStringLiteral("Vellumtrove can't save changes to its catalogue right now."), QStringLiteral("the disk is full"),
         [&] { database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER refuse_clips")); }); }},
        // The clips the scan compares the folder with cannot be read: nothing was refused.
        {"catalogue read",
         [&] {
             database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("ALTER TABLE asset RENAME TO asset_away")); });
             return addLibrary();
         },
         QStringLiteral("Vellumtrove can't read its catalogue right now."), QStringLiteral("no such table: asset"),
         [&] { database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("ALTER TABLE asset_away RENAME TO asset")); }); }},
    };
    writeClip(QStringLiteral("A001.mov"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Library library = c.library();
        log::LogCapture capture;
        const ScanRun run = scan(library);
        c.undo();
        ASSERT_TRUE(run.failure());
        EXPECT_TRUE(run.failure()->startsWith(c.shownStart)) << run.failure()->toStdString();
        EXPECT_FALSE(run.failure()->contains(QStringLiteral("disk is full")));
        EXPECT_FALSE(run.failure()->contains(QStringLiteral("no such table")));
        const QStringList logged = capture.messages(QStringLiteral("scanner")).filter(QStringLiteral("Scan failed: "));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().contains(c.logged)) << logged.first().toStdString();
        EXPECT_TRUE(clips(library).isEmpty());
    }
}

TEST_F(LibraryScannerTest, FolderThatCannotBeListedFailsAndMarksNothingMissing)
{
    writeClip(QStringLiteral("A001.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));

    // The walk's own failure: a root it cannot list is an error, not an empty tree.
    auto scanner = makeScanner();
    EXPECT_THROW(blockingWait(scanner->enumerateMediaFiles(pathOf(QStringLiteral("no such folder")), library.id, {})), FileError);

    // Through a whole scan. Permissions do not stop root, so this part needs an ordinary user.
    if (::geteuid() == 0)
        return;
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0), 0);
    const ScanRun run = scan(library);
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ASSERT_TRUE(run.failure());
    EXPECT_TRUE(run.failure()->startsWith(QStringLiteral("Could not read the folder")));
    EXPECT_EQ(clips(library).first().availability, AssetAvailability::online);
}

TEST_F(LibraryScannerTest, ClipsUnderASubfolderThatCannotBeListedKeepTheirState)
{
    // Modes do not stop root, so the folder becomes unlistable by its path growing past the
    // system's limit: the library's parent folder gets a 250 characters longer name after the
    // first scan. The deepest folder's path is 3950 characters long until then; its parent's
    // stays within the limit after the rename.
    const QString parent = QDir(tree.path()).filePath(QStringLiteral("p"));
    root = parent + QStringLiteral("/Footage");
    const int rest = 3694 - int(pathOf(QString()).size());
    const int folders = (rest - 1) / 201;
    QString deep(rest - folders * 201, QLatin1Char('a'));
    for (int i = 0; i < folders; ++i)
        deep += QLatin1Char('/') + QString(200, QLatin1Char(char('b' + i % 20)));
    deep += QLatin1Char('/') + QString(255, QLatin1Char('z'));
    ASSERT_EQ(pathOf(deep).size(), 3950);
    writeClip(deep + QStringLiteral("/A001.mov"));
    writeClip(QStringLiteral("A002.mov"));
    writeClip(QStringLiteral("A003.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(3, 0, 0, 0, 0, 0));

    const QString longer = parent + QString(250, QLatin1Char('p'));
    ASSERT_TRUE(QDir().rename(parent, longer));
    struct RenameBack { // the temporary folder cannot be removed through over-long paths
        QString from, to;
        ~RenameBack() { QDir().rename(from, to); }
    } renameBack{longer, parent};
    root = longer + QStringLiteral("/Footage");
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("A003.mov"))));
    Library moved = library;
    moved.rootBookmark = SecurityScopedAccess::makeBookmark(root);

    log::LogCapture capture;
    const ScanRun run = scan(moved);
    EXPECT_EQ(run.summary(), counts(0, 0, 0, 1, 0, 1));
    const auto after = clips(library);
    EXPECT_EQ(after.value(deep + QStringLiteral("/A001.mov")).availability, AssetAvailability::online);
    EXPECT_EQ(after.value(QStringLiteral("A003.mov")).availability, AssetAvailability::missing);
    EXPECT_EQ(capture.messages(QStringLiteral("scanner")).filter(QStringLiteral("Could not enter the folder")).size(), 1);
}

TEST_F(LibraryScannerTest, ProgressCadenceAndBatchedWrites)
{
    // 300 files: progress before every 64th file, and the first 200 rows
    // committed at the start of file 200, before the rest.
    for (int i = 0; i < 300; ++i)
        writeClip(QStringLiteral("clips/C%1.mov").arg(i, 3, 10, QLatin1Char('0')), 64);
    const Library library = addLibrary();
    auto scanner = makeScanner();
    QList<qint64> processed;
    QList<qint64> committed;
    auto progress = [&](const ScanProgress& value) {
        const auto* reconciling = std::get_if<ScanProgress::Reconciling>(&value.phase);
        ASSERT_NE(reconciling, nullptr);
        EXPECT_EQ(reconciling->total, 300);
        processed.append(reconciling->processed);
        committed.append(database.pool->readSync([](db::Connection& db) { return db::fetchCount<Asset>(db); }));
    };
    const auto files = blockingWait(scanner->enumerateMediaFiles(root, library.id, {}));
    const auto result = blockingWait(scanner->reconcile(files, library, progress));
    EXPECT_EQ(processed, (QList<qint64>{0, 64, 128, 192, 256}));
    EXPECT_EQ(committed, (QList<qint64>{0, 0, 0, 0, 200}));
    EXPECT_EQ(result.summary, counts(300, 0, 0, 0, 0, 0));
    EXPECT_EQ(result.addedIDs.size(), 300);
    EXPECT_EQ(clips(library).size(), 300);
}

TEST_F(LibraryScannerTest, TheFilesOfALargeMoveArePlacedInViewAndStopWhenAsked)
{
    // A folder of 300 clips renamed: each file waits for the end of the walk,
    // which tells whether its clip is still at its own path, and is placed then.
    for (int i = 0; i < 300; ++i)
        writeClip(QStringLiteral("Day1/C%1.mov").arg(i + 1, 4, 10, QLatin1Char('0')), 64);
    writeClip(QStringLiteral("still.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(301, 0, 0, 0, 0, 0));
    const auto before = clips(library);
    ASSERT_TRUE(QDir(root).rename(QStringLiteral("Day1"), QStringLiteral("Shoot 1")));

    // Progress over the 300 files placed, apart from the 301 files met; a stop
    // asked for while they are placed ends the scan before any of them is written.
    std::shared_ptr<LibraryScanner> scanner;
    QList<qint64> placing;
    qint64 stopAt = 64;
    auto progress = [&](const ScanProgress& value) {
        const auto* reconciling = std::get_if<ScanProgress::Reconciling>(&value.phase);
        ASSERT_NE(reconciling, nullptr);
        if (reconciling->total == 301)
            return;
        EXPECT_EQ(reconciling->total, 300);
        placing.append(reconciling->processed);
        if (reconciling->processed == stopAt)
            scanner->cancel();
    };
    scanner = makeScanner();
    const auto files = blockingWait(scanner->enumerateMediaFiles(root, library.id, {}));
    EXPECT_THROW(blockingWait(scanner->reconcile(files, library, progress)), ScanCancelled);
    EXPECT_EQ(placing, (QList<qint64>{0, 64}));
    EXPECT_TRUE(clips(library) == before) << "none of the clips placed was written";

    placing.clear();
    stopAt = -1;
    scanner = makeScanner();
    const auto result = blockingWait(scanner->reconcile(files, library, progress));
    EXPECT_EQ(placing, (QList<qint64>{0, 64, 128, 192, 256}));
    EXPECT_EQ(result.summary, counts(0, 300, 0, 0, 0, 1));
    const auto after = clips(library);
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("C%1.mov").arg(i + 1, 4, 10, QLatin1Char('0'));
        EXPECT_EQ(after.value(QStringLiteral("Shoot 1/") + name).id, before.value(QStringLiteral("Day1/") + name).id) << qPrintable(name);
    }
}

TEST_F(LibraryScannerTest, DroppingTheStreamCancelsAndKeepsWhatWasWritten)
{
    writeClip(QStringLiteral("gone.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(1, 0, 0, 0, 0, 0));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("gone.mov"))));
    for (int i = 0; i < 5; ++i)
        writeClip(QStringLiteral("new%1.mov").arg(i));

    // The fingerprint of the first file in walk order waits until the
    // consumer has gone away (files are read on several threads, so the
    // first call may be for another file).
    std::binary_semaphore consumerGone(0);
    LibraryScanner::Options options;
    options.fingerprint = [&consumerGone](const QString& path) {
        if (path.endsWith(QLatin1String("/new0.mov")))
            consumerGone.acquire();
        return ClipFingerprint::compute(path);
    };
    auto scanner = makeScanner(options);
    QList<ScanProgress> seen;
    auto readSome = [](std::shared_ptr<LibraryScanner> s, Library l, QList<ScanProgress>* out) -> QCoro::Task<void> {
        const std::shared_ptr<LibraryScanner> keep = s;
        const Library target = l;
        QList<ScanProgress>* values = out;
        auto stream = keep->scan(target);
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
            values->append(*it);
            if (std::holds_alternative<ScanProgress::Reconciling>((*it).phase))
                break; // the stream is dropped here, while the scan waits in its first fingerprint
        }
    };
    blockingWait(readSome(scanner, library, &seen));
    consumerGone.release();
    // The scanner runs one operation at a time: this read waits for the run to end.
    const auto rows = blockingWait(scanner->liveAssets(library.id));

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().phase, ScanProgress::Phase(ScanProgress::Preparing{}));
    // The file being read when the scan noticed is written; nothing is marked missing.
    EXPECT_EQ(rows.size(), 2);
    EXPECT_EQ(clips(library).value(QStringLiteral("gone.mov")).availability, AssetAvailability::online);
}

TEST_F(LibraryScannerTest, FailedBatchLeavesNoneOfItsRows)
{
    const Library library = addLibrary();
    auto scanner = makeScanner();
    Asset first{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("a.mov"), QStringLiteral("a.mov"), QStringLiteral("fa"),
                1, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0), std::nullopt, SyncState::local};
    blockingWait(scanner->applyChanges({first}, {}, {}));
    Asset second = first;
    second.id = QUuid::createUuid();
    second.relativePath = QStringLiteral("b.mov");
    Asset clash = first;
    clash.id = QUuid::createUuid(); // same library and path as `first`
    EXPECT_THROW(blockingWait(scanner->applyChanges({second, clash}, {}, {first.id})), db::DatabaseError);
    const auto after = clips(library);
    EXPECT_EQ(after.keys(), QStringList{QStringLiteral("a.mov")});
    EXPECT_EQ(after.first().availability, AssetAvailability::online);
}

TEST_F(LibraryScannerTest, AFailedWriteFailsTheScanAndNoLaterBatchIsWritten)
{
    // The rows are written beside the walk and the reads: a batch that fails must
    // still end the scan with its failure, and no batch after it may be written.
    for (int i = 0; i < 450; ++i)
        writeClip(QStringLiteral("C%1.mov").arg(i, 3, 10, QLatin1Char('0')), 64);
    const Library library = addLibrary();
    // While the scan reads a file of its second batch, another write takes that path.
    Asset taken{QUuid::createUuid(), library.id, MediaKind::video, QStringLiteral("C250.mov"), QStringLiteral("C250.mov"),
                QStringLiteral("elsewhere"), 1, at(0), AssetAvailability::online, at(0), at(0), at(0), at(0), std::nullopt, SyncState::local};
    LibraryScanner::Options options;
    options.fingerprint = [&](const QString& path) {
        if (path.endsWith(QLatin1String("/C250.mov")))
            database.pool->writeSync([&](db::Connection& db) { db::insert(db, taken); });
        return ClipFingerprint::compute(path);
    };
    const ScanRun run = scan(library, options);

    ASSERT_TRUE(run.failure().has_value());
    EXPECT_FALSE(run.summary().has_value());
    const auto after = clips(library);
    EXPECT_EQ(after.size(), 201); // the first batch and the row that took the path
    EXPECT_EQ(after.value(QStringLiteral("C250.mov")).fingerprint, QStringLiteral("elsewhere"));
    EXPECT_FALSE(after.contains(QStringLiteral("C449.mov")));
}

// The scan writes rows it read a while before: only what it learned from the
// files goes in, and what changed in the row since (an edit's stamp, a
// removal) stays.
TEST_F(LibraryScannerTest, RowWritesKeepWhatChangedSinceTheScanReadTheRow)
{
    writeClip(QStringLiteral("kept.mov"));
    writeClip(QStringLiteral("removed.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    Asset kept = clips(library).value(QStringLiteral("kept.mov"));
    Asset removed = clips(library).value(QStringLiteral("removed.mov"));

    // After the scan's read: an edit of one clip (its stamp moves on, a little
    // ahead of the clock), and the other taken out of the catalogue.
    const QDateTime edited = QDateTime::currentDateTimeUtc().addSecs(30);
    database.pool->writeSync([&](db::Connection& db) {
        LibraryRepository::editWork(db, {kept.id}, edited, SidecarPart::rating,
                                    [&] { db::insert(db, AssetReview{kept.id, 3, std::nullopt, edited}); });
        db::updateColumns<Asset>(db, {{QStringLiteral("deleted_at"), db::encodeValue(edited)}}, QStringLiteral("id = ?"),
                                 db::args(removed.id));
    });
    kept.relativePath = QStringLiteral("moved/kept.mov");
    kept.fileSize = 99;
    removed.relativePath = QStringLiteral("moved/removed.mov");
    blockingWait(makeScanner()->applyChanges({}, {kept, removed}, {}));

    const auto rows = database.pool->readSync([&](db::Connection& db) {
        return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ?"), db::args(library.id));
    });
    ASSERT_EQ(rows.size(), 2);
    for (const Asset& row : rows) {
        if (row.id == kept.id) {
            EXPECT_EQ(row.relativePath, QStringLiteral("moved/kept.mov"));
            EXPECT_EQ(row.fileSize, 99);
            // The scan's write sets no stamp back; it is no work of the user's.
            EXPECT_EQ(row.updatedAt, edited);
            EXPECT_EQ(row.workedAt, edited);
        } else {
            EXPECT_EQ(row.deletedAt, edited);
            EXPECT_EQ(row.relativePath, QStringLiteral("removed.mov"));
        }
    }
}

// A clip is marked missing for not being at the path the scan read; a clip
// that another scan moved meanwhile is not missing.
TEST_F(LibraryScannerTest, AClipMovedByAnotherScanMeanwhileIsNotMarkedMissing)
{
    writeClip(QStringLiteral("a.mov"));
    writeClip(QStringLiteral("b.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    const Asset a = clips(library).value(QStringLiteral("a.mov"));
    const Asset b = clips(library).value(QStringLiteral("b.mov"));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("a.mov"))));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("b.mov"))));
    writeClip(QStringLiteral("c.mov"));

    // While this scan reads the new file, another one moves a's row.
    LibraryScanner::Options options;
    options.fingerprint = [&](const QString& path) {
        database.pool->writeSync([&](db::Connection& db) {
            db::updateColumns<Asset>(db, {{QStringLiteral("relative_path"), db::encodeValue(QStringLiteral("elsewhere/a.mov"))}},
                                     QStringLiteral("id = ?"), db::args(a.id));
        });
        return ClipFingerprint::compute(path);
    };
    scan(library, options);
    const auto after = clips(library);
    EXPECT_EQ(after.value(QStringLiteral("elsewhere/a.mov")).availability, AssetAvailability::online);
    EXPECT_EQ(after.value(QStringLiteral("b.mov")).availability, AssetAvailability::missing);
    EXPECT_EQ(after.value(QStringLiteral("b.mov")).id, b.id);
}

TEST_F(LibraryScannerTest, ScanOfARemovedLibraryWritesNothing)
{
    writeClip(QStringLiteral("kept.mov"));
    writeClip(QStringLiteral("gone.mov"));
    const Library library = addLibrary();
    ASSERT_EQ(scan(library).summary(), counts(2, 0, 0, 0, 0, 0));
    const Asset kept = clips(library).value(QStringLiteral("kept.mov"));
    const Asset gone = clips(library).value(QStringLiteral("gone.mov"));
    blockingWait(LibraryRepository(database, nullptr).removeLibrary(library.id));

    // A scan that started before the removal goes on with the record it was given.
    writeClip(QStringLiteral("new.mov"));
    ASSERT_TRUE(QFile::remove(pathOf(QStringLiteral("gone.mov"))));
    scan(library);
    // Rows it read before the removal, written back whole, and a missing mark.
    auto scanner = makeScanner();
    Asset changed = kept;
    changed.fileSize = 99;
    Asset added = kept;
    added.id = QUuid::createUuid();
    added.relativePath = QStringLiteral("late.mov");
    blockingWait(scanner->applyChanges({added}, {changed}, {gone.id}, {kept.id}));
    // And new rows alone, as a first scan writes them.
    added.id = QUuid::createUuid();
    added.relativePath = QStringLiteral("later.mov");
    blockingWait(scanner->applyChanges({added}, {}, {}));

    const auto rows = database.pool->readSync([&](db::Connection& db) {
        return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ?"), db::args(library.id));
    });
    ASSERT_EQ(rows.size(), 2);
    for (const Asset& row : rows) {
        EXPECT_TRUE(row.deletedAt.has_value()) << qPrintable(row.relativePath);
        EXPECT_EQ(row.availability, AssetAvailability::online) << qPrintable(row.relativePath);
        EXPECT_NE(row.fileSize, 99);
    }
}

TEST_F(LibraryScannerTest, SetAvailabilityTouchesOnlyLiveClipsOfTheLibrary)
{
    const Library library = addLibrary();
    const Library other = addLibrary(QByteArray("elsewhere"));
    auto make = [&](const Library& owner, const char* path, AssetAvailability availability, bool deleted) {
        return Asset{QUuid::createUuid(), owner.id, MediaKind::video, QString::fromLatin1(path), QString::fromLatin1(path), QStringLiteral("f"), 1,
                     at(0), availability, at(0), at(0), at(0), at(0), deleted ? std::optional(at(1)) : std::nullopt, SyncState::local};
    };
    const QList<Asset> rows{make(library, "on.mov", AssetAvailability::online, false), make(library, "gone.mov", AssetAvailability::missing, false),
                            make(library, "deleted.mov", AssetAvailability::online, true), make(other, "other.mov", AssetAvailability::online, false)};
    auto scanner = makeScanner();
    blockingWait(scanner->applyChanges(rows, {}, {}));
    blockingWait(scanner->setAvailability(AssetAvailability::offline, library));

    const auto all = database.pool->readSync([](db::Connection& db) { return db::fetchAll<Asset>(db); });
    for (const Asset& asset : all) {
        const bool touched = asset.libraryID == library.id && !asset.deletedAt;
        EXPECT_EQ(asset.availability == AssetAvailability::offline, touched) << qPrintable(asset.relativePath);
        EXPECT_EQ(asset.updatedAt != at(0), touched) << qPrintable(asset.relativePath);
    }
}

} // namespace
} // namespace vt::test
