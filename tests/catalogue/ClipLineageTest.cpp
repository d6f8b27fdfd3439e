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
    QUuid id = QUuid::createUuid();
    ClipWorkValues work;
    ClipLineage lineage;
    qint64 counter = 0;
    qint64 clockMs = 0;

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

TEST(ClipLineage, ReadsBackWhatItWritesAndRefusesWhatIsNotOne)
{
    const std::vector<Replica> r = randomHistory(42);
    const QByteArray bytes = QJsonDocument(r[0].lineage.toJson()).toJson();
    const std::optional<ClipLineage> read = ClipLineage::fromJson(QJsonDocument::fromJson(bytes).object());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, r[0].lineage);
    for (const char* broken : {R"({"seen": 3})", R"({"seen": {"x": 1}})", R"({"seen": {}, "rating": {"by": "nope"}})",
                               R"({"seen": {}, "tags": {"dog": [1]}})", R"({"seen": {}, "markers": {}})"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(ClipLineage::fromJson(QJsonDocument::fromJson(broken).object()));
    }
}

} // namespace
} // namespace vt
