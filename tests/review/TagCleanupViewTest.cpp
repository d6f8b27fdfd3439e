/*
 * Drives the sheet for managing tags against a real catalogue: which tags and duplicate pairs it
 * shows, and what merging, filing under a parent, failing and closing do. The fixture puts tags on
 * clips, opens the sheet and waits for its first load, so tags are set up before the sheet is
 * opened. Tests then act through the widgets, wait until the sheet's total of completed loads has
 * gone up, and compare what it shows with rows read straight from the database. Where the state
 * during a change matters, the catalogue's writer is kept busy first.
 */
#include "review/DuplicatePairList.h"
#include "review/TagCleanupView.h"
#include "review/TagHierarchyList.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/db/Record.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/WrappedText.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Holds one library of twelve clips, at positions 0 to 11. Tests pick ranges of them that don't
// overlap when two tags' counts must add up after a merge.
class TagCleanup : public test::UiCatalogueFixture {
protected:
    TagCleanup()
    {
        // The default locale is global to the process, so the destructor puts the earlier one back
        // for the tests that follow.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        IconProvider::installFallbackTheme();
        library = catalogue.addLibrary(QStringLiteral("Shoot"));
        clips = catalogue.addClips(library, 12);
    }
    ~TagCleanup() override { QLocale::setDefault(m_previousLocale); }

    /// A tag on the first `uses` clips from `from` on.
    Tag tagged(const QString& name, int uses, int from = 0)
    {
        const Tag tag = catalogue.addTag(name);
        // For example, 2 uses from 5 on take clips 5 and 6. The range is cut off at the twelfth
        // clip, so from + uses must stay within 12 for the tag to get the uses asked for.
        if (uses > 0)
            catalogue.tagClips(tag, clips.mid(from, uses));
        // This is the tag as it was before its clips were linked; use reload() to see its present
        // state.
        return tag;
    }

    // Passing no parent puts the tag back at the top level. The call waits for the filing to end,
    // so a sheet opened afterwards loads the new place.
    void file(const Tag& tag, const std::optional<QUuid>& parent)
    {
        blockingWait(catalogue.tags.setParent(parent, tag.id));
    }

    // Returns after the first load has ended, whether it succeeded or failed, so the lists can be
    // read at once and the next load is number 2.
    std::unique_ptr<TagCleanupView> openSheet()
    {
        auto sheet = std::make_unique<TagCleanupView>(catalogue.tags, std::make_shared<UnavailableWordEmbeddings>(), dialogs);
        sheet->show();
        waitForLoads(*sheet, 1);
        return sheet;
    }

