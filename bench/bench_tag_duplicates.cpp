// Finding possible duplicate tags in a vocabulary of 5,000 tags in use (names
// made of everyday words with plurals, misspellings, numbers and a German name
// for some), as the Manage Tags sheet does: it loads the 2,000 most used tags
// with their words and compares them. Our detection is timed beside the
// reference, the rule done literally (every word of every tag with every word
// of every other), on the same tags; both must give the same pairs in the same
// order. Also prints our detection over all 5,000 tags and, in the real sheet,
// when the tag list shows and when the pairs follow it.
//
//   bench_tag_duplicates [TAGS]

#include "BenchSupport.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "platform/db/Record.h"
#include "review/TagCleanupView.h"
#include "review/TagHierarchyList.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/ReferenceDuplicatePairs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

using namespace vt;

namespace {

const char* const kWords[] = {
    "beach", "sunset", "forest", "city", "crowd", "drone", "interview", "street", "market", "harbour", "mountain", "river", "snow",
    "desert", "night", "traffic", "portrait", "kitchen", "office", "concert", "wedding", "football", "bicycle", "train", "airport",
    "bridge", "castle", "garden", "rain", "fog", "lake", "island", "village", "factory", "school", "museum", "church", "festival",
    "parade", "boat", "horse", "dog", "cat", "bird", "coffee", "breakfast", "dance", "skate", "surf", "climb", "sky", "cloud",
    "storm", "lightning", "waterfall", "canyon", "valley", "meadow", "field", "farm", "tractor", "cow", "sheep", "goat", "chicken",
    "bakery", "restaurant", "bar", "hotel", "lobby", "elevator", "stairs", "rooftop", "skyline", "tower", "highway", "tunnel",
    "subway", "tram", "bus", "taxi", "pedestrian", "crosswalk", "signal", "neon", "lantern", "candle", "fireplace", "library",
    "classroom", "laboratory", "hospital", "pharmacy", "supermarket", "checkout", "warehouse", "forklift", "container", "ship",
    "port", "crane", "construction", "excavator", "welding", "workshop", "studio", "microphone", "camera", "tripod", "gimbal",
    "timelapse", "slowmotion", "closeup", "wide", "aerial", "underwater", "reef", "fish", "whale", "dolphin", "seagull", "pier",
    "lighthouse", "dune", "cactus", "palm", "jungle", "volcano", "glacier", "iceberg", "aurora", "stars", "moon", "eclipse",
    "graduation", "birthday", "christmas", "fireworks", "carnival", "circus", "stadium", "tennis", "basketball", "swimming",
    "running", "yoga", "gym", "cooking", "baking", "grilling", "picnic", "camping", "hiking", "kayak", "sailing", "fishing"};
const char* const kGerman[] = {"strand", "sonnenuntergang", "wald", "stadt", "menge", "fluss", "berg", "schnee", "nacht", "garten",
                               "regen", "nebel", "see", "insel", "dorf", "schule", "kirche", "boot", "pferd", "hund"};

template <typename T, std::size_t N>
const T& pick(const T (&list)[N], std::mt19937& random)
{
    return list[random() % N];
}

QString capitalised(QString word)
{
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

// A tag name as people make them: one or two words, sometimes plural, misspelt or numbered.
QString tagName(std::mt19937& random)
{
    QString name = capitalised(QString::fromLatin1(pick(kWords, random)));
    switch (random() % 10) {
    case 0: name += QStringLiteral("s"); break;
    case 1: {
        const int at = int(random() % name.size());
        name[at] = QChar(QLatin1Char(char('a' + random() % 26)));
        break;
    }
    case 2: name += QStringLiteral(" %1").arg(random() % 40); break;
    default: break;
    }
    if (random() % 3 == 0)
        name += QLatin1Char(' ') + QString::fromLatin1(pick(kWords, random));
    return name;
}

void fillVocabulary(const AppDatabase& database, int count)
{
    std::mt19937 random(20261213);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    database.pool->writeSync([&](db::Connection& db) {
        QSet<QString> keys;
        while (keys.size() < count) {
            const QString name = tagName(random);
            Tag tag;
            tag.canonicalKey = Tag::canonicalKeyFor(name);
            if (tag.canonicalKey.isEmpty() || keys.contains(tag.canonicalKey))
                continue;
            keys.insert(tag.canonicalKey);
            tag.id = QUuid::createUuid();
            // Uses fall off as they do in a real vocabulary: a few tags carry most clips.
            tag.usageCount = 1 + qint64(20000.0 / (1 + keys.size()));
            tag.createdAt = tag.updatedAt = now;
            db::insert(db, tag);
            db::insert(db, TagLocalization{tag.id, QStringLiteral("en"), name});
            db::insert(db, TagAlias{tag.id, QStringLiteral("en"), name.toLower()});
            if (random() % 5 == 0)
                db::insert(db, TagLocalization{tag.id, QStringLiteral("de"), capitalised(QString::fromLatin1(pick(kGerman, random)))});
        }
    });
}

QList<TagRepository::TagWithWords> g_sheetTags; // the sheet's load: the 2,000 most used
QList<TagRepository::TagWithWords> g_allTags;
qsizetype g_pairs = 0;
bool g_identical = false;

void BM_Detection(benchmark::State& state)
{
    for (auto _ : state) {
        const auto pairs = TagCleanupView::findDuplicatePairs(g_sheetTags, UnavailableWordEmbeddings());
        g_pairs = pairs.size();
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["tags"] = double(g_sheetTags.size());
    state.counters["pairs"] = double(g_pairs);
}

void BM_PlainRule(benchmark::State& state)
{
    for (auto _ : state) {
        const auto reference = test::referenceDuplicatePairs(g_sheetTags, UnavailableWordEmbeddings());
        const auto ours = TagCleanupView::findDuplicatePairs(g_sheetTags, UnavailableWordEmbeddings());
        g_identical = reference.size() == ours.size();
        for (qsizetype i = 0; g_identical && i < ours.size(); ++i)
            g_identical = reference[i] == test::ReferencePair{ours[i].a.id, ours[i].b.id, ours[i].similarity};
        benchmark::DoNotOptimize(reference);
    }
}

void BM_DetectionOfAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TagCleanupView::findDuplicatePairs(g_allTags, UnavailableWordEmbeddings()));
    state.counters["tags"] = double(g_allTags.size());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 5000;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.*=false"));
    AppDatabase database(bench::catalogueFolderIn(home.path()));
    fillVocabulary(database, count);
    QElapsedTimer loading;
    loading.start();
    database.pool->readSync([&](db::Connection& db) {
        g_sheetTags = TagRepository::allTagsWithWords(db, QStringLiteral("en"), TagCleanupView::loadLimit);
    });
    const double loadMillis = loading.nsecsElapsed() / 1e6;
    database.pool->readSync([&](db::Connection& db) { g_allTags = TagRepository::allTagsWithWords(db, QStringLiteral("en"), count); });

    benchmark::RegisterBenchmark("BM_Detection", BM_Detection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
    benchmark::RegisterBenchmark("BM_PlainRule", BM_PlainRule)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    benchmark::RegisterBenchmark("BM_DetectionOfAll", BM_DetectionOfAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
    benchmark::Initialize(&argc, argv);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The real sheet over the same catalogue: when its list shows, when its pairs follow,
    // and the longest the event loop went without a turn meanwhile.
    test::FakeDialogs dialogs;
    QElapsedTimer clock;
    QElapsedTimer sinceTurn;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTurn.restart());
    });
    TagCleanupView sheet(TagRepository{database}, std::make_shared<UnavailableWordEmbeddings>(), dialogs);
    clock.start();
    sinceTurn.start();
    ticker.start(1);
    sheet.show();
    // A wait that timed out measured the timeout, not the sheet: no figure is printed for it.
    const bool listed = QTest::qWaitFor(
        [&] {
            const auto* list = sheet.findChild<TagHierarchyList*>();
            return list && list->tags().rowCount() > 0 && list->isVisible();
        },
        600000);
    if (!listed) {
        std::printf("\nthe sheet never showed its list\n");
        return 1;
    }
    const double listShown = clock.nsecsElapsed() / 1e6;
    if (!QTest::qWaitFor([&] { return sheet.completedLoads() > 0; }, 600000)) {
        std::printf("\nthe sheet never finished loading its pairs\n");
        return 1;
    }
    const double pairsShown = clock.nsecsElapsed() / 1e6;
    ticker.stop();

    const double ours = reporter.times["BM_Detection"];
    const double reference = reporter.times["BM_PlainRule"];
    std::printf("\n%d tags in use; the sheet loads the %lld most used and finds %lld possible duplicates among them\n", count,
                static_cast<long long>(g_sheetTags.size()), static_cast<long long>(g_pairs));
    std::printf("  duplicate detection: ours %.1f ms, the rule done literally %.1f ms (%.0fx faster); same pairs and order: %s\n", ours,
                reference, reference / std::max(ours, 1e-3), g_identical ? "yes" : "NO");
    std::printf("  ours over all %lld tags: %.1f ms (off the main thread in the sheet)\n", static_cast<long long>(g_allTags.size()),
                reporter.times["BM_DetectionOfAll"]);
    std::printf("  the sheet: tag list shown after %.0f ms (its read alone takes %.0f ms), possible duplicates after %.0f ms;\n"
                "  the window's longest pause meanwhile: %lld ms\n",
                listShown, loadMillis, pairsShown, static_cast<long long>(longestStall));
    return g_identical ? 0 : 1;
}
