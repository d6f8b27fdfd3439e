/*
 * Tests the inspector's colour-profile section from its widgets down to the database and the
 * sidecar files. A test builds a section for one clip or a batch, triggers a menu action, and then
 * polls the stores, since the writes run in the background. What the section displays comes from
 * the capture handed to it, or from an edit still waiting in PendingReviewEdits, so the tests
 * check the display and the stored row separately. Failure tests make the catalogue or the folder
 * refuse writes and move a fake clock to start the retry. The last test checks layout in a narrow
 * window.
 */
#include "inspector/ColorProfileSection.h"

#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarWriter.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "tags/SearchQuery.h"
#include "support-ui/FakeClock.h"
#include "ui/PendingReviewEdits.h"
#include "ui/ColorProfileBadgeView.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>

namespace vt {
namespace {

using test::notConnected;

// Capture data holding a colour-profile decision.
AssetCapture profiled(const QUuid& id, std::optional<QString> profile, std::optional<ColorProfileSource> source = std::nullopt,
                      std::optional<double> confidence = std::nullopt, std::optional<QString> make = std::nullopt)
{
    // Arguments left out stay none, which lets a test build incomplete captures too, such as a
    // profile that has no source.
    AssetCapture capture;
    capture.assetID = id;
    capture.cameraMake = std::move(make);
    capture.colorProfile = std::move(profile);
    capture.colorProfileSource = source;
    capture.colorProfileConfidence = confidence;
    return capture;
}

class ColorProfileSectionTest : public test::UiCatalogueFixture {
protected:
    ColorProfileSectionTest()
        : library(catalogue.addLibrary(QStringLiteral("Card")))
    {
    }

    Asset addClip(const QString& name, const Library& in)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        return catalogue.addClip(in, clip);
    }
    Asset addClip(const QString& name) { return addClip(name, library); }

    // Writes the row directly through the pool, not through the repository, to set up what a clip
    // holds before the section acts on it.
    void setCapture(const AssetCapture& capture)
    {
        database.pool->writeSync([&](db::Connection& c) { db::upsert(c, capture); });
    }

    std::optional<AssetCapture> storedCapture(const Asset& asset) const
    {
        return database.pool->readSync(
            [&](db::Connection& c) { return db::fetchOne<AssetCapture>(c, QStringLiteral("WHERE asset_id = ?"), db::args(asset.id)); });
    }

    QSet<QUuid> search(const QString& text) const
    {
        return database.pool->readSync([&](db::Connection& c) { return SearchQuery(text).matchingAssetIDs(c, std::nullopt); });
    }

    // Matches the whole text, dashes and dots included. The result is null when nothing matches,
    // and the tests trigger it unchecked, so their text must be exactly the menu's.
    static QAction* action(ColorProfileSection& section, const QString& text)
    {
        for (QAction* a : section.menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Waits until the clip's stored profile and source are the expected ones.
    void expectStored(const Asset& asset, const std::optional<QString>& profile, const std::optional<ColorProfileSource>& source)
    {
        // The row is read afresh on each poll. A missing row doesn't count as a match even when no
        // profile is expected, so a cleared clip must still have its row.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto capture = storedCapture(asset);
            return capture && capture->colorProfile == profile && capture->colorProfileSource == source;
        },
                                    10000));
        // A confidence belongs to a detected or estimated profile. Once the user sets or clears
        // the profile it has to go: a clip that began as Rec.709 with 0.9 must end with none.
        EXPECT_EQ(storedCapture(asset)->colorProfileConfidence, std::nullopt);
    }

    // Waits until the clip's sidecar holds `profile` (none: no profile entry, or no sidecar).
    void expectSidecar(const Asset& asset, const std::optional<QString>& profile)
    {
        // The path is built from `library`, so this works for clips of that library and not for
        // those a test puts in another one.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const auto document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + asset.relativePath);
            const std::optional<QString> stored = document && document->colorProfile ? std::optional(document->colorProfile->value) : std::nullopt;
            return (document || !profile) && stored == profile; // a sidecar left with nothing may go
        },
                                    10000));
    }

    Library library;
};

