/*
 * Computes SHA-256 either with the processor's SHA instructions or through QCryptographicHash. The
 * constructor makes the choice for the object's whole life: an engaged m_portable receives all
 * data, otherwise the object keeps its own state, length and unfinished block. On the hardware
 * path addData() compresses full blocks as they come and holds back the rest, and result() pads a
 * copy of that rest to finish the digest.
 */
#include "scanning/Sha256.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VT_SHA256_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vt {

namespace {

constexpr std::array<std::uint32_t, 8> kInitialState{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

#ifdef VT_SHA256_X86

// The alignment is required: the rounds read four constants at a time with _mm_load_si128, which
// faults on an address that is not a multiple of 16.
alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Asks CPUID for SSSE3, SSE4.1 and the SHA extensions. All three are needed because
// compressHardware() is compiled to use them, and a processor lacking one would stop on an illegal
// instruction.
bool detectHardware()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = ecx & (1u << 9);
    const bool sse41 = ecx & (1u << 19);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = ebx & (1u << 29);
    return ssse3 && sse41 && sha;
}

// Runs the compression function over `blocks` 64-byte blocks. The SHA
// instructions keep the eight working variables as two registers, ABEF and
// CDGH, and do two rounds per instruction; the message schedule is built four
// words at a time with the msg1/msg2 helpers.
__attribute__((target("sha,sse4.1,ssse3")))
void compressHardware(std::uint32_t* state, const unsigned char* data, std::size_t blocks)
{
    // Reverses the bytes in each 32-bit lane, since SHA-256 reads its words big-endian and x86
    // loads them little-endian: the bytes 61 62 63 80 become the word 0x61626380.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    // state[0..3] = a b c d and state[4..7] = e f g h, lowest lane first.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // The variable names list lanes from highest to lowest. Swapping neighbours and reversing
    // prepare the halves, which alignr and blend then join into the ABEF and CDGH layout that the
    // round instruction requires.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (std::size_t block = 0; block < blocks; ++block, data += 64) {
        // The state from before the block is kept because it is added back after the 64 rounds.
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;

        __m128i words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);

#pragma GCC unroll 16
        // `words` is a ring of four registers: group 0 uses words 0 to 3 and then overwrites them
        // with words 16 to 19, which group 4 picks up.
        for (int group = 0; group < 16; ++group) {
            // Rounds 4*group .. 4*group+3 on schedule words of the same numbers.
            __m128i message = _mm_add_epi32(words[group & 3],
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
            // Each instruction returns the new ABEF, while the old ABEF serves as the new CDGH.
            // The two variables thus swap roles here and swap back with the second instruction, so
            // their order matters.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // Moves the upper two words down, as the round instruction reads only the lower two.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);

            // Words 4*group+16 .. +19 replace the ones just used:
            // w[t] = s1(w[t-2]) + w[t-7] + s0(w[t-15]) + w[t-16].
            if (group < 12) {
                // The last four groups need no new words, because group 11 has already produced
                // words 60 to 63.
                const __m128i& next = words[(group + 1) & 3];
                const __m128i& third = words[(group + 2) & 3];
                const __m128i& last = words[(group + 3) & 3];
                __m128i fresh = _mm_sha256msg1_epu32(words[group & 3], next);
                // Adds the w[t-7] term, which straddles two registers: for words 16 to 19 it joins
                // words 9 to 11 with word 12.
                fresh = _mm_add_epi32(fresh, _mm_alignr_epi8(last, third, 4));
                words[group & 3] = _mm_sha256msg2_epu32(fresh, last);
            }
        }

        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    // Undoes the shuffles from the start, so that the state is stored as a to h in memory order
    // again.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

#else

bool detectHardware()
{
    return false;
}

// Does nothing, and is not reached: with detection returning false, the constructor always sets up
// m_portable.
void compressHardware(std::uint32_t*, const unsigned char*, std::size_t)
{
}

#endif

} // namespace

bool Sha256::hardwareAvailable()
{
    // The processor is asked once; later calls, from any thread, reuse the answer.
    static const bool available = detectHardware();
    return available;
}

Sha256::Sha256(Engine engine)
    : m_state(kInitialState)
{
    // A request for the hardware engine falls back to the portable one where the instructions are
    // absent.
    if (engine == Engine::portable || !hardwareAvailable())
        m_portable.emplace(QCryptographicHash::Sha256);
}

void Sha256::addData(QByteArrayView data)
{
    if (m_portable) {
        m_portable->addData(data);
        return;
    }
    auto bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t size = std::size_t(data.size());
    m_length += size;
    // An unfinished block is filled up first. With 10 bytes pending and 100 arriving, 54 complete
    // the block and the other 46 become the new pending bytes. If the block is still not full,
    // everything has been stored and there is nothing to compress yet.
    if (m_pendingSize > 0) {
        const std::size_t taken = std::min(size, m_pending.size() - m_pendingSize);
        std::memcpy(m_pending.data() + m_pendingSize, bytes, taken);
        m_pendingSize += taken;
        bytes += taken;
        size -= taken;
        if (m_pendingSize < m_pending.size())
            return;
        compressHardware(m_state.data(), m_pending.data(), 1);
        m_pendingSize = 0;
    }
    // Whole blocks are compressed straight from the caller's memory without a copy; the loads
    // there accept any alignment.
    const std::size_t whole = size / 64;
    if (whole > 0)
        compressHardware(m_state.data(), bytes, whole);
    bytes += whole * 64;
    size -= whole * 64;
    // Fewer than 64 bytes are left and the pending block is empty here, so between calls at most
    // 63 bytes are pending.
    if (size > 0) {
        std::memcpy(m_pending.data(), bytes, size);
        m_pendingSize = size;
    }
}

QByteArray Sha256::result() const
{
    if (m_portable)
        return m_portable->result();

    // Padding: a one bit, zeros, then the message length in bits, big-endian,
    // ending a block; on copies, so that more data may still be added.
    std::array<std::uint32_t, 8> state = m_state;
    unsigned char tail[128] = {};
    std::memcpy(tail, m_pending.data(), m_pendingSize);
    tail[m_pendingSize] = 0x80;
    // The padding needs at least nine bytes, one for the marker and eight for the length. 55
    // pending bytes still fit one block, while 56 need a second.
    const std::size_t tailSize = m_pendingSize + 9 <= 64 ? 64 : 128;
    const std::uint64_t bits = m_length * 8;
    // Writes the length from the last byte backwards: a 3-byte message has 24 bits, so the tail
    // ends in 0x18.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    compressHardware(state.data(), tail, tailSize / 64);

    QByteArray digest(32, Qt::Uninitialized);
    // Shifting the bytes out highest first gives the digest's big-endian order whatever the
    // machine's own.
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = char(state[i] >> 24);
        digest[4 * i + 1] = char(state[i] >> 16);
        digest[4 * i + 2] = char(state[i] >> 8);
        digest[4 * i + 3] = char(state[i]);
    }
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data, Engine engine)
{
    Sha256 hasher(engine);
    hasher.addData(data);
    return hasher.result();
}

} // namespace vt
