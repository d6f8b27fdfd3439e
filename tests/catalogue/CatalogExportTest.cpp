/*
 * Checks the JSON catalogue export from end to end: database rows in, bytes and a proposed file
 * name out. The fixture tests commit rows through the pool first, then either build the document
 * in a read or run the full export and compare its bytes. Separate tests without a database cover
 * file names, decoding and language choice. Default locale and time zone are process-wide state
 * that decides tag names and the date in the file name, so a test that depends on them must set
 * them before it builds, and reset them afterwards.
 */
#include "catalogue/AppDatabase.h"
#include "catalogue/CatalogExport.h"
#include "platform/Coro.h"
#include "platform/UserLanguage.h"

#include "CatalogueSeed.h"
#include "support/ScratchEnvironment.h"
#include "support/TimeZoneScope.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

using db::Connection;
using test::CatalogueSeed;

/// Sets the default locale and the process time zone for one test, and puts both back.
class LocaleAndZone {
public:
    // The zone is switched in the initialiser list, so it is already in force when the body sets
    // the locale.
    LocaleAndZone(const QLocale& locale, const char* zone)
        : m_zone(zone)
    {
        QLocale::setDefault(locale);
    }
    // The locale goes back to the C locale rather than to a remembered one, so these scopes must
    // not be nested. The zone member is destroyed after this body has run.
    ~LocaleAndZone() { QLocale::setDefault(QLocale::c()); }

private:
    test::TimeZoneScope m_zone;
};

// Gives a test its own catalogue and two ways to read it: exportAt() yields encoded bytes, build()
// the document before encoding.
class CatalogExportTest : public ::testing::Test {
protected:
    // Blocks the test thread until the export coroutine finishes; an exception thrown in it
    // surfaces here. The instant is passed in, so the bytes do not depend on the clock.
    QByteArray exportAt(const QDateTime& instant) { return blockingWait(CatalogExport::exportData(database, instant)); }
    CatalogExport build()
    {
        // Builds within one pool read at a fixed seed time, for tests that look at fields rather
        // than at text.
        return database.pool->readSync([](Connection& c) { return CatalogExport::build(c, CatalogueSeed::at(0)); });
    }

    // Must stay declared before the database, whose initialiser calls it. Members are destroyed in
    // reverse, so the database goes first.
    test::ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
};

// Chosen for two edges: in Berlin's summer time (UTC+2) it is 00:30 on 15 August, and the 750 ms
// must be cut off, not rounded, to give 22:30:09.
const QDateTime lateInAugust(QDate(2026, 8, 14), QTime(22, 30, 9, 750), QTimeZone::utc());

