/*
 * Finds out which metadata keys a timed-metadata track declares, and uses them to turn the track's
 * raw samples into items. readTimedMetadataKeys loads the movie box, picks the track by its id and
 * walks down its nested boxes to the key declarations, giving a table from local id to identifier
 * and data type. decodeTimedMetadataSample then needs that table, since a sample carries just
 * local ids and raw values. Box sizes come from the file and are checked against the enclosing
 * range before they are used.
 */
#include "ingest/media/TimedMetadataKeys.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace vt::media {

namespace {

// The movie box is read whole; real ones are far below this.
constexpr qint64 maxMovieBoxSize = 64LL * 1024 * 1024;

// Both offsets count from the start of the whole data and not from the parent box, so a Box found
// by one lookup can serve as the parent of the next.
struct Box {
    QByteArray type;
    qint64 payload = 0; // offset of the payload within the data
    qint64 end = 0;     // offset just past the box
};

// The boxes directly inside [begin, end) of `data`; stops at the first malformed one.
QList<Box> children(const QByteArray& data, qint64 begin, qint64 end)
{
    QList<Box> boxes;
    qint64 at = begin;
    while (at + 8 <= end && boxes.size() < 4096) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + at);
        qint64 header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the
        // header 16 bytes; a size of 0 means that the box runs to the end of its range.
        if (size == 1) {
            if (at + 16 > end)
                break;
            size = qFromBigEndian<quint64>(data.constData() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - at);
        }
        // A size below the header's would stall or misplace the walk. Comparing with the bytes
        // left, instead of adding to the offset first, keeps a huge 64-bit size from overflowing.
        // With 100 bytes left, sizes 8 to 100 pass for a short header, and 8 is an empty box.
        if (size < quint64(header) || size > quint64(end - at))
            break;
        boxes.append({data.mid(at + 4, 4), at + header, at + qint64(size)});
        at += qint64(size);
    }
    return boxes;
}

// Gives the first match when a type occurs more than once. `skip` steps over the fixed fields that
// some boxes hold ahead of their children; without it those fields would be read as a box header.
std::optional<Box> child(const QByteArray& data, const Box& parent, const char* type, qint64 skip = 0)
{
    for (const Box& box : children(data, parent.payload + skip, parent.end))
        if (box.type == type)
            return box;
    return std::nullopt;
}