    // The number is the sheet's total since it was opened, not how many more to wait for. A failed
    // assertion here leaves only this helper: the test is marked failed but carries on.
    static void waitForLoads(const TagCleanupView& sheet, int loads)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.completedLoads() >= loads && !sheet.isWorking(); }, 10000));
    }

    /// A row of the tag list, found by its tag's name.
    struct Row {
        TagHierarchyList* list = nullptr;
        // Stays -1 when no row has the name. It is a plain position taken at look-up, so after a
        // reload that reorders the list it may mean another tag; look the row up again then.
        int index = -1;

        explicit operator bool() const { return index >= 0; }
        QString data(int role) const { return list->tags().index(index).data(role).toString(); }
        QString path() const { return data(TagHierarchyModel::PathTextRole); }
        QString parentTitle() const { return data(TagHierarchyModel::ParentTitleRole); }
        QMenu* parentMenu() const { return list->parentMenu(index); }
    };
    static TagHierarchyList* tagList(const TagCleanupView& sheet)
    {
        return sheet.findChild<TagHierarchyList*>(QStringLiteral("tagHierarchyList"));
    }
    static int rowCount(const TagCleanupView& sheet) { return tagList(sheet)->tags().rowCount(); }
    // Gives the first row with this display name. The list is set even when nothing matches, so
    // test the result before reading its data.
    static Row row(const TagCleanupView& sheet, const QString& name)
    {
        TagHierarchyList* list = tagList(sheet);
        for (int i = 0; i < list->tags().rowCount(); ++i)
            if (list->tags().tag(i).displayName == name)
                return {list, i};
        return {list, -1};
    }
    // One text for a row, in list order, such as "Harbour 7", so a single comparison covers both
    // the order and the counts.
    static QStringList rowNames(const TagCleanupView& sheet)
    {
        QStringList names;
        TagHierarchyList* list = tagList(sheet);
        for (int i = 0; i < list->tags().rowCount(); ++i)
            names.append(list->tags().tag(i).displayName + QLatin1Char(' ') + Row{list, i}.data(TagHierarchyModel::UsesTextRole));
        return names;
    }
    static QStringList menuItems(const Row& row)
    {
        // The menu is never popped up here, so the signal is sent by hand to run whatever prepares
        // the items on opening.
        Q_EMIT row.parentMenu()->aboutToShow();
        QStringList items;
        for (QAction* action : row.parentMenu()->actions())
            items.append(action->isSeparator() ? QStringLiteral("--") : action->text());
        return items;
    }
    // Triggers the first action whose text matches exactly. A missing item is recorded as a
    // failure without ending the test, so a later wait for the reload may fail too.
    static void choose(const Row& row, const QString& item)
    {
        Q_EMIT row.parentMenu()->aboutToShow();
        for (QAction* action : row.parentMenu()->actions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no item " << item.toStdString();
    }
    static DuplicatePairList* pairList(const TagCleanupView& sheet) { return sheet.findChild<DuplicatePairList*>(QStringLiteral("duplicatePairList")); }
    static void clickMerge(const TagCleanupView& sheet, int row)
    {
        DuplicatePairList* list = pairList(sheet);
        // The click goes to the viewport, since that is where an item view takes its mouse events,
        // and the button's rectangle is used in the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->mergeButtonRect(row).center());
    }
    // The merge buttons, the rows' pull-downs and the control that stands for the current
    // row's pull-down (the one the keyboard and a screen reader reach).
    static bool everyControlDisabled(const TagCleanupView& sheet)
    {
        return pairList(sheet)->isWorking() && tagList(sheet)->isWorking() && !tagList(sheet)->pullDown()->isEnabled();
    }
    // Not the plain opposite of everyControlDisabled(): when only some of the controls are
    // blocked, both return false, so a half-updated sheet fails either check.
    static bool everyControlEnabled(const TagCleanupView& sheet)
    {
        return !pairList(sheet)->isWorking() && !tagList(sheet)->isWorking() && tagList(sheet)->pullDown()->isEnabled();
    }

    // Reads the stored row and not the sheet's copy. The id must have a row; a tag merged away
    // still has one, with deletedAt set.
    Tag reload(const QUuid& id)
    {
        return *database.pool->readSync([&](db::Connection& db) { return db::fetchOne<Tag>(db, QStringLiteral("WHERE id = ?"), db::args(id)); });
    }
    QStringList aliases(const QUuid& id)
    {
        QStringList words;
        database.pool->readSync([&](db::Connection& db) {
            db.forEachRow(QStringLiteral("SELECT alias FROM tag_alias WHERE tag_id = ? ORDER BY alias"), db::args(id),
                          [&](const db::Row& r) { words.append(r.at<QString>(0)); });
        });
        return words;
    }
    // Counts the stored links between clips and the tag, independently of the usage count the
    // sheet displays.
    qint64 links(const QUuid& id)
    {
        return *database.pool->readSync(
            [&](db::Connection& db) { return db.fetchValue<qint64>(QStringLiteral("SELECT COUNT(*) FROM asset_tag WHERE tag_id = ?"), db::args(id)); });
    }

    /// Keeps the catalogue's one writer busy for a moment, so that a change started
    /// now is still running when the test looks.
    void occupyWriter()
    {
        // The write is started but not waited for, and sleeps 300 ms on the writer. Call this
        // directly before the change under test, and look at the busy state straight after it. The
        // task is kept in a member so that it outlives this call.
        m_busy.emplace(database.pool->write([](db::Connection&) { QThread::msleep(300); }));
    }

    test::FakeDialogs dialogs;
    Library library;
    QList<Asset> clips;

private:
    // Members are initialised before the constructor's body runs, so this picks up the default
    // locale as it was before en_US was set.
    QLocale m_previousLocale;
    std::optional<QCoro::Task<void>> m_busy;
};

