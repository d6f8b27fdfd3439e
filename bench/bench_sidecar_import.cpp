// A scan that takes in many sidecars changed elsewhere: 1,000 and 5,000 clips, each
// rated here (so each has a sidecar and its record), then each sidecar rewritten as
// another computer would, with rating 5 and one tag every clip shares (the recount of a
// tag used by every clip is the costly one). The rescan that takes them in is timed, and
// meanwhile another thread makes a small edit on the same catalogue every 20 ms, as the
// window's edits do; the longest wait of such an edit is printed. Targets:
//   - 5,000 changed sidecars take at most 6x the time of 1,000 (linear, not quadratic);
//   - an edit made meanwhile waits a fraction of a second at most (printed, no target).
// Usage: bench_sidecar_import [FILE_COUNT FILE_COUNT]
#include "catalogue/AppDatabase.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/LibraryScanner.h"
#include "scanning/ScanThreads.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

struct ImportRun {
    double seconds = 0;
    qint64 imported = 0; // clips whose rating came in
    double longestEditWaitMs = 0;
    int edits = 0;
};

// Small clips in the layout of camera cards; their content only tells them apart.
QStringList generate(const QString& root, int fileCount)
{
    QRandomGenerator random(20261213);
    QByteArray block(2048, Qt::Uninitialized);
    QSet<QString> made;
    QStringList clips;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = QStringLiteral("%1/C%2.mov").arg(vt::bench::cardFolder(root, i, made)).arg(i, 6, 10, QLatin1Char('0'));
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) < 0) {
            std::perror("write");
            std::exit(1);
        }
        clips.append(path);
    }
    return clips;
}

ImportRun takeInChangedSidecars(const QString& workFolder, int fileCount)
{
    const QString root = workFolder + QStringLiteral("/Footage%1").arg(fileCount);
    const QStringList clips = generate(root, fileCount);
    const vt::AppDatabase database(vt::bench::catalogueFolderIn(workFolder + QStringLiteral("/data%1").arg(fileCount)));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const vt::Library library{QUuid::createUuid(), QStringLiteral("Footage"), vt::SecurityScopedAccess::makeBookmark(root), root,
                              std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, vt::SyncState::local};
    database.pool->writeSync([&](vt::db::Connection& db) { vt::LibraryRepository::addLibrary(db, library, std::nullopt); });
    vt::ScanThreads threads;
    const vt::ScanSummary first = vt::blockingWait(vt::bench::runScan(vt::LibraryScanner::create(database, threads), library));
    if (first.added != fileCount) {
        std::printf("the first scan catalogued %lld of %d clips\n", static_cast<long long>(first.added), fileCount);
        std::exit(1);
    }
    const QList<vt::Asset> assets = database.pool->readSync(
        [](vt::db::Connection& db) { return vt::db::fetchAll<vt::Asset>(db, QStringLiteral("WHERE deleted_at IS NULL")); });
    QList<QUuid> ids;
    for (const vt::Asset& asset : assets)
        ids.append(asset.id);
    const vt::LibraryRepository edits(database, std::make_shared<vt::SidecarWriter>());
    if (const vt::SidecarOutcome rated = vt::blockingWait(edits.setRating(3, ids)); !rated.succeeded()) {
        std::printf("rating the clips failed: %s\n", qUtf8Printable(vt::describe(rated.failure)));
        std::exit(1);
    }

    // Another computer's work in every sidecar: a new file in place of each.
    const vt::SidecarStore store;
    for (const QString& clip : clips) {
        std::optional<vt::SidecarDocument> document = store.read(clip);
        if (!document) {
            std::printf("no sidecar beside %s\n", qPrintable(clip));
            std::exit(1);
        }
        document->rating = 5;
        document->tags = {QStringLiteral("shared-tag"), QFileInfo(clip).baseName().toLower()};
        document->tagsListed = true;
        document->updatedAt = QDateTime::currentDateTimeUtc();
        store.write(*document, clip);
    }

    // Edits meanwhile: one small write every 20 ms on the catalogue's writer, as the
    // window's edits go, each timed from its call to its commit.
    std::atomic_bool scanning{true};
    ImportRun run;
    std::thread editor([&] {
        while (scanning.load()) {
            QElapsedTimer waited;
            waited.start();
            database.pool->writeSync([&](vt::db::Connection& db) {
                db.execute(QStringLiteral("UPDATE library SET updated_at = ? WHERE id = ?"),
                           vt::db::args(QDateTime::currentDateTimeUtc(), library.id));
            });
            run.longestEditWaitMs = std::max(run.longestEditWaitMs, double(waited.nsecsElapsed()) / 1e6);
            ++run.edits;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QElapsedTimer timer;
    timer.start();
    vt::blockingWait(vt::bench::runScan(vt::LibraryScanner::create(database, threads), library));
    run.seconds = double(timer.nsecsElapsed()) / 1e9;
    scanning = false;
    editor.join();
    run.imported = database.pool->readSync([](vt::db::Connection& db) {
        return db.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_review WHERE rating = 5")).value_or(0);
    });
    const qint64 uses = database.pool->readSync([](vt::db::Connection& db) {
        return db.fetchValue<qint64>(QStringLiteral("SELECT usage_count FROM tag WHERE canonical_key = 'shared-tag'")).value_or(-1);
    });
    if (run.imported != fileCount || uses != fileCount) {
        std::printf("the rescan took in %lld of %d sidecars (the shared tag counts %lld uses)\n", static_cast<long long>(run.imported),
                    fileCount, static_cast<long long>(uses));
        std::exit(1);
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*.info=false\ncom.vellumtrove.*.debug=false"));
    const QStringList args = app.arguments().mid(1);
    const int smaller = args.size() >= 1 ? std::max(1, args[0].toInt()) : 1000;
    const int larger = args.size() >= 2 ? std::max(1, args[1].toInt()) : 5000;

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    std::printf("Taking in sidecars changed elsewhere (load %.1f)\n", vt::bench::loadAverage());
    std::fflush(stdout);
    const ImportRun few = takeInChangedSidecars(work.path(), smaller);
    std::printf("  %6d sidecars: %7.2f s   longest wait of an edit meanwhile %6.1f ms (%d edits)\n", smaller, few.seconds,
                few.longestEditWaitMs, few.edits);
    std::fflush(stdout);
    const ImportRun many = takeInChangedSidecars(work.path(), larger);
    std::printf("  %6d sidecars: %7.2f s   longest wait of an edit meanwhile %6.1f ms (%d edits)\n", larger, many.seconds,
                many.longestEditWaitMs, many.edits);
    const double ratio = many.seconds / std::max(few.seconds, 1e-9);
    const double target = 6.0 * double(larger) / (5.0 * double(smaller));
    const bool met = ratio <= target;
    std::printf("  ratio %.2fx for %.1fx the files (target at most %.1fx): %s\n", ratio, double(larger) / double(smaller), target,
                met ? "met" : "NOT MET");
    return met ? 0 : 1;
}