// Reads the top-level 'moov' box of the file without loading the media data.
std::optional<QByteArray> readMovieBox(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    qint64 at = 0;
    // Hops from header to header by seeking, so a large media box in front of the movie box costs
    // one small read.
    for (int count = 0; at + 8 <= fileSize && count < 4096; ++count) {
        if (!file.seek(at))
            return std::nullopt;
        // The last box may be shorter than 16 bytes, so 8 are enough here; the 64-bit size is used
        // just when all 16 arrived, and otherwise the size of 1 fails the range check below.
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return std::nullopt;
        quint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 headerSize = 8;
        if (size == 1 && header.size() == 16) {
            size = qFromBigEndian<quint64>(header.constData() + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = quint64(fileSize - at);
        }
        if (size < quint64(headerSize) || size > quint64(fileSize - at))
            return std::nullopt;
        if (header.mid(4, 4) == "moov") {
            // The size limit is tested before memory is taken for the box, and the seek goes back
            // to its start because reading the header moved the position on.
            if (qint64(size) > maxMovieBoxSize || !file.seek(at))
                return std::nullopt;
            QByteArray box = file.read(qint64(size));
            if (box.size() != qint64(size))
                return std::nullopt;
            return box;
        }
        at += qint64(size);
    }
    return std::nullopt;
}

// The byte 0xFF gives -1 here and 255 in readUnsigned. Callers check the width first, as an
// unsupported one gives 0, which looks like a real value.
qint64 readSigned(const char* p, int size)
{
    switch (size) {
    case 1: return qint8(p[0]);
    case 2: return qFromBigEndian<qint16>(p);
    case 4: return qFromBigEndian<qint32>(p);
    case 8: return qFromBigEndian<qint64>(p);
    default: return 0;
    }
}

quint64 readUnsigned(const char* p, int size)
{
    switch (size) {
    case 1: return quint8(p[0]);
    case 2: return qFromBigEndian<quint16>(p);
    case 4: return qFromBigEndian<quint32>(p);
    case 8: return qFromBigEndian<quint64>(p);
    default: return 0;
    }
}

// Fills at most one of the item's value forms. When the length doesn't fit the type, the item is
// left without a value instead of getting a partly read one.
void setValue(MetadataItem& item, quint32 type, const QByteArray& value)
{
    const char* p = value.constData();
    const int n = int(value.size());
    switch (type) {
    case 1: // UTF-8
    case 4: // UTF-8 sort
        item.stringValue = QString::fromUtf8(value);
        return;
    case 2: // UTF-16 big-endian
    case 5:
        // An odd byte count can't be whole UTF-16 units and gives no text. The bytes 00 41 become
        // one unit, 'A'.
        if (n % 2 == 0) {
            QString text(n / 2, Qt::Uninitialized);
            for (int i = 0; i < n / 2; ++i)
                text[i] = QChar(qFromBigEndian<quint16>(p + 2 * i));
            item.stringValue = text;
        }
        return;
    case 21: // big-endian signed integer of 1, 2, 4 or 8 bytes
        // This type doesn't fix a width, so the length of the value decides it. The result is a
        // double, so 8-byte integers beyond 2^53 may be rounded.
        if (n == 1 || n == 2 || n == 4 || n == 8)
            item.numberValue = double(readSigned(p, n));
        return;
    case 22: // big-endian unsigned integer
        if (n == 1 || n == 2 || n == 4 || n == 8)
            item.numberValue = double(readUnsigned(p, n));
        return;
    case 23: // float32
        if (n == 4) {
            const quint32 bits = qFromBigEndian<quint32>(p);
            float f;
            // Copies the bit pattern instead of converting the integer: 0x3F800000 has to become
            // 1.0, not 1065353216.
            std::memcpy(&f, &bits, 4);
            item.numberValue = f;
        }
        return;
    case 24: // float64
        if (n == 8) {
            const quint64 bits = qFromBigEndian<quint64>(p);
            double d;
            std::memcpy(&d, &bits, 8);
            item.numberValue = d;
        }
        return;
    // From here on each type has a single permitted width, unlike 21 and 22, which accept four.
    case 65:
        if (n == 1)
            item.numberValue = double(readSigned(p, 1));
        return;
    case 66:
        if (n == 2)
            item.numberValue = double(readSigned(p, 2));
        return;
    case 67:
        if (n == 4)
            item.numberValue = double(readSigned(p, 4));
        return;
    case 74:
        if (n == 8)
            item.numberValue = double(readSigned(p, 8));
        return;
    case 75:
        if (n == 1)
            item.numberValue = double(readUnsigned(p, 1));
        return;
    case 76:
        if (n == 2)
            item.numberValue = double(readUnsigned(p, 2));
        return;
    case 77:
        if (n == 4)
            item.numberValue = double(readUnsigned(p, 4));
        return;
    case 78:
        if (n == 8)
            item.numberValue = double(readUnsigned(p, 8));
        return;
    default:
        return; // pictures, structures and undeclared types have no text or number form
    }
}

} // namespace

