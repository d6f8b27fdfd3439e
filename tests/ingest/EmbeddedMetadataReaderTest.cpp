/*
 * Builds small MP4 and QuickTime box trees in memory, writes them to a temporary clip and compares
 * the XML or XMP bytes the reader returns with the expected ones. Most tests go through the
 * fixture's `find`, which joins the write and the read; the others call the reader directly to
 * pass a deadline, a path without a clip or raw bytes. Besides the places where a payload may sit,
 * the tests pin down how a walk ends: on malformed sizes, at limits on depth, boxes per level and
 * boxes per file, at a deadline, and at the payload cap.
 */
#include "ingest/EmbeddedMetadataReader.h"

#include "IngestTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vt {
namespace {

using test::box;
using test::fullBox;
using test::largeBox;
using test::rawBox;
using Kind = EmbeddedMetadataReader::Kind;

const QByteArray xml = QByteArrayLiteral("<?xml version=\"1.0\"?><NonRealTimeMeta/>");
const QByteArray xmp = QByteArrayLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");

// Box types are four characters long, so the space in "xml " belongs to the type. The full box
// form puts version and flags ahead of the payload, and the reader has to leave them out of its
// result.
QByteArray xmlBox(const QByteArray& payload = xml)
{
    return fullBox("xml ", payload);
}

class EmbeddedMetadataReaderTest : public ::testing::Test {
protected:
    // Calls within one test overwrite the same clip.mp4, so a result depends on the bytes just
    // written. A failed write is reported but does not stop the read that follows.
    std::optional<QByteArray> find(const QByteArray& file, Kind kind)
    {
        const QString path = dir.filePath(QStringLiteral("clip.mp4"));
        EXPECT_TRUE(test::writeFile(path, file));
        return EmbeddedMetadataReader::payload(path, kind);
    }
    QTemporaryDir dir;
};

TEST_F(EmbeddedMetadataReaderTest, FindsPayloadsWhereCamerasPutThem)
{
    const QByteArray ftyp = box("ftyp", QByteArrayLiteral("XAVC\0\0\0\0XAVC"));
    const QByteArray mdat = box("mdat", QByteArray(1000, 'x'));
    struct Case {
        const char* name;
        QByteArray file;
        Kind kind;
        // No value means that no matching box was found. An empty array is a different result: a
        // box was found, but trimming its zeros left nothing.
        std::optional<QByteArray> expected;
    };
    // A bad size leaves no way to find the next sibling, so it ends its own level while the parent
    // level goes on. The 500-byte udta claim inside moov costs moov's remaining children, yet the
    // xml box after moov is found; the 5000-byte claim at the top level hides everything after it.
    const Case cases[] = {
        {"top-level xml", ftyp + xmlBox(), Kind::cameraXML, xml},
        {"bxml", ftyp + fullBox("bxml", xml), Kind::cameraXML, xml},
        {"moov/udta/meta (full box)/xml", ftyp + mdat + box("moov", box("udta", fullBox("meta", xmlBox()))),
         Kind::cameraXML, xml},
        {"moov/meta (QuickTime, no version)/xml", box("moov", box("meta", xmlBox())), Kind::cameraXML, xml},
        {"deep in the sample table", box("moov", box("trak", box("mdia", box("minf", box("stbl", xmlBox()))))),
         Kind::cameraXML, xml},
        {"XMP_ box", box("moov", box("udta", box("XMP_", xmp))), Kind::xmp, xmp},
        {"XMP uuid box", ftyp + box("uuid", test::xmpUuid() + xmp), Kind::xmp, xmp},
        {"other uuid is skipped, not descended",
         box("uuid", QByteArray(16, '\x11') + box("XMP_", xmp)), Kind::xmp, std::nullopt},
        {"xml is not xmp", xmlBox(), Kind::xmp, std::nullopt},
        {"unknown box not descended", box("free", xmlBox()), Kind::cameraXML, std::nullopt},
        {"trailing zeros trimmed", xmlBox(xml + QByteArray(7, '\0')), Kind::cameraXML, xml},
        {"all zeros: found but empty", xmlBox(QByteArray(12, '\0')) + xmlBox(), Kind::cameraXML, QByteArray()},
        {"first in walking order wins", box("moov", xmlBox("<a/>")) + xmlBox("<b/>"), Kind::cameraXML,
         QByteArrayLiteral("<a/>")},
        {"64-bit size walked like any box", largeBox("free", QByteArray(40, 'f')) + largeBox("moov", xmlBox()),
         Kind::cameraXML, xml},
        {"large size below 16 ends the level", rawBox(1, "free", QByteArray::fromHex("000000000000000F")) + xmlBox(),
         Kind::cameraXML, std::nullopt},
        {"size 2..7 ends the level", rawBox(7, "free", {}) + xmlBox(), Kind::cameraXML, std::nullopt},
        {"box past its range ends the level", rawBox(5000, "free", QByteArray(10, 'x')) + xmlBox(), Kind::cameraXML,
         std::nullopt},
        {"child past its container ends only that level",
         box("moov", rawBox(500, "udta", {})) + xmlBox(), Kind::cameraXML, xml},
        {"size 0 runs to the end of the file", ftyp + rawBox(0, "moov", xmlBox()), Kind::cameraXML, xml},
        {"size 0 inside a container runs to the container's end",
         box("moov", rawBox(0, "udta", box("free", {}) + xmlBox())) + xmlBox("<later/>"), Kind::cameraXML, xml},
        {"file shorter than a header", QByteArrayLiteral("\0\0\0"), Kind::cameraXML, std::nullopt},
        {"xml box without payload is passed over", fullBox("xml ", {}) + xmlBox("<next/>"), Kind::cameraXML,
         QByteArrayLiteral("<next/>")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find(c.file, c.kind), c.expected) << c.name;
}

TEST_F(EmbeddedMetadataReaderTest, StopsAtTheNestingLimit)
{
    // Wraps from the inside out, so the number of containers equals the depth of the xml box, with
    // the top level counted as depth 0.
    auto nested = [](int containers) {
        QByteArray inner = xmlBox();
        for (int i = 0; i < containers; ++i)
            inner = box("udta", inner);
        return inner;
    };
    // Seven containers put the xml box at depth 7, the last level examined.
    EXPECT_EQ(find(nested(7), Kind::cameraXML), xml);
    EXPECT_EQ(find(nested(8), Kind::cameraXML), std::nullopt);
}

TEST_F(EmbeddedMetadataReaderTest, ExaminesAtMost2048BoxesPerLevel)
{
    QByteArray filler;
    for (int i = 0; i < 2047; ++i)
        filler += box("free", {});
    // The xml box is number 2048 here, the last one examined. One more filler in the next check
    // makes it number 2049, which is not reached.
    EXPECT_EQ(find(filler + xmlBox(), Kind::cameraXML), xml);
    EXPECT_EQ(find(filler + box("free", {}) + xmlBox(), Kind::cameraXML), std::nullopt);
    // The limit holds per level: a container's children are counted on their own.
    EXPECT_EQ(find(box("free", {}) + box("moov", filler + xmlBox()), Kind::cameraXML), xml);
}

TEST_F(EmbeddedMetadataReaderTest, ReadsEachBoxOnceInMetaBoxesOfBothReadings)
{
    // Walked twice per level, the 1000 fillers of the sixth level alone would cost 32,000
    // boxes, past the budget per file, and the later xml box would not be found.
    EXPECT_EQ(find(box("moov", test::twinReadableMeta(7, 1000)) + xmlBox(), Kind::cameraXML), xml);
    // What the twin readings hold is still found: here in the deepest level the limit reaches.
    EXPECT_EQ(find(box("moov", test::twinReadableMeta(6, 1000, xmlBox())), Kind::cameraXML), xml);
    // moov and seven meta levels put the xml box at depth 8, one past the limit, whereas six
    // levels above put it at depth 7.
    EXPECT_EQ(find(box("moov", test::twinReadableMeta(7, 0, xmlBox())), Kind::cameraXML), std::nullopt);
}

TEST_F(EmbeddedMetadataReaderTest, BoxesPerFileAndTimeAreBounded)
{
    QByteArray level;
    for (int i = 0; i < 2000; ++i)
        level += box("free", {});
    // Containers of 2000 boxes each stay under the limit per level, but nine of them hold
    // more boxes than a file may cost: an xml box after them is not reached, after seven it is.
    const QByteArray container = box("moov", level);
    // A container costs 2001 boxes, itself included. Seven cost 14,007, which leaves room for the
    // xml box; nine cost 18,009, which exceeds the budget.
    EXPECT_EQ(find(container.repeated(7) + xmlBox(), Kind::cameraXML), xml);
    EXPECT_EQ(find(container.repeated(9) + xmlBox(), Kind::cameraXML), std::nullopt);

    // A walk still going when the deadline passes gives nothing.
    const QString path = dir.filePath(QStringLiteral("slow.mp4"));
    ASSERT_TRUE(test::writeFile(path, level + xmlBox()));
    // A deadline of 0 has expired before the walk begins. The same file read with a minute to
    // spare yields its xml, so time alone makes the difference.
    EXPECT_EQ(EmbeddedMetadataReader::payload(path, Kind::cameraXML, QDeadlineTimer(0)), std::nullopt);
    EXPECT_EQ(EmbeddedMetadataReader::payload(path, Kind::cameraXML, QDeadlineTimer(60'000)), xml);
}

TEST_F(EmbeddedMetadataReaderTest, CutsLongPayloadsAt8MB)
{
    // The filler is not zero, so trimming cannot shorten the result and the size checked below
    // comes from the cap alone. The 100 bytes beyond it are dropped, and the payload is still
    // returned.
    const QByteArray big(EmbeddedMetadataReader::maximumPayloadBytes + 100, 'a');
    const auto found = find(box("XMP_", big), Kind::xmp);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), EmbeddedMetadataReader::maximumPayloadBytes);
}

TEST_F(EmbeddedMetadataReaderTest, SizesThatOverflowAnOffsetEndTheWalk)
{
    // An xml box hidden inside a skipped 'free' box, then a box whose large size would wrap
    // offset + size around 2^64 back onto the hidden box.
    const QByteArray hidden = box("free", xmlBox());
    // The large box starts at offset H, the size of `hidden`. Adding 2^64 - H + 8 wraps to 8,
    // exactly where the xml box begins behind the 8-byte header of the 'free' box, so unchecked
    // arithmetic would find it.
    const quint64 wrapping = quint64(0) - quint64(hidden.size()) + 8;
    QByteArray large(8, '\0');
    qToBigEndian<quint64>(wrapping, large.data());
    // A 32-bit size of 1 announces that the actual size follows the type as a 64-bit number.
    const QByteArray file = hidden + QByteArray::fromHex("00000001") + "skip" + large + QByteArray(16, 'x');
    EXPECT_EQ(find(file, Kind::cameraXML), std::nullopt);
}

TEST_F(EmbeddedMetadataReaderTest, MissingAndSpecialFilesGiveNothing)
{
    EXPECT_EQ(EmbeddedMetadataReader::cameraXML(dir.filePath(QStringLiteral("none.mp4"))), std::nullopt);
    // The directory exists, so this checks that a path which is not a regular file gives no value,
    // just as a missing one does.
    EXPECT_EQ(EmbeddedMetadataReader::xmpPacket(dir.path()), std::nullopt);
}

TEST(EmbeddedMetadataReaderHelpers, TrimsTrailingZerosAndReadsBigEndian)
{
    // The explicit length keeps the zeros that a plain C string would end at. The zero between b
    // and c stays and the two at the end go, so 6 bytes become 4.
    EXPECT_EQ(EmbeddedMetadataReader::trimmingTrailingZeros(QByteArray("ab\0c\0\0", 6)), QByteArray("ab\0c", 4));
    EXPECT_EQ(EmbeddedMetadataReader::trimmingTrailingZeros(QByteArray(3, '\0')), QByteArray());
    EXPECT_EQ(EmbeddedMetadataReader::bigEndian64(QByteArray::fromHex("0102030405060708").constData()),
              0x0102030405060708ULL);
}

} // namespace
} // namespace vt
