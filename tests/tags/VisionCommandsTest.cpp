/*
 * Runs the `suggest` command through `test::runVtdev` and checks its exit code, its JSON lines and
 * its error text. The fixture fills a scratch catalogue with one tag and thirteen clips, one clip
 * more than the command accepts, each with a stored thumbnail. Classifier labels and the model's
 * reply are passed as arguments, so the expected output is fixed. Refused input is expected to
 * exit with 1 and print nothing on standard output, while having nothing to suggest is a success
 * with empty output.
 */
#include "TagCatalogue.h"

#include "ingest/ThumbnailStore.h"
#include "platform/Identifiers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "support/ScratchEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

/// Sets an environment variable for one test and puts the old state back.
class ScopedEnvironment {
public:
    // Members are initialised in declaration order, so the old state is read before the body
    // overwrites the variable.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* m_name;
    // `qgetenv` returns an empty array both for an unset variable and for one set to nothing, so
    // this flag decides between restoring and unsetting.
    bool m_had;
    QByteArray m_previous;
};

class VisionCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        sky = catalogue.addTag(QStringLiteral("sky"), 2);
        catalogue.name(sky, QStringLiteral("en"), QStringLiteral("Sky"));
        catalogue.name(sky, QStringLiteral("de"), QStringLiteral("Himmel"));
        // Thirteen clips let a test pass them all to be refused, or take `mid(0, 12)` for the
        // largest accepted selection.
        for (int i = 0; i < 13; ++i) {
            const QUuid clip = catalogue.addClip();
            QImage image(32, 18, QImage::Format_RGB32);
            image.fill(Qt::blue);
            thumbnails.writeThumbnail(image, clip);
            clips.append(uuidText(clip));
        }
    }

    static test::VtdevResult run(const QStringList& args) { return test::runVtdev(args); }

    // Declared before `thumbnails`, whose initialiser reads this catalogue's folder.
    test::TagCatalogue catalogue;
    ThumbnailStore thumbnails{catalogue.database.folder};
    QUuid sky;
    QStringList clips;
};

TEST_F(VisionCommands, SuggestPrintsTheSuggestionsOfTheSelection)
{
    // With the shipped mapping: sky is mapped, fountain a candidate, structure ignored,
    // and dog below the minimum confidence.
    const QString labels = QStringLiteral("sky=0.9,structure=0.95,fountain=0.6,dog=0.2");
    auto result = run(QStringList{QStringLiteral("suggest")} + clips.mid(0, 2)
                      + QStringList{QStringLiteral("--labels"), labels, QStringLiteral("--lang"), QStringLiteral("de"),
                                    QStringLiteral("--model-reply"), QStringLiteral("Springbrunnen")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    auto lines = test::jsonLines(result.out);
    ASSERT_EQ(lines.size(), 2) << result.out.toStdString();
    EXPECT_EQ(lines.at(0).value(QStringLiteral("label")).toString(), QStringLiteral("sky"));
    // 0.9 held as a `float` widens to about 0.89999998, which the tolerance accepts and an exact
    // comparison would not.
    EXPECT_NEAR(lines.at(0).value(QStringLiteral("confidence")).toDouble(), 0.9, 1e-6);
    const QJsonObject tag = lines.at(0).value(QStringLiteral("existingTag")).toObject();
    EXPECT_EQ(tag.value(QStringLiteral("id")).toString(), uuidText(sky));
    EXPECT_EQ(tag.value(QStringLiteral("displayName")).toString(), QStringLiteral("Himmel"));
    EXPECT_TRUE(lines.at(0).value(QStringLiteral("newTagName")).isNull());
    EXPECT_EQ(lines.at(1).value(QStringLiteral("label")).toString(), QStringLiteral("fountain"));
    EXPECT_TRUE(lines.at(1).value(QStringLiteral("existingTag")).isNull());
    EXPECT_EQ(lines.at(1).value(QStringLiteral("newTagName")).toString(), QStringLiteral("Springbrunnen"));

    // As shipped there is no classifier: nothing, and no error.
    result = run(QStringList{QStringLiteral("suggest")} + clips.mid(0, 2));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
}

TEST_F(VisionCommands, SuggestRefusesMoreThanTwelveClipsAndBadArguments)
{
    auto result = run(QStringList{QStringLiteral("suggest")} + clips + QStringList{QStringLiteral("--labels"), QStringLiteral("sky=0.9")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains("Select 12 clips or fewer")) << result.err.toStdString();

    result = run(QStringList{QStringLiteral("suggest")} + clips.mid(0, 12) + QStringList{QStringLiteral("--labels"), QStringLiteral("sky=0.9")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The same label on twelve clips is merged into one line.
    EXPECT_EQ(test::jsonLines(result.out).size(), 1);

    // In turn: no clip at all, a clip that is not an identifier, and a label without its
    // `=confidence` part.
    for (const QStringList& args : {QStringList{QStringLiteral("suggest")}, QStringList{QStringLiteral("suggest"), QStringLiteral("nope")},
                                    QStringList{QStringLiteral("suggest"), clips.first(), QStringLiteral("--labels"), QStringLiteral("sky")}}) {
        result = run(args);
        EXPECT_EQ(result.exitCode, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
}

TEST_F(VisionCommands, AMissingMappingIsLoggedOnceAndGivesNoSuggestions)
{
    QTemporaryDir emptyResources;
    // Declared after the folder, so the variable is restored before the folder is removed.
    ScopedEnvironment resources("VT_RESOURCES", emptyResources.path().toUtf8());
    const auto result = run(QStringList{QStringLiteral("suggest")} + clips.mid(0, 3) + QStringList{QStringLiteral("--labels"), QStringLiteral("sky=0.9")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    // Three clips but one message: the failure is reported per run, not per clip.
    EXPECT_EQ(result.err.count("vision-tag-mapping.json missing or unreadable"), 1) << result.err.toStdString();
}

} // namespace
} // namespace vt
