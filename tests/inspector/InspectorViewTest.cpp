/*
 * Drives the whole inspector against a real catalogue, with fakes for the clock, the dialogs, the
 * player and the thumbnails. A test adds clips, hands them to the view through show() or select(),
 * acts on the widgets, and then checks the widgets, the stored rows and the sidecar files. A
 * change written straight to the catalogue is followed by another select(), which hands the new
 * values over as the grid would. Work that ends in the background is waited for with a condition,
 * and the fake clock must be advanced before delayed saves and retries run.
 */
#include "inspector/InspectorView.h"
#include "catalogue/ReadOnlyFolder.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "inspector/ClipPreviewView.h"
#include "inspector/ColorProfileSection.h"
#include "inspector/InspectorFactGrid.h"
#include "inspector/MultipleSelectionInspector.h"
#include "inspector/ReviewSection.h"
#include "inspector/SingleClipInspector.h"
#include "inspector/TagEditorPlaceholder.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "platform/db/CatalogueFailure.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeMediaPlayer.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "ui/ThumbnailImageView.h"
#include "support-ui/PreviewImages.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "support/StoredPathCases.h"
#include "ui/ActionOutcome.h"
#include "ui/AppCommandBus.h"
#include "ui/ColorProfileBadgeView.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"
#include "ui/WrappedText.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>

namespace vt {
namespace {

using test::FakeMediaPlayer;

using test::notConnected;

// Holds one library, "Shoot", and everything an inspector needs around it. The helpers fall into
// three groups: those that change the catalogue or the disk, those that read back what was stored,
// and those that find and press widgets in the current view. show() must come before any helper
// that looks into `view`, which is null until then.
class InspectorViewTest : public test::UiCatalogueFixture {
protected:
    InspectorViewTest()
        : library(catalogue.addLibrary(QStringLiteral("Shoot")))
    {
        IconProvider::installFallbackTheme();
        // Waited for, so the library's folder has been looked at before the first inspector asks
        // whether edits are allowed.
        blockingWait(availability.refresh());
    }

    // Adds a clip with a blue still to `in`, or to the fixture's library when that is null. The 12
    // seconds are the duration that tests on totals count with, unless they give their own.
    Asset addClip(const QString& path, std::optional<qint64> rating = std::nullopt, std::optional<double> duration = 12.0,
                  AssetAvailability availability = AssetAvailability::online, const Library* in = nullptr)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        clip.rating = rating;
        clip.durationSeconds = duration;
        clip.availability = availability;
        // Only an online clip gets a file on disk, so a missing or offline one is really absent.
        clip.writeFile = availability == AssetAvailability::online;
        const Asset asset = catalogue.addClip(in ? *in : library, clip);
        thumbnails.stills[asset.id] = test::solidImage(QColor(40, 110, 160), QSize(320, 180));
        return asset;
    }

    // Returns once the change is stored. An inspector on screen is not handed the new values by
    // this; tests call select() for that.
    void write(const std::function<void(db::Connection&)>& change) { database.pool->writeSync(change); }

    /// The clips as the grid hands them over, in the order given.
    QList<AssetListItem> itemsOf(const QList<Asset>& assets) const
    {
        // Reads all clips and picks out the wanted ones, so the result has the order of `assets`
        // and not that of the query. The limit of 1000 is far above what a test adds.
        const QList<AssetListItem> all = database.pool->readSync(
            [](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1000); });
        QList<AssetListItem> items;
        for (const Asset& asset : assets) {
            for (const AssetListItem& item : all) {
                if (item.id() == asset.id)
                    items.append(item);
            }
        }
        // A clip the catalogue does not list would drop out silently, and the test would go on
        // with a smaller selection.
        EXPECT_EQ(items.size(), assets.size());
        return items;
    }
    // value(0) gives an empty item when the clip is not found, where first() would need a list
    // that is not empty.
    AssetListItem itemOf(const Asset& asset) const { return itemsOf({asset}).value(0); }

    // Null both for a clip without a review and for a review without a rating. Tests that need to
    // tell these apart have to look at the row itself.
    std::optional<qint64> storedRating(const Asset& asset) const
    {
        return database.pool->readSync([&](db::Connection& c) -> std::optional<qint64> {
            const auto review = db::fetchOne<AssetReview>(c, QStringLiteral("WHERE asset_id = ?"), db::args(asset.id));
            return review ? review->rating : std::nullopt;
        });
    }
    // Dereferences the row without a check, so the asset must be in the catalogue.
    QDateTime updatedAt(const Asset& asset) const
    {
        return database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<Asset>(c, QStringLiteral("WHERE id = ?"), db::args(asset.id))->updatedAt; });
    }

    // The services are pointers to the fixture's own members, so every inspector made with them
    // has to go before the fixture does. File access is always granted, and giving it back does
    // nothing.
    InspectorServices services()
    {
        InspectorServices services;
        services.availability = &availability;
        services.thumbnails = &thumbnails;
        services.commands = &commands;
        services.dialogs = &dialogs;
        services.makePlayer = FakeMediaPlayer::factory(players);
        services.fileAccess = {[](const QString&) { return true; }, [](const QString&) {}};
        services.clock = &clock;
        services.reviewEdits = &reviewEdits;
        return services;
    }

    // Makes a new view, replacing any earlier one. The items are set before the view is shown, so
    // the first thing on screen is already the selection. Pointers to widgets of an earlier view
    // are dead after this call.
    InspectorView& show(const QList<Asset>& selected = {}, QSize size = QSize(320, 900))
    {
        view = std::make_unique<InspectorView>(catalogue.repository, services());
        view->resize(size);
        view->setItems(itemsOf(selected));
        view->show();
        settle();
        return *view;
    }
    // Hands a selection to the view already on screen, as the grid does. Called again with the
    // same clips, it passes on their current values from the catalogue.
    void select(const QList<Asset>& selected)
    {
        view->setItems(itemsOf(selected));
        settle();
    }

    // Handling one event can post another, such as a layout after a change of text, so a single
    // pass is not enough. It does not wait for work on other threads; tests use qWaitFor() or
    // letWorkEnd() for that.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Null while the other face, or none, is shown.
    SingleClipInspector* single() const { return view->singleClipInspector(); }
    MultipleSelectionInspector* multiple() const { return view->multipleSelectionInspector(); }
    // Searches the whole view by object name, and returns null when no widget of that name and
    // type exists.
    template <typename T = QWidget>
    T* child(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks whether the widget would be seen if the view were, so being scrolled out of sight does
    // not count as hidden. A widget that does not exist counts as not shown; where the difference
    // matters, tests look at child() instead.
    bool shown(const char* name) const
    {
        QWidget* widget = child(name);
        return widget && widget->isVisibleTo(view.get());
    }

    /// Presses play in the single face's preview and waits for the player.
    FakeMediaPlayer* play()
    {
        // The player is made after the click and not within it, so the log of living players is
        // polled. The first one living is returned, which is the right one as long as no other
        // player is alive.
        QTest::mouseClick(child<QToolButton>("playControl"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !players->alive.empty(); }, 5000));
        return players->alive.empty() ? nullptr : players->alive.front();
    }

    // Clicks the middle of star `n`, counted from 1. The place is worked out for the full-size
    // style, so it does not suit a compact control. The press goes through the control's own mouse
    // handling, so a disabled control ignores it.
    void clickStar(RatingControl* control, int n)
    {
        const QRectF star = RatingPainter::starRect(QRectF(control->rect()), false, control->font(), n);
        QTest::mouseClick(control, Qt::LeftButton, {}, star.center().toPoint());
    }

    /// Takes the library's folder away (or brings it back) and lets availability see it.
    void setConnected(const Library& lib, bool connected)
    {
        // Renaming the folder stands in for unplugging a drive: "Shoot" becomes "stash-Shoot"
        // beside it, with its files untouched, and the reverse rename brings them back.
        const QString stash = folders.filePath(QStringLiteral("stash-") + lib.name);
        if (connected)
            ASSERT_TRUE(QDir().rename(stash, folders.filePath(lib.name)));
        else
            ASSERT_TRUE(QDir().rename(folders.filePath(lib.name), stash));
        // The rename alone tells nobody. The refresh finds out, and settle() lets the inspector on
        // screen take up the news.
        blockingWait(availability.refresh());
        settle();
    }

    // Members go in reverse order, so `view`, declared last, is destroyed while the services it
    // points to still exist. A new service belongs above it.
    Library library;
    test::FakeThumbnailCatalog thumbnails;
    LibraryAvailability availability{catalogue.repository, nullptr};
    AppCommandBus commands;
    test::FakeDialogs dialogs;
    test::FakeClock clock;
    // The application's, which outlive every inspector.
    PendingReviewEdits reviewEdits{catalogue.repository, clock};
    // Shared with the factory handed to the view. `alive` lists the players that exist now, while
    // `madeFor` keeps growing, so it also shows a player that was made and is already gone.
    std::shared_ptr<FakeMediaPlayer::Log> players = std::make_shared<FakeMediaPlayer::Log>();
    std::unique_ptr<InspectorView> view;
};

