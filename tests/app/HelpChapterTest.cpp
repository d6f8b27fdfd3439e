/*
 * Checks the in-app help from its source files to what a reader sees: the built-in list of
 * chapters and topics, the wording and markup of the articles, the search over them, and the
 * loader that reads them from a folder. The tests on shipped content go through
 * HelpChapter::all(), so editing an article or the chapter list can fail them. The search tests
 * mostly run on two small made-up chapters, which keeps their expected results independent of the
 * real texts. The loader tests write their own files into a temporary folder and compare what
 * comes back, or expect a FileError.
 */
#include "app/HelpChapter.h"
#include "app/InlineMarkdown.h"
#include "platform/Error.h"
#include "tags/SearchQuery.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Flattens the topics to their ids in chapter order, so a comparison covers order and duplicates
// as well as membership. The chapter boundaries are lost, which is why callers that care about
// them compare chapterIDs too.
QStringList topicIDs(const QList<HelpChapter>& chapters)
{
    QStringList ids;
    for (const HelpChapter& chapter : chapters)
        for (const HelpTopic& topic : chapter.topics)
            ids.append(topic.id);
    return ids;
}

QStringList chapterIDs(const QList<HelpChapter>& chapters)
{
    QStringList ids;
    for (const HelpChapter& chapter : chapters)
        ids.append(chapter.id);
    return ids;
}

// Joins the topics of the built-in chapters into one list, in the same order that topicIDs gives
// for HelpChapter::all(). The search test for bold markup relies on the two orders agreeing.
QList<HelpTopic> allTopics()
{
    QList<HelpTopic> topics;
    for (const HelpChapter& chapter : HelpChapter::all())
        topics.append(chapter.topics);
    return topics;
}

TEST(HelpChapters, ListEveryChapterAndTopicWithItsTitleAndSummaryInOrder)
{
    const struct {
        const char* id;
        const char* title;
        const char* symbol;
    } chapters[] = {
        {"start", "Getting started", "sparkles"},
        {"organise", "Organising", "tag"},
        {"find", "Finding", "magnifyingglass"},
        {"footage", "Your footage", "film"},
        {"keeping", "Keeping things current", "arrow.clockwise"},
    };
    // One flat table in reading order. The chapter column lets the loop below notice a topic that
    // slipped into the neighbouring chapter while the overall order of ids stayed the same.
    const struct {
        const char* chapter;
        const char* id;
        const char* title;
        const char* summary;
    } topics[] = {
        {"start", "getting-started", "What Vellumtrove does", "The idea in a minute"},
        {"start", "libraries", "Libraries", "Pointing Vellumtrove at your footage"},
        {"start", "where", "Where your work is stored", "Why nothing is locked inside the app"},
        {"organise", "tagging", "Tagging clips", "The part that makes searching work"},
        {"organise", "review", "Review mode", "Tagging a shoot without touching the mouse"},
        {"organise", "ratings", "Ratings, notes and markers", "Separating the keepers from the rest"},
        {"organise", "hierarchy", "Filing tags under each other", "Tag precisely, search broadly"},
        {"find", "search", "Searching", "What you can type into the search field"},
        {"find", "collections", "Saved searches", "Turning a search into a shelf"},
        {"find", "duplicates", "Finding duplicates", "The same clip stored twice"},
        {"footage", "colour", "Colour profiles and camera data", "Where S-Log3 comes from, and when it's a guess"},
        {"footage", "using", "Getting clips into your editor", "Drag straight onto the timeline"},
        {"footage", "offline", "When the drive isn't connected", "What still works with the NAS off"},
        {"keeping", "watching", "Noticing new footage", "Automatic on drives, on a timer for a NAS"},
        {"keeping", "rereading", "Re-reading metadata", "Applying improvements to footage you already added"},
        {"keeping", "backup", "Backing up your catalogue", "Export, and what actually needs backing up"},
    };

    QList<HelpChapter> expected;
    // The topics stay empty here because they are compared one by one against the flat table, not
    // through these chapter values.
    for (const auto& c : chapters)
        expected.append({QString::fromUtf8(c.id), QString::fromUtf8(c.title), QString::fromUtf8(c.symbol), {}});
    const QList<HelpChapter>& all = HelpChapter::all();
    // Must stop the test on a mismatch, since the loop uses the same index for both lists and
    // would otherwise read past the end of the shorter one.
    ASSERT_EQ(chapterIDs(all), chapterIDs(expected));
    // Runs on across chapters without being reset, so it is the position in the flat table: the
    // first topic of the second chapter is compared with row 3.
    qsizetype t = 0;
    for (qsizetype c = 0; c < all.size(); ++c) {
        EXPECT_EQ(all[c].title, expected[c].title);
        EXPECT_EQ(all[c].symbol, expected[c].symbol);
        for (const HelpTopic& topic : all[c].topics) {
            // Guards the table access that follows when the help has more topics than the 16 rows.
            ASSERT_LT(t, qsizetype(std::size(topics)));
            const auto& want = topics[t++];
            EXPECT_EQ(all[c].id, QString::fromUtf8(want.chapter)) << want.id;
            EXPECT_EQ(topic.id, QString::fromUtf8(want.id));
            EXPECT_EQ(topic.title, QString::fromUtf8(want.title));
            EXPECT_EQ(topic.summary, QString::fromUtf8(want.summary));
        }
    }
    // The opposite case: if the help has fewer topics than the table, the loop ends early and the
    // position stays below 16.
    EXPECT_EQ(t, qsizetype(std::size(topics)));
    // Built once: the same list every time.
    EXPECT_EQ(&HelpChapter::all(), &all);
}

