// Catalogue export and duplicate finder on a 100,000-clip catalogue: five
// libraries, a capture row with a profile for every clip, three tags per clip
// out of 300 (English and German names), one clip in ten copied once.
// Reports the wall time per export, the output size, and the peak memory the
// export adds to the process ("peak_MiB": VmHWM after the run, reset just
// before it, minus the resident size before it).
#include "BenchSupport.h"
#include "catalogue/AppDatabase.h"
#include "catalogue/CatalogExport.h"
#include "catalogue/DuplicateFinder.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int clipCount = 100'000;
constexpr int tagCount = 300;

// VmRSS or VmHWM of this process, in KiB.
qint64 statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Writing 5 to clear_refs resets the peak resident size to the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Catalogue {
    QTemporaryDir home;
    vt::AppDatabase database{vt::bench::catalogueFolderIn(home.path())};

    Catalogue()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        const QDateTime now(QDate(2026, 8, 1), QTime(9, 0), QTimeZone::utc());
        database.pool->writeSync([&](vt::db::Connection& c) {
            QList<QUuid> libraries, tags;
            for (int i = 0; i < 5; ++i) {
                const vt::Library library{QUuid::createUuid(), QStringLiteral("Shoot %1").arg(i), QByteArray("bookmark"),
                                          QStringLiteral("/media/card%1/Shoot %1").arg(i), std::nullopt, true, 1800, std::nullopt,
                                          std::nullopt, now, now, std::nullopt, vt::SyncState::local};
                vt::db::insert(c, library);
                libraries.append(library.id);
            }
            for (int i = 0; i < tagCount; ++i) {
                const vt::Tag tag{QUuid::createUuid(), QStringLiteral("tag-%1").arg(i), vt::TagKind::subject, std::nullopt, std::nullopt, 0,
                                  std::nullopt, false, now, now, std::nullopt, vt::SyncState::local};
                vt::db::insert(c, tag);
                vt::db::insert(c, vt::TagLocalization{tag.id, QStringLiteral("en"), QStringLiteral("Tag %1").arg(i)});
                vt::db::insert(c, vt::TagLocalization{tag.id, QStringLiteral("de"), QStringLiteral("Schlagwort %1").arg(i)});
                tags.append(tag.id);
            }
            for (int i = 0; i < clipCount; ++i) {
                // One clip in ten shares the fingerprint of the one before it.
                const int content = i % 10 == 9 ? i - 1 : i;
                const QString name = QStringLiteral("C%1.mov").arg(i, 6, 10, QLatin1Char('0'));
                const vt::Asset asset{QUuid::createUuid(), libraries[i % 5], vt::MediaKind::video, QStringLiteral("Day%1/%2").arg(i % 30).arg(name),
                                      name, QStringLiteral("%1").arg(content, 64, 16, QLatin1Char('0')), 100'000'000 + content, now,
                                      vt::AssetAvailability::online, now.addSecs(i), now, now, now, std::nullopt, vt::SyncState::local};
                vt::db::insert(c, asset);
                vt::AssetCapture capture{};
                capture.assetID = asset.id;
                capture.cameraModel = QStringLiteral("FX6");
                capture.colorProfile = QStringLiteral("S-Log3");
                capture.colorProfileSource = vt::ColorProfileSource::detected;
                vt::db::insert(c, capture);
                for (int t = 0; t < 3; ++t)
                    vt::db::insert(c, vt::AssetTag{asset.id, tags[(i * 7 + t * 101) % tagCount], vt::TagSource::manual, std::nullopt, now});
            }
        });
    }
};

Catalogue& catalogue()
{
    static Catalogue instance;
    return instance;
}

void BM_ExportCatalogue(benchmark::State& state)
{
    const vt::AppDatabase& database = catalogue().database;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    qint64 bytes = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        const qint64 before = statusKiB("VmRSS:");
        resetPeak();
        const QByteArray data = vt::blockingWait(vt::CatalogExport::exportData(database, at));
        peakMiB = std::max(peakMiB, double(statusKiB("VmHWM:") - before) / 1024.0);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["clips"] = clipCount;
    state.counters["output_MiB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB;
}

// The read and the in-memory joins alone, without encoding.
void BM_BuildDocument(benchmark::State& state)
{
    const vt::AppDatabase& database = catalogue().database;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        const vt::CatalogExport document = database.pool->readSync([&](vt::db::Connection& c) { return vt::CatalogExport::build(c, at); });
        benchmark::DoNotOptimize(document.clips.size());
    }
}

// Encoding an already built document.
void BM_EncodeDocument(benchmark::State& state)
{
    const vt::AppDatabase& database = catalogue().database;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const vt::CatalogExport document = database.pool->readSync([&](vt::db::Connection& c) { return vt::CatalogExport::build(c, at); });
    for (auto _ : state) {
        const QByteArray data = document.encode();
        benchmark::DoNotOptimize(data.constData());
    }
}

void BM_FindDuplicates(benchmark::State& state)
{
    const vt::AppDatabase& database = catalogue().database;
    qsizetype groups = 0;
    for (auto _ : state) {
        const auto found = vt::blockingWait(vt::DuplicateFinder(database).findGroups());
        groups = found.size();
    }
    state.counters["groups"] = double(groups);
}

} // namespace

BENCHMARK(BM_ExportCatalogue)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodeDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    // The asynchronous reads resume on an event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
