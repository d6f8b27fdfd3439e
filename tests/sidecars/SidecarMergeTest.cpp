// A changed sidecar's work and the catalogue's coming together, against the
// document this catalogue last wrote or read: lists item by item, and a copy
// made beside that document never taking anything off.
#include "sidecars/SidecarMerge.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>

namespace vt {
namespace {

QDateTime at(qint64 seconds)
{
    return QDateTime(QDate(2024, 5, 17), QTime(10, 0), QTimeZone::utc()).addSecs(seconds);
}

/// One side's work: tag keys, rating, notes, and markers by position and label.
struct Work {
    QStringList tags;
    std::optional<qint64> rating;
    std::optional<QString> notes;
    QList<std::pair<double, QString>> markers;
    qint64 written = 0; ///< the document's time, in seconds from at(0)

    SidecarDocument document() const
    {
        SidecarDocument document;
        document.updatedAt = at(written);
        document.fingerprint = QStringLiteral("f");
        document.filename = QStringLiteral("A001.mov");
        document.tags = tags;
        document.rating = rating;
        document.notes = notes;
        for (const auto& [position, label] : markers)
            document.markers.append({position, std::nullopt, label});
        return document;
    }
};

/// What a merge comes to, lists as sorted sets.
struct Merged {
    QStringList tags;
    std::optional<qint64> rating;
    std::optional<QString> notes;
    QList<std::pair<double, QString>> markers;
    SidecarParts fromFile;
    bool fileBehind = false;

