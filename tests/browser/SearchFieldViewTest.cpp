/*
 * Drives the search field through real Qt widgets: key and mouse events go in, and the text,
 * dropdown rows, model offer, notice and submitted signal are read back. One fixture looks tags up
 * in a catalogue built for the test, the other gives the field a lookup function that answers from
 * a table. The pause between typing and lookup runs on a FakeClock, so a test types, advances the
 * clock by 120 ms and then checks the list. Catalogue reads, focus changes and model answers need
 * the real event loop, hence the qWaitFor calls. The window has to be active with the focus in the
 * field before keys are sent, because the list opens only with the focus.
 */
#include "browser/SearchFieldView.h"
#include "tags/SearchQuery.h"
#include "platform/LogCapture.h"

#include "support-ui/FakeClock.h"
#include "support-ui/SampleTags.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/SuggestionRow.h"
#include "support/ScriptedBackends.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace vt {
namespace {

using test::FakeClock;
using test::sampleTag;

/// Counts the key presses that get past the field to the window around it.
class KeyRecorder : public QObject {
public:
    QList<int> keys;

protected:
    // Qt passes a key press on to the parent widget when the focused widget ignores it, so a
    // filter on the host sees just the keys the field did not accept. Returning false lets the
    // event continue, so recording changes nothing about its delivery.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

/// A window holding one field, shown, active and with the keyboard in the field.
struct Window {
    // Takes the field to the state each test starts from: laid out, shown, active, focused. EXPECT
    // is used because gtest's ASSERT macros return from the function, which a constructor does not
    // allow; a failed wait is reported and the test runs on.
    Window(std::optional<TagRepository> tags, std::shared_ptr<LanguageModel> model, FakeClock& clock)
    {
        auto* layout = new QVBoxLayout(&host);
        // Adding the field to the host's layout makes the host its parent, so the host deletes it
        // and the raw pointer must not be used after the host is gone.
        field = new SearchFieldView(std::move(tags), std::move(model), clock);
        layout->addWidget(field);
        layout->addStretch();
        host.resize(520, 420);
        host.installEventFilter(&recorder);
        host.show();
        host.activateWindow();
        // A widget reports hasFocus() only in the active window, so activation has to be waited
        // for before the focus is.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        edit()->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit()->hasFocus(); }, 2000));
        // Attached after the set-up, so the count starts at zero with the test's own input.
        submitted = std::make_unique<QSignalSpy>(field, &SearchFieldView::submitted);
    }

    // The children are found by object name, which ties these helpers to the names the field sets.
    // A renamed child gives a null pointer, and most callers use the result without a check.
    QLineEdit* edit() const { return field->findChild<QLineEdit*>(QStringLiteral("searchFieldText")); }
    QToolButton* button(const char* name) const { return field->findChild<QToolButton*>(QString::fromLatin1(name)); }
    QLabel* notice() const { return field->findChild<QLabel*>(QStringLiteral("searchFieldNoticeText")); }
    BusyIndicator* spinner() const { return field->findChild<BusyIndicator*>(QStringLiteral("searchFieldSpinner")); }
    // Collects the offer row and the tag rows that are visible now, from top to bottom. Hidden
    // rows are skipped, so a closed list gives an empty result.
    QList<QWidget*> rows() const
    {
        QList<QWidget*> shown;
        for (QWidget* row : field->findChildren<QWidget*>()) {
            if ((row->objectName() == QStringLiteral("suggestionRow") || row->objectName() == QStringLiteral("searchFieldAIRow"))
                && row->isVisible())
                shown.append(row);
        }
        // findChildren follows the object tree, not the screen, so the rows are sorted by
        // position. y() is relative to the parent widget, so the order holds only while the rows
        // share one parent.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return shown;
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (QWidget* row : rows())
            names.append(row->accessibleName());
        return names;
    }
    // Sends the key to the line edit, even when the focus is elsewhere, and does not advance the
    // fake clock.
    void key(Qt::Key key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(edit(), key);
    }

    // Members are destroyed in reverse order: the spy goes first, then the host with the field in
    // it, and the recorder last, so the filter object outlives the widget it is installed on.
    KeyRecorder recorder;
    QWidget host;
    SearchFieldView* field = nullptr;
    std::unique_ptr<QSignalSpy> submitted;
};

/// A lookup that answers from a table at once and records every word it was asked for.
struct TableLookup {
    QHash<QString, QList<TagSuggestion>> table;
    QStringList asked;
    // Kept beside the words, so a test can check how many tags the field asks for as well as what
    // it looks up.
    QList<qint64> limits;