TEST(HelpChapters, BodiesAreWrittenForThisDesktopAndRenderWithoutFallingBack)
{
    // Names of the other platform's keys and programs mean nothing to a Linux user.
    const QRegularExpression foreign(QStringLiteral("\\bMacs?\\b|Finder|⌘|⌥|⇧|\\bCommand\\b|\\bOption\\b|\\bCmd\\b"));
    for (const HelpTopic& topic : allTopics()) {
        EXPECT_FALSE(topic.body.isEmpty()) << topic.id.toStdString();
        EXPECT_FALSE(foreign.match(topic.title + topic.summary + topic.body).hasMatch())
            << topic.id.toStdString() << ": " << foreign.match(topic.body).captured().toStdString();
        // Paragraphs are checked separately, so one that comes out in another format than rich
        // text fails with its own text in the message.
        for (const InlineMarkdown::Paragraph& paragraph : InlineMarkdown::paragraphs(topic.body))
            EXPECT_EQ(paragraph.format, Qt::RichText) << topic.id.toStdString() << ": " << paragraph.text.toStdString();
    }

    // The bold lead-ins the articles open their paragraphs with.
    const struct {
        const char* id;
        const char* leadIn;
    } leadIns[] = {
        {"getting-started", "**Your files are never touched.**"},
        {"getting-started", "**Your work stays yours.**"},
        {"getting-started", "**It works without the drive attached.**"},
        {"libraries", "**To add one:**"},
        {"libraries", "**Choosing a folder:**"},
        {"libraries", "**Removing a library**"},
        {"tagging", "**Tag several clips at once.**"},
        {"tagging", "**If two tags mean the same thing,**"},
        {"ratings", "**Rating.**"},
        {"ratings", "**Notes.**"},
        {"ratings", "**Markers.**"},
        {"offline", "**Editing is switched off while a library is unreachable.**"},
        {"watching", "**Local and external drives**"},
        {"watching", "**Network shares can't do that.**"},
    };
    // The markup asterisks are part of the expected text, so a lead-in that keeps its words but
    // loses its bold fails too.
    for (const auto& l : leadIns) {
        const auto topic = HelpChapter::topic(HelpChapter::all(), QString::fromUtf8(l.id));
        ASSERT_TRUE(topic.has_value()) << l.id;
        EXPECT_TRUE(topic->body.contains(QString::fromUtf8(l.leadIn))) << l.id << ": " << l.leadIn;
    }

    // The tag editor hides its suggestion section while no classifier is available,
    // so the article must not send the user looking for the button.
    const auto tagging = HelpChapter::topic(HelpChapter::all(), QStringLiteral("tagging"));
    ASSERT_TRUE(tagging.has_value());
    EXPECT_FALSE(tagging->body.contains(QStringLiteral("finds nothing")));
    EXPECT_TRUE(tagging->body.contains(QStringLiteral("Where an image classifier is available, the inspector shows a **Suggest tags** button")));
    EXPECT_TRUE(tagging->body.contains(QStringLiteral("This Linux build comes without an image classifier, so the button does not appear")));

    const auto collections = HelpChapter::topic(HelpChapter::all(), QStringLiteral("collections"));
    ASSERT_TRUE(collections.has_value());
    // Compares the whole article, so a change to its wording or paragraph break has to be made
    // here as well.
    EXPECT_EQ(collections->body,
              QStringLiteral("Run a search you'll want again, then click the star in the search field to save it. It appears in the "
                             "sidebar and re-runs every time you open it.\n\nBecause it re-runs, a saved search stays current: new "
                             "footage that matches shows up in it on its own. It's a rule, not a folder — nothing is copied anywhere."));
}

