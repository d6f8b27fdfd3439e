#include "TagCatalogue.h"

#include "catalogue/AssetCapture.h"
#include "catalogue/RecordMappings.h"
#include "tags/SearchQuery.h"
#include "tags/TagRepository.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

const SearchQuery::Calendar kCalendar{QDateTime(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc()};

/// Clips each carrying one tag whose name reads as search syntax, beside clips that
/// the syntax would find instead: one without tags, one shot on a Sony at ISO 3200.
class PickedTagSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        untagged = catalogue.addClip();
        sony = catalogue.addClip();
        AssetCapture capture{};
        capture.assetID = sony;
        capture.cameraMake = QStringLiteral("Sony");
        capture.cameraModel = QStringLiteral("ILME-FX6");
        capture.iso = 3200;
        catalogue.write([&](db::Connection& c) { db::insert(c, capture); });
        refresh({untagged, sony});
    }

    /// A clip carrying a tag of that name, made as typing makes it.
    QUuid clipTagged(const QString& name)
    {
        const QUuid clip = catalogue.addClip();
        const Tag tag = blockingWait(repository.resolveOrCreate(name));
        blockingWait(repository.applyTag(tag.id, {clip}));
        return clip;
    }

    /// A clip carrying a tag whose key and name are `name`, as a sidecar's unknown key
    /// makes it (typing refuses a name without letters or digits).
    QUuid clipTaggedFromSidecar(const QString& name)
    {
        const QUuid clip = catalogue.addClip();
        const QUuid tag = catalogue.addTag(name);
        catalogue.name(tag, QStringLiteral("en"), name);
        catalogue.link(clip, tag);
        refresh({clip});
        return clip;
    }

    void refresh(const QList<QUuid>& ids)
    {
        const QList<Asset> clips = catalogue.read([&](db::Connection& c) {
            QList<Asset> found;
            for (const QUuid& id : ids)
                found.append(*db::fetchOne<Asset>(c, QStringLiteral("WHERE id = ?"), db::args(id)));
            return found;
        });
        blockingWait(repository.refresh(clips));
    }

    /// The clips the grid shows for the search text: match, then fetch.
    QSet<QUuid> search(const QString& text)
    {
        const SearchQuery query(text);
        const QSet<QUuid> ids = catalogue.read([&](db::Connection& c) { return query.matchingAssetIDs(c, std::nullopt, kCalendar); });
        QSet<QUuid> shown;
        for (const AssetListItem& item : catalogue.read([&](db::Connection& c) { return SearchQuery::fetchListItems(c, 500, std::nullopt, ids); }))
            shown.insert(item.asset.id);
        return shown;
    }

    test::TagCatalogue catalogue;
    TagRepository repository{catalogue.database};
    QUuid untagged, sony;
};

TEST_F(PickedTagSearch, APickedNameFindsTheClipsCarryingItWhateverItsCharacters)
{
    struct Case {
        QString name;
        QString written; // as it goes into the search text
    };
    const QList<Case> cases = {
        {QStringLiteral("-night"), QStringLiteral("\" -night\"")},
        {QStringLiteral("camera:sony"), QStringLiteral("\" camera:sony\"")},
        {QStringLiteral("Kamera:Sony"), QStringLiteral("\" Kamera:Sony\"")},
        {QStringLiteral("iso:>800"), QStringLiteral("\" iso:>800\"")},
        {QStringLiteral("-dawn dusk"), QStringLiteral("\" -dawn dusk\"")},
        {QStringLiteral("\"quoted\""), QStringLiteral("quoted")},
        {QStringLiteral("a b"), QStringLiteral("\"a b\"")},
        {QStringLiteral("foo:bar"), QStringLiteral("foo:bar")}, // no key: already a plain word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QUuid clip = clipTagged(c.name);
        const QString written = SearchQuery::textForName(c.name);
        EXPECT_EQ(written, c.written);
        const SearchQuery query(written);
        EXPECT_EQ(query.terms.size(), 1);
        EXPECT_TRUE(query.excludedTerms.isEmpty());
        EXPECT_TRUE(query.filters.isEmpty());
        EXPECT_EQ(search(written), QSet<QUuid>{clip});
        // Another word after it narrows the search as usual.
        EXPECT_TRUE(search(written + QStringLiteral(" zebra")).isEmpty());
    }
}

TEST_F(PickedTagSearch, TypedTextKeepsItsMeaningAndANameWithoutWordsFindsNothing)
{
    const QUuid night = clipTagged(QStringLiteral("-night"));
    // Typed, the same characters are an exclusion and a filter.
    EXPECT_EQ(search(QStringLiteral("-night")), (QSet<QUuid>{untagged, sony}));
    EXPECT_EQ(search(QStringLiteral("\"-night\"")), (QSet<QUuid>{untagged, sony}));
    EXPECT_EQ(search(QStringLiteral("camera:sony")), QSet<QUuid>{sony});
    EXPECT_EQ(search(QStringLiteral("iso:>800")), QSet<QUuid>{sony});
    EXPECT_EQ(search(SearchQuery::textForName(QStringLiteral("-night"))), QSet<QUuid>{night});

    // "-" has no letters or digits: the full-text index holds no word of it, so no
    // search text can name it. Picking it searches for the one term "-", which
    // finds nothing (neither every clip nor an error).
    clipTaggedFromSidecar(QStringLiteral("-"));
    EXPECT_EQ(SearchQuery::textForName(QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(SearchQuery(QStringLiteral("-")).terms, QStringList{QStringLiteral("-")});
    EXPECT_TRUE(search(QStringLiteral("-")).isEmpty());
}

} // namespace
} // namespace vt
