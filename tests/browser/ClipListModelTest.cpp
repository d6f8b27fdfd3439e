/*
 * Checks that a Qt list model of clips keeps its rows, its id look-up and its records in step as
 * the list shown changes. Ids decide the rows and records are attached to them, so the tests pass
 * in whole lists, bare ids or pages of records, then compare both the signals sent and the answers
 * the model gives. Signal spies are attached only after the starting list is set, so the counts
 * cover just the change under test. The later tests cover what views read from a row: accessible
 * text, duplicate marks and the files a drag carries. The drag tests work on real files in scratch
 * folders, because a path yields a URL only if its file exists.
 */
#include "browser/ClipListModel.h"

#include "catalogue/LibraryRepository.h"
#include "catalogue/RecordMappings.h"
#include "platform/Coro.h"
#include "platform/SecurityScopedAccess.h"
#include "scanning/LibraryAvailability.h"
#include "support/ItemIds.h"
#include "support/ScratchEnvironment.h"
#include "support/StoredPathCases.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

// Every call draws a new random id, so two clips made with one name are still different clips,
// though they share path and fingerprint. "a.mov" gives the path "Card/a.mov" and the fingerprint
// "fp-a.mov". Media is not set, which the case without a media row relies on.
AssetListItem clip(const QString& name, AssetAvailability availability = AssetAvailability::online)
{
    AssetListItem item;
    item.asset.id = QUuid::createUuid();
    item.asset.relativePath = QStringLiteral("Card/") + name;
    item.asset.filename = name;
    item.asset.fingerprint = QStringLiteral("fp-") + name;
    item.asset.availability = availability;
    return item;
}

// Names count up from zero, so clips(3) holds c0.mov, c1.mov and c2.mov. A second call gives the
// same names with new ids; a test that needs the same clips again must keep the list.
QList<AssetListItem> clips(int count, const QString& prefix = QStringLiteral("c"))
{
    QList<AssetListItem> items;
    for (int i = 0; i < count; ++i)
        items.append(clip(prefix + QString::number(i) + QStringLiteral(".mov")));
    return items;
}

using test::idsOf;

// What the model told its views while it changed.
struct Changes {
    // The spies record from construction on, so build this after the model has its starting list
    // and before the change to be watched.
    explicit Changes(ClipListModel& model)
        : resets(&model, &QAbstractItemModel::modelReset)
        , inserts(&model, &QAbstractItemModel::rowsInserted)
        , removals(&model, &QAbstractItemModel::rowsRemoved)
        , refreshes(&model, &QAbstractItemModel::dataChanged)
    {
    }
    // The [first, last] rows of each signal.
    static std::vector<std::pair<int, int>> spans(const QSignalSpy& spy, int first = 1, int last = 2)
    {
        std::vector<std::pair<int, int>> out;
        for (const QList<QVariant>& call : spy) {
            // Row signals carry (parent, first, last), so their rows are arguments 1 and 2.
            // dataChanged carries two model indexes as arguments 0 and 1, and callers pass 0 for
            // `first` to have the rows read from those.
            if (first == 1)
                out.emplace_back(call.at(1).toInt(), call.at(2).toInt());
            else
                out.emplace_back(call.at(0).toModelIndex().row(), call.at(1).toModelIndex().row());
        }
        return out;
    }
    QSignalSpy resets, inserts, removals, refreshes;
};

using Spans = std::vector<std::pair<int, int>>;