TEST_F(ColorProfileSectionTest, TheMenuOffersTheProfilesInOrderThenClear)
{
    const Asset clip = addClip(QStringLiteral("a.mov"));
    for (const bool batch : {false, true}) {
        ColorProfileSection section(catalogue.repository, {clip.id}, {library.id}, std::nullopt, batch, nullptr);
        EXPECT_EQ(section.menuButton()->text(), batch ? QStringLiteral("Set for all selected…") : QStringLiteral("Set manually…"));
        EXPECT_TRUE(section.menuButton()->isEnabled());
        EXPECT_TRUE(section.menuButton()->toolTip().isEmpty());

        const QList<QAction*> actions = section.menu()->actions();
        // 18 profiles, a separator and the clear item make 20. This is an ASSERT because the lines
        // below index up to 19 and would run past a shorter list.
        ASSERT_EQ(actions.size(), 20);
        QStringList names;
        for (int i = 0; i < 18; ++i)
            names.append(actions[i]->text());
        EXPECT_EQ(names, (QStringList{"Rec.709", "Rec.2020", "HLG", "HDR PQ", "S-Log2", "S-Log3", "V-Log", "N-Log", "F-Log",
                                      "F-Log2", "C-Log", "C-Log2", "C-Log3", "D-Log", "D-Log M", "Log-C3", "Log-C4", "Apple Log"}));
        EXPECT_TRUE(actions[18]->isSeparator());
        EXPECT_EQ(actions[19]->text(), QStringLiteral("Clear — detect automatically"));
        for (QAction* a : actions)
            EXPECT_FALSE(a->isCheckable()) << "no item marks the current profile";
    }
}