TEST_F(TagCleanup, WithNoTagInUseShowsTheEmptyListAndNoDuplicates)
{
    // Two tags exist but no clip has them, so the empty state is shown to depend on use and not on
    // an empty catalogue.
    tagged(QStringLiteral("Unused"), 0);
    tagged(QStringLiteral("Unused too"), 0);
    auto sheet = openSheet();
    EXPECT_EQ(sheet->size(), QSize(560, 620));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("manageTagsTitle"))->text(), QStringLiteral("Manage Tags"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("allTagsInUseTitleText"))->text(), QStringLiteral("All tags in use"));
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("noTagsText"))->isHidden());
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("hierarchyHint"))->isHidden());
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("possibleDuplicates"))->isHidden());
    EXPECT_EQ(rowCount(*sheet), 0);
    EXPECT_EQ(sheet->tags().size(), 2); // loaded, just not in use
}

TEST_F(TagCleanup, DoneAndReturnCloseTheSheet)
{
    tagged(QStringLiteral("Beach"), 2);
    tagged(QStringLiteral("Beaches"), 1, 5);
    for (const bool byKey : {false, true}) {
        auto sheet = openSheet();
        // Without a pair on show there would be nothing for a stray Return to merge, and the last
        // check would prove nothing.
        ASSERT_EQ(pairList(*sheet)->pairs().size(), 1);
        // In a dialog, Return can press an auto-default button. Only Done may be one, or Return
        // could set off another button of the sheet.
        for (QPushButton* button : sheet->findChildren<QPushButton*>())
            EXPECT_EQ(button->autoDefault(), button->objectName() == QStringLiteral("doneButton"));
        if (byKey)
            QTest::keyClick(sheet.get(), Qt::Key_Return);
        else
            sheet->findChild<QPushButton*>(QStringLiteral("doneButton"))->click();
        EXPECT_FALSE(sheet->isVisible()) << byKey;
        EXPECT_EQ(sheet->result(), QDialog::Accepted) << byKey;
        EXPECT_FALSE(reload(sheet->tags().at(1).suggestion.id).deletedAt) << "Return must not merge";
    }
}

TEST_F(TagCleanup, ListsTheTagsInUseMostUsedFirstWithTheirCounts)
{
    tagged(QStringLiteral("Forest"), 2);
    tagged(QStringLiteral("Harbour"), 7);
    tagged(QStringLiteral("Unused"), 0);
    // Clips 4 and 5, so Desert ties with Forest at two uses without sharing a clip with it.
    tagged(QStringLiteral("Desert"), 2, 4);
    auto sheet = openSheet();
    const QStringList listed = rowNames(*sheet);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0], QStringLiteral("Harbour 7"));
    // Equal counts keep the order the load gave them.
    QStringList loadOrder;
    // The expected order of the tie is taken from the sheet's own loaded tags, so the test holds
    // whichever of the two the load puts first.
    for (const TagRepository::TagWithWords& entry : sheet->tags())
        if (entry.suggestion.usageCount == 2)
            loadOrder.append(entry.suggestion.displayName + QStringLiteral(" 2"));
    EXPECT_EQ(listed.mid(1), loadOrder);
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("hierarchyHint"))->isHidden());
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("noTagsText"))->isHidden());
    // A tag that is not in use is left out of the rows and is not offered as a parent either.
    EXPECT_FALSE(menuItems(row(*sheet, QStringLiteral("Forest"))).contains(QStringLiteral("Unused")));
}

TEST_F(TagCleanup, AListLongerThanOneBatchIsShownWhole)
{
    // Tags in use straight in the catalogue: 250 rows are built over several turns.
    database.pool->writeSync([](db::Connection& db) {
        // The counts are all different and are inserted in rising order, so the list has to turn
        // them round: tag-250 comes first and tag-1 last. With the size checked as well, a lost
        // batch would show.
        for (int i = 1; i <= 250; ++i) {
            Tag tag;
            tag.id = QUuid::createUuid();
            tag.canonicalKey = QStringLiteral("tag-%1").arg(i);
            // The count is written directly, with no clip linked to the tag.
            tag.usageCount = i;
            tag.createdAt = tag.updatedAt = test::CatalogueBuilder::at(0);
            db::insert(db, tag);
        }
    });
    auto sheet = openSheet();
    const QStringList listed = rowNames(*sheet);
    ASSERT_EQ(listed.size(), 250);
    EXPECT_EQ(listed.first(), QStringLiteral("tag-250 250"));
    EXPECT_EQ(listed.last(), QStringLiteral("tag-1 1"));
}

