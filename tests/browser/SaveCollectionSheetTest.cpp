/*
 * Drives a save dialog with simulated keys and clicks, then reads the stored collection rows back
 * from the test database. Tests open a sheet over a search text, with a language model and a fixed
 * clock, and act on child widgets found by object name. A save ends later than the key press that
 * starts it, so rows are read after the sheet stops saving or after a further write has drained
 * the queue. Other tests hold the write back with a database trigger, or script the model's answer
 * and delay, to see the states in between.
 */
#include "browser/SaveCollectionSheet.h"

#include "catalogue/RecordMappings.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "support/ScriptedBackends.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace vt {
namespace {

using namespace std::chrono_literals;

// A sheet writes through `catalogue.repository` while collections() reads through `database.pool`,
// so the checks see what landed in the table and not what the sheet says of itself.
class SaveCollectionSheetTest : public test::UiCatalogueFixture {
protected:
    SaveCollectionSheetTest() { IconProvider::installFallbackTheme(); }

    // Without a model the sheet gets an UnavailableLanguageModel, so no suggestion holds back Save
    // or replaces the name. The sheet has no parent and belongs to the caller. It is already shown
    // on return, so a suggestion asked for on showing may be running by then.
    std::unique_ptr<SaveCollectionSheet> openSheet(const QString& query, std::shared_ptr<LanguageModel> model = nullptr)
    {
        auto sheet = std::make_unique<SaveCollectionSheet>(
            catalogue.repository, query, nullptr, CollectionTitleGenerator(model ? model : std::make_shared<UnavailableLanguageModel>()), [] { return savedAt; });
        sheet->show();
        return sheet;
    }

    QList<SmartCollection> collections() const
    {
        // Gives the rows as they are at this call. A test that has just asked for a save must wait
        // for its end first, or the new row may not be there yet.
        return database.pool->readSync([](db::Connection& c) { return db::fetchAll<SmartCollection>(c); });
    }

    static void waitUntilClosed(const SaveCollectionSheet& sheet)
    {
        // Both conditions are needed: Escape hides a sheet whose write still runs, and a failed
        // write ends the saving with the sheet still open. On a timeout the ASSERT leaves only
        // this helper, so the caller's next lines still run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible() && !sheet.isSaving(); }, 5000));
    }

    // These lookups depend on the object names the sheet gives its widgets. findChild returns null
    // for a name that no longer exists, and the tests use the result unchecked.
    static QLineEdit* nameField(const SaveCollectionSheet& sheet) { return sheet.findChild<QLineEdit*>(QStringLiteral("nameField")); }
    static QPushButton* saveButton(const SaveCollectionSheet& sheet) { return sheet.findChild<QPushButton*>(QStringLiteral("saveButton")); }
    static QToolButton* suggestButton(const SaveCollectionSheet& sheet)
    {
        return sheet.findChild<QToolButton*>(QStringLiteral("suggestNameButton"));
    }

    // Makes each insert into `collection` fail until the trigger is dropped by its name, while
    // reads and other tables go on working. The reason is pasted between single quotes in the SQL,
    // so it must hold no apostrophe.
    void refuseCollections(const char* reason)
    {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(QStringLiteral("CREATE TRIGGER refuse_collections BEFORE INSERT ON collection BEGIN SELECT RAISE(ABORT, '%1'); END")
                          .arg(QString::fromLatin1(reason)));
        });
    }

    // Static, so that the clock lambda in openSheet can return it without a capture. A fixed time
    // lets a test compare createdAt and updatedAt exactly.
    inline static const QDateTime savedAt = test::CatalogueBuilder::at(3600);
};