// Pins the format byte by byte. The seed holds one row for each rule on omission, fallback or
// order, and is inserted in an order that differs from the expected one, so only sorting can
// produce the result.
TEST_F(CatalogExportTest, WritesTheExactDocumentForASmallCatalogue)
{
    LocaleAndZone setting(QLocale(QLocale::German, QLocale::Germany), "Europe/Berlin");
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid shoot = seed.library(QStringLiteral("Shoot A"), QStringLiteral("/Volumes/CARD01/Shoot A")).id;
        // Holds no clip, so it must not appear under "libraries".
        seed.library(QStringLiteral("Nothing here"), QStringLiteral("/media/empty"));
        // Deleted, yet it keeps a live clip below. That clip is still exported, under "Unknown
        // library", while the library itself is not listed.
        const QUuid removed = seed.library(QStringLiteral("Old"), QStringLiteral("/media/old"), /*deleted*/ true).id;

        // The size does not fit in 32 bits and must be written as a plain integer, without an
        // exponent.
        const Asset a001 = seed.clip(shoot, QStringLiteral("Day1/A001.mov"), QStringLiteral("fp-a001"), 123456789012, 0, AssetAvailability::offline);
        // Inserted before Day2/B.mov but expected after it: clips sort by character code, so "D"
        // comes before "a" and "Ä" comes last. The null fingerprint is written as an empty string,
        // not left out.
        const Asset lower = seed.clip(shoot, QStringLiteral("a.mov"), QString(), 5, 0, AssetAvailability::missing);
        const Asset upper = seed.clip(shoot, QStringLiteral("Day2/B.mov"), QStringLiteral("fp-b"), 7);
        seed.clip(removed, QStringLiteral("Ähre.mov"), QStringLiteral("fp-orphan"), 9);
        seed.clip(shoot, QStringLiteral("deleted.mov"), QStringLiteral("fp-deleted"), 11, 0, AssetAvailability::online, /*deleted*/ true);

        // In German: "Strand", "Sonnenuntergang"; "Öl" only in English; "drone" has no name at all.
        const Tag beach = seed.tag(QStringLiteral("beach"), {{"en", "Beach"}, {"de", "Strand"}});
        const Tag sunset = seed.tag(QStringLiteral("sunset"), {{"en", "Sunset"}, {"de", "Sonnenuntergang"}});
        // With no German name, the tag falls back to the English one; "drone" below has neither
        // and falls back to its key.
        const Tag oil = seed.tag(QStringLiteral("oel"), {{"en", "Öl"}});
        const Tag drone = seed.tag(QStringLiteral("drone"));
        // Linked to the clip like the others, but deleted, so "Meer" and "seaside" must be missing
        // from the result.
        const Tag merged = seed.tag(QStringLiteral("seaside"), {{"de", "Meer"}}, /*deleted*/ true);
        // Names sort by language rules, not by code: drone, Öl, Sonnenuntergang, Strand. Plain
        // code order would put both capital S words before "drone" and "Öl" last.
        for (const Tag& tag : {beach, sunset, merged, oil, drone})
            seed.link(a001, tag);
        // The three profiles cover both values, name only and source only. A null value drops its
        // key from the output instead of writing null.
        seed.profile(a001, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        seed.profile(upper, QStringLiteral("Rec.709"), std::nullopt);
        seed.profile(lower, std::nullopt, ColorProfileSource::heuristic);
    });

    // Keys are sorted without regard to case, so "filename" precedes "fileSize". "tagKeys" runs
    // parallel to "tags", empty arrays stay on one line, and no newline follows the last brace.
    const QByteArray expected = R"({
  "application" : "Vellumtrove",
  "clips" : [
    {
      "availability" : "offline",
      "colorProfile" : "S-Log3",
      "colorProfileSource" : "manual",
      "filename" : "A001.mov",
      "fileSize" : 123456789012,
      "fingerprint" : "fp-a001",
      "library" : "Shoot A",
      "relativePath" : "Day1/A001.mov",
      "tagKeys" : [
        "drone",
        "oel",
        "sunset",
        "beach"
      ],
      "tags" : [
        "drone",
        "Öl",
        "Sonnenuntergang",
        "Strand"
      ]
    },
    {
      "availability" : "online",
      "colorProfile" : "Rec.709",
      "filename" : "B.mov",
      "fileSize" : 7,
      "fingerprint" : "fp-b",
      "library" : "Shoot A",
      "relativePath" : "Day2/B.mov",
      "tagKeys" : [],
      "tags" : []
    },
    {
      "availability" : "missing",
      "colorProfileSource" : "heuristic",
      "filename" : "a.mov",
      "fileSize" : 5,
      "fingerprint" : "",
      "library" : "Shoot A",
      "relativePath" : "a.mov",
      "tagKeys" : [],
      "tags" : []
    },
    {
      "availability" : "online",
      "filename" : "Ähre.mov",
      "fileSize" : 9,
      "fingerprint" : "fp-orphan",
      "library" : "Unknown library",
      "relativePath" : "Ähre.mov",
      "tagKeys" : [],
      "tags" : []
    }
  ],
  "exportedAt" : "2026-08-14T22:30:09Z",
  "formatVersion" : 1,
  "libraries" : [
    {
      "name" : "Shoot A",
      "rootPath" : "/Volumes/CARD01/Shoot A"
    }
  ]
})";
    const QByteArray bytes = exportAt(lateInAugust);
    EXPECT_EQ(bytes.toStdString(), expected.toStdString());
    // Berlin is already on the next day.
    EXPECT_EQ(CatalogExport::defaultFileName(lateInAugust), QStringLiteral("Vellumtrove Backup 2026-08-15.json"));

    // The bytes read back as the document they came from.
    const CatalogExport back = CatalogExport::decode(bytes);
    // Encoding the decoded document again must give the same bytes, so absent profile keys have to
    // stay absent and the order of clips and tags has to survive.
    EXPECT_EQ(back.encode(), bytes);
}