TEST_F(TagCleanup, MergingFoldsTheLessUsedTagAwayAndReloads)
{
    // Sunset has clips 0 to 4 and Sunsets clips 5 and 6. As none is shared, the kept tag must end
    // with 5 + 2 = 7 links.
    const Tag sunset = tagged(QStringLiteral("Sunset"), 5);
    const Tag sunsets = tagged(QStringLiteral("Sunsets"), 2, 5);
    const Tag dusk = tagged(QStringLiteral("Dusk light"), 1, 9);
    // Filed under the tag that will be merged away, to see that its child is moved along and not
    // left under a deleted parent.
    file(dusk, sunsets.id);
    auto sheet = openSheet();

    auto* section = sheet->findChild<QWidget*>(QStringLiteral("possibleDuplicates"));
    ASSERT_FALSE(section->isHidden());
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("possibleDuplicatesTitleText"))->text(), QStringLiteral("Possible duplicates"));
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("possibleDuplicatesText"))->text(),
              QStringLiteral("These tags look like they mean the same thing. Merging moves every clip onto one tag and keeps the other as a search alias."));
    DuplicatePairList* list = pairList(*sheet);
    ASSERT_EQ(list->pairs().size(), 1);
    const TagCleanupView::DuplicatePair& pair = list->pairs()[0];
    EXPECT_EQ(pair.kept().displayName + DuplicatePairList::usesText(pair.kept()), QStringLiteral("Sunset(5)"));
    EXPECT_EQ(pair.mergedAway().displayName + DuplicatePairList::usesText(pair.mergedAway()), QStringLiteral("Sunsets(2)"));
    EXPECT_EQ(IconProvider::symbolOf(list), QStringLiteral("arrow.left"));

    // Without this the merge could be over before the next lines look at the working state.
    occupyWriter();
    clickMerge(*sheet, 0);
    EXPECT_TRUE(sheet->isWorking());
    EXPECT_TRUE(everyControlDisabled(*sheet));
    // Load 1 came with opening the sheet; load 2 is the one that follows the merge.
    waitForLoads(*sheet, 2);
    EXPECT_TRUE(everyControlEnabled(*sheet));

    EXPECT_TRUE(section->isHidden());
    EXPECT_TRUE(sheet->pairs().isEmpty());
    const Tag source = reload(sunsets.id);
    EXPECT_TRUE(source.deletedAt);
    // The merged tag is only marked as deleted, and is left pending so that the change is still to
    // be synced.
    EXPECT_EQ(source.syncState, SyncState::pending);
    EXPECT_EQ(links(sunsets.id), 0);
    EXPECT_EQ(links(sunset.id), 7);
    EXPECT_TRUE(aliases(sunset.id).contains(QStringLiteral("sunsets")));
    // The merged tag's child now sits under the kept tag, and the list shows it.
    EXPECT_EQ(reload(dusk.id).parentID, sunset.id);
    EXPECT_EQ(rowNames(*sheet), (QStringList{QStringLiteral("Sunset 7"), QStringLiteral("Dusk light 1")}));
    EXPECT_EQ(row(*sheet, QStringLiteral("Dusk light")).path(), PlainText::name(sunset.canonicalKey));
}

// From Done, Tab reaches the pairs before the tag list; Return on a pair merges it
// through the sheet, which stays open, and the keys reach nothing while it works.
TEST_F(TagCleanup, APairIsMergedFromTheKeyboard)
{
    const Tag sunset = tagged(QStringLiteral("Sunset"), 5);
    const Tag sunsets = tagged(QStringLiteral("Sunsets"), 2, 5);
    const Tag beach = tagged(QStringLiteral("Beach"), 3, 7);
    const Tag beaches = tagged(QStringLiteral("Beaches"), 1, 10);
    auto sheet = openSheet();
    // Keyboard focus needs an active window; without one, the focus checks below would have
    // nothing to go by.
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    DuplicatePairList* list = pairList(*sheet);
    ASSERT_EQ(list->pairs().size(), 2);
    // The order of the two pairs is not taken for granted: the Beach pair is looked for, and its
    // row decides how often Down is pressed.
    const int beachRow = list->pairs()[0].kept().id == beach.id ? 0 : 1;

    auto* done = sheet->findChild<QPushButton*>(QStringLiteral("doneButton"));
    done->setFocus(Qt::OtherFocusReason);
    // Stops at whichever list gets the focus first, so reaching the tag list before the pairs
    // fails the assertion below. Five presses are the limit, to keep a broken tab order from
    // looping.
    for (int i = 0; i < 5 && QApplication::focusWidget() != list && QApplication::focusWidget() != tagList(*sheet); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list) << "Tab does not reach the pairs before the tag list";

    occupyWriter();
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < beachRow; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_TRUE(everyControlDisabled(*sheet));
    // A second key while the merge runs starts nothing.
    QTest::keyClick(list, Qt::Key_Space);
    waitForLoads(*sheet, 2);
    // The wait accepts two loads or more. Exactly two means that the second key did not start a
    // further merge and its reload.
    EXPECT_EQ(sheet->completedLoads(), 2);
    EXPECT_TRUE(sheet->isVisible()) << "Return closed the sheet";
    EXPECT_TRUE(reload(beaches.id).deletedAt);
    EXPECT_FALSE(reload(sunsets.id).deletedAt);
    EXPECT_FALSE(reload(sunset.id).deletedAt);
    ASSERT_EQ(list->pairs().size(), 1);
    EXPECT_EQ(list->pairs()[0].mergedAway().id, sunsets.id);
}

