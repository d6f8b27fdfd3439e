/*
 * Checks that the provider reads the four-character major brand from an ftyp box at the very start
 * of a file and derives a camera make from it where the brand belongs to one maker. Each case
 * writes a tiny file and runs the provider on it. A file that does not begin with a complete brand
 * gives an empty record rather than an error.
 */
#include "ingest/ContainerBrandProvider.h"

#include "IngestTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(ContainerBrandProvider, ReadsTheMajorBrandOfALeadingFtypBox)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<QString> brand;
        std::optional<QString> make;
    };
    // The brand occupies bytes 8 to 11, after the box size and type. Trailing blanks are cut, so
    // "crx " is reported as "crx" and still maps to Canon, but letter case is kept and matters for
    // the make. The last file has only 11 bytes although its size field says 12; its literal is
    // split so that the f of "ftyp" is not read as part of the hex escape.
    const Case cases[] = {
        // Every QuickTime writer writes this brand: it names no maker.
        {"QuickTime", test::box("ftyp", QByteArrayLiteral("qt  \0\0\0\0qt  ")), QStringLiteral("qt"), std::nullopt},
        {"generic ISO", test::box("ftyp", QByteArrayLiteral("isom\0\0\2\0")), QStringLiteral("isom"), std::nullopt},
        {"Sony XAVC", test::box("ftyp", QByteArrayLiteral("XAVC\0\0\0\0")), QStringLiteral("XAVC"), QStringLiteral("Sony")},
        {"case matters", test::box("ftyp", QByteArrayLiteral("xavc\0\0\0\0")), QStringLiteral("xavc"), std::nullopt},
        {"Sony MSNV", test::box("ftyp", QByteArrayLiteral("MSNV\0\0\0\0")), QStringLiteral("MSNV"), QStringLiteral("Sony")},
        {"Canon CAEP", test::box("ftyp", QByteArrayLiteral("CAEP\0\0\0\0")), QStringLiteral("CAEP"), QStringLiteral("Canon")},
        {"Panasonic", test::box("ftyp", QByteArrayLiteral("pana\0\0\0\0")), QStringLiteral("pana"), QStringLiteral("Panasonic")},
        {"Nikon", test::box("ftyp", QByteArrayLiteral("NIKO\0\0\0\0")), QStringLiteral("NIKO"), QStringLiteral("Nikon")},
        {"Canon with a blank", test::box("ftyp", QByteArrayLiteral("crx \0\0\0\0")), QStringLiteral("crx"), QStringLiteral("Canon")},
        {"Blackmagic", test::box("ftyp", QByteArrayLiteral("braw\0\0\0\0")), QStringLiteral("braw"), QStringLiteral("Blackmagic Design")},
        {"first box is not ftyp", test::box("wide", {}) + test::box("ftyp", QByteArrayLiteral("qt  ")), std::nullopt, std::nullopt},
        {"fewer than 12 bytes", QByteArrayLiteral("\0\0\0\x0C"
                                                  "ftypqt "),
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The same path is rewritten for each case, so the provider must read the file anew each
        // time.
        const QString path = dir.filePath(QStringLiteral("clip.mov"));
        ASSERT_TRUE(test::writeFile(path, c.file));
        const PartialCaptureMetadata m = QCoro::waitFor(ContainerBrandProvider().extract(path));
        EXPECT_EQ(m.containerBrand, c.brand) << c.name;
        EXPECT_EQ(m.cameraMake, c.make) << c.name;
        // The brand has a field of its own and is not repeated among the extras.
        EXPECT_TRUE(m.extras.isEmpty()) << c.name;
    }
    // A file that cannot be opened is treated like one without a brand.
    EXPECT_TRUE(ContainerBrandProvider::read(dir.filePath(QStringLiteral("missing.mov"))).isEmpty());
}

} // namespace
} // namespace vt
