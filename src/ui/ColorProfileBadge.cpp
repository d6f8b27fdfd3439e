/*
 * Turns a clip's stored colour profile and its source into a badge: of() gathers the fields, and
 * the caption, look and help text are worked out from them on each call, so nothing here is
 * cached. Painting derives the look from the whole profile but takes the caption separately, so a
 * caller can pass one shortened by fittedCaption() without changing colours or border. Measuring
 * and painting share the same paddings and expect the same font, the one font() makes.
 */
#include "ui/ColorProfileBadge.h"

#include "ingest/ColorProfileDetector.h"
#include "ui/Appearance.h"
#include "ui/PlainText.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Matches the letters anywhere and in any case, so "S-Log3" and "Log" both count.
bool isLog(const QString& profile)
{
    return profile.contains(QLatin1String("log"), Qt::CaseInsensitive);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("ColorProfileBadge", text);
}

} // namespace

int confidencePercent(std::optional<double> confidence)
{
    // NaN has to leave here: it compares false against both bounds, so the clamp would pass it on
    // to the int cast, which is undefined for it.
    if (!confidence || std::isnan(*confidence))
        return 0;
    // A hair above the product, so that shares such as 0.29 (28.999… × 100 in binary) are
    // not cut down to the percentage below.
    const double percent = std::floor(*confidence * 100 + 1e-9);
    // Clamped before the cast, so a share out of range still fits an int: 1.7 gives 100 and -0.2
    // gives 0.
    return int(std::clamp(percent, 0.0, 100.0));
}

std::optional<ColorProfileBadge> ColorProfileBadge::of(const std::optional<AssetCapture>& capture,
                                                       const std::optional<AssetMedia>& media)
{
    if (!capture || !capture->colorProfile)
        return std::nullopt;
    // The values must follow the order in which the struct declares its fields.
    return ColorProfileBadge{*capture->colorProfile, capture->colorProfileSource, capture->colorProfileConfidence,
                             capture->cameraMake, media && !media->hasColorTags()};
}

QString ColorProfileBadge::caption() const
{
    return source == ColorProfileSource::heuristic ? profile + QLatin1Char('?') : profile;
}

ColorProfileBadge::Style ColorProfileBadge::style() const
{
    // Log is tested first; HLG and PQ come after it and match in capitals only. Any other profile
    // keeps the secondary tint.
    Style style;
    const bool log = isLog(profile);
    if (log)
        style.tint = Tint::orange;
    else if (profile.contains(QLatin1String("HLG")) || profile.contains(QLatin1String("PQ")))
        style.tint = Tint::purple;
    // An inferred HLG profile keeps its purple tint but gets grey text, and having neither fill
    // nor border it shows no purple at all.
    style.textTint = source == ColorProfileSource::inferred && !log ? Tint::secondary : style.tint;
    style.filled = log;
    // The guess is tested before log, so a guessed "Log" has the log fill with a dashed border
    // instead of the solid one.
    if (source == ColorProfileSource::heuristic)
        style.border = Border::dashed;
    else if (log)
        style.border = Border::solid;
    return style;
}

QString ColorProfileBadge::helpText() const
{
    // Without a source there is nothing to say about how the profile was decided, so the name
    // stands alone.
    if (!source)
        return profile;
    switch (*source) {
    case ColorProfileSource::detected:
        return translated("%1 — read from the file's colour tags.").arg(profile);
    case ColorProfileSource::inferred:
        if (withoutColorTags)
            return translated("%1 — assumed: the file has no colour tags, and the picture shows no sign of a log curve.")
                .arg(profile);
        return translated("%1 — the file reports standard gamma and the picture shows no sign of a log curve.")
            .arg(profile);
    case ColorProfileSource::manual:
        return translated("%1 — set by you.").arg(profile);
    case ColorProfileSource::heuristic:
        break;
    }
    // Only the marker in "%1%" is replaced and the second sign stays, so a confidence of 0.87
    // reads "87%".
    QString text = translated("Looks like log footage (%1% confidence), based on the picture. Cameras often label "
                              "log clips as Rec.709, so this cannot be read from the file. Fog, night and hazy "
                              "shots can trigger a false positive.")
                       .arg(confidencePercent(confidence));
    const QStringList profiles = ColorProfileDetector::logProfiles(cameraMake);
    if (!profiles.isEmpty())
        text += QLatin1String("\n\n")
                + translated("This camera can record: %1. Set it manually to be sure.").arg(profiles.join(QLatin1String(", ")));
    return text;
}

