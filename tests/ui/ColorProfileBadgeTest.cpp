/*
 * Pins how a colour profile and the source of its value become a badge: caption, colours, border,
 * help text, size and painted pixels. Most tests are tables of literal expectations, checked
 * against badges built directly from their values; one goes through ColorProfileBadge::of(), which
 * builds the badge from a clip's capture and media records. The painting test draws into an
 * off-screen image and samples single pixels. The last test checks that the widget passes on its
 * badge's text and size, for which a QApplication must exist.
 */
#include "ui/ColorProfileBadge.h"
#include "ui/ColorProfileBadgeView.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vt::ColorProfileBadge;
using vt::ColorProfileSource;
using Tint = ColorProfileBadge::Tint;
using Border = ColorProfileBadge::Border;
using Style = ColorProfileBadge::Style;

namespace {

// The full help sentence for a guess made from the picture, kept as a literal so that a change of
// wording shows up as a failure; heuristicSentence() makes the other percentages from it.
const QString heuristicSentence72 =
    QStringLiteral("Looks like log footage (72% confidence), based on the picture. Cameras often label log clips as "
                   "Rec.709, so this cannot be read from the file. Fog, night and hazy shots can trigger a false "
                   "positive.");

// Works on a copy, because replace() changes the string it is called on. "72%" occurs once in the
// sentence, so nothing else is touched: 50 gives "(50% confidence)".
QString heuristicSentence(int percent)
{
    QString text = heuristicSentence72;
    return text.replace(QLatin1String("72%"), QString::number(percent) + QLatin1Char('%'));
}

} // namespace

