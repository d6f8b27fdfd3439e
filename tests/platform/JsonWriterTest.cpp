/*
 * Pins the exact bytes the JSON writer produces and the values it refuses. The options choose key
 * order, slash escaping and layout, and most tests compare the output with a literal, so a change
 * of one space shows up. Others parse the output again with Qt to prove that no value was altered
 * on the way.
 */
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Gathers the awkward values in one object: quotes, control characters, text beyond ASCII, empty
// containers and null. The file size is 2^53 + 1, which a double cannot hold, so a writer that
// went through double would print ...992 instead of ...993.
QJsonObject sample()
{
    QJsonObject marker{{QStringLiteral("positionSeconds"), 12.5}, {QStringLiteral("label"), QStringLiteral("jump")}};
    return QJsonObject{
        {QStringLiteral("notes"), QStringLiteral("14/08 \"quoted\"\n\tÄ 日本")},
        {QStringLiteral("fileSize"), qint64(9007199254740993LL)},
        {QStringLiteral("filename"), QStringLiteral("a.mov")},
        {QStringLiteral("markers"), QJsonArray{marker}},
        {QStringLiteral("tags"), QJsonArray{}},
        {QStringLiteral("extra"), QJsonObject{}},
        {QStringLiteral("flag"), true},
        {QStringLiteral("none"), QJsonValue::Null},
    };
}

TEST(JsonWriter, PrettyByteWiseWithEscapedSlashGivesExactBytes)
{
    JsonWriter writer(JsonWriter::Options{.keyOrder = JsonWriter::KeyOrder::byteWise, .escapeSlash = true});
    // Byte-wise, fileSize comes before filename because the capital S (0x53) is less than n
    // (0x6E). Empty containers stay on one line and no newline follows the last brace.
    const QByteArray expected =
        "{\n"
        "  \"extra\" : {},\n"
        "  \"fileSize\" : 9007199254740993,\n"
        "  \"filename\" : \"a.mov\",\n"
        "  \"flag\" : true,\n"
        "  \"markers\" : [\n"
        "    {\n"
        "      \"label\" : \"jump\",\n"
        "      \"positionSeconds\" : 12.5\n"
        "    }\n"
        "  ],\n"
        "  \"none\" : null,\n"
        "  \"notes\" : \"14\\/08 \\\"quoted\\\"\\n\\tÄ 日本\",\n"
        "  \"tags\" : []\n"
        "}";
    EXPECT_EQ(writer.write(sample()), expected);
}

TEST(JsonWriter, CaseInsensitiveCompactWithPlainSlash)
{
    JsonWriter writer(JsonWriter::Options{.keyOrder = JsonWriter::KeyOrder::caseInsensitive,
                                          .escapeSlash = false,
                                          .layout = JsonWriter::Layout::compact});
    // With case ignored, n comes before s, so filename now precedes fileSize, the reverse of the
    // byte-wise order.
    const QByteArray expected = "{\"extra\":{},\"filename\":\"a.mov\",\"fileSize\":9007199254740993,\"flag\":true,"
                                "\"markers\":[{\"label\":\"jump\",\"positionSeconds\":12.5}],\"none\":null,"
                                "\"notes\":\"14/08 \\\"quoted\\\"\\n\\tÄ 日本\",\"tags\":[]}";
    EXPECT_EQ(writer.write(sample()), expected);
}

TEST(JsonWriter, OutputParsesBackToTheSameValue)
{
    for (const auto layout : {JsonWriter::Layout::pretty, JsonWriter::Layout::compact}) {
        JsonWriter writer(JsonWriter::Options{.escapeSlash = true, .layout = layout});
        const QJsonDocument back = QJsonDocument::fromJson(writer.write(sample()));
        // Objects compare by content, so the order in which the keys were written plays no part
        // here.
        EXPECT_EQ(back.object(), sample());
    }
}

TEST(JsonWriter, ByteWiseOrderIsCodePointOrderNotUtf16Order)
{
    // U+FF5E sorts after U+1F600's high surrogate in UTF-16, but before it by code point.
    const QString fullwidthTilde = QString(QChar(0xFF5E));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    JsonWriter writer(JsonWriter::Options{.layout = JsonWriter::Layout::compact});
    const QByteArray out = writer.write(QJsonObject{{emoji, 1}, {fullwidthTilde, 2}, {QStringLiteral("B"), 3}, {QStringLiteral("a"), 4}});
    // In UTF-8 the tilde starts with byte EF and the emoji with F0, so comparing bytes gives code
    // point order. No key order is named in the options, which makes this a check of the default
    // as well.
    EXPECT_EQ(out, QByteArray("{\"B\":3,\"a\":4,\"") + fullwidthTilde.toUtf8() + "\":2,\"" + emoji.toUtf8() + "\":1}");
}

TEST(JsonWriter, CustomKeyOrderWins)
{
    // The function sorts descending, which no built-in order would give for these keys.
    JsonWriter writer(JsonWriter::Options{.layout = JsonWriter::Layout::compact,
                                          .keyLess = [](const QString& a, const QString& b) { return a > b; }});
    EXPECT_EQ(writer.write(QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("c"), 2}, {QStringLiteral("b"), 3}}),
              QByteArray("{\"c\":2,\"b\":3,\"a\":1}"));
}

TEST(JsonWriter, NumbersInShortestRoundTripForm)
{
    struct Case {
        double value;
        const char* text;
    };
    // A whole number loses its fraction, and an exponent has a sign and at least two digits, as in
    // -1e-06. The digits are the fewest that still read back as the same double, which the loop
    // checks by parsing.
    const Case cases[] = {
        {4.0, "4"},
        {-3.0, "-3"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e21, "1e+21"},
        {-0.000001, "-1e-06"},
        {0.0, "0"},
    };
    JsonWriter writer(JsonWriter::Options{.layout = JsonWriter::Layout::compact});
    for (const Case& c : cases) {
        const QByteArray out = writer.write(QJsonArray{c.value});
        EXPECT_EQ(out, QByteArray("[") + c.text + "]") << c.text;
        EXPECT_EQ(QJsonDocument::fromJson(out).array().at(0).toDouble(), c.value) << c.text;
    }
}

TEST(JsonWriter, ControlCharactersAreEscaped)
{
    JsonWriter writer(JsonWriter::Options{.layout = JsonWriter::Layout::compact});
    const QString text = QString(QChar(0x01)) + QChar(0x1F) + QChar(0x08) + QChar(0x0C) + QChar(0x0D) + QChar(0x7F) + QChar(0x2028);
    EXPECT_EQ(writer.write(QJsonArray{text}), QByteArray("[\"\\u0001\\u001f\\b\\f\\r\x7f\xE2\x80\xA8\"]"));
}

TEST(JsonWriter, NonFiniteNumbersAreRefusedAnywhere)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    JsonWriter writer;
    for (const double value : bad) {
        EXPECT_THROW(writer.write(QJsonValue(value)), JsonEncodingError);
        // The same number two containers down, to show that the check is made at depth and not
        // just on the outermost value.
        const QJsonObject nested{{QStringLiteral("markers"), QJsonArray{QJsonObject{{QStringLiteral("positionSeconds"), value}}}}};
        EXPECT_THROW(writer.write(nested), JsonEncodingError);
    }
    EXPECT_THROW(writer.write(QJsonValue(QJsonValue::Undefined)), JsonEncodingError);
}

} // namespace
} // namespace vt