// Walks one view through none, one, two, another one and none again, so each face is reached from
// a different one before it.
TEST_F(InspectorViewTest, TheFaceFollowsHowManyClipsAreSelected)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Asset b = addClip(QStringLiteral("b.mov"));
    show();
    EmptyStateView* empty = view->emptyState();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), QStringLiteral("No Selection"));
    EXPECT_EQ(empty->description(), QStringLiteral("Select a clip to see its details."));
    EXPECT_EQ(empty->symbol(), QStringLiteral("sidebar.right"));
    EXPECT_EQ(view->face(), nullptr);

    const struct {
        QList<Asset> selected;
        bool isSingle;
        bool isMultiple;
    } steps[] = {
        {{a}, true, false},
        {{a, b}, false, true},
        {{b}, true, false},
        {{}, false, false},
    };
    for (const auto& step : steps) {
        select(step.selected);
        EXPECT_EQ(single() != nullptr, step.isSingle) << step.selected.size();
        EXPECT_EQ(multiple() != nullptr, step.isMultiple) << step.selected.size();
        EXPECT_EQ(empty->isVisible(), step.selected.isEmpty());
        // Counts the faces by searching the view, so an old face that was only hidden and not
        // removed would make two.
        EXPECT_EQ(view->findChildren<SingleClipInspector*>().size() + view->findChildren<MultipleSelectionInspector*>().size(),
                  step.selected.isEmpty() ? 0 : 1)
            << "one face at a time";
    }
}

// New values for the clip on show must be taken up in place. A rebuilt inspector would stop the
// playback and lose the words being typed, so the test holds on to the inspector, the player and
// the draft across the change.
TEST_F(InspectorViewTest, NewValuesOfTheSameClipKeepThePlayerAndTheNoteDraft)
{
    const Asset a = addClip(QStringLiteral("day1/a.mov"));
    const Asset b = addClip(QStringLiteral("b.mov"));
    show({a});
    // A QPointer turns null when its object is deleted, which is how the end of this inspector is
    // recognised further down.
    QPointer<SingleClipInspector> first = single();
    FakeMediaPlayer* player = play();
    ASSERT_NE(player, nullptr);
    // The clock is not advanced, so the words exist only as a draft and could not come back from
    // the catalogue.
    first->reviewSection()->notesEditor()->setPlainText(QStringLiteral("draft in progress"));

    // The catalogue changes under the clip and the grid hands its new values over.
    write([&](db::Connection& c) {
        // Both tables change, because the file facts draw on both: codec and frame rate from the
        // media row, size from the clip itself. A size of 0 has wording of its own, "Zero bytes".
        c.execute(QStringLiteral("UPDATE asset_media SET codec = 'prores', frame_rate = 25 WHERE asset_id = ?"), db::args(a.id));
        c.execute(QStringLiteral("UPDATE asset SET file_size = 0 WHERE id = ?"), db::args(a.id));
    });
    select({a});
    ASSERT_EQ(single(), first.data()) << "the same clip keeps its inspector";
    EXPECT_EQ(players->alive.size(), 1u);
    EXPECT_EQ(players->alive.front(), player) << "the player survives";
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(first->reviewSection()->noteDraft(), QStringLiteral("draft in progress"));
    const auto file = first->fileFacts();
    EXPECT_TRUE(std::count(file.begin(), file.end(), InspectorFact{QStringLiteral("Codec"), QStringLiteral("prores")}));
    EXPECT_TRUE(std::count(file.begin(), file.end(), InspectorFact{QStringLiteral("Frame Rate"), QStringLiteral("25.00 fps")}));
    EXPECT_TRUE(std::count(file.begin(), file.end(), InspectorFact{QStringLiteral("Size"), QStringLiteral("Zero bytes")}));
    // The check above asks the inspector for its facts; this one asks the grid on screen, which
    // could still hold the old ones.
    auto* grid = child<QWidget>("fileSection")->findChild<InspectorFactGrid*>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->facts(), file) << "the facts on screen are redrawn";

    // Another clip starts afresh, and so does the first one when it comes back.
    select({b});
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(players->alive.empty()) << "the old player went with its inspector";
    select({a});
    ASSERT_NE(single(), nullptr);
    // Coming back does not resume anything: the new preview has no player until play is pressed.
    EXPECT_EQ(single()->preview()->model().player(), nullptr);
    EXPECT_TRUE(shown("playControl"));
}

// Only the catalogue's value changes here. The file written by addClip() is still on disk, so the
// notice and the disabled button come from the stored availability and not from a look at the
// disk.
TEST_F(InspectorViewTest, AClipThatGoesAwayWhileSelectedShowsItInTheSameInspector)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    show({a});
    QPointer<SingleClipInspector> inspector = single();
    EXPECT_TRUE(shown("playControl"));
    EXPECT_FALSE(shown("availabilityNotice"));

    write([&](db::Connection& c) { c.execute(QStringLiteral("UPDATE asset SET availability = 'missing' WHERE id = ?"), db::args(a.id)); });
    select({a});
    EXPECT_EQ(single(), inspector.data());
    EXPECT_TRUE(shown("availabilityNotice"));
    EXPECT_FALSE(single()->revealButton()->isEnabled());
    EXPECT_FALSE(shown("playControl")) << "the preview follows the clip's new values";
    // Called directly, since the play control is hidden now and cannot be clicked. The preview
    // itself has to refuse.
    single()->preview()->handleTogglePlayback();
    letWorkEnd(); // a load would have read the clip's path
    EXPECT_TRUE(players->madeFor.isEmpty());
}

// The inspector goes by which clips are selected, not by their order or values. A clip more makes
// a different selection, and so a new inspector.
TEST_F(InspectorViewTest, ASelectionKeepsItsInspectorOnlyWhileTheSetOfClipsStaysTheSame)
{
    const Asset a = addClip(QStringLiteral("a.mov"), 2);
    const Asset b = addClip(QStringLiteral("b.mov"), 4);
    const Asset c = addClip(QStringLiteral("c.mov"));
    show({a, b});
    QPointer<MultipleSelectionInspector> pair = multiple();
    ASSERT_FALSE(pair.isNull());

    // The same two clips in another order, with new values: the same inspector shows them.
    write([&](db::Connection& db) { LibraryRepository::updateReviews(db, {a.id}, QDateTime::currentDateTimeUtc(), [](AssetReview& r) { r.rating = 4; }); });
    // The first clip went from 2 to 4 and the second already had 4, so the selection that began as
    // mixed now has a common rating.
    select({b, a});
    EXPECT_EQ(multiple(), pair.data());
    EXPECT_EQ(multiple()->ratingControl()->rating(), 4);
    EXPECT_FALSE(shown("mixedRating"));

    select({a, b, c});
    EXPECT_TRUE(pair.isNull()) << "a third clip makes a new inspector";
    ASSERT_NE(multiple(), nullptr);
    EXPECT_EQ(child<QLabel>("selectionCount")->text(), QStringLiteral("3 clips selected"));
    // Three clips of the default 12 seconds make 36.
    EXPECT_EQ(child<QLabel>("selectionTotalDuration")->text(), QStringLiteral("0:36 total"));
    // The tag editor gets the clips in the order they were selected.
    EXPECT_EQ(child<TagEditorPlaceholder>("tagEditorPlaceholder")->assetIDs(), (QList<QUuid>{a.id, b.id, c.id}));

    select({c});
    EXPECT_NE(single(), nullptr);
}

