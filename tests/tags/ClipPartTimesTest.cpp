// When each part of a clip's work last changed here: every edit stamps the
// parts it changed, a sidecar's work taken in stamps the parts it took at the
// document's time, and clips worked on before the times were kept count their
// last work for every part.
#include "catalogue/ClipPartTimes.h"
#include "catalogue/LibraryRepository.h"
#include "platform/Coro.h"
#include "sidecars/SidecarImport.h"
#include "tags/TagRepository.h"

#include "catalogue/CatalogueFixture.h"

#include <functional>

namespace vt {
namespace {

using namespace vt::test;

class ClipPartTimesTest : public CatalogueFixture {
protected:
    ClipPartTimesTest() { library = addLibrary(QStringLiteral("Trip")); }

    ClipPartTimes timesOf(const Asset& clip) const
    {
        return database.pool->readSync([&](db::Connection& db) { return ClipPartTimes::fetch(db, clip.id); });
    }
    std::optional<QDateTime> workedAt(const Asset& clip) const
    {
        return database.pool->readSync([&](db::Connection& db) {
            return db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(clip.id))->workedAt;
        });
    }

    Library library;
    LibraryRepository edits{database, nullptr};
    TagRepository tags{database, nullptr};
};

// Each edit path stamps its own part with the clip's new time of last work
// and leaves the others as they were.
TEST_F(ClipPartTimesTest, EveryEditStampsThePartItChanged)
{
    struct Case {
        const char* name;
        SidecarPart part;
        std::function<void(const Asset&)> before; ///< what the clip holds first
        std::function<void(const Asset&)> edit;
    };
    const Tag dog = addTag(QStringLiteral("dog"));
    const Tag animal = addTag(QStringLiteral("animal"));
    const auto nothing = [](const Asset&) {};
    const auto tagged = [&](const Asset& clip) { blockingWait(tags.applyTag(dog.id, {clip.id})); };
    QUuid marker;
    const Case cases[] = {
        {"rating", SidecarPart::rating, nothing, [&](const Asset& clip) { blockingWait(edits.setRating(4, {clip.id})); }},
        {"notes", SidecarPart::notes, nothing, [&](const Asset& clip) { blockingWait(edits.setNotes(QStringLiteral("b-roll"), clip.id)); }},
        {"marker added", SidecarPart::markers, nothing,
         [&](const Asset& clip) {
             blockingWait(edits.insertMarker(AssetMarker{QUuid::createUuid(), clip.id, 2.5, std::nullopt, std::nullopt, at(0)}));
         }},
        {"marker removed", SidecarPart::markers,
         [&](const Asset& clip) {
             marker = QUuid::createUuid();
             blockingWait(edits.insertMarker(AssetMarker{marker, clip.id, 2.5, std::nullopt, std::nullopt, at(0)}));
         },
         [&](const Asset& clip) { blockingWait(edits.removeMarker(marker, clip.id)); }},
        {"colour profile", SidecarPart::colorProfile, nothing,
         [&](const Asset& clip) { blockingWait(edits.updateCapture(QStringLiteral("S-Log3"), {clip.id})); }},
        {"tag applied", SidecarPart::tags, nothing, tagged},
        {"tag taken off", SidecarPart::tags, tagged, [&](const Asset& clip) { blockingWait(tags.removeTag(dog.id, {clip.id})); }},
        {"tag merged into another", SidecarPart::tags, tagged, [&](const Asset&) { blockingWait(tags.merge(dog.id, animal.id)); }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset clip = addClip(library.id, QStringLiteral("clip %1.mov").arg(++number));
        blockingWait(edits.setRating(2, {clip.id})); // a part the edits below leave alone
        c.before(clip);
        const ClipPartTimes before = timesOf(clip);
        c.edit(clip);
        const ClipPartTimes after = timesOf(clip);
        ASSERT_TRUE(workedAt(clip));
        EXPECT_EQ(after.of(c.part), workedAt(clip));
        EXPECT_NE(after.of(c.part), before.of(c.part));
        for (const SidecarPart other : allCases<SidecarPart>()) {
            if (other == c.part)
                continue;
            EXPECT_EQ(after.of(other), before.of(other)) << qPrintable(toText(other));
        }
    }
}

// A clip worked on before the times were kept counts every part as changed at
// its last work; its first edit keeps that for the parts it leaves alone.
TEST_F(ClipPartTimesTest, ClipsWorkedOnBeforeCountTheirLastWorkForEveryPart)
{
    const Asset clip = addClip(library.id, QStringLiteral("old.mov"));
    EXPECT_EQ(timesOf(clip), ClipPartTimes{});
    database.pool->writeSync([&](db::Connection& db) {
        db.execute(QStringLiteral("UPDATE asset SET worked_at = ? WHERE id = ?"), db::args(at(5), clip.id));
    });
    ClipPartTimes earlier;
    for (const SidecarPart part : allCases<SidecarPart>())
        earlier.set(part, at(5));
    EXPECT_EQ(timesOf(clip), earlier);

    blockingWait(edits.setNotes(QStringLiteral("keeper"), clip.id));
    ClipPartTimes expected = earlier;
    expected.set(SidecarPart::notes, *workedAt(clip));
    EXPECT_EQ(timesOf(clip), expected);
}

// A sidecar's work taken in stamps the parts taken with the document's time;
// a part's time never goes back, and tags a file does not list are not taken.
TEST_F(ClipPartTimesTest, AnImportStampsThePartsItTookAtTheDocumentsTime)
{
    const Asset clip = addClip(library.id, QStringLiteral("imported.mov"));
    SidecarDocument document;
    document.updatedAt = at(100);
    document.rating = 4;
    document.notes = QStringLiteral("from the laptop");
    document.tagsListed = false;
    const auto take = [&](const SidecarDocument& from, SidecarParts parts) {
        database.pool->writeSync([&](db::Connection& db) { SidecarImport::apply(db, from, clip, parts, from.updatedAt); });
    };
    take(document, SidecarParts(SidecarPart::rating) | SidecarPart::notes | SidecarPart::tags);
    ClipPartTimes expected;
    expected.set(SidecarPart::rating, at(100));
    expected.set(SidecarPart::notes, at(100));
    EXPECT_EQ(timesOf(clip), expected);

    SidecarDocument older = document;
    older.updatedAt = at(50);
    older.rating = 3;
    take(older, SidecarPart::rating);
    EXPECT_EQ(timesOf(clip), expected);
}

} // namespace
} // namespace vt
