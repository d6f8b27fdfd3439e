#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>
#include <QtEndian>

#include <cstdint>

// Small helpers for the ingest tests: hand-built ISO base-media boxes and files, times in UTC.
namespace vt::test {

/// A time in UTC, to the millisecond.
inline QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

/// A box with a 32-bit size: size, type, payload.
inline QByteArray box(const char* type, const QByteArray& payload)
{
    QByteArray result(4, '\0');
    qToBigEndian<quint32>(quint32(8 + payload.size()), result.data());
    return result + QByteArray(type, 4) + payload;
}

/// A full box: version and flags (zero) before the payload.
inline QByteArray fullBox(const char* type, const QByteArray& payload)
{
    return box(type, QByteArray(4, '\0') + payload);
}

/// A box with size 1 and a 64-bit large size.
inline QByteArray largeBox(const char* type, const QByteArray& payload)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(1, size.data());
    QByteArray large(8, '\0');
    qToBigEndian<quint64>(quint64(16 + payload.size()), large.data());
    return size + QByteArray(type, 4) + large + payload;
}

/// A box header that claims `size` bytes, followed by `payload` (which may be shorter or longer).
inline QByteArray rawBox(quint32 size, const char* type, const QByteArray& payload)
{
    QByteArray result(4, '\0');
    qToBigEndian<quint32>(size, result.data());
    return result + QByteArray(type, 4) + payload;
}

/// The 16 bytes of the XMP 'uuid' box identifier.
inline QByteArray xmpUuid()
{
    return QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");
}

/// `levels` nested 'meta' boxes, each of whose payloads reads both as a full box (version and
/// flags first) and as QuickTime's plain one, both readings leading to the same nested box;
/// each level then holds `filler` empty 'free' boxes, and the innermost one `innermost`. A walk
/// that takes both readings all the way doubles its work with every level.
inline QByteArray twinReadableMeta(int levels, int filler, const QByteArray& innermost = {})
{
    // Read plainly: a 12-byte box of type 00 00 00 08. Read as a full box: version and flags
    // 00 00 00 0C, then an 8-byte 'free' box. Both end where the nested box starts.
    const QByteArray lead = QByteArray::fromHex("0000000C00000008") + QByteArrayLiteral("free");
    QByteArray fillers;
    for (int i = 0; i < filler; ++i)
        fillers += box("free", {});
    QByteArray inner = innermost;
    for (int level = 0; level < levels; ++level)
        inner = box("meta", lead + inner + fillers);
    return inner;
}

/// `count` attributes a0="" a1="" ... with a leading space, for one start tag.
inline QByteArray manyAttributes(int count)
{
    QByteArray result;
    for (int i = 0; i < count; ++i)
        result += " a" + QByteArray::number(i) + "=\"\"";
    return result;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vt::test
