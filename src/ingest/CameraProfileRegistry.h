#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace vt {

/// Maps the names cameras write (model codes, gamma equations, colour primaries) to the
/// names the catalogue records. Keys are lower case; lookups ignore case and blanks around.
class CameraProfileRegistry {
public:
    using Table = QHash<QString, QString>;

    /// One of the three tables.
    enum class TableKind {
        gammaEquations,
        colorPrimaries,
        cameraModels
    };

    /// The empty registry: every lookup finds nothing.
    CameraProfileRegistry() = default;
    /// Builds the registry from decoded tables, lower-casing every key (the first key met wins).
    CameraProfileRegistry(const Table& gammaEquations, const Table& colorPrimaries, const Table& cameraModels);

    /// Reads "camera-metadata.json" from the application's resources; empty when it is
    /// missing or does not decode.
    static CameraProfileRegistry load();
    /// Reads the registry file at `path`; empty when it is missing or does not decode.
    static CameraProfileRegistry loadFile(const QString& path);

    /// The mapped text for `text` (trimmed of blanks, lower-cased), or nothing.
    std::optional<QString> value(const std::optional<QString>& text, TableKind table) const;
    /// The mapped text, else the input trimmed of blanks; nothing for a missing or blank input.
    std::optional<QString> normalized(const std::optional<QString>& text, TableKind table) const;

    const Table& gammaEquations() const { return m_gammaEquations; }
    const Table& colorPrimaries() const { return m_colorPrimaries; }
    const Table& cameraModels() const { return m_cameraModels; }

private:
    const Table& table(TableKind kind) const;

    Table m_gammaEquations;
    Table m_colorPrimaries;
    Table m_cameraModels;
};

} // namespace vt