// The blanks around the query tell the two stored values apart: the name loses them and becomes
// "beach sunset", while the query keeps them, since it is the search itself.
TEST_F(SaveCollectionSheetTest, ReturnAtOnceSavesTheSearchTextTrimmedWithTheStar)
{
    auto sheet = openSheet(QStringLiteral("  beach sunset "));
    QList<QUuid> saved;
    // Collects ids instead of setting a flag, so the comparison with a one-element list at the end
    // fails on a missing signal, a second one or a wrong id.
    QObject::connect(sheet.get(), &SaveCollectionSheet::saved, [&](const SmartCollection& collection) { saved.append(collection.id); });
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save Search"));
    EXPECT_EQ(sheet->width(), SaveCollectionSheet::sheetWidth);
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("  beach sunset "));
    EXPECT_EQ(nameField(*sheet)->placeholderText(), QStringLiteral("  beach sunset "));
    EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("searchesForText"))->text(), QStringLiteral("  beach sunset "));
    EXPECT_EQ(sheet->icon(), QStringLiteral("star"));

    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    waitUntilClosed(*sheet);

    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const QList<SmartCollection> stored = collections();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name, QStringLiteral("beach sunset"));
    EXPECT_EQ(stored[0].query, QStringLiteral("  beach sunset "));
    EXPECT_EQ(stored[0].icon, QStringLiteral("star"));
    EXPECT_EQ(stored[0].createdAt, savedAt);
    EXPECT_EQ(stored[0].updatedAt, savedAt);
    EXPECT_FALSE(stored[0].deletedAt);
    EXPECT_EQ(stored[0].syncState, SyncState::local);
    EXPECT_EQ(saved, QList<QUuid>{stored[0].id});
}

// The field opens holding the query, so each case replaces its text before saving. All cases write
// to one database and their rows add up, which is why the count is compared with the one taken
// before.
TEST_F(SaveCollectionSheetTest, TheNameIsTheTypedTextTrimmedOrElseTheSearchTextAsItStands)
{
    struct Case {
        const char* typed;
        const char* query;
        const char* stored;
    };
    const Case cases[] = {
        {"   ", "  beach ", "  beach "},        // blanks only: the search text, untrimmed
        {"\t Trip \t", "beach", "Trip"},        // spaces and tabs go from both ends
        {"Two\nlines ", "beach", "Two\nlines"}, // line breaks are content
        {"", "", ""},                           // nothing searched, nothing typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Taken before the sheet opens: the first case expects 0 + 1 rows, the last 3 + 1.
        const int before = collections().size();
        auto sheet = openSheet(QString::fromUtf8(c.query));
        EXPECT_EQ(nameField(*sheet)->placeholderText(), QString::fromUtf8(c.query));
        nameField(*sheet)->setText(QString::fromUtf8(c.typed));
        QTest::mouseClick(saveButton(*sheet), Qt::LeftButton);
        waitUntilClosed(*sheet);
        const QList<SmartCollection> stored = collections();
        ASSERT_EQ(stored.size(), before + 1);
        bool found = false;
        // Looks through all rows, as fetchAll is given no order here. The four name and query
        // pairs differ, so a row left by an earlier case cannot pass for this one.
        for (const SmartCollection& collection : stored)
            found = found || (collection.name == QString::fromUtf8(c.stored) && collection.query == QString::fromUtf8(c.query));
        EXPECT_TRUE(found);
    }
}

TEST_F(SaveCollectionSheetTest, TheHighlightedIconIsTheOneStored)
{
    auto sheet = openSheet(QStringLiteral("mountains"));
    QStringList shown;
    for (const SaveCollectionSheet::IconChoice& choice : SaveCollectionSheet::iconChoices()) {
        const QString& icon = choice.symbol;
        auto* button = sheet->findChild<QToolButton*>(QStringLiteral("icon:") + icon);
        ASSERT_NE(button, nullptr) << icon.toStdString();
        EXPECT_EQ(IconProvider::symbolOf(button), icon);
        // The star starts out checked and the other buttons do not, so a sheet saved untouched
        // stores "star".
        EXPECT_EQ(button->isChecked(), icon == QStringLiteral("star"));
        shown.append(icon);
    }
    EXPECT_EQ(shown.size(), 12);

    QTest::mouseClick(sheet->findChild<QToolButton*>(QStringLiteral("icon:mountain.2")), Qt::LeftButton);
    EXPECT_EQ(sheet->icon(), QStringLiteral("mountain.2"));
    EXPECT_TRUE(sheet->findChild<QToolButton*>(QStringLiteral("icon:mountain.2"))->isChecked());
    // The choice is exclusive: checking one icon must uncheck the one before, or the sheet would
    // highlight two while storing one.
    EXPECT_FALSE(sheet->findChild<QToolButton*>(QStringLiteral("icon:star"))->isChecked());

    // The key goes to the sheet and not to the name field, so Return has to save wherever it
    // arrives.
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    waitUntilClosed(*sheet);
    ASSERT_EQ(collections().size(), 1);
    EXPECT_EQ(collections()[0].icon, QStringLiteral("mountain.2"));
}

