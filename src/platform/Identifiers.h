#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace vt {

/// The 16 bytes of a UUID, in its own byte order, as the catalogue stores it.
inline QByteArray uuidBlob(const QUuid& id) { return id.toRfc4122(); }

/// The 36-character upper-case text of a UUID ("1B4E28BA-2FA1-11D2-883F-0016D3CCA427").
inline QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

/// Reads a UUID from 16 bytes or from its hyphenated 36-character text (either case).
std::optional<QUuid> uuidFromBlobOrText(const QByteArray& bytes);
std::optional<QUuid> uuidFromText(QStringView text);

} // namespace vt