// The searching article names every filter word the search field takes, as typed (with
// its colon), names none it does not take, and promises no places: the catalogue stores
// no place names, so no search finds one.
TEST(HelpChapters, TheSearchArticleNamesEveryFilterWordAndPromisesNoPlaces)
{
    const auto search = HelpChapter::topic(HelpChapter::all(), QStringLiteral("search"));
    ASSERT_TRUE(search.has_value());
    // Keeps a filter word from being found inside a longer one: with the word "tag", the text
    // "hashtag:" does not count, while "tag:" after a space or a backtick does.
    const QString notWordBefore = QStringLiteral("(?<![\\p{L}\\p{N}])");
    // Walks the stored list of fields instead of a copy kept here, so a field added to that list
    // must also be described in the article.
    for (const auto& [field, name] : StoredText<SearchQuery::Field>::cases) {
        const QStringList words = SearchQuery::aliases(field);
        // Without this, a field with no words would skip the inner loop and pass unchecked.
        ASSERT_FALSE(words.isEmpty()) << name;
        for (const QString& word : words) {
            const QRegularExpression typed(notWordBefore + QRegularExpression::escape(word + QLatin1Char(':')));
            EXPECT_TRUE(typed.match(search->body).hasMatch()) << name << ": " << word.toStdString();
        }
    }
    // The reverse direction: takes the letters and digits between a backtick and a colon, so
    // "`abc:1`" yields "abc", which must then be a word the search knows. Words written outside
    // code markup are not looked at.
    const QRegularExpression codeWord(QStringLiteral("`([\\p{L}\\p{N}]+):"));
    for (auto it = codeWord.globalMatch(search->body); it.hasNext();) {
        const QString word = it.next().captured(1);
        EXPECT_TRUE(SearchQuery::fieldForAlias(word).has_value()) << "no filter word: " << word.toStdString();
    }
    // A plain substring test, so "places" fails it, and so does an unrelated word such as
    // "replace".
    EXPECT_FALSE(search->body.contains(QStringLiteral("place"), Qt::CaseInsensitive));
}

TEST(HelpChapters, ReviewTableRowsShowAsTypedLinesWithTheirKeysAsCode)
{
    const auto review = HelpChapter::topic(HelpChapter::all(), QStringLiteral("review"));
    ASSERT_TRUE(review.has_value());
    // A lambda so that the search can return at the first piece holding a table separator row. If
    // there is none it yields an empty string, which the assertion after it turns into a clear
    // failure.
    const QString table = [&] {
        for (const QString& piece : review->body.split(QStringLiteral("\n\n")))
            if (piece.contains(QStringLiteral("|---|")))
                return piece.trimmed();
        return QString();
    }();
    ASSERT_FALSE(table.isEmpty());
    const auto runs = InlineMarkdown::parse(table);
    ASSERT_TRUE(runs.has_value());
    QString shown;
    QStringList codes;
    for (const InlineMarkdown::Run& run : *runs) {
        shown += run.text;
        if (run.code)
            codes.append(run.text);
    }
    // Parsing must keep the line count, separator row included; rows run together into one
    // paragraph would give fewer lines.
    EXPECT_EQ(shown.split(u'\n').size(), table.split(u'\n').size());
    EXPECT_TRUE(shown.contains(QStringLiteral("| ← and → | Previous and next clip |\n")));
    // The keys in reading order. A key that lost its code markup in the article would be missing
    // from this list although its text is still shown.
    EXPECT_EQ(codes, QStringList({"←", "→", "1", "9", "Alt+1", "Alt+5", "Alt+0", "T", "Esc"}));
}

/// Two small chapters whose texts pin down each search rule.
QList<HelpChapter> sampleChapters()
{
    // The words are chosen to hit known places: "tag" occurs in the title of alpha and in the body
    // of delta, "notes" in beta alone. Changing a text here can change the results expected below.
    const QList<HelpTopic> organising{
        {"alpha", "Tagging Clips", "Quick start", "Type a **tag** and press Return."},
        {"beta", "Ratings", "Stars and notes", "Give *stars*.\nThen notes."},
        {"gamma", "Markers", "Moments", "Press `M` to mark.\n\nTABS\tinside"},
    };
    const QList<HelpTopic> finding{
        {"delta", "Search", "What to type", "Words, tags and dates."},
        {"epsilon", "Duplicates", "Twins", "Identical contents."},
    };
    return {
        {"one", "Organising Things", "tag", organising},
        {"two", "Finding", "magnifyingglass", finding},
    };
}