// A screen reader says, and the tooltip shows, what the picture is, never the symbol's
// name; the collection still stores the symbol name.
TEST_F(SaveCollectionSheetTest, IconButtonsAreNamedForWhatTheyShowAndStoreTheirSymbol)
{
    auto sheet = openSheet(QStringLiteral("skyline"));
    // Finds a button by what a screen reader would say. The search stays inside the icon
    // container, because the sheet has other tool buttons, such as the one that suggests a name.
    const auto iconButton = [&](const QString& name) -> QToolButton* {
        for (auto* button : sheet->findChild<QWidget*>(QStringLiteral("iconChoices"))->findChildren<QToolButton*>()) {
            if (button->accessibleName() == name)
                return button;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        const char* symbol;
    };
    for (const Case& c : {Case{"Sun", "sun.max"}, Case{"Mountains", "mountain.2"}, Case{"Building", "building.2"}, Case{"Star", "star"}}) {
        SCOPED_TRACE(c.name);
        QToolButton* button = iconButton(QString::fromLatin1(c.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(IconProvider::symbolOf(button), QLatin1String(c.symbol));
        EXPECT_EQ(button->toolTip(), QLatin1String(c.name));
    }

    QSet<QString> names;
    for (const SaveCollectionSheet::IconChoice& choice : SaveCollectionSheet::iconChoices()) {
        SCOPED_TRACE(choice.symbol.toStdString());
        auto* button = sheet->findChild<QToolButton*>(QStringLiteral("icon:") + choice.symbol);
        ASSERT_NE(button, nullptr);
        // Asks the accessibility interface, which is what assistive technology reads, and not only
        // the widget's own property.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(read);
        const QString name = read->text(QAccessible::Name);
        // A word or two, no symbol name ("sun.max") and no markup.
        EXPECT_FALSE(name.isEmpty());
        EXPECT_NE(name, choice.symbol);
        EXPECT_FALSE(name.contains(QLatin1Char('.')) || name.contains(QLatin1Char('<'))) << name.toStdString();
        EXPECT_EQ(button->toolTip(), name);
        EXPECT_EQ(SaveCollectionSheet::iconName(choice.symbol), name);
        names.insert(name);
    }
    // A set drops duplicates, so two icons that shared a name would leave it smaller than the list
    // of choices.
    EXPECT_EQ(names.size(), SaveCollectionSheet::iconChoices().size()) << "every icon has a name of its own";
    // A symbol that is not among the choices gives an empty name. In Qt a null and an empty
    // QString compare equal, so either passes.
    EXPECT_EQ(SaveCollectionSheet::iconName(QStringLiteral("trash")), QString());

    QTest::mouseClick(iconButton(QStringLiteral("Building")), Qt::LeftButton);
    QTest::keyClick(sheet.get(), Qt::Key_Return);
    waitUntilClosed(*sheet);
    ASSERT_EQ(collections().size(), 1);
    EXPECT_EQ(collections()[0].icon, QStringLiteral("building.2"));
}

TEST_F(SaveCollectionSheetTest, EscapeAndCancelWriteNothing)
{
    auto sheet = openSheet(QStringLiteral("beach"));
    // Nothing is waited for between the key and the checks: rejecting has to hide the sheet within
    // the event itself.
    QTest::keyClick(nameField(*sheet), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);

    auto again = openSheet(QStringLiteral("beach"));
    QTest::mouseClick(again->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
    EXPECT_FALSE(again->isVisible());
    // A write of our own, queued behind any the sheets asked for: once it is done, so are they.
    database.pool->writeSync([](db::Connection&) {});
    EXPECT_TRUE(collections().isEmpty());
}

// Asks for the save three times: by Return, by Return again and by calling save() directly. The
// direct call does not pass through the disabled button, so save() itself has to turn away a
// second request while isSaving() holds.
TEST_F(SaveCollectionSheetTest, PressingSaveAgainBeforeTheWriteEndsWritesOneRow)
{
    auto sheet = openSheet(QStringLiteral("beach"));
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    EXPECT_TRUE(sheet->isSaving());
    EXPECT_FALSE(saveButton(*sheet)->isEnabled());
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    sheet->save();
    waitUntilClosed(*sheet);
    // A write of our own, queued behind any the presses asked for: once it is done, so are they.
    database.pool->writeSync([](db::Connection&) {});
    EXPECT_EQ(collections().size(), 1);
}

// Escape decides the result, and the write that ends later must not change it. If the end of the
// write accepted the sheet after all, `finished` would count 2 or the result would turn to
// Accepted. The row is stored all the same, as closing does not call the write back.
TEST_F(SaveCollectionSheetTest, EscapeDuringTheWriteClosesAtOnceAndTheWriteStillEndsOnce)
{
    auto sheet = openSheet(QStringLiteral("beach"));
    int finished = 0;
    QObject::connect(sheet.get(), &QDialog::finished, [&] { ++finished; });
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    QTest::keyClick(nameField(*sheet), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    // Waits for the saving alone, because the sheet is hidden already.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSaving(); }, 5000));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_EQ(collections().size(), 1);
}

TEST_F(SaveCollectionSheetTest, AFailedWriteKeepsTheSheetOpenWithItsErrorAndSaveWorksAgain)
{
    refuseCollections("the disk is full");
    auto sheet = openSheet(QStringLiteral("beach"));
    nameField(*sheet)->setText(QStringLiteral("Beach days"));
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSaving(); }, 5000));

    EXPECT_TRUE(sheet->isVisible());
    // The message is the general one; the trigger's "the disk is full" does not reach the user.
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The collection could not be saved: Vellumtrove can't save changes to its catalogue right now."));
    EXPECT_TRUE(saveButton(*sheet)->isEnabled());
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("Beach days"));
    EXPECT_TRUE(collections().isEmpty());

    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_collections")); });
    QTest::mouseClick(saveButton(*sheet), Qt::LeftButton);
    // Checked before the wait, so the old error has to go when the new attempt starts and not only
    // when it succeeds.
    EXPECT_TRUE(sheet->errorText().isEmpty());
    waitUntilClosed(*sheet);
    ASSERT_EQ(collections().size(), 1);
    EXPECT_EQ(collections()[0].name, QStringLiteral("Beach days"));
}

// Checks both a scripted model that reports itself unavailable, which also records requests, and
// the default of openSheet. The request list shows that the model was not even asked.
TEST_F(SaveCollectionSheetTest, WithoutALanguageModelThereIsNoSuggestion)
{
    auto model = std::make_shared<ScriptedLanguageModel>(/*available*/ false);
    auto sheet = openSheet(QStringLiteral("beach"), model);
    EXPECT_FALSE(sheet->canSuggestNames());
    EXPECT_FALSE(suggestButton(*sheet)->isVisible());
    // A suggestion is asked for, if at all, while the sheet is shown.
    EXPECT_FALSE(sheet->isSuggestingName());
    EXPECT_TRUE(model->requests().isEmpty());
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("beach"));
    EXPECT_TRUE(saveButton(*sheet)->isEnabled());

    // The shipped model is the unavailable one.
    auto shipped = openSheet(QStringLiteral("beach"));
    EXPECT_FALSE(shipped->canSuggestNames());
    EXPECT_FALSE(suggestButton(*shipped)->isVisible());
}

