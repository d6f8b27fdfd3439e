#include "HeapCounter.h"

#include "ingest/IngestTestSupport.h"

#include "ingest/BoundedXmlReader.h"
#include "ingest/CameraAcquisitionXML.h"
#include "ingest/XMPPropertyCollector.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdio>

namespace vt {
namespace {

using test::heapIsCounted;
using test::peakHeapGrowth;

// Each crafted document is read by both clip readers in a bounded heap: a few times its own
// size, where an unbounded expansion took gigabytes. The parser keeps the document, its entity
// values and the expanded text as UTF-16, two bytes a character, and the readers copy the
// values they keep.
TEST(MetadataHeap, EntityDocumentsAreRefusedOrReadWithinTheirBounds)
{
    constexpr std::int64_t slack = 2 << 20;
    constexpr std::int64_t timesTheDocument = 8;
    for (const test::CraftedXml& c : test::craftedXmlDocuments()) {
        SCOPED_TRACE(c.name);
        const std::int64_t bound = timesTheDocument * c.document.size() + slack;

        std::optional<CameraAcquisitionMetadata> camera;
        const std::int64_t cameraPeak = peakHeapGrowth([&] { camera = CameraAcquisitionXML::parse(c.document); });
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->cameraMake, QStringLiteral("Sony"));
        EXPECT_EQ(camera->lensModel.has_value(), c.readToTheEnd);

        QMap<QString, QString> xmp;
        const std::int64_t xmpPeak = peakHeapGrowth([&] { xmp = XMPPropertyCollector::collect(c.document); });
        EXPECT_EQ(xmp.value(QStringLiteral("tiff:Make")), QStringLiteral("Sony"));
        EXPECT_EQ(xmp.contains(QStringLiteral("tiff:Model")), c.readToTheEnd);

        if (heapIsCounted()) {
            EXPECT_LE(cameraPeak, bound) << "camera XML of " << c.document.size() << " bytes";
            EXPECT_LE(xmpPeak, bound) << "XMP of " << c.document.size() << " bytes";
        }
        std::printf("  %-75s %8.1f KB: camera XML peak %7.1f MB, XMP peak %7.1f MB\n", c.name,
                    c.document.size() / 1e3, cameraPeak / 1e6, xmpPeak / 1e6);
    }
}

} // namespace
} // namespace vt