// Both the source and the profile's text decide the result, so the same profile appears with
// several sources. Inferred HLG is the one row whose two tints differ, which is why tint and
// textTint are separate fields.
TEST(ColorProfileBadgeTest, CaptionAndStyleFollowTheProfileAndItsSource)
{
    struct Case {
        QString profile;
        std::optional<ColorProfileSource> source;
        QString caption;
        Style style;
    } const cases[] = {
        {"S-Log3", ColorProfileSource::detected, "S-Log3", {Tint::orange, Tint::orange, true, Border::solid}},
        {"Log", ColorProfileSource::heuristic, "Log?", {Tint::orange, Tint::orange, true, Border::dashed}},
        {"Rec.709", ColorProfileSource::inferred, "Rec.709", {Tint::secondary, Tint::secondary, false, Border::none}},
        {"HDR PQ", ColorProfileSource::manual, "HDR PQ", {Tint::purple, Tint::purple, false, Border::none}},
        // An inferred HLG is grey, not purple; the HLG and PQ tests heed letter case.
        {"HLG", ColorProfileSource::inferred, "HLG", {Tint::purple, Tint::secondary, false, Border::none}},
        {"HLG", ColorProfileSource::detected, "HLG", {Tint::purple, Tint::purple, false, Border::none}},
        {"hlg", ColorProfileSource::detected, "hlg", {Tint::secondary, Tint::secondary, false, Border::none}},
        {"hdr pq", ColorProfileSource::manual, "hdr pq", {Tint::secondary, Tint::secondary, false, Border::none}},
        // The log test does not heed case, and an inferred log profile keeps its orange.
        {"LOG", ColorProfileSource::detected, "LOG", {Tint::orange, Tint::orange, true, Border::solid}},
        {"V-Log", ColorProfileSource::inferred, "V-Log", {Tint::orange, Tint::orange, true, Border::solid}},
        // Log comes before HLG in the rules.
        {"HLG-Log", ColorProfileSource::detected, "HLG-Log", {Tint::orange, Tint::orange, true, Border::solid}},
        // No source: no question mark, colours by the tint rules.
        {"S-Log2", std::nullopt, "S-Log2", {Tint::orange, Tint::orange, true, Border::solid}},
        {"HLG", std::nullopt, "HLG", {Tint::purple, Tint::purple, false, Border::none}},
        // A picture-based guess of a profile that is not log (possible from a sidecar).
        {"Rec.2020", ColorProfileSource::heuristic, "Rec.2020?", {Tint::secondary, Tint::secondary, false, Border::dashed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.toStdString());
        // Confidence and camera make stay unset: caption and style are expected to follow from
        // profile and source alone.
        const ColorProfileBadge badge{c.profile, c.source, std::nullopt, std::nullopt};
        EXPECT_EQ(badge.caption(), c.caption);
        // Compared field by field, so a failure names the part of the style that differs.
        const Style style = badge.style();
        EXPECT_EQ(style.tint, c.style.tint);
        EXPECT_EQ(style.textTint, c.style.textTint);
        EXPECT_EQ(style.filled, c.style.filled);
        EXPECT_EQ(style.border, c.style.border);
    }
}

// Compares whole strings, so wording, punctuation and the blank line before the camera's formats
// are all fixed. The source picks the sentence. The row without a source carries both a confidence
// and a make and still expects the bare "HLG".
TEST(ColorProfileBadgeTest, HelpTextExplainsTheSource)
{
    // Follows the guess sentence as a paragraph of its own, hence the two newlines. The make is
    // matched with its letter case: "Sony" brings this line, "SONY" does not.
    const QString sonyLine = QStringLiteral("\n\nThis camera can record: S-Log2, S-Log3. Set it manually to be sure.");
    const QString canonLine = QStringLiteral("\n\nThis camera can record: C-Log, C-Log2, C-Log3. Set it manually to be sure.");
    const QString appleLine = QStringLiteral("\n\nThis camera can record: Apple Log. Set it manually to be sure.");
    const QString inferredHelp = QStringLiteral("Rec.709 — the file reports standard gamma and the picture shows no sign of a log curve.");
    // Takes the place of the inferred text when the badge's fifth value, withoutColorTags, is
    // true. A profile set by hand pays no heed to that flag.
    const QString assumedHelp =
        QStringLiteral("Rec.709 — assumed: the file has no colour tags, and the picture shows no sign of a log curve.");
    // The percentage in the guess is cut, not rounded: 0.729 reads as 72%. A missing confidence
    // reads as 0% and does not drop the sentence.
    struct Case {
        const char* what;
        ColorProfileBadge badge;
        QString help;
    } const cases[] = {
        {"detected", {"S-Log3", ColorProfileSource::detected, std::nullopt, std::nullopt}, "S-Log3 — read from the file's colour tags."},
        {"inferred", {"Rec.709", ColorProfileSource::inferred, std::nullopt, std::nullopt}, inferredHelp},
        {"inferred, no colour tags", {"Rec.709", ColorProfileSource::inferred, std::nullopt, std::nullopt, true}, assumedHelp},
        {"set by hand, no colour tags", {"Rec.709", ColorProfileSource::manual, std::nullopt, std::nullopt, true}, "Rec.709 — set by you."},
        {"manual", {"HDR PQ", ColorProfileSource::manual, std::nullopt, std::nullopt}, "HDR PQ — set by you."},
        {"no source", {"HLG", std::nullopt, 0.9, QString("Sony")}, "HLG"},
        {"heuristic, Sony", {"Log", ColorProfileSource::heuristic, 0.729, QString("Sony")}, heuristicSentence72 + sonyLine},
        {"make in capitals", {"Log", ColorProfileSource::heuristic, 0.729, QString("SONY")}, heuristicSentence72},
        {"no make", {"Log", ColorProfileSource::heuristic, 0.729, std::nullopt}, heuristicSentence72},
        {"no confidence", {"Log", ColorProfileSource::heuristic, std::nullopt, std::nullopt}, heuristicSentence(0)},
        {"Canon", {"Log", ColorProfileSource::heuristic, 0.5, QString("Canon")}, heuristicSentence(50) + canonLine},
        {"Apple", {"Log", ColorProfileSource::heuristic, 0.81, QString("Apple")}, heuristicSentence(81) + appleLine},
        // The profile is shown as it stands, even when it looks like a placeholder or markup.
        {"profile text kept", {"%1 <b>x</b>", ColorProfileSource::manual, std::nullopt, std::nullopt}, "%1 <b>x</b> — set by you."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.badge.helpText(), c.help);
    }
}

// Profile, source, confidence and make come over from the capture unchanged; only withoutColorTags
// is worked out from the media. It is true when media is there and primaries, transfer and matrix
// are all absent, so a single known tag clears it. Without media the tags are not known, and the
// flag stays false so that the help text does not claim they are missing.
TEST(ColorProfileBadgeTest, AClipsBadgeKnowsWhetherItsStreamCarriesColourTags)
{
    vt::AssetCapture capture;
    capture.colorProfile = QStringLiteral("Rec.709");
    capture.colorProfileSource = ColorProfileSource::inferred;
    capture.colorProfileConfidence = 0.2;
    capture.cameraMake = QStringLiteral("Sony");
    // Sets a duration each time, so a row without colour tags still has media and differs from the
    // row that has none at all.
    const auto media = [](std::optional<QString> primaries, std::optional<QString> transfer, std::optional<QString> matrix) {
        vt::AssetMedia media;
        media.durationSeconds = 4.0;
        media.colorPrimaries = std::move(primaries);
        media.transferFunction = std::move(transfer);
        media.ycbcrMatrix = std::move(matrix);
        return media;
    };
    // The same text serves for all three tags, since the rows vary only in which of them are
    // present.
    const QString bt709 = QStringLiteral("ITU_R_709_2");
    struct Case {
        const char* what;
        std::optional<vt::AssetMedia> media;
        bool withoutColorTags;
    } const cases[] = {
        {"not probed yet: not known", std::nullopt, false},
        {"all three unknown", media(std::nullopt, std::nullopt, std::nullopt), true},
        {"only the primaries", media(bt709, std::nullopt, std::nullopt), false},
        {"only the transfer", media(std::nullopt, bt709, std::nullopt), false},
        {"only the matrix", media(std::nullopt, std::nullopt, bt709), false},
        {"all three", media(bt709, bt709, bt709), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ColorProfileBadge> badge = ColorProfileBadge::of(capture, c.media);
        // Has to be an ASSERT: reading through an empty optional on the next lines would be
        // undefined.
        ASSERT_TRUE(badge.has_value());
        EXPECT_EQ(badge->profile, QStringLiteral("Rec.709"));
        EXPECT_EQ(badge->source, ColorProfileSource::inferred);
        EXPECT_EQ(badge->confidence, 0.2);
        EXPECT_EQ(badge->cameraMake, QStringLiteral("Sony"));
        EXPECT_EQ(badge->withoutColorTags, c.withoutColorTags);
    }
    // Without a profile there is nothing to show, so no badge is made; the second check expects
    // the same when media is there but the capture is not.
    vt::AssetCapture noProfile = capture;
    noProfile.colorProfile = std::nullopt;
    EXPECT_FALSE(ColorProfileBadge::of(noProfile, std::nullopt).has_value());
    EXPECT_FALSE(ColorProfileBadge::of(std::nullopt, media(std::nullopt, std::nullopt, std::nullopt)).has_value());
}

// Cutting the plain product is not enough: 0.29 * 100 is 28.999999999999996 in a double and would
// give 28 where 29 is expected. 0.57 and 0.58 fall short in the same way, while 0.999 must still
// stay at 99 and not be rounded up to 100.
TEST(ColorProfileBadgeTest, ConfidencePercentIsTheWholePercentBelowWithoutFloatingPointLoss)
{
    // Values outside 0 to 1 end at the nearer limit: -0.3 and minus infinity give 0; 2.5, 1e300
    // and infinity give 100. NaN counts as 0, like a missing value. The limits have to be applied
    // before the conversion to int, which is undefined in C++ for NaN and for numbers an int
    // cannot hold.
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> confidence;
        int percent;
    } const cases[] = {
        {0.729, 72},
        {0.29, 29},
        {0.57, 57},
        {0.58, 58},
        {0.999, 99},
        {1.0, 100},
        {0.0, 0},
        {0.004, 0},
        {std::nullopt, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {inf, 100},
        {-inf, 0},
        {-0.3, 0},
        {1e300, 100},
        {2.5, 100},
    };
    // A failure prints -1 for a missing confidence, a number no row uses.
    for (const Case& c : cases)
        EXPECT_EQ(vt::confidencePercent(c.confidence), c.percent) << (c.confidence ? *c.confidence : -1.0);
}

TEST(ColorProfileBadgeTest, PaintsFillAndBorderOnlyWhereTheStyleAsks)
{
    const QPalette palette = QApplication::palette();
    // The same font goes to size() and paint(), since a size measured with another font would not
    // fit the caption drawn.
    const QFont font = ColorProfileBadge::font(QApplication::font());
    auto render = [&](const ColorProfileBadge& badge) {
        // The badge's size is fractional and toSize() rounds to the nearest pixel, so one more
        // pixel each way keeps the right and bottom edges on the canvas: 41.4 by 15.6 gives 42 by
        // 17.
        const QSize size = badge.size(font).toSize() + QSize(1, 1);
        QImage canvas(size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, and the alpha checks below need a transparent start.
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        badge.paint(painter, QRectF(QPointF(), badge.size(font)), font, palette);
        return canvas;
    };
    const ColorProfileBadge log{"S-Log3", ColorProfileSource::detected, std::nullopt, std::nullopt};
    const ColorProfileBadge plain{"Rec.709", ColorProfileSource::inferred, std::nullopt, std::nullopt};
    const ColorProfileBadge guess{"Rec.2020", ColorProfileSource::heuristic, 0.7, std::nullopt};

    // Log: an orange wash behind the caption (a corner pixel inside the border).
    const QImage logImage = render(log);
    const QColor wash = logImage.pixelColor(2, logImage.height() / 2);
    EXPECT_GT(wash.alpha(), 0);
    // More red than blue tells an orange wash from a grey one.
    EXPECT_GT(wash.red(), wash.blue());

    // No fill and no border: the padding stays clear.
    const QImage plainImage = render(plain);
    // Column 0 is where a border would be and column 2 where a fill would show, so the two checks
    // cover the two parts separately.
    EXPECT_EQ(plainImage.pixelColor(0, plainImage.height() / 2).alpha(), 0);
    EXPECT_EQ(plainImage.pixelColor(2, plainImage.height() / 2).alpha(), 0);

    // Dashed border: along the left edge, drawn and left-out stretches alternate.
    const QImage guessImage = render(guess);
    // Four pixels at each end are left out, to keep the corners from counting as dashes or gaps.
    // Alpha above 40 counts as drawn, so faint pixels at the end of a dash fall among the gaps. A
    // solid border would leave no gaps and a missing one nothing drawn, so both counts must be
    // above zero.
    int drawn = 0;
    int gaps = 0;
    for (int y = 4; y < guessImage.height() - 4; ++y)
        (guessImage.pixelColor(0, y).alpha() > 40 ? drawn : gaps)++;
    EXPECT_GT(drawn, 0);
    EXPECT_GT(gaps, 0);
    EXPECT_EQ(guessImage.pixelColor(2, guessImage.height() / 2).alpha(), 0);

    EXPECT_GT(guess.size(font).width(), plain.size(font).width()); // "Rec.2020?" is wider
}

// Qt shows a tool tip that looks like markup as rich text, so the help text must be escaped there.
// The accessible name is plain text and keeps the characters as they are.
TEST(ColorProfileBadgeViewTest, ShowsTheHelpTextLiterallyAndTakesTheCaptionsSize)
{
    vt::ColorProfileBadgeView view(ColorProfileBadge{"<img src=\"file:///etc/passwd\">Log", ColorProfileSource::manual,
                                                     std::nullopt, std::nullopt});
    const QString help = QStringLiteral("<img src=\"file:///etc/passwd\">Log — set by you.");
    EXPECT_EQ(view.toolTip(), vt::PlainText::toolTip(help));
    EXPECT_FALSE(view.toolTip().contains(QLatin1String("<img"))) << "markup is escaped, never rendered";
    EXPECT_EQ(view.accessibleName(), QStringLiteral("<img src=\"file:///etc/passwd\">Log"));

    const QSize logSize = view.sizeHint();
    // A new badge must bring a new size hint and tool tip with it; the shorter caption has to make
    // the view narrower.
    view.setBadge({"Log", ColorProfileSource::heuristic, 0.5, std::nullopt});
    EXPECT_LT(view.sizeHint().width(), logSize.width());
    // The hint is the caption's size rounded up, so that no part of a pixel is cut off: a width of
    // 30.2 becomes 31.
    const QSizeF caption = view.badge().size(ColorProfileBadge::font(view.font()));
    EXPECT_EQ(view.sizeHint(), QSize(int(std::ceil(caption.width())), int(std::ceil(caption.height()))));
    EXPECT_TRUE(view.toolTip().contains(QLatin1String("50% confidence")));
}