// A merge that fails says so on the sheet: a refused catalogue write, or
// sidecars that could not be rewritten (the merge itself then stands).
TEST_F(TagCleanup, AFailedMergeIsShownOnTheSheet)
{
    // Renaming the library's folder to this path takes the clips' place on disk away while the
    // catalogue stays usable, so the merge is stored and only the sidecars fail.
    const QString stash = folders.filePath(QStringLiteral("stash"));
    const QString root = folders.filePath(library.name);
    const struct {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        bool merged;
        const char* shown; // empty: the sidecar's own text
    } cases[] = {
        {"catalogue refuses",
         [&] {
             // The trigger aborts updates of the tag table, while reads still work. The merge is
             // refused but the load after it succeeds.
             database.pool->writeSync([](db::Connection& db) {
                 db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tag BEGIN SELECT RAISE(ABORT, 'tags refused'); END"));
             });
         },
         [&] { database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER refuse")); }); }, false,
         "Vellumtrove can't save changes to its catalogue right now."},
        {"folder gone", [&] { ASSERT_TRUE(QDir().rename(root, stash)); }, [&] { ASSERT_TRUE(QDir().rename(stash, root)); }, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same catalogue, and the first leaves its tags unmerged. The case's
        // name in the tag names keeps the two sets apart.
        tagged(QStringLiteral("Sunset %1").arg(c.name), 5);
        const Tag sunsets = tagged(QStringLiteral("Sunsets %1").arg(c.name), 2, 5);
        auto sheet = openSheet();
        auto* error = sheet->findChild<WrappedText*>(QStringLiteral("mergeError"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isHidden());
        const QList<TagCleanupView::DuplicatePair> pairs = pairList(*sheet)->pairs();
        // The pair refused in the first case can still be listed in the second, so the row to
        // click is found by the tag's id and not assumed to be 0.
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.mergedAway().id == sunsets.id; });
        ASSERT_NE(pair, pairs.end());

        c.breakIt();
        log::LogCapture logs;
        clickMerge(*sheet, int(pair - pairs.begin()));
        // A merge that fails is followed by a load too, so the total reaches 2 in both cases.
        waitForLoads(*sheet, 2);
        // Mended before the checks, so that the next case starts from a working catalogue and
        // folder.
        c.mendIt();
        EXPECT_EQ(reload(sunsets.id).deletedAt.has_value(), c.merged);
        EXPECT_TRUE(error->isVisible());
        if (*c.shown)
            EXPECT_EQ(error->text(), QString::fromUtf8(c.shown));
        else
            EXPECT_FALSE(error->text().isEmpty());
        EXPECT_TRUE(logs.messages(QStringLiteral("vocabulary")).join(QLatin1Char('\n')).contains(QStringLiteral("Merging a tag failed")));
    }
}

TEST_F(TagCleanup, AFailedLoadIsShownInPlaceOfTheListUntilALoadSucceeds)
{
    const Tag water = tagged(QStringLiteral("Water"), 3);
    const Tag lake = tagged(QStringLiteral("Lake"), 2, 3);
    tagged(QStringLiteral("Lakes"), 1, 5);
    // Every load reads the aliases; a filing does not write them.
    const auto breakReads = [&] {
        database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("ALTER TABLE tag_alias RENAME TO tag_alias_away")); });
    };
    const auto mendReads = [&] {
        database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("ALTER TABLE tag_alias_away RENAME TO tag_alias")); });
    };
    enum class Failing {
        firstLoad,
        askedReload,
        reloadAfterFiling
    };
    const struct {
        const char* name;
        Failing failing;
    } cases[] = {
        {"the first load", Failing::firstLoad},
        {"a reload", Failing::askedReload},
        {"the reload after a filing", Failing::reloadAfterFiling},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filing case leaves Lake under Water. Putting it back at the top level gives the
        // cases the same start, whatever their order.
        file(lake, std::nullopt);
        // Capturing starts before anything is broken, so that a failure of the very first load is
        // counted too.
        log::LogCapture logs;
        if (c.failing == Failing::firstLoad)
            breakReads();
        auto sheet = openSheet();
        // Running total of the loads expected from this sheet, raised before each further wait.
        // Failed loads count as completed, or these waits would time out.
        int loads = 1;
        if (c.failing == Failing::askedReload) {
            ASSERT_EQ(rowCount(*sheet), 3);
            breakReads();
            sheet->reload();
            waitForLoads(*sheet, ++loads);
        } else if (c.failing == Failing::reloadAfterFiling) {
            ASSERT_EQ(pairList(*sheet)->pairs().size(), 1);
            breakReads();
            choose(row(*sheet, QStringLiteral("Lake")), QStringLiteral("Water"));
            waitForLoads(*sheet, ++loads);
            // The filing itself was stored and only the reload failed, so there is no alert about
            // the filing, just the load error.
            EXPECT_EQ(reload(lake.id).parentID, water.id);
            EXPECT_TRUE(dialogs.alerts.isEmpty());
        }

        // The error, and neither "no tags" nor what an earlier load showed, whose merges and filings would act on stale tags.
        auto* error = sheet->findChild<WrappedText*>(QStringLiteral("loadError"));
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't read its tags right now."));
        EXPECT_EQ(error->accessibleName(), error->text());
        EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("noTagsText"))->isHidden());
        EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("hierarchyHint"))->isHidden());
        EXPECT_TRUE(tagList(*sheet)->isHidden());
        EXPECT_EQ(rowCount(*sheet), 0);
        EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("possibleDuplicates"))->isHidden());
        EXPECT_TRUE(pairList(*sheet)->pairs().isEmpty());
        EXPECT_FALSE(sheet->isWorking());
        // Exactly one message: the failed load is logged, and logged once.
        EXPECT_EQ(logs.messages(QStringLiteral("vocabulary")).filter(QStringLiteral("Loading the tags to manage failed")).size(), 1);
        if (c.failing == Failing::firstLoad)
            test::keepScreenshot(*sheet, QStringLiteral("manage-tags-load-failed.png"));

        mendReads();
        // The same sheet recovers by a plain reload: the error goes, and the three rows and the
        // pair come back.
        sheet->reload();
        waitForLoads(*sheet, ++loads);
        EXPECT_TRUE(error->isHidden());
        EXPECT_EQ(rowCount(*sheet), 3);
        EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("hierarchyHint"))->isHidden());
        EXPECT_EQ(pairList(*sheet)->pairs().size(), 1);
        EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("possibleDuplicates"))->isHidden());
    }
}

