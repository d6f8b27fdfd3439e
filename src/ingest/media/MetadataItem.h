#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vt::media {

/// The container metadata formats a file's items are grouped by.
enum class MetadataFormat {
    QuickTimeMetadata, ///< "mdta" reverse-DNS keys (com.apple.quicktime.make, ...)
    QuickTimeUserData, ///< classic QuickTime "udta" atoms (©mak, ©mod, ©xyz, ...)
    iTunesMetadata,    ///< "ilst" items of MPEG-4 files (©too, ©nam, ...)
    ISOUserData,       ///< ISO/3GPP user data (the "loci" location box)
};

/// Common keys shared by every format, as the common metadata view names them.
namespace commonKey {
inline constexpr const char* make = "make";
inline constexpr const char* model = "model";
inline constexpr const char* creationDate = "creationDate";
inline constexpr const char* software = "software";
inline constexpr const char* location = "location";
} // namespace commonKey

/// One metadata item of a file: an identifier of the form key space "/" key, the common
/// key it maps to (if any) and its value in the forms it can be read as.
struct MetadataItem {
    QString identifier;
    std::optional<QString> commonKey;
    std::optional<QString> stringValue;
    std::optional<double> numberValue;
    std::optional<QDateTime> dateValue;
};

} // namespace vt::media
