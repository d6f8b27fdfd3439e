/*
 * Runs the built-in tag vocabulary through its seeder into an empty or prepared catalogue, first
 * from small handwritten JSON files and then from the file the application ships. A test puts its
 * file into a scratch folder, seeds, and compares table rows, log lines or the error thrown. The
 * seeder finds the folder through an environment variable, so the scratch object must exist before
 * seeding and gives the old value back when it dies. The last test sets up no scratch folder and
 * reads the file at the seeder's own path.
 */
#include "tags/TagVocabularySeeder.h"

#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/TextRules.h"
#include "platform/db/Record.h"
#include "tags/TagRepository.h"

#include "TagCatalogue.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;

/// Points the application's resources at a scratch folder for one test.
class ScratchResources {
public:
    // The old value is saved in the initialiser list, before the body overwrites the variable. The
    // variable belongs to the whole process, so nested instances have to end in reverse order, as
    // scoping makes them do.
    ScratchResources()
        : m_previous(qgetenv("VT_RESOURCES"))
    {
        qputenv("VT_RESOURCES", m_dir.path().toUtf8());
    }
    ~ScratchResources() { qputenv("VT_RESOURCES", m_previous); }

    // The file is flushed and closed when it leaves scope, so a seed() that follows reads all the
    // bytes. Truncating lets a later call replace a longer file.
    void put(const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(QStringLiteral("tag-vocabulary.json")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

class VocabularySeeding : public ::testing::Test {
protected:
    // Blocks until the coroutine ends, and an error thrown inside it comes out here, which the
    // broken-file test relies on. A fresh seeder per call means that a second run can know of the
    // first only through the catalogue.
    void seed() const { blockingWait(TagVocabularySeeder(catalogue.database).seed()); }

    /// Every row of the tag tables as text, for comparing whole catalogues.
    QStringList snapshot()
    {
        QStringList rows;
        catalogue.read([&](db::Connection& db) {
            // Sorting by the row's text makes two snapshots comparable whatever order the rows are
            // stored in. Both timestamps are part of the text, so a second run that rewrote a tag
            // with equal values but a new time would still show up.
            for (const char* sql : {"SELECT hex(id) || '|' || canonical_key || '|' || kind || '|' || hex(COALESCE(parent_id, '')) || '|' || is_builtin\n"
                                    "    || '|' || created_at || '|' || updated_at FROM tag ORDER BY 1",
                                    "SELECT hex(tag_id) || '|' || locale || '|' || display_name FROM tag_localization ORDER BY 1",
                                    "SELECT hex(tag_id) || '|' || locale || '|' || alias FROM tag_alias ORDER BY 1"})
                db.forEachRow(QString::fromUtf8(sql), {}, [&](const db::Row& row) { rows.append(row.at<QString>(0)); });
        });
        return rows;
    }

    // Soft-deleted tags are found too, because the query doesn't look at deleted_at; the test with
    // the merged "beach" tag depends on this.
    std::optional<Tag> tag(const QString& key)
    {
        return catalogue.read([&](db::Connection& db) { return db::fetchOne<Tag>(db, QStringLiteral("WHERE canonical_key = ?"), db::args(key)); });
    }
    QStringList aliases(const QString& key)
    {
        QStringList words;
        catalogue.read([&](db::Connection& db) {
            // The locale is put before the word, so one sorted list covers all languages. A word
            // that starts with a space sorts before the others of its locale.
            db.forEachRow(QStringLiteral("SELECT a.locale || ':' || a.alias FROM tag_alias a JOIN tag t ON t.id = a.tag_id WHERE t.canonical_key = ? ORDER BY 1"),
                          db::args(key), [&](const db::Row& row) { words.append(row.at<QString>(0)); });
        });
        return words;
    }
    // Counts soft-deleted rows as well, so a merged tag is still one of the 5 expected further
    // down.
    qint64 tagCount()
    {
        return catalogue.read([](db::Connection& db) { return db::fetchCount<Tag>(db); });
    }

    TagCatalogue catalogue;
    ScratchResources resources;
};

// Five entries share four keys, since "beach" comes twice. Between them they cover a parent given
// by key, an explicit null parent, a parent the file doesn't hold, an unknown kind, an unlisted
// member and an alias with outer spaces and an umlaut.
const QByteArray smallVocabulary = R"({
  "version": 3,
  "comment": "members not listed are ignored",
  "tags": [
    {"key": "nature", "kind": "subject", "names": {"en": "Nature", "de": "Natur"}, "aliases": {}},
    {"key": "backlight", "kind": "technical", "parent": "nature",
     "names": {"en": "Backlight", "de": "Gegenlicht"},
     "aliases": {"de": ["Gegenlicht-Aufnahme", " Über Licht "], "en": ["contre-jour"]}},
    {"key": "beach", "kind": "place", "parent": null, "names": {"en": "Beach"}, "aliases": {"de": ["Strand"]}},
    {"key": "beach", "kind": "mood", "parent": "nature", "names": {"en": "Second"}, "aliases": {"en": ["ignored"]}},
    {"key": "orphan", "kind": "mood", "parent": "not-in-file", "names": {}, "aliases": {}}
  ]
})";

TEST_F(VocabularySeeding, SeedsTagsNamesFoldedAliasesAndFilingAndIsStableOnASecondRun)
{
    resources.put(smallVocabulary);
    log::LogCapture capture;
    seed();

    // The log counts the file's entries, not the rows written: 5 entries are reported although the
    // duplicate key leaves 4 tags.
    const QString line = QStringLiteral("Vocabulary seeded: 5 built-in tags (version 3)");
    EXPECT_EQ(capture.messages(QStringLiteral("vocabulary")), QStringList{line});
    EXPECT_EQ(tagCount(), 4);
    const Tag backlight = *tag(QStringLiteral("backlight"));
    EXPECT_TRUE(backlight.isBuiltin);
    EXPECT_EQ(backlight.kind, TagKind::technical);
    // The file names a parent by key, while the row stores that tag's id.
    EXPECT_EQ(backlight.parentID, tag(QStringLiteral("nature"))->id);
    // Folded, not trimmed.
    EXPECT_EQ(aliases(QStringLiteral("backlight")),
              (QStringList{QStringLiteral("de: uber licht "), QStringLiteral("de:gegenlicht-aufnahme"), QStringLiteral("en:contre-jour")}));
    // The first of two entries with one key wins; its kind "place" is no kind.
    const Tag beach = *tag(QStringLiteral("beach"));
    EXPECT_EQ(beach.kind, TagKind::subject);
    EXPECT_EQ(aliases(QStringLiteral("beach")), QStringList{QStringLiteral("de:strand")});
    EXPECT_EQ(beach.parentID, tag(QStringLiteral("nature"))->id); // the second entry files it
    EXPECT_EQ(tag(QStringLiteral("orphan"))->parentID, std::nullopt);

    // The second run must leave the rows identical, times included, and still log the same line
    // with the same count.
    const QStringList first = snapshot();
    capture.clear();
    seed();
    EXPECT_EQ(snapshot(), first);
    EXPECT_EQ(capture.messages(QStringLiteral("vocabulary")), QStringList{line});
}

TEST_F(VocabularySeeding, WhatTheCatalogueHoldsStaysAsItIs)
{
    // A user tag with a built-in key, a merged (deleted) built-in, a built-in the user
    // filed elsewhere, and one the user moved to the top level.
    const QUuid userNature = catalogue.addTag(QStringLiteral("nature"));
    const QUuid merged = catalogue.addTag(QStringLiteral("beach"));
    catalogue.softDelete(merged);
    const QUuid elsewhere = catalogue.addTag(QStringLiteral("elsewhere"));
    // This tag already has a parent other than the one in the file, so the seeder must not refile
    // it.
    const QUuid backlight = catalogue.addTag(QStringLiteral("backlight"), 0, std::nullopt, elsewhere);
    const QUuid orphan = catalogue.addTag(QStringLiteral("orphan"));
    resources.put(smallVocabulary);
    seed();

    EXPECT_EQ(tagCount(), 5); // nothing new: every key is present
    EXPECT_FALSE(tag(QStringLiteral("nature"))->isBuiltin);
    EXPECT_TRUE(aliases(QStringLiteral("nature")).isEmpty());
    EXPECT_TRUE(tag(QStringLiteral("beach"))->deletedAt);
    EXPECT_TRUE(aliases(QStringLiteral("beach")).isEmpty());
    EXPECT_EQ(tag(QStringLiteral("backlight"))->parentID, elsewhere);
    EXPECT_EQ(tag(QStringLiteral("backlight"))->id, backlight);
    // A tag without a parent is still filed by the seeder, even this deleted one, whereas
    // "backlight" keeps the parent it had.
    EXPECT_EQ(tag(QStringLiteral("beach"))->parentID, userNature); // the user's tag takes the built-in's place
    EXPECT_EQ(tag(QStringLiteral("orphan"))->id, orphan);
    EXPECT_EQ(tag(QStringLiteral("backlight"))->updatedAt, TagCatalogue::at(0));
}

TEST_F(VocabularySeeding, AFilingThatWouldCloseALoopIsLeftOut)
{
    // The user filed the built-in parent under the built-in child.
    const QUuid backlight = catalogue.addTag(QStringLiteral("backlight"));
    // With nature already below backlight, the file's wish to put backlight below nature would
    // give nature > backlight > nature. The seeder must drop that filing and leave backlight at
    // the top level.
    catalogue.addTag(QStringLiteral("nature"), 0, std::nullopt, backlight);
    resources.put(smallVocabulary);
    seed();
    EXPECT_EQ(tag(QStringLiteral("backlight"))->parentID, std::nullopt);
}

TEST_F(VocabularySeeding, AMissingOrBrokenFileWritesNothing)
{
    struct Case {
        const char* name;
        // No value means that no file is written at all, as opposed to a file with bad content.
        std::optional<QByteArray> file;
    };
    // The last case has a valid first entry, which shows that a fault later in the file keeps the
    // earlier entries out of the catalogue too.
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"not JSON", QByteArray("{\"version\": 1, \"tags\": [")},
        {"no version", QByteArray(R"({"tags": []})")},
        {"fractional version", QByteArray(R"({"version": 1.5, "tags": []})")},
        {"entry without kind", QByteArray(R"({"version": 1, "tags": [{"key": "a", "names": {}, "aliases": {}}]})")},
        {"entry without names", QByteArray(R"({"version": 1, "tags": [{"key": "a", "kind": "mood", "aliases": {}}]})")},
        {"alias list with a number", QByteArray(R"({"version": 1, "tags": [{"key": "a", "kind": "mood", "names": {}, "aliases": {"en": [1]}}]})")},
        {"second entry broken", QByteArray(R"({"version": 1, "tags": [{"key": "a", "kind": "mood", "names": {}, "aliases": {}}, {"kind": "mood"}]})")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new folder per case hides the fixture's one, so no file of an earlier case can be
        // found by the "missing file" check or a later one.
        ScratchResources scratch;
        if (test.file)
            scratch.put(*test.file);
        log::LogCapture capture;
        // A malformed file is an error for the caller and logs nothing under this category. A
        // missing file is the reverse: seeding returns normally and leaves one critical log line.
        if (test.file) {
            EXPECT_THROW(seed(), TagVocabularySeeder::FormatError);
            EXPECT_TRUE(capture.messages(QStringLiteral("vocabulary")).isEmpty());
        } else {
            EXPECT_NO_THROW(seed());
            EXPECT_EQ(capture.messages(QStringLiteral("vocabulary")), QStringList{QStringLiteral("tag-vocabulary.json missing from the bundle")});
            // Has to be an ASSERT, because first() on the next line needs a non-empty list.
            ASSERT_EQ(capture.lines().size(), 1);
            EXPECT_EQ(capture.lines().first().type, QtCriticalMsg);
        }
        // All cases share one catalogue, so a row left behind by one would fail this check in the
        // cases after it as well.
        EXPECT_EQ(tagCount(), 0);
    }
}