    // The lambda captures this, so the TableLookup has to outlive the field that calls it. The
    // coroutine has no co_await and a QCoro task starts running when called, so the answer is
    // ready without the event loop. A word missing from the table gives an empty list.
    SearchFieldView::TagLookup function()
    {
        return [this](QString word, qint64 limit) -> QCoro::Task<QList<TagSuggestion>> {
            asked.append(word);
            limits.append(limit);
            co_return table.value(word);
        };
    }
};

// --- the words of the text ------------------------------------------------------

TEST(SearchFieldWordsTest, LastWordSplitsAtSpacesOnly)
{
    // Trailing spaces do not start a new, empty word: "beach " still gives "beach". A tab is an
    // ordinary character here, so "sunset\tbea" stays one word.
    const QList<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("bea"), QStringLiteral("bea")},
        {QStringLiteral("beach "), QStringLiteral("beach")},
        {QStringLiteral("sunset  bea"), QStringLiteral("bea")},
        {QStringLiteral("sunset\tbea"), QStringLiteral("sunset\tbea")},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(SearchFieldView::lastWord(text), word) << text.toStdString();
}

// The words before the last are kept and joined by single spaces, so "  sunset   bea  " with Beach
// becomes "sunset Beach ". The one space at the end lets the next typed word start on its own. A
// name containing a space is put in quotes, so it stays one phrase.
TEST(SearchFieldWordsTest, ReplacingLastWordQuotesNamesWithSpacesAndEndsWithOneSpace)
{
    struct Case {
        QString text, name, expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("sunset bea"), QStringLiteral("Beach Day"), QStringLiteral("sunset \"Beach Day\" ")},
        {QStringLiteral("sunset bea"), QStringLiteral("Beach"), QStringLiteral("sunset Beach ")},
        {QStringLiteral("  sunset   bea  "), QStringLiteral("Beach"), QStringLiteral("sunset Beach ")},
        {QString(), QStringLiteral("Beach"), QStringLiteral("Beach ")},
        {QStringLiteral("   "), QStringLiteral("Beach Day"), QStringLiteral("\"Beach Day\" ")},
        // A quotation mark of the name would close the phrase early: it is dropped.
        {QStringLiteral("the"), QStringLiteral("The \"Big\" Wave"), QStringLiteral("\"The Big Wave\" ")},
        {QStringLiteral("say"), QStringLiteral("Say\"cheese\""), QStringLiteral("Saycheese ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchFieldView::replacingLastWord(c.text, c.name), c.expected) << c.text.toStdString();
}

// --- suggestions from a real catalogue -----------------------------------------

class SearchFieldCatalogueTest : public test::UiCatalogueFixture {
protected:
    // Builds a known usage order out of four clips: Sunset is on 4, Beach on 3, Beach Day on 2,
    // and Bear and the ten Beacon tags on 1 each. Thirteen names start with "bea", more than the
    // eight the list may show, so the limit is really put to the test.
    void SetUp() override
    {
        IconProvider::installFallbackTheme();
        const Library library = catalogue.addLibrary(QStringLiteral("Footage"));
        QList<Asset> clips;
        for (int i = 0; i < 4; ++i) {
            test::CatalogueBuilder::Clip clip;
            clip.relativePath = QStringLiteral("clip-%1.mov").arg(i);
            clips.append(catalogue.addClip(library, clip));
        }
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), clips.mid(0, 3));
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach Day")), clips.mid(0, 2));
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Sunset")), clips.mid(0, 4));
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Bear")), clips.mid(3, 1));
        for (int i = 0; i < 10; ++i)
            catalogue.tagClips(catalogue.addTag(QStringLiteral("Beacon %1").arg(i)), clips.mid(0, 1));
    }

    // Belongs to the fixture and not to the test body, so it outlives the Window whose field is
    // given a reference to it.
    FakeClock clock;
};

// Each key restarts the pause. After "be", 100 ms, "a" and another 100 ms, 200 ms have passed
// since the first keys but only 100 ms since the last, so nothing shows. The next 20 ms make it
// 120 ms and the lookup runs. A change to the pause has to keep it above 100 ms and at most 120
// ms, or these steps must change too.
TEST_F(SearchFieldCatalogueTest, TypedWordListsAtMostEightTagsOnlyAfterThePause)
{
    Window window(catalogue.tags, std::make_shared<UnavailableLanguageModel>(), clock);
    QTest::keyClicks(window.edit(), QStringLiteral("be"));
    clock.advance(100ms);
    QTest::keyClick(window.edit(), Qt::Key_A);
    clock.advance(100ms);
    // A read started too early has filled the list once it is no longer under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.field->isReadingTags(); }, 5000));
    EXPECT_FALSE(window.field->isDropdownVisible()) << "typing on within the pause shows nothing";

    clock.advance(20ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->isDropdownVisible(); }, 5000));
    const QStringList names = window.rowNames();
    // Thirteen tags match and eight are listed. Only the first two are compared by name, since the
    // others are all on a single clip and tie.
    ASSERT_EQ(names.size(), 8);
    EXPECT_EQ(names.mid(0, 2), (QStringList{QStringLiteral("Beach"), QStringLiteral("Beach Day")})) << "most used first";
    // No row is highlighted when the list opens, so Return at this point would search for the
    // typed text and not accept a tag.
    EXPECT_EQ(window.field->highlightedIndex(), -1);
    EXPECT_EQ(window.submitted->count(), 0) << "typing alone never searches";
    auto* count = window.rows().first()->findChild<QLabel*>(QStringLiteral("suggestionRowCount"));
    ASSERT_NE(count, nullptr);
    // Beach was put on clips 0 to 2, so its row shows 3.
    EXPECT_EQ(count->text(), QStringLiteral("3"));
    for (QWidget* row : window.rows()) {
        auto* tagRow = qobject_cast<SuggestionRow*>(row);
        ASSERT_NE(tagRow, nullptr);
        EXPECT_EQ(tagRow->style(), SuggestionRow::Style::searchField) << "the field's rows, not the tag editor's";
    }

    // A trailing space still looks up the last word.
    window.edit()->setText(QStringLiteral("sunset "));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.rowNames() == QStringList{QStringLiteral("Sunset")}; }, 5000))
        << window.rowNames().join(QLatin1Char('|')).toStdString();

    // Blank text closes the list and empties the suggestions; spaces can still be cleared.
    window.edit()->setText(QStringLiteral("   "));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.field->isDropdownVisible(); }, 5000));
    EXPECT_TRUE(window.field->suggestions().isEmpty());
    EXPECT_FALSE(window.field->isShowingSuggestions());
    EXPECT_TRUE(window.button("searchFieldClear")->isVisible());
}

