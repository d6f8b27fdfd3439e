#pragma once

#include "catalogue/ClipWorkValues.h"
#include "catalogue/SidecarPart.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace vt {

namespace db {
class Connection;
}
class ClipPartTimes;

/// One change of a clip's work: the catalogue that made it (its identity),
/// its count of changes there, and when. A change made after seeing another
/// is dated after it, whatever the clocks say (ClipLineage::stampChange()).
struct WorkStamp {
    QUuid by;
    qint64 counter = 0;
    QDateTime at;

    friend bool operator==(const WorkStamp&, const WorkStamp&) = default;
    /// The order of changes neither side saw: the later time, then the
    /// identity, then the counter; the same on every computer.
    static bool before(const WorkStamp& a, const WorkStamp& b);
};

/// Where the user's work on a clip comes from: what the work has seen of each
/// catalogue's changes, the change that set each part of one value (rating,
/// notes, colour profile), and the changes that added each list item (tags,
/// markers). The catalogue keeps one per clip; a sidecar carries the lineage
/// of the work it holds under its "lineage" key. Two versions of the work
/// merge by it (merge()), the same whatever the order, and merging twice
/// changes nothing:
///
/// - a part takes the value of the side that saw the other's change; changes
///   neither side saw are settled by WorkStamp::before();
/// - an item stays while any change that added it is one the other side has
///   not seen (or holds too): an item missing from a side that saw its adding
///   was taken off there, one missing from a side that never saw it stays.
class ClipLineage {
public:
    /// A list item of the markers: a marker's values, and which of the markers
    /// with the same values it is (0 for the first).
    struct MarkerItem {
        double positionSeconds = 0;
        std::optional<QString> kind;
        std::optional<QString> label;
        int repeat = 0;

        friend bool operator==(const MarkerItem&, const MarkerItem&) = default;
        friend bool operator<(const MarkerItem& a, const MarkerItem& b);
    };
    /// The change that last set a part of one value, and a digest of the value
    /// it set, so that a value changed by hand under the same stamp is known.
    struct PartStamp {
        WorkStamp stamp;
        QString of;

        friend bool operator==(const PartStamp&, const PartStamp&) = default;
    };

    /// The highest counter of each catalogue whose changes this work has seen.
    /// Every such catalogue stays named, whenever its changes were made: only
    /// a limit forces one out, and it then counts as unseen, so that a copy
    /// that missed the removal of an item may bring the item back but never
    /// takes one away.
    QMap<QUuid, qint64> seen;
    /// The latest time of a change this work has seen ("lastSeenAt"): a
    /// change made on top of it is dated after it (after()).
    std::optional<QDateTime> lastSeenAt;
    /// Rating, notes and colour profile: the change that last set each.
    std::map<SidecarPart, PartStamp> parts;
    /// The changes that added each tag (by key) and marker.
    std::map<QString, QList<WorkStamp>> tags;
    std::map<MarkerItem, QList<WorkStamp>> markers;

    friend bool operator==(const ClipLineage&, const ClipLineage&) = default;

    /// Limits of a lineage read from a file, within the file's own limit: a
    /// counter is an exact integer in a double, a time lies in these years,
    /// and a lineage names so many catalogues and holds so many stamps at
    /// most. Every lineage made here keeps to them (keepWithinLimits()); the
    /// work of a clip within ClipWorkLimits needs far less.
    static constexpr qint64 maximumCounter = (qint64(1) << 53) - 1;
    static constexpr int earliestYear = 2000;
    static constexpr int latestYear = 2199;
    static constexpr qsizetype maximumStamps = 20'000;
    /// As many as stamps, so that the catalogues whose stamps a lineage holds
    /// always fit.
    static constexpr qsizetype maximumIdentities = maximumStamps;
    static constexpr qsizetype maximumStampsPerItem = 100;
    /// Whether a time is one a stamp may carry.
    static bool isPlausible(const QDateTime& time);
    /// The latest time a stamp may carry.
    static QDateTime latestPlausible();

    /// Whether this work has seen the change.
    bool sees(const WorkStamp& stamp) const;
    /// Takes the change as seen.
    void see(const WorkStamp& stamp);
    /// Takes every change `other` has seen as seen.
    void seeAll(const ClipLineage& other);
    /// The latest time of a change it holds or has seen (none: no change).
    std::optional<QDateTime> latest() const;
    /// `time`, or just after the latest time it holds or has seen where that
    /// is not earlier: a change made on top of this work is dated after all
    /// of it, so that times only order changes neither side saw.
    QDateTime after(const QDateTime& time) const;
    /// Brings the lineage within the limits a reader takes: the earliest
    /// adding changes of an item with too many are joined into one change
    /// nobody else has seen (the item stays wherever it meets another copy),
    /// and past the limit of identities the catalogues whose stamps it no
    /// longer holds, those that made the fewest changes first, leave as
    /// unseen.
    void keepWithinLimits();