std::optional<TimedMetadataKeyTable> readTimedMetadataKeys(const QString& path, quint32 trackId)
{
    const std::optional<QByteArray> moov = readMovieBox(path);
    if (!moov)
        return std::nullopt;
    const QByteArray& data = *moov;
    const Box movie{"moov", 8, data.size()};
    for (const Box& trak : children(data, movie.payload, movie.end)) {
        if (trak.type != "trak")
            continue;
        const auto tkhd = child(data, trak, "tkhd");
        if (!tkhd || tkhd->end - tkhd->payload < 24)
            continue;
        const int version = quint8(data[tkhd->payload]);
        // The track id follows version and flags (4 bytes) and two times, which take 4 bytes each
        // or, in version 1, 8 each. It therefore sits at offset 12 or 20, and the 24 bytes
        // required above cover both.
        const qint64 idOffset = tkhd->payload + 4 + (version == 1 ? 16 : 8);
        if (idOffset + 4 > tkhd->end || qFromBigEndian<quint32>(data.constData() + idOffset) != trackId)
            continue;
        const auto mdia = child(data, trak, "mdia");
        const auto minf = mdia ? child(data, *mdia, "minf") : std::nullopt;
        const auto stbl = minf ? child(data, *minf, "stbl") : std::nullopt;
        const auto stsd = stbl ? child(data, *stbl, "stsd") : std::nullopt;
        // The track has been found at this point, so a missing box ends the search with no table
        // instead of moving on to the next track.
        if (!stsd)
            return std::nullopt;
        // stsd: version/flags and entry count precede the sample entries.
        const auto mebx = child(data, *stsd, "mebx", 8);
        // A sample entry: six reserved bytes and the data reference index precede its boxes.
        const auto keys = mebx ? child(data, *mebx, "keys", 8) : std::nullopt;
        if (!keys)
            return std::nullopt;
        TimedMetadataKeyTable table;
        for (const Box& entry : children(data, keys->payload, keys->end)) {
            // The four type bytes of an entry are not a name here but the local id that samples
            // refer to: 00 00 00 01 declares id 1.
            const quint32 localId = qFromBigEndian<quint32>(entry.type.constData());
            const auto keyd = child(data, entry, "keyd");
            if (!keyd || keyd->end - keyd->payload < 4)
                continue;
            const QByteArray space = data.mid(keyd->payload, 4);
            // The key fills the rest of the box without a terminator, so a 30-byte payload is a
            // 4-byte key space and a 26-byte key.
            const QByteArray key = data.mid(keyd->payload + 4, keyd->end - keyd->payload - 4);
            TimedMetadataKey declared;
            declared.identifier = QString::fromLatin1(space) + QLatin1Char('/') + QString::fromUtf8(key);
            // The type number is taken just when the first field, its namespace, is 0, because
            // setValue's cases are numbers of that namespace. Otherwise dataType keeps its
            // default.
            if (const auto dtyp = child(data, entry, "dtyp"); dtyp && dtyp->end - dtyp->payload >= 8
                                                              && qFromBigEndian<quint32>(data.constData() + dtyp->payload) == 0)
                declared.dataType = qFromBigEndian<quint32>(data.constData() + dtyp->payload + 4);
            table.insert(localId, declared);
        }
        return table;
    }
    return std::nullopt;
}

QList<MetadataItem> decodeTimedMetadataSample(const QByteArray& sample, const TimedMetadataKeyTable& keys)
{
    QList<MetadataItem> items;
    qint64 at = 0;
    while (at + 8 <= sample.size()) {
        const quint32 size = qFromBigEndian<quint32>(sample.constData() + at);
        // The size counts its own 8-byte header, so a smaller one could stop the loop from
        // advancing. A bad size ends the decoding, but items already read are kept.
        if (size < 8 || size > quint64(sample.size() - at))
            break;
        const quint32 localId = qFromBigEndian<quint32>(sample.constData() + at + 4);
        // Ids absent from the table are stepped over. A known id yields an item even if its value
        // can't be read, so callers may meet an identifier with no value.
        if (const auto key = keys.constFind(localId); key != keys.cend()) {
            MetadataItem item;
            item.identifier = key->identifier;
            // With a size of 12, the value is the 4 bytes from at + 8, and the next item starts at
            // at + 12.
            setValue(item, key->dataType, sample.mid(at + 8, size - 8));
            items.append(item);
        }
        at += size;
    }
    return items;
}

} // namespace vt::media