TEST(ClipListModel, KeepsTheRowsThatStayWhenTheListChanges)
{
    const QList<AssetListItem> base = clips(6);
    const AssetListItem fresh = clip(QStringLiteral("new.mov"));
    const AssetListItem other = clip(QStringLiteral("other.mov"));
    QList<AssetListItem> prepended = base;
    prepended.prepend(fresh);
    QList<AssetListItem> appended = base + clips(3, QStringLiteral("page2-"));
    // Row 2 gets a different id, so two rows stay in front of it and three behind. The model
    // should take out and put in that single row and leave the other five alone.
    QList<AssetListItem> middleChanged = base;
    middleChanged[2] = other;
    QList<AssetListItem> middleRemoved = base;
    middleRemoved.remove(3, 2);
    QList<AssetListItem> insertedNearTop = base;
    insertedNearTop.insert(1, fresh);
    QList<AssetListItem> topRemoved = base.mid(1);

    struct Case {
        const char* name;
        QList<AssetListItem> next;
        // Removed rows are numbered in the old list and inserted rows in the new one. Replacing
        // all six clips by two therefore gives {0, 5} and {0, 1}. Each list holds at most one
        // span, because a change is reported as one run of rows.
        Spans removed;
        Spans inserted;
    };
    const Case cases[] = {
        {"same ids", base, {}, {}},
        {"one clip prepended", prepended, {}, {{0, 0}}},
        {"a page appended", appended, {}, {{6, 8}}},
        {"one clip in the middle replaced", middleChanged, {{2, 2}}, {{2, 2}}},
        {"two clips in the middle removed", middleRemoved, {{3, 4}}, {}},
        {"one clip inserted under the first", insertedNearTop, {}, {{1, 1}}},
        {"the first clip removed", topRemoved, {{0, 0}}, {}},
        {"everything replaced", clips(2, QStringLiteral("x")), {{0, 5}}, {{0, 1}}},
        {"emptied", {}, {{0, 5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so each change starts from the same six rows and a failure
        // can't carry over into the next case.
        ClipListModel model;
        model.setItems(base);
        Changes changes(model);
        model.setItems(c.next);
        // A reset would make views drop their selection and persistent indexes, even for the rows
        // that stay.
        EXPECT_EQ(changes.resets.count(), 0);
        EXPECT_EQ(Changes::spans(changes.removals), c.removed);
        EXPECT_EQ(Changes::spans(changes.inserts), c.inserted);
        EXPECT_EQ(model.ids(), idsOf(c.next));
        for (int row = 0; row < c.next.size(); ++row) {
            // The null test comes first because item() returns no record for some rows. ASSERT
            // ends the whole test here, so the cases after a mismatch don't run.
            ASSERT_TRUE(model.item(row) && *model.item(row) == c.next.at(row)) << row;
            EXPECT_EQ(model.row(c.next.at(row).id()), row);
        }
        // Looks for rows left behind in the look-up: an id that is gone must give -1, not the row
        // it used to have.
        for (const AssetListItem& item : base) {
            if (!c.next.contains(item)) {
                EXPECT_EQ(model.row(item.id()), -1) << "a clip that left has no row";
            }
        }
    }
}

// Rows are found by a look-up that follows every update, so it must stay right however
// the updates add up: each step's rows are checked against a search of the list.
TEST(ClipListModel, FindsTheRowOfEveryIdAfterASeriesOfUpdates)
{
    auto fresh = [](int count) {
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i)
            ids.append(QUuid::createUuid());
        return ids;
    };
    QList<QUuid> ids = fresh(10);
    // Copied out now, because the steps change `ids` and row 4 soon holds another id.
    const QUuid repeated = ids.at(4);
    struct Step {
        const char* name;
        std::function<void(QList<QUuid>&)> change;
    };
    // The steps build on each other, so their order matters. By the time the id is repeated, its
    // first row has moved from 4 to 9, and the copy goes in at row 14. The next prepend shifts the
    // two to 10 and 15. Removing row 10 then leaves only the later one, now at row 14, which the
    // look-up has to find. Prepending l.at(6) does the reverse: that id now has rows 0 and 7, and
    // its first row moves up.
    const Step steps[] = {
        {"one prepended", [&](QList<QUuid>& l) { l.prepend(fresh(1).first()); }},
        {"three prepended", [&](QList<QUuid>& l) { l = fresh(3) + l; }},
        {"a page appended", [&](QList<QUuid>& l) { l += fresh(5); }},
        {"two removed at the top", [](QList<QUuid>& l) { l.remove(0, 2); }},
        {"two inserted near the top", [&](QList<QUuid>& l) { l = l.mid(0, 2) + fresh(2) + l.mid(2); }},
        {"three removed near the end", [](QList<QUuid>& l) { l.remove(l.size() - 5, 3); }},
        {"the last moved to the top", [](QList<QUuid>& l) { l.prepend(l.takeLast()); }},
        {"an id repeated further down", [&](QList<QUuid>& l) { l.insert(l.size() - 2, repeated); }},
        {"one prepended while an id repeats", [&](QList<QUuid>& l) { l.prepend(fresh(1).first()); }},
        {"the earlier of the repeated rows removed", [&](QList<QUuid>& l) { l.removeAt(l.indexOf(repeated)); }},
        {"one prepended again", [&](QList<QUuid>& l) { l.prepend(fresh(1).first()); }},
        {"an earlier id prepended again", [&](QList<QUuid>& l) { l.prepend(l.at(6)); }},
        {"emptied", [](QList<QUuid>& l) { l.clear(); }},
        {"refilled", [&](QList<QUuid>& l) { l = fresh(4); }},
    };
    ClipListModel model;
    model.setIDs(ids);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Kept so that ids dropped by this step can be checked below.
        const QList<QUuid> before = ids;
        step.change(ids);
        model.setIDs(ids);
        // Stops the test on a wrong count, since the loop below reads the model at every row of
        // `ids`.
        ASSERT_EQ(model.rowCount(), ids.size());
        QSet<QUuid> all;
        QList<int> firstRows;
        for (int row = 0; row < ids.size(); ++row) {
            EXPECT_EQ(model.id(row), ids.at(row));
            // indexOf searches from the front, so for a repeated id the expected answer is its
            // first row, also when asked from the later one.
            EXPECT_EQ(model.row(ids.at(row)), ids.indexOf(ids.at(row))) << row;
            // Only the first row of each id is collected, in ascending order, which is the form
            // rows() must return: one row per id, sorted, though the set it is given has no order.
            if (!all.contains(ids.at(row)))
                firstRows.append(row);
            all.insert(ids.at(row));
        }
        EXPECT_EQ(model.rows(all), firstRows);
        for (const QUuid& id : before) {
            if (!ids.contains(id)) {
                EXPECT_EQ(model.row(id), -1);
            }
        }
    }
}

// The comparison of a new list with the shown one may be made ahead, off the main thread;
// it is used only while the list it was made against is still the one shown.
TEST(ClipListModel, TakesADifferenceMadeAheadOnlyAgainstTheListShown)
{
    const QList<AssetListItem> items = clips(6);
    const QList<QUuid> base = idsOf(items);
    const QList<QUuid> prepended = QList<QUuid>{QUuid::createUuid()} + base;
    // The two numbers are how many ids match at the start and how many at the end. With one id put
    // in front nothing matches at the start and all six match at the end.
    EXPECT_EQ(ClipListModel::difference(base, prepended), (ClipListModel::Difference{0, 6}));
    EXPECT_EQ(ClipListModel::difference(base, base + QList<QUuid>{QUuid::createUuid()}),
              (ClipListModel::Difference{6, 0}));
    // Equal lists count wholly as a matching start, with nothing left for the end, so no row is
    // counted twice.
    EXPECT_EQ(ClipListModel::difference(base, base), (ClipListModel::Difference{6, 0}));
    EXPECT_EQ(ClipListModel::difference(base, {}), (ClipListModel::Difference{0, 0}));
    // Longer than the blocks compared as memory, differing at both ends of one.
    QList<QUuid> many;
    for (int i = 0; i < 700; ++i)
        many.append(QUuid::createUuid());
    QList<QUuid> changed = many;
    changed[255] = QUuid::createUuid();
    changed[512] = QUuid::createUuid();
    // Rows 0 to 254 match, which makes 255. Behind the last change at row 512 there are 700 - 513
    // = 187 matching rows. The equal rows between the two changes count for neither number.
    EXPECT_EQ(ClipListModel::difference(many, changed), (ClipListModel::Difference{255, 187}));

    ClipListModel model;
    model.setItems(items);
    {
        Changes changes(model);
        const QList<QUuid> shown = model.ids();
        // The list compared against is handed over along with the difference, so the model can
        // tell whether it still fits what is shown.
        model.setIDs(prepended, shown, ClipListModel::difference(shown, prepended));
        EXPECT_EQ(Changes::spans(changes.inserts), (Spans{{0, 0}}));
        EXPECT_EQ(changes.removals.count(), 0);
    }
    {
        // Made against a list that is no longer the one shown: the model compares again.
        Changes changes(model);
        const QList<QUuid> next = prepended.mid(1);
        // The model shows seven ids here, while the difference was made against the six in `base`.
        // Taken as it stands, {6, 0} would keep the first six rows and drop the last; the right
        // change is to remove row 0, as the next check expects.
        model.setIDs(next, base, ClipListModel::Difference{6, 0});
        EXPECT_EQ(Changes::spans(changes.removals), (Spans{{0, 0}}));
        EXPECT_EQ(changes.inserts.count(), 0);
        EXPECT_EQ(model.ids(), next);
        // The look-up must have moved up too: this id was at row 1 before the removal.
        EXPECT_EQ(model.row(base.at(0)), 0);
    }
}

TEST(ClipListModel, RefreshesEveryRowInPlaceWhenOnlyRecordsChange)
{
    ClipListModel model;
    QList<AssetListItem> items = clips(4);
    model.setItems(items);
    Changes changes(model);

    // Only records change from here on, on rows 1 and 3; the ids and their order stay the same.
    items[1].asset.availability = AssetAvailability::offline;
    items[3].review = AssetReview{};
    items[3].review->rating = 4;
    model.setItems(items);

    EXPECT_EQ(changes.resets.count(), 0);
    EXPECT_EQ(changes.inserts.count() + changes.removals.count(), 0);
    // One signal spans all four rows, including the two whose records did not change. The 0 makes
    // spans() read the model indexes of dataChanged.
    EXPECT_EQ(Changes::spans(changes.refreshes, 0), (Spans{{0, 3}}));
    EXPECT_EQ(model.item(1)->asset.availability, AssetAvailability::offline);
    EXPECT_EQ(model.item(3)->review->rating, 4);
}

TEST(ClipListModel, ShowsIdsBeforeTheirRecordsAndTakesPagesOfRecordsLater)
{
    ClipListModel model;
    const QList<AssetListItem> items = clips(5);
    // Only ids are given, so there are rows to count and look up, but no records yet.
    model.setIDs(idsOf(items));
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.item(0), nullptr) << "an id without a record is an empty tile";
    EXPECT_EQ(model.id(4), items.at(4).id());

    Changes changes(model);
    const AssetListItem stranger = clip(QStringLiteral("not-shown.mov"));
    // A page may hold records in any number, here two shown clips and one that isn't. They are
    // announced with a single dataChanged, not one for each record.
    model.updateItems({items.at(0), items.at(1), stranger});
    EXPECT_EQ(changes.refreshes.count(), 1);
    EXPECT_TRUE(model.item(0) && model.item(1));
    EXPECT_EQ(model.item(2), nullptr);
    EXPECT_EQ(model.itemFor(stranger.id()), nullptr) << "records of ids not shown are not kept";

    // One clip more at the top: the records held stay with their ids.
    const AssetListItem fresh = clip(QStringLiteral("fresh.mov"));
    // Records belong to ids, not to rows. The record held at row 0 must now be found at row 1,
    // while the new row 0 has none until its page arrives.
    model.setIDs(QList<QUuid>{fresh.id()} + idsOf(items));
    EXPECT_EQ(model.item(0), nullptr);
    EXPECT_EQ(model.item(1)->id(), items.at(0).id());
    EXPECT_EQ(model.row(items.at(1).id()), 2);

    // A clip that leaves takes its record along.
    model.setIDs(QList<QUuid>{fresh.id()} + idsOf(items.mid(1)));
    EXPECT_EQ(model.itemFor(items.at(0).id()), nullptr);
    EXPECT_NE(model.itemFor(items.at(1).id()), nullptr);
}