TEST_F(ColorProfileSectionTest, TheProfileRowShowsWhatTheCatalogueHolds)
{
    // No clip with this ID is added to the catalogue: the row is built from the capture passed to
    // the constructor.
    const QUuid id = QUuid::createUuid();
    AssetCapture detected = profiled(id, QStringLiteral("S-Log3"), ColorProfileSource::detected, std::nullopt, QStringLiteral("Sony"));
    // The gamut has no field of its own here; it comes out of the raw metadata, under the key
    // colorGamut.
    detected.metadataRaw = QStringLiteral(R"({"colorGamut":"S-Gamut3.Cine"})");
    AssetCapture estimated = profiled(id, QStringLiteral("S-Log2"), ColorProfileSource::heuristic, 0.4);
    // The name looks like markup and must come back from the badge unchanged.
    AssetCapture sourceless = profiled(id, QStringLiteral("<i>Odd</i>"));
    AssetCapture noProfile = profiled(id, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Sony"));
    const struct {
        const char* name;
        std::optional<AssetCapture> capture;
        bool batch;
        bool row;
        QString profile;
        QString source;
        std::optional<QString> gamut;
    } cases[] = {
        {"detected, with a gamut", detected, false, true, "S-Log3", "read from file", QStringLiteral("S-Gamut3.Cine")},
        {"estimated", estimated, false, true, "S-Log2", "estimated from the picture", std::nullopt},
        {"no source", sourceless, false, true, "<i>Odd</i>", "", std::nullopt},
        {"capture without a profile", noProfile, false, false, {}, {}, std::nullopt},
        {"no capture row", std::nullopt, false, false, {}, {}, std::nullopt},
        {"batch form", detected, true, false, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        ColorProfileSection section(catalogue.repository, {id}, {library.id}, c.capture, c.batch, nullptr);
        // Compared before anything is looked up, because the cases without a row have no badge or
        // source label to find. Their remaining fields are never read.
        ASSERT_EQ(section.profileRow() != nullptr, c.row) << c.name;
        if (!c.row)
            continue;
        auto* badge = section.findChild<ColorProfileBadgeView*>(QStringLiteral("colorProfileBadge"));
        ASSERT_NE(badge, nullptr) << c.name;
        EXPECT_EQ(badge->badge().profile, c.profile) << c.name;
        EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("colorProfileSource"))->text(), c.source) << c.name;
        auto* gamut = section.findChild<QLabel*>(QStringLiteral("colorGamut"));
        // A missing label becomes none, so one comparison covers both a wrong gamut and a label
        // that shouldn't be there.
        EXPECT_EQ(gamut ? std::optional(gamut->text()) : std::nullopt, c.gamut) << c.name;
        if (gamut) {
            EXPECT_EQ(gamut->toolTip(), QStringLiteral("Colour gamut the camera recorded in"));
            EXPECT_TRUE(gamut->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
    // With no media record passed, nothing is known about the file's tags, and an inferred profile
    // is said to come from them.
    EXPECT_EQ(ColorProfileSection::sourceText(profiled({}, std::nullopt, ColorProfileSource::inferred), std::nullopt),
              QStringLiteral("from colour tags"));
    EXPECT_EQ(ColorProfileSection::sourceText(profiled({}, std::nullopt, ColorProfileSource::manual), std::nullopt),
              QStringLiteral("set by you"));
    // Known to carry no colour tags, an inferred profile was assumed; the other sources keep their words.
    const AssetMedia untagged{.assetID = id, .durationSeconds = 4.0};
    EXPECT_EQ(ColorProfileSection::sourceText(profiled({}, std::nullopt, ColorProfileSource::inferred), untagged),
              QStringLiteral("assumed: no colour tags"));
    EXPECT_EQ(ColorProfileSection::sourceText(profiled({}, std::nullopt, ColorProfileSource::detected), untagged),
              QStringLiteral("read from file"));
}

TEST_F(ColorProfileSectionTest, AHandSetProfileIsStoredFoundBySearchAndCleared)
{
    const Asset clip = addClip(QStringLiteral("nocapture.mov"));
    // Makes sure there is no capture row at first, so setting the profile has to create one and
    // not just change it.
    ASSERT_EQ(storedCapture(clip), std::nullopt);
    ColorProfileSection section(catalogue.repository, {clip.id}, {library.id}, std::nullopt, false, nullptr);
    EXPECT_EQ(section.profileRow(), nullptr);

    action(section, QStringLiteral("Apple Log"))->trigger();
    expectStored(clip, QStringLiteral("Apple Log"), ColorProfileSource::manual);
    // Asked once, without polling: by the time the row shows the new profile, the search must find
    // it too.
    EXPECT_TRUE(search(QStringLiteral("apple log")).contains(clip.id)) << "the clip is re-indexed with its new profile";
    expectSidecar(clip, QStringLiteral("Apple Log"));

    // The caller hands the new values back; the row then shows them.
    section.setCapture(storedCapture(clip));
    // The section began without a capture and so without a row; handing it one later must create
    // the row.
    ASSERT_NE(section.profileRow(), nullptr);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("colorProfileSource"))->text(), QStringLiteral("set by you"));

    action(section, QStringLiteral("Clear — detect automatically"))->trigger();
    // Clearing empties both the profile and the source and keeps the row, so the clip no longer
    // counts as set by hand.
    expectStored(clip, std::nullopt, std::nullopt);
    EXPECT_FALSE(search(QStringLiteral("apple log")).contains(clip.id));
    expectSidecar(clip, std::nullopt);
}

TEST_F(ColorProfileSectionTest, TheBatchFormWritesEverySelectedClip)
{
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Asset b = addClip(QStringLiteral("b.mov"));
    const Asset other = addClip(QStringLiteral("other.mov"));
    // One clip starts with a detected profile and the other has no capture row, so the batch has
    // to replace one and create the other.
    setCapture(profiled(a.id, QStringLiteral("Rec.709"), ColorProfileSource::detected, 0.9));
    ColorProfileSection section(catalogue.repository, {a.id, b.id}, {library.id, library.id}, std::nullopt, true, nullptr);
    EXPECT_EQ(section.profileRow(), nullptr);
    action(section, QStringLiteral("D-Log M"))->trigger();
    expectStored(a, QStringLiteral("D-Log M"), ColorProfileSource::manual);
    expectStored(b, QStringLiteral("D-Log M"), ColorProfileSource::manual);
    expectSidecar(a, QStringLiteral("D-Log M"));
    expectSidecar(b, QStringLiteral("D-Log M"));
    EXPECT_EQ(storedCapture(other), std::nullopt) << "a clip outside the selection is untouched";
}

// A profile chosen while the catalogue refuses writes waits, for one clip or a selection: the
// clip's row shows it as chosen, "Not saved yet" says it waits (no failure line), and once the
// catalogue takes writes it is stored and both lines go.
TEST_F(ColorProfileSectionTest, AProfileTheCatalogueCannotTakeYetShowsAsChosenAndIsSavedLater)
{
    // Declared before the edits, which are built on it, so that it is destroyed after them. Both
    // also outlive the sections made in the loop.
    test::FakeClock clock;
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "a selection" : "one clip");
        // New names for each round, so the second starts with clips that the first hasn't already
        // set to S-Log3.
        const Asset a = addClip(batch ? QStringLiteral("held-a.mov") : QStringLiteral("held.mov"));
        const Asset b = addClip(batch ? QStringLiteral("held-b.mov") : QStringLiteral("held-other.mov"));
        const AssetCapture detected = profiled(a.id, QStringLiteral("Rec.709"), ColorProfileSource::detected, 0.9);
        setCapture(detected);
        const QList<QUuid> ids = batch ? QList<QUuid>{a.id, b.id} : QList<QUuid>{a.id};
        // The edits object is what lets a refused profile wait. The single form is given the
        // detected capture; the batch form gets none, as it shows no row.
        ColorProfileSection section(catalogue.repository, ids, {library.id}, batch ? std::nullopt : std::optional(detected), batch,
                                    nullptr, nullptr, &edits);
        auto* error = section.findChild<WrappedText*>(QStringLiteral("colorProfileError"));
        // Has to come before the trigger, or the first attempt could succeed and nothing would
        // wait.
        setCatalogueWritable(false);
        action(section, QStringLiteral("S-Log3"))->trigger();
        // Both conditions matter: something is waiting and no write is running, so the first
        // attempt has been made and turned down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));
        // Lets events still queued for the section arrive before its lines are looked at.
        QCoreApplication::processEvents();
        // The count goes by clip, not by choice: 1 for the single form, 2 for the selection.
        EXPECT_EQ(edits.unsavedCount(), ids.size());
        EXPECT_FALSE(section.waitingLine()->isHidden());
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        if (!batch) {
            ASSERT_NE(section.profileRow(), nullptr);
            EXPECT_EQ(section.findChild<ColorProfileBadgeView*>(QStringLiteral("colorProfileBadge"))->badge().profile, QStringLiteral("S-Log3"));
            EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("colorProfileSource"))->text(), QStringLiteral("set by you"));
        }
        // The catalogue still has the old profile, so the S-Log3 that the single form shows comes
        // from the waiting edit and not from a stored row.
        EXPECT_EQ(storedCapture(a)->colorProfile, QStringLiteral("Rec.709"));

        setCatalogueWritable(true);
        // Moves the clock on by the whole retry delay, which makes the retry due at once instead
        // of after a real wait.
        clock.advance(PendingReviewEdits::retryDelay);
        expectStored(a, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        if (batch)
            expectStored(b, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        // The row can match while the edits are still finishing the write, so the test waits for
        // them, then for remaining work and queued events, before it expects both lines to be
        // gone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.isWriting(); }, 10000));
        letWorkEnd();
        QCoreApplication::processEvents();
        EXPECT_TRUE(section.waitingLine()->isHidden());
        EXPECT_TRUE(error->isHidden()) << error->text().toStdString();
        EXPECT_EQ(edits.unsavedCount(), 0);
    }
}

