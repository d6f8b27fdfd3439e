// Metadata reading of crafted clips (meta boxes nested so that a naive walk doubles its work
// per level, camera XML and an XMP packet with hundreds of thousands of attributes) beside an
// ordinary clip of the same size. Prints the reading time of each with the ordinary clip's.
#include "ingest/MetadataProviderChain.h"

#include "../tests/ingest/IngestTestSupport.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

using namespace vt::test;

struct Pair {
    QString crafted;
    QString ordinary;
};
std::map<std::string, Pair> g_pairs;
std::map<std::string, double> g_millis; // per file, by benchmark name

// Every provider that reads in this process; the external tool's start-up would only add noise.
vt::MetadataProviderList inProcessProviders()
{
    vt::MetadataProviderList list;
    for (const auto& provider : vt::MetadataProviderChain::defaultProviders())
        if (provider->identifier() != QLatin1String("exiftool"))
            list.append(provider);
    return list;
}

// Pads a box file with an 'mdat' box up to `size` bytes.
QByteArray padded(const QByteArray& head, qint64 size)
{
    return head + box("mdat", QByteArray(std::max<qint64>(0, size - head.size() - 8), '\0'));
}

// An ordinary clip of about `size` bytes made by ffmpeg, whatever its content.
QString ordinaryClip(const QString& dir, const QString& name, qint64 size)
{
    const QString path = QDir(dir).filePath(name);
    const qint64 bitsPerSecond = size * 8 / 4;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1280x720:rate=25:duration=4"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                  QStringLiteral("-b:v"), QString::number(bitsPerSecond), path});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

void makeFiles(const QString& dir)
{
    const QByteArray ftyp = box("ftyp", QByteArrayLiteral("isom\0\0\0\0isom"));
    auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = QDir(dir).filePath(name);
        return writeFile(path, bytes) ? path : QString();
    };

    // 6 MB: seven levels of twin-readable meta boxes with 2000 boxes each, then media data.
    const QByteArray nested = twinReadableMeta(7, 2000);
    const QByteArray meta = padded(ftyp + box("moov", nested), 6'000'000);
    g_pairs["nested meta boxes"] = {write(QStringLiteral("nested-meta.mp4"), meta),
                                    ordinaryClip(dir, QStringLiteral("ordinary-6MB.mp4"), meta.size())};

    // 7.6 MB XMP packet: one rdf:Description with about 700,000 attributes.
    const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description tiff:Make=\"Sony\""
                              + manyAttributes(700'000) + "/></rdf:RDF></x:xmpmeta>";
    const QByteArray xmp = ftyp + box("uuid", xmpUuid() + packet);
    g_pairs["XMP with 700,000 attributes"] = {write(QStringLiteral("xmp-attributes.mp4"), xmp),
                                              ordinaryClip(dir, QStringLiteral("ordinary-7MB.mp4"), xmp.size())};

    // 3.9 MB camera XML: one element with about 360,000 attributes.
    const QByteArray document = "<NonRealTimeMeta><Device manufacturer=\"Sony\"" + manyAttributes(360'000)
                                + "/></NonRealTimeMeta>";
    const QByteArray xml = ftyp + box("moov", box("udta", fullBox("meta", fullBox("xml ", document))));
    g_pairs["camera XML with 360,000 attributes"] = {write(QStringLiteral("xml-attributes.mp4"), xml),
                                                     ordinaryClip(dir, QStringLiteral("ordinary-4MB.mp4"), xml.size())};
}

void BM_Read(benchmark::State& state, std::string name, bool crafted)
{
    const Pair& pair = g_pairs.at(name);
    const QString path = crafted ? pair.crafted : pair.ordinary;
    if (path.isEmpty()) {
        state.SkipWithError("the file could not be made");
        return;
    }
    const vt::MetadataProviderList providers = inProcessProviders();
    // A generous budget, so that the time shown is the reading's own, not the budget's.
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(vt::MetadataProviderChain::extract(path, providers, std::chrono::minutes(10))));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    makeFiles(dir.path());
    for (const auto& [name, pair] : g_pairs) {
        for (const bool crafted : {true, false}) {
            const std::string id = name + (crafted ? " (crafted)" : " (ordinary clip)");
            benchmark::RegisterBenchmark(id.c_str(), BM_Read, name, crafted)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(3);
        }
    }
    benchmark::Initialize(&argc, argv);
    vt::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_millis = reporter.times;

    std::printf("\nmetadata reading per file (camera XML, XMP, media framework, container brand):\n");
    for (const auto& [name, pair] : g_pairs) {
        const auto crafted = g_millis.find(name + " (crafted)");
        const auto ordinary = g_millis.find(name + " (ordinary clip)");
        if (crafted == g_millis.end() || ordinary == g_millis.end())
            continue;
        std::printf("  %-36s crafted %7.1f MB: %8.1f ms   ordinary clip %5.1f MB: %8.1f ms\n", name.c_str(),
                    QFileInfo(pair.crafted).size() / 1e6, crafted->second, QFileInfo(pair.ordinary).size() / 1e6,
                    ordinary->second);
    }
    return 0;
}