TEST_F(InspectorViewTest, TheTitleBlockShowsThePlaceAndWhyAFileCannotBeShown)
{
    // The path is shown only for a clip in a subfolder, as for one at the library's root it would
    // repeat the name. An empty notice means that the notice is not shown at all.
    const struct {
        const char* path;
        AssetAvailability availability;
        bool pathShown;
        const char* notice;
        bool canReveal;
    } cases[] = {
        {"root.mov", AssetAvailability::online, false, "", true},
        {"day1/cam a/sub.mov", AssetAvailability::online, true, "", true},
        {"away.mov", AssetAvailability::offline, false, "The drive holding this clip isn't connected.", false},
        {"day2/gone.mov", AssetAvailability::missing, true, "This file is no longer where Vellumtrove last saw it.", false},
    };
    // One view serves all cases, so each also checks that the notice and the path of the clip
    // before it are gone.
    show();
    for (const auto& c : cases) {
        const Asset asset = addClip(QString::fromUtf8(c.path), std::nullopt, 12.0, c.availability);
        select({asset});
        ASSERT_NE(single(), nullptr) << c.path;
        // The label shows the name as prepared by PlainText, while the accessible name is the file
        // name exactly as stored.
        EXPECT_EQ(child<WrappedText>("clipName")->text(), PlainText::name(asset.filename)) << c.path;
        EXPECT_EQ(child<WrappedText>("clipName")->accessibleName(), asset.filename) << c.path;
        EXPECT_EQ(shown("clipRelativePath"), c.pathShown) << c.path;
        if (c.pathShown) {
            EXPECT_EQ(child<WrappedText>("clipRelativePath")->text(), PlainText::name(QString::fromUtf8(c.path))) << c.path;
        }
        EXPECT_EQ(shown("availabilityNotice"), *c.notice != '\0') << c.path;
        // Compared for hidden notices as well, so a hidden one keeps no text from an earlier clip.
        EXPECT_EQ(child<QLabel>("availabilityNoticeText")->text(), QString::fromUtf8(c.notice)) << c.path;
        EXPECT_EQ(IconProvider::symbolOf(child("availabilityNoticeSymbol")), QStringLiteral("exclamationmark.triangle"));
        QPushButton* reveal = single()->revealButton();
        EXPECT_EQ(reveal->text(), QStringLiteral("Show in File Manager"));
        EXPECT_EQ(IconProvider::symbolOf(reveal), QStringLiteral("folder"));
        EXPECT_EQ(reveal->isEnabled(), c.canReveal) << c.path;
    }

    // A name that looks like markup is shown as it stands.
    const Asset odd = addClip(QStringLiteral("<b>bold<b> & co.mov"));
    select({odd});
    EXPECT_EQ(child<WrappedText>("clipName")->toPlainText(), PlainText::name(QStringLiteral("<b>bold<b> & co.mov")));
    EXPECT_EQ(child<WrappedText>("clipName")->text(), PlainText::name(QStringLiteral("<b>bold<b> & co.mov")));
}

TEST_F(InspectorViewTest, LongNamesWrapInsideTheInspectorsWidth)
{
    // With ".mov" the names have 64, 104 and 164 characters. The last also lies in a folder of 6
    // times 14, so 84, characters, which gives the path line something long to wrap.
    const struct {
        int length;
        const char* folder;
    } cases[] = {{60, ""}, {100, ""}, {160, "Day_01_Card_A_"}};
    show({}, QSize(320, 900));
    for (const auto& c : cases) {
        // No spaces: nowhere for a word wrap to break.
        const QString name = QString(c.length, QLatin1Char('x')) + QStringLiteral(".mov");
        const QString folder = QString::fromLatin1(c.folder).repeated(6);
        const QString path = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        const Asset asset = addClip(path, 3);
        select({asset});
        ASSERT_NE(single(), nullptr) << c.length;
        // Runs the pending layout now, so the widths below belong to this clip and not to the one
        // before.
        view->layout()->activate();
        QApplication::processEvents();
        auto* column = child("inspectorColumnContent");
        ASSERT_TRUE(column);
        EXPECT_LE(column->width(), view->width()) << c.length << ": the column grew";
        for (const char* part : {"clipPreview", "clipName", "notesEditor"}) {
            QWidget* widget = child(part);
            ASSERT_TRUE(widget) << part;
            // The parts sit at different depths inside the scrolled column, so each is mapped to
            // the view's coordinates before its right edge is compared.
            const QRect inView(widget->mapTo(view.get(), QPoint()), widget->size());
            EXPECT_LE(inView.right(), view->width()) << part << " at " << c.length << " characters";
        }
        auto* rating = view->findChild<RatingControl*>();
        ASSERT_TRUE(rating);
        EXPECT_LE(rating->mapTo(view.get(), QPoint()).x() + rating->width(), view->width()) << c.length;
        // The whole name is there to read, on more than one line.
        auto* shownName = child<WrappedText>("clipName");
        EXPECT_EQ(shownName->text(), PlainText::name(asset.filename));
        // Taller than one line of its font, so the name did wrap and was not simply cut at the
        // edge.
        EXPECT_GT(shownName->height(), shownName->fontMetrics().height()) << c.length << ": not wrapped";
    }
    test::keepScreenshot(*view, QStringLiteral("inspector-long-name.png"));
}

// A sidecar that cannot be written beside a clip is told inside the column, whatever
// the length of the clip's name: the message wraps (inside the name too) and widens nothing.
TEST_F(InspectorViewTest, ASidecarFailureAboutALongNameWrapsInsideTheColumn)
{
    // With ".mov" the second name has 240 characters, the first 12.
    const struct {
        const char* name;
        int length;
    } cases[] = {{"a short name", 8}, {"a name of 240 characters", 236}};
    show({}, QSize(320, 900));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString(c.length, QLatin1Char('x')) + QStringLiteral(".mov");
        const Asset asset = addClip(name);
        select({asset});
        ASSERT_NE(single(), nullptr);
        QWidget* notes = child("notesEditor");
        ASSERT_TRUE(notes);
        // Taken before the failure, so that any later difference comes from the message.
        const int notesWidth = notes->width();
        auto* error = child<WrappedText>("reviewError");
        ASSERT_TRUE(error);
        // Made after addClip(), which has to write the clip's file into this folder. It is scoped
        // to one pass of the loop, so the next clip can be added. If the folder were still
        // writable no failure would appear, hence the check that it took effect.
        test::ReadOnlyFolder readOnly(library.rootPathHint);
        ASSERT_TRUE(readOnly.active());
        // A rating is stored in the catalogue and then written to the sidecar beside the clip, and
        // that second step is the one that fails here.
        clickStar(view->findChild<RatingControl*>(), 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 10000));
        view->layout()->activate();
        QApplication::processEvents();
        EXPECT_TRUE(error->text().contains(name)) << error->text().toStdString();
        EXPECT_EQ(notes->width(), notesWidth) << "the notes field grew";
        for (QWidget* part : {notes, static_cast<QWidget*>(error)}) {
            const QRect inView(part->mapTo(view.get(), QPoint()), part->size());
            EXPECT_LE(inView.right(), view->width()) << part->objectName().toStdString();
        }
        // All of it there to read, on as many lines as it takes.
        const int lines = error->height() / error->fontMetrics().lineSpacing();
        // The area of all lines must hold nearly all of the text, with a tenth allowed for
        // rounding and line breaks. A text 2000 pixels long in a label 280 wide needs 1800, so
        // seven lines (1960) pass and six (1680) do not.
        EXPECT_GE(lines * error->width(), error->fontMetrics().horizontalAdvance(error->text()) * 9 / 10) << lines << " lines";
        if (c.length > 100)
            test::keepScreenshot(*view, QStringLiteral("inspector-sidecar-failure-long-name.png"));
    }
}