TEST_F(SaveCollectionSheetTest, TheModelsSuggestionReplacesTheNameOncePerOpening)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    // The answer comes wrapped in quotes with a full stop, and the field later reads "Golden
    // Beach", so the sheet cleans it first. The 150 ms delay leaves time to check the state while
    // the model works.
    model->answerOtherwise(ScriptedLanguageModel::Answer::text(QStringLiteral("\"Golden Beach.\""), 150ms));
    auto sheet = openSheet(QStringLiteral("beach sunset"), model);

    // While the model thinks: Save and Return wait, the name can be typed, Escape would still close.
    EXPECT_TRUE(sheet->isSuggestingName());
    EXPECT_FALSE(saveButton(*sheet)->isEnabled());
    EXPECT_FALSE(suggestButton(*sheet)->isVisible());
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("suggestingNameIndicator"))->isVisible());
    nameField(*sheet)->setText(QStringLiteral("typed meanwhile"));
    QTest::keyClick(nameField(*sheet), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->isSaving());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSuggestingName(); }, 5000));
    // The suggestion wins over "typed meanwhile": text entered while the model works is replaced
    // when its answer arrives.
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("Golden Beach"));
    EXPECT_TRUE(saveButton(*sheet)->isEnabled());
    EXPECT_TRUE(suggestButton(*sheet)->isVisible());
    EXPECT_EQ(suggestButton(*sheet)->toolTip(), QStringLiteral("Suggest a short name with on-device AI"));
    ASSERT_EQ(model->requests().size(), 1);
    EXPECT_EQ(model->requests()[0].prompt, QStringLiteral("beach sunset"));

    // Showing the same sheet again asks nothing more; the button asks again.
    sheet->hide();
    sheet->show();
    // A suggestion is asked for, if at all, while the sheet is shown.
    EXPECT_FALSE(sheet->isSuggestingName());
    EXPECT_EQ(model->requests().size(), 1);
    // The scripted answer stays the same, so the field is changed first. Otherwise "Golden Beach"
    // would be there whether or not the second answer was applied.
    nameField(*sheet)->setText(QStringLiteral("mine"));
    QTest::mouseClick(suggestButton(*sheet), Qt::LeftButton);
    // Waits for the request count as well, since "not suggesting" is also true before a request
    // has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->requests().size() == 2 && !sheet->isSuggestingName(); }, 5000));
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("Golden Beach"));

    // A new presentation suggests once more.
    auto reopened = openSheet(QStringLiteral("beach sunset"), model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->requests().size() == 3 && !reopened->isSuggestingName(); }, 5000));
}

