/*
 * Fills a scratch catalogue through the fixture's builder, then reads it back through the
 * repositories and, for tags, from the sidecar beside the clip. The expected counts and orders
 * follow from what is added at the top, so a change there has to be carried through to the checks.
 */
#include "support-ui/UiCatalogueFixture.h"

#include "catalogue/LibraryRepository.h"
#include "sidecars/SidecarStore.h"
#include "tags/TagRepository.h"

#include <QFileInfo>

namespace vt::test {
namespace {

using CatalogueBuilderTest = UiCatalogueFixture;

// The fixture other window suites build on: what it adds must be what the
// application's own reads find.
TEST_F(CatalogueBuilderTest, WhatItAddsIsFoundThroughTheRepositories)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    // The markup characters must come back unchanged when the name is read.
    const Library city = catalogue.addLibrary(QStringLiteral("City & <Night>"));
    const Asset wave = catalogue.addClip(coast, {.relativePath = QStringLiteral("day1/wave.mov"), .rating = 4, .notes = QStringLiteral("big one")});
    const Asset gull = catalogue.addClip(coast, {.relativePath = QStringLiteral("day1/gull.mov"), .addedSeconds = 10});
    // These 25 and the two in Coast make the 27 counted below when no library is given.
    catalogue.addClips(city, 25);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {wave, gull});
    const SmartCollection saved = catalogue.addCollection(QStringLiteral("Best waves"), QStringLiteral("wave rating:4"));

    // A failed ASSERT inside this lambda leaves only the lambda, so the sidecar checks after it
    // still run.
    database.pool->readSync([&](db::Connection& c) {
        const QList<Library> libraries = LibraryRepository::liveLibraries(c);
        ASSERT_EQ(libraries.size(), 2);
        // City was added second but is listed first, so the list does not follow the order of
        // adding.
        EXPECT_EQ(libraries[0].name, QStringLiteral("City & <Night>"));
        EXPECT_EQ(LibraryRepository::clipCount(c, coast.id), 2);
        EXPECT_EQ(LibraryRepository::clipCount(c, std::nullopt), 27);

        const QList<AssetListItem> items = LibraryRepository::assets(c, coast.id, 10);
        ASSERT_EQ(items.size(), 2);
        EXPECT_EQ(items[0].asset.id, gull.id); // newest first
        // Both optional parts are checked before they are dereferenced in the next lines.
        ASSERT_TRUE(items[1].review && items[1].media);
        EXPECT_EQ(items[1].review->rating, 4);
        // No duration was given for this clip, so 12 seconds is what the builder fills in.
        EXPECT_EQ(items[1].media->durationSeconds, 12.0);

        const QList<TagSuggestion> used = TagRepository::usedTags(c, QStringLiteral("en"));
        ASSERT_EQ(used.size(), 1);
        EXPECT_EQ(used[0].displayName, QStringLiteral("Beach"));
        EXPECT_EQ(used[0].usageCount, 2);
        EXPECT_EQ(LibraryRepository::assetsTaggedWith(c, beach.id, 10).size(), 2);

        const QList<SmartCollection> collections = LibraryRepository::liveCollections(c);
        ASSERT_EQ(collections.size(), 1);
        EXPECT_EQ(collections[0].id, saved.id);
    });

    // Tagging went the application's whole way: the clip's sidecar holds the tag.
    const QString clipPath = coast.rootPathHint + QStringLiteral("/day1/wave.mov");
    // The builder puts a real file under the library's root, not just a row in the database.
    EXPECT_TRUE(QFileInfo::exists(clipPath));
    const auto document = SidecarStore().read(clipPath);
    ASSERT_TRUE(document);
    // The sidecar holds the tag in lower case, while the repository shows it as Beach.
    EXPECT_EQ(document->tags, QStringList{QStringLiteral("beach")});
}

} // namespace
} // namespace vt::test