TEST_F(CatalogExportTest, TagNamesFollowTheUserLanguageAndEqualNamesKeepTheLinkOrder)
{
    QList<QUuid> linkOrder;
    QHash<QUuid, QString> keyOf;
    database.pool->writeSync([&](Connection& c) {
        CatalogueSeed seed(c);
        const Asset clip = seed.clip(seed.library(QStringLiteral("L")).id, QStringLiteral("c.mov"), QStringLiteral("fp"), 1);
        // In German, coast and kueste share the name "Küste", which creates the tie under test.
        // Zebra is named only in French, so both languages show its key.
        const Tag tags[] = {
            seed.tag(QStringLiteral("beach"), {{"en", "Beach"}, {"de", "Strand"}}),
            seed.tag(QStringLiteral("coast"), {{"en", "Coast"}, {"de", "Küste"}}),
            seed.tag(QStringLiteral("kueste"), {{"en", "Shore"}, {"de", "Küste"}}),
            seed.tag(QStringLiteral("zebra"), {{"fr", "Zèbre"}}),
        };
        for (const Tag& tag : tags) {
            seed.link(clip, tag);
            keyOf.insert(tag.id, tag.canonicalKey);
        }
        // There is no ORDER BY: the test records the order in which the table returns the links
        // and takes its expectation from that, instead of assuming insertion order.
        c.forEachRow(QStringLiteral("SELECT tag_id FROM asset_tag"), {}, [&](const db::Row& row) { linkOrder.append(row.at<QUuid>(0)); });
    });

    struct Case {
        QLocale locale;
        QStringList names;
    };
    // The recorded order reduced to the two tied keys, which is what the German case must
    // reproduce.
    QStringList coastThenShore;
    for (const QUuid& id : linkOrder)
        if (keyOf[id] == QLatin1String("coast") || keyOf[id] == QLatin1String("kueste"))
            coastThenShore.append(keyOf[id]);
    // The C locale carries no language and is expected to give the English names.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), {QStringLiteral("Beach"), QStringLiteral("Coast"), QStringLiteral("Shore"), QStringLiteral("zebra")}},
        {QLocale(QLocale::German, QLocale::Germany), {QStringLiteral("Küste"), QStringLiteral("Küste"), QStringLiteral("Strand"), QStringLiteral("zebra")}},
        {QLocale::c(), {QStringLiteral("Beach"), QStringLiteral("Coast"), QStringLiteral("Shore"), QStringLiteral("zebra")}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.locale.name().toStdString());
        // Must be set before build(), because the names are chosen and sorted while the document
        // is built.
        LocaleAndZone setting(testCase.locale, "UTC");
        const CatalogExport document = build();
        ASSERT_EQ(document.clips.size(), 1);
        const auto& clip = document.clips.first();
        EXPECT_EQ(clip.tags, testCase.names);
        ASSERT_EQ(clip.tagKeys.size(), clip.tags.size());
        // The two "Küste" entries sort ahead of "Strand", so the tie occupies the first two
        // positions.
        if (testCase.locale.language() == QLocale::German)
            EXPECT_EQ(clip.tagKeys.mid(0, 2), coastThenShore); // equal names: the links' own order
        else
            EXPECT_EQ(clip.tagKeys,
                      QStringList({QStringLiteral("beach"), QStringLiteral("coast"), QStringLiteral("kueste"), QStringLiteral("zebra")}));
    }
}

