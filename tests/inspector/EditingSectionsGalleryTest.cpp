/*
 * Builds one window with two columns of inspector sections over the same catalogue clip, the left
 * editable and the right blocked, and saves a picture of it. The clip, its capture data and its
 * two markers go into the catalogue first and are read back as one list item, which feeds both
 * columns. A fake clock holds the typed note unsaved while the picture is taken; it is moved on
 * afterwards and the save is waited for.
 */
#include "inspector/ColorProfileSection.h"
#include "inspector/ReviewSection.h"

#include "catalogue/RecordMappings.h"
#include "support-ui/FakeClock.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace vt {
namespace {

// The review and colour sections of one clip, editable and blocked side by
// side, saved for a person to look at. Set VT_SCREENSHOT_DIR (and run under
// xvfb-run) to keep the picture.
class EditingSectionsGallery : public test::UiCatalogueFixture {};

TEST_F(EditingSectionsGallery, GrabsTheReviewAndColourSections)
{
    const Library library = catalogue.addLibrary(QStringLiteral("Card"));
    test::CatalogueBuilder::Clip spec;
    spec.relativePath = QStringLiteral("A001C003.mov");
    spec.rating = 3;
    spec.notes = QStringLiteral("Good light on the harbour wall; <b>keep</b> the second take.");
    const Asset clip = catalogue.addClip(library, spec);
    AssetCapture capture;
    capture.assetID = clip.id;
    capture.cameraMake = QStringLiteral("Sony");
    capture.colorProfile = QStringLiteral("S-Log3");
    capture.colorProfileSource = ColorProfileSource::detected;
    capture.metadataRaw = QStringLiteral(R"({"colorGamut":"S-Gamut3.Cine"})");
    const QList<AssetMarker> markers{
        {QUuid::createUuid(), clip.id, 5.0, QStringLiteral("highlight"), std::nullopt, test::CatalogueBuilder::at(0)},
        {QUuid::createUuid(), clip.id, 75.5, QStringLiteral("highlight"), QStringLiteral("Boat enters frame from the left, a label far too long for its row"),
         test::CatalogueBuilder::at(0)},
    };
    // The capture and the markers are written before the item is read back below, since
    // item.capture feeds the first colour section of each column.
    database.pool->writeSync([&](db::Connection& c) {
        db::upsert(c, capture);
        for (const AssetMarker& marker : markers)
            LibraryRepository::insertMarker(c, marker);
    });
    // The catalogue holds a single clip here, so a limit of 1 and first() are enough to find it.
    const AssetListItem item = database.pool->readSync([&](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1).first(); });

    test::FakeClock clock;
    QWidget gallery;
    auto* columns = new QHBoxLayout(&gallery);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(24);
    const QString reason = QStringLiteral("This library isn't connected. You can browse and search, but changes are disabled until it's back.");
    QList<ReviewSection*> reviews;
    for (const bool blocked : {false, true}) {
        // Made without a parent: adding the column to the gallery's layout hands it, and the
        // sections inside it, to the gallery.
        auto* column = new QWidget;
        column->setFixedWidth(300);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(18);
        auto* review = new ReviewSection(catalogue.repository, item, blocked ? std::optional(reason) : std::nullopt, clock);
        reviews.append(review);
        layout->addWidget(review);
        layout->addWidget(new ColorProfileSection(catalogue.repository, {clip.id}, {library.id}, item.capture, false, nullptr));
        // The blocked column gets a second colour section with no capture, so the picture also
        // shows one without a profile.
        if (blocked)
            layout->addWidget(new ColorProfileSection(catalogue.repository, {clip.id}, {library.id}, std::nullopt, true, nullptr));
        layout->addStretch(1);
        columns->addWidget(column, 0, Qt::AlignTop);
    }
    // The editable one shows its status line.
    reviews[0]->notesEditor()->moveCursor(QTextCursor::End);
    // Typed at the end of the stored notes. The fake clock stands still, so the draft is still
    // waiting to be saved when the picture is taken.
    QTest::keyClicks(reviews[0]->notesEditor(), QStringLiteral(" Check focus."));

    gallery.resize(680, 560);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    // The markers arrive after the window is shown, so both columns must list their two before the
    // grab.
    for (ReviewSection* review : reviews)
        ASSERT_TRUE(QTest::qWaitFor([&] { return review->markers().size() == 2; }, 5000));
    QTest::qWait(50);
    test::keepScreenshot(gallery, QStringLiteral("inspector-review-and-colour.png"));
    // Moves past the note's delay so that its save runs, then waits for the end of it while the
    // section and the catalogue still exist.
    clock.advance(ReviewSection::noteSaveDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reviews[0]->isSavingNote(); }, 10000));
}

} // namespace
} // namespace vt
