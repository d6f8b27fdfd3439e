// Where the work on a clip comes from, and two versions of it brought
// together by it rather than by anyone's clock.
#include "catalogue/ClipLineage.h"

#include "catalogue/ClipPartTimes.h"
#include "platform/Logging.h"
#include "platform/db/Connection.h"
#include "platform/db/Record.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <tuple>
#include <vector>

namespace vt {

namespace {

const QString lineageTable = QStringLiteral("asset_lineage");
const QString identityTable = QStringLiteral("catalogue_identity");

QString partKey(SidecarPart part)
{
    switch (part) {
    case SidecarPart::rating:
        return QStringLiteral("rating");
    case SidecarPart::notes:
        return QStringLiteral("notes");
    case SidecarPart::colorProfile:
        return QStringLiteral("colorProfile");
    case SidecarPart::tags:
        return QStringLiteral("tags");
    case SidecarPart::markers:
        return QStringLiteral("markers");
    }
    return {};
}

QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject stampJson(const WorkStamp& stamp)
{
    return QJsonObject{{QStringLiteral("by"), stamp.by.toString(QUuid::WithoutBraces)},
                       {QStringLiteral("n"), stamp.counter},
                       {QStringLiteral("at"), timeText(stamp.at)}};
}

std::optional<WorkStamp> stampFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QUuid by = QUuid::fromString(object.value(QStringLiteral("by")).toString());
    const QJsonValue counter = object.value(QStringLiteral("n"));
    const QDateTime at = QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    if (by.isNull() || !counter.isDouble() || counter.toDouble() < 0 || !at.isValid())
        return std::nullopt;
    return WorkStamp{by, qint64(counter.toDouble()), at.toUTC()};
}

QJsonArray stampsJson(const QList<WorkStamp>& stamps)
{
    QJsonArray array;
    for (const WorkStamp& stamp : stamps)
        array.append(stampJson(stamp));
    return array;
}

std::optional<QList<WorkStamp>> stampsFrom(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<WorkStamp> stamps;
    for (const QJsonValue& item : value.toArray()) {
        const std::optional<WorkStamp> stamp = stampFrom(item);
        if (!stamp)
            return std::nullopt;
        stamps.append(*stamp);
    }
    return stamps;
}

// One order for a list of stamps, so that equal lists compare equal.
QList<WorkStamp> ordered(QList<WorkStamp> stamps)
{
    std::sort(stamps.begin(), stamps.end(), WorkStamp::before);
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    return stamps;
}

// The adding changes of an item that stay when two sides meet: those both
// hold, and those of each side the other never saw. None: the item goes.
QList<WorkStamp> survivingAdds(const QList<WorkStamp>& ours, const ClipLineage& ourLineage, const QList<WorkStamp>& theirs,
                               const ClipLineage& theirLineage)
{
    QList<WorkStamp> kept;
    for (const WorkStamp& stamp : ours)
        if (theirs.contains(stamp) || !theirLineage.sees(stamp))
            kept.append(stamp);
    for (const WorkStamp& stamp : theirs)
        if (!ourLineage.sees(stamp))
            kept.append(stamp);
    return ordered(kept);
}

template <typename Key>
void reconcileItems(const std::map<Key, QList<WorkStamp>>& base, const QList<Key>& present, std::map<Key, QList<WorkStamp>>& out,
                    ClipLineage& lineage, const std::function<WorkStamp()>& fresh)
{
    for (const Key& key : present) {
        const auto it = base.find(key);
        QList<WorkStamp> stamps = it != base.end() ? it->second : QList<WorkStamp>();
        if (stamps.isEmpty())
            stamps.append(fresh());
        for (const WorkStamp& stamp : std::as_const(stamps))
            lineage.see(stamp);
        out[key] = ordered(stamps);
    }
}

// Numbers the markers of the same values in a sorted list 0, 1, 2, ...
template <typename List, typename ItemOf>
void numberRepeats(List& sorted, ItemOf itemOf)
{
    for (qsizetype at = 1; at < qsizetype(sorted.size()); ++at) {
        ClipLineage::MarkerItem& item = itemOf(sorted[at]);
        const ClipLineage::MarkerItem& previous = itemOf(sorted[at - 1]);
        if (item.positionSeconds == previous.positionSeconds && item.kind == previous.kind && item.label == previous.label)
            item.repeat = previous.repeat + 1;
    }
}

QString digestText(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}

std::optional<ClipLineage> load(db::Connection& db, const QUuid& assetID)
{
    std::optional<ClipLineage> stored;
    db.forEachRow(QStringLiteral("SELECT lineage FROM %1 WHERE asset_id = ?").arg(lineageTable), db::args(assetID),
                  [&](const db::Row& row) {
                      stored = ClipLineage::fromJson(QJsonDocument::fromJson(row.at<QByteArray>(0)).object());
                  });
    return stored;
}

// What a part that no change stamped counts as: this catalogue's, as of when
// the part last changed here. The identity and the times are read at the
// first such part, which a clip whose lineage is stored seldom has.
class EarlierWork {
public:
    EarlierWork(db::Connection& db, const QUuid& assetID)
        : m_db(db)
        , m_assetID(assetID)
    {
    }