// A profile that waited and then could not be saved whole says why once its late write ends:
// a folder that takes no sidecar (the catalogue holds the profile), or a catalogue that
// refuses it for good (the stored profile shows again), which a section opened on the clip
// afterwards says too.
TEST_F(ColorProfileSectionTest, AProfileThatWaitedAndThenFailedSaysWhy)
{
    test::FakeClock clock;
    PendingReviewEdits edits(catalogue.repository, catalogue.tags, clock);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the catalogue refuses it" : "its folder takes no sidecar");
        const Asset clip = addClip(refused ? QStringLiteral("refused.mov") : QStringLiteral("read-only.mov"));
        const AssetCapture detected = profiled(clip.id, QStringLiteral("Rec.709"), ColorProfileSource::detected, 0.9);
        setCapture(detected);
        // Passes the same `detected` capture at each call, so anything a second section knows
        // about the failure must come from the shared edits.
        const auto open = [&] {
            return std::make_unique<ColorProfileSection>(catalogue.repository, QList<QUuid>{clip.id}, QList<QUuid>{library.id}, detected, false,
                                                         nullptr, nullptr, &edits);
        };
        auto section = open();
        auto* error = section->findChild<WrappedText*>(QStringLiteral("colorProfileError"));
        setCatalogueWritable(false);
        action(*section, QStringLiteral("S-Log3"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edits.hasWaiting() && !edits.isWriting(); }, 10000));

        // From here the catalogue can be written again but the save still fails: either changes to
        // the asset_capture table are refused, or the library's folder takes no sidecar. The
        // result is kept to the end of the round, past the late write.
        const auto readOnly = freeTheCatalogueToFail(refused ? "asset_capture" : nullptr, folders.filePath(library.name));
        clock.advance(PendingReviewEdits::retryDelay);
        // Unlike the first wait, this one wants nothing left waiting: a write that fails for good
        // leaves the queue instead of being tried again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !edits.hasWaiting() && !edits.isWriting(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(section->waitingLine()->isHidden());
        ASSERT_FALSE(error->isHidden()) << "nothing says the profile was not saved whole";
        if (refused) {
            refuseChangesTo("asset_capture", false);
            // Compares the whole row, so the source and the 0.9 confidence must have survived as
            // well as the name.
            EXPECT_EQ(storedCapture(clip), detected);
            EXPECT_EQ(section->findChild<ColorProfileBadgeView*>(QStringLiteral("colorProfileBadge"))->badge().profile, QStringLiteral("Rec.709"));
            // Copied before the section is replaced, since the label that holds the text goes with
            // it.
            const QString said = error->text();
            // The new section is built before the old one is destroyed. The label found earlier
            // belonged to the old one, so `error` has to be looked up again.
            section = open();
            error = section->findChild<WrappedText*>(QStringLiteral("colorProfileError"));
            EXPECT_FALSE(error->isHidden()) << "said until the clip's next edit";
            EXPECT_EQ(error->text(), said);
        } else {
            EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't write next to read-only.mov. The location may be read-only."));
            // A refused sidecar doesn't undo the change in the catalogue: the profile is stored as
            // set by hand even though the line reports a failure.
            expectStored(clip, QStringLiteral("S-Log3"), ColorProfileSource::manual);
        }
    }
}