    /// The "lineage" member of a sidecar.
    QJsonObject toJson() const;
    /// Reads it back; none for a value that is not one, or that holds an
    /// impossible value or more than the limits allow (`refusal` says which).
    static std::optional<ClipLineage> fromJson(const QJsonValue& value, QString* refusal = nullptr);
    /// Whether the identity stands for work from before lineages were kept,
    /// which every catalogue stamps alike (earlierWork()).
    static bool isSharedHistory(const QUuid& identity);
    /// The stamp of an item or value of work from before lineages were kept:
    /// derived from what it is (`what`), so that every catalogue holding the
    /// same earlier work stamps it alike, and a removal anywhere covers it.
    static WorkStamp earlierWork(const QString& what, const QDateTime& at);
    /// What earlierWork() is derived from, for each part and list item.
    static QString earlierTag(const QString& key);
    static QString earlierMarker(const MarkerItem& item);
    static QString earlierPart(SidecarPart part, const QString& digest);

    /// The parts of one value the lineage stamps.
    static constexpr SidecarPart singleParts[] = {SidecarPart::rating, SidecarPart::notes, SidecarPart::colorProfile};
    /// The digest of a part's value in `work` (empty: no value).
    static QString digestOf(const ClipWorkValues& work, SidecarPart part);
    /// The work's markers as list items.
    static QList<MarkerItem> markerItems(const QList<WorkMarker>& markers);

    /// What a writer outside the lineage (an earlier version of the program,
    /// another program) that put `work` in a file made from this work can be
    /// known to have seen of it: the stamps of the items and values the file
    /// holds as they stand here, the changes those stamps' counts cover, and
    /// the shared earlier work. What the file lacks of the rest it may never
    /// have had, so that lack takes nothing off.
    ClipLineage heldIn(const ClipWorkValues& work) const;

    /// The lineage of `work` from `base`: each item and part that `base`
    /// stamps as `work` holds it keeps its stamps, the others (changed since,
    /// or never stamped) get `fresh(part)`, which the lineage then has seen;
    /// stamps of items `work` lacks go. A part of one value in `changed` gets
    /// a fresh stamp whatever it holds (a value cleared is a change too).
    static ClipLineage reconciled(const ClipLineage& base, const ClipWorkValues& work,
                                  const std::function<WorkStamp(SidecarPart)>& fresh, SidecarParts changed = {});
    /// The same, where `fresh` is also told what the part or item is (for
    /// earlierWork()).
    static ClipLineage reconciled(const ClipLineage& base, const ClipWorkValues& work,
                                  const std::function<WorkStamp(SidecarPart, const QString&)>& fresh, SidecarParts changed = {});

    /// Two versions of the work, with their lineages, brought together.
    struct Merged;
    /// Merges two versions of the work (see the class). The result lists tags
    /// sorted and markers by position, whatever the order of the sides.
    static Merged merge(const ClipWorkValues& ours, const ClipLineage& ourLineage, const ClipWorkValues& theirs,
                        const ClipLineage& theirLineage);

    /// The change a writer outside the lineage made to a document (a version
    /// of ours from before it, another program, a hand edit): one identity per
    /// document's bytes, so every catalogue that reads the same file stamps
    /// its changes alike; dated `at`, but after every change the document's
    /// own lineage holds, since it was made on top of them.
    static WorkStamp outsideChange(const QByteArray& bytes, const QDateTime& at, const ClipLineage& base);

    /// A new identity for a catalogue: 48 random bits, short to name in a
    /// lineage, so that years of daily starts fit in a sidecar.
    static QUuid mintIdentity();
    /// This catalogue's identity and how many changes it stamped under it.
    static std::pair<QUuid, qint64> identityAndCounter(db::Connection& db);
    /// Gives this catalogue a new identity. Done at every start: a catalogue
    /// file restored from a backup or copied to another computer can never
    /// prove that no document saw its counts, so it never makes them again.
    /// Inside the caller's write.
    static void takeFreshIdentity(db::Connection& db);
    /// Where takeFreshIdentity() could not be done at the start: done in the
    /// write of the first change this program stamps in the catalogue at `path`.
    static void takeFreshIdentityBeforeStamping(const QString& path);
    /// The clip's lineage as the catalogue holds it, for `work`, the clip's
    /// work now. Work that no change stamped yet (worked on before the
    /// catalogue kept lineages) is the shared earlier work (earlierWork()),
    /// dated when each part last changed here. Inside the caller's read.
    static ClipLineage fetch(db::Connection& db, const QUuid& assetID, const ClipWorkValues& work);
    /// The lineage of `work` from `base` (reconciled()), what `base` does not
    /// stamp being work from before lineages were kept (earlierWork()), its
    /// values dated when each last changed here (`changedHere`).
    static ClipLineage withEarlierWork(const ClipLineage& base, const ClipWorkValues& work, const ClipPartTimes& changedHere);
    /// Stores the clip's lineage. Inside the caller's write.
    static void save(db::Connection& db, const QUuid& assetID, const ClipLineage& lineage);
    /// Keeps the lineage of each of the clips that has none stored, as it
    /// stands, so that an edit of its lists tells the items it adds from those
    /// it had. Goes before an edit changes the clips' lists. Inside the caller's write.
    static void keepLineages(db::Connection& db, const QList<QUuid>& assetIDs);
    /// Stamps an edit made here of `parts` of the clip, once its rows hold it:
    /// a new change of this catalogue's, dated `time` or, where the clip's
    /// lineage holds a later change, right after that. A part cleared is
    /// stamped as cleared. Inside the caller's write.
    static void stampChange(db::Connection& db, const QUuid& assetID, SidecarParts parts, const QDateTime& time);
};

struct ClipLineage::Merged {
    ClipWorkValues work;
    ClipLineage lineage;
};

} // namespace vt