    const QUuid& self()
    {
        if (!m_self)
            m_self = ClipLineage::identity(m_db);
        return *m_self;
    }

    WorkStamp operator()(SidecarPart part)
    {
        if (!m_times)
            m_times = ClipPartTimes::fetch(m_db, m_assetID);
        return WorkStamp{self(), 0, m_times->of(part).value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)).toUTC()};
    }

private:
    db::Connection& m_db;
    QUuid m_assetID;
    std::optional<QUuid> m_self;
    std::optional<ClipPartTimes> m_times;
};

// The clip's work, for its lineage; none, logged, where a row cannot be
// read (a damaged catalogue): the edit stands, and what it changed counts as
// this catalogue's earlier work until the clip is stamped again.
std::optional<ClipWorkValues> readableWork(db::Connection& db, const QUuid& assetID)
{
    try {
        return ClipWorkValues::read(db, assetID);
    } catch (const std::exception& error) {
        qCWarning(log::database, "Could not read a clip's work to stamp its change: %s", error.what());
        return std::nullopt;
    }
}

} // namespace

bool WorkStamp::before(const WorkStamp& a, const WorkStamp& b)
{
    const qint64 aTime = a.at.toMSecsSinceEpoch(), bTime = b.at.toMSecsSinceEpoch();
    if (aTime != bTime)
        return aTime < bTime;
    if (a.by != b.by)
        return a.by.toRfc4122() < b.by.toRfc4122();
    return a.counter < b.counter;
}

bool operator<(const ClipLineage::MarkerItem& a, const ClipLineage::MarkerItem& b)
{
    const auto key = [](const ClipLineage::MarkerItem& item) {
        return std::make_tuple(item.positionSeconds, item.kind.has_value(), item.kind.value_or(QString()), item.label.has_value(),
                               item.label.value_or(QString()), item.repeat);
    };
    return key(a) < key(b);
}

bool ClipLineage::sees(const WorkStamp& stamp) const
{
    const auto it = seen.constFind(stamp.by);
    return it != seen.cend() && *it >= stamp.counter;
}

void ClipLineage::see(const WorkStamp& stamp)
{
    const auto it = seen.find(stamp.by);
    if (it == seen.end())
        seen.insert(stamp.by, stamp.counter);
    else if (*it < stamp.counter)
        *it = stamp.counter;
}

QDateTime ClipLineage::after(const QDateTime& time) const
{
    const std::optional<QDateTime> last = latest();
    return last && *last >= time ? last->addMSecs(1) : time.toUTC();
}

std::optional<QDateTime> ClipLineage::latest() const
{
    std::optional<QDateTime> latest;
    const auto consider = [&latest](const WorkStamp& stamp) {
        if (!latest || *latest < stamp.at)
            latest = stamp.at;
    };
    for (const auto& [part, stamp] : parts)
        consider(stamp.stamp);
    for (const auto& [key, stamps] : tags)
        std::for_each(stamps.cbegin(), stamps.cend(), consider);
    for (const auto& [item, stamps] : markers)
        std::for_each(stamps.cbegin(), stamps.cend(), consider);
    return latest;
}

