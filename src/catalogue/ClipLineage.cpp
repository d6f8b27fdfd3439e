// Where the work on a clip comes from, and two versions of it brought
// together by it rather than by anyone's clock.
#include "catalogue/ClipLineage.h"

#include "catalogue/Asset.h"
#include "catalogue/ClipPartTimes.h"
#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"
#include "platform/db/Connection.h"
#include "platform/db/Record.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace vt {

namespace {

// This table holds one row per clip: save() inserts or overwrites by asset_id, and load() reads by
// the same column. The identity table is read and updated without a WHERE clause, so it is meant
// to hold a single row, the one takeFreshIdentity() leaves.
const QString lineageTable = QStringLiteral("asset_lineage");
const QString identityTable = QStringLiteral("catalogue_identity");

// These spellings are both the member names in the stored JSON and part of the text earlierPart()
// hashes into an identity. Changing one would leave stored stamps unread and give the same earlier
// value a different identity than other catalogues give it.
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

// Milliseconds are written because WorkStamp::before() compares to the millisecond and after()
// steps by one. A coarser text would read back as another time and change the order of close
// changes.
QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Identities minted here, and those named by what they stand for, carry 48
// bits in a UUID of their own layout, spelled in 8 base64url characters (with
// "~" before those of the shared earlier work); others, read from files of
// before, keep their full spelling.
constexpr quint32 shortMark = 0x76740000;
// The kind sits in the low 16 bits of the UUID's first field, under shortMark, so a shared
// identity starts with 0x76740002. Zero is left free because shortKind() returns it for an
// identity that is not of this layout.
constexpr quint32 shortChange = 1;
constexpr quint32 shortShared = 2;
const QLatin1Char sharedPrefix('~');
constexpr qsizetype shortBytes = 6;
constexpr qsizetype shortLength = 8;

// Needs at least six bytes in `bits`; they fill the last six bytes of the UUID, where
// identityKey() takes them from again. The other fields stay zero, which shortKind() relies on to
// recognise the layout.
QUuid shortIdentity(const QByteArray& bits, quint32 kind)
{
    const auto byte = [&bits](int at) { return uchar(bits.at(at)); };
    return QUuid(shortMark | kind, 0, 0, 0, 0, byte(0), byte(1), byte(2), byte(3), byte(4), byte(5));
}

// Returns 0 unless every fixed field matches and the kind is one of the two known, so an ordinary
// UUID is written in its full spelling instead of being cut to its last six bytes.
quint32 shortKind(const QUuid& id)
{
    if ((id.data1 & 0xffff0000u) != shortMark || id.data2 != 0 || id.data3 != 0 || id.data4[0] != 0 || id.data4[1] != 0)
        return 0;
    const quint32 kind = id.data1 & 0xffffu;
    return kind == shortChange || kind == shortShared ? kind : 0;
}

// An identity named by `bytes`, the same wherever it is made.
QUuid namedIdentity(const QByteArray& bytes, quint32 kind)
{
    // Only the first 48 bits of the digest are kept. identityFrom() cuts full identities of files
    // of before to the same six leading bytes, so both ways must go on taking the same end.
    return shortIdentity(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(shortBytes), kind);
}

// The reverse of identityFrom() for short identities. Six bytes make exactly eight base64
// characters, so there is no padding, and the URL alphabet holds neither the colon nor the space
// that toJson() puts between entries of "seen".
QString identityKey(const QUuid& id)
{
    const quint32 kind = shortKind(id);
    if (!kind)
        return id.toString(QUuid::WithoutBraces);
    const QByteArray bits = id.toRfc4122().right(shortBytes);
    const QString key = QString::fromLatin1(bits.toBase64(QByteArray::Base64UrlEncoding));
    return kind == shortShared ? sharedPrefix + key : key;
}

// The identity a key names; null for one that is none. Full identities that
// files of before named by what they stand for (version 8: the shared earlier
// work, version 5: a change made outside the lineage) are read as the short
// ones made of the same digest, as such identities are made now.
QUuid identityFrom(QStringView key)
{
    const bool shared = key.startsWith(sharedPrefix);
    const QStringView bits = shared ? key.mid(1) : key;
    // The length alone tells the spellings apart: a short key has 8 characters after the optional
    // prefix, while a full UUID has at least 32 digits. A key of 8 characters that does not decode
    // is therefore null at once and not tried as a UUID.
    if (bits.size() == shortLength) {
        const auto decoded = QByteArray::fromBase64Encoding(bits.toLatin1(), QByteArray::Base64UrlEncoding
                                                                                 | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != shortBytes)
            return {};
        return shortIdentity(decoded.decoded, shared ? shortShared : shortChange);
    }
    // The prefix belongs to the short spelling only, so a prefixed key of another length names
    // nothing.
    if (shared)
        return {};
    // Text that is no UUID gives a null one here, which then passes the version test unchanged and
    // is returned as null. Callers check for null and refuse what they were reading.
    const QUuid id = QUuid::fromString(key);
    const int version = id.data3 >> 12;
    // The version bits sit in byte 6 and the variant bits in byte 8 of a UUID, so the first six
    // bytes are still the untouched start of the digest. That is why they equal what
    // namedIdentity() takes from the same digest.
    if ((id.data4[0] & 0xc0) == 0x80 && (version == 8 || version == 5))
        return shortIdentity(id.toRfc4122().left(shortBytes), version == 8 ? shortShared : shortChange);
    return id;
}

// The members "by", "n" and "at" are what stampFrom() asks for, and it refuses a stamp that lacks
// one. The exact identity, count and time must survive the trip, as stamps are compared whole when
// two sides meet.
QJsonObject stampJson(const WorkStamp& stamp)
{
    return QJsonObject{{QStringLiteral("by"), identityKey(stamp.by)},
                       {QStringLiteral("n"), stamp.counter},
                       {QStringLiteral("at"), timeText(stamp.at)}};
}

// A counter read exactly: a whole number a double holds without rounding.
std::optional<qint64> counterFrom(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negated comparison so that NaN is turned away too. The fraction test comes
    // last: 3.0 is read as 3, while 3.5, -1 and anything above maximumCounter give none.
    if (!(number >= 0) || number > double(ClipLineage::maximumCounter) || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

// A value that is no string turns into empty text and so into an invalid time, which is refused
// like a year out of range. The result is in UTC, whatever offset the text carried.
std::optional<QDateTime> timeFrom(const QJsonValue& value)
{
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!value.isString() || !ClipLineage::isPlausible(at))
        return std::nullopt;
    return at.toUTC();
}

// All or nothing: a stamp with a null identity, a bad count or a bad time is none at all. A
// half-read stamp could take part in a merge under an identity or date nobody gave it.
std::optional<WorkStamp> stampFrom(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QUuid by = identityFrom(object.value(QStringLiteral("by")).toString());
    const std::optional<qint64> counter = counterFrom(object.value(QStringLiteral("n")));
    const std::optional<QDateTime> at = timeFrom(object.value(QStringLiteral("at")));
    if (by.isNull() || !counter || !at)
        return std::nullopt;
    return WorkStamp{by, *counter, *at};
}

QJsonArray stampsJson(const QList<WorkStamp>& stamps)
{
    QJsonArray array;
    for (const WorkStamp& stamp : stamps)
        array.append(stampJson(stamp));
    return array;
}

// The size is checked before any stamp is parsed, which bounds the work a hostile or broken list
// can cause. An empty array is valid and gives an empty list; reconcileItems() later stamps such
// an item afresh.
std::optional<QList<WorkStamp>> stampsFrom(const QJsonValue& value)
{
    if (!value.isArray() || value.toArray().size() > ClipLineage::maximumStampsPerItem)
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
    // std::unique drops only neighbours, so the sort has to come first. The order is the one
    // survivingAdds() searches by, and a list that skipped this step would make its binary search
    // miss stamps.
    std::sort(stamps.begin(), stamps.end(), WorkStamp::before);
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    return stamps;
}

// The adding changes of an item that stay when two sides meet: those both
// hold, and those of each side the other never saw. None: the item goes.
QList<WorkStamp> survivingAdds(const QList<WorkStamp>& ours, const ClipLineage& ourLineage, const QList<WorkStamp>& theirs,
                               const ClipLineage& theirLineage)
{
    // Both lists are ordered(): a look-up is a binary search.
    const auto holds = [](const QList<WorkStamp>& stamps, const WorkStamp& stamp) {
        return std::binary_search(stamps.cbegin(), stamps.cend(), stamp, WorkStamp::before);
    };
    QList<WorkStamp> kept;
    // A stamp of ours that they do not hold but have seen was removed on their side, so it goes.
    // With our stamp A:3, a side that has seen A up to 5 removed it; one that has seen A only up
    // to 2 never knew of it, and it stays.
    for (const WorkStamp& stamp : ours)
        if (holds(theirs, stamp) || !theirLineage.sees(stamp))
            kept.append(stamp);
    // Stamps both sides hold were kept by the loop above, so only those we have not seen are added
    // here. One we have seen and no longer hold was removed by us and must not return.
    for (const WorkStamp& stamp : theirs)
        if (!ourLineage.sees(stamp))
            kept.append(stamp);
    return ordered(kept);
}

// Carries the stamps of the items still present from `base` to `out`. An item missing from
// `present` is simply not copied; its stamps stay covered by the counts in `lineage`, and that is
// how a removal is recognised when another copy is met.
template <typename Key>
void reconcileItems(const std::map<Key, QList<WorkStamp>>& base, const QList<Key>& present, std::map<Key, QList<WorkStamp>>& out,
                    ClipLineage& lineage, const std::function<WorkStamp(const Key&)>& fresh)
{
    for (const Key& key : present) {
        const auto it = base.find(key);
        QList<WorkStamp> stamps = it != base.end() ? it->second : QList<WorkStamp>();
        // An item new to the work, or one stored with an empty list, gets one stamp. Without any,
        // survivingAdds() would keep nothing for it and a merge would drop the item.
        if (stamps.isEmpty())
            stamps.append(fresh(key));
        // A lineage has to see the stamps it holds. Otherwise, once the item is removed here, the
        // other side's copy would look like an unknown addition and come back.
        for (const WorkStamp& stamp : std::as_const(stamps))
            lineage.see(stamp);
        out[key] = ordered(stamps);
    }
}

// Numbers the markers of the same values in a sorted list 0, 1, 2, ...
template <typename List, typename ItemOf>
void numberRepeats(List& sorted, ItemOf itemOf)
{
    // Needs a sorted list in which each `repeat` starts at 0, so that equal markers are
    // neighbours. Three equal markers become 0, 1 and 2, each one more than the one before; the
    // first of the next group keeps its 0.
    for (qsizetype at = 1; at < qsizetype(sorted.size()); ++at) {
        ClipLineage::MarkerItem& item = itemOf(sorted[at]);
        const ClipLineage::MarkerItem& previous = itemOf(sorted[at - 1]);
        if (item.positionSeconds == previous.positionSeconds && item.kind == previous.kind && item.label == previous.label)
            item.repeat = previous.repeat + 1;
    }
}

// Twelve hex digits of the text's digest. They tell whether a value is still the one its stamp was
// made for, without the lineage holding a copy of the notes or the profile.
QString digestText(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(6).toHex());
}

// A clip's stored lineage: none, one read back, or one that does not read
// (a damaged catalogue, one a later version wrote), which is logged with its
// clip and counts as refused, never as none.
struct Stored {
    // At most one of the two is set. Both empty means the clip has no row; `refused` keeps the raw
    // bytes because storedBase() names the replacing change by them.
    std::optional<ClipLineage> lineage;
    std::optional<QByteArray> refused;
};

Stored load(db::Connection& db, const QUuid& assetID)
{
    Stored stored;
    QString refusal;
    db.forEachRow(QStringLiteral("SELECT lineage FROM %1 WHERE asset_id = ?").arg(lineageTable), db::args(assetID),
                  [&](const db::Row& row) {
                      const QByteArray bytes = row.at<QByteArray>(0);
                      // Bytes that are not JSON, or whose top level is no object, become an empty
                      // object here. That one has no "seen" and is refused, so damaged bytes end
                      // up as refused and not as an empty lineage.
                      stored.lineage = ClipLineage::fromJson(QJsonDocument::fromJson(bytes).object(), &refusal);
                      if (!stored.lineage)
                          stored.refused = bytes;
                  });
    if (stored.refused) {
        // The filename is looked up only after a refusal, for the log alone. If the clip has no
        // row, the name is logged empty.
        QString filename;
        db.forEachRow(QStringLiteral("SELECT filename FROM %1 WHERE id = ?").arg(db::tableName<Asset>()), db::args(assetID),
                      [&](const db::Row& row) { filename = row.at<QString>(0); });
        qCWarning(log::database, "Refused the stored lineage of %s (%s): its work counts as a change of its own",
                  qUtf8Printable(filename), qUtf8Printable(refusal.isEmpty() ? QStringLiteral("it does not read") : refusal));
    }
    return stored;
}

// What a part or item that no change stamped counts as: the shared earlier
// work. The times are read at the first such part, which a clip whose
// lineage is stored seldom has.
class EarlierWork {
public:
    // Keeps only a pointer, so the connection must outlive this object. Nothing is queried until a
    // single-valued part without a stamp is asked for.
    EarlierWork(db::Connection& db, const QUuid& assetID)
        : m_db(&db)
        , m_assetID(assetID)
    {
    }
    // With the times given, m_times is set from the start, so the null m_db is not followed.
    explicit EarlierWork(const ClipPartTimes& times)
        : m_times(times)
    {
    }

