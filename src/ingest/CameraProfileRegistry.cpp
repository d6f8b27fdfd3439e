/*
 * Loads three name tables from one JSON file and answers lookups that ignore case. loadFile()
 * decodes all three tables before it builds anything, and the constructor folds the keys to lower
 * case once. value() and normalized() then fold only the text they are asked about, so they rely
 * on every table having passed through that constructor. A failed load shows up only as lookups
 * that find nothing.
 */
#include "ingest/CameraProfileRegistry.h"

#include "platform/AppFolders.h"
#include "platform/TextRules.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vt {

namespace {

CameraProfileRegistry::Table lowerCased(const CameraProfileRegistry::Table& table)
{
    // Walk the keys in sorted order so that which of two keys differing only in case wins
    // does not depend on hashing.
    QStringList keys = table.keys();
    keys.sort();
    CameraProfileRegistry::Table result;
    for (const QString& key : keys) {
        const QString lower = key.toLower();
        // Sorting compares code units, so upper case comes first: of "ILCE-1" and "ilce-1" the
        // entry of "ILCE-1" is kept and the other is skipped.
        if (!result.contains(lower))
            result.insert(lower, table.value(key));
    }
    return result;
}

// A member that is absent or null gives an empty table; anything else must be an object of texts.
bool decodeTable(const QJsonObject& document, const char* key, CameraProfileRegistry::Table& table)
{
    const QJsonValue value = document.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not text fails the whole table. Entries inserted before it stay in
        // `table`, so the caller must drop the table on false.
        if (!it.value().isString())
            return false;
        table.insert(it.key(), it.value().toString());
    }
    return true;
}

} // namespace

CameraProfileRegistry::CameraProfileRegistry(const Table& gammaEquations, const Table& colorPrimaries,
                                             const Table& cameraModels)
    : m_gammaEquations(lowerCased(gammaEquations))
    , m_colorPrimaries(lowerCased(colorPrimaries))
    , m_cameraModels(lowerCased(cameraModels))
{
}

CameraProfileRegistry CameraProfileRegistry::load()
{
    return loadFile(QDir(platform::resourcesFolder()).filePath(QStringLiteral("camera-metadata.json")));
}

CameraProfileRegistry CameraProfileRegistry::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject root = document.object();
    Table gamma;
    Table primaries;
    Table models;
    // All or nothing: a malformed table also discards those that decoded well, while an absent one
    // just stays empty.
    if (!decodeTable(root, "gammaEquations", gamma) || !decodeTable(root, "colorPrimaries", primaries)
        || !decodeTable(root, "cameraModels", models))
        return {};
    return CameraProfileRegistry(gamma, primaries, models);
}

std::optional<QString> CameraProfileRegistry::value(const std::optional<QString>& text, TableKind kind) const
{
    if (!text)
        return std::nullopt;
    const QString trimmed = TextRules::trimmedOfBlanks(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const Table& lookup = table(kind);
    // The fold must stay the same as in lowerCased(), or stored keys become unreachable.
    const auto it = lookup.constFind(trimmed.toLower());
    if (it == lookup.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<QString> CameraProfileRegistry::normalized(const std::optional<QString>& text, TableKind kind) const
{
    if (!text)
        return std::nullopt;
    const QString trimmed = TextRules::trimmedOfBlanks(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    // With no entry for " FX3 " this gives "FX3", its case kept, where value() alone would give
    // nothing.
    if (auto mapped = value(trimmed, kind))
        return mapped;
    return trimmed;
}

const CameraProfileRegistry::Table& CameraProfileRegistry::table(TableKind kind) const
{
    switch (kind) {
    case TableKind::gammaEquations:
        return m_gammaEquations;
    case TableKind::colorPrimaries:
        return m_colorPrimaries;
    case TableKind::cameraModels:
        // Leaves the switch for the shared return below, so every path yields a reference to a
        // member.
        break;
    }
    return m_cameraModels;
}

} // namespace vt