// A profile that was only inferred is not shown for a file nothing could be read from, since there
// was no picture to infer it from. One set by hand stays, as it never depended on the file. The
// readable clip shows that the same inferred profile is normally displayed.
TEST_F(InspectorViewTest, AnUnreadableFileSaysSoOffersNoPlayAndClaimsNoGuessedProfile)
{
    struct Case {
        const char* path;
        bool unreadable;
        std::optional<QString> profile;
        ColorProfileSource source;
        bool profileShown;
    };
    const Case cases[] = {
        {"empty.mov", true, QStringLiteral("Rec.709"), ColorProfileSource::inferred, false},
        {"empty-by-hand.mov", true, QStringLiteral("S-Log3"), ColorProfileSource::manual, true},
        {"whole.mov", false, QStringLiteral("Rec.709"), ColorProfileSource::inferred, true},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = QString::fromLatin1(c.path);
        if (c.unreadable) {
            // The ingest stores a row without a single fact (below): nothing could be read.
            clip.durationSeconds = std::nullopt;
            // Each fact must go: an unreadable file is told by a media row with nothing in it.
            clip.width = std::nullopt;
            clip.height = std::nullopt;
            clip.codec = std::nullopt;
        }
        clip.colorProfile = c.profile;
        clip.colorProfileSource = c.source;
        const Asset asset = catalogue.addClip(library, clip);
        if (c.unreadable) {
            write([&](db::Connection& db) {
                // Only the key is set. The row says that the file was looked at and gave nothing,
                // which is different from a clip that has no media row yet.
                AssetMedia nothing{};
                nothing.assetID = asset.id;
                db::insert(db, nothing);
            });
        }
        select({asset});
        ASSERT_NE(single(), nullptr);
        EXPECT_EQ(shown("availabilityNotice"), c.unreadable);
        EXPECT_EQ(child<QLabel>("availabilityNoticeText")->text(),
                  c.unreadable ? SingleClipInspector::unreadableNotice() : QString());
        // The preview has its own sign for this, apart from the notice in the title block, and it
        // takes the place of the play control.
        EXPECT_EQ(shown("previewUnreadable"), c.unreadable);
        EXPECT_EQ(shown("playControl"), !c.unreadable);
        EXPECT_EQ(shown("colorProfileRow"), c.profileShown);
        if (c.unreadable && !c.profileShown)
            test::keepScreenshot(*view, QStringLiteral("inspector-unreadable.png"));

        // Play / Pause loads nothing for a file that cannot be read.
        const qsizetype made = players->madeFor.size();
        // Sent through the command bus, as the menu or a key would, because the unreadable clip
        // has no play control to press.
        commands.requestTogglePlayback();
        if (c.unreadable) {
            // Refused at once: no load is started that could end later.
            EXPECT_EQ(players->madeFor.size(), made);
            // The preview has not even marked the clip as loaded, so there is no half-started load
            // for a later Play to trip over.
            EXPECT_EQ(single()->findChild<ClipPreviewView*>()->model().loadedAssetID(), std::nullopt);
        } else {
            // The readable clip proves that the command does reach the preview, so the silence of
            // the other cases means something.
            EXPECT_TRUE(QTest::qWaitFor([&] { return players->madeFor.size() == made + 1; }, 5000));
        }
    }
}

// The same inferred profile is worded in two ways, depending on whether the stream carries colour
// tags. A detected or manual profile keeps its wording without any tags stored, as the last two
// cases show.
TEST_F(InspectorViewTest, TheColourSourceSaysWhetherTheProfileWasReadOrAssumed)
{
    const QString inferred = QStringLiteral("Rec.709 — the file reports standard gamma and the picture shows no sign of a log curve.");
    const QString assumed =
        QStringLiteral("Rec.709 — assumed: the file has no colour tags, and the picture shows no sign of a log curve.");
    struct Case {
        const char* path;
        const char* profile;
        ColorProfileSource source;
        bool colourTags; ///< the stream names its primaries, transfer and matrix
        const char* sourceLine;
        QString toolTip;
    };
    const Case cases[] = {
        {"tagged.mov", "Rec.709", ColorProfileSource::inferred, true, "from colour tags", inferred},
        {"untagged.mov", "Rec.709", ColorProfileSource::inferred, false, "assumed: no colour tags", assumed},
        {"camera.mov", "S-Log3", ColorProfileSource::detected, false, "read from file", "S-Log3 — read from the file's colour tags."},
        {"by-hand.mov", "S-Log3", ColorProfileSource::manual, false, "set by you", "S-Log3 — set by you."},
    };
    show();
    // The tool tip is compared after PlainText has prepared it, the accessible description as
    // plain words, since only the tool tip could be taken for markup.
    const auto expectWords = [&](const QString& sourceLine, const QString& toolTip) {
        ASSERT_TRUE(shown("colorProfileRow"));
        EXPECT_EQ(child<QLabel>("colorProfileSource")->text(), sourceLine);
        auto* badge = child<ColorProfileBadgeView>("colorProfileBadge");
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->toolTip(), PlainText::toolTip(toolTip));
        EXPECT_EQ(badge->accessibleDescription(), toolTip);
    };
    // Kept for the step after the loop, which gives this clip a tag and selects it again.
    Asset untagged;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = QString::fromLatin1(c.path);
        clip.colorProfile = QString::fromLatin1(c.profile);
        clip.colorProfileSource = c.source;
        const Asset asset = catalogue.addClip(library, clip);
        if (c.colourTags) {
            // Set straight in the media row that addClip() stored, and before select(), so the
            // view sees the tags the first time it shows the clip.
            write([&](db::Connection& db) {
                db.execute(QStringLiteral("UPDATE asset_media SET color_primaries = 'ITU_R_709_2', transfer_function = "
                                          "'ITU_R_709_2', ycbcr_matrix = 'ITU_R_709_2' WHERE asset_id = ?"),
                           db::args(asset.id));
            });
        }
        select({asset});
        expectWords(QString::fromLatin1(c.sourceLine), c.toolTip);
        if (QByteArray(c.path) == "untagged.mov") {
            untagged = asset;
            test::keepScreenshot(*view, QStringLiteral("inspector-colour-assumed.png"));
        }
    }

    // A clip whose stream turns out to carry one tag after all (read again) has its profile from them.
    write([&](db::Connection& db) {
        // One of the three tags is enough to move the wording from "assumed" to "from colour
        // tags".
        db.execute(QStringLiteral("UPDATE asset_media SET transfer_function = 'ITU_R_709_2' WHERE asset_id = ?"), db::args(untagged.id));
    });
    select({untagged});
    expectWords(QStringLiteral("from colour tags"), inferred);
}

