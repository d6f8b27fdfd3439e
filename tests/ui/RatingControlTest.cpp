/*
 * Exercises a five-star rating row at two levels. The first tests call the painter's static
 * functions with plain values: which stars are lit, in which tone, where each square lies, and
 * what colour ends up in an image. The later ones drive a live control with synthetic mouse
 * events, reading its state back through its getters, a grabbed picture and its accessible
 * interface. Both levels find stars through the same rectangle function, so a layout error shows
 * up in the geometry test first. The fixture records what the control reports to its callback; the
 * control itself keeps the rating it was given until the caller sets another.
 */
#include "ui/RatingControl.h"
#include "ui/RatingPainter.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vt {
namespace {

using Tone = RatingPainter::Tone;

// The five stars as one string per aspect: '*' lit, '.' not; tones as u (unlit), p (preview), a (accent).
std::string litStars(const RatingPainter::Stars& stars)
{
    std::string text;
    for (int n = 1; n <= 5; ++n)
        text += RatingPainter::symbol(stars, n) == QStringLiteral("star.fill") ? '*' : '.';
    return text;
}

// A tone outside the three named ones would add no letter, so the string would come out shorter
// than five and the comparison would fail.
std::string tones(const RatingPainter::Stars& stars)
{
    std::string text;
    for (int n = 1; n <= 5; ++n) {
        switch (RatingPainter::tone(stars, n)) {
        case Tone::unlit: text += 'u'; break;
        case Tone::preview: text += 'p'; break;
        case Tone::accent: text += 'a'; break;
        }
    }
    return text;
}

// Hover decides how many stars light up, while the presence of a rating decides their tone. Rating
// 2 with star 4 hovered lights four stars, all in the accent; no rating with star 2 hovered lights
// two in the preview tone. Ratings out of range are clamped in effect: 6 lights all five stars and
// -1 lights none.
TEST(RatingPainter, LightsAndTintsStarsFromRatingAndHover)
{
    const struct {
        std::optional<int> rating;
        std::optional<int> hovered;
        const char* lit;
        const char* tones;
    } cases[] = {
        {std::nullopt, std::nullopt, ".....", "uuuuu"},
        {3, std::nullopt, "***..", "aaauu"},
        {std::nullopt, 2, "**...", "ppuuu"}, // a first rating previewed
        {2, 4, "****.", "aaaau"},            // a new rating previewed over one
        {4, 1, "*....", "auuuu"},            // the preview wins, even when lower
        {0, std::nullopt, ".....", "uuuuu"},
        {6, std::nullopt, "*****", "aaaaa"},
        {-1, std::nullopt, ".....", "uuuuu"},
    };
    for (const auto& c : cases) {
        const RatingPainter::Stars stars{c.rating, c.hovered};
        // In a failure message -99 stands for an absent value; no case uses it as a rating, so it
        // can't be mistaken for 0 or -1.
        EXPECT_EQ(litStars(stars), c.lit) << c.rating.value_or(-99) << "/" << c.hovered.value_or(-99);
        EXPECT_EQ(tones(stars), c.tones) << c.rating.value_or(-99) << "/" << c.hovered.value_or(-99);
    }
}

TEST(RatingPainter, CompactRowIsSmallerAndHitsOnlyStars)
{
    const QFont body = QApplication::font();
    for (const bool compact : {false, true}) {
        // The row starts away from the origin, so geometry that forgot to add the row's own
        // position would miss its stars.
        const QRectF row(QPointF(10, 20), RatingPainter::size(compact, body));
        const qreal side = RatingPainter::starSide(compact, body);
        // Five squares have four gaps between them and none at the ends: the gaps add 8 to the
        // full row's width (4 times 2) and 4 to the compact one's.
        EXPECT_DOUBLE_EQ(row.width(), 5 * side + 4 * RatingPainter::spacing(compact));
        for (int n = 1; n <= 5; ++n) {
            const QRectF star = RatingPainter::starRect(row, compact, body, n);
            EXPECT_EQ(RatingPainter::starAt(row, compact, body, star.center()), n);
            EXPECT_EQ(RatingPainter::starAt(row, compact, body, star.topLeft()), n) << "the whole square is the hit area";
            if (n < 5) { // the gap between two stars belongs to neither
                // For QRectF, right() is exactly x plus width, so half the spacing further on is
                // the middle of the gap: 1 beyond the star in the full form, 0.5 in the compact
                // one.
                const QPointF gap(star.right() + RatingPainter::spacing(compact) / 2, star.center().y());
                EXPECT_EQ(RatingPainter::starAt(row, compact, body, gap), std::nullopt);
            }
        }
        // One unit left of the row is outside it and must not be rounded to star 1.
        EXPECT_EQ(RatingPainter::starAt(row, compact, body, row.topLeft() - QPointF(1, 0)), std::nullopt);
    }
    EXPECT_EQ(RatingPainter::spacing(true), 1);
    EXPECT_EQ(RatingPainter::spacing(false), 2);
    EXPECT_LT(RatingPainter::starSide(true, body), RatingPainter::starSide(false, body));
}

// A palette whose accent and text colours are easy to find in a picture.
QPalette testPalette()
{
    QPalette palette = QApplication::palette();
    // Pure red and pure blue share no channel, so comparing red and blue alone is enough to tell
    // the accent from the text colour.
    palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    return palette;
}

// Paints one row into an image of exactly the row's size and reads the pixel in the middle of star
// n. The centre tells a filled star from an outlined one, since an outline leaves it empty.
QColor pixelAtStarCentre(const RatingPainter::Stars& stars, int n)
{
    const QFont body = QApplication::font();
    const QSizeF size = RatingPainter::size(stars.isCompact, body);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency makes the alpha read back purely what the painter put there,
    // so dimming can be measured directly.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    RatingPainter::paint(painter, QRectF(QPointF(0, 0), size), stars, testPalette(), body);
    // Painting is finished before the image is read.
    painter.end();
    const QRectF star = RatingPainter::starRect(QRectF(QPointF(0, 0), size), stars.isCompact, body, n);
    return image.pixelColor(star.center().toPoint());
}

TEST(RatingPainter, PaintsFilledStarsInTheirToneAndDimsWhenDisabled)
{
    const struct {
        RatingPainter::Stars stars;
        int star;
        QColor rgb;
        int alpha; // at the star's centre
    } cases[] = {
        {{3, std::nullopt, false, true}, 1, QColor(255, 0, 0), 255},             // lit: filled in the accent
        {{3, std::nullopt, true, true}, 3, QColor(255, 0, 0), 255},              // the grid's compact form alike
        {{3, std::nullopt, false, true}, 5, QColor(0, 0, 0), 0},                 // "star": an outline, empty inside
        {{std::nullopt, 2, false, true}, 2, QColor(0, 0, 255), int(255 * 0.30)}, // previewed first rating: tertiary
        {{3, std::nullopt, false, false}, 1, QColor(255, 0, 0), int(255 * 0.4)}, // disabled: the row at 0.4
    };
    // The expected alphas work out as 76 for the preview (255 times 0.30, cut to a whole number)
    // and 102 for the disabled row (255 times 0.4). The small tolerances absorb rounding in
    // blending and in the premultiplied format.
    for (const auto& c : cases) {
        const QColor pixel = pixelAtStarCentre(c.stars, c.star);
        EXPECT_NEAR(pixel.alpha(), c.alpha, 3) << "star " << c.star;
        // A fully transparent pixel has no colour worth comparing, so the empty star is judged by
        // its alpha alone.
        if (c.alpha > 0) {
            EXPECT_NEAR(pixel.red(), c.rgb.red(), 4) << "star " << c.star;
            EXPECT_NEAR(pixel.blue(), c.rgb.blue(), 4) << "star " << c.star;
        }
    }
}

// Builds controls on screen and collects what they report. The callback holds a pointer to the
// fixture, so a control must not outlive the test that made it.
class RatingControlTest : public ::testing::Test {
protected:
    std::unique_ptr<RatingControl> make(std::optional<int> rating, bool withCallback, bool compact = false, bool enabled = true)
    {
        // Without a callback the handler stays default-constructed, and that is what makes a
        // control display-only.
        RatingControl::ChangeHandler handler;
        if (withCallback)
            handler = [this](std::optional<int> value) { calls.push_back(value); };
        auto control = std::make_unique<RatingControl>(rating, handler, compact, enabled);
        control->show();
        // Mouse events are aimed at star positions taken from the control's size, so the window
        // has to be on screen before a test uses it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(control.get()));
        return control;
    }
    // Uses the control's own rectangle, form and font, so the point follows whatever layout the
    // control really has. It is in the control's coordinates, as QTest's mouse functions expect.
    static QPoint centreOf(const RatingControl& control, int n)
    {
        return RatingPainter::starRect(QRectF(control.rect()), control.isCompact(), control.font(), n).center().toPoint();
    }
    // Delivers the event straight to the control; sendEvent returns only after it has been
    // handled, so the caller can check the result on the next line.
    static void leave(RatingControl& control)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&control, &event);
    }
    // Gives the same notation as litStars, but asks the widget, so hover and rating are both
    // included as the control holds them.
    std::string shown(const RatingControl& control)
    {
        std::string text;
        for (int n = 1; n <= 5; ++n)
            text += control.starSymbol(n) == QStringLiteral("star.fill") ? '*' : '.';
        return text;
    }

    // One entry per report, in order. An entry without a value is a request to clear the rating,
    // which is different from no entry at all.
    std::vector<std::optional<int>> calls;
};

