#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <cstdint>
#include <optional>

namespace vt {

/// Finds the camera XML or the XMP packet stored among a clip's ISO base-media boxes.
/// Reads only box headers and the one payload, each box once; every failure gives nothing.
class EmbeddedMetadataReader {
public:
    /// What is sought.
    enum class Kind {
        cameraXML,
        xmp
    };

    /// Nesting levels walked (depth 0 to 7).
    static constexpr int maximumDepth = 8;
    /// Boxes examined per range walked.
    static constexpr int maximumBoxesPerLevel = 2048;
    /// Boxes examined per file, all levels together; past it the search gives nothing.
    static constexpr int maximumBoxesPerFile = 16'384;
    /// Bytes of payload read at most; a longer payload is returned cut.
    static constexpr qint64 maximumPayloadBytes = 8'000'000;

    /// The camera XML payload ('xml ' or 'bxml' box) inside the clip at `filePath`.
    static std::optional<QByteArray> cameraXML(const QString& filePath, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    /// The XMP packet ('XMP_' box or the XMP 'uuid' box) inside the clip at `filePath`.
    static std::optional<QByteArray> xmpPacket(const QString& filePath, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    /// Walks the whole file as one range and returns the first payload of `kind`. A walk still
    /// going when `deadline` passes gives nothing.
    static std::optional<QByteArray> payload(const QString& filePath, Kind kind,
                                             QDeadlineTimer deadline = QDeadlineTimer::Forever);

    /// The buffer without its run of trailing zero bytes; all zeros give an empty buffer.
    static QByteArray trimmingTrailingZeros(const QByteArray& bytes);
    /// A big-endian unsigned 64-bit value from the first eight bytes (which must exist).
    static std::uint64_t bigEndian64(const char* bytes);
};

} // namespace vt
