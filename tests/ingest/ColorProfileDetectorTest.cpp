/*
 * Checks how a colour profile is chosen for a clip, and the image measurements behind that choice.
 * The detector tries its evidence in a fixed order: the camera's picture profile, an HDR transfer
 * function, a thumbnail that looks like log footage, the gamut, and finally Rec.709. Only the
 * thumbnail step gives a confidence, taken from brightness percentiles and average saturation. The
 * test images are painted in code, so the expected numbers can be worked out by hand.
 */
#include "ingest/ColorProfileDetector.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace vt {
namespace {

// The format has an alpha channel, which the transparent image further down needs.
QImage uniform(QColor colour, QSize size = QSize(64, 36))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

AssetMedia colorMedia(std::optional<QString> transfer, std::optional<QString> primaries)
{
    AssetMedia m;
    m.transferFunction = std::move(transfer);
    m.colorPrimaries = std::move(primaries);
    return m;
}

// Always returns a record, even when the text is absent. QString() gives a profile that is present
// but empty, which differs from nullopt.
std::optional<PartialCaptureMetadata> profile(std::optional<QString> text)
{
    PartialCaptureMetadata m;
    m.pictureProfile = std::move(text);
    return m;
}

TEST(ColorProfileDetector, DecisionTable)
{
    // Grey and white fall on opposite sides of the log threshold of 0.65: grey scores 1.0 and
    // white about 0.55.
    const QImage grey = uniform(QColor(128, 128, 128));
    const QImage white = uniform(Qt::white);
    struct Case {
        const char* name;
        std::optional<PartialCaptureMetadata> capture;
        std::optional<QImage> thumbnail;
        AssetMedia media;
        ColorProfileDecision expected;
    };
    const auto detected = ColorProfileSource::detected;
    const auto inferred = ColorProfileSource::inferred;
    const auto heuristic = ColorProfileSource::heuristic;
    // Each case removes the stronger evidence to reach the next step. A blank profile still wins,
    // while an empty one is passed over. PQ is recognised in either letter case but HLG only in
    // capitals, so "itu_r_2100_hlg" falls through to the gamut. A Rec.709 transfer function does
    // not settle the matter: the grey thumbnail is still examined and gives Log.
    const Case cases[] = {
        {"camera profile wins", profile(QStringLiteral("S-Log3")), grey, colorMedia(QStringLiteral("ITU_R_2100_HLG"), {}), {QStringLiteral("S-Log3"), detected, std::nullopt}},
        {"a single space is a profile", profile(QStringLiteral(" ")), {}, colorMedia({}, {}), {QStringLiteral(" "), detected, std::nullopt}},
        {"empty profile falls through", profile(QString()), {}, colorMedia(QStringLiteral("ITU_R_2100_HLG"), {}), {QStringLiteral("HLG"), detected, std::nullopt}},
        {"PQ", std::nullopt, {}, colorMedia(QStringLiteral("SMPTE_ST_2084_PQ"), {}), {QStringLiteral("HDR PQ"), detected, std::nullopt}},
        {"lower-case pq still PQ", std::nullopt, {}, colorMedia(QStringLiteral("smpte-pq"), {}), {QStringLiteral("HDR PQ"), detected, std::nullopt}},
        {
            "lower-case hlg is not HLG",
            std::nullopt,
            {},
            colorMedia(QStringLiteral("itu_r_2100_hlg"), QStringLiteral("ITU_R_2020")),
            {QStringLiteral("Rec.2020"), inferred, std::nullopt},
        },
        {"grey thumbnail looks like log", std::nullopt, grey, colorMedia(QStringLiteral("ITU_R_709_2"), {}), {QStringLiteral("Log"), heuristic, 1.0}},
        {"black thumbnail scores 0.9", std::nullopt, uniform(Qt::black), colorMedia({}, {}), {QStringLiteral("Log"), heuristic, 0.9}},
        {"white thumbnail falls to the gamut", std::nullopt, white, colorMedia({}, QStringLiteral("ITU_R_2020")), {QStringLiteral("Rec.2020"), inferred, std::nullopt}},
        {"empty image is no thumbnail", std::nullopt, QImage(), colorMedia({}, QStringLiteral("P3_D65")), {QStringLiteral("Rec.709"), inferred, std::nullopt}},
        {"nothing known", std::nullopt, {}, colorMedia({}, {}), {QStringLiteral("Rec.709"), inferred, std::nullopt}},
    };
    for (const Case& c : cases) {
        const ColorProfileDecision decision = ColorProfileDetector::detect(c.capture, c.thumbnail, c.media);
        EXPECT_EQ(decision.profile, c.expected.profile) << c.name;
        EXPECT_EQ(decision.source, c.expected.source) << c.name;
        // Stops the test on a mismatch, because both optionals are dereferenced below. The numbers
        // are compared with a tolerance since they come from floating-point sums.
        ASSERT_EQ(decision.confidence.has_value(), c.expected.confidence.has_value()) << c.name;
        if (decision.confidence) {
            EXPECT_NEAR(*decision.confidence, *c.expected.confidence, 1e-12) << c.name;
        }
    }
}

TEST(ColorProfileDetector, LookStatisticsOfImagesMadeInCode)
{
    // A uniform image has the same brightness at both percentiles: 128 / 255 = 0.50196. Equal red,
    // green and blue give no saturation.
    const auto grey = ColorProfileDetector::lookStatistics(uniform(QColor(128, 128, 128)));
    ASSERT_TRUE(grey);
    EXPECT_DOUBLE_EQ(grey->p1, 0.5019607843137255);
    EXPECT_DOUBLE_EQ(grey->p99, 0.5019607843137255);
    EXPECT_DOUBLE_EQ(grey->saturation, 0);

    // Left half black, right half pure red: percentiles from both ends, saturation averaged.
    QImage split = uniform(Qt::black, QSize(256, 100));
    // The temporary painter is destroyed at the end of this statement, so painting is finished
    // before the image is measured.
    QPainter(&split).fillRect(QRect(128, 0, 128, 100), QColor(255, 0, 0));
    const auto stats = ColorProfileDetector::lookStatistics(split);
    ASSERT_TRUE(stats);
    EXPECT_DOUBLE_EQ(stats->p1, 0);
    // 0.2126 is the Rec.709 luma weight of red, so pure red has exactly that brightness. The black
    // half pulls p1 to 0, and the saturation averages to (0 + 1) / 2 = 0.5.
    EXPECT_NEAR(stats->p99, 0.2126, 1e-9);
    EXPECT_NEAR(stats->saturation, 0.5, 0.01);

    // A transparent image is drawn over black.
    EXPECT_DOUBLE_EQ(ColorProfileDetector::lookStatistics(uniform(Qt::transparent))->p99, 0);
    EXPECT_EQ(ColorProfileDetector::lookStatistics(QImage()), std::nullopt);

    // The width becomes 128 and the height follows in proportion: 360 * 128 / 640 = 72. Smaller
    // images are enlarged, so 100x50 gives 128x64. For 1000x1 the height would be 0.128 and is
    // raised to 1, as an image needs at least one row.
    EXPECT_EQ(ColorProfileDetector::statisticsSize(QSize(640, 360)), QSize(128, 72));
    EXPECT_EQ(ColorProfileDetector::statisticsSize(QSize(100, 50)), QSize(128, 64));
    EXPECT_EQ(ColorProfileDetector::statisticsSize(QSize(1000, 1)), QSize(128, 1));
}

TEST(ColorProfileDetector, ScoreConstants)
{
    EXPECT_DOUBLE_EQ(ColorProfileDetector::logLookScore(0.5019607843137255, 0.5019607843137255, 0), 1.0);
    EXPECT_DOUBLE_EQ(ColorProfileDetector::logLookScore(0, 0, 0), 0.9);
    // Compared exactly, down to the last bit, so even reordering the sums inside the score can
    // fail this line.
    EXPECT_EQ(ColorProfileDetector::logLookScore(1, 1, 0), 0.5499999999999999);
    EXPECT_DOUBLE_EQ(ColorProfileDetector::logLookScore(0, 0.2126, 1), 0.6);
    // NaN would otherwise spread through the arithmetic; the score has to come out as 0, which is
    // never log.
    EXPECT_DOUBLE_EQ(ColorProfileDetector::logLookScore(std::nan(""), std::nan(""), std::nan("")), 0);

    // With this limit black at 0.9 counts as log, while white at 0.55 and the half black, half red
    // image at 0.6 do not.
    EXPECT_EQ(ColorProfileDetector::logLookThreshold, 0.65);
}

TEST(ColorProfileDetector, LogProfilesByMaker)
{
    // The maker's name must match exactly, including letter case: "SONY" gives an empty list, just
    // like an unlisted or absent maker.
    EXPECT_EQ(ColorProfileDetector::logProfiles(QStringLiteral("Sony")),
              (QStringList{QStringLiteral("S-Log2"), QStringLiteral("S-Log3")}));
    EXPECT_EQ(ColorProfileDetector::logProfiles(QStringLiteral("Canon")).size(), 3);
    EXPECT_EQ(ColorProfileDetector::logProfiles(QStringLiteral("DJI")),
              (QStringList{QStringLiteral("D-Log"), QStringLiteral("D-Log M")}));
    EXPECT_TRUE(ColorProfileDetector::logProfiles(QStringLiteral("SONY")).isEmpty());
    EXPECT_TRUE(ColorProfileDetector::logProfiles(QStringLiteral("Leica")).isEmpty());
    EXPECT_TRUE(ColorProfileDetector::logProfiles(std::nullopt).isEmpty());
}

} // namespace
} // namespace vt