TEST_F(RatingControlTest, HoverPreviewsUnderThePointerAndEndsWhenItLeaves)
{
    auto control = make(std::nullopt, true);
    QTest::mouseMove(control.get(), centreOf(*control, 2));
    EXPECT_EQ(control->hovered(), 2);
    EXPECT_EQ(shown(*control), "**...");
    // With no rating to replace, the hovered stars take the preview tone; the rated control
    // further down keeps the accent under the pointer.
    EXPECT_EQ(control->starTone(1), Tone::preview);
    QTest::mouseMove(control.get(), centreOf(*control, 4));
    EXPECT_EQ(shown(*control), "****.");
    leave(*control);
    EXPECT_EQ(control->hovered(), std::nullopt);
    EXPECT_EQ(shown(*control), ".....");

    // Over a rating: the preview takes precedence, even below it, and the rating returns after.
    control.reset();
    auto rated = make(4, true);
    QTest::mouseMove(rated.get(), centreOf(*rated, 1));
    EXPECT_EQ(shown(*rated), "*....");
    EXPECT_EQ(rated->starTone(1), Tone::accent);
    leave(*rated);
    EXPECT_EQ(shown(*rated), "****.");

    // A new rating from the caller does not cancel a preview in progress.
    QTest::mouseMove(rated.get(), centreOf(*rated, 2));
    // The pointer is on star 2, so the new rating of 5 is stored but stays hidden: two stars
    // remain lit until the pointer leaves, then all five.
    rated->setRating(5);
    EXPECT_EQ(shown(*rated), "**...");
    leave(*rated);
    EXPECT_EQ(shown(*rated), "*****");

    // Display-only (no callback) still previews; disabling ends the preview.
    rated.reset();
    auto displayOnly = make(std::nullopt, false);
    QTest::mouseMove(displayOnly.get(), centreOf(*displayOnly, 3));
    EXPECT_EQ(displayOnly->hovered(), 3);
    // No leave event is sent here: disabling alone has to drop the hovered star, or the preview
    // would stay on a control that no longer reacts.
    displayOnly->setEnabled(false);
    EXPECT_EQ(displayOnly->hovered(), std::nullopt);
}