QFont ColorProfileBadge::font(const QFont& base)
{
    QFont font = Appearance::font(Appearance::TextStyle::caption2, base);
    font.setWeight(QFont::Medium);
    return font;
}

QColor ColorProfileBadge::color(Tint tint, const QPalette& palette)
{
    switch (tint) {
    case Tint::orange:
        return Appearance::color(Appearance::Hue::orange);
    case Tint::purple:
        return Appearance::color(Appearance::Hue::purple);
    // Follows the palette, unlike the two hues above, which ignore it.
    case Tint::secondary:
        break;
    }
    return Appearance::secondary(palette);
}

QSizeF ColorProfileBadge::size(const QFont& font) const
{
    // Measures the whole caption; one 20 points wide gives a badge 30 wide.
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(caption()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding);
}

void ColorProfileBadge::paint(QPainter& painter, const QRectF& rect, const QFont& font, const QPalette& palette) const
{
    paint(painter, rect, font, palette, caption());
}

void ColorProfileBadge::paint(QPainter& painter, const QRectF& rect, const QFont& font, const QPalette& palette,
                              const QString& shownCaption) const
{
    const Style look = style();
    const QColor tint = color(look.tint, palette);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.filled) {
        QPainterPath shape;
        shape.addRoundedRect(rect, Style::cornerRadius, Style::cornerRadius);
        painter.fillPath(shape, Appearance::withOpacity(tint, Style::fillOpacity));
    }
    if (look.border != Border::none) {
        // A 1-point stroke inside the edge: its centre line half a point in.
        QPen pen(Appearance::withOpacity(tint, look.border == Border::dashed ? Style::dashedBorderOpacity
                                                                             : Style::solidBorderOpacity),
                 1);
        // Dash lengths count in pen widths, so at width 1 this is two points drawn and two left
        // open.
        if (look.border == Border::dashed)
            pen.setDashPattern({2, 2});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // For a rect 20 wide the line runs from 0.5 to 19.5 and its stroke covers 0 to 20. The
        // radius shrinks by the same half point to stay concentric with the fill's corners.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), Style::cornerRadius - 0.5,
                                Style::cornerRadius - 0.5);
    }
    painter.setFont(font);
    painter.setPen(color(look.textTint, palette));
    painter.drawText(rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
                     Qt::AlignCenter | Qt::TextSingleLine, shownCaption);
    painter.restore();
}

QString ColorProfileBadge::fittedCaption(const QString& caption, const QFont& font, qreal room)
{
    // Past this check `keep` is at least 1, which the index `keep - 1` below relies on.
    if (room <= 0)
        return {};
    // At a point or more a character, no more than `room` characters can show: the rest is
    // never measured (a caption may be a million characters long). Narrower ones are cut
    // there all the same, with the ellipsis.
    qsizetype keep = qsizetype(room) + 1;
    const bool cut = caption.size() > keep;
    // A cut between the halves of a surrogate pair would leave a broken character, so the first
    // half goes too: with room for 10.5 points, 11 units are kept, or 10 if the eleventh opens a
    // pair.
    if (cut && caption.at(keep - 1).isHighSurrogate())
        --keep;
    // On one line, as names show: a line break would draw the caption past its badge.
    QString shown = PlainText::oneLine(cut ? caption.left(keep) : caption);
    const QFontMetricsF metrics(font);
    if (!cut && metrics.horizontalAdvance(shown) <= room)
        return shown;
    // A cut caption ends in the ellipsis even where what is left of it fits.
    if (cut)
        shown += QChar(0x2026);
    return metrics.elidedText(shown, Qt::ElideRight, room);
}

} // namespace vt