TEST_F(TagCleanup, ClosingTheSheetDuringAMergeLetsTheMergeFinish)
{
    tagged(QStringLiteral("Sunset"), 5);
    const Tag sunsets = tagged(QStringLiteral("Sunsets"), 2, 5);
    auto sheet = openSheet();
    ASSERT_EQ(pairList(*sheet)->pairs().size(), 1);
    occupyWriter();
    clickMerge(*sheet, 0);
    // Makes sure that the merge is still under way when the sheet is closed; otherwise the test
    // would pass without covering that.
    ASSERT_TRUE(sheet->isWorking());
    sheet->close();
    // The sheet is destroyed here with the merge unfinished, so the merge must be able to end
    // without it.
    sheet.reset();
    // With no sheet left to ask, the database is polled until the tag is marked as deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reload(sunsets.id).deletedAt.has_value(); }, 10000));
    letWorkEnd(); // the merge's reload finds no sheet
}

TEST_F(TagCleanup, FilingThroughARowsMenuMovesTheTagAndReloads)
{
    const Tag water = tagged(QStringLiteral("Water"), 3);
    const Tag lake = tagged(QStringLiteral("Lake"), 2, 3);
    tagged(QStringLiteral("Unused"), 0);
    auto sheet = openSheet();
    // Lake's menu offers neither Lake itself nor the tag without uses.
    EXPECT_EQ(menuItems(row(*sheet, QStringLiteral("Lake"))), (QStringList{QStringLiteral("Top level"), QStringLiteral("--"), QStringLiteral("Water")}));
    EXPECT_EQ(row(*sheet, QStringLiteral("Lake")).parentTitle(), QStringLiteral("Top level"));

    occupyWriter();
    choose(row(*sheet, QStringLiteral("Lake")), QStringLiteral("Water"));
    EXPECT_TRUE(everyControlDisabled(*sheet));
    waitForLoads(*sheet, 2);
    EXPECT_EQ(reload(lake.id).parentID, water.id);
    const Row lakeRow = row(*sheet, QStringLiteral("Lake"));
    EXPECT_EQ(lakeRow.path(), PlainText::name(water.canonicalKey));
    EXPECT_EQ(lakeRow.parentTitle(), water.canonicalKey);
    // Lake is now below Water, so offering it as Water's parent would close a circle. With no
    // other tag in use, the separator goes as well.
    EXPECT_EQ(menuItems(row(*sheet, QStringLiteral("Water"))), QStringList{QStringLiteral("Top level")});
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // The row found above can be used again, as no load has come between.
    choose(lakeRow, QStringLiteral("Top level"));
    waitForLoads(*sheet, 3);
    EXPECT_EQ(reload(lake.id).parentID, std::nullopt);
    EXPECT_EQ(row(*sheet, QStringLiteral("Lake")).parentTitle(), QStringLiteral("Top level"));
}