// A profile stored while the drive was full says so until every selected clip's sidecar
// has been written again.
TEST_F(ColorProfileSectionTest, ASidecarFailureLineGoesOnceEverySelectedClipIsWritten)
{
    // Shared with the catalogue's sidecar writer and put in place before the first write, so the
    // failed sidecars can be kept for later.
    const auto backlog = std::make_shared<SidecarBacklog>();
    catalogue.sidecars->backlog = backlog;
    SidecarStore& store = catalogue.sidecars->store;
    const Asset a = addClip(QStringLiteral("a.mov"));
    const Asset b = addClip(QStringLiteral("b.mov"));
    ColorProfileSection section(catalogue.repository, {a.id, b.id}, {library.id, library.id}, std::nullopt, true, nullptr);
    auto* error = section.findChild<WrappedText*>(QStringLiteral("colorProfileError"));
    ASSERT_NE(error, nullptr);

    // Stands in for the store's own writing and fails as a full drive would. errno has to be set,
    // because the ending of the line checked below comes from it.
    store.writeBytes = [](int, const QByteArray&) {
        errno = ENOSPC;
        return false;
    };
    action(section, QStringLiteral("D-Log M"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 10000));
    EXPECT_TRUE(error->text().endsWith(QStringLiteral(". There's no space left on the drive holding it."))) << error->text().toStdString();
    // The catalogue takes the profile although no sidecar could be written, which leaves just the
    // files to catch up.
    expectStored(b, QStringLiteral("D-Log M"), ColorProfileSource::manual);
    // With the hook empty the store writes files itself again; the calls to writeAgain below
    // depend on it.
    store.writeBytes = nullptr;

    // Waits for the task to finish, so the attempt to write the sidecar is over when this returns.
    const auto writeAgain = [&](const Asset& clip) {
        blockingWait(catalogue.sidecars->writeAgain(catalogue.repository.locator(), {clip.id}));
    };
    writeAgain(a);
    expectSidecar(a, QStringLiteral("D-Log M"));
    // A line hidden too early might be hidden by an event still on its way. Letting work and
    // events run out first gives the next check its meaning.
    letWorkEnd();
    QCoreApplication::processEvents();
    EXPECT_FALSE(error->isHidden()) << "b's sidecar still waits";
    writeAgain(b);
    expectSidecar(b, QStringLiteral("D-Log M"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return error->isHidden(); }, 5000));
}