QJsonObject ClipLineage::toJson() const
{
    QJsonObject object;
    QJsonObject seenObject;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        seenObject.insert(it.key().toString(QUuid::WithoutBraces), it.value());
    object.insert(QStringLiteral("seen"), seenObject);
    for (const auto& [part, stamp] : parts) {
        QJsonObject entry = stampJson(stamp.stamp);
        if (!stamp.of.isEmpty())
            entry.insert(QStringLiteral("of"), stamp.of);
        object.insert(partKey(part), entry);
    }
    QJsonObject tagObject;
    for (const auto& [key, stamps] : tags)
        tagObject.insert(key, stampsJson(stamps));
    object.insert(QStringLiteral("tags"), tagObject);
    QJsonArray markerArray;
    for (const auto& [item, stamps] : markers) {
        QJsonObject entry{{QStringLiteral("positionSeconds"), item.positionSeconds}, {QStringLiteral("added"), stampsJson(stamps)}};
        if (item.kind)
            entry.insert(QStringLiteral("kind"), *item.kind);
        if (item.label)
            entry.insert(QStringLiteral("label"), *item.label);
        markerArray.append(entry);
    }
    object.insert(QStringLiteral("markers"), markerArray);
    return object;
}

std::optional<ClipLineage> ClipLineage::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ClipLineage lineage;
    const QJsonValue seenValue = object.value(QStringLiteral("seen"));
    if (!seenValue.isObject())
        return std::nullopt;
    const QJsonObject seenObject = seenValue.toObject();
    for (auto it = seenObject.begin(); it != seenObject.end(); ++it) {
        const QUuid by = QUuid::fromString(it.key());
        if (by.isNull() || !it.value().isDouble() || it.value().toDouble() < 0)
            return std::nullopt;
        lineage.seen.insert(by, qint64(it.value().toDouble()));
    }
    for (const SidecarPart part : singleParts) {
        const QJsonValue entry = object.value(partKey(part));
        if (entry.isUndefined() || entry.isNull())
            continue;
        const std::optional<WorkStamp> stamp = stampFrom(entry);
        if (!stamp)
            return std::nullopt;
        lineage.parts[part] = PartStamp{*stamp, entry.toObject().value(QStringLiteral("of")).toString()};
    }
    const QJsonValue tagValue = object.value(QStringLiteral("tags"));
    if (tagValue.isObject()) {
        const QJsonObject tagObject = tagValue.toObject();
        for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
            const std::optional<QList<WorkStamp>> stamps = stampsFrom(it.value());
            if (!stamps)
                return std::nullopt;
            lineage.tags[it.key()] = ordered(*stamps);
        }
    } else if (!tagValue.isUndefined()) {
        return std::nullopt;
    }
    const QJsonValue markerValue = object.value(QStringLiteral("markers"));
    if (markerValue.isArray()) {
        std::vector<std::pair<MarkerItem, QList<WorkStamp>>> read;
        for (const QJsonValue& item : markerValue.toArray()) {
            const QJsonObject entry = item.toObject();
            const QJsonValue position = entry.value(QStringLiteral("positionSeconds"));
            const std::optional<QList<WorkStamp>> stamps = stampsFrom(entry.value(QStringLiteral("added")));
            if (!item.isObject() || !position.isDouble() || !stamps)
                return std::nullopt;
            const auto text = [&entry](const char* key) -> std::optional<QString> {
                const QJsonValue value = entry.value(QLatin1String(key));
                return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
            };
            read.emplace_back(MarkerItem{position.toDouble(), text("kind"), text("label"), 0}, ordered(*stamps));
        }
        // Markers of the same values are told apart by their place among them.
        std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        numberRepeats(read, [](auto& entry) -> MarkerItem& { return entry.first; });
        for (auto& [item, stamps] : read)
            lineage.markers[item] = stamps;
    } else if (!markerValue.isUndefined()) {
        return std::nullopt;
    }
    return lineage;
}