TEST_F(TagCleanup, FilingATagUnderTheBottomOfItsLongChainIsRefusedWithAnAlert)
{
    // t0 > t1 > … > t9: t9's path holds only its eight nearest ancestors, so t0's menu offers it.
    QList<Tag> chain;
    // A tag is filed under the one made just before it, so t0 ends at the top and t9 nine levels
    // below.
    for (int i = 0; i < 10; ++i) {
        chain.append(tagged(QStringLiteral("t%1").arg(i), 1, i));
        if (i > 0)
            file(chain[i], chain[i - 1].id);
    }
    auto sheet = openSheet();
    const Row top = row(*sheet, QStringLiteral("t0"));
    ASSERT_TRUE(top);
    const QStringList offered = menuItems(top);
    // Top level, the separator and t9. The eight nearest ancestors of t8 are t7 to t0, so t8 is
    // known to lie under t0 and left out, as are t1 to t7. Those of t9 are t8 to t1, without t0,
    // so t9 slips through and the refusal has to come from the filing.
    ASSERT_EQ(offered.size(), 3) << offered.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(offered[2].endsWith(QStringLiteral("t9")));

    // Triggered by position, because only the end of the item's text is checked above.
    top.parentMenu()->actions().at(2)->trigger();
    // The refused filing is followed by a load as well, which brings the total to 2.
    waitForLoads(*sheet, 2);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("That tag can't go there"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("A tag can't be filed under itself or under one of its own sub-tags."));
    EXPECT_EQ(dialogs.alerts[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(sheet->hierarchyError(), std::nullopt); // OK dismissed it
    EXPECT_EQ(reload(chain[0].id).parentID, std::nullopt);
    EXPECT_TRUE(everyControlEnabled(*sheet));
}

TEST_F(TagCleanup, ShowsTheTagListBeforeThePairsAndBothSectionsInAScreenshot)
{
    tagged(QStringLiteral("Sunset"), 5);
    tagged(QStringLiteral("Sunsets"), 2, 5);
    const Tag nature = tagged(QStringLiteral("Nature"), 4, 2);
    const Tag mountains = tagged(QStringLiteral("Mountains"), 3, 6);
    // Holds both tags and an ampersand, characters that rich text or a mnemonic would swallow if
    // the name were not shown as plain text.
    tagged(QStringLiteral("<b>R&D</b>"), 1, 11);
    file(mountains, nature.id);
    auto sheet = openSheet();
    ASSERT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("possibleDuplicates"))->isHidden());
    // The name is drawn as it stands, never as markup.
    EXPECT_EQ(row(*sheet, QStringLiteral("<b>R&D</b>")).data(Qt::DisplayRole), PlainText::name(QStringLiteral("<b>R&D</b>")));
    test::keepScreenshot(*sheet, QStringLiteral("manage-tags.png"));
}

} // namespace
} // namespace vt
