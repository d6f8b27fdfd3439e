/*
 * Chooses one colour profile by falling through a chain of tests, from what the file states to
 * what the picture suggests. detect() returns at the first test that answers, and gamutProfile()
 * closes the chain because it has an answer for every input. For the picture test,
 * lookStatistics() draws the thumbnail small and measures it, and logLookScore() weighs the
 * measurements into one number. The functions keep no state between calls.
 */
#include "ingest/ColorProfileDetector.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

namespace {

double clampUnit(double x)
{
    // NaN fails every comparison, so it is tested by name and counts as 0 instead of spreading
    // into the score.
    if (std::isnan(x) || x < 0)
        return 0;
    if (x >= 1)
        return 1;
    return x;
}

// Needs ascending input. Picks the nearest existing value without interpolating: for 101 values,
// 0.01 takes index 1 and 0.99 takes index 99.
double percentile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return 0;
    const double last = static_cast<double>(sorted.size() - 1);
    const double index = std::clamp(std::round(q * last), 0.0, last);
    return sorted[static_cast<size_t>(index)];
}

} // namespace

ColorProfileDecision ColorProfileDetector::detect(const std::optional<PartialCaptureMetadata>& capture,
                                                  const std::optional<QImage>& thumbnail, const AssetMedia& media)
{
    // An empty profile text counts as missing, so the later tests still get their turn.
    if (capture && capture->pictureProfile && !capture->pictureProfile->isEmpty())
        return {*capture->pictureProfile, ColorProfileSource::detected, std::nullopt};
    if (auto transfer = transferProfile(media))
        return *transfer;
    if (thumbnail) {
        if (const auto statistics = lookStatistics(*thumbnail)) {
            const double score = logLookScore(statistics->p1, statistics->p99, statistics->saturation);
            // Only this branch gives a confidence. A score below the threshold is dropped and
            // leaves no trace in the gamut answer.
            if (score >= logLookThreshold)
                return {QCoreApplication::translate("ColorProfileDetector", "Log"), ColorProfileSource::heuristic, score};
        }
    }
    return gamutProfile(media);
}

std::optional<ColorProfileDecision> ColorProfileDetector::transferProfile(const AssetMedia& media)
{
    if (!media.transferFunction)
        return std::nullopt;
    const QString& transfer = *media.transferFunction;
    if (transfer.contains(QLatin1String("HLG")))
        return ColorProfileDecision{QStringLiteral("HLG"), ColorProfileSource::detected, std::nullopt};
    // "PQ" is found in any case, while "HLG" above must be in capitals.
    if (transfer.contains(QLatin1String("2084")) || transfer.toUpper().contains(QLatin1String("PQ")))
        return ColorProfileDecision{QStringLiteral("HDR PQ"), ColorProfileSource::detected, std::nullopt};
    return std::nullopt;
}

ColorProfileDecision ColorProfileDetector::gamutProfile(const AssetMedia& media)
{
    // A clip without primaries text ends up as Rec.709.
    const QString primaries = media.colorPrimaries.value_or(QString());
    return {primaries.contains(QLatin1String("2020")) ? QStringLiteral("Rec.2020") : QStringLiteral("Rec.709"),
            ColorProfileSource::inferred, std::nullopt};
}

QSize ColorProfileDetector::statisticsSize(const QSize& size)
{
    const qint64 height = std::max<qint64>(size.height(), 0);
    // Computed in 64 bits so the product cannot overflow. 1920x1080 gives 1080 * 128 / 1920 = 72
    // rows; 4000x10 would give 0 and is raised to 1.
    const qint64 rows = std::max<qint64>(height * statisticsWidth / std::max(size.width(), 1), 1);
    return {statisticsWidth, static_cast<int>(std::min<qint64>(rows, std::numeric_limits<int>::max()))};
}

std::optional<LookStatistics> ColorProfileDetector::lookStatistics(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize size = statisticsSize(image.size());
    // Drawn over a zero-filled buffer, so transparent parts count as black.
    QImage canvas(size, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }

    const qsizetype pixels = qsizetype(size.width()) * size.height();
    std::vector<double> luma;
    luma.reserve(static_cast<size_t>(pixels));
    double saturationSum = 0;
    for (int y = 0; y < size.height(); ++y) {
        const uchar* row = canvas.constScanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const uchar* pixel = row + 4 * x;
            const double r = pixel[0] / 255.0;
            const double g = pixel[1] / 255.0;
            const double b = pixel[2] / 255.0;
            luma.push_back(0.2126 * r + 0.7152 * g + 0.0722 * b);
            const double maximum = std::max({r, g, b});
            const double minimum = std::min({r, g, b});
            // A black pixel has no saturation to measure and would divide by zero, so it adds 0
            // but still counts in the mean.
            saturationSum += maximum > 0 ? (maximum - minimum) / maximum : 0;
        }
    }
    if (luma.empty())
        return std::nullopt;
    std::sort(luma.begin(), luma.end());
    return LookStatistics{percentile(luma, 0.01), percentile(luma, 0.99), saturationSum / double(luma.size())};
}

// Each term climbs from 0 to its full weight: whites as p99 falls from 0.78 to 0.70, chroma as
// saturation falls from 0.24 to 0.10, range as the spread falls from 0.62 to 0.35, blacks as p1
// rises from 0.04 to 0.12. For p1 0.12, p99 0.70 and saturation 0.17 the sum is 0.45 + 0.15 +
// 0.022 + 0.10, about 0.72, which passes the threshold. Without the whites term at most 0.55 is
// left, so a picture with p99 of 0.78 or more cannot pass.
double ColorProfileDetector::logLookScore(double p1, double p99, double saturation)
{
    const double whites = clampUnit((0.78 - p99) / 0.08000000000000007) * 0.45;
    const double chroma = clampUnit((0.24 - saturation) / 0.13999999999999999) * 0.30;
    const double range = clampUnit((0.62 - (p99 - p1)) / 0.27) * 0.15;
    const double blacks = clampUnit((p1 - 0.04) / 0.07999999999999999) * 0.10;
    // The weights add up to 1; the cap keeps rounding from pushing the sum above it.
    return std::min(whites + chroma + range + blacks, 1.0);
}

QStringList ColorProfileDetector::logProfiles(const std::optional<QString>& make)
{
    static const QHash<QString, QStringList> makers{
        {QStringLiteral("Sony"), {QStringLiteral("S-Log2"), QStringLiteral("S-Log3")}},
        {QStringLiteral("Panasonic"), {QStringLiteral("V-Log"), QStringLiteral("V-Log L")}},
        {QStringLiteral("Canon"), {QStringLiteral("C-Log"), QStringLiteral("C-Log2"), QStringLiteral("C-Log3")}},
        {QStringLiteral("Nikon"), {QStringLiteral("N-Log")}},
        {QStringLiteral("Fujifilm"), {QStringLiteral("F-Log"), QStringLiteral("F-Log2")}},
        {QStringLiteral("DJI"), {QStringLiteral("D-Log"), QStringLiteral("D-Log M")}},
        {QStringLiteral("Apple"), {QStringLiteral("Apple Log")}},
    };
    if (!make)
        return {};
    // A maker not in the table gives an empty list, the same as no maker.
    return makers.value(*make);
}

} // namespace vt
