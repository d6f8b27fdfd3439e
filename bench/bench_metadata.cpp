// Metadata reading of crafted clips (meta boxes nested so that a naive walk doubles its work
// per level, camera XML and an XMP packet with hundreds of thousands of attributes) beside an
// ordinary clip of the same size, and of clips whose camera XML or XMP expands far past its
// size when read naively (entity references, default attributes) beside ordinary metadata of
// the same size. Prints the reading time of each with the ordinary clip's, and for the XML
// documents the peak heap as well.
#include "ingest/MetadataProviderChain.h"

#include "../tests/heap/HeapCounter.h"
#include "../tests/ingest/IngestTestSupport.h"
#include "BenchSupport.h"
#include "ingest/CameraProfileRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using namespace vt::test;

struct Pair {
    QString crafted;
    QString ordinary;
};
std::map<std::string, Pair> g_pairs;
std::vector<std::string> g_xmlNames;    // the crafted XML documents, in order
QString g_typicalClip;                  // an ordinary clip with a typical camera XML beside it
std::map<std::string, double> g_millis; // per file, by benchmark name

// Every provider that reads in this process; the external tool's start-up would only add noise.
vt::MetadataProviderList inProcessProviders()
{
    vt::MetadataProviderList list;
    for (const auto& provider : vt::MetadataProviderChain::defaultProviders(vt::CameraProfileRegistry::load()))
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

// An acquisition XML as a camera writes it beside a clip.
const QByteArray ordinaryCameraXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<NonRealTimeMeta xmlns="urn:schemas-professionalDisc:nonRealTimeMeta:ver.2.00" lastUpdate="2024-05-17T10:20:30+02:00">
  <TargetMaterial umidRef="060A2B340101010501010D43130000000000000000000000000000000000000000"/>
  <Duration value="250"/>
  <LtcChangeTable tcFps="25" halfStep="false">
    <LtcChange frameCount="0" value="10203000" status="increment"/>
    <LtcChange frameCount="249" value="19213000" status="end"/>
  </LtcChangeTable>
  <CreationDate value="2024-05-17T10:20:30+02:00"/>
  <VideoFormat>
    <VideoRecPort port="DIRECT"/>
    <VideoFrame videoCodec="AVC_3840_2160_HP@L51" captureFps="25p" formatFps="25p"/>
    <VideoLayout pixel="3840" numOfVerticalLine="2160" aspectRatio="16:9"/>
  </VideoFormat>
  <AudioFormat numOfChannel="2">
    <AudioRecPort port="DIRECT" audioCodec="LPCM24" trackDst="CH1"/>
    <AudioRecPort port="DIRECT" audioCodec="LPCM24" trackDst="CH2"/>
  </AudioFormat>
  <Device manufacturer="Sony" modelName="ILME-FX6V" serialNo="4012345"/>
  <Lens modelName="FE 24-70mm F2.8 GM II"/>
  <AcquisitionRecord>
    <Group name="CameraUnitMetadataSet">
      <Item name="CaptureGammaEquation" value="s-log3-cine"/>
      <Item name="CaptureColorPrimaries" value="s-gamut3-cine"/>
      <Item name="CodingEquations" value="rec709"/>
    </Group>
  </AcquisitionRecord>
</NonRealTimeMeta>
)";

// The ordinary acquisition XML grown to at least `size` bytes with more timecode changes, as
// a long take writes them: ordinary metadata of the crafted document's size.
QByteArray ordinaryCameraXmlOfSize(qsizetype size)
{
    const QByteArray end = "  </LtcChangeTable>";
    const qsizetype at = ordinaryCameraXml.indexOf(end);
    QByteArray changes;
    for (int frame = 1; ordinaryCameraXml.size() + changes.size() < size; ++frame)
        changes += "    <LtcChange frameCount=\"" + QByteArray::number(frame) + "\" value=\"10203000\" status=\"increment\"/>\n";
    return ordinaryCameraXml.left(at) + changes + ordinaryCameraXml.mid(at);
}

// An ordinary XMP packet of at least `size` bytes: a camera's properties, then a history of
// edits.
QByteArray ordinaryXmpOfSize(qsizetype size)
{
    const QByteArray head = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description tiff:Make=\"Sony\" "
                            "tiff:Model=\"ILME-FX6\" exif:FNumber=\"28/10\"/><rdf:Description><xmpMM:History><rdf:Seq>";
    const QByteArray tail = "</rdf:Seq></xmpMM:History></rdf:Description></rdf:RDF></x:xmpmeta>";
    QByteArray items;
    for (int i = 0; head.size() + items.size() + tail.size() < size; ++i)
        items += "<rdf:li>saved " + QByteArray::number(i) + " by Resolve 18.6</rdf:li>\n";
    return head + items + tail;
}