    WorkStamp operator()(SidecarPart part, const QString& what)
    {
        // An item is stamped alike everywhere, to the time: two catalogues
        // holding it merge into one stamp. A value keeps when it was set
        // here, so that two earlier values meet by their times.
        if (part == SidecarPart::tags || part == SidecarPart::markers)
            return ClipLineage::earlierWork(what, QDateTime());
        // Read once and kept, so further parts of the same clip cost no second query and are dated
        // from the same reading.
        if (!m_times)
            m_times = ClipPartTimes::fetch(*m_db, m_assetID);
        // A part with no known time passes an invalid one, which earlierWork() turns into the
        // earliest allowed date. Such a value loses by time to one with a later known date when
        // neither side saw the other's stamp.
        return ClipLineage::earlierWork(what, m_times->of(part).value_or(QDateTime()).toUTC());
    }

private:
    db::Connection* m_db = nullptr;
    QUuid m_assetID;
    std::optional<ClipPartTimes> m_times;
};

// The clip's work, for its lineage; none, logged, where a row cannot be
// read (a damaged catalogue): the edit stands, and what it changed counts as
// earlier work until the clip is stamped again.
std::optional<ClipWorkValues> readableWork(db::Connection& db, const QUuid& assetID)
{
    // The exception stops here so that stamping does not undo the edit it follows. Both callers
    // treat none as nothing to do: stampChange() returns and keepLineages() goes on to the next
    // clip.
    try {
        return ClipWorkValues::read(db, assetID);
    } catch (const std::exception& error) {
        qCWarning(log::database, "Could not read a clip's work to stamp its change: %s", error.what());
        return std::nullopt;
    }
}

// Brings a date into the range isPlausible() accepts, in UTC. A stamp dated outside it would be
// written by toJson() and then refused by fromJson(), and the clip's whole lineage with it. An
// invalid time becomes the first moment of earliestYear.
QDateTime clamped(const QDateTime& time)
{
    static const QDateTime earliest(QDate(ClipLineage::earliestYear, 1, 1), QTime(0, 0), Qt::UTC);
    if (!time.isValid() || time < earliest)
        return earliest;
    return std::min(time.toUTC(), ClipLineage::latestPlausible());
}

} // namespace