TEST(ClipListModel, KeepsTheFirstRecordOfARepeatedId)
{
    ClipListModel model;
    AssetListItem first = clip(QStringLiteral("first.mov"));
    // The copy shares the id but gets another file name, which shows which of the two records was
    // kept. Both rows remain, and both show the first record.
    AssetListItem again = first;
    again.asset.filename = QStringLiteral("second.mov");
    model.setItems({first, again});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.item(0)->asset.filename, QStringLiteral("first.mov"));
    EXPECT_EQ(model.item(1)->asset.filename, QStringLiteral("first.mov"));
    EXPECT_EQ(model.rows({first.id()}), QList<int>{0});
}

TEST(ClipListModel, TellsScreenReadersWhatTheBadgesShow)
{
    // Takes the item by value, so the clip passed in stays as it was. Media is present even when
    // the duration is nullopt, which sets that case apart from a clip with no media at all.
    const auto withDuration = [](AssetListItem item, std::optional<double> seconds) {
        item.media = AssetMedia{};
        item.media->assetID = item.id();
        item.media->durationSeconds = seconds;
        return item;
    };
    // The text is the duration, then the availability sentence, joined by a comma only when both
    // exist. 75 seconds reads 1:15, and 3725 = 3600 + 2 * 60 + 5 reads 1:02:05, with minutes
    // padded to two digits once there are hours.
    const struct {
        const char* name;
        AssetListItem item;
        QString expected;
    } cases[] = {
        {"no media row", clip(QStringLiteral("a.mov")), QString()},
        {"no duration", withDuration(clip(QStringLiteral("b.mov")), std::nullopt), QString()},
        {"a duration", withDuration(clip(QStringLiteral("c.mov")), 75), QStringLiteral("1:15")},
        {"offline", withDuration(clip(QStringLiteral("d.mov"), AssetAvailability::offline), 3725),
         QStringLiteral("1:02:05, The drive holding this clip isn't connected. Tags and search still work.")},
        {"missing", clip(QStringLiteral("e.mov"), AssetAvailability::missing),
         QStringLiteral("The drive is connected but this file is no longer there.")},
    };
    for (const auto& c : cases) {
        ClipListModel model;
        model.setItems({c.item});
        EXPECT_EQ(model.index(0).data(Qt::AccessibleDescriptionRole).toString(), c.expected) << c.name;
    }
}