// With no repository, one word gives an empty list and no dropdown. Two words can still bring up
// the model's offer, which depends on the text and the model alone, but accepting it has no tags
// to work with and must end without a question, a notice or a search.
TEST_F(SearchFieldCatalogueTest, WithoutATagRepositoryNothingIsLookedUp)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // The model would answer any question, so the empty request list further down shows that it
    // was not asked, not that it had nothing to say.
    model->answerOtherwise(ScriptedLanguageModel::Answer::text(QStringLiteral("beach")));
    Window window(std::nullopt, model, clock);
    QTest::keyClicks(window.edit(), QStringLiteral("bea"));
    clock.advance(120ms);
    EXPECT_TRUE(window.field->suggestions().isEmpty());
    EXPECT_FALSE(window.field->isDropdownVisible());

    // The offer may show, but accepting it does nothing at all.
    window.edit()->setText(QStringLiteral("calm beach"));
    clock.advance(120ms);
    // Checked without waiting: no lookup has to finish here, so the offer is in place once the
    // pause has run out.
    ASSERT_TRUE(window.field->isDropdownVisible());
    window.key(Qt::Key_Down);
    window.key(Qt::Key_Return);
    // A translation would be under way from the key on, and its question would have
    // reached the model; whatever it started in the catalogue has ended here.
    EXPECT_FALSE(window.field->isTranslating());
    letWorkEnd();
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_FALSE(window.field->isTranslating());
    EXPECT_FALSE(window.field->aiNotice().has_value());
    EXPECT_EQ(window.submitted->count(), 0);
}

// --- the language model's offer -------------------------------------------------

TEST_F(SearchFieldCatalogueTest, AcceptedOfferWritesTheKeysShowsTheNamesAndSearchesOnce)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // The scripted question is the text as typed, outer and double spaces included, so the answer
    // matches only if the field passes the text on untrimmed. The 150 ms delay leaves time to look
    // at the field while it is still translating.
    model->answer(QStringLiteral("  calm  sea evening "), ScriptedLanguageModel::Answer::text(QStringLiteral("Sunset, beach"), 150ms));
    Window window(catalogue.tags, model, clock);
    window.edit()->setText(QStringLiteral("  calm  sea evening "));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->isDropdownVisible(); }, 5000));
    ASSERT_FALSE(window.field->dropdownItems().isEmpty());
    EXPECT_EQ(window.field->dropdownItems().first(), SearchFieldView::Item::ai());
    auto* description = window.field->findChild<QLabel*>(QStringLiteral("searchFieldAIDescription"));
    ASSERT_NE(description, nullptr);
    // The label drops the outer spaces but keeps the double space inside, unlike the question sent
    // to the model.
    EXPECT_EQ(description->text(), QStringLiteral("“calm  sea evening”"));

    // The offer is the first item, so one step down highlights index 0 and Return accepts it.
    window.key(Qt::Key_Down);
    window.key(Qt::Key_Return);
    EXPECT_TRUE(window.field->isTranslating());
    EXPECT_TRUE(window.spinner()->isVisible());
    EXPECT_TRUE(window.field->isDropdownVisible()) << "the list keeps its state while the model works";
    EXPECT_EQ(window.field->highlightedIndex(), 0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.field->isTranslating(); }, 5000));
    // The keys in the catalogue's most-used order; the names in the notice.
    EXPECT_EQ(window.field->text(), QStringLiteral("sunset beach"));
    EXPECT_EQ(window.field->aiNotice(), QStringLiteral("Searching for: Sunset, Beach"));
    EXPECT_TRUE(window.notice()->isVisible());
    EXPECT_FALSE(window.spinner()->isVisible());
    EXPECT_FALSE(window.field->isDropdownVisible());
    EXPECT_EQ(window.field->highlightedIndex(), -1);
    // Writing the keys into the field and searching for them must give one submission together,
    // not one for the text change and another for the answer.
    ASSERT_EQ(window.submitted->count(), 1);
    EXPECT_EQ(window.submitted->first().first().toString(), QStringLiteral("sunset beach"));

    // Far beyond the 120 ms pause, so a lookup started by the rewritten text would have opened the
    // list by now.
    clock.advance(500ms);
    EXPECT_FALSE(window.field->isDropdownVisible()) << "the keys written start no lookup";
    EXPECT_TRUE(window.field->aiNotice().has_value()) << "the notice survives the change to the keys";

    QTest::keyClick(window.edit(), Qt::Key_S);
    EXPECT_FALSE(window.field->aiNotice().has_value()) << "the next edit removes it at once";
    EXPECT_FALSE(window.notice()->isVisible());
}