TEST_F(RatingControlTest, ClicksReportThePickedRatingOrClearTheCurrentOne)
{
    const struct {
        const char* name;
        std::optional<int> rating;
        bool withCallback;
        bool compact;
        bool enabled;
        int star;
        // An empty list means the callback must not run; a list holding one empty value means it
        // runs once to clear the rating.
        std::vector<std::optional<int>> expected;
    } cases[] = {
        {"click on the current rating clears it", 3, true, false, true, 3, {std::nullopt}},
        {"click above the rating", 3, true, false, true, 5, {5}},
        {"click below the rating", 3, true, false, true, 1, {1}},
        {"first rating", std::nullopt, true, false, true, 1, {1}},
        {"zero is not a star", 0, true, false, true, 1, {1}},
        {"compact ignores clicks", 3, true, true, true, 5, {}},
        {"disabled ignores clicks", 3, true, false, false, 5, {}},
        {"display-only ignores clicks", 3, false, false, true, 5, {}},
    };
    for (const auto& c : cases) {
        // All cases share the fixture's list, so reports of the previous case have to go first.
        calls.clear();
        auto control = make(c.rating, c.withCallback, c.compact, c.enabled);
        QTest::mouseClick(control.get(), Qt::LeftButton, {}, centreOf(*control, c.star));
        EXPECT_EQ(calls, c.expected) << c.name;
        EXPECT_EQ(control->rating(), c.rating) << c.name << ": the control never changes its rating itself";
    }

    // Not a click: pressed on one star and released on another, or in the gap, or with the right button.
    auto control = make(3, true);
    calls.clear();
    // Press and release must hit the same star: here they land on stars 2 and 4, so neither is
    // picked.
    QTest::mousePress(control.get(), Qt::LeftButton, {}, centreOf(*control, 2));
    QTest::mouseRelease(control.get(), Qt::LeftButton, {}, centreOf(*control, 4));
    const QRectF first = RatingPainter::starRect(QRectF(control->rect()), false, control->font(), 1);
    // The full-size gap is 2 wide, so one unit past the first star falls between stars 1 and 2.
    QTest::mouseClick(control.get(), Qt::LeftButton, {}, QPoint(int(first.right() + 1), int(first.center().y())));
    QTest::mouseClick(control.get(), Qt::RightButton, {}, centreOf(*control, 5));
    EXPECT_TRUE(calls.empty());
}

