/*
 * Pins down the JSON form of a sidecar document by driving encode, decode and hasContent on small
 * values built in memory, with no file on disk. Most encoding tests start from the document that
 * worked() returns and change a field or two before encoding. Decoding tests feed in literal JSON
 * and check either the defaults filled in or the exception thrown. Exact bytes matter as much as
 * values here, so a change in key order, spacing or escaping fails a test even where the file
 * would still decode to the same document.
 */
#include "sidecars/SidecarDocument.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <limits>

namespace vt {
namespace {

// Holds a whole second in UTC, so it survives encoding unchanged and can be compared directly
// after a round trip.
QDateTime stamp() { return QDateTime(QDate(2026, 8, 14), QTime(16, 5, 9), QTimeZone::utc()); }

// Leaves notes, projects and schemaVersion unset, so tests that use it also see how untouched
// fields are written.
SidecarDocument worked()
{
    SidecarDocument document;
    document.writtenBy = QStringLiteral("1.2");
    document.updatedAt = stamp().addMSecs(999); // truncated, never rounded up
    document.fingerprint = QStringLiteral("F");
    document.filename = QStringLiteral("beach.mov");
    document.tags = {QStringLiteral("beach"), QStringLiteral("sunset")};
    document.rating = 4;
    // The members stand in the order position, kind, label: this marker has a label but no kind.
    document.markers = {SidecarDocument::Marker{12.5, std::nullopt, QStringLiteral("jump")}};
    document.colorProfile = SidecarDocument::ColorProfileEntry{QStringLiteral("S-Log3"), QStringLiteral("manual"), std::nullopt};
    return document;
}

TEST(SidecarDocument, WorkedExampleGivesTheExactFile)
{
    // The 16:05:09.999 set in worked() must come out as 16:05:09Z. The unset projects list is
    // written as [], while the unset notes, marker kind and confidence have no key at all. No
    // newline follows the last brace.
    const QByteArray expected = "{\n"
                                "  \"colorProfile\" : {\n"
                                "    \"source\" : \"manual\",\n"
                                "    \"value\" : \"S-Log3\"\n"
                                "  },\n"
                                "  \"filename\" : \"beach.mov\",\n"
                                "  \"fingerprint\" : \"F\",\n"
                                "  \"markers\" : [\n"
                                "    {\n"
                                "      \"label\" : \"jump\",\n"
                                "      \"positionSeconds\" : 12.5\n"
                                "    }\n"
                                "  ],\n"
                                "  \"projects\" : [],\n"
                                "  \"rating\" : 4,\n"
                                "  \"schemaVersion\" : 1,\n"
                                "  \"tags\" : [\n"
                                "    \"beach\",\n"
                                "    \"sunset\"\n"
                                "  ],\n"
                                "  \"updatedAt\" : \"2026-08-14T16:05:09Z\",\n"
                                "  \"writtenBy\" : \"1.2\"\n"
                                "}";
    EXPECT_EQ(worked().encode(), expected);
}

TEST(SidecarDocument, EveryKeySortedSlashEscapedAndReadBackUnchanged)
{
    SidecarDocument document = worked();
    // Drops the 999 ms that worked() adds. Encoding cuts them off, so the equality check at the
    // end would otherwise fail.
    document.updatedAt = stamp();
    document.notes = QStringLiteral("shot 14/08, Übergang");
    document.projects = {QStringLiteral("a/b")};
    // The reverse of the marker in worked(), with a kind and no label, so the round trip covers
    // both optional members present and absent.
    document.markers.append(SidecarDocument::Marker{3, QStringLiteral("cut"), std::nullopt});
    document.colorProfile->confidence = 0.75;
    const QByteArray bytes = document.encode();
    EXPECT_TRUE(bytes.contains("\"notes\" : \"shot 14\\/08, Übergang\""));
    EXPECT_TRUE(bytes.contains("\"a\\/b\""));
    // Keys in the order they must appear in the bytes, with the nested colorProfile keys directly
    // after their parent.
    const char* order[] = {"\"colorProfile\"", "\"confidence\"", "\"source\"", "\"value\"", "\"filename\"", "\"fingerprint\"",
                           "\"markers\"", "\"notes\"", "\"projects\"", "\"rating\"", "\"schemaVersion\"", "\"tags\"",
                           "\"updatedAt\"", "\"writtenBy\""};
    // Starting at -1 makes a missing first key fail too: indexOf then gives -1, which is not
    // greater than -1.
    qsizetype last = -1;
    for (const char* key : order) {
        const qsizetype at = bytes.indexOf(key);
        EXPECT_GT(at, last) << key;
        last = at;
    }
    // Marker keys are sorted as well. The search for position 3 picks out the second marker, as
    // the first one stands at 12.5.
    EXPECT_LT(bytes.indexOf("\"kind\" : \"cut\""), bytes.lastIndexOf("\"positionSeconds\" : 3"));
    EXPECT_EQ(SidecarDocument::decode(bytes), document);
}

TEST(SidecarDocument, EmptyListsAreWrittenAndAbsentOptionalsLeftOut)
{
    SidecarDocument document;
    document.updatedAt = stamp();
    document.fingerprint = QStringLiteral("F");
    const QByteArray bytes = document.encode();
    EXPECT_TRUE(bytes.contains("\"tags\" : []"));
    EXPECT_TRUE(bytes.contains("\"projects\" : []"));
    EXPECT_TRUE(bytes.contains("\"markers\" : []"));
    // These are searched for without quotes, so the fixture's values must not contain the words
    // themselves.
    for (const char* key : {"notes", "rating", "colorProfile", "writtenBy"})
        EXPECT_FALSE(bytes.contains(key)) << key;
}

TEST(SidecarDocument, NonFiniteNumbersFailToEncode)
{
    SidecarDocument document = worked();
    document.markers[0].positionSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(document.encode(), JsonEncodingError);
    // Starts afresh so that the infinite confidence alone causes the second throw, not the NaN
    // left in the marker.
    document = worked();
    document.colorProfile->confidence = std::numeric_limits<double>::infinity();
    EXPECT_THROW(document.encode(), JsonEncodingError);
}

TEST(SidecarDocument, ReadsMinimalFileWithDefaults)
{
    // Just the two required members, plus one unknown object to be carried along.
    const auto document = SidecarDocument::decode(R"({"updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F","extra":{"x":1}})");
    EXPECT_EQ(document.schemaVersion, 1);
    EXPECT_EQ(document.updatedAt, stamp());
    EXPECT_EQ(document.fingerprint, QStringLiteral("F"));
    EXPECT_TRUE(document.filename.isEmpty());
    EXPECT_TRUE(document.tags.isEmpty() && document.projects.isEmpty() && document.markers.isEmpty());
    EXPECT_FALSE(document.writtenBy || document.notes || document.rating || document.colorProfile);
    EXPECT_FALSE(document.hasContent());
    // A member this version does not know is written back as it was read.
    EXPECT_EQ(document.otherMembers, (QJsonObject{{QStringLiteral("extra"), QJsonObject{{QStringLiteral("x"), 1}}}}));
    // The unknown member has to survive a full write and read, or saving would lose what another
    // program stored there.
    EXPECT_EQ(SidecarDocument::decode(document.encode()).otherMembers, document.otherMembers);
}

TEST(SidecarDocument, NullsReadAsAbsentAndOptionalMemberKeysMayBeMissing)
{
    // A null list reads as empty and a null optional as unset. Schema version 3 is read and kept
    // as it is, not refused or reset to 1.
    const auto document = SidecarDocument::decode(
        R"({"schemaVersion":3,"updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F","filename":null,"writtenBy":null,
            "tags":null,"projects":null,"notes":null,"rating":null,"colorProfile":null,
            "markers":[{"positionSeconds":1,"kind":null},{"positionSeconds":2.5,"label":"x"}]})");
    EXPECT_EQ(document.schemaVersion, 3);
    EXPECT_FALSE(document.rating);
    ASSERT_EQ(document.markers.size(), 2);
    EXPECT_EQ(document.markers[0], (SidecarDocument::Marker{1, std::nullopt, std::nullopt}));
    EXPECT_EQ(document.markers[1], (SidecarDocument::Marker{2.5, std::nullopt, QStringLiteral("x")}));
}

TEST(SidecarDocument, UnreadableFiles)
{
    // Holds both required members without braces, so a case built on it can fail only through the
    // member added after it.
    const char* base = R"("updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F")";
    // Covers input that is no JSON object, a required member missing or of the wrong type, and
    // optional members of the wrong type. Wrong types are refused, not converted: the rating "4"
    // throws although its text is a number, and one bad entry in tags rejects the whole document.
    const QByteArray cases[] = {
        "not json",
        "[1,2]",
        R"({"updatedAt":"2026-08-14T16:05:09Z"})",
        R"({"fingerprint":"F"})",
        R"({"updatedAt":1786723509,"fingerprint":"F"})",
        R"({"updatedAt":"14.08.2026","fingerprint":"F"})",
        QByteArray("{") + base + R"(,"rating":"4"})",
        QByteArray("{") + base + R"(,"rating":4.5})",
        QByteArray("{") + base + R"(,"schemaVersion":1.5})",
        QByteArray("{") + base + R"(,"tags":["a",1]})",
        QByteArray("{") + base + R"(,"tags":"a"})",
        QByteArray("{") + base + R"(,"filename":7})",
        QByteArray("{") + base + R"(,"markers":[{"label":"x"}]})",
        QByteArray("{") + base + R"(,"markers":[{"positionSeconds":"1"}]})",
        QByteArray("{") + base + R"(,"colorProfile":{"value":"S-Log3"}})",
        QByteArray("{") + base + R"(,"colorProfile":{"value":"S-Log3","source":"manual","confidence":"high"}})",
    };
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(SidecarDocument::decode(bytes), SidecarDecodingError) << bytes.constData();
    // A whole number written with a fraction part still reads as that number.
    EXPECT_EQ(SidecarDocument::decode(QByteArray("{") + base + R"(,"rating":4.0})").rating, 4);
}

TEST(SidecarDocument, ContentRule)
{
    SidecarDocument document;
    EXPECT_FALSE(document.hasContent());
    // Notes that are set but hold a null string count as no content, whereas the spaces below do
    // count, as the text is not trimmed.
    document.notes = QString();
    EXPECT_FALSE(document.hasContent());
    document.notes = QStringLiteral("   ");
    EXPECT_TRUE(document.hasContent());
    document = SidecarDocument{};
    document.projects = {QStringLiteral("p")};
    EXPECT_TRUE(document.hasContent());
    document = SidecarDocument{};
    // A rating counts by being set, not by its value, so 0 is content.
    document.rating = 0;
    EXPECT_TRUE(document.hasContent());
    document = SidecarDocument{};
    // Details about the clip and the writer are not work: even with all three set, the document
    // has no content.
    document.writtenBy = QStringLiteral("1.0");
    document.fingerprint = QStringLiteral("F");
    document.filename = QStringLiteral("a.mov");
    EXPECT_FALSE(document.hasContent());
}

} // namespace
} // namespace vt