TEST(ClipListModel, MarksDuplicatesByFingerprint)
{
    ClipListModel model;
    QList<AssetListItem> items = clips(3);
    // The third clip has no fingerprint, and the set below holds a blank entry. A plain membership
    // test would match the two and mark the clip as a duplicate.
    items[2].asset.fingerprint.clear();
    model.setItems(items);
    QSignalSpy refreshes(&model, &QAbstractItemModel::dataChanged);
    model.setDuplicateFingerprints({items.at(1).asset.fingerprint, QString()});
    EXPECT_EQ(refreshes.count(), 1);
    EXPECT_FALSE(model.index(0).data(ClipListModel::DuplicateRole).toBool());
    EXPECT_TRUE(model.index(1).data(ClipListModel::DuplicateRole).toBool());
    EXPECT_FALSE(model.index(2).data(ClipListModel::DuplicateRole).toBool()) << "no fingerprint, no duplicate";
    model.setDuplicateFingerprints({items.at(1).asset.fingerprint, QString()});
    EXPECT_EQ(refreshes.count(), 1) << "the same set repaints nothing";
}

TEST(ClipListModel, FindsTheRowsOfFewAndOfManyIds)
{
    ClipListModel model;
    const QList<AssetListItem> items = clips(40);
    model.setItems(items);
    // The set has no order and includes an id that isn't in the list. The result must still be
    // ascending, and the unknown id must be left out without a placeholder.
    QSet<QUuid> few{items.at(30).id(), items.at(2).id(), QUuid::createUuid()};
    EXPECT_EQ(model.rows(few), (QList<int>{2, 30}));
    QSet<QUuid> many;
    QList<int> expected;
    // Asks for every second row, 20 of the 40, plus an unknown id. The rules are the same as for
    // the small set, whatever way the model chooses to search.
    for (int row = 0; row < 40; row += 2) {
        many.insert(items.at(row).id());
        expected.append(row);
    }
    many.insert(QUuid::createUuid());
    EXPECT_EQ(model.rows(many), expected);
}