// Each crafted XML document beside a copy of an ordinary clip, as its camera XML, and the
// first once more as an XMP packet inside a clip. Each is paired with ordinary metadata of its
// own size: the ordinary clip with a long ordinary camera XML beside it, or an ordinary XMP
// packet. The typical clip, with a camera XML of 1.4 KB, is shown for scale.
void makeXmlFiles(const QString& dir)
{
    g_typicalClip = ordinaryClip(dir, QStringLiteral("typical.mp4"), 4'000'000);
    if (g_typicalClip.isEmpty() || !writeFile(QDir(dir).filePath(QStringLiteral("typicalM01.XML")), ordinaryCameraXml))
        return;
    QFile typicalFile(g_typicalClip);
    if (!typicalFile.open(QIODevice::ReadOnly))
        return;
    const QByteArray clip = typicalFile.readAll();
    const QByteArray ftyp = box("ftyp", QByteArrayLiteral("isom\0\0\0\0isom"));
    int index = 0;
    const std::vector<CraftedXml> documents = craftedXmlDocuments();
    for (const CraftedXml& crafted : documents) {
        const QString base = QDir(dir).filePath(QStringLiteral("entities-%1").arg(++index));
        const QString same = QDir(dir).filePath(QStringLiteral("ordinary-%1").arg(index));
        const std::string name = std::string("camera XML: ") + crafted.name;
        if (writeFile(base + QStringLiteral(".mp4"), clip) && writeFile(base + QStringLiteral("M01.XML"), crafted.document)
            && writeFile(same + QStringLiteral(".mp4"), clip)
            && writeFile(same + QStringLiteral("M01.XML"), ordinaryCameraXmlOfSize(crafted.document.size()))) {
            g_pairs[name] = {base + QStringLiteral(".mp4"), same + QStringLiteral(".mp4")};
            g_xmlNames.push_back(name);
        }
    }
    const CraftedXml& first = documents.front();
    const QString xmp = QDir(dir).filePath(QStringLiteral("entities-xmp.mp4"));
    const QString same = QDir(dir).filePath(QStringLiteral("ordinary-xmp.mp4"));
    if (writeFile(xmp, ftyp + box("uuid", xmpUuid() + first.document))
        && writeFile(same, ftyp + box("uuid", xmpUuid() + ordinaryXmpOfSize(first.document.size())))) {
        const std::string name = std::string("XMP: ") + first.name;
        g_pairs[name] = {xmp, same};
        g_xmlNames.push_back(name);
    }
}

// The metadata files of a clip made by makeXmlFiles(), in bytes.
qint64 metadataBytes(const QString& clip)
{
    const QString beside = clip.chopped(4) + QStringLiteral("M01.XML");
    return QFileInfo::exists(beside) ? QFileInfo(beside).size() : QFileInfo(clip).size();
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
    makeXmlFiles(dir.path());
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

    // The peak heap of one reading of each file.
    const vt::MetadataProviderList providers = inProcessProviders();
    auto peakOf = [&](const QString& path) {
        return vt::test::peakHeapGrowth(
            [&] { QCoro::waitFor(vt::MetadataProviderChain::extract(path, providers, std::chrono::minutes(10))); });
    };

    std::printf("\nmetadata reading per file (camera XML, XMP, media framework, container brand):\n");
    for (const auto& [name, pair] : g_pairs) {
        if (std::find(g_xmlNames.begin(), g_xmlNames.end(), name) != g_xmlNames.end())
            continue;
        const auto crafted = g_millis.find(name + " (crafted)");
        const auto ordinary = g_millis.find(name + " (ordinary clip)");
        if (crafted == g_millis.end() || ordinary == g_millis.end())
            continue;
        std::printf("  %-36s crafted %7.1f MB: %8.1f ms   ordinary clip %5.1f MB: %8.1f ms\n", name.c_str(),
                    QFileInfo(pair.crafted).size() / 1e6, crafted->second, QFileInfo(pair.ordinary).size() / 1e6,
                    ordinary->second);
    }

    std::printf("\ncrafted camera XML and XMP (target: time and peak heap each within 10 times those of"
                " ordinary metadata of the same size):\n");
    if (!vt::test::heapIsCounted())
        std::printf("  (peak heap not counted in this build)\n");
    std::printf("  %-72s %8s %8s %8s %6s %8s %8s %6s\n", "document", "KB", "ms", "ref ms", "x ref", "peak MB",
                "ref MB", "x ref");
    if (!g_typicalClip.isEmpty()) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(vt::bench::milliseconds([&] {
                QCoro::waitFor(vt::MetadataProviderChain::extract(g_typicalClip, providers, std::chrono::minutes(10)));
            }));
        std::printf("  %-72s %8.1f %8.1f %8s %6s %8.1f\n", "for scale: an ordinary clip with a typical camera XML",
                    metadataBytes(g_typicalClip) / 1e3, vt::bench::median(runs), "", "",
                    double(peakOf(g_typicalClip)) / 1e6);
    }
    for (const std::string& name : g_xmlNames) {
        const Pair& pair = g_pairs.at(name);
        const auto crafted = g_millis.find(name + " (crafted)");
        const auto ordinary = g_millis.find(name + " (ordinary clip)");
        if (crafted == g_millis.end() || ordinary == g_millis.end())
            continue;
        const double craftedPeak = double(peakOf(pair.crafted)) / 1e6;
        const double ordinaryPeak = double(peakOf(pair.ordinary)) / 1e6;
        std::printf("  %-72s %8.1f %8.1f %8.1f %6.1f %8.1f %8.1f %6.1f\n", name.c_str(), metadataBytes(pair.crafted) / 1e3,
                    crafted->second, ordinary->second, crafted->second / ordinary->second, craftedPeak, ordinaryPeak,
                    ordinaryPeak > 0 ? craftedPeak / ordinaryPeak : 0.0);
    }
    return 0;
}
