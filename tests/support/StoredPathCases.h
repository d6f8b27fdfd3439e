#pragma once

#include <QString>

#include <optional>

namespace vt::test {

/// A clip's relative path as the catalogue may hold it (an edited or damaged
/// catalogue, an imported row), and where it leads below its library's root.
struct StoredPathCase {
    const char* name;
    const char* relativePath;
    const char* inside; ///< the cleaned path below the root; nullptr where the path is refused

    QString stored() const { return QString::fromUtf8(relativePath); }
    /// The file path below `root`, or none where the path is refused.
    std::optional<QString> expected(const QString& root) const
    {
        if (!inside)
            return std::nullopt;
        return root + QLatin1Char('/') + QString::fromUtf8(inside);
    }
};

/// Every maker of a clip's file path answers these the same way. A ".." that
/// stays below the root is resolved, as the file system would; one that climbs
/// out is refused even where the file it names exists. The climbing cases lead
/// to `outsideFileName` in the folder that holds the library's folder.
inline constexpr StoredPathCase storedPathCases[] = {
    {"a plain path", "Day1/a.mov", "Day1/a.mov"},
    {"a '..' that stays inside", "Day1/../b.mov", "b.mov"},
    {"a '.' part", "Day1/./c.mov", "Day1/c.mov"},
    {"a '..' that climbs out", "../x.mov", nullptr},
    {"a '..' that climbs out after cleaning", "Day1/../../x.mov", nullptr},
    {"an absolute path", "/etc/passwd", nullptr},
};

inline constexpr const char* outsideFileName = "x.mov";

} // namespace vt::test