// The files a drag carries: only online clips whose file is there, inside their library.
TEST(ClipListModel, DragsTheFilesOfOnlineClipsThatExist)
{
    // The library's folder inside a scratch folder that also holds a file beside it.
    QTemporaryDir scratch;
    const QDir root(scratch.filePath(QStringLiteral("Library")));
    // Makes the parent folders first, because opening a QFile doesn't create them. A failed ASSERT
    // in here leaves only the lambda, not the test.
    auto touch = [&](const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    AssetListItem online = clip(QStringLiteral("online.mov"));
    AssetListItem deleted = clip(QStringLiteral("deleted.mov"));
    AssetListItem unreachable = clip(QStringLiteral("unreachable.mov"));
    AssetListItem missingButThere = clip(QStringLiteral("missing.mov"), AssetAvailability::missing);
    AssetListItem offlineButThere = clip(QStringLiteral("offline.mov"), AssetAvailability::offline);
    AssetListItem climbing = clip(QStringLiteral("climbing.mov"));
    // Two steps up from Card lead out of Library to secret.mov in the scratch folder. That file is
    // created below, so only the path itself can be the reason to refuse it.
    climbing.asset.relativePath = QStringLiteral("Card/../../secret.mov");
    AssetListItem absolute = clip(QStringLiteral("absolute.mov"));
    // Names the online clip's own file, which exists inside the library. An empty result for this
    // row therefore can't come from a file that isn't there.
    absolute.asset.relativePath = root.filePath(QStringLiteral("Card/online.mov"));
    // `deleted` is left out on purpose, so its path leads to nothing. The missing and offline
    // clips do get files, which leaves their availability as the only thing that keeps them out of
    // a drag.
    for (const AssetListItem* item : {&online, &unreachable, &missingButThere, &offlineButThere})
        touch(root.filePath(item->asset.relativePath));
    touch(scratch.filePath(QStringLiteral("secret.mov")));

    ClipListModel model;
    const QList<AssetListItem> items{online, deleted, unreachable, missingButThere, offlineButThere, climbing, absolute};
    model.setItems(items);
    model.setFileLocation([&](const Asset& asset) -> std::optional<QString> {
        if (asset.id == unreachable.id())
            return std::nullopt; // its library is not connected
        if (QDir::isAbsolutePath(asset.relativePath))
            return asset.relativePath; // a location that takes an absolute path as it stands
        // The parts are joined without cleaning, so the ".." of the climbing path reaches the
        // model unchanged.
        return root.path() + QLatin1Char('/') + asset.relativePath;
    });
    const QUrl onlineURL = QUrl::fromLocalFile(root.filePath(QStringLiteral("Card/online.mov")));

    struct Case {
        const char* name;
        QList<int> rows;
        QList<QUrl> urls;
    };
    const Case cases[] = {
        {"an online clip whose file exists", {0}, {onlineURL}},
        {"with a clip of an unconnected library", {0, 2}, {onlineURL}},
        {"a single clip whose file was deleted", {1}, {}},
        {"missing and offline clips whose files exist", {3, 4}, {}},
        {"paths that leave the library", {5, 6}, {}},
        {"rows without a record or outside the list", {-1, 99}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.dragURLs(c.rows), c.urls);
        QModelIndexList indexes;
        for (int row : c.rows)
            indexes.append(model.index(row));
        // The caller owns what mimeData() returns, hence the unique_ptr. The result must agree
        // with dragURLs() for the same rows, and be null when there are no URLs.
        std::unique_ptr<QMimeData> data(model.mimeData(indexes));
        if (c.urls.isEmpty()) {
            EXPECT_EQ(data, nullptr) << "no drag starts without a file to carry";
        } else {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->urls(), c.urls);
        }
    }
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);

    // With an empty function there is no way to find a file, so even the online clip from the
    // first case gives no URL.
    model.setFileLocation({});
    EXPECT_TRUE(model.dragURLs({0}).isEmpty());
}

