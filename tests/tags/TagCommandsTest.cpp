/*
 * Runs vtdev against a seeded catalogue and checks what its "tags suggest" and "tags of" commands
 * report. SetUp stores a small vocabulary for each test, which may then add clips or damage a
 * table before calling runVtdev. Good runs are read as one JSON object per output line, in order;
 * failing runs must exit with 1, leave the output empty and explain themselves in the error text.
 */
#include "TagCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/ScratchEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

class TagCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        sunset = catalogue.addTag(QStringLiteral("sunset"), 2, test::TagCatalogue::at(1));
        catalogue.name(sunset, QStringLiteral("en"), QStringLiteral("Sunset"));
        catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
        catalogue.alias(sunset, QStringLiteral("en"), QStringLiteral("dusk"));
        const QUuid sky = catalogue.addTag(QStringLiteral("sky"));
        // The row for sunset exists by now, so its parent is set by an update; "sky" then makes up
        // its whole path.
        catalogue.setParent(sunset, sky);
        // With 40 uses against 2, this tag would lead a search for "sun" if usage came first;
        // sunset leads because its key begins with the text.
        midday = catalogue.addTag(QStringLiteral("midday-sun"), 40);
        catalogue.name(midday, QStringLiteral("en"), QStringLiteral("Midday sun"));
        beach = catalogue.addTag(QStringLiteral("beach"), 1);
    }

    test::TagCatalogue catalogue;
    QUuid sunset, midday, beach;
};

TEST_F(TagCommands, SuggestPrintsRankedSuggestionsAsJsonLines)
{
    // "Sun" matches the key "sunset" regardless of case. The German name shown for that tag does
    // not hold "sun", so the key is reported as the matched word.
    auto result = test::runVtdev({QStringLiteral("tags"), QStringLiteral("suggest"), QStringLiteral("Sun"), QStringLiteral("--lang"), QStringLiteral("de")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    EXPECT_EQ(lines.at(0).value(QStringLiteral("id")).toString(), uuidText(sunset));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("displayName")).toString(), QStringLiteral("Sonnenuntergang"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("kind")).toString(), QStringLiteral("subject"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("path")).toArray(), QJsonArray({QStringLiteral("sky")}));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("usageCount")).toInteger(), 2);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("matchedAlias")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("midday-sun"));
    // isNull() is false for a missing field, which reads as undefined, so the command has to print
    // an explicit null. This tag has no German name and shows "Midday sun", whose lower-cased form
    // holds the typed text itself.
    EXPECT_TRUE(lines.at(1).value(QStringLiteral("matchedAlias")).isNull());

    result = test::runVtdev({QStringLiteral("tags"), QStringLiteral("suggest"), QStringLiteral("dusk"), QStringLiteral("--lang"), QStringLiteral("en")});
    lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("displayName")).toString(), QStringLiteral("Sunset"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("matchedAlias")).toString(), QStringLiteral("dusk"));
}

TEST_F(TagCommands, OfPrintsTheTagsOnAllClipsThenOnSome)
{
    const QUuid a = catalogue.addClip();
    const QUuid b = catalogue.addClip();
    catalogue.link(a, beach);
    catalogue.link(a, sunset);
    catalogue.link(b, beach);

    // The second id is passed in lower case, so parsing may not depend on letter case.
    const auto result = test::runVtdev({QStringLiteral("tags"), QStringLiteral("of"), uuidText(a), uuidText(b).toLower()});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    EXPECT_EQ(lines.at(0).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("beach"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("on")).toString(), QStringLiteral("all"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("on")).toString(), QStringLiteral("some"));
}

TEST_F(TagCommands, WrongArgumentsFailWithUsage)
{
    // In turn: no subcommand, no clip id, an id that is no UUID, and no text to suggest for.
    for (const QStringList& arguments : {QStringList{QStringLiteral("tags")}, QStringList{QStringLiteral("tags"), QStringLiteral("of")},
                                         QStringList{QStringLiteral("tags"), QStringLiteral("of"), QStringLiteral("not-an-id")},
                                         QStringList{QStringLiteral("tags"), QStringLiteral("suggest")}}) {
        const auto result = test::runVtdev(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_FALSE(result.err.isEmpty());
    }
}

TEST_F(TagCommands, OfReportsACatalogueFailureInsteadOfWaiting)
{
    const QUuid a = catalogue.addClip();
    // The clip is stored first, so the arguments are valid and the failure comes from reading tag
    // links; the message must name the lost table.
    catalogue.write([](db::Connection& c) { c.execute(QStringLiteral("DROP TABLE asset_tag")); });
    const auto result = test::runVtdev({QStringLiteral("tags"), QStringLiteral("of"), uuidText(a)}, 20000);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains("asset_tag")) << result.err.toStdString();
}

} // namespace
} // namespace vt
