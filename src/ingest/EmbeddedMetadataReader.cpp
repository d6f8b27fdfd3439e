/*
 * Searches a clip's tree of boxes, depth first and in file order, for the first payload of one
 * kind. cameraXML() and xmpPacket() pick the kind; payload() opens the file as a BoxFile and
 * starts a Walk over the range from 0 to the file size. Walk::search() calls itself for boxes that
 * hold others, and all levels share the Walk's set of visited positions and its box count, so a
 * Walk serves one search only. A malformed box ends the range it lies in, and the caller goes on
 * behind the enclosing box.
 */
#include "ingest/EmbeddedMetadataReader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

constexpr std::array<unsigned char, 16> xmpUuid{0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

bool isContainerType(const QByteArray& type)
{
    static const std::array<const char*, 8> types{"moov", "udta", "meta", "trak", "mdia", "minf", "stbl", "ilst"};
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

// An open file read with positioned reads; closed when it goes out of scope.
class BoxFile {
public:
    // On any failure, or for anything but a regular file, the descriptor is closed and set to -1,
    // so isOpen() is the one check a caller needs.
    explicit BoxFile(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat info {};
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
            m_size = static_cast<std::uint64_t>(info.st_size);
        else
            close();
    }
    ~BoxFile() { close(); }
    // A copy would close the same descriptor a second time.
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    std::uint64_t size() const { return m_size; }

    /// Up to `count` bytes at `offset`; nothing on failure or when no byte is there.
    std::optional<QByteArray> read(std::uint64_t offset, qint64 count) const
    {
        // off_t is signed: a larger offset would turn negative in the cast below.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return std::nullopt;
        QByteArray data(count, Qt::Uninitialized);
        qint64 done = 0;
        // pread() may deliver less than asked, so the loop goes on until the count is reached or
        // the file ends. A signal that interrupts the call only repeats it.
        while (done < count) {
            const ssize_t got = ::pread(m_fd, data.data() + done, static_cast<size_t>(count - done),
                                        static_cast<off_t>(offset + static_cast<std::uint64_t>(done)));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return std::nullopt;
            }
            if (got == 0)
                break;
            done += got;
        }
        if (done == 0)
            return std::nullopt;
        // A read that meets the end of the file returns fewer bytes than asked, which is why
        // callers that need a full header check the size.
        data.truncate(done);
        return data;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
    std::uint64_t m_size = 0;
};

// A type with a byte above 0x7F becomes empty. It then matches no known name, so the box is
// stepped over and the walk goes on.
QByteArray boxType(const QByteArray& header)
{
    const QByteArray type = header.mid(4, 4);
    for (const char c : type) {
        if (static_cast<unsigned char>(c) > 0x7F)
            return {};
    }
    return type;
}

// The bytes are read as unsigned so that values above 0x7F do not spread their sign into the
// higher bits. 00 00 01 10 gives 272.
std::uint32_t bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

// The builtin returns true on overflow, hence the negation; `sum` may be used only when this
// returns true.
bool addWithoutOverflow(std::uint64_t a, std::uint64_t b, std::uint64_t& sum)
{
    return !__builtin_add_overflow(a, b, &sum);
}

// One search through one file. A 'meta' box is walked twice (as a full box and as QuickTime's
// plain one), and both walks usually meet again at the same child; from there on the second
// walk would repeat the first box for box, and crafted files nest such boxes so that the work
// doubles with every level. So a walk that reaches a box some earlier walk of the same range
// already took stops there: each box is read once.
struct Walk {
    using Kind = EmbeddedMetadataReader::Kind;

    // Held by reference: the file must outlive the walk, as it does in payload().
    const BoxFile& file;
    Kind kind;
    QDeadlineTimer deadline;
    int examined = 0;

    // The end belongs to the key because the same offset can mean a different box in another
    // range: a box of size 0 reaches to the end of its range.
    struct Position {
        std::uint64_t offset;
        std::uint64_t end;
        bool operator==(const Position&) const = default;
    };
    struct PositionHash {
        size_t operator()(const Position& p) const noexcept
        {
            return std::hash<std::uint64_t>()(p.offset) ^ (std::hash<std::uint64_t>()(p.end) * 31);
        }
    };
    std::unordered_set<Position, PositionHash> taken{};

    // False once the file's budget of boxes or time is spent; the search then ends with nothing.
    bool mayExamineAnother()
    {
        if (examined >= EmbeddedMetadataReader::maximumBoxesPerFile)
            return false;
        ++examined;
        // The clock is read only at box 64, 128 and so on, which spares the other boxes its cost.
        return examined % 64 != 0 || !deadline.hasExpired();
    }

    std::optional<QByteArray> search(std::uint64_t from, std::uint64_t to, int depth);
};

// Walks the sibling boxes between `from` and `to` and descends into containers. Nothing is
// returned both when the range is used up and when a box in it is malformed.
std::optional<QByteArray> Walk::search(std::uint64_t from, std::uint64_t to, int depth)
{
    if (depth >= EmbeddedMetadataReader::maximumDepth)
        return std::nullopt;

    std::uint64_t offset = from;
    for (int counter = 0; counter < EmbeddedMetadataReader::maximumBoxesPerLevel; ++counter) {
        // The insert comes first, so a box that was already taken does not use up the budget.
        if (!taken.insert(Position{offset, to}).second || !mayExamineAnother())
            return std::nullopt;
        std::uint64_t headerEnd = 0;
        // This is also the regular end of a range: once offset equals `to`, no header fits any
        // more.
        if (!addWithoutOverflow(offset, 8, headerEnd) || headerEnd > to)
            return std::nullopt;
        const auto header = file.read(offset, 8);
        if (!header || header->size() < 8)
            return std::nullopt;
        const std::uint32_t size = bigEndian32(header->constData());
        const QByteArray type = boxType(*header);

        std::uint64_t boxEnd = 0;
        std::uint64_t headerLength = 8;
        // Size 0 means the box runs to the end of its range. Size 1 means the real size follows as
        // 64 bits, which makes the header 16 bytes long. Sizes 2 to 7 could not even cover the
        // header.
        if (size == 0) {
            boxEnd = to;
        } else if (size == 1) {
            const auto large = file.read(offset + 8, 8);
            if (!large || large->size() < 8)
                return std::nullopt;
            const std::uint64_t largeSize = EmbeddedMetadataReader::bigEndian64(large->constData());
            // A size below 16 would not cover the long header. Together with the minimum of 8 for
            // short sizes, this guarantees that each step moves forward.
            if (largeSize < 16)
                return std::nullopt;
            if (!addWithoutOverflow(offset, largeSize, boxEnd))
                return std::nullopt;
            headerLength = 16;
        } else if (size < 8) {
            return std::nullopt;
        } else if (!addWithoutOverflow(offset, size, boxEnd)) {
            return std::nullopt;
        }
        if (boxEnd > to)
            return std::nullopt;

        std::uint64_t payloadStart = 0;
        bool matched = false;
        if (kind == Kind::cameraXML && (type == "xml " || type == "bxml")) {
            // The extra four bytes are the version and flags. For a box at 100 with a short
            // header, the payload starts at 112.
            matched = addWithoutOverflow(offset, headerLength + 4, payloadStart);
        } else if (kind == Kind::xmp && type == "XMP_") {
            matched = addWithoutOverflow(offset, headerLength, payloadStart);
        } else if (kind == Kind::xmp && type == "uuid") {
            // The identifier comes straight after the header and the payload after that: for a box
            // at 100 with a short header, at 108 and 124.
            std::uint64_t uuidStart = 0;
            if (addWithoutOverflow(offset, headerLength, uuidStart)) {
                const auto uuid = file.read(uuidStart, 16);
                if (uuid && uuid->size() == 16
                    && std::equal(xmpUuid.begin(), xmpUuid.end(), reinterpret_cast<const unsigned char*>(uuid->constData())))
                    matched = addWithoutOverflow(uuidStart, 16, payloadStart);
            }
            if (!matched) {
                offset = boxEnd;
                continue;
            }
        }

        if (matched) {
            // A matching box with no payload, or one that cannot be read, does not end the search;
            // it goes on with the next sibling. A payload of nothing but zeros does end it, with
            // an empty buffer.
            if (boxEnd > payloadStart) {
                const qint64 count = static_cast<qint64>(
                    std::min<std::uint64_t>(boxEnd - payloadStart, EmbeddedMetadataReader::maximumPayloadBytes));
                if (const auto payload = file.read(payloadStart, count))
                    return EmbeddedMetadataReader::trimmingTrailingZeros(*payload);
            }
        } else if (type == "meta") {
            // A 'meta' full box carries version and flags before its children; QuickTime's does not.
            if (offset + headerLength + 4 <= boxEnd) {
                if (auto found = search(offset + headerLength + 4, boxEnd, depth + 1))
                    return found;
            }
            // Second reading, with children directly behind the header. For a 'meta' box at 100
            // with a short header, the first reading starts at 112 and this one at 108.
            if (auto found = search(offset + headerLength, boxEnd, depth + 1))
                return found;
        } else if (isContainerType(type)) {
            if (auto found = search(offset + headerLength, boxEnd, depth + 1))
                return found;
        }
        offset = boxEnd;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> EmbeddedMetadataReader::cameraXML(const QString& filePath, QDeadlineTimer deadline)
{
    return payload(filePath, Kind::cameraXML, deadline);
}

std::optional<QByteArray> EmbeddedMetadataReader::xmpPacket(const QString& filePath, QDeadlineTimer deadline)
{
    return payload(filePath, Kind::xmp, deadline);
}

// An empty file opens but yields nothing, since no header fits between 0 and 0. The descriptor is
// closed when `file` goes out of scope.
std::optional<QByteArray> EmbeddedMetadataReader::payload(const QString& filePath, Kind kind, QDeadlineTimer deadline)
{
    const BoxFile file(filePath);
    if (!file.isOpen())
        return std::nullopt;
    Walk walk{file, kind, deadline};
    return walk.search(0, file.size(), 0);
}

// Only the run at the end goes: the bytes 'a', 0, 'b', 0, 0 become 'a', 0, 'b'.
QByteArray EmbeddedMetadataReader::trimmingTrailingZeros(const QByteArray& bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && bytes.at(end - 1) == '\0')
        --end;
    return bytes.left(end);
}

std::uint64_t EmbeddedMetadataReader::bigEndian64(const char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace vt
