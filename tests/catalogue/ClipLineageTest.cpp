// Two versions of a clip's work come together by their lineage the same in
// any order and any grouping, merging twice changes nothing, and what a side
// took off after seeing it stays off while what it never saw stays on.
#include "catalogue/ClipLineage.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <utility>
#include <vector>

namespace vt {
namespace {

// One catalogue's version of the work, as its edits and merges leave it.
struct Replica {
    QUuid id = ClipLineage::mintIdentity();
    ClipWorkValues work;
    ClipLineage lineage;
    qint64 counter = 0;
    qint64 clockMs = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

    // A start of the program `days` after the first, as its clock reads:
    // the catalogue signs its changes anew.
    void startOnDay(double days)
    {
        id = ClipLineage::mintIdentity();
        counter = 0;
        clockMs = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() + qint64(days * 86'400'000);
    }

    // An edit here: the part changed, stamped after everything this version holds.
    void edit(const std::function<void(ClipWorkValues&)>& change, SidecarPart part, qint64 skewMs)
    {
        change(work);
        // Kept in the order the catalogue reads them, as the merge lists them.
        std::sort(work.markers.begin(), work.markers.end(), [](const WorkMarker& x, const WorkMarker& y) {
            return std::pair(x.positionSeconds, x.label.value_or(QString())) < std::pair(y.positionSeconds, y.label.value_or(QString()));
        });
        clockMs += 1000;
        const WorkStamp stamp{id, ++counter, lineage.after(QDateTime::fromMSecsSinceEpoch(clockMs + skewMs, Qt::UTC))};
        const ClipLineage before = lineage;
        lineage = ClipLineage::reconciled(before, work, [&](SidecarPart p) {
            return p == part ? stamp : WorkStamp{};
        });
    }