// A total order that comes out alike on each computer: time, then identity, then counter. merge()
// settles unseen changes by it, so both sides must pick the same winner whichever of them merges.
// The identities are compared by their bytes for that reason.
bool WorkStamp::before(const WorkStamp& a, const WorkStamp& b)
{
    const qint64 aTime = a.at.toMSecsSinceEpoch(), bTime = b.at.toMSecsSinceEpoch();
    if (aTime != bTime)
        return aTime < bTime;
    if (a.by != b.by)
        return a.by.toRfc4122() < b.by.toRfc4122();
    return a.counter < b.counter;
}

// Whether a kind or label is set is compared before its text, so a marker without a label and one
// with an empty label stay two keys. Leaving `repeat` out would let equal markers overwrite each
// other in the map.
bool operator<(const ClipLineage::MarkerItem& a, const ClipLineage::MarkerItem& b)
{
    const auto key = [](const ClipLineage::MarkerItem& item) {
        return std::make_tuple(item.positionSeconds, item.kind.has_value(), item.kind.value_or(QString()), item.label.has_value(),
                               item.label.value_or(QString()), item.repeat);
    };
    return key(a) < key(b);
}

// Both end years belong to the range, and the year is taken in UTC, so a time near New Year is
// judged alike in all time zones.
bool ClipLineage::isPlausible(const QDateTime& time)
{
    return time.isValid() && time.toUTC().date().year() >= earliestYear && time.toUTC().date().year() <= latestYear;
}