// With the application's file location: a drag carries a clip's file only
// inside its library, where a stored path that stays inside is cleaned.
TEST(ClipListModel, DragsOnlyFilesInsideTheClipsLibrary)
{
    test::ScratchDataHome home;
    const AppDatabase database{home.makeCatalogueFolder()};
    const LibraryRepository repository{database, nullptr};
    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("Library"));
    // Creates the library folder and Day1 in one go, before the bookmark is made from that folder
    // and before the test files are opened, since QFile won't create folders.
    QDir().mkpath(root + QStringLiteral("/Day1"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Library library{QUuid::createUuid(), QStringLiteral("L"), SecurityScopedAccess::makeBookmark(root), root, std::nullopt,
                          true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
    database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });
    LibraryAvailability availability(repository, nullptr);
    // Waits for the refresh to finish, after the library has been written to the database, so that
    // filePath() below is asked only once availability has been worked out.
    blockingWait(availability.refresh());

    QList<AssetListItem> items;
    for (const test::StoredPathCase& c : test::storedPathCases) {
        AssetListItem item = clip(QString::fromUtf8(c.name));
        item.asset.libraryID = library.id;
        item.asset.relativePath = c.stored();
        items.append(item);
        // Every file exists: the climbing paths lead to one beside the library's folder.
        QFile file(c.expected(root).value_or(scratch.filePath(QString::fromUtf8(test::outsideFileName))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << c.name;
    }
    ClipListModel model;
    model.setItems(items);
    model.setFileLocation([&](const Asset& asset) { return availability.filePath(asset); });
    for (int row = 0; row < items.size(); ++row) {
        // Items were appended in the order of storedPathCases, so a row number is also the index
        // of its case. Skipping a case in the loop above would break that match.
        const test::StoredPathCase& c = test::storedPathCases[row];
        SCOPED_TRACE(c.name);
        const std::optional<QString> expected = c.expected(root);
        EXPECT_EQ(model.dragURLs({row}), expected ? QList<QUrl>{QUrl::fromLocalFile(*expected)} : QList<QUrl>{});
    }
}

} // namespace
} // namespace vt