TEST_F(RatingControlTest, CompactAndDisabledFormsIgnoreThePointer)
{
    const struct {
        const char* name;
        bool compact;
        bool enabled;
    } cases[] = {{"compact", true, true}, {"disabled", false, false}, {"compact and disabled", true, false}};
    for (const auto& c : cases) {
        auto control = make(2, true, c.compact, c.enabled);
        // With rating 2 and the pointer on star 4, a preview would light four stars; two lit stars
        // prove that the move was ignored.
        QTest::mouseMove(control.get(), centreOf(*control, 4));
        EXPECT_EQ(control->hovered(), std::nullopt) << c.name;
        EXPECT_EQ(shown(*control), "**...") << c.name;
    }
    auto compact = make(2, false, true);
    auto full = make(2, false, false);
    EXPECT_LT(compact->sizeHint().width(), full->sizeHint().width());
    EXPECT_LT(compact->sizeHint().height(), full->sizeHint().height());
}

// A control greyed out while its library is blocked still shows the rating
// the clip has: its lit stars keep the accent, only dimmed.
TEST_F(RatingControlTest, DisabledControlStillShowsTheRatingItHolds)
{
    for (const bool compact : {false, true}) {
        auto enabled = make(3, false, compact, true);
        auto disabled = make(3, false, compact, false);
        const QImage on = enabled->grab().toImage();
        const QImage off = disabled->grab().toImage();
        // A grabbed picture is measured in device pixels while star centres are in logical ones,
        // so on a screen with ratio 2 each coordinate has to be doubled.
        const qreal scale = on.devicePixelRatio();
        auto pixel = [&](const QImage& image, const RatingControl& control, int n) {
            return image.pixelColor(centreOf(control, n) * scale);
        };
        // The accent is read from the enabled control rather than written down, so the comparison
        // holds under any system palette.
        const QColor accent = pixel(on, *enabled, 1);
        const QColor lit = pixel(off, *disabled, 1);
        const QColor unlit = pixel(off, *disabled, 5);
        // The accent's hue, dimmed: neither grey nor the empty star's inside.
        EXPECT_NEAR(lit.hslHue(), accent.hslHue(), 12) << "compact " << compact;
        // A nearly grey pixel can still have a matching hue, so the saturation is checked as well.
        EXPECT_GT(lit.hslSaturation(), 40) << "compact " << compact;
        EXPECT_NE(lit.rgb(), unlit.rgb()) << "compact " << compact;
    }
}

