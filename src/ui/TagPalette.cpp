/*
 * Turns a tag's key into one of twelve fixed colours without building a UTF-8 copy of it.
 * tagColorIndex walks the UTF-16 units, joins surrogate pairs into code points and hands each to
 * mixCodePoint, which feeds its UTF-8 bytes to mix in order. The final hash, modulo the palette
 * size, is the slot that tagColor reads.
 */
#include "ui/TagPalette.h"

#include <cstdint>

namespace vt {

namespace {

constexpr std::uint64_t fnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

constexpr void mix(std::uint64_t& hash, std::uint8_t byte)
{
    // XOR comes before the multiplication, as FNV-1a defines; swapping the two would move existing
    // tags to other colours.
    hash ^= byte;
    hash *= fnvPrime; // wraps modulo 2^64
}

// UTF-8 of one code point, fed straight into the hash (no buffer).
constexpr void mixCodePoint(std::uint64_t& hash, char32_t c)
{
    if (c < 0x80) {
        mix(hash, std::uint8_t(c));
    } else if (c < 0x800) {
        // For U+00E9 the bytes are 0xC3 and 0xA9: the upper bits (3) go into the lead byte, the
        // low six (0x29) into the continuation byte.
        mix(hash, std::uint8_t(0xC0 | (c >> 6)));
        mix(hash, std::uint8_t(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        mix(hash, std::uint8_t(0xE0 | (c >> 12)));
        mix(hash, std::uint8_t(0x80 | ((c >> 6) & 0x3F)));
        mix(hash, std::uint8_t(0x80 | (c & 0x3F)));
    } else {
        mix(hash, std::uint8_t(0xF0 | (c >> 18)));
        mix(hash, std::uint8_t(0x80 | ((c >> 12) & 0x3F)));
        mix(hash, std::uint8_t(0x80 | ((c >> 6) & 0x3F)));
        mix(hash, std::uint8_t(0x80 | (c & 0x3F)));
    }
}

} // namespace

const std::array<QColor, 12>& tagPalette()
{
    // A function-local static: built once, thread-safe, never changed.
    static const std::array<QColor, 12> palette{
        QColor::fromRgbF(0.90f, 0.49f, 0.45f),
        QColor::fromRgbF(0.94f, 0.63f, 0.38f),
        QColor::fromRgbF(0.90f, 0.76f, 0.40f),
        QColor::fromRgbF(0.62f, 0.76f, 0.44f),
        QColor::fromRgbF(0.42f, 0.73f, 0.60f),
        QColor::fromRgbF(0.40f, 0.71f, 0.76f),
        QColor::fromRgbF(0.44f, 0.66f, 0.86f),
        QColor::fromRgbF(0.52f, 0.56f, 0.86f),
        QColor::fromRgbF(0.67f, 0.53f, 0.84f),
        QColor::fromRgbF(0.84f, 0.52f, 0.78f),
        QColor::fromRgbF(0.88f, 0.55f, 0.63f),
        QColor::fromRgbF(0.60f, 0.68f, 0.72f),
    };
    return palette;
}

int tagColorIndex(QStringView canonicalKey)
{
    std::uint64_t hash = fnvOffsetBasis;
    const qsizetype size = canonicalKey.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = canonicalKey[i].unicode();
        char32_t codePoint = unit;
        // The bound is tested before the next unit is read, so a high surrogate ending the key
        // falls to the replacement branch.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(canonicalKey[i + 1].unicode())) {
            codePoint = QChar::surrogateToUcs4(unit, canonicalKey[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form; hash it as the replacement
            // character, as a UTF-8 conversion of the text would write it.
            codePoint = QChar::ReplacementCharacter;
        }
        mixCodePoint(hash, codePoint);
    }
    // Reduced while still unsigned: narrowing to int first could give a negative index.
    return int(hash % std::uint64_t(tagPalette().size()));
}

QColor tagColor(QStringView canonicalKey)
{
    return tagPalette()[std::size_t(tagColorIndex(canonicalKey))];
}

} // namespace vt