QString ClipLineage::digestOf(const ClipWorkValues& work, SidecarPart part)
{
    switch (part) {
    case SidecarPart::rating:
        return work.rating ? digestText(QString::number(*work.rating)) : QString();
    case SidecarPart::notes:
        return work.notes && !work.notes->isEmpty() ? digestText(*work.notes) : QString();
    case SidecarPart::colorProfile:
        if (!work.colorProfile)
            return {};
        return digestText(work.colorProfile->value + QChar(0x1f) + work.colorProfile->source + QChar(0x1f)
                          + (work.colorProfile->confidence ? QString::number(*work.colorProfile->confidence, 'g', 17) : QString()));
    case SidecarPart::tags:
    case SidecarPart::markers:
        break;
    }
    return {};
}

QList<ClipLineage::MarkerItem> ClipLineage::markerItems(const QList<WorkMarker>& markers)
{
    QList<MarkerItem> items;
    items.reserve(markers.size());
    for (const WorkMarker& marker : markers)
        items.append(MarkerItem{marker.positionSeconds, marker.kind, marker.label, 0});
    std::sort(items.begin(), items.end());
    numberRepeats(items, [](MarkerItem& item) -> MarkerItem& { return item; });
    return items;
}

ClipLineage ClipLineage::reconciled(const ClipLineage& base, const ClipWorkValues& work, const std::function<WorkStamp(SidecarPart)>& fresh)
{
    ClipLineage out;
    out.seen = base.seen;
    QStringList keys = work.tags;
    keys.removeDuplicates();
    reconcileItems<QString>(base.tags, keys, out.tags, out, [&] { return fresh(SidecarPart::tags); });
    reconcileItems<MarkerItem>(base.markers, markerItems(work.markers), out.markers, out, [&] { return fresh(SidecarPart::markers); });
    for (const SidecarPart part : singleParts) {
        const QString digest = digestOf(work, part);
        const auto it = base.parts.find(part);
        if (it != base.parts.end() && it->second.of == digest) {
            out.parts[part] = it->second;
            out.see(it->second.stamp);
        } else if (it != base.parts.end() || !digest.isEmpty()) {
            const WorkStamp stamp = fresh(part);
            out.parts[part] = PartStamp{stamp, digest};
            out.see(stamp);
        }
    }
    return out;
}

ClipLineage::Merged ClipLineage::merge(const ClipWorkValues& ours, const ClipLineage& ourLineage, const ClipWorkValues& theirs,
                                       const ClipLineage& theirLineage)
{
    Merged merged;
    merged.lineage.seen = ourLineage.seen;
    for (auto it = theirLineage.seen.cbegin(); it != theirLineage.seen.cend(); ++it)
        merged.lineage.see(WorkStamp{it.key(), it.value(), {}});

    for (const SidecarPart part : singleParts) {
        const auto mine = ourLineage.parts.find(part);
        const auto other = theirLineage.parts.find(part);
        const bool haveMine = mine != ourLineage.parts.end(), haveOther = other != theirLineage.parts.end();
        bool takeTheirs = false;
        if (haveMine && haveOther && !(mine->second == other->second)) {
            // The side that saw the other's change made a later one; changes
            // neither saw go by time, then identity.
            const bool weSaw = ourLineage.sees(other->second.stamp), theySaw = theirLineage.sees(mine->second.stamp);
            takeTheirs = weSaw != theySaw ? theySaw : WorkStamp::before(mine->second.stamp, other->second.stamp);
        } else {
            takeTheirs = !haveMine && haveOther;
        }
        const ClipWorkValues& from = takeTheirs ? theirs : ours;
        if (takeTheirs ? haveOther : haveMine)
            merged.lineage.parts[part] = takeTheirs ? other->second : mine->second;
        switch (part) {
        case SidecarPart::rating:
            merged.work.rating = from.rating;
            break;
        case SidecarPart::notes:
            merged.work.notes = from.notes;
            break;
        case SidecarPart::colorProfile:
            merged.work.colorProfile = from.colorProfile;
            break;
        case SidecarPart::tags:
        case SidecarPart::markers:
            break;
        }
    }

    const auto mergeItems = [&](const auto& mine, const auto& theirsItems, auto& out, const auto& add) {
        using Map = std::decay_t<decltype(mine)>;
        Map keys = mine;
        keys.insert(theirsItems.begin(), theirsItems.end());
        for (const auto& [key, unused] : keys) {
            const auto a = mine.find(key);
            const auto b = theirsItems.find(key);
            const QList<WorkStamp> kept = survivingAdds(a != mine.end() ? a->second : QList<WorkStamp>(), ourLineage,
                                                        b != theirsItems.end() ? b->second : QList<WorkStamp>(), theirLineage);
            if (kept.isEmpty())
                continue;
            out[key] = kept;
            add(key);
        }
    };
    mergeItems(ourLineage.tags, theirLineage.tags, merged.lineage.tags, [&](const QString& key) { merged.work.tags.append(key); });
    mergeItems(ourLineage.markers, theirLineage.markers, merged.lineage.markers, [&](const MarkerItem& item) {
        merged.work.markers.append(WorkMarker{item.positionSeconds, item.kind, item.label});
    });
    return merged;
}