TEST(HelpSearch, KeepsTopicsWhoseTitleSummaryOrMarkdownSourceContainTheTrimmedLowerCasedQuery)
{
    // The expected chapters are listed beside the topics because a chapter left without a matching
    // topic must disappear: "twins" keeps the second chapter and drops the first. A query that is
    // empty after trimming keeps everything, and the second row shows that a no-break space is
    // trimmed as well.
    const struct {
        const char* search;
        QStringList chapters;
        QStringList topics;
    } cases[] = {
        {"", {"one", "two"}, {"alpha", "beta", "gamma", "delta", "epsilon"}},
        {" \t\u00a0 ", {"one", "two"}, {"alpha", "beta", "gamma", "delta", "epsilon"}},
        {"tag", {"one", "two"}, {"alpha", "delta"}},     // title, then body
        {"  TAG\t", {"one", "two"}, {"alpha", "delta"}}, // trimmed, case ignored
        {"Quick Start", {"one"}, {"alpha"}},             // summary
        {"twins", {"two"}, {"epsilon"}},
        {"**tag**", {"one"}, {"alpha"}}, // markup is searched
        {"*stars*", {"one"}, {"beta"}},
        {"`m`", {"one"}, {"gamma"}},
        {"*.\nthen", {"one"}, {"beta"}}, // line breaks inside count
        {"tabs\tinside", {"one"}, {"gamma"}},
        {"tag\n", {}, {}},      // line breaks are not trimmed
        {"organising", {}, {}}, // chapter titles are not searched
        {"finding", {}, {}},
        {"alpha", {}, {}}, // nor ids
        {"nothing like this", {}, {}},
    };
    const QList<HelpChapter> chapters = sampleChapters();
    for (const auto& c : cases) {
        const QList<HelpChapter> result = HelpChapter::filtered(chapters, QString::fromUtf8(c.search));
        EXPECT_EQ(chapterIDs(result), c.chapters) << c.search;
        EXPECT_EQ(topicIDs(result), c.topics) << c.search;
    }

    // A kept chapter keeps its id, title and symbol and the kept topics whole.
    const QList<HelpChapter> kept = HelpChapter::filtered(chapters, QStringLiteral("notes"));
    ASSERT_EQ(kept.size(), 1);
    // Compares the full chapter value: "notes" matches beta alone, so the other two topics are
    // gone while the chapter's own fields are unchanged.
    EXPECT_EQ(kept[0], (HelpChapter{"one", "Organising Things", "tag", {chapters[0].topics[1]}}));
    EXPECT_EQ(HelpChapter::filtered(chapters, QStringLiteral("   ")), chapters);
}

TEST(HelpSearch, OnTheShippedTopicsChapterTitlesAreNotSearchedAndBoldMarkupIs)
{
    const QList<HelpChapter>& all = HelpChapter::all();
    // Holds as long as no shipped title, summary or body contains this word, although a chapter is
    // titled with it. Using the word in an article would make this fail.
    EXPECT_TRUE(HelpChapter::filtered(all, QStringLiteral("organising")).isEmpty());
    EXPECT_TRUE(HelpChapter::filtered(all, QStringLiteral("ORGANISING ")).isEmpty());

    QStringList bold;
    for (const HelpTopic& topic : allTopics())
        if (topic.body.contains(QStringLiteral("**")))
            bold.append(topic.id);
    // Keeps the next comparison meaningful, since two empty lists would also be equal.
    EXPECT_GE(bold.size(), 8);
    EXPECT_EQ(topicIDs(HelpChapter::filtered(all, QStringLiteral("**"))), bold);
    EXPECT_EQ(topicIDs(HelpChapter::filtered(all, QStringLiteral("REVIEW"))),
              topicIDs(HelpChapter::filtered(all, QStringLiteral("review"))));
}

