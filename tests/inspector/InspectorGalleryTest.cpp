/*
 * Lays out a section of facts and a section with the rating control in five states in one window,
 * then saves a picture. The facts include a markup-like text, a long label and a duration that is
 * not a number, so the picture shows the awkward cases too. One unrated control is kept aside, and
 * the mouse is moved onto its second star so that its preview is visible when the picture is
 * taken.
 */
#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSection.h"
#include "support-ui/Screenshots.h"
#include "ui/DurationFormat.h"
#include "ui/RatingControl.h"

#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

namespace vt {
namespace {

// The inspector's building blocks together, saved for a person to look at.
// Set VT_SCREENSHOT_DIR (and run under xvfb-run) to keep the picture.
TEST(InspectorGallery, GrabsSectionsFactsAndRatingStyles)
{
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("inspectorGallery"));
    auto* layout = new QVBoxLayout(&gallery);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    // The duration of 3725.2 seconds is 1 hour, 2 minutes and 5 seconds, so it shows the form with
    // hours. The not-a-number value shows what stands in for a duration that cannot be told.
    layout->addWidget(new InspectorSection(
        QStringLiteral("Capture"),
        new InspectorFactGrid({
            {QStringLiteral("Camera"), QStringLiteral("Sony ILME-FX3")},
            {QStringLiteral("Lens"), QStringLiteral("FE 24-70mm F2.8 GM II")},
            {QStringLiteral("Aperture"), QStringLiteral("f/2.8")},
            {QStringLiteral("Location"), QStringLiteral("Jökulsárlón glacier lagoon, south-east Iceland, by the ring road <b>not bold</b> & literal")},
            {QStringLiteral("Duration"), formatDuration(3725.2)},
            {QStringLiteral("A label longer than its column"), formatDuration(std::numeric_limits<double>::quiet_NaN())},
        })));

    auto* ratings = new QWidget;
    auto* grid = new QGridLayout(ratings);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(InspectorFactGrid::columnSpacing);
    grid->setVerticalSpacing(8);
    // The callback does nothing, but it has to be there: the compact and display-only rows are
    // given an empty one instead.
    const auto noop = [](std::optional<int>) {};
    RatingControl* previewing = nullptr;
    // `previewing` is assigned inside the initializer, so the control in the second row can be
    // found again for the mouse move.
    const struct {
        const char* label;
        RatingControl* control;
    } rows[] = {
        {"Editable", new RatingControl(3, noop, false, true)},
        {"Previewing", previewing = new RatingControl(std::nullopt, noop, false, true)},
        {"Compact", new RatingControl(4, {}, true, true)},
        {"Display-only", new RatingControl(5, {}, false, true)},
        {"Disabled", new RatingControl(2, noop, false, false)},
    };
    int row = 0;
    for (const auto& r : rows) {
        // The labels come from the fact grid's own helper and the columns use its spacing, so the
        // ratings line up with the facts above.
        grid->addWidget(InspectorFactGrid::makeLabel(QString::fromLatin1(r.label)), row, 0, Qt::AlignVCenter);
        grid->addWidget(r.control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout->addWidget(new InspectorSection(QStringLiteral("Your rating"), ratings));
    layout->addStretch(1);

    gallery.resize(340, 460);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    // A first rating previewed under the pointer, on the second star.
    const QRectF second = RatingPainter::starRect(QRectF(previewing->rect()), false, previewing->font(), 2);
    // The star's place is worked out from the control's laid-out size, so this can come only after
    // the window is exposed.
    QTest::mouseMove(previewing, second.center().toPoint());
    // The hover reaches the control as an event. Without the wait the picture could show five
    // empty stars.
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewing->hovered() == 2; }, 2000));

    test::keepScreenshot(gallery, QStringLiteral("inspector-blocks.png"));
}

} // namespace
} // namespace vt