// A failed suggestion is silent: no error text, the search text still in the field, and Save
// usable again. Only a failed write is worth a message.
TEST_F(SaveCollectionSheetTest, NoSuggestionLeavesTheFieldAsItWas)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answerOtherwise(ScriptedLanguageModel::Answer::failing(QStringLiteral("the model is busy")));
    auto sheet = openSheet(QStringLiteral("beach"), model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->isSuggestingName(); }, 5000));
    EXPECT_EQ(nameField(*sheet)->text(), QStringLiteral("beach"));
    EXPECT_TRUE(sheet->errorText().isEmpty());
    EXPECT_TRUE(saveButton(*sheet)->isEnabled());
}

TEST_F(SaveCollectionSheetTest, Screenshot)
{
    auto sheet = openSheet(QStringLiteral("camera:\"FX3\" golden hour -rain"));
    QTest::qWait(20);
    test::keepScreenshot(*sheet, QStringLiteral("save-collection-sheet.png"));

    auto model = std::make_shared<ScriptedLanguageModel>();
    model->answerOtherwise(ScriptedLanguageModel::Answer::text(QStringLiteral("Golden Hour FX3")));
    auto suggested = openSheet(QStringLiteral("camera:\"FX3\" golden hour -rain"), model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !suggested->isSuggestingName(); }, 5000));
    // Picks an icon other than the default, so the second picture shows a moved highlight together
    // with a suggested name.
    QTest::mouseClick(suggested->findChild<QToolButton*>(QStringLiteral("icon:sun.max")), Qt::LeftButton);
    test::keepScreenshot(*suggested, QStringLiteral("save-collection-sheet-suggested.png"));
}

} // namespace
} // namespace vt
