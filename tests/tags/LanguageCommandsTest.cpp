/*
 * Runs the vtdev commands that deal with tags and language, and checks their exit codes and
 * output. The fixture first writes two tags to a catalogue, then each test starts a command and
 * reads its printed lines, as JSON where tags are printed. The option --model-reply supplies the
 * model's answer, which makes the results repeatable; without it the tests expect only what needs
 * no model. Finding nothing counts as success with empty output, whereas a wrong call exits with
 * 1.
 */
#include "TagCatalogue.h"

#include "platform/Identifiers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "support/ScratchEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

class LanguageCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        sunset = catalogue.addTag(QStringLiteral("sunset"), 5);
        // Gives the tag a German name beside its key, so a test can tell which of the two is
        // printed.
        catalogue.name(sunset, QStringLiteral("de"), QStringLiteral("Sonnenuntergang"));
        beach = catalogue.addTag(QStringLiteral("beach"), 2);
    }

    static test::VtdevResult run(const QStringList& args) { return test::runVtdev(args); }

    test::TagCatalogue catalogue;
    QUuid sunset, beach;
};

TEST_F(LanguageCommands, SimilarPrintsTheCandidateOrNothing)
{
    // "Sunsets" is one letter away from the key, so no model is needed. The key is expected
    // unchanged, the display name in the language asked for.
    auto result = run({QStringLiteral("similar"), QStringLiteral("Sunsets"), QStringLiteral("--lang"), QStringLiteral("de")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    auto lines = test::jsonLines(result.out);
    // Must hold before the first line is read below.
    ASSERT_EQ(lines.size(), 1) << result.out.toStdString();
    const QJsonObject tag = lines.at(0).value(QStringLiteral("tag")).toObject();
    EXPECT_EQ(tag.value(QStringLiteral("id")).toString(), uuidText(sunset));
    EXPECT_EQ(tag.value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(tag.value(QStringLiteral("displayName")).toString(), QStringLiteral("Sonnenuntergang"));
    EXPECT_DOUBLE_EQ(lines.at(0).value(QStringLiteral("similarity")).toDouble(), 0.85);
    EXPECT_EQ(lines.at(0).value(QStringLiteral("reason")).toString(), QStringLiteral("spelling"));

    // Without a model a translation cannot be found.
    result = run({QStringLiteral("similar"), QStringLiteral("atardecer")});
    // No candidate is not an error: the exit code stays 0 and only the empty output tells.
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();

    // The reply "Sunset" leads to the tag with the key "sunset" despite its capital, now with the
    // reason "translation" and full similarity.
    result = run({QStringLiteral("similar"), QStringLiteral("atardecer"), QStringLiteral("--model-reply"), QStringLiteral("Sunset")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 1) << result.out.toStdString();
    EXPECT_EQ(lines.at(0).value(QStringLiteral("reason")).toString(), QStringLiteral("translation"));
    EXPECT_EQ(lines.at(0).value(QStringLiteral("similarity")).toDouble(), 1.0);
}

TEST_F(LanguageCommands, DescribePrintsTheTagsTheModelNamedOrNothingWithoutAModel)
{
    auto result = run({QStringLiteral("describe"), QStringLiteral("Strand am Abend")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();

    // "dune" is no tag of the catalogue, so three names in the reply give two lines. Their order
    // is not that of the reply, which names beach first.
    result = run({QStringLiteral("describe"), QStringLiteral("Strand am Abend"), QStringLiteral("--model-reply"), QStringLiteral("beach, sunset, dune")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    EXPECT_EQ(lines.at(0).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("sunset"));
    EXPECT_EQ(lines.at(1).value(QStringLiteral("canonicalKey")).toString(), QStringLiteral("beach"));
}

TEST_F(LanguageCommands, TitlePrintsTheProposedNameOrNothing)
{
    auto result = run({QStringLiteral("title"), QStringLiteral("coffee morning calm")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());

    // The quotes around the reply and its final full stop are not part of the title; the output is
    // the bare name and a line break.
    result = run({QStringLiteral("title"), QStringLiteral("coffee morning calm"), QStringLiteral("--model-reply"), QStringLiteral("\"Calm Coffee Mornings.\"")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QByteArray("Calm Coffee Mornings\n"));
}

TEST_F(LanguageCommands, AWrongCallIsAUsageError)
{
    // The word to compare is missing. Exit code 1 sets this apart from a search without a
    // candidate, which also prints nothing.
    const auto result = run({QStringLiteral("similar")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty());
}

} // namespace
} // namespace vt