WorkStamp ClipLineage::outsideChange(const QByteArray& bytes, const QDateTime& at, const ClipLineage& base)
{
    QByteArray id = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(16);
    id[6] = char((quint8(id[6]) & 0x0f) | 0x50); // a name-based identity
    id[8] = char((quint8(id[8]) & 0x3f) | 0x80);
    return WorkStamp{QUuid::fromRfc4122(id), 1, base.after(at)};
}

QUuid ClipLineage::identity(db::Connection& db)
{
    QUuid self;
    db.forEachRow(QStringLiteral("SELECT id FROM %1").arg(identityTable), {}, [&](const db::Row& row) { self = row.at<QUuid>(0); });
    return self;
}

ClipLineage ClipLineage::fetch(db::Connection& db, const QUuid& assetID, const ClipWorkValues& work)
{
    return reconciled(load(db, assetID).value_or(ClipLineage{}), work, EarlierWork(db, assetID));
}

void ClipLineage::save(db::Connection& db, const QUuid& assetID, const ClipLineage& lineage)
{
    db.execute(QStringLiteral("INSERT INTO %1 (asset_id, lineage) VALUES (?, ?) ON CONFLICT (asset_id) DO UPDATE SET lineage = excluded.lineage")
                   .arg(lineageTable),
               db::args(assetID, QJsonDocument(lineage.toJson()).toJson(QJsonDocument::Compact)));
}

void ClipLineage::keepLineages(db::Connection& db, const QList<QUuid>& assetIDs)
{
    for (const QUuid& id : assetIDs) {
        if (load(db, id))
            continue;
        const std::optional<ClipWorkValues> work = readableWork(db, id);
        if (!work || *work == ClipWorkValues{})
            continue; // no work, nothing to tell apart
        save(db, id, reconciled(ClipLineage{}, *work, EarlierWork(db, id)));
    }
}

void ClipLineage::stampChange(db::Connection& db, const QUuid& assetID, SidecarParts parts, const QDateTime& time)
{
    const std::optional<ClipWorkValues> readable = readableWork(db, assetID);
    if (!readable)
        return;
    const ClipWorkValues& work = *readable;
    const std::optional<ClipLineage> stored = load(db, assetID);
    const ClipLineage base = stored.value_or(ClipLineage{});
    EarlierWork earlier(db, assetID);
    std::optional<WorkStamp> change;
    const auto changeStamp = [&] {
        if (!change) {
            qint64 counter = 0;
            db.forEachRow(QStringLiteral("UPDATE %1 SET counter = counter + 1 RETURNING counter").arg(identityTable), {},
                          [&](const db::Row& row) { counter = row.at<qint64>(0); });
            change = WorkStamp{earlier.self(), counter, base.after(time)};
        }
        return *change;
    };
    const ClipLineage lineage =
        reconciled(base, work, [&](SidecarPart part) { return parts.testFlag(part) ? changeStamp() : earlier(part); });
    if (!stored || lineage != *stored)
        save(db, assetID, lineage);
}

} // namespace vt
