#include "ui/TagPalette.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>

namespace vt {
namespace {

TEST(TagPalette, SlotsOfKnownKeys)
{
    const struct {
        const char16_t* key;
        int slot;
    } cases[] = {
        {u"", 5}, // the offset basis itself, modulo 12
        {u"abc", 3},
        {u"beach", 0},
        {u"Beach", 4},      // letter case is not folded
        {u"café", 5},       // precomposed é: two UTF-8 bytes
        {u"cafe\u0301", 7}, // decomposed: e plus a combining accent, not normalised
        {u"東京", 11},      // three bytes per letter
        {u"\U0001F3AC", 2}, // outside the BMP: a surrogate pair, four bytes
        {u"beach ", 4},     // not trimmed
        {u" beach", 10},
        {u"a b", 10},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromUtf16(c.key);
        EXPECT_EQ(tagColorIndex(key), c.slot) << key.toStdString();
    }
    // A NUL inside the key is one byte like any other.
    EXPECT_EQ(tagColorIndex(QStringView(u"\0", 1)), 3);
}

// The hash read straight from the text's UTF-8 conversion, for keys of every length of encoding.
int referenceSlot(const QString& key)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : key.toUtf8()) {
        hash ^= std::uint8_t(byte);
        hash *= 1099511628211ull;
    }
    return int(hash % 12);
}

TEST(TagPalette, AgreesWithTheUtf8OfTheKeyAndStaysInBounds)
{
    const QString keys[] = {QStringLiteral("sunset"), QStringLiteral("Golden Hour"), QStringLiteral("straße"), QStringLiteral("Ελλάδα"),
                            QStringLiteral("日の出"), QStringLiteral("🎥 drone 🚁"), QStringLiteral("x").repeated(10'000)};
    for (const QString& key : keys) {
        const int slot = tagColorIndex(key);
        EXPECT_EQ(slot, referenceSlot(key)) << key.left(20).toStdString();
        EXPECT_EQ(slot, tagColorIndex(key)) << "the same key gives the same slot";
    }
    // Lone surrogates have no UTF-8 form; they still give a slot in bounds, and always the same one.
    for (const char16_t unit : {char16_t(0xD800), char16_t(0xDFFF)}) {
        const QString key = QStringLiteral("a") + QChar(unit) + QStringLiteral("b");
        const int slot = tagColorIndex(key);
        EXPECT_GE(slot, 0);
        EXPECT_LT(slot, 12);
        EXPECT_EQ(slot, tagColorIndex(key));
        EXPECT_EQ(slot, tagColorIndex(QStringLiteral("a\uFFFDb")));
    }
}

TEST(TagPalette, HoldsTheTwelveColoursInTheirOrder)
{
    const auto& palette = tagPalette();
    ASSERT_EQ(palette.size(), 12u);
    const struct {
        int slot;
        float red, green, blue;
    } cases[] = {{0, 0.90f, 0.49f, 0.45f}, {5, 0.40f, 0.71f, 0.76f}, {11, 0.60f, 0.68f, 0.72f}};
    for (const auto& c : cases) {
        const QColor color = palette[std::size_t(c.slot)];
        EXPECT_EQ(color.spec(), QColor::Rgb);
        EXPECT_NEAR(color.redF(), c.red, 1e-4) << c.slot;
        EXPECT_NEAR(color.greenF(), c.green, 1e-4) << c.slot;
        EXPECT_NEAR(color.blueF(), c.blue, 1e-4) << c.slot;
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
    EXPECT_EQ(tagColor(u"beach"), palette[0]);
    EXPECT_EQ(tagColor(u"abc"), palette[3]);
}

} // namespace
} // namespace vt