TEST_F(CatalogExportTest, LibrariesAreThoseOfLiveClipsAndARemovedLibraryIsUnknown)
{
    QUuid second;
    // The clips share the fingerprint "x" on purpose: 1.mov and 3.mov must still come out as two
    // entries. The second library has only a deleted clip and so counts as empty.
    database.pool->writeSync([&](Connection& c) {
        CatalogueSeed seed(c);
        const QUuid first = seed.library(QStringLiteral("First"), QStringLiteral("/a")).id;
        second = seed.library(QStringLiteral("Second"), QStringLiteral("/b")).id;
        const QUuid removed = seed.library(QStringLiteral("Removed"), QStringLiteral("/c"), true).id;
        seed.clip(first, QStringLiteral("1.mov"), QStringLiteral("x"), 1);
        seed.clip(second, QStringLiteral("2.mov"), QStringLiteral("x"), 1, 0, AssetAvailability::online, /*deleted*/ true);
        seed.clip(removed, QStringLiteral("3.mov"), QStringLiteral("x"), 1);
    });
    CatalogExport document = build();
    ASSERT_EQ(document.libraries.size(), 1);
    EXPECT_EQ(document.libraries[0].name, QStringLiteral("First"));
    EXPECT_EQ(document.libraries[0].rootPath, QStringLiteral("/a"));
    ASSERT_EQ(document.clips.size(), 2);
    EXPECT_EQ(document.clips[1].library, QStringLiteral("Unknown library"));

    // Once the second library holds a live clip, it is listed, in table order.
    database.pool->writeSync([&](Connection& c) { CatalogueSeed(c).clip(second, QStringLiteral("4.mov"), QStringLiteral("y"), 1); });
    // The document is a snapshot, so the new clip shows only after another build.
    document = build();
    ASSERT_EQ(document.libraries.size(), 2);
    EXPECT_EQ(document.libraries[1].name, QStringLiteral("Second"));
}

TEST_F(CatalogExportTest, AnEmptyCatalogueGivesEmptyArrays)
{
    const QByteArray bytes = exportAt(QDateTime(QDate(2026, 8, 14), QTime(16, 5, 9), QTimeZone::utc()));
    EXPECT_EQ(bytes.toStdString(), std::string("{\n  \"application\" : \"Vellumtrove\",\n  \"clips\" : [],\n"
                                               "  \"exportedAt\" : \"2026-08-14T16:05:09Z\",\n  \"formatVersion\" : 1,\n  \"libraries\" : []\n}"));
}

// A value that cannot be decoded must make the whole export fail, rather than skip the clip or
// write part of a document.
TEST_F(CatalogExportTest, AFailingReadProducesNoBytes)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        const Asset clip = seed.clip(seed.library(QStringLiteral("L")).id, QStringLiteral("c.mov"), QStringLiteral("fp"), 1);
        seed.profile(clip, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        // Raw SQL gets past the typed seed helper and stores a source that matches no enum value.
        c.execute(QStringLiteral("UPDATE asset_capture SET color_profile_source = 'by hand'"));
    });
    EXPECT_THROW(exportAt(lateInAugust), db::DecodingError);
}

TEST(CatalogExportFileName, UsesTheLocalDateWhileExportedAtStaysUtc)
{
    struct Case {
        const char* zone;
        QDateTime instant;
        const char* name;
    };
    // POSIX zone strings count westward, so "-2" means two hours ahead of UTC. In Los Angeles,
    // 03:00 UTC on 1 January is 19:00 on 31 December, which moves the year back too.
    const Case cases[] = {
        // 00:30 local time, two hours ahead of UTC: the file name is a day later than "exportedAt".
        {"<+02>-2", QDateTime(QDate(2026, 8, 13), QTime(22, 30), QTimeZone::utc()), "Vellumtrove Backup 2026-08-14.json"},
        {"UTC", QDateTime(QDate(2026, 8, 13), QTime(22, 30), QTimeZone::utc()), "Vellumtrove Backup 2026-08-13.json"},
        {"America/Los_Angeles", QDateTime(QDate(2026, 1, 1), QTime(3, 0), QTimeZone::utc()), "Vellumtrove Backup 2025-12-31.json"},
    };
    for (const Case& testCase : cases) {
        LocaleAndZone setting(QLocale(QLocale::Arabic, QLocale::Egypt), testCase.zone); // digits stay ASCII
        EXPECT_EQ(CatalogExport::defaultFileName(testCase.instant), QString::fromLatin1(testCase.name)) << testCase.zone;
    }
    CatalogExport document;
    // Rounding the 999 ms up would move the time into the next day; the fraction has to be cut.
    document.exportedAt = QDateTime(QDate(2026, 8, 13), QTime(23, 59, 59, 999), QTimeZone::utc());
    EXPECT_TRUE(document.encode().contains("\"exportedAt\" : \"2026-08-13T23:59:59Z\""));
}