TEST_F(ColorProfileSectionTest, TheMenuIsClosedWhileAnyLibraryIsBlocked)
{
    const Library away = catalogue.addLibrary(QStringLiteral("Away"));
    const Asset here = addClip(QStringLiteral("here.mov"));
    const Asset there = addClip(QStringLiteral("there.mov"), away);
    LibraryAvailability availability(catalogue.repository, nullptr);
    // The first refresh runs while both folders are in place, so the three sections start out
    // open.
    blockingWait(availability.refresh());

    ColorProfileSection single(catalogue.repository, {there.id}, {away.id}, std::nullopt, false, &availability);
    ColorProfileSection mixed(catalogue.repository, {here.id, there.id}, {library.id, away.id}, std::nullopt, true, &availability);
    ColorProfileSection unaffected(catalogue.repository, {here.id}, {library.id}, std::nullopt, false, &availability);
    for (ColorProfileSection* section : {&single, &mixed, &unaffected})
        EXPECT_TRUE(section->menuButton()->isEnabled());

    const QString stash = folders.filePath(QStringLiteral("stash"));
    // Renaming the folder makes the library look disconnected. The sections learn of it through
    // the refresh that follows, not from the rename itself.
    ASSERT_TRUE(QDir().rename(folders.filePath(away.name), stash));
    blockingWait(availability.refresh());
    // `mixed` has one clip in each library; a single missing library is enough to close the menu
    // for the whole selection.
    for (ColorProfileSection* section : {&single, &mixed}) {
        EXPECT_FALSE(section->menuButton()->isEnabled());
        EXPECT_EQ(section->menuButton()->toolTip(), PlainText::toolTip(notConnected));
        EXPECT_EQ(section->blockedReason(), notConnected);
    }
    EXPECT_TRUE(unaffected.menuButton()->isEnabled());

    // Even a choice reaching a blocked section writes nothing.
    mixed.applyProfile(QStringLiteral("HLG"));
    letWorkEnd();
    // This clip's own library is connected, so an empty result shows that the whole batch was held
    // back and not just the clip that is away.
    EXPECT_EQ(storedCapture(here), std::nullopt);

    // Putting the folder back and refreshing must reopen the same section and remove its tooltip,
    // without building a new one.
    ASSERT_TRUE(QDir().rename(stash, folders.filePath(away.name)));
    blockingWait(availability.refresh());
    EXPECT_TRUE(mixed.menuButton()->isEnabled());
    EXPECT_TRUE(mixed.menuButton()->toolTip().isEmpty());
}