// The offer is accepted through accept() rather than with keys, so no highlight is needed. When no
// tag matches, the typed description stays for the user to change and no search is submitted.
TEST_F(SearchFieldCatalogueTest, OfferMatchingNothingLeavesTheDescriptionAndSaysSo)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answerOtherwise(ScriptedLanguageModel::Answer::text(QString()));
    Window window(catalogue.tags, model, clock);
    window.edit()->setText(QStringLiteral("snowy mountain"));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->isDropdownVisible(); }, 5000));
    window.field->accept(SearchFieldView::Item::ai());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.field->aiNotice().has_value(); }, 5000));
    EXPECT_EQ(*window.field->aiNotice(), QStringLiteral("Nothing in your library matched that description."));
    EXPECT_EQ(window.field->text(), QStringLiteral("snowy mountain"));
    EXPECT_EQ(window.submitted->count(), 0);
    EXPECT_FALSE(window.field->isTranslating());

    // It stays while the description stands, focus or not; an edit removes it.
    window.host.setFocus();
    clock.advance(500ms);
    EXPECT_TRUE(window.field->aiNotice().has_value());
    window.edit()->setText(QStringLiteral("snowy mountains"));
    EXPECT_FALSE(window.field->aiNotice().has_value());
}

// Three conditions have to hold together: at least two words separated by spaces, no colon
// anywhere, and an available model. "calm    beach" passes because repeated spaces count as one
// break, "calm\tbeach" is one word, and "a: b c" has three words but is refused for its colon.
TEST(SearchFieldOfferTest, OfferedForTwoWordsWithoutAColonOnlyWhileTheModelIsAvailable)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    SearchFieldView field(std::nullopt, model);
    const QList<std::pair<QString, bool>> cases = {
        {QStringLiteral("beach"), false},
        {QStringLiteral(" beach  "), false},
        {QStringLiteral("calm beach"), true},
        {QStringLiteral("calm    beach"), true},
        {QStringLiteral("calm\tbeach"), false},
        {QStringLiteral("beach rating:4"), false},
        {QStringLiteral("a: b c"), false},
    };
    for (const auto& [text, offered] : cases)
        EXPECT_EQ(field.offersAI(text), offered) << text.toStdString();
    // The same model object is switched off after the field was built, so this shows that
    // availability is asked at each call and not remembered from construction.
    model->setAvailable(false);
    EXPECT_FALSE(field.offersAI(QStringLiteral("calm beach")));
    SearchFieldView shipped(std::nullopt, std::make_shared<UnavailableLanguageModel>());
    EXPECT_FALSE(shipped.offersAI(QStringLiteral("calm beach"))) << "the shipped model is never available";
    // A null model is a valid argument and means that no offer is made.
    SearchFieldView without(std::nullopt, nullptr);
    EXPECT_FALSE(without.offersAI(QStringLiteral("calm beach")));
}

// --- keys, rows and buttons, over a table lookup --------------------------------

class SearchFieldKeysTest : public ::testing::Test {
protected:
    // Both words give the same two tags in the same order, so tests can use "sea" or "bea" and
    // count on Beach before Beach Day.
    void SetUp() override
    {
        IconProvider::installFallbackTheme();
        lookup.table.insert(QStringLiteral("sea"), {beach, beachDay});
        lookup.table.insert(QStringLiteral("bea"), {beach, beachDay});
    }

    // Returns a window whose list is already open. The text is typed without advancing the clock
    // between keys, so the whole of it leads to one lookup, for its last word: "calm sea" asks for
    // "sea" only. The text needs a last word that is in the table, or an offer, for the list to
    // open.
    std::unique_ptr<Window> open(std::shared_ptr<LanguageModel> model, const QString& text)
    {
        // Held by pointer because a Window contains a QWidget, which can be neither copied nor
        // moved.
        auto window = std::make_unique<Window>(std::nullopt, std::move(model), clock);
        window->field->setTagLookup(lookup.function());
        QTest::keyClicks(window->edit(), text);
        clock.advance(120ms);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->field->isDropdownVisible(); }, 2000));
        return window;
    }

    FakeClock clock;
    TableLookup lookup;
    TagSuggestion beach = sampleTag(QStringLiteral("Beach"), {}, 1234);
    TagSuggestion beachDay = sampleTag(QStringLiteral("Beach Day"), {}, 2, QStringLiteral("seaside"));
};