// Covers three ways a clip can stand: no capture row, a row that holds no fact, and a row with
// some. The first two must look alike, with no empty section left behind.
TEST_F(InspectorViewTest, TheCaptureSectionAppearsOnlyWithCaptureFacts)
{
    const Asset bare = addClip(QStringLiteral("bare.mov"));
    const Asset shutterOnly = addClip(QStringLiteral("shutter.mov"));
    const Asset shot = addClip(QStringLiteral("shot.mov"));
    write([&](db::Connection& c) {
        AssetCapture empty;
        empty.assetID = shutterOnly.id;
        // A null string, so the row exists but still has nothing to show.
        empty.shutterSpeed = QString();
        db::upsert(c, empty);
        AssetCapture capture;
        capture.assetID = shot.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.cameraModel = QStringLiteral("SONY ILCE-7SM3");
        capture.iso = 12800;
        db::upsert(c, capture);
    });
    show();
    for (const Asset& asset : {bare, shutterOnly}) {
        select({asset});
        EXPECT_EQ(child("captureSection"), nullptr) << asset.filename.toStdString();
        EXPECT_TRUE(shown("fileSection")) << "the file section is always there";
    }
    select({shot});
    ASSERT_TRUE(shown("captureSection"));
    const auto* grid = child("captureSection")->findChild<InspectorFactGrid*>();
    // The whole list is compared, so no other row may appear. The make "Sony" is not put before
    // the model, which already begins with it in capitals, and the ISO has no thousands separator.
    EXPECT_EQ(grid->facts(), (QList<InspectorFact>{{QStringLiteral("Camera"), QStringLiteral("SONY ILCE-7SM3")},
                                                   {QStringLiteral("ISO"), QStringLiteral("12800")}}));
    // The capture row has no colour profile, so the colour section is there without a profile row.
    EXPECT_EQ(single()->colorSection()->profileRow() != nullptr, false) << "no profile decided yet";
}

// Reveal shows the clip's file only inside its library; a stored path that
// leaves it is refused and logged, never shown.
TEST_F(InspectorViewTest, RevealNeverShowsAFileOutsideTheClipsLibrary)
{
    // The folder of the fixture's library, from which each case works out the path it expects, or
    // null when the path must be refused.
    const QString root = folders.path() + QStringLiteral("/Shoot");
    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const Asset clip = addClip(c.stored()); // the climbing paths write the file outside
        show({clip});
        // The fake dialogs live through all cases, so each one counts from where the last left
        // off.
        const qsizetype before = dialogs.revealed.size();
        // Set up before the click, so that a refusal is caught however soon it is logged.
        log::LogCapture capture;
        ASSERT_TRUE(single()->revealButton()->isEnabled());
        single()->revealButton()->click();
        if (const std::optional<QString> expected = c.expected(root)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
            // Both ways of writing the same place must match, so dots and doubled slashes are
            // resolved before comparing.
            EXPECT_EQ(QDir::cleanPath(dialogs.revealed.last()), *expected);
        } else {
            // A fatal check inside a called function ends only that function. The wrapper makes it
            // end this test as well.
            ASSERT_NO_FATAL_FAILURE(dialogs.expectRevealRefusedOutsideLibrary(capture, clip.filename, before));
        }
    }
}

// Locating the file takes a read in the background, so the inspector that asked may be gone when
// the answer comes. The clip asked for still has to be shown, and not the one selected since.
TEST_F(InspectorViewTest, RevealShowsTheClipsFileEvenAfterTheSelectionMovedOn)
{
    const Asset a = addClip(QStringLiteral("day1/a.mov"));
    const Asset b = addClip(QStringLiteral("b.mov"));
    const QString pathOfA = QDir::cleanPath(folders.path() + QStringLiteral("/Shoot/day1/a.mov"));
    show({a});
    single()->revealButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == 1; }, 5000));
    EXPECT_EQ(QDir::cleanPath(dialogs.revealed.first()), pathOfA);

    // The file is located in a read of the catalogue; another clip selected meanwhile does not stop it.
    single()->revealButton()->click();
    // No wait between the click and this, so the selection moves on while the file may still be
    // being located.
    select({b});
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == 2; }, 5000));
    EXPECT_EQ(QDir::cleanPath(dialogs.revealed.last()), pathOfA);

    // A clip whose library is gone from the catalogue has no file to show: nothing happens.
    AssetListItem orphan = itemOf(b);
    // Fresh ids for both the clip and its library, so the catalogue knows neither, while the item
    // still looks online and its button can be pressed.
    orphan.asset.id = QUuid::createUuid();
    orphan.asset.libraryID = QUuid::createUuid();
    view->setItems({orphan});
    single()->revealButton()->click();
    // Nothing happening cannot be waited for. The end of the attempt can, and after it the count
    // is still the 2 from before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !single()->isRevealing(); }, 5000));
    EXPECT_EQ(dialogs.revealed.size(), 2);
}

// A catalogue that cannot be read is told in one plain sentence; SQLite's own
// words ("no such table") go to the log only.
TEST_F(InspectorViewTest, RevealThatCannotReadTheCatalogueSaysSoPlainly)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    show({a});
    log::LogCapture capture;
    // With its table renamed, SQLite refuses the read with an error that names the table, which is
    // just the wording that must not reach the user.
    write([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE library RENAME TO library_away")); });
    single()->revealButton()->click();
    const bool told = QTest::qWaitFor([&] { return !dialogs.alerts.isEmpty(); }, 5000);
    // Put back before anything is asserted, since a failed ASSERT leaves the test at once and the
    // table would stay away. That is why the outcome is kept in `told` first.
    write([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE library_away RENAME TO library")); });

    ASSERT_TRUE(told);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Vellumtrove can't show this clip"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Vellumtrove can't read its catalogue right now."));
    EXPECT_TRUE(dialogs.revealed.isEmpty());
    // The log must hold the failure exactly once, with the table's name in it, so the cause can be
    // found although the alert does not give it.
    const QStringList logged = capture.messages(QStringLiteral("inspector")).filter(QStringLiteral("Locating a clip to show failed"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("library"))) << logged[0].toStdString();
}

TEST_F(InspectorViewTest, RevealThatNothingOnTheDesktopAnswersSaysSoInAnAlert)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    show({a});
    dialogs.desktopAnswers = false; // no file manager, no program for folders
    single()->revealButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.isEmpty(); }, 5000));
    // The request did go to the desktop, so it is recorded; the alert is about the lack of an
    // answer.
    EXPECT_EQ(dialogs.revealed.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Vellumtrove can't show this clip"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("No file manager answered, and no program could open the folder that holds it."));
}

// Editing depends on whether the library's folder can be reached, revealing on the availability
// stored for the clip. The two can differ for a while, and this test holds them apart. There is no
// select() between the steps: the inspector on screen must follow the change of availability
// itself.
TEST_F(InspectorViewTest, ABlockedLibraryReachesTheEditorsButNeverTheRevealButton)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    show({a});
    EXPECT_EQ(single()->blockedReason(), std::nullopt);
    // Kept through both changes, so the same tag editor has to be updated in place and not
    // replaced.
    auto* tags = child<TagEditorPlaceholder>("tagEditorPlaceholder");
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tags->assetIDs(), QList<QUuid>{a.id});
    EXPECT_TRUE(single()->reviewSection()->ratingControl()->isEnabled());

    setConnected(library, false);
    EXPECT_EQ(single()->blockedReason(), notConnected);
    EXPECT_EQ(tags->blockedReason(), notConnected);
    EXPECT_FALSE(single()->reviewSection()->ratingControl()->isEnabled());
    EXPECT_FALSE(single()->reviewSection()->notesEditor()->isEnabled());
    EXPECT_FALSE(single()->colorSection()->menuButton()->isEnabled());
    EXPECT_TRUE(single()->revealButton()->isEnabled()) << "the catalogue still has the file online";

    setConnected(library, true);
    // The editors come back without a new selection, through the refresh in setConnected().
    EXPECT_EQ(tags->blockedReason(), std::nullopt);
    EXPECT_TRUE(single()->reviewSection()->ratingControl()->isEnabled());
}