TEST_F(VocabularySeeding, AnEmptyListLogsACountOfZero)
{
    resources.put(R"({"version": 7, "tags": []})");
    log::LogCapture capture;
    seed();
    EXPECT_EQ(capture.messages(QStringLiteral("vocabulary")), QStringList{QStringLiteral("Vocabulary seeded: 0 built-in tags (version 7)")});
    EXPECT_EQ(tagCount(), 0);
}

// The vocabulary the application ships.
TEST(BuiltInVocabulary, IsAForestOfCanonicalKeysWhoseEveryNameFindsItsTag)
{
    ScratchDataHome home;
    AppDatabase database{home.makeCatalogueFolder()};
    blockingWait(TagVocabularySeeder(database).seed());

    QFile file(TagVocabularySeeder::vocabularyFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A file that doesn't parse ends up as an empty array here rather than an error; the size
    // check that follows catches it.
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("tags")).toArray();
    EXPECT_GE(entries.size(), 200);
    QSet<QString> keys;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString key = entry.value(QStringLiteral("key")).toString();
        // A key must come out of the key rule unchanged, so the file can't hold spellings that the
        // rule would turn into another key.
        EXPECT_EQ(Tag::canonicalKeyFor(key), key);
        EXPECT_FALSE(keys.contains(key)) << key.toStdString();
        keys.insert(key);
        const QJsonObject names = entry.value(QStringLiteral("names")).toObject();
        EXPECT_TRUE(names.contains(QStringLiteral("en")) && names.contains(QStringLiteral("de"))) << key.toStdString();
        // Typed as shown, in either language, each name leads to this tag.
        for (const QJsonValue& name : names) {
            // The text is trimmed and folded before the lookup. If two tags shared a name in any
            // of the listed languages, one of them would find the other here and the key
            // comparison would fail.
            const auto found = database.pool->readSync(
                [&](db::Connection& db) { return TagRepository::existingTagMatching(db, TextRules::trimAndFold(name.toString())); });
            ASSERT_TRUE(found) << name.toString().toStdString();
            EXPECT_EQ(found->canonicalKey, key) << name.toString().toStdString();
        }
    }
    // Every parent is a tag of the file, and following parents always ends.
    const auto rows = database.pool->readSync([](db::Connection& db) { return db::fetchAll<Tag>(db); });
    // The catalogue started empty, so equal sizes mean that each entry became a row of its own.
    EXPECT_EQ(rows.size(), entries.size());
    QHash<QUuid, std::optional<QUuid>> parents;
    for (const Tag& row : rows)
        parents.insert(row.id, row.parentID);
    for (const QJsonValue& value : entries) {
        // Runs after the first loop has collected all keys, so a parent may stand later in the
        // file than its child.
        if (value.toObject().contains(QStringLiteral("parent"))) {
            EXPECT_TRUE(keys.contains(value.toObject().value(QStringLiteral("parent")).toString()));
        }
    }
    for (const Tag& row : rows) {
        std::optional<QUuid> current = row.parentID;
        int steps = 0;
        // The step limit turns a loop into a failure instead of a hang. A tag with two ancestors
        // stops at 2 steps, while a loop runs until 20 and fails the check below. An id that isn't
        // in the map yields no parent and ends the walk.
        while (current && steps < 20) {
            current = parents.value(*current);
            ++steps;
        }
        EXPECT_LT(steps, 20) << row.canonicalKey.toStdString();
    }
}

} // namespace
} // namespace vt