// With three rows the highlight runs from -1, meaning none, to 2. Three steps down reach 2 and a
// fourth stays there; three steps up return to -1 and a fourth stays there too, so it does not
// wrap round at either end.
TEST_F(SearchFieldKeysTest, ArrowsClampReturnWithoutHighlightSubmitsAndNoKeyReachesTheWindow)
{
    auto window = open(std::make_shared<ScriptedLanguageModel>(), QStringLiteral("calm sea"));
    EXPECT_EQ(lookup.asked, QStringList{QStringLiteral("sea")});
    EXPECT_EQ(lookup.limits, QList<qint64>{8});
    ASSERT_EQ(window->field->dropdownItems().size(), 3) << "the offer, then two tags";

    window->key(Qt::Key_Down, 3);
    EXPECT_EQ(window->field->highlightedIndex(), 2);
    window->key(Qt::Key_Down);
    EXPECT_EQ(window->field->highlightedIndex(), 2) << "stops at the last row";
    window->key(Qt::Key_Up, 3);
    EXPECT_EQ(window->field->highlightedIndex(), -1);
    window->key(Qt::Key_Up);
    EXPECT_EQ(window->field->highlightedIndex(), -1);

    // With the highlight at -1, Return searches for the text as it stands and closes the list.
    window->key(Qt::Key_Return);
    EXPECT_EQ(window->submitted->count(), 1);
    EXPECT_EQ(window->field->text(), QStringLiteral("calm sea")) << "nothing accepted";
    EXPECT_FALSE(window->field->isDropdownVisible());

    // Closed list: the arrows move nothing, and are still the field's.
    window->key(Qt::Key_Down);
    EXPECT_EQ(window->field->highlightedIndex(), -1);
    window->key(Qt::Key_Escape);
    // Covers the whole test: the arrows at both ends, Return, and the keys pressed on the closed
    // list were all accepted by the field.
    EXPECT_TRUE(window->recorder.keys.isEmpty()) << "keys that reached the window: " << window->recorder.keys.size();
}

// Follows the row widgets themselves across a highlight move and a second lookup. When the tags
// are the same the rows are reused, so what they display has to be brought up to date in place.
TEST_F(SearchFieldKeysTest, RowsStayWhileTheirTagsDoAndTheOfferFollowsTheText)
{
    // The longer word gives the same tags as "sea", so the second lookup has no reason to replace
    // a row.
    lookup.table.insert(QStringLiteral("seas"), {beach, beachDay});
    auto window = open(std::make_shared<ScriptedLanguageModel>(), QStringLiteral("calm sea"));
    // A QPointer turns null when its widget is deleted. A plain pointer could compare equal by
    // chance if a new row were allocated at the old address.
    QList<QPointer<QWidget>> shown;
    for (QWidget* row : window->rows())
        shown.append(row);
    ASSERT_EQ(shown.size(), 3);
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second range as the first one has.
    const auto sameRows = [&] {
        const QList<QWidget*> now = window->rows();
        return now.size() == shown.size() && std::equal(now.cbegin(), now.cend(), shown.cbegin());
    };

    // Past the offer at index 0 to Beach at index 1.
    window->key(Qt::Key_Down, 2);
    EXPECT_TRUE(sameRows()) << "a move of the highlight keeps the rows";
    auto* first = window->field->findChild<SuggestionRow*>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Beach"));
    EXPECT_TRUE(first->isHighlighted()) << "the offer's row counts first";

    QTest::keyClick(window->edit(), Qt::Key_S);
    auto* description = window->field->findChild<QLabel*>(QStringLiteral("searchFieldAIDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text(), QStringLiteral("“calm seas”")) << "the offer reads the text at once";
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookup.asked.size() == 2; }, 2000));
    ASSERT_TRUE(window->field->isDropdownVisible());
    EXPECT_TRUE(sameRows()) << "the same tags keep their rows";
    EXPECT_EQ(window->field->highlightedIndex(), -1);
    // The rows are reused, so each row's own flag is checked as well as the field's index: Beach
    // was highlighted before the edit and has to be reset.
    for (QWidget* row : window->rows()) {
        if (auto* tagRow = qobject_cast<SuggestionRow*>(row)) {
            EXPECT_FALSE(tagRow->isHighlighted()) << tagRow->accessibleName().toStdString();
        }
    }
}