TEST_F(InspectorViewTest, TheHeaderCountsTheClipsAndAddsUpTheirDurations)
{
    // 30 and 45.4 make 75.4, shown as 1:15, and 59.5 is rounded up to 1:00. Clips without a
    // duration add nothing. When the sum is 0 there is no text at all, whether the durations are
    // unknown or zero. 3000 and 725 make 3725, which needs the form with hours.
    const struct {
        QList<std::optional<double>> durations;
        const char* total;
    } cases[] = {
        {{30, 45.4}, "1:15 total"},
        {{59.5, std::nullopt, std::nullopt}, "1:00 total"},
        {{std::nullopt, std::nullopt}, ""},
        {{0, 0}, ""},
        {{3000, 725}, "1:02:05 total"},
    };
    for (const auto& c : cases) {
        QList<AssetListItem> items;
        for (const std::optional<double>& duration : c.durations) {
            AssetListItem item;
            item.asset.id = QUuid::createUuid();
            // An item without a duration gets no media at all, which is the case where a careless
            // sum would read from an empty optional.
            if (duration) {
                item.media.emplace();
                item.media->durationSeconds = duration;
            }
            items.append(item);
        }
        // The text depends on the items alone, so these cases need no catalogue and no view.
        EXPECT_EQ(MultipleSelectionInspector::totalDurationText(items), QString::fromLatin1(c.total)) << c.total;
    }

    const Asset a = addClip(QStringLiteral("a.mov"), std::nullopt, 30);
    const Asset b = addClip(QStringLiteral("b.mov"), std::nullopt, 45.4);
    show({a, b});
    EXPECT_EQ(child<QLabel>("selectionCount")->text(), QStringLiteral("2 clips selected"));
    EXPECT_EQ(child<QLabel>("selectionTotalDuration")->text(), QStringLiteral("1:15 total"));
    // Absent and not merely hidden, which is why child() is compared with null here and shown() is
    // not used.
    EXPECT_EQ(child("clipPreview"), nullptr) << "no preview, facts or notes for a selection";
    EXPECT_EQ(child("notesEditor"), nullptr);
    EXPECT_EQ(child("fileSection"), nullptr);
    EXPECT_EQ(multiple()->colorSection()->profileRow(), nullptr);
    EXPECT_EQ(multiple()->colorSection()->menuButton()->text(), QStringLiteral("Set for all selected…"));
}

// Asks Qt's accessibility layer, as a screen reader does, and not the widgets' own properties, so
// names that a widget supplies through its own interface count too.
TEST_F(InspectorViewTest, EveryControlOfTheSingleFaceHasAnAccessibleName)
{
    const Asset a = addClip(QStringLiteral("a.mov"), 4);
    show({a});
    const struct {
        const char* objectName;
        const char* name;
    } cases[] = {
        {"playControl", "Play"},
        {"notesEditor", "Notes"},
    };
    for (const auto& c : cases) {
        QWidget* widget = child(c.objectName);
        ASSERT_TRUE(widget) << c.objectName;
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(element) << c.objectName;
        EXPECT_EQ(element->text(QAccessible::Name), QString::fromLatin1(c.name)) << c.objectName;
    }
    // The rating reports its value, also as a number.
    auto* rating = view->findChild<RatingControl*>();
    ASSERT_TRUE(rating);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(rating);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Rating"));
    EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("4 of 5"));
    // The interface for numbers is optional in Qt and null when a control does not offer it, so it
    // is checked before it is used.
    ASSERT_TRUE(element->valueInterface());
    EXPECT_EQ(element->valueInterface()->currentValue().toInt(), 4);
}

TEST_F(InspectorViewTest, TheRatingRowShowsTheCommonRatingOrMixed)
{
    // A clip with notes only has a review without a rating.
    const auto notesOnly = [this](const QString& name) {
        // The notes make the builder store a review, and the rating in it stays null.
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.notes = QStringLiteral("seen");
        return catalogue.addClip(library, clip);
    };
    // Unrated counts as a value of its own: two unrated clips agree and are not mixed, while 3 and
    // unrated differ and are. A review without a rating is the same as no review. In the mixed
    // cases the stars stay empty, so "Mixed" is what tells them from an unrated selection.
    const struct {
        const char* name;
        QList<Asset> clips;
        std::optional<int> stars;
        bool mixed;
    } cases[] = {
        {"all rated 4", {addClip("a4.mov", 4), addClip("b4.mov", 4), addClip("c4.mov", 4)}, 4, false},
        {"none rated", {addClip("x.mov"), addClip("y.mov")}, std::nullopt, false},
        {"review without rating and no review", {notesOnly("n.mov"), addClip("z.mov")}, std::nullopt, false},
        {"4 and 2", {addClip("d4.mov", 4), addClip("d2.mov", 2)}, std::nullopt, true},
        {"3 and unrated", {addClip("e3.mov", 3), addClip("e0.mov")}, std::nullopt, true},
    };
    show();
    for (const auto& c : cases) {
        select(c.clips);
        ASSERT_NE(multiple(), nullptr) << c.name;
        EXPECT_EQ(multiple()->ratingControl()->rating(), c.stars) << c.name;
        EXPECT_EQ(shown("mixedRating"), c.mixed) << c.name;
        // The label keeps its text while hidden, so the line above it is what tells whether it is
        // shown.
        EXPECT_EQ(child<QLabel>("mixedRating")->text(), QStringLiteral("Mixed"));
    }
}

// A click on a star must reach all selected clips together. Equal times of change on the clips are
// the sign of a single write, as separate writes would each bring their own.
TEST_F(InspectorViewTest, OneClickRatesTheWholeSelectionInOneWrite)
{
    const QList<Asset> clips{addClip(QStringLiteral("a.mov"), 4), addClip(QStringLiteral("b.mov"), 4), addClip(QStringLiteral("c.mov"), 4)};
    show(clips);
    RatingControl* stars = multiple()->ratingControl();
    ASSERT_EQ(stars->rating(), 4);

    // The clicks build on each other. All clips start at 4, so the first click on 4 takes the
    // rating away. The next then starts from no rating and sets 2, and the last replaces 2 by 5.
    const struct {
        int star;
        std::optional<qint64> stored;
    } clicks[] = {
        {4, std::nullopt}, // the shown common rating clears
        {2, 2},
        {5, 5},
    };
    for (const auto& click : clicks) {
        clickStar(multiple()->ratingControl(), click.star);
        // One write: the other clips are stored with the first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(clips[0]) == click.stored; }, 5000)) << click.star;
        for (const Asset& clip : clips) {
            EXPECT_EQ(storedRating(clip), click.stored) << click.star;
            // One write stamps every clip with the same time.
            EXPECT_EQ(updatedAt(clip), updatedAt(clips[0])) << click.star;
        }
        // Hands the stored values over again, so the next click starts from them.
        select(clips);
        EXPECT_EQ(multiple()->ratingControl()->rating(), click.stored) << "the stars follow the new values";
    }
}

// One clip in a disconnected library is enough to block the whole selection, including the clip
// whose own library is fine. Otherwise one click would rate some of the clips and leave out the
// others.
TEST_F(InspectorViewTest, ABlockedLibraryAnywhereInTheSelectionStopsItsEdits)
{
    const Library away = catalogue.addLibrary(QStringLiteral("Away"));
    const Asset here = addClip(QStringLiteral("here.mov"), 3);
    const Asset there1 = addClip(QStringLiteral("there1.mov"), 3, 12.0, AssetAvailability::online, &away);
    const Asset there2 = addClip(QStringLiteral("there2.mov"), 3, 12.0, AssetAvailability::online, &away);
    // Taken away before the first view is made, so the selections start out blocked.
    setConnected(away, false);

    for (const QList<Asset>& selection : {QList<Asset>{there1, there2}, QList<Asset>{here, there1, there2}}) {
        show(selection);
        ASSERT_NE(multiple(), nullptr);
        EXPECT_EQ(multiple()->blockedReason(), notConnected);
        EXPECT_FALSE(multiple()->ratingControl()->isEnabled());
        EXPECT_EQ(child<TagEditorPlaceholder>("tagEditorPlaceholder")->blockedReason(), notConnected);
        EXPECT_FALSE(multiple()->colorSection()->menuButton()->isEnabled());
        // Nothing is written, however the rating is asked for.
        clickStar(multiple()->ratingControl(), 5);
        // Goes past the disabled stars straight to the method behind them, which must refuse by
        // itself.
        multiple()->applyRating(1);
        // A write of our own, queued behind any the clicks asked for: once it is done, so are they.
        write([](db::Connection&) {});
        for (const Asset& clip : selection)
            EXPECT_EQ(storedRating(clip), 3);
    }

    // The last selection is still on screen and takes its controls back without being selected
    // again.
    setConnected(away, true);
    EXPECT_EQ(multiple()->blockedReason(), std::nullopt);
    EXPECT_TRUE(multiple()->ratingControl()->isEnabled());
    EXPECT_EQ(child<TagEditorPlaceholder>("tagEditorPlaceholder")->blockedReason(), std::nullopt);
}