TEST(HelpSearch, TheShownTopicIsLookedUpAmongAllTopicsByID)
{
    const QList<HelpChapter> chapters = sampleChapters();
    EXPECT_EQ(HelpChapter::topic(chapters, QStringLiteral("gamma")), chapters[0].topics[2]);
    EXPECT_EQ(HelpChapter::topic(chapters, QStringLiteral("epsilon")), chapters[1].topics[1]);
    EXPECT_FALSE(HelpChapter::topic(chapters, QString()).has_value());
    EXPECT_FALSE(HelpChapter::topic(chapters, QStringLiteral("Gamma")).has_value());
    EXPECT_FALSE(HelpChapter::topic(chapters, QStringLiteral("one")).has_value()); // a chapter id is no topic

    // A copy, so the shared sample stays as it was. With the id "alpha" now in both chapters, the
    // first one in chapter order must win.
    QList<HelpChapter> twice = chapters;
    twice[1].topics.append({"alpha", "Second alpha", "", ""});
    EXPECT_EQ(HelpChapter::topic(twice, QStringLiteral("alpha"))->title, QStringLiteral("Tagging Clips"));
}

// Gives each loader test its own temporary folder, which is deleted when the fixture is destroyed.
class HelpSources : public ::testing::Test {
protected:
    // Creates or overwrites one file. The file is closed when the function returns, so its content
    // is on disk before the loader reads it. A failed open marks the test as failed but leaves
    // just this helper, not the test that called it.
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir folder;
};

TEST_F(HelpSources, ReadTheChapterListAndOneFilePerTopic)
{
    write("chapters.json", R"([{"id": "a", "title": "First", "symbol": "film", "topics": ["x", "y"]},
                               {"id": "b", "title": "Second", "symbol": "tag", "topics": ["z"]}])");
    // The header value starts after the first colon, so later colons belong to the title. Spaces
    // around the summary are dropped, and so is the line feed that ends the body.
    write("x.md", "title: Ex: the first\nsummary:  About x \n\nBody of x.\n\nSecond paragraph.\n");
    write("y.md", "title: Why\r\nsummary: About y\r\n\r\nWindows\r\nline ends\r\n\r\nbecome line feeds.\r\n");
    // A topic may end after its header: without a blank line and text, the body is simply empty.
    write("z.md", "summary: Order is free\ntitle: Zed\n");

    const QList<HelpChapter> chapters = HelpChapter::load(folder.path());
    const QList<HelpTopic> first{
        {"x", "Ex: the first", "About x", "Body of x.\n\nSecond paragraph."},
        {"y", "Why", "About y", "Windows\nline ends\n\nbecome line feeds."},
    };
    const QList<HelpChapter> expected{
        {"a", "First", "film", first},
        {"b", "Second", "tag", {{"z", "Zed", "Order is free", ""}}},
    };
    EXPECT_EQ(chapters, expected);
}

TEST_F(HelpSources, RefuseMissingOrMalformedFiles)
{
    // Each row breaks one thing and keeps the rest valid, so the refusal can be put down to that
    // one fault. A null chapter list means the file is not written at all; the topic file always
    // is, even in the row whose list names a different one.
    const struct {
        const char* what;
        const char* chapters;
        const char* topic;
    } cases[] = {
        {"no chapter list", nullptr, "title: T\nsummary: S\n\nBody"},
        {"chapter list not JSON", "[{", "title: T\nsummary: S\n\nBody"},
        {"chapter list an object", R"({"id": "a"})", "title: T\nsummary: S\n\nBody"},
        {"chapter without symbol", R"([{"id": "a", "title": "A", "topics": ["t"]}])", "title: T\nsummary: S\n\nBody"},
        {"chapter without topics", R"([{"id": "a", "title": "A", "symbol": "tag", "topics": []}])", "title: T\nsummary: S\n\nBody"},
        {"topic file missing", R"([{"id": "a", "title": "A", "symbol": "tag", "topics": ["missing"]}])", "title: T\nsummary: S\n\nBody"},
        {"no summary", R"([{"id": "a", "title": "A", "symbol": "tag", "topics": ["t"]}])", "title: T\n\nBody"},
        {"unknown header", R"([{"id": "a", "title": "A", "symbol": "tag", "topics": ["t"]}])", "title: T\nsummary: S\nauthor: me\n\nBody"},
        {"body glued to header", R"([{"id": "a", "title": "A", "symbol": "tag", "topics": ["t"]}])", "title: T\nsummary: S\nBody"},
    };
    for (const auto& c : cases) {
        // Clears what the previous row wrote, so a leftover chapter list cannot stand in for one
        // that should be absent. This removes the folder itself too, and it has to be made again
        // at the same path before anything can be written.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        if (c.chapters)
            write("chapters.json", c.chapters);
        write("t.md", c.topic);
        // Another type of exception fails the row just as no exception does.
        EXPECT_THROW(HelpChapter::load(folder.path()), FileError) << c.what;
    }
}

} // namespace
} // namespace vt