// Escape works in two steps: with a highlight it only drops that and keeps the text, and without
// one it empties the field. It submits nothing in either case, while the clear button empties the
// field and submits once.
TEST_F(SearchFieldKeysTest, EscapeDropsTheHighlightThenEmptiesWithoutSearchingAndClearSearches)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("bea"));
    window->key(Qt::Key_Down);
    EXPECT_EQ(window->field->highlightedIndex(), 0) << "without the model the first row is the first tag";
    window->key(Qt::Key_Escape);
    EXPECT_EQ(window->field->highlightedIndex(), -1);
    EXPECT_EQ(window->field->text(), QStringLiteral("bea"));
    window->key(Qt::Key_Escape);
    EXPECT_EQ(window->field->text(), QString());
    EXPECT_EQ(window->submitted->count(), 0);
    EXPECT_FALSE(window->button("searchFieldClear")->isVisible());

    QTest::keyClicks(window->edit(), QStringLiteral("bea"));
    ASSERT_TRUE(window->button("searchFieldClear")->isVisible());
    QTest::mouseClick(window->button("searchFieldClear"), Qt::LeftButton);
    EXPECT_EQ(window->field->text(), QString());
    ASSERT_EQ(window->submitted->count(), 1);
    EXPECT_EQ(window->submitted->first().first().toString(), QString());
    EXPECT_TRUE(window->edit()->hasFocus()) << "the button leaves the keyboard in the field";
}

// Index 1 is Beach Day, so "sunset bea" becomes "sunset "Beach Day" ", with the earlier word
// untouched. The submitted text is the one already rewritten.
TEST_F(SearchFieldKeysTest, AcceptingATagReplacesTheWordSearchesOnceAndKeepsTheListClosed)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("sunset bea"));
    window->key(Qt::Key_Down, 2);
    window->key(Qt::Key_Return);
    EXPECT_EQ(window->field->text(), QStringLiteral("sunset \"Beach Day\" "));
    ASSERT_EQ(window->submitted->count(), 1);
    EXPECT_EQ(window->submitted->first().first().toString(), window->field->text());
    EXPECT_FALSE(window->field->isDropdownVisible());
    EXPECT_EQ(window->field->highlightedIndex(), -1);
    clock.advance(500ms);
    EXPECT_EQ(lookup.asked.size(), 1) << "the field's own rewrite looks nothing up";
    EXPECT_FALSE(window->field->isDropdownVisible());

    // A click accepts too, and does not take the keyboard from the field first.
    QTest::keyClicks(window->edit(), QStringLiteral("bea"));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->field->isDropdownVisible(); }, 2000));
    QTest::mouseClick(window->rows().at(0), Qt::LeftButton);
    EXPECT_EQ(window->field->text(), QStringLiteral("sunset \"Beach Day\" Beach "));
    EXPECT_EQ(window->submitted->count(), 2);
    EXPECT_TRUE(window->edit()->hasFocus());
}

// Checks the written text in both directions: against the expected string, and by parsing it
// again, where it has to give two terms, "sunset" and the name, with no exclusion and no filter.
TEST_F(SearchFieldKeysTest, APickedTagIsWrittenSoThatTheSearchReadsItsWords)
{
    // Names that typed text would read as an exclusion or a filter; quotes alone do not
    // protect them, a blank inside the quotes does.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("-night"), QStringLiteral("sunset \" -night\" ")},
        {QStringLiteral("camera:sony"), QStringLiteral("sunset \" camera:sony\" ")},
        {QStringLiteral("iso:>800"), QStringLiteral("sunset \" iso:>800\" ")},
        {QStringLiteral("-"), QStringLiteral("sunset - ")},
        {QStringLiteral("\"quoted\""), QStringLiteral("sunset quoted ")},
        {QStringLiteral("a b"), QStringLiteral("sunset \"a b\" ")},
    };
    for (const auto& [name, written] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Inserting under the same key replaces the tag of the previous round, so each new window
        // lists exactly one row.
        lookup.table.insert(QStringLiteral("ni"), {sampleTag(name)});
        auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("sunset ni"));
        ASSERT_EQ(window->rowNames(), QStringList{name});
        window->key(Qt::Key_Down);
        window->key(Qt::Key_Return);
        EXPECT_EQ(window->field->text(), written);
        ASSERT_EQ(window->submitted->count(), 1);
        EXPECT_EQ(window->submitted->first().first().toString(), written);
        const SearchQuery query(written);
        EXPECT_EQ(query.terms.size(), 2);
        EXPECT_TRUE(query.excludedTerms.isEmpty());
        EXPECT_TRUE(query.filters.isEmpty());
    }
}