TEST_F(InspectorViewTest, ARatingTheCatalogueRefusesChangesNothing)
{
    const QList<Asset> clips{addClip(QStringLiteral("a.mov"), 4), addClip(QStringLiteral("b.mov"), 2)};
    write([](db::Connection& c) {
        // Both clips already have a review, so their new rating is an UPDATE, which this trigger
        // aborts with an error that is not about a lock. Such a write is refused for good and not
        // kept to be tried again.
        c.execute(QStringLiteral("CREATE TRIGGER refuse_ratings BEFORE UPDATE ON asset_review BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    show(clips);
    clickStar(multiple()->ratingControl(), 5);
    // The refusal is shown under the stars once the write has failed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("selectionRatingError"); }, 5000));
    // Neither clip changed, so the selection was not left half rated.
    EXPECT_EQ(storedRating(clips[0]), 4);
    EXPECT_EQ(storedRating(clips[1]), 2);
    // The display goes back to what is stored: 4 and 2 have no common rating, so the stars are
    // empty again.
    EXPECT_TRUE(shown("mixedRating"));
    EXPECT_EQ(multiple()->ratingControl()->rating(), std::nullopt);
}

// Notes, a rating, a marker's removal and a marker set from the preview given while another
// program holds the catalogue's write lock are kept by the application when the user moves on
// to another clip: coming back shows them as what the clip's become (the removed marker is not
// listed, the new one is), with the line that says why they wait, and all four reach the
// catalogue and the sidecar within a try's pause of the lock's end, whatever is selected then.
TEST_F(InspectorViewTest, ReviewEditsTheLockedCatalogueCouldNotTakeAreSavedAfterAnotherClipIsSelected)
{
    const Asset a = addClip(QStringLiteral("a.mov"), 2);
    const Asset b = addClip(QStringLiteral("b.mov"));
    for (const double seconds : {5.0, 30.0}) {
        // Stored while the catalogue is still free, so there is a marker to remove once it is
        // locked.
        const AssetMarker marker{QUuid::createUuid(), a.id, seconds, QStringLiteral("highlight"), std::nullopt, test::CatalogueBuilder::at(0)};
        write([&](db::Connection& c) { LibraryRepository::insertMarker(c, marker); });
    }
    blockingWait(catalogue.repository.markersDidChange(a.id));
    show({a});
    ASSERT_TRUE(QTest::qWaitFor([&] { return single()->reviewSection()->markers().size() == 2; }, 10000));
    // A short wait on the lock, so each refused write ends soon.
    database.pool->withWriter([](db::Connection& c) { c.execute(QStringLiteral("PRAGMA busy_timeout = 200")); });
    // A second connection, outside the pool, plays the other program. BEGIN IMMEDIATE takes
    // SQLite's write lock without changing anything, so every write of the pool is refused until
    // the ROLLBACK, while the inspector can go on reading.
    db::Connection other(database.folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName), db::Connection::Mode::readWrite, 0);
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));

    QPlainTextEdit* notes = single()->reviewSection()->notesEditor();
    notes->setFocus();
    QTest::keyClicks(notes, QStringLiteral("Low tide"));
    // Lets the note's delay run out, so its first try to save meets the lock.
    clock.advance(ReviewSection::noteSaveDelay);
    const QString waitingText = QStringLiteral("Not saved yet: the catalogue is busy");
    auto* waiting = child<QLabel>("reviewWaiting");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting->isHidden(); }, 10000));
    EXPECT_EQ(waiting->text(), waitingText);
    EXPECT_TRUE(child<WrappedText>("reviewError")->isHidden()) << "said once";
    clickStar(single()->reviewSection()->ratingControl(), 4);
    // The first button belongs to the marker at 5 seconds, so the one at 30 is left.
    view->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")).constFirst()->click();
    FakeMediaPlayer* player = play();
    ASSERT_NE(player, nullptr);
    // The fake player's position is where the new marker will be set, so it is given before the
    // button is pressed.
    player->current = 12;
    QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
    // The four are the note, the rating, the removal and the new marker. Waiting for the running
    // try to end as well keeps the checks below from catching one in the middle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reviewEdits.waitingEdits().size() == 4 && !reviewEdits.isWriting(); }, 10000));
    EXPECT_EQ(reviewEdits.unsavedCount(), 4);
    // Looks up the current inspector on each call, so it can be used again after the selection has
    // gone away and come back.
    const auto listed = [&] {
        QList<double> positions;
        for (const AssetMarker& marker : single()->reviewSection()->markers())
            positions.append(marker.positionSeconds);
        return positions;
    };
    EXPECT_EQ(listed(), (QList<double>{12.0, 30.0})) << "the removal and the new marker show though they wait";
    test::keepScreenshot(*view, QStringLiteral("inspector-edits-wait.png"));
    EXPECT_EQ(view->findChildren<QToolButton*>(QStringLiteral("removeMarkerButton")).size(), 2);
    EXPECT_TRUE(child<WrappedText>("reviewError")->isHidden()) << "said once";

    select({b});
    select({a});
    // Selecting the other clip destroyed the first section and its widgets, so all of them are
    // looked up again. What the new section shows cannot come from the old one; it comes from the
    // edits the application holds.
    ReviewSection* section = single()->reviewSection();
    EXPECT_EQ(section->noteDraft(), QStringLiteral("Low tide")) << "what the clip's notes become";
    EXPECT_EQ(section->ratingControl()->rating(), 4);
    EXPECT_EQ(listed(), (QList<double>{12.0, 30.0}));
    // One state for all four, whatever their tries are doing.
    EXPECT_EQ(section->statusText(), waitingText);
    EXPECT_FALSE(child<QLabel>("reviewWaiting")->isHidden());
    EXPECT_TRUE(child<WrappedText>("reviewError")->isHidden());
    // The other clip is on show from here on, so the retry has to work without an inspector for
    // the clip it saves.
    select({b});

    other.execute(QStringLiteral("ROLLBACK"));
    // The lock is gone, but nothing is tried again until the fake clock has passed the pause
    // between tries.
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogue.storedNotes(a) == QStringLiteral("Low tide") && storedRating(a) == 4; }, 10000));
    // The wait above looks at the catalogue only. The sidecar is a file of its own, so the
    // remaining work must end before it is read.
    letWorkEnd();
    EXPECT_FALSE(reviewEdits.hasWaiting());
    const auto document = SidecarStore().read(folders.filePath(library.name) + QStringLiteral("/a.mov"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->notes, QStringLiteral("Low tide"));
    EXPECT_EQ(document->rating, 4);
    // The sidecar and the catalogue must tell the same: the marker at 5 gone, the one at 12 added
    // and the one at 30 untouched.
    EXPECT_EQ(sidecarMarkers(library, a), (QList<double>{12.0, 30.0}));
    QList<double> stored;
    for (const AssetMarker& marker : database.pool->readSync([&](db::Connection& c) { return LibraryRepository::markers(c, a.id); }))
        stored.append(marker.positionSeconds);
    EXPECT_EQ(stored, (QList<double>{12.0, 30.0}));
}