QDateTime ClipLineage::latestPlausible()
{
    return QDateTime(QDate(latestYear, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

bool ClipLineage::sees(const WorkStamp& stamp) const
{
    // By what was seen of its catalogue alone: never by when it was made.
    const auto it = seen.constFind(stamp.by);
    // Seeing a count means seeing the lower ones of that identity too. With A seen up to 5, A:3
    // and A:5 are seen and A:6 is not; nothing is seen of an identity that is not listed.
    return it != seen.cend() && *it >= stamp.counter;
}

// Counts and lastSeenAt only grow here, so the order of calls does not matter and seeing a stamp
// twice changes nothing. A stamp without a valid time raises the count and leaves the date alone.
void ClipLineage::see(const WorkStamp& stamp)
{
    const auto it = seen.find(stamp.by);
    if (it == seen.end() || *it < stamp.counter)
        seen.insert(stamp.by, stamp.counter);
    if (stamp.at.isValid() && (!lastSeenAt || *lastSeenAt < stamp.at))
        lastSeenAt = stamp.at.toUTC();
}

void ClipLineage::seeAll(const ClipLineage& other)
{
    // The counts carry no dates, so they are passed with an invalid time and the other side's
    // latest date is taken over separately below. The result is, for each identity, the higher of
    // the two counts.
    for (auto it = other.seen.cbegin(); it != other.seen.cend(); ++it)
        see(WorkStamp{it.key(), it.value(), {}});
    if (other.lastSeenAt && (!lastSeenAt || *lastSeenAt < *other.lastSeenAt))
        lastSeenAt = other.lastSeenAt;
}

// Dates a change later than anything this lineage knows, even when the local clock runs behind.
// With the latest at 10:00:00.500 and a clock of 09:59:00, the result is 10:00:00.501. At the very
// end of the allowed range clamped() holds it at the last millisecond, so there it can equal the
// latest.
QDateTime ClipLineage::after(const QDateTime& time) const
{
    const std::optional<QDateTime> last = latest();
    return clamped(last && *last >= time ? last->addMSecs(1) : time.toUTC());
}

// Looks at the held stamps as well as lastSeenAt, because fromJson() fills the stamps without
// passing them to see(). None means the lineage knows no date at all, and after() then takes the
// given time.
std::optional<QDateTime> ClipLineage::latest() const
{
    std::optional<QDateTime> latest = lastSeenAt;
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

// Writes what fromJson() reads back. The objects for tags and markers are written even when empty,
// while lastSeenAt and a part's "of" are left out when there is nothing to say; a missing "of"
// reads as a part that was set to no value.
QJsonObject ClipLineage::toJson() const
{
    QJsonObject object;
    // "<identity>:<count>" each, in one line: a catalogue named costs a
    // dozen bytes, not a member of its own.
    QStringList seenEntries;
    seenEntries.reserve(seen.size());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        seenEntries.append(identityKey(it.key()) + QLatin1Char(':') + QString::number(it.value()));
    object.insert(QStringLiteral("seen"), seenEntries.join(QLatin1Char(' ')));
    if (lastSeenAt)
        object.insert(QStringLiteral("lastSeenAt"), timeText(*lastSeenAt));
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
        // The repeat number is not written. Equal markers leave the map in the order of their
        // numbers, and the reader numbers them again by place, so their order in this array is
        // what ties each one to its stamps.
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

// Reads a lineage whole or not at all: the first bad entry ends the reading with a reason in
// `refusal`, which may be null. A partly read one could lack counts it had seen, and items removed
// here would then come back at the next merge.
std::optional<ClipLineage> ClipLineage::fromJson(const QJsonValue& value, QString* refusal)
{
    const auto refuse = [refusal](const char* why) -> std::optional<ClipLineage> {
        if (refusal)
            *refusal = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (!value.isObject())
        return refuse("it is not an object");
    const QJsonObject object = value.toObject();
    ClipLineage lineage;
    const QJsonValue seenValue = object.value(QStringLiteral("seen"));
    // Returns false for a null identity, which makes both spellings of "seen" refuse a key that
    // names none. An identity listed twice keeps its higher count, as see() does not lower one.
    const auto seeCount = [&lineage](const QUuid& by, qint64 counter) {
        if (!by.isNull())
            lineage.see(WorkStamp{by, counter, {}});
        return !by.isNull();
    };
    if (seenValue.isString()) {
        const QString text = seenValue.toString();
        const QList<QStringView> entries = QStringView(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (entries.size() > maximumIdentities)
            return refuse("it names more catalogues than a lineage may");
        for (const QStringView entry : entries) {
            const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
            const QStringView digits = colon < 0 ? QStringView() : entry.mid(colon + 1);
            // The limit of 16 digits keeps the number well inside a qint64 before it is compared:
            // 2^53 is 9007199254740992, which has 16. Only plain digits pass, so a sign or a blank
            // is refused.
            bool whole = !digits.isEmpty() && digits.size() <= 16
                         && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
            const qint64 counter = whole ? digits.toLongLong(&whole) : 0;
            // The tests depend on their order. An entry without a colon has no digits, so `whole`
            // is false and the entry is refused before left() is called with a position of -1.
            if (!whole || counter > maximumCounter || !seeCount(identityFrom(entry.left(colon)), counter))
                return refuse("a count it has seen is not a whole number below 2^53");
        }
    } else if (seenValue.isObject()) {
        // As files of before name them: one member each.
        const QJsonObject seenObject = seenValue.toObject();
        if (seenObject.size() > maximumIdentities)
            return refuse("it names more catalogues than a lineage may");
        for (auto it = seenObject.begin(); it != seenObject.end(); ++it) {
            const std::optional<qint64> counter = counterFrom(it.value());
            if (!counter || !seeCount(identityFrom(it.key()), *counter))
                return refuse("a count it has seen is not a whole number below 2^53");
        }
    } else {
        return refuse("it has no \"seen\"");
    }
    // The member may be missing, but if it is there it must be a proper time; a JSON null is
    // refused as well.
    if (const QJsonValue last = object.value(QStringLiteral("lastSeenAt")); !last.isUndefined()) {
        const std::optional<QDateTime> at = timeFrom(last);
        if (!at)
            return refuse("the time it has seen last is not one from 2000 to 2199");
        lineage.lastSeenAt = at;
    }
    // Files of before dated each catalogue seen: the latest of those dates
    // all. Their "seenBefore" counts for nothing: what was folded into it is
    // unseen.
    const QJsonValue seenAtValue = object.value(QStringLiteral("seenAt"));
    if (seenAtValue.isObject()) {
        const QJsonObject seenAtObject = seenAtValue.toObject();
        for (auto it = seenAtObject.begin(); it != seenAtObject.end(); ++it) {
            const QUuid by = identityFrom(it.key());
            const std::optional<QDateTime> at = timeFrom(it.value());
            if (by.isNull() || !at)
                return refuse("a time it has seen is not one from 2000 to 2199");
            // A date counts only if "seen" names its catalogue, so this has to run after the
            // counts were read. Other dates are checked for form and then passed over.
            if (lineage.seen.contains(by) && (!lineage.lastSeenAt || *lineage.lastSeenAt < *at))
                lineage.lastSeenAt = at;
        }
    } else if (!seenAtValue.isUndefined()) {
        return refuse("its \"seenAt\" is not an object");
    }
    // Sums the stamps of parts, tags and markers together, since maximumStamps limits the whole
    // lineage. The single parts only add to the sum; the comparison is made with each tag and
    // marker that follows.
    qsizetype stampCount = 0;
    const auto counted = [&stampCount](qsizetype more) { return (stampCount += more) <= maximumStamps; };
    for (const SidecarPart part : singleParts) {
        const QJsonValue entry = object.value(partKey(part));
        if (entry.isUndefined() || entry.isNull())
            continue;
        const std::optional<WorkStamp> stamp = stampFrom(entry);
        if (!stamp)
            return refuse("a stamp has a count or time that cannot be");
        lineage.parts[part] = PartStamp{*stamp, entry.toObject().value(QStringLiteral("of")).toString()};
        counted(1);
    }
    const QJsonValue tagValue = object.value(QStringLiteral("tags"));
    if (tagValue.isObject()) {
        const QJsonObject tagObject = tagValue.toObject();
        for (auto it = tagObject.begin(); it != tagObject.end(); ++it) {
            const std::optional<QList<WorkStamp>> stamps = stampsFrom(it.value());
            if (!stamps)
                return refuse("a tag's stamps have a count or time that cannot be, or are too many");
            if (!counted(stamps->size()))
                return refuse("it holds more stamps than a lineage may");
            lineage.tags[it.key()] = ordered(*stamps);
        }
    } else if (!tagValue.isUndefined()) {
        return refuse("its \"tags\" is not an object");
    }
    const QJsonValue markerValue = object.value(QStringLiteral("markers"));
    if (markerValue.isArray()) {
        // Collected in a list first, because equal markers have the same key until they are
        // numbered. Put straight into the map, the second would replace the first and its stamps.
        std::vector<std::pair<MarkerItem, QList<WorkStamp>>> read;
        for (const QJsonValue& item : markerValue.toArray()) {
            const QJsonObject entry = item.toObject();
            const QJsonValue position = entry.value(QStringLiteral("positionSeconds"));
            const std::optional<QList<WorkStamp>> stamps = stampsFrom(entry.value(QStringLiteral("added")));
            if (!item.isObject() || !position.isDouble() || !stamps)
                return refuse("a marker's stamps have a count or time that cannot be, or are too many");
            if (!counted(stamps->size()))
                return refuse("it holds more stamps than a lineage may");
            // A kind or label that is not text counts as absent and does not refuse the marker; an
            // empty text stays a set value.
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
        return refuse("its \"markers\" is not an array");
    }
    return lineage;
}

void ClipLineage::keepWithinLimits()
{
    // The earliest adding changes of an item past `keep` are joined into one
    // change, named by them: whoever has seen those has not seen it, so the
    // item stays wherever the lineage meets another copy of it.
    const auto join = [this](QList<WorkStamp>& stamps, qsizetype keep) {
        // Joining this many leaves exactly `keep`, since the joined ones become one again. With 10
        // stamps and 8 to keep, the first 3 are joined: 7 remain and 1 is added.
        const qsizetype joined = stamps.size() - keep + 1;
        // The new identity depends only on the stamps joined and their order, so two catalogues
        // that shorten the same list arrive at the same stamp, and their copies still meet as one
        // change.
        QByteArray names("joined adds");
        QDateTime at;
        for (qsizetype i = 0; i < joined; ++i) {
            names += '\n' + identityKey(stamps[i].by).toLatin1() + ':' + QByteArray::number(stamps[i].counter);
            at = std::max(at, stamps[i].at);
        }
        const WorkStamp one{namedIdentity(names, shortChange), 1, at};
        stamps.remove(0, joined);
        stamps.append(one);
        // The joined stamp carries the latest date of those it replaces and may tie with a
        // remaining one, so the list is sorted again for the binary searches. It is also seen, as
        // a held stamp has to be.
        stamps = ordered(stamps);
        see(one);
    };
    // Counts all stamps while each list is first cut to the limit per item. `lists` points into
    // the two maps, which is sound because no entry is added or removed until the function ends.
    qsizetype stamps = qsizetype(parts.size());
    std::vector<QList<WorkStamp>*> lists;
    const auto gather = [&](auto& items) {
        for (auto& [item, added] : items) {
            if (added.size() > maximumStampsPerItem)
                join(added, maximumStampsPerItem);
            stamps += added.size();
            lists.push_back(&added);
        }
    };
    gather(tags);
    gather(markers);
    if (stamps > maximumStamps) {
        // The items with the most adding changes keep one each, until the
        // lineage holds no more stamps than a reader takes.
        std::stable_sort(lists.begin(), lists.end(), [](const auto* x, const auto* y) { return x->size() > y->size(); });
        // The lists come longest first, so the first one with a single stamp means that the rest
        // have no more to give. Joining a list of 6 to one stamp lowers the total by 5.
        for (QList<WorkStamp>* added : lists) {
            if (stamps <= maximumStamps || added->size() <= 1)
                break;
            // Has to come before join(), which shrinks the list that this size is read from.
            stamps -= added->size() - 1;
            join(*added, 1);
        }
    }
    // Checked after the joins, because each of them adds an identity of its own to `seen`.
    if (seen.size() <= maximumIdentities)
        return;
    // Catalogues whose stamps the lineage no longer holds leave, as unseen,
    // those that made the fewest changes first; the held ones always fit.
    QSet<QUuid> held;
    for (const auto& [part, stamp] : parts)
        held.insert(stamp.stamp.by);
    for (const QList<WorkStamp>* added : lists)
        for (const WorkStamp& stamp : *added)
            held.insert(stamp.by);
    // Gathered into a list first, so that nothing is removed from `seen` while it is walked. The
    // key breaks ties between equal counts, which makes the choice the same on every run.
    std::vector<std::tuple<qint64, QString, QUuid>> unheld;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (!held.contains(it.key()))
            unheld.emplace_back(it.value(), identityKey(it.key()), it.key());
    std::sort(unheld.begin(), unheld.end());
    for (const auto& [counter, key, by] : unheld) {
        if (seen.size() <= maximumIdentities)
            break;
        seen.remove(by);
    }
}

// True only for identities of the shared earlier work, including those that identityFrom() turned
// into short ones while reading. heldIn() uses it to pick the counts that any holder of the file
// can be taken to have.
bool ClipLineage::isSharedHistory(const QUuid& identity)
{
    return shortKind(identity) == shortShared;
}

WorkStamp ClipLineage::earlierWork(const QString& what, const QDateTime& at)
{
    // Counted 1: a count the identity never made before, so that a removal
    // of the item anywhere (which saw it) covers every copy of it.
    return WorkStamp{namedIdentity(QByteArrayLiteral("earlier work\n") + what.toUtf8(), shortShared), 1, clamped(at)};
}

// The prefix keeps the names of tags, markers and parts apart before they are hashed. A tag
// spelled like another kind of name would otherwise share its identity, and removing one would
// count as having seen the other.
QString ClipLineage::earlierTag(const QString& key)
{
    return QStringLiteral("tag\n") + key;
}

// Seventeen digits give back the same double, so equal positions make equal names. The signs tell
// an absent text from an empty one: position 1.5 without a kind, labelled "x", is "marker", "1.5",
// "-", "+x", "0", one per line. All values go into one arg() call, so a "%1" inside a label is not
// replaced.
QString ClipLineage::earlierMarker(const MarkerItem& item)
{
    const auto text = [](const std::optional<QString>& value) { return value ? QStringLiteral("+") + *value : QStringLiteral("-"); };
    return QStringLiteral("marker\n%1\n%2\n%3\n%4")
        .arg(QString::number(item.positionSeconds, 'g', 17), text(item.kind), text(item.label), QString::number(item.repeat));
}

// The digest is part of the name, so two catalogues that hold the same earlier value share its
// identity, while different values get different ones and are settled by their dates.
QString ClipLineage::earlierPart(SidecarPart part, const QString& digest)
{
    return partKey(part) + QLatin1Char('\n') + digest;
}

// An empty result means that the part has no value, and reconciled(), heldIn() and toJson() all
// read it so. Empty notes count as none, but a rating of 0 that is set has a digest. Tags and
// markers give nothing here, as their items carry stamps of their own.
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
        // The separator keeps the fields from running together: "ab" with "c" must not give the
        // digest of "a" with "bc". A profile without a confidence ends in an empty field.
        return digestText(work.colorProfile->value + QChar(0x1f) + work.colorProfile->source + QChar(0x1f)
                          + (work.colorProfile->confidence ? QString::number(*work.colorProfile->confidence, 'g', 17) : QString()));
    case SidecarPart::tags:
    case SidecarPart::markers:
        break;
    }
    return {};
}

// Gives each marker the key its stamps are filed under. Two markers at 2.0 with the same kind and
// label become repeats 0 and 1. The numbers come from the sorted values alone, so the order of the
// input does not matter.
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

ClipLineage ClipLineage::heldIn(const ClipWorkValues& work) const
{
    // Starts empty, so other catalogues' counts are taken over only as far as the work proves
    // them. If this lineage has seen A up to 9 but the work holds just a tag stamped A:4, the
    // result sees A:4 and lower; what A did later stays unseen.
    ClipLineage held;
    // Any writer that had the clip's file had its earlier work.
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        if (isSharedHistory(it.key()))
            held.seen.insert(it.key(), it.value());
    const auto holdItems = [&held](const auto& stamped, const auto& present, auto& out) {
        for (const auto& key : present) {
            const auto it = stamped.find(key);
            if (it == stamped.end())
                continue;
            out[key] = it->second;
            for (const WorkStamp& stamp : it->second)
                held.see(stamp);
        }
    };
    // A tag listed twice is one item. Markers need no such step, because markerItems() numbers
    // equal ones apart.
    QStringList keys = work.tags;
    keys.removeDuplicates();
    holdItems(tags, keys, held.tags);
    holdItems(markers, markerItems(work.markers), held.markers);
    // A value held shows its stamp was seen; no value shows nothing.
    for (const SidecarPart part : singleParts)
        if (const auto it = parts.find(part); it != parts.end() && !it->second.of.isEmpty() && it->second.of == digestOf(work, part)) {
            // Held only where the digest still matches, so the stamp is not credited to a value
            // that was changed since.
            held.parts[part] = it->second;
            held.see(it->second.stamp);
        }
    // A value set by a change the held ones come after was there when the
    // file was made: one it holds otherwise was changed on top of it.
    for (const auto& [part, stamp] : parts)
        if (!held.parts.contains(part) && held.sees(stamp.stamp))
            held.parts[part] = stamp;
    // Parts whose digest does not match may still be here with their old stamp. reconciled() then
    // finds the difference and gives the present value a fresh stamp.
    return held;
}

ClipLineage ClipLineage::reconciled(const ClipLineage& base, const ClipWorkValues& work, const std::function<WorkStamp(SidecarPart)>& fresh,
                                    SidecarParts changed)
{
    // For callers whose stamp does not depend on the item: the name of the item is dropped and the
    // work is done by the overload below.
    return reconciled(
        base, work, [&fresh](SidecarPart part, const QString&) { return fresh(part); }, changed);
}

ClipLineage ClipLineage::reconciled(const ClipLineage& base, const ClipWorkValues& work,
                                    const std::function<WorkStamp(SidecarPart, const QString&)>& fresh, SidecarParts changed)
{
    ClipLineage out;
    // The counts are copied whole, including those of items that are no longer in the work. This
    // is the record of a removal: the stamp is seen but not held, so survivingAdds() drops the
    // other side's copy.
    out.seen = base.seen;
    out.lastSeenAt = base.lastSeenAt;
    QStringList keys = work.tags;
    keys.removeDuplicates();
    // `out` is passed twice, as the map to fill and as the lineage that sees the stamps. The
    // earlier name of the item goes to `fresh`, which may use it to make the shared identity.
    reconcileItems<QString>(base.tags, keys, out.tags, out, [&](const QString& key) { return fresh(SidecarPart::tags, earlierTag(key)); });
    reconcileItems<MarkerItem>(base.markers, markerItems(work.markers), out.markers, out,
                               [&](const MarkerItem& item) { return fresh(SidecarPart::markers, earlierMarker(item)); });
    for (const SidecarPart part : singleParts) {
        const QString digest = digestOf(work, part);
        const auto it = base.parts.find(part);
        // An old stamp is kept only if the caller did not name the part as changed and the value
        // still has the stamped digest. The second test also catches a value that was changed
        // without being stamped.
        if (!changed.testFlag(part) && it != base.parts.end() && it->second.of == digest) {
            out.parts[part] = it->second;
            out.see(it->second.stamp);
        } else if (changed.testFlag(part) || it != base.parts.end() || !digest.isEmpty()) {
            // Reached for a named change, a value that differs from its stamp, or a value without
            // one. Clearing a value is stamped too, with an empty digest, so that the clearing can
            // win over an older value elsewhere. A part with neither value nor stamp is left out
            // unless named.
            const WorkStamp stamp = fresh(part, earlierPart(part, digest));
            out.parts[part] = PartStamp{stamp, digest};
            out.see(stamp);
        }
    }
    out.keepWithinLimits();
    return out;
}

// Both lineages must already match their work, as reconciled() or withEarlierWork() leaves them.
// Tags and markers are rebuilt from the stamped items alone, and a single value on their side is
// taken only through its stamp, so unstamped work of theirs would be lost.
ClipLineage::Merged ClipLineage::merge(const ClipWorkValues& ours, const ClipLineage& ourLineage, const ClipWorkValues& theirs,
                                       const ClipLineage& theirLineage)
{
    Merged merged;
    // The merged lineage has seen what either side saw. The decisions below ask the two original
    // lineages and not this union, in which both sides' changes would look seen.
    merged.lineage.seen = ourLineage.seen;
    merged.lineage.lastSeenAt = ourLineage.lastSeenAt;
    merged.lineage.seeAll(theirLineage);

    for (const SidecarPart part : singleParts) {
        const auto mine = ourLineage.parts.find(part);
        const auto other = theirLineage.parts.find(part);
        const bool haveMine = mine != ourLineage.parts.end(), haveOther = other != theirLineage.parts.end();
        bool takeTheirs = false;
        if (haveMine && haveOther && !(mine->second == other->second)) {
            // The side that saw the other's change made a later one; changes
            // neither saw go by time, then identity.
            const bool weSaw = ourLineage.sees(other->second.stamp), theySaw = theirLineage.sees(mine->second.stamp);
            // If just one side saw the other's stamp, that side wins whatever the dates say. With
            // our A:4 and their B:7, where we have seen B:7 and they have not seen A:4, ours stays
            // even if B:7 is dated later. If both or neither saw the other, the order of the
            // stamps decides.
            takeTheirs = weSaw != theySaw ? theySaw : WorkStamp::before(mine->second.stamp, other->second.stamp);
        } else {
            // With the same stamp on both sides, or none on either, our value stays; theirs is
            // taken when only they have a stamp.
            takeTheirs = !haveMine && haveOther;
        }
        // Value and stamp must come from the same side, or the digest in the stamp would no longer
        // fit the value.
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
        // Serves only as the union of the keys; insert() leaves our entries as they are, and the
        // lists in it are not used. An item that one side lacks is looked up as an empty list
        // there.
        Map keys = mine;
        keys.insert(theirsItems.begin(), theirsItems.end());
        for (const auto& [key, unused] : keys) {
            const auto a = mine.find(key);
            const auto b = theirsItems.find(key);
            const QList<WorkStamp> kept = survivingAdds(a != mine.end() ? a->second : QList<WorkStamp>(), ourLineage,
                                                        b != theirsItems.end() ? b->second : QList<WorkStamp>(), theirLineage);
            // No surviving stamp means that the item was removed by a side that had seen all of
            // its additions, so it enters neither the lineage nor the work.
            if (kept.isEmpty())
                continue;
            out[key] = kept;
            add(key);
        }
    };
    mergeItems(ourLineage.tags, theirLineage.tags, merged.lineage.tags, [&](const QString& key) { merged.work.tags.append(key); });
    // The repeat number is dropped again: two equal markers are two keys here and become two equal
    // entries in the work.
    mergeItems(ourLineage.markers, theirLineage.markers, merged.lineage.markers, [&](const MarkerItem& item) {
        merged.work.markers.append(WorkMarker{item.positionSeconds, item.kind, item.label});
    });
    // Comes last, because two lineages within the limits can exceed them together.
    merged.lineage.keepWithinLimits();
    return merged;
}

// Named by the given bytes, so reading the same content again gives the same identity and not
// another change. The date lies after what `base` knows, so that order by time puts this change
// later.
WorkStamp ClipLineage::outsideChange(const QByteArray& bytes, const QDateTime& at, const ClipLineage& base)
{
    return WorkStamp{namedIdentity(bytes, shortChange), 1, base.after(at)};
}

// Random, unlike namedIdentity(), since it stands for one catalogue and must not be arrived at
// twice. The array starts uninitialised and the loop fills all of it.
QUuid ClipLineage::mintIdentity()
{
    QByteArray bits(shortBytes, Qt::Uninitialized);
    for (char& byte : bits)
        byte = char(QRandomGenerator::system()->bounded(256));
    return shortIdentity(bits, shortChange);
}

// An empty table gives a null identity and a count of 0, so callers can tell that there is none
// yet.
std::pair<QUuid, qint64> ClipLineage::identityAndCounter(db::Connection& db)
{
    std::pair<QUuid, qint64> self;
    db.forEachRow(QStringLiteral("SELECT id, counter FROM %1").arg(identityTable), {},
                  [&](const db::Row& row) { self = {row.at<QUuid>(0), row.at<qint64>(1)}; });
    return self;
}

namespace {

// Guards the set below, which is shared by all connections in the process and holds the paths of
// databases that wait for a fresh identity.
QMutex pendingIdentitiesMutex;
QSet<QString> pendingIdentities;

} // namespace

// Only notes the path; the identity is replaced when stampChange() next needs a stamp of its own
// there. The path must be spelled as Connection::path() gives it, because the two are compared as
// text.
void ClipLineage::takeFreshIdentityBeforeStamping(const QString& path)
{
    const QMutexLocker lock(&pendingIdentitiesMutex);
    pendingIdentities.insert(path);
}

// The count starts again at 0, so the first change under the new identity is number 1. Both
// statements belong in one write: between them the table has no identity to stamp with.
void ClipLineage::takeFreshIdentity(db::Connection& db)
{
    db.execute(QStringLiteral("DELETE FROM %1").arg(identityTable));
    db.execute(QStringLiteral("INSERT INTO %1 (id, counter) VALUES (?, 0)").arg(identityTable), db::args(mintIdentity()));
}

namespace {

// Names no part as changed, so stamps that still fit are kept and only unstamped or differing work
// is counted as earlier work.
ClipLineage earlierWorkFrom(db::Connection& db, const QUuid& assetID, const ClipLineage& base, const ClipWorkValues& work)
{
    EarlierWork earlier(db, assetID);
    return ClipLineage::reconciled(base, work, [&earlier](SidecarPart part, const QString& what) { return earlier(part, what); });
}

// The lineage a clip's work comes from as stored. One that does not read is
// taken as a refused file's is: the work is a change nobody else has seen,
// named by the stored bytes and dated when the work last changed here, so
// that it stays wherever it meets another copy (never the shared earlier
// work, which a removal anywhere takes off) and every read stamps it alike.
ClipLineage storedBase(db::Connection& db, const QUuid& assetID, const Stored& stored, const ClipWorkValues& work)
{
    // A clip without a row starts from an empty lineage, and all its work then becomes shared
    // earlier work. Only a refused row goes on to the code below.
    if (stored.lineage || !stored.refused)
        return stored.lineage.value_or(ClipLineage{});
    const ClipPartTimes times = ClipPartTimes::fetch(db, assetID);
    QDateTime at;
    // Finds the latest time at which any part changed here. If no time is known, `at` stays
    // invalid and the change gets the earliest allowed date.
    for (const SidecarPart part : allCases<SidecarPart>())
        if (const std::optional<QDateTime> changed = times.of(part); changed && (!at.isValid() || at < *changed))
            at = *changed;
    const WorkStamp change = ClipLineage::outsideChange(QByteArrayLiteral("stored lineage\n") + *stored.refused, at, ClipLineage{});
    // Starting from an empty lineage, each item and value gets this same one stamp, so the work
    // depends on nothing the refused row claimed.
    return ClipLineage::reconciled(ClipLineage{}, work, [&change](SidecarPart) { return change; });
}

} // namespace

ClipLineage ClipLineage::withEarlierWork(const ClipLineage& base, const ClipWorkValues& work, const ClipPartTimes& changedHere)
{
    // Takes the times from the caller and needs no database, which lets it serve work that is not
    // stored here.
    EarlierWork earlier(changedHere);
    return reconciled(base, work, [&earlier](SidecarPart part, const QString& what) { return earlier(part, what); });
}

ClipLineage ClipLineage::fetch(db::Connection& db, const QUuid& assetID, const ClipWorkValues& work)
{
    // Only reads: what is filled in for unstamped work is returned and not stored. The same input
    // gives the same stamps at the next call, because earlier work is named by its content.
    return earlierWorkFrom(db, assetID, storedBase(db, assetID, load(db, assetID), work), work);
}

void ClipLineage::save(db::Connection& db, const QUuid& assetID, const ClipLineage& lineage)
{
    db.execute(QStringLiteral("INSERT INTO %1 (asset_id, lineage) VALUES (?, ?) ON CONFLICT (asset_id) DO UPDATE SET lineage = excluded.lineage")
                   .arg(lineageTable),
               db::args(assetID, QJsonDocument(lineage.toJson()).toJson(QJsonDocument::Compact)));
}

// Stores a lineage for clips that have none that can be read; those that have one are left
// untouched. The refused row is replaced, so the stamps named by its bytes are fixed from then on.
void ClipLineage::keepLineages(db::Connection& db, const QList<QUuid>& assetIDs)
{
    for (const QUuid& id : assetIDs) {
        const Stored stored = load(db, id);
        if (stored.lineage)
            continue;
        const std::optional<ClipWorkValues> work = readableWork(db, id);
        if (!work || (*work == ClipWorkValues{} && !stored.refused))
            continue; // no work, nothing to tell apart
        save(db, id, earlierWorkFrom(db, id, storedBase(db, id, stored, *work), *work));
    }
}

// Call it after the edit's values were written on the same connection: the work is read back from
// the database and compared with the stored lineage to find what is new. `parts` names what the
// edit touched; differences elsewhere are stamped as earlier work.
void ClipLineage::stampChange(db::Connection& db, const QUuid& assetID, SidecarParts parts, const QDateTime& time)
{
    const std::optional<ClipWorkValues> readable = readableWork(db, assetID);
    if (!readable)
        return;
    const ClipWorkValues& work = *readable;
    const Stored stored = load(db, assetID);
    const ClipLineage base = storedBase(db, assetID, stored, work);
    EarlierWork earlier(db, assetID);
    // Made at the first need and then reused, so one edit raises the counter at most once and all
    // it changed shares one stamp. An edit that only removes tags or markers needs none; the
    // counts already seen tell of the removal.
    std::optional<WorkStamp> change;
    const auto changeStamp = [&] {
        if (!change) {
            // The catalogue's changes are dated in the order of its counter,
            // whichever clip they are on, so the latest one seen dates them all.
            {
                const QMutexLocker lock(&pendingIdentitiesMutex);
                // remove() reports whether the path was waiting and takes it off in one step under
                // the lock, so one request leads to one new identity. It runs before the identity
                // is read below, or the change would still carry the old one.
                if (pendingIdentities.remove(db.path()))
                    takeFreshIdentity(db);
            }
            QUuid self;
            QDateTime last;
            db.forEachRow(QStringLiteral("SELECT id, stamped_at FROM %1").arg(identityTable), {}, [&](const db::Row& row) {
                self = row.at<QUuid>(0);
                last = row.at<std::optional<QDateTime>>(1).value_or(QDateTime());
            });
            // Later than all this clip knows, and not before the catalogue's last change on any
            // clip. With the last at 12:00:05 and a clock of 12:00:01, the change is dated
            // 12:00:05; the higher counter then puts it after the other.
            const QDateTime at = last.isValid() ? std::max(base.after(time), last) : base.after(time);
            qint64 counter = 0;
            // Raising and reading the counter in one statement leaves no gap in which two changes
            // could get the same number. The date is stored with it as the lower bound for the
            // next change.
            db.forEachRow(QStringLiteral("UPDATE %1 SET counter = counter + 1, stamped_at = ? RETURNING counter").arg(identityTable),
                          db::args(at), [&](const db::Row& row) { counter = row.at<qint64>(0); });
            change = WorkStamp{self, counter, at};
        }
        return *change;
    };
    // Asks for a stamp only where one is missing or no longer fits. Tags and markers already
    // stamped keep theirs even if the edit named them, so only the added ones get the new change;
    // the mask limits forced stamping to the single values.
    ClipLineage lineage = reconciled(
        base, work, [&](SidecarPart part, const QString& what) { return parts.testFlag(part) ? changeStamp() : earlier(part, what); },
        parts & (SidecarParts(SidecarPart::rating) | SidecarPart::notes | SidecarPart::colorProfile));
    // Skips the write when nothing differs. A clip without a readable row is written in any case,
    // which also replaces refused bytes.
    if (!stored.lineage || lineage != *stored.lineage)
        save(db, assetID, lineage);
}

} // namespace vt