    void take(const Replica& other)
    {
        const ClipLineage::Merged merged = ClipLineage::merge(work, lineage, other.work, other.lineage);
        work = merged.work;
        lineage = merged.lineage;
    }
};

ClipLineage::Merged merged(const Replica& a, const Replica& b)
{
    return ClipLineage::merge(a.work, a.lineage, b.work, b.lineage);
}

Replica asReplica(const ClipLineage::Merged& m)
{
    Replica r;
    r.work = m.work;
    r.lineage = m.lineage;
    return r;
}

// Random edits of every part on three versions, with merges between them.
std::vector<Replica> randomHistory(quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<Replica> replicas(3);
    const QStringList keys{QStringLiteral("dog"), QStringLiteral("beach"), QStringLiteral("night")};
    for (int step = 0; step < 30; ++step) {
        Replica& at = replicas[size_t(random.bounded(3))];
        const qint64 skew = qint64(random.bounded(1200000)) - 600000;
        switch (random.bounded(7)) {
        case 0:
            at.edit([&](ClipWorkValues& w) { w.rating = random.bounded(3) ? std::optional<qint64>(1 + random.bounded(5)) : std::nullopt; },
                    SidecarPart::rating, skew);
            break;
        case 1:
            at.edit([&](ClipWorkValues& w) { w.notes = QStringLiteral("n%1").arg(step); }, SidecarPart::notes, skew);
            break;
        case 2: {
            const QString key = keys[int(random.bounded(3))];
            if (!at.work.tags.contains(key))
                at.edit(
                    [&](ClipWorkValues& w) {
                        w.tags.append(key);
                        w.tags.sort();
                    },
                    SidecarPart::tags, skew);
            break;
        }
        case 3:
            if (!at.work.tags.isEmpty()) {
                const QString key = at.work.tags[int(random.bounded(at.work.tags.size()))];
                at.edit([&](ClipWorkValues& w) { w.tags.removeAll(key); }, SidecarPart::tags, skew);
            }
            break;
        case 4:
            at.edit([&](ClipWorkValues& w) { w.markers.append(WorkMarker{double(random.bounded(3)), std::nullopt, QStringLiteral("x")}); },
                    SidecarPart::markers, skew);
            break;
        case 5:
            at.edit([&](ClipWorkValues& w) { w.colorProfile = WorkProfile{QStringLiteral("S-Log3"), QStringLiteral("manual"), {}}; },
                    SidecarPart::colorProfile, skew);
            break;
        default:
            at.take(replicas[size_t(random.bounded(3))]);
            break;
        }
    }
    return replicas;
}

TEST(ClipLineage, MergesAreTheSameInAnyOrderAndGroupingAndTwiceChangesNothing)
{
    for (quint32 seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        const std::vector<Replica> r = randomHistory(seed);
        const ClipLineage::Merged ab = merged(r[0], r[1]), ba = merged(r[1], r[0]);
        ASSERT_EQ(ab.work, ba.work);
        ASSERT_EQ(ab.lineage, ba.lineage);
        const ClipLineage::Merged aa = merged(r[0], r[0]);
        ASSERT_EQ(aa.work, r[0].work);
        ASSERT_EQ(aa.lineage, r[0].lineage);
        const ClipLineage::Merged left = merged(asReplica(ab), r[2]);
        const ClipLineage::Merged right = merged(r[0], asReplica(merged(r[1], r[2])));
        ASSERT_EQ(left.work, right.work);
        ASSERT_EQ(left.lineage, right.lineage);
        ASSERT_EQ(merged(asReplica(ab), r[1]).lineage, ab.lineage);
    }
}

TEST(ClipLineage, WhatASideSawAndTookOffStaysOffWhatItNeverSawStays)
{
    Replica a, b;
    a.edit([](ClipWorkValues& w) { w.tags = {QStringLiteral("dog")}; }, SidecarPart::tags, 0);
    b.take(a);
    a.edit([](ClipWorkValues& w) { w.tags.clear(); }, SidecarPart::tags, 0);                         // seen by a, taken off
    b.edit([](ClipWorkValues& w) { w.tags.append(QStringLiteral("beach")); }, SidecarPart::tags, 0); // never seen by a
    const ClipLineage::Merged m = merged(a, b);
    EXPECT_EQ(m.work.tags, QStringList{QStringLiteral("beach")});

    // The same tag added on both sides, then taken off by one that saw only
    // its own adding: the other's stays.
    Replica c, d;
    c.edit([](ClipWorkValues& w) { w.tags = {QStringLiteral("night")}; }, SidecarPart::tags, 0);
    d.edit([](ClipWorkValues& w) { w.tags = {QStringLiteral("night")}; }, SidecarPart::tags, 0);
    c.edit([](ClipWorkValues& w) { w.tags.clear(); }, SidecarPart::tags, 0);
    EXPECT_EQ(merged(c, d).work.tags, QStringList{QStringLiteral("night")});
}

TEST(ClipLineage, AChangeMadeAfterSeeingAnotherWinsWhateverTheClocks)
{
    Replica ahead, behind;
    ahead.edit([](ClipWorkValues& w) { w.rating = 2; }, SidecarPart::rating, 10 * 60 * 1000);
    behind.take(ahead);
    behind.edit([](ClipWorkValues& w) { w.rating = 5; }, SidecarPart::rating, -10 * 60 * 1000);
    EXPECT_EQ(merged(ahead, behind).work.rating, 5);
    EXPECT_EQ(merged(behind, ahead).work.rating, 5);
}

std::optional<ClipLineage> readBack(const ClipLineage& lineage, QString* refusal = nullptr)
{
    return ClipLineage::fromJson(QJsonDocument::fromJson(QJsonDocument(lineage.toJson()).toJson()).object(), refusal);
}

void addTag(Replica& r, const QString& key)
{
    r.edit(
        [&](ClipWorkValues& w) {
            w.tags.append(key);
            w.tags.sort();
        },
        SidecarPart::tags, 0);
}

void takeOffTag(Replica& r, const QString& key)
{
    r.edit([&](ClipWorkValues& w) { w.tags.removeAll(key); }, SidecarPart::tags, 0);
}

// A start on `day` that adds the tag and takes it off: the version holds no
// stamp of that day, and has seen one.
void addedAndTakenOff(Replica& r, double day, const QString& key)
{
    r.startOnDay(day);
    addTag(r, key);
    takeOffTag(r, key);
}

// Whatever the days between starts, the clocks or a time a version claims, a
// tag nobody took off stays when the versions meet: nothing counts as seen
// for when it was made.
TEST(ClipLineage, NothingCountsAsSeenForItsTime)
{
    const QString beach = QStringLiteral("beach");
    struct Row {
        const char* name;
        std::function<void(Replica& desktop, Replica& laptop)> staging;
        QStringList tags;
    };
    const auto rate = [](Replica& r, qint64 rating) { r.edit([&](ClipWorkValues& w) { w.rating = rating; }, SidecarPart::rating, 0); };
    const std::vector<Row> rows{
        {"the laptop away for months while the desktop starts on days 1, 2 and 95",
         [&](Replica& d, Replica& l) {
             addTag(l, beach);
             for (const double day : {1.0, 2.0, 95.0}) {
                 d.startOnDay(day);
                 rate(d, qint64(day) % 5 + 1);
             }
         },
         {beach}},
        {"a start a day for a year, the laptop away all of it",
         [&](Replica& d, Replica& l) {
             addTag(l, beach);
             for (int day = 1; day <= 365; ++day) {
                 d.startOnDay(day);
                 rate(d, day % 5 + 1);
             }
         },
         {beach}},
        {"the desktop's clock 100 days ahead minutes after the laptop tagged",
         [&](Replica& d, Replica& l) {
             addTag(l, beach);
             d.startOnDay(0.001);
             rate(d, 2);
             d.startOnDay(100);
             rate(d, 4);
         },
         {beach}},
        {"the laptop's clock a month behind the days the desktop tagged and took off on",
         [&](Replica& d, Replica& l) {
             addedAndTakenOff(d, 30, QStringLiteral("x"));
             addedAndTakenOff(d, 125, QStringLiteral("y"));
             l.take(d);
             l.startOnDay(95);
             addTag(l, QStringLiteral("z"));
         },
         {QStringLiteral("z")}},
        {"a version that saw a change dated in 2199, then tags on both sides",
         [&](Replica& d, Replica& l) {
             Replica far;
             far.startOnDay(173 * 365);
             rate(far, 1);
             d.take(far);
             l.take(far);
             addTag(d, QStringLiteral("dog"));
             addTag(l, QStringLiteral("sea"));
         },
         {QStringLiteral("dog"), QStringLiteral("sea")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Replica desktop, laptop;
        row.staging(desktop, laptop);
        // Each version as a file carries it, and back.
        QString refusal;
        const std::optional<ClipLineage> desktopRead = readBack(desktop.lineage, &refusal), laptopRead = readBack(laptop.lineage, &refusal);
        ASSERT_TRUE(desktopRead && laptopRead) << qPrintable(refusal);
        const Replica d = asReplica(ClipLineage::Merged{desktop.work, *desktopRead});
        const Replica l = asReplica(ClipLineage::Merged{laptop.work, *laptopRead});
        EXPECT_EQ(merged(d, l).work.tags, row.tags);
        EXPECT_EQ(merged(l, d).work.tags, row.tags);
    }
}

// A change is dated after every time its lineage holds or has seen, also
// where the version holds no stamp of that time any more.
TEST(ClipLineage, AChangeIsDatedAfterEverythingItsLineageSaw)
{
    Replica ahead, behind;
    addedAndTakenOff(ahead, 125, QStringLiteral("y"));
    behind.take(ahead);
    behind.startOnDay(95);
    addTag(behind, QStringLiteral("z"));
    const QDateTime seen = ahead.lineage.latest().value();
    ASSERT_EQ(behind.lineage.tags.at(QStringLiteral("z")).size(), 1);
    EXPECT_GT(behind.lineage.tags.at(QStringLiteral("z")).front().at, seen);
    // Dated up to the last time a stamp may carry, never past it.
    EXPECT_EQ(ClipLineage{}.after(QDateTime(QDate(2300, 1, 1), QTime(0, 0), Qt::UTC)), ClipLineage::latestPlausible());
}

// A lineage a merge or a stamp makes is one a reader takes, however many
// catalogues and stamps the versions bring: what a limit forces out leaves
// as unseen, so an item may come back but is never taken off.
TEST(ClipLineage, EveryLineageMadeReadsBackPastTheLimits)
{
    const QString dog = QStringLiteral("dog");
    struct Row {
        const char* name;
        std::function<ClipLineage::Merged()> make;
        QStringList tags;
    };
    // A version with `count` catalogues that saw it once, none holding a stamp.
    const auto crowded = [](qsizetype count) {
        Replica r;
        addTag(r, QStringLiteral("dog"));
        for (qsizetype i = 0; i < count; ++i)
            r.lineage.seen.insert(QUuid::createUuid(), 1);
        return r;
    };
    // One version whose `items` tags were each added by `perItem` catalogues.
    const auto manyAdds = [](int items, int perItem, int from) {
        Replica r;
        for (int item = 0; item < items; ++item) {
            const QString key = QStringLiteral("tag %1").arg(item);
            r.work.tags.append(key);
            for (int by = 0; by < perItem; ++by) {
                const WorkStamp stamp{ClipLineage::mintIdentity(), 1, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(from + by)};
                r.lineage.tags[key].append(stamp);
                r.lineage.see(stamp);
            }
            std::sort(r.lineage.tags[key].begin(), r.lineage.tags[key].end(), WorkStamp::before);
        }
        r.work.tags.sort();
        return r;
    };
    const std::vector<Row> rows{
        {"a version naming the most catalogues meets one more",
         [&] {
             Replica file = crowded(ClipLineage::maximumIdentities - 2);
             Replica here;
             here.take(file);
             here.startOnDay(1);
             here.edit([](ClipWorkValues& w) { w.rating = 3; }, SidecarPart::rating, 0);
             return ClipLineage::merge(file.work, file.lineage, here.work, here.lineage);
         },
         {dog}},
        {"an item added by more catalogues than one item keeps",
         [&] {
             const Replica a = manyAdds(1, int(ClipLineage::maximumStampsPerItem), 0);
             const Replica b = manyAdds(1, int(ClipLineage::maximumStampsPerItem), 500);
             return merged(a, b);
         },
         {QStringLiteral("tag 0")}},
        {"more stamps than a lineage holds",
         [&] {
             const int items = int(ClipLineage::maximumStamps / 60);
             return merged(manyAdds(items, 40, 0), manyAdds(items, 40, 500));
         },
         {}},
        {"a clip at every edit limit, all of it work from before lineages",
         [&] {
             ClipWorkValues work;
             for (int i = 0; i < 500; ++i)
                 work.tags.append(QStringLiteral("tag %1").arg(i, 3, 10, QLatin1Char('0')));
             for (int i = 0; i < 1000; ++i)
                 work.markers.append(WorkMarker{double(i), QStringLiteral("cut"), QStringLiteral("marker %1").arg(i)});
             work.rating = 4;
             work.notes = QStringLiteral("graded");
             work.colorProfile = WorkProfile{QStringLiteral("S-Log3"), QStringLiteral("manual"), {}};
             const ClipLineage lineage = ClipLineage::reconciled(ClipLineage{}, work, [](SidecarPart, const QString& what) {
                 return ClipLineage::earlierWork(what, QDateTime());
             });
             return ClipLineage::Merged{work, lineage};
         },
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ClipLineage::Merged m = row.make();
        QString refusal;
        const std::optional<ClipLineage> read = readBack(m.lineage, &refusal);
        ASSERT_TRUE(read) << qPrintable(refusal);
        EXPECT_EQ(*read, m.lineage);
        EXPECT_LE(m.lineage.seen.size(), ClipLineage::maximumIdentities);
        if (!row.tags.isEmpty()) {
            EXPECT_EQ(m.work.tags, row.tags);
        }
        // Merging with itself changes nothing.
        const ClipLineage::Merged again = ClipLineage::merge(m.work, m.lineage, m.work, m.lineage);
        EXPECT_EQ(again.lineage, m.lineage);
        EXPECT_EQ(again.work.tags, m.work.tags);
    }
}

// Adding changes joined past the limit of one item stand for all of them:
// a version holding the item by one of those alone, that saw every other
// adding change and took the item off there, still keeps it.
TEST(ClipLineage, AddsJoinedPastTheLimitKeepTheItem)
{
    const QString dog = QStringLiteral("dog");
    std::vector<Replica> adders(size_t(ClipLineage::maximumStampsPerItem) + 5);
    Replica all;
    for (Replica& r : adders) {
        addTag(r, dog);
        all.take(r);
    }
    const QList<WorkStamp>& kept = all.lineage.tags.at(dog);
    ASSERT_LE(kept.size(), ClipLineage::maximumStampsPerItem);
    const auto joined = std::find_if(adders.begin(), adders.end(), [&](const Replica& r) {
        return !kept.contains(r.lineage.tags.at(dog).front());
    });
    ASSERT_NE(joined, adders.end());
    Replica lone = *joined;
    for (const Replica& r : adders)
        if (&r != &*joined)
            lone.lineage.seeAll(r.lineage);
    EXPECT_EQ(merged(all, lone).work.tags, QStringList{dog});
    EXPECT_EQ(merged(lone, all).work.tags, QStringList{dog});
}

// A lineage written by the version before the short identities reads as it
// did: its identities are the same ones, its latest time seen dates new
// changes, and what it folded into "seenBefore" counts as unseen.
TEST(ClipLineage, ReadsLineagesOfTheFormatBefore)
{
    const QByteArray before = R"({
        "seen": {"0b5d2a0c-3c1e-4f7a-9a51-7f1f2f0b9d11": 4, "a2c5c457-78d6-8a6d-8561-a3ddf0fc4582": 1},
        "seenAt": {"0b5d2a0c-3c1e-4f7a-9a51-7f1f2f0b9d11": "2026-03-01T10:00:00.000Z",
                   "a2c5c457-78d6-8a6d-8561-a3ddf0fc4582": "2026-01-01T00:00:00.000Z"},
        "seenBefore": "2199-01-01T00:00:00.000Z",
        "rating": {"by": "0b5d2a0c-3c1e-4f7a-9a51-7f1f2f0b9d11", "n": 4, "at": "2026-03-01T10:00:00.000Z", "of": "abc"},
        "tags": {"dog": [{"by": "a2c5c457-78d6-8a6d-8561-a3ddf0fc4582", "n": 1, "at": "2000-01-01T00:00:00.000Z"}]},
        "markers": []
    })";
    QString refusal;
    const std::optional<ClipLineage> read = ClipLineage::fromJson(QJsonDocument::fromJson(before).object(), &refusal);
    ASSERT_TRUE(read) << qPrintable(refusal);
    const QUuid catalogue = QUuid::fromString(QStringLiteral("0b5d2a0c-3c1e-4f7a-9a51-7f1f2f0b9d11"));
    const WorkStamp earlierDog = ClipLineage::earlierWork(ClipLineage::earlierTag(QStringLiteral("dog")), QDateTime());
    EXPECT_EQ(read->seen, (QMap<QUuid, qint64>{{catalogue, 4}, {earlierDog.by, 1}}));
    EXPECT_TRUE(ClipLineage::isSharedHistory(read->tags.at(QStringLiteral("dog")).front().by));
    EXPECT_TRUE(read->sees(earlierDog));
    EXPECT_EQ(read->lastSeenAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(read->sees(WorkStamp{ClipLineage::mintIdentity(), 1, QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC)}));
    EXPECT_EQ(readBack(*read), read);
    // Shared earlier work named either way meets as one history.
    Replica before1, now;
    before1.work.tags = {QStringLiteral("dog")};
    before1.lineage = *read;
    now.work.tags = {};
    now.lineage.see(earlierDog);
    EXPECT_TRUE(merged(before1, now).work.tags.isEmpty());
}

TEST(ClipLineage, ReadsBackWhatItWritesAndRefusesWhatIsNotOne)
{
    const std::vector<Replica> r = randomHistory(42);
    const QByteArray bytes = QJsonDocument(r[0].lineage.toJson()).toJson();
    const std::optional<ClipLineage> read = ClipLineage::fromJson(QJsonDocument::fromJson(bytes).object());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, r[0].lineage);
    for (const char* broken : {R"({"seen": 3})", R"({"seen": {"x": 1}})", R"({"seen": {}, "rating": {"by": "nope"}})",
                               R"({"seen": {}, "tags": {"dog": [1]}})", R"({"seen": {}, "markers": {}})", R"({"seen": "AAAAAAAA"})",
                               R"({"seen": "AAAAAAAA:-1"})", R"({"seen": "AAAAAAAA:1.5"})", R"({"seen": "AAAAAAA:1"})",
                               R"({"seen": "~AAAA:1"})", R"({"seen": "AAAAAAAA:9007199254740992"})",
                               R"({"seen": "", "lastSeenAt": "1990-01-01T00:00:00.000Z"})"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ClipLineage::fromJson(QJsonDocument::fromJson(broken).object()));
    }
}

} // namespace
} // namespace vt