// An accept marks the coming text change as the field's own, so that it starts no lookup. If the
// text is already what the accept would write, no change arrives and the mark stays, to be used up
// by the user's next edit. This fixes that behaviour: X closes the list and looks nothing up, Y
// looks up again.
TEST_F(SearchFieldKeysTest, AcceptingWithoutChangingTheTextClosesTheListAtTheNextEditWithoutLookup)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("bea"));
    window->key(Qt::Key_Down);
    window->key(Qt::Key_Return);
    ASSERT_EQ(window->field->text(), QStringLiteral("Beach "));
    // The list shows again for the same text; accepting Beach again leaves the text as it is.
    int calls = 0;
    window->field->setTagLookup([this, &calls](QString, qint64) -> QCoro::Task<QList<TagSuggestion>> {
        ++calls;
        co_return QList<TagSuggestion>{beach};
    });
    // Setting a QLineEdit to the text it already holds signals no change, so the text is first set
    // to something else. Both changes fall within one pause and lead to one lookup.
    window->edit()->setText(QStringLiteral("Beach"));
    window->edit()->setText(QStringLiteral("Beach "));
    clock.advance(120ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->field->isDropdownVisible(); }, 2000));
    window->key(Qt::Key_Down);
    window->key(Qt::Key_Return);
    EXPECT_EQ(window->field->text(), QStringLiteral("Beach "));
    EXPECT_EQ(window->submitted->count(), 2);

    ASSERT_EQ(calls, 1);
    QTest::keyClick(window->edit(), Qt::Key_X);
    clock.advance(500ms);
    EXPECT_EQ(calls, 1) << "the edit after only used up the pending rewrite";
    EXPECT_FALSE(window->field->isDropdownVisible());
    QTest::keyClick(window->edit(), Qt::Key_Y);
    clock.advance(120ms);
    EXPECT_EQ(calls, 2);
}

TEST_F(SearchFieldKeysTest, LosingTheFocusClosesTheListAndGettingItBackDoesNotReopenIt)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("bea"));
    // A second input in the same window moves the focus away while the window stays active, so the
    // list closes for the focus alone.
    auto* other = new QLineEdit(&window->host);
    window->host.layout()->addWidget(other);
    other->show();
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
    EXPECT_FALSE(window->field->isDropdownVisible());
    window->edit()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->edit()->hasFocus(); }, 2000));
    clock.advance(500ms);
    EXPECT_FALSE(window->field->isDropdownVisible());
    // The letter is added at the end, so coming back to the field has not selected the text, which
    // typing would then have replaced.
    QTest::keyClick(window->edit(), Qt::Key_C);
    EXPECT_EQ(window->field->text(), QStringLiteral("beac"));
}

// Qt first asks the focused widget, through a ShortcutOverride event, whether it wants a key for
// itself, and triggers a window shortcut only if it does not. The field has to claim Space,
// Escape, Down, Up and Return this way, or a shortcut on the window would swallow them.
TEST_F(SearchFieldKeysTest, AWindowShortcutNeverTakesTheFieldsKeys)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("bea"));
    int fired = 0;
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Down),
                                    QKeySequence(Qt::Key_Up), QKeySequence(Qt::Key_Return)}) {
        auto* shortcut = new QShortcut(key, &window->host);
        QObject::connect(shortcut, &QShortcut::activated, [&fired] { ++fired; });
    }
    window->key(Qt::Key_Space);
    EXPECT_EQ(window->field->text(), QStringLiteral("bea ")) << "Space types a space";
    window->key(Qt::Key_Down);
    window->key(Qt::Key_Up);
    window->key(Qt::Key_Escape);
    window->key(Qt::Key_Return);
    EXPECT_EQ(fired, 0);
}

// The star is visible only while saving is enabled. Pressing it emits saveRequested once and
// leaves the text, the search and the list alone.
TEST_F(SearchFieldKeysTest, StarOnlyWithASaveActionAndPressingItChangesNothing)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("bea"));
    QSignalSpy saves(window->field, &SearchFieldView::saveRequested);
    EXPECT_FALSE(window->button("searchFieldSave")->isVisible());
    window->field->setSaveEnabled(true);
    ASSERT_TRUE(window->button("searchFieldSave")->isVisible());
    EXPECT_EQ(IconProvider::symbolOf(window->button("searchFieldSave")), QStringLiteral("star"));
    EXPECT_EQ(window->button("searchFieldSave")->toolTip(), QStringLiteral("Save this search as a collection"));
    QTest::mouseClick(window->button("searchFieldSave"), Qt::LeftButton);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(window->field->text(), QStringLiteral("bea"));
    EXPECT_EQ(window->submitted->count(), 0);
    // Losing the focus closes the list, so an open list here also shows that the button did not
    // take the keyboard from the field.
    EXPECT_TRUE(window->field->isDropdownVisible());
    window->field->setSaveEnabled(false);
    EXPECT_FALSE(window->button("searchFieldSave")->isVisible());
}

// "calm sea" has the two words an offer needs, so only the unavailable model keeps it away. The
// first row is then Beach, and accepting it replaces "sea" to give "calm Beach ".
TEST_F(SearchFieldKeysTest, WithTheShippedModelThereIsNeverAnOfferSpinnerOrNotice)
{
    auto window = open(std::make_shared<UnavailableLanguageModel>(), QStringLiteral("calm sea"));
    const QList<SearchFieldView::Item> items = window->field->dropdownItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0), SearchFieldView::Item::forTag(beach));
    // The offer row is not created at all, which is stricter than being hidden.
    EXPECT_EQ(window->field->findChild<QWidget*>(QStringLiteral("searchFieldAIRow")), nullptr);
    window->key(Qt::Key_Down);
    window->key(Qt::Key_Return);
    EXPECT_EQ(window->field->text(), QStringLiteral("calm Beach "));
    EXPECT_FALSE(window->spinner()->isVisible());
    EXPECT_FALSE(window->notice()->isVisible());
}