// A screen reader reads the stars as a control holding a value (a slider), not as a
// caption; one that only shows a rating is read-only.
TEST_F(RatingControlTest, IsOneSliderWithNameAndValue)
{
    const struct {
        std::optional<int> rating;
        const char* value;
    } cases[] = {{std::nullopt, "Not rated"}, {3, "3 of 5"}, {0, "0 of 5"}, {5, "5 of 5"}};
    // Read-only and disabled are separate states: a control with a callback that is merely
    // disabled isn't read-only, whereas one in use without a callback is.
    const struct {
        const char* name;
        bool withCallback;
        bool compact;
        bool enabled;
        bool readOnly;
    } forms[] = {{"rates", true, false, true, false},
                 {"disabled", true, false, false, false},
                 {"compact", false, true, true, true},
                 {"without a callback", false, false, true, true}};
    for (const auto& c : cases) {
        for (const auto& form : forms) {
            SCOPED_TRACE(form.name);
            auto control = make(c.rating, form.withCallback, form.compact, form.enabled);
            // Qt owns the returned interface, so it is not deleted here.
            QAccessibleInterface* element = QAccessible::queryAccessibleInterface(control.get());
            ASSERT_TRUE(element);
            EXPECT_EQ(element->role(), QAccessible::Slider);
            EXPECT_EQ(bool(element->state().readOnly), form.readOnly);
            EXPECT_EQ(bool(element->state().disabled), !form.enabled);
            EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Rating"));
            EXPECT_EQ(element->text(QAccessible::Value), QString::fromLatin1(c.value));
            EXPECT_EQ(element->text(QAccessible::Description), QString::fromLatin1(c.value));
            QAccessibleValueInterface* number = element->valueInterface();
            ASSERT_TRUE(number);
            // As a number, an unrated control reads 0, the same as a rating of 0; only the text
            // tells "Not rated" from "0 of 5".
            EXPECT_EQ(number->currentValue().toInt(), c.rating.value_or(0));
            EXPECT_EQ(number->minimumValue().toInt(), 0);
            EXPECT_EQ(number->maximumValue().toInt(), 5);
            EXPECT_EQ(element->childCount(), 0) << "the stars are not elements";
            EXPECT_TRUE(element->actionInterface() == nullptr || element->actionInterface()->actionNames().isEmpty());
        }
    }
    // The value follows the caller's rating, not the pointer.
    auto control = make(2, true);
    QTest::mouseMove(control.get(), centreOf(*control, 4));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control.get())->text(QAccessible::Value), QStringLiteral("2 of 5"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control.get())->valueInterface()->currentValue().toInt(), 2);
    control->setRating(std::nullopt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(control.get())->text(QAccessible::Value), QStringLiteral("Not rated"));
}

TEST_F(RatingControlTest, NewRatingFadesInWithAShortEaseOut)
{
    auto control = make(2, true);
    // The animation is reached as a child object of the control, so this test depends on the
    // control staying its parent.
    auto* fade = control->findChild<QVariantAnimation*>();
    ASSERT_TRUE(fade);
    // The rating given at construction appears without a fade; only a later change starts one.
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
    control->setRating(4);
    // The star symbols switch at once, while the fade is still running, so getters never report a
    // state in between.
    EXPECT_EQ(shown(*control), "****.");
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 120);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
    // Waiting this way keeps the event loop running, which the animation needs in order to
    // advance; the limit leaves ample room beyond its 120 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fade->state() == QAbstractAnimation::Stopped; }, 1000));
    control->setRating(4); // the same value again is no change
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
}

} // namespace
} // namespace vt