TEST(CatalogExportDecoding, RequiresEveryKeyButTheProfileAndSkipsUnknownKeys)
{
    // The valid starting point: an explicit null profile, no profile source at all and an unknown
    // nested key must all be accepted.
    const QByteArray clip = R"({"filename":"a.mov","relativePath":"x/a.mov","library":"L","fingerprint":"","fileSize":3,
        "availability":"online","tags":["Beach"],"tagKeys":["beach"],"colorProfile":null,"extra":{"nested":true}})";
    const auto document = [&](const QByteArray& clipText) {
        return QByteArray(R"({"formatVersion":1,"application":"Vellumtrove","exportedAt":"2026-08-14T16:05:09Z",)"
                          R"("libraries":[{"name":"L","rootPath":"/l"}],"clips":[)")
               + clipText + "]}";
    };
    const CatalogExport read = CatalogExport::decode(document(clip));
    ASSERT_EQ(read.clips.size(), 1);
    EXPECT_EQ(read.clips[0].relativePath, QStringLiteral("x/a.mov"));
    EXPECT_EQ(read.clips[0].colorProfile, std::nullopt);
    EXPECT_EQ(read.exportedAt, QDateTime(QDate(2026, 8, 14), QTime(16, 5, 9), QTimeZone::utc()));

    // Each pair spoils one thing: a fractional size, a missing key, an enum value in the wrong
    // case, a number among the tags, an unknown profile source, and a key in the wrong case, which
    // leaves "filename" missing.
    const std::pair<const char*, const char*> broken[] = {
        {"\"fileSize\":3", "\"fileSize\":3.5"},
        {"\"fileSize\":3,", ""},
        {"\"availability\":\"online\"", "\"availability\":\"Online\""},
        {"\"tags\":[\"Beach\"]", "\"tags\":[1]"},
        {"\"colorProfile\":null", "\"colorProfile\":null,\"colorProfileSource\":\"by hand\""},
        {"\"filename\":\"a.mov\"", "\"Filename\":\"a.mov\""},
    };
    for (const auto& [from, to] : broken) {
        QByteArray text = clip;
        // The search text must match the clip literally. Without a match nothing is replaced, the
        // text stays valid and the expected exception does not come.
        text.replace(from, to);
        EXPECT_THROW(CatalogExport::decode(document(text)), Error) << to;
    }
}

// The region is dropped, so Austrian German gives plain "de", and the C locale gives "en".
TEST(UserLanguage, IsTheLocaleLanguageOrEnglish)
{
    const std::pair<QLocale, const char*> cases[] = {
        {QLocale(QLocale::German, QLocale::Austria), "de"},
        {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt"},
        {QLocale::c(), "en"},
    };
    for (const auto& [locale, code] : cases) {
        QLocale::setDefault(locale);
        EXPECT_EQ(userLanguage(), QString::fromLatin1(code));
    }
    // Expectations do not end the test when they fail, so this reset is still reached and later
    // tests start from the C locale.
    QLocale::setDefault(QLocale::c());
}

TEST_F(CatalogExportTest, VtdevWritesTheFileAndPrintsTheProposedName)
{
    database.pool->writeSync([](Connection& c) {
        CatalogueSeed seed(c);
        seed.clip(seed.library(QStringLiteral("Shoot A")).id, QStringLiteral("Day1/a.mov"), QStringLiteral("fp"), 1);
    });
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("x.json"));
    // The lambda keeps the UTC zone to this one run; the printed name uses the local date, so the
    // zone has to be fixed.
    const auto result = [&] {
        test::TimeZoneScope utc("UTC");
        return test::runVtdev({QStringLiteral("export"), path, QStringLiteral("--at"), QStringLiteral("2026-08-14T16:05:09Z")});
    }();
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QByteArray("Vellumtrove Backup 2026-08-14.json\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.contains("\"relativePath\" : \"Day1/a.mov\""));
    // Guards the case-insensitive key order in the written file: by character code, the capital S
    // would put "fileSize" first.
    EXPECT_LT(bytes.indexOf("\"filename\""), bytes.indexOf("\"fileSize\""));
    EXPECT_FALSE(QJsonDocument::fromJson(bytes).isNull());

    // The parent folder does not exist, so the command must report the failure through exit code 1
    // and a message on its error output.
    const auto bad = test::runVtdev({QStringLiteral("export"), out.filePath(QStringLiteral("no/such/folder/x.json"))});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.err.isEmpty());
}

} // namespace
} // namespace vt
