/*
 * Gives scanner tests a throwaway catalogue, a library folder on disk and a way to run one scan to
 * its end. A test writes files below the root, inserts a library row, scans, then reads the rows
 * back through the same database the scanner wrote to. Each run gathers the progress values in
 * order, and its outcome is read from the last one. The library row has to be in the catalogue
 * before clips can be looked up by its id.
 */
#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"
#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <vector>

namespace vt::test {

/// What one scan's stream delivered.
struct ScanRun {
    QList<ScanProgress> progress;

    // Only the last value counts: a stream that was empty, or that ended in another phase, gives
    // no summary. A test can therefore tell a failed scan from one that found nothing.
    std::optional<ScanSummary> summary() const
    {
        if (progress.isEmpty())
            return std::nullopt;
        if (const auto* finished = std::get_if<ScanProgress::Finished>(&progress.last().phase))
            return finished->summary;
        return std::nullopt;
    }
    std::optional<QString> failure() const
    {
        if (progress.isEmpty())
            return std::nullopt;
        if (const auto* failed = std::get_if<ScanProgress::Failed>(&progress.last().phase))
            return failed->message;
        return std::nullopt;
    }
    QStringList labels() const
    {
        QStringList lines;
        for (const ScanProgress& value : progress)
            lines.append(value.statusText());
        return lines;
    }
};

/// A scratch catalogue and a library folder built in code.
class ScannerFixture : public ::testing::Test {
protected:
    // Outlives every scanner the test makes.
    mutable ScanThreads threads;

    ScannerFixture()
        : root(QDir(tree.path()).filePath(QStringLiteral("Footage")))
    {
        QDir().mkpath(root);
    }

    // Fixed clock for tests: at(0) is 10:00 UTC on 17 May 2024, at(3600) is 11:00, and negative
    // values go back.
    static QDateTime at(qint64 seconds)
    {
        return QDateTime(QDate(2024, 5, 17), QTime(10, 0), QTimeZone::utc()).addSecs(seconds);
    }

    QString pathOf(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    /// Writes a file below the library root (folders made as needed).
    QString write(const QString& relative, const QByteArray& content)
    {
        const QString path = pathOf(relative);
        QDir().mkpath(QFileInfo(path).path());
        // Opening with WriteOnly truncates, so writing the same path again replaces the content.
        // The destructor closes and flushes the file before the caller goes on to scan it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(content);
        return path;
    }

    /// Distinct content per name, so that every file has its own fingerprint.
    QString writeClip(const QString& relative, qint64 size = 4096)
    {
        QByteArray content(size, Qt::Uninitialized);
        const QByteArray seed = relative.toUtf8();
        // The name must not be empty, since its length is the divisor. For "A" (0x41), byte 0 is
        // 0x41 and byte 1 is 0x41 ^ 7 = 0x46. The same name and size give the same bytes again.
        for (qint64 i = 0; i < size; ++i)
            content[i] = char(seed.at(i % seed.size()) ^ char(i * 7));
        return write(relative, content);
    }

    // Returns void because ASSERT_EQ needs it; a failure leaves only this helper, and the calling
    // test runs on.
    static void setModified(const QString& path, const QDateTime& when)
    {
        const qint64 ms = when.toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = ms / 1000;
        // The remainder becomes nanoseconds: 1500 ms is 1 s and 500,000,000 ns.
        times[0].tv_nsec = (ms % 1000) * 1'000'000;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << qPrintable(path);
    }

    Library addLibrary(const QByteArray& bookmark)
    {
        Library library{QUuid::createUuid(), QStringLiteral("Footage"), bookmark, root, std::nullopt, true, 1800,
                        std::nullopt, std::nullopt, at(0), at(0), std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
        return library;
    }
    Library addLibrary() { return addLibrary(SecurityScopedAccess::makeBookmark(root)); }

    /// A bookmark of the root that records `mountPoint` as the volume it lay on.
    QByteArray bookmarkOnVolume(const QString& mountPoint) const
    {
        QJsonObject volume{{QStringLiteral("device"), QStringLiteral("/dev/sdz1")}, {QStringLiteral("mountPoint"), mountPoint}};
        QJsonObject object{{QStringLiteral("path"), root}, {QStringLiteral("volume"), volume}};
        QByteArray bytes = QByteArrayLiteral("VTBM");
        bytes.append(char(1));
        bytes.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
        // The test builds the blob by hand; make sure it still means what it should.
        EXPECT_EQ(SecurityScopedAccess::decodeBookmark(bytes).volume->mountPoint, mountPoint);
        return bytes;
    }

    std::shared_ptr<LibraryScanner> makeScanner(LibraryScanner::Options options = LibraryScanner::Options()) const
    {
        return LibraryScanner::create(database, threads, std::move(options));
    }

    // Parameters are taken by value because a coroutine may suspend after the caller's objects are
    // gone. The stream is declared after the scanner's pointer, so it is destroyed first.
    static QCoro::Task<ScanRun> collect(std::shared_ptr<LibraryScanner> scanner, Library library)
    {
        const std::shared_ptr<LibraryScanner> keep = scanner;
        const Library target = library;
        ScanRun run;
        auto stream = keep->scan(target);
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
            run.progress.append(*it);
        co_return run;
    }

    // Makes a new scanner for each call; what carries over between scans is the catalogue, the
    // folder and the shared threads.
    ScanRun scan(const Library& library, LibraryScanner::Options options = LibraryScanner::Options())
    {
        return blockingWait(collect(makeScanner(std::move(options)), library));
    }

    /// The library's live clips by relative path.
    QMap<QString, Asset> clips(const Library& library) const
    {
        // The map sorts by path, so first() and values() come in path order, whatever order the
        // rows had.
        QMap<QString, Asset> byPath;
        const auto rows = database.pool->readSync([&](db::Connection& db) {
            return db::fetchAll<Asset>(db, QStringLiteral("WHERE library_id = ? AND deleted_at IS NULL"), db::args(library.id));
        });
        for (const Asset& asset : rows)
            byPath.insert(asset.relativePath, asset);
        return byPath;
    }

    // R must map to a table with an asset_id column. The query asks for no order, so tests should
    // not lean on one.
    template <typename R>
    QList<R> rowsOf(const QUuid& assetID) const
    {
        return database.pool->readSync(
            [&](db::Connection& db) { return db::fetchAll<R>(db, QStringLiteral("WHERE asset_id = ?"), db::args(assetID)); });
    }

    // Declaration order matters: the database needs the home folder and the root needs the tree.
    // Destruction runs backwards, so the database goes before the folders it lies in.
    ScratchDataHome home;
    QTemporaryDir tree;
    AppDatabase database{home.makeCatalogueFolder()};
    QString root;
};

} // namespace vt::test
