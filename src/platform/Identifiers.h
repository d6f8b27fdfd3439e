#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUtf8StringView>
#include <QUuid>

#include <optional>

namespace vt {

/// The 16 bytes of a UUID, in its own byte order, as the catalogue stores it.
inline QByteArray uuidBlob(const QUuid& id) { return id.toRfc4122(); }

/// The 36-character upper-case text of a UUID ("1B4E28BA-2FA1-11D2-883F-0016D3CCA427").
inline QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

/// Reads a UUID from 16 bytes or from its hyphenated 36-character text (either case).
std::optional<QUuid> uuidFromBlobOrText(const QByteArray& bytes);
std::optional<QUuid> uuidFromBytes(QByteArrayView bytes);
std::optional<QUuid> uuidFromText(QStringView text);
std::optional<QUuid> uuidFromText(QUtf8StringView text);

/// The ids without repeats, in the order of their first appearance.
inline QList<QUuid> distinctIDs(const QList<QUuid>& ids)
{
    QList<QUuid> result;
    QSet<QUuid> seen;
    for (const QUuid& id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            result.append(id);
        }
    return result;
}

} // namespace vt