TEST_F(ColorProfileSectionTest, AProfileOfAnyLengthStaysWithinTheColumn)
{
    // A sidecar's profile is any text: the badge is cut with an ellipsis to the column and
    // shows the whole on hover; a screen reader still hears all of it. Normal names show whole.
    const QUuid id = QUuid::createUuid();
    const struct {
        const char* what;
        AssetCapture capture;
        bool cut;
    } cases[] = {
        {"a normal name", profiled(id, QStringLiteral("S-Log3"), ColorProfileSource::detected), false},
        {"a normal guess", profiled(id, QStringLiteral("Log"), ColorProfileSource::heuristic, 0.4, QStringLiteral("Sony")), false},
        {"20,000 characters", profiled(id, QString(20000, QLatin1Char('W')), ColorProfileSource::detected), true},
        {"a long name with spaces", profiled(id, QStringLiteral("wide angle log ").repeated(500), ColorProfileSource::manual), true},
        {"wide characters, guessed", profiled(id, QString(20000, QChar(0x4E00)), ColorProfileSource::heuristic, 0.7), true},
        {"markup", profiled(id, QStringLiteral("<b>HLG</b><img src=\"file:///etc/passwd\">").repeated(300)), true},
        {"ampersands", profiled(id, QStringLiteral("&S-Log3 && ").repeated(300), ColorProfileSource::inferred), true},
        {"line breaks", profiled(id, QStringLiteral("Rec.709\n").repeated(300), ColorProfileSource::detected), true},
    };
    const int width = 320;
    // The window belongs to the caller and owns the layout and the section, so the returned
    // pointer is good for as long as that window lives. With no margins the section gets the full
    // 320 pixels.
    const auto column = [&](const std::optional<AssetCapture>& capture, QWidget& window) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* section = new ColorProfileSection(catalogue.repository, {id}, {library.id}, capture, false, nullptr);
        layout->addWidget(section);
        layout->addStretch(1);
        window.resize(width, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return section;
    };
    const QString ellipsis(QChar(0x2026));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget normal;
        // A copy of the case with just the name changed to Log. Source and confidence stay the
        // same, so a wider minimum can come only from the long name.
        AssetCapture normalName = c.capture;
        normalName.colorProfile = QStringLiteral("Log");
        const int leastOfANormalName = column(normalName, normal)->minimumSizeHint().width();
        QWidget window;
        ColorProfileSection* section = column(c.capture, window);
        auto* view = section->findChild<ColorProfileBadgeView*>(QStringLiteral("colorProfileBadge"));
        ASSERT_NE(view, nullptr);
        EXPECT_LE(section->minimumSizeHint().width(), leastOfANormalName) << "the badge never widens the column";
        // The preferred width may exceed the column but is held to 640 pixels; without a limit,
        // 20,000 characters would ask for far more than a screen.
        EXPECT_LE(window.sizeHint().width(), 2 * width) << "a splitter sizing the inspector by it would give it the window";
        EXPECT_EQ(window.width(), width);
        // The badge's rectangle in window coordinates. QRect::right() is the last pixel inside, so
        // for a width of 320 the limit is 319.
        const QRect badge(view->mapTo(&window, QPoint()), view->size());
        EXPECT_GE(badge.left(), 0);
        EXPECT_LE(badge.right(), width - 1);
        EXPECT_LE(view->sizeHint().width(), 2 * width);

        const QString caption = view->badge().caption();
        // Accessibility gets the caption uncut, whatever the column leaves visible.
        EXPECT_EQ(view->accessibleName(), caption);
        EXPECT_EQ(view->accessibleDescription(), view->badge().helpText());
        if (c.cut) {
            const QString shown = view->shownCaption();
            EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.right(8).toStdString();
            EXPECT_GT(shown.size(), 1) << "the name's start shows";
            // Dropping the last character removes the ellipsis, and the rest must be the start of
            // the caption. The caption goes through oneLine first because the badge shows it that
            // way: "Rec.709\n" repeated has a break after each seven characters.
            EXPECT_TRUE(PlainText::oneLine(caption).startsWith(shown.chopped(1))) << "on one line, line breaks marked";
            // The tooltip is rich text, so the caption is looked for in its escaped form;
            // `&S-Log3` stands there as `&amp;S-Log3`.
            EXPECT_TRUE(view->toolTip().contains(caption.toHtmlEscaped())) << "the whole text on hover";
            EXPECT_TRUE(view->toolTip().contains(view->badge().helpText().toHtmlEscaped())) << "and what decided it";
            EXPECT_FALSE(view->toolTip().contains(QLatin1String("<img"))) << "markup is escaped, never rendered";
        } else {
            EXPECT_EQ(view->shownCaption(), caption);
            EXPECT_EQ(view->toolTip(), PlainText::toolTip(view->badge().helpText()));
            // The badge's size is fractional and a widget's is whole, so it is rounded up: a width
            // of 41.2 needs 42 pixels, and rounding down would cut the edge.
            const QSizeF whole = view->badge().size(ColorProfileBadge::font(view->font()));
            EXPECT_EQ(view->size(), QSize(int(std::ceil(whole.width())), int(std::ceil(whole.height()))));
        }

        test::keepScreenshot(
            window, QStringLiteral("colour-profile-column-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));
        // A badge that painted nothing would leave a plain background, which has too few colours
        // to pass.
        EXPECT_GT(test::colourCount(view->grab()), 2) << "the badge is drawn";
        // A narrower column cuts it anew.
        if (c.cut) {
            // Taken before the window shrinks from 320 to 260 pixels. The layout may follow later,
            // so the test waits for the view to become narrower than it was, then expects a
            // shorter text that still ends in an ellipsis.
            const QString before = view->shownCaption();
            window.resize(width - 60, 300);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->width() < badge.width(); }));
            EXPECT_TRUE(view->shownCaption().endsWith(ellipsis));
            EXPECT_LT(view->shownCaption().size(), before.size());
        }
    }
}

} // namespace
} // namespace vt