    friend bool operator==(const Merged&, const Merged&) = default;
    friend void PrintTo(const Merged& m, std::ostream* out)
    {
        *out << "tags [" << qPrintable(m.tags.join(u',')) << "] rating " << m.rating.value_or(0) << " notes \""
             << qPrintable(m.notes.value_or(QString())) << "\" markers";
        for (const auto& [position, label] : m.markers)
            *out << ' ' << position << ':' << qPrintable(label);
        *out << " from the file " << m.fromFile.toInt() << (m.fileBehind ? " file behind" : "");
    }
};

Merged outcome(const SidecarMerge& merge)
{
    Merged m{merge.work.tags, merge.work.rating, merge.work.notes, {}, merge.fromFile, merge.fileBehind};
    m.tags.sort();
    for (const SidecarDocument::Marker& marker : merge.work.markers)
        m.markers.append({marker.positionSeconds, marker.label.value_or(QString())});
    std::sort(m.markers.begin(), m.markers.end());
    return m;
}

struct Row {
    const char* name;
    Work recorded;
    Work catalogue;
    Work file;
    SidecarParts edited;
    Merged expected;
    ClipPartTimes changedHere{}; ///< when the catalogue's parts last changed
};

ClipPartTimes changed(std::initializer_list<std::pair<SidecarPart, qint64>> parts)
{
    ClipPartTimes times;
    for (const auto& [part, seconds] : parts)
        times.set(part, at(seconds));
    return times;
}

void check(const Row& row)
{
    SCOPED_TRACE(row.name);
    const SidecarMerge merge =
        mergeSidecarWork(row.recorded.document(), row.catalogue.document(), row.file.document(), row.changedHere, row.edited);
    EXPECT_EQ(outcome(merge), row.expected);
    // What the catalogue takes in is stamped with the file's time.
    EXPECT_EQ(merge.work.updatedAt, at(row.file.written));
}

const QString dog = QStringLiteral("dog"), fromA = QStringLiteral("from-a"), fromB = QStringLiteral("from-b"),
              picked = QStringLiteral("picked"), here = QStringLiteral("here"), there = QStringLiteral("there");
constexpr SidecarParts none{};
constexpr SidecarPart tags = SidecarPart::tags, markers = SidecarPart::markers, rating = SidecarPart::rating,
                      notes = SidecarPart::notes;

// Tags and markers changed on both sides since the recorded document keep
// every item either side added and lose only what one side took off and the
// other did not add again, the part an edit is writing now included (its own
// changes stand, the file's additions stay).
TEST(SidecarMerge, ListsChangedOnBothSidesMergeItemByItem)
{
    const Row rows[] = {
        {"a tag added on each side", {{dog}, 2, {}, {}, 10}, {{dog, fromA}, 2, {}, {}, 20}, {{dog, fromB}, 2, {}, {}, 15}, none, {{dog, fromA, fromB}, 2, {}, {}, tags, true}},
        {"a tag added here, another taken off in the file", {{dog}, 2, {}, {}, 10}, {{dog, fromA}, 2, {}, {}, 20}, {{}, 2, {}, {}, 15}, none, {{fromA}, 2, {}, {}, tags, true}},
        {"a tag taken off here, another added in the file", {{dog, fromA}, {}, {}, {}, 10}, {{fromA}, {}, {}, {}, 20}, {{dog, fromA, fromB}, {}, {}, {}, 15}, none, {{fromA, fromB}, {}, {}, {}, tags, true}},
        {"an edit's tag beside one the file added", {{dog}, 2, {}, {}, 10}, {{dog, fromA}, 2, {}, {}, 20}, {{dog, fromB}, 2, {}, {}, 15}, tags, {{dog, fromA, fromB}, 2, {}, {}, tags, true}},
        {"an edit adding a tag the file took another off", {{dog}, {}, {}, {}, 10}, {{dog, picked}, {}, {}, {}, 20}, {{}, {}, {}, {}, 15}, tags, {{picked}, {}, {}, {}, tags, true}},
        {"an edit taking off a tag beside one the file added", {{dog, fromA}, {}, {}, {}, 10}, {{fromA}, {}, {}, {}, 20}, {{dog, fromA, fromB}, {}, {}, {}, 15}, tags, {{fromA, fromB}, {}, {}, {}, tags, true}},
        {"a marker added on each side", {{}, {}, {}, {{1, here}}, 10}, {{}, {}, {}, {{1, here}, {2, here}}, 20}, {{}, {}, {}, {{1, here}, {3, here}}, 15}, markers, {{}, {}, {}, {{1, here}, {2, here}, {3, here}}, markers, true}},
        {"markers are told apart by their labels", {{}, {}, {}, {{1, here}}, 10}, {{}, {}, {}, {{1, here}, {1, there}}, 20}, {{}, {}, {}, {}, 15}, none, {{}, {}, {}, {{1, there}}, markers, true}},
        {"the same marker added on both sides stands once", {{}, {}, {}, {}, 10}, {{}, {}, {}, {{4, here}}, 20}, {{}, {}, {}, {{4, here}, {5, here}}, 15}, markers, {{}, {}, {}, {{4, here}, {5, here}}, markers, false}},
    };
    for (const Row& row : rows)
        check(row);
}

// A file that cannot have been written from the recorded document (older
// than it, as a sync tool lays one computer's copy over the other's) is a copy
// made beside it: nothing it lacks counts as taken off, and a part it holds
// otherwise is taken only where it was not changed here after the file was written.
TEST(SidecarMerge, ACopyMadeBesideTheRecordTakesNothingOff)
{
    const Row rows[] = {
        {"notes in the copy, a tag here", {{picked}, {}, {}, {}, 20}, {{picked}, {}, {}, {}, 20}, {{}, {}, QStringLiteral("from A"), {}, 18}, none, {{picked}, {}, QStringLiteral("from A"), {}, notes, true}, changed({{tags, 20}})},
        {"a rating on each side", {{}, 5, {}, {}, 20}, {{}, 5, {}, {}, 20}, {{}, 2, {}, {}, 18}, none, {{}, 5, {}, {}, none, true}, changed({{rating, 20}})},
        {"a rating the copy lacks", {{}, 5, {}, {}, 20}, {{}, 5, {}, {}, 20}, {{}, {}, {}, {}, 18}, none, {{}, 5, {}, {}, none, true}, changed({{rating, 12}})},
        {"a tag the copy adds, one it lacks", {{dog}, 3, {}, {}, 20}, {{dog}, 3, {}, {}, 20}, {{QStringLiteral("beach")}, 4, {}, {}, 18}, none, {{QStringLiteral("beach"), dog}, 3, {}, {}, tags, true}, changed({{rating, 20}, {tags, 8}})},
        {"an edit here while the copy lies in place", {{picked}, 2, {}, {}, 20}, {{picked, fromA}, 2, {}, {}, 25}, {{}, 4, QStringLiteral("from B"), {}, 18}, tags, {{fromA, picked}, 2, QStringLiteral("from B"), {}, notes, true}, changed({{tags, 25}, {rating, 20}})},
        {"written in the record's second, lacking a rating set again here since", {{}, 5, {}, {}, 20}, {{}, 5, {}, {}, 20}, {{}, 2, {}, {}, 20}, none, {{}, 5, {}, {}, none, true}, changed({{rating, 25}})},
        {"markers the copy lacks stay", {{}, {}, {}, {{1, here}}, 20}, {{}, {}, {}, {{1, here}}, 20}, {{}, {}, {}, {{2, there}}, 18}, none, {{}, {}, {}, {{1, here}, {2, there}}, markers, true}, changed({{markers, 20}})},
    };
    for (const Row& row : rows)
        check(row);
}

// Where nothing tells a copy from later work, the file's changes are taken
// as before: a later file that took work off, and a copy whose parts were not
// changed here since it was written.
TEST(SidecarMerge, LaterWorkElsewhereIsTakenAsBefore)
{
    const Row rows[] = {
        {"a later file took a tag off while the rating changed here", {{dog}, 2, {}, {}, 10}, {{dog}, 3, {}, {}, 20}, {{}, 2, {}, {}, 15}, none, {{}, 3, {}, {}, tags, true}, changed({{rating, 20}})},
        {"a later file took the rating off", {{}, 4, {}, {}, 10}, {{}, 4, {}, {}, 10}, {{}, {}, {}, {}, 15}, none, {{}, {}, {}, {}, rating, false}, changed({{rating, 10}})},
        {"a copy's notes where nothing changed here", {{}, 2, {}, {}, 20}, {{}, 2, {}, {}, 20}, {{}, 2, QStringLiteral("x"), {}, 18}, none, {{}, 2, QStringLiteral("x"), {}, notes, false}, changed({{rating, 20}})},
    };
    for (const Row& row : rows)
        check(row);
}

// With no record of the file, the scan takes its lists whole (the catalogue
// holds no later work); an edit keeps its own items and takes in the file's,
// as nothing is known to have come off there.
TEST(SidecarMerge, WithNoRecordOnlyAnEditMergesItsList)
{
    const Work ours{{fromA}, {}, {}, {}, 20}, theirs{{fromB}, {}, {}, {}, 15};
    EXPECT_EQ(outcome(mergeSidecarWork(std::nullopt, ours.document(), theirs.document(), {})),
              (Merged{{fromB}, {}, {}, {}, tags, false}));
    EXPECT_EQ(outcome(mergeSidecarWork(std::nullopt, ours.document(), theirs.document(), {}, tags)),
              (Merged{{fromA, fromB}, {}, {}, {}, tags, true}));
}

} // namespace
} // namespace vt