// A marker set from the preview while the drive was full is stored; the line under the
// notes that says its sidecar failed goes once the backlog has written the clip, while a
// marker the catalogue refused afterwards keeps its line.
// Stars given to a selection while another program holds the catalogue show
// as given, say that they wait, and are saved once the catalogue is free.
TEST_F(InspectorViewTest, ASelectionsRatingTheLockedCatalogueCouldNotTakeWaitsAndIsSaved)
{
    // Different ratings to begin with, so a common 5 on the stars can come only from the click.
    const QList<Asset> clips{addClip(QStringLiteral("a.mov"), 2), addClip(QStringLiteral("b.mov"), 3)};
    show(clips);
    ASSERT_NE(multiple(), nullptr);
    database.pool->withWriter([](db::Connection& c) { c.execute(QStringLiteral("PRAGMA busy_timeout = 200")); });
    db::Connection other(database.folder + QLatin1Char('/') + QLatin1String(AppDatabase::fileName), db::Connection::Mode::readWrite, 0);
    // Takes the write lock and keeps it, so the rating cannot be stored until the ROLLBACK below.
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));

    clickStar(multiple()->ratingControl(), 5);
    auto* waiting = child<QLabel>("selectionRatingWaiting");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting->isHidden() && !reviewEdits.isWriting(); }, 10000));
    EXPECT_EQ(waiting->text(), QStringLiteral("Not saved yet: the catalogue is busy"));
    // One click, but one unsaved edit for each clip.
    EXPECT_EQ(reviewEdits.unsavedCount(), 2);
    EXPECT_EQ(multiple()->ratingControl()->rating(), 5) << "the stars show what waits";
    EXPECT_TRUE(child<WrappedText>("selectionRatingError")->isHidden()) << "said once";
    // The stars already show 5 while the catalogue still has the old rating, so what is displayed
    // is the waiting edit.
    EXPECT_EQ(storedRating(clips[0]), 2);

    other.execute(QStringLiteral("ROLLBACK"));
    clock.advance(PendingReviewEdits::retryDelay);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRating(clips[0]) == 5 && storedRating(clips[1]) == 5; }, 10000));
    letWorkEnd();
    EXPECT_FALSE(reviewEdits.hasWaiting());
    // The selection has not changed, so this is the same label as before and it must have been
    // hidden in place.
    EXPECT_TRUE(waiting->isHidden());
    EXPECT_TRUE(child<WrappedText>("selectionRatingError")->isHidden());
}

// A marker can be stored while its sidecar cannot, and the message about that must go once the
// file has been written. In the second pass a later and different failure has taken the line over,
// and writing the sidecar must not clear that one.
TEST_F(InspectorViewTest, AMarkersSidecarFailureGoesOnceTheClipIsWritten)
{
    const auto backlog = std::make_shared<SidecarBacklog>();
    // Attached before the first failure, so the clip whose sidecar could not be written is noted
    // there for the second try.
    catalogue.sidecars->backlog = backlog;
    SidecarStore& store = catalogue.sidecars->store;
    for (const bool thenRefused : {false, true}) {
        SCOPED_TRACE(thenRefused ? "then a marker the catalogue refuses" : "then the retry");
        const Asset clip = addClip(thenRefused ? QStringLiteral("b.mov") : QStringLiteral("a.mov"));
        show({clip});
        FakeMediaPlayer* player = play();
        ASSERT_NE(player, nullptr);
        auto* error = child<WrappedText>("reviewError");
        ASSERT_TRUE(error);

        // Stands in for a full drive: the write reports failure and leaves the error number that
        // the message is worded from.
        store.writeBytes = [](int, const QByteArray&) {
            errno = ENOSPC;
            return false;
        };
        player->current = 4;
        QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 10000));
        EXPECT_EQ(error->text(),
                  QStringLiteral("Vellumtrove can't write next to %1. There's no space left on the drive holding it.").arg(clip.filename));
        // Writing works again from here on, so the second try below can succeed.
        store.writeBytes = nullptr;

        const QString refused = QStringLiteral("CREATE TRIGGER refuse_markers BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                    .arg(db::tableName<AssetMarker>());
        if (thenRefused) {
            // Now the catalogue itself refuses the marker at 6 seconds, and its message replaces
            // the one about the drive. The trigger is dropped once that shows.
            write([&](db::Connection& c) { c.execute(refused); });
            player->current = 6;
            QTest::mouseClick(child<QToolButton>("markMomentButton"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return error->text() == db::CatalogueFailure::unwritableText(); }, 10000));
            write([](db::Connection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_markers")); });
        }
        // Writes the sidecars of the clips the backlog still lists, as the application's later try
        // would.
        blockingWait(catalogue.sidecars->writeAgain(catalogue.repository.locator(), backlog->pending().keys()));
        // Only the marker at 4 is there. The one at 6 was refused by the catalogue, so it must not
        // turn up in the sidecar either.
        EXPECT_EQ(sidecarMarkers(library, clip), QList<double>{4});
        EXPECT_TRUE(backlog->isEmpty());
        if (thenRefused) {
            // The line must stay, which no condition can wait for. All work and events are let
            // through first, so a late clearing would have happened by now.
            letWorkEnd();
            settle();
            EXPECT_EQ(error->text(), db::CatalogueFailure::unwritableText());
            EXPECT_FALSE(error->isHidden());
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return error->isHidden(); }, 5000));
        }
    }
}

// Both faces as a person sees them. Set VT_SCREENSHOT_DIR (and run under xvfb-run) to keep the pictures.
TEST_F(InspectorViewTest, ScreenshotsOfTheSingleAndTheMultipleFace)
{
    const Asset shot = addClip(QStringLiteral("2024-06 Iceland/A001_C003_0612XY.MP4"), 4, 75.2);
    write([&](db::Connection& c) {
        // Fills in the facts the builder does not set as wanted, so the picture shows a full file
        // section and a full capture section.
        c.execute(QStringLiteral("UPDATE asset_media SET frame_rate = 23.976, bit_rate = 150000000, codec = 'hevc', "
                                 "width = 3840, height = 2160 WHERE asset_id = ?"),
                  db::args(shot.id));
        c.execute(QStringLiteral("UPDATE asset SET file_size = 1834000000 WHERE id = ?"), db::args(shot.id));
        AssetCapture capture;
        capture.assetID = shot.id;
        capture.cameraMake = QStringLiteral("Sony");
        capture.cameraModel = QStringLiteral("ILME-FX3");
        capture.lensModel = QStringLiteral("FE 24-70mm F2.8 GM II");
        capture.focalLengthMm = 24;
        capture.aperture = 2.8;
        capture.iso = 12800;
        capture.shutterSpeed = QStringLiteral("1/50");
        capture.capturedAt = QDateTime(QDate(2024, 6, 12), QTime(21, 14), Qt::UTC);
        capture.gpsLatitude = 64.0485;
        capture.gpsLongitude = -16.1794;
        capture.colorProfile = QStringLiteral("S-Log3");
        capture.colorProfileSource = ColorProfileSource::detected;
        db::upsert(c, capture);
    });
    show({shot}, QSize(320, 1240));
    // The still arrives from the thumbnail catalogue.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The preview widget may not exist yet or may still be without its picture, so both
            // are checked on every poll.
            const auto* still = view->findChild<ThumbnailImageView*>(QStringLiteral("previewThumbnail"));
            return still && !still->state().still.isNull();
        },
        10000));
    ASSERT_NE(single(), nullptr);
    // Gives the scrolled column its full height before the picture, since the facts and the still
    // have changed it.
    single()->scrollArea()->widget()->adjustSize();
    test::keepScreenshot(*view, QStringLiteral("inspector-single.png"));

    const Asset other = addClip(QStringLiteral("A001_C004_0612XY.MP4"), 2, 45.4);
    // Ratings of 4 and 2 make the picture show the "Mixed" state.
    select({shot, other});
    // Still taller than the selection's short column, so there is room left for it to be centred
    // in.
    view->resize(320, 640);
    settle();
    ASSERT_NE(multiple(), nullptr);
    EXPECT_TRUE(shown("mixedRating"));
    // Shorter than the column, the selection's inspector sits in its vertical middle.
    EXPECT_GT(multiple()->geometry().top(), 0);
    // Two pixels are allowed, as halving odd heights rounds.
    EXPECT_NEAR(multiple()->geometry().center().y(), view->rect().center().y(), 2);
    test::keepScreenshot(*view, QStringLiteral("inspector-multiple.png"));
}

} // namespace
} // namespace vt