TEST_F(SearchFieldKeysTest, ALateLookupNeverReplacesANewerOne)
{
    auto window = std::make_unique<Window>(std::nullopt, std::make_shared<UnavailableLanguageModel>(), clock);
    // The first word's lookup answers long after the second's.
    // The field takes a lookup's answer in the step that ends it.
    QStringList answered;
    // The sleeps run in real time, not on the fake clock, so both lookups start almost together:
    // "se" answers after about 10 ms and "s" after about 300 ms. After the sleep the coroutine
    // still reaches its captures through the lambda object, so that object has to live until the
    // late answer is in.
    window->field->setTagLookup([this, &answered](QString word, qint64) -> QCoro::Task<QList<TagSuggestion>> {
        lookup.asked.append(word);
        co_await QCoro::sleepFor(word == QStringLiteral("s") ? 300ms : 10ms);
        answered.append(word);
        co_return QList<TagSuggestion>{word == QStringLiteral("s") ? beach : beachDay};
    });
    QTest::keyClick(window->edit(), Qt::Key_S);
    clock.advance(120ms);
    QTest::keyClick(window->edit(), Qt::Key_E);
    clock.advance(120ms);
    ASSERT_EQ(lookup.asked, (QStringList{QStringLiteral("s"), QStringLiteral("se")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->field->isDropdownVisible(); }, 2000));
    // Without this wait the checks below would pass simply because the old answer had not come
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.contains(QStringLiteral("s")); }, 2000)) << "the late lookup to answer";
    EXPECT_EQ(window->field->suggestions(), QList<TagSuggestion>{beachDay});
    EXPECT_EQ(window->rowNames(), QStringList{QStringLiteral("Beach Day")});
}

// A lookup that throws is treated as one that found nothing: the error goes to the log, the
// suggestions are empty and the list stays closed.
TEST_F(SearchFieldKeysTest, FailedLookupListsNothing)
{
    auto window = std::make_unique<Window>(std::nullopt, std::make_shared<UnavailableLanguageModel>(), clock);
    // Has to exist before the lookup runs, since the test waits for the message it captures.
    log::LogCapture capture;
    int lookups = 0;
    window->field->setTagLookup([&lookups](QString, qint64) -> QCoro::Task<QList<TagSuggestion>> {
        ++lookups;
        throw Error(QStringLiteral("disk gone"));
        // Not reached, but the co_return is what makes the lambda a coroutine. The exception is
        // then stored in the task and rethrown where it is awaited, instead of leaving the call
        // itself.
        co_return {};
    });
    QTest::keyClicks(window->edit(), QStringLiteral("bea"));
    clock.advance(120ms);
    // The failure is logged in the same step that empties the list: wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !capture.messages(QStringLiteral("browser")).isEmpty(); }, 5000)) << "the failure to be logged";
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(capture.messages(QStringLiteral("browser")).constFirst().contains(QStringLiteral("disk gone")));
    EXPECT_TRUE(window->field->suggestions().isEmpty());
    EXPECT_FALSE(window->field->isDropdownVisible());
}

// Text set by the caller is looked up with or without the focus; the focus decides only whether
// the list opens. The table answers at once, so both results can be checked right after the clock
// is advanced.
TEST_F(SearchFieldKeysTest, CallerReplacingTheTextOpensTheListOnlyWithTheFocus)
{
    auto window = std::make_unique<Window>(std::nullopt, std::make_shared<UnavailableLanguageModel>(), clock);
    window->field->setTagLookup(lookup.function());
    window->host.setFocus();
    window->field->setText(QStringLiteral("bea"));
    clock.advance(120ms);
    EXPECT_EQ(lookup.asked, QStringList{QStringLiteral("bea")});
    EXPECT_FALSE(window->field->isDropdownVisible());
    window->edit()->setFocus();
    window->field->setText(QStringLiteral("sea"));
    clock.advance(120ms);
    EXPECT_TRUE(window->field->isDropdownVisible());
}

TEST_F(SearchFieldKeysTest, ScreenshotWithTheListOpen)
{
    // Replaces the two tags from SetUp for this test, so the picture shows the offer and four tag
    // rows.
    lookup.table.insert(QStringLiteral("sea"),
                        {beach, beachDay, sampleTag(QStringLiteral("Seagull"), {}, 7), sampleTag(QStringLiteral("Sea"), {}, 41)});
    auto window = open(std::make_shared<ScriptedLanguageModel>(), QStringLiteral("calm sea"));
    // Highlights Beach, one below the offer, so the picture includes a highlighted row.
    window->key(Qt::Key_Down, 2);
    window->host.resize(520, 300);
    // Real time for the event loop to lay out and paint the resized window before it is captured.
    // The test checks only that a picture came out and compares it with nothing.
    QTest::qWait(50);
    const QPixmap picture = test::keepScreenshot(window->host, QStringLiteral("search-field-open.png"));
    EXPECT_FALSE(picture.isNull());
}

} // namespace
} // namespace vt
