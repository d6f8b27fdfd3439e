#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <array>
#include <cstdint>
#include <optional>

namespace vt {

/// An incremental SHA-256 hasher. Uses the processor's SHA instructions when
/// it has them (several times faster than the portable code, which makes
/// hashing cheaper than reading from the page cache) and Qt's portable
/// implementation otherwise; both give the same digests.
class Sha256 {
public:
    /// Which code does the hashing.
    enum class Engine {
        automatic, ///< the SHA instructions when the processor has them, else the portable code
        portable,  ///< always the portable code (lets tests compare both)
    };

    /// A hasher over no data yet.
    explicit Sha256(Engine engine = Engine::automatic);

    /// Appends `data` to the message.
    void addData(QByteArrayView data);
    /// The 32-byte digest of everything added so far; more data may follow.
    QByteArray result() const;

    /// Whether this hasher runs on the SHA instructions.
    bool usesHardware() const { return !m_portable.has_value(); }
    /// Whether this processor (and build) has the SHA instructions the fast path needs.
    static bool hardwareAvailable();

    /// The digest of `data` in one call.
    static QByteArray hash(QByteArrayView data, Engine engine = Engine::automatic);

private:
    std::optional<QCryptographicHash> m_portable;
    std::array<std::uint32_t, 8> m_state{};
    std::array<unsigned char, 64> m_pending{};
    std::size_t m_pendingSize = 0;
    std::uint64_t m_length = 0; // bytes added so far
};

} // namespace vt
