/*
 * Drives ClipPlayerModel with a scripted file look-up, a fake media player and recorded access
 * calls, so that each step of a load can be seen and ordered. A load asks the locator for the
 * clip's path, starts access to that path and makes a player; unloading drops the player and stops
 * the access. The locator and the access functions write into one shared event list, which shows
 * their relative order. Look-ups can be held and released by clip, which lets loads overlap or
 * outlast the model. The two tests on stored paths and links use the real ClipLocator over a
 * scratch catalogue instead.
 */
#include "inspector/ClipPlayerModel.h"

#include "catalogue/RecordMappings.h"
#include "platform/LogCapture.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/db/DatabaseError.h"
#include "ui/ClipReveal.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeMediaPlayer.h"
#include "support/LinkShapes.h"
#include "support/ScratchEnvironment.h"
#include "support/StoredPathCases.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <map>

namespace vt {
namespace {

using test::FakeMediaPlayer;

/// Answers file look-ups: at once, or held until the test releases them.
class Locator {
public:
    /// The path returned for a clip (none: the library is not in the catalogue).
    std::map<QUuid, std::optional<QString>> paths;
    /// Clips whose look-up fails with this error.
    std::map<QUuid, QString> failures;
    /// Clips whose look-up fails with the catalogue's own error of this text.
    std::map<QUuid, QString> catalogueFailures;
    /// While set, look-ups wait for release().
    bool hold = false;
    // Counts look-ups as they begin, so held and failing ones count too.
    int asked = 0;
    // Optional log shared with the access functions; while it is null, look-ups are not recorded.
    std::vector<QString>* events = nullptr;

    // Gives the model a coroutine that reads this object's maps when it runs, not when it is made.
    // A test can therefore change paths or failures between loads. The Locator must outlive the
    // look-ups that are still held.
    ClipPlayerModel::FileLocator function()
    {
        return [this](Asset asset) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            if (events)
                events->push_back(QStringLiteral("locate ") + asset.filename);
            if (hold) {
                auto promise = std::make_shared<QPromise<void>>();
                // Filed before the coroutine suspends, so release() finds the entry as soon as the
                // load has been started.
                m_waiting.emplace(asset.id, promise);
                QFuture<void> gate = promise->future();
                co_await gate;
            }
            // Failures are looked up after the gate, so a held look-up can still be made to fail
            // before its release. This map is checked before the catalogue's: a clip listed in
            // both fails with the access error.
            if (auto failure = failures.find(asset.id); failure != failures.end())
                throw SecurityScopedAccess::AccessError::bookmarkResolutionFailed(failure->second);
            if (auto failure = catalogueFailures.find(asset.id); failure != catalogueFailures.end())
                throw db::DatabaseError(11, 11, failure->second);
            // A clip that was never registered makes at() throw std::out_of_range, whereas a
            // registered clip with an empty optional is the answer for a missing library.
            co_return paths.at(asset.id);
        };
    }

    /// Lets the held look-up of one clip answer.
    void release(const QUuid& id)
    {
        // Takes one waiting look-up out of the map, so a second release of the same clip needs a
        // second look-up. An empty node means nothing was waiting, and the test fails here instead
        // of dereferencing it.
        auto node = m_waiting.extract(id);
        ASSERT_FALSE(node.empty());
        // A QPromise has to be started before it can finish; finishing completes the future the
        // coroutine awaits.
        node.mapped()->start();
        node.mapped()->finish();
        // The coroutine resumes through the event loop and may post further events, so a few
        // rounds let the load run to its end before the caller checks anything.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private:
    // A multimap, because the same clip may be asked for again while its earlier look-up is still
    // held.
    std::multimap<QUuid, std::shared_ptr<QPromise<void>>> m_waiting;
};

// Holds a model wired to the fakes and two online clips, a and b, with known paths. The lambdas
// capture the fixture itself, so changing grantAccess or the locator affects a model that already
// exists.
class ClipPlayerModelTest : public ::testing::Test {
protected:
    ClipPlayerModelTest()
    {
        locator.events = &events;
        a = clip(QStringLiteral("a.mov"));
        b = clip(QStringLiteral("b.mov"));
    }

    // Each call makes a new clip and library id, so two clips of the same name stay distinct. The
    // path is registered for unavailable clips as well, which shows that a missing player is due
    // to the availability and not to a missing path.
    Asset clip(const QString& name, AssetAvailability availability = AssetAvailability::online)
    {
        Asset asset;
        asset.id = QUuid::createUuid();
        asset.libraryID = QUuid::createUuid();
        asset.filename = name;
        asset.relativePath = name;
        asset.availability = availability;
        locator.paths[asset.id] = QStringLiteral("/footage/") + name;
        return asset;
    }

    // The start function reports grantAccess as it is at the moment of the call. A refused start
    // is still listed in started, so that list holds attempts, not granted accesses.
    ClipPlayerModel::FileAccess access()
    {
        return {[this](const QString& path) {
                    events.push_back(QStringLiteral("start ") + path);
                    started.append(path);
                    return grantAccess;
                },
                [this](const QString& path) {
                    events.push_back(QStringLiteral("stop ") + path);
                    stopped.append(path);
                }};
    }

    /// Starts a load without waiting for it.
    void startLoad(const Asset& asset)
    {
        // A QCoro task runs at once up to its first suspension and goes on after its Task object
        // is gone. Dropping the handle therefore leaves the load waiting at the locator's gate.
        QCoro::Task<void> loading = model->load(asset, locator.function());
        Q_UNUSED(loading);
        QCoreApplication::processEvents();
    }
    // Runs an event loop until the load has ended, so it must not be used while the locator holds
    // look-ups: nothing would release them.
    void load(const Asset& asset) { QCoro::waitFor(model->load(asset, locator.function())); }

    // Returns null when there is no player. The size check does not stop the test, since a
    // function with a return value cannot use a fatal assertion.
    FakeMediaPlayer* onlyPlayer() const
    {
        EXPECT_EQ(players->alive.size(), 1u);
        return players->alive.empty() ? nullptr : players->alive.front();
    }

    std::vector<QString> events;
    QStringList started;
    QStringList stopped;
    bool grantAccess = true;
    Locator locator;
    std::shared_ptr<FakeMediaPlayer::Log> players = std::make_shared<FakeMediaPlayer::Log>();
    // Declared after the logs, the locator and the player log, and so destroyed before them: a
    // model that is still loaded calls the stop function from its destructor, which writes to
    // those members.
    std::unique_ptr<ClipPlayerModel> model =
        std::make_unique<ClipPlayerModel>(FakeMediaPlayer::factory(players), access());
    Asset a;
    Asset b;
};

// A first load ends with one paused player, one started access and a single playerChanged signal.
TEST_F(ClipPlayerModelTest, LoadingMakesAPausedPlayerUnderAccessAndALoadedClipStaysAsItIs)
{
    QSignalSpy playerChanges(model.get(), &ClipPlayerModel::playerChanged);
    load(a);

    ASSERT_NE(model->player(), nullptr);
    EXPECT_EQ(players->madeFor, QStringList{QStringLiteral("/footage/a.mov")});
    EXPECT_FALSE(onlyPlayer()->playing);
    EXPECT_EQ(model->loadedAssetID(), a.id);
    EXPECT_EQ(model->scopedPath(), QStringLiteral("/footage/a.mov"));
    EXPECT_EQ(started, QStringList{QStringLiteral("/footage/a.mov")});
    EXPECT_EQ(playerChanges.count(), 1);

    // Loading the same clip again neither asks for its file nor touches the playing player.
    onlyPlayer()->play();
    // The locator's count stays at 1, so the model recognises the clip by its id before it asks
    // for a path.
    load(a);
    EXPECT_EQ(locator.asked, 1);
    EXPECT_EQ(players->madeFor.size(), 1);
    EXPECT_TRUE(onlyPlayer()->playing);
    EXPECT_EQ(onlyPlayer()->pauses, 0);
}

// Access to the old file ends before the new path is even looked up, so two clips are not held
// open at once during a slow look-up.
TEST_F(ClipPlayerModelTest, ANewClipLetsTheOldOneGoBeforeItsFileIsAskedFor)
{
    load(a);
    FakeMediaPlayer* first = onlyPlayer();
    first->play();
    // Drops the entries of the first load, leaving only the switch from a to b to compare.
    events.clear();

    load(b);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("stop /footage/a.mov"), QStringLiteral("locate b.mov"),
                                            QStringLiteral("start /footage/b.mov")}));
    EXPECT_EQ(players->destroyed, 1);
    EXPECT_EQ(onlyPlayer()->path, QStringLiteral("/footage/b.mov"));
    EXPECT_EQ(model->loadedAssetID(), b.id);
    EXPECT_EQ(model->scopedPath(), QStringLiteral("/footage/b.mov"));
}

// The parameter tells whether the look-up of the earlier clip is released first.
class OverlappingLoadsTest : public ClipPlayerModelTest, public ::testing::WithParamInterface<bool> {};

// Both look-ups are held, then released in either order. With a released first, its load has to
// notice that b was asked for meanwhile; with b first, the late answer for a must not replace a
// loaded b.
TEST_P(OverlappingLoadsTest, TheClipAskedForLastWinsWhicheverLookUpEndsFirst)
{
    const bool earlierEndsFirst = GetParam();
    locator.hold = true;
    startLoad(a);
    startLoad(b);
    if (earlierEndsFirst) {
        locator.release(a.id);
        locator.release(b.id);
    } else {
        locator.release(b.id);
        locator.release(a.id);
    }

    EXPECT_EQ(model->loadedAssetID(), b.id);
    EXPECT_EQ(players->madeFor, QStringList{QStringLiteral("/footage/b.mov")});
    EXPECT_EQ(started, QStringList{QStringLiteral("/footage/b.mov")});
    // The overtaken load never started access to its file, so there is nothing to stop until b is
    // unloaded.
    EXPECT_TRUE(stopped.isEmpty());
    model->unload();
    EXPECT_EQ(stopped, QStringList{QStringLiteral("/footage/b.mov")});
}

INSTANTIATE_TEST_SUITE_P(EitherOrder, OverlappingLoadsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EarlierEndsFirst" : "LaterEndsFirst"; });

// The look-up is still waiting when its load loses its purpose, first through unload() and then
// through the end of the model. The late answer must not make a player or start an access that
// nobody would stop.
TEST_F(ClipPlayerModelTest, ALoadEndingAfterUnloadOrAfterTheModelWentAwayHoldsNothing)
{
    locator.hold = true;
    startLoad(a);
    model->unload();
    locator.release(a.id);
    EXPECT_EQ(model->player(), nullptr);
    EXPECT_EQ(model->loadedAssetID(), std::nullopt);
    EXPECT_TRUE(players->madeFor.isEmpty());
    EXPECT_TRUE(started.isEmpty());

    startLoad(b);
    // The coroutine of this load is still suspended here. Its gate belongs to the fixture's
    // locator, so it can be released after the model is gone.
    model.reset();
    locator.release(b.id);
    EXPECT_TRUE(players->madeFor.isEmpty());
    EXPECT_TRUE(started.isEmpty());
}

// The loaded id is set even without a player, which marks the clip as dealt with and keeps later
// loads from asking again. A failed look-up differs: it leaves the id empty.
TEST_F(ClipPlayerModelTest, UnavailableClipsEndLoadedWithoutAPlayerUntilUnloaded)
{
    const Asset offline = clip(QStringLiteral("offline.mov"), AssetAvailability::offline);
    const Asset missing = clip(QStringLiteral("missing.mov"), AssetAvailability::missing);
    Asset orphan = clip(QStringLiteral("orphan.mov"));
    locator.paths[orphan.id] = std::nullopt; // its library row is gone

    log::LogCapture capture;
    for (const Asset& asset : {offline, missing, orphan}) {
        SCOPED_TRACE(asset.filename.toStdString());
        const int askedBefore = locator.asked;
        load(asset);
        EXPECT_EQ(model->player(), nullptr);
        EXPECT_EQ(model->loadedAssetID(), asset.id);
        // Offline and missing clips are turned away by their availability alone, with 0 look-ups;
        // the orphan counts as online, so its missing library shows only after 1 look-up.
        EXPECT_EQ(locator.asked - askedBefore, asset.availability == AssetAvailability::online ? 1 : 0);

        // Even if the clip came back, a second load changes nothing.
        locator.paths[asset.id] = QStringLiteral("/footage/back.mov");
        // The count is still measured from before the first load, so an expected 1 for the orphan
        // means that this second load added none.
        load(asset);
        EXPECT_EQ(model->player(), nullptr);
        EXPECT_EQ(locator.asked - askedBefore, asset.availability == AssetAvailability::online ? 1 : 0);
    }
    EXPECT_TRUE(started.isEmpty());
    // A clip that is merely away is an expected state and leaves no entry in the log.
    EXPECT_TRUE(capture.messages(QStringLiteral("player")).isEmpty());
}

// Because the loaded id stays empty after a failure, loading the same clip again is a real second
// attempt, and the look-up count goes from 1 to 2.
TEST_F(ClipPlayerModelTest, AFailedLookUpIsLoggedLeavesTheModelEmptyAndIsTriedAgain)
{
    locator.failures[a.id] = QStringLiteral("the drive is gone");
    log::LogCapture capture;
    load(a);

    EXPECT_EQ(model->player(), nullptr);
    EXPECT_EQ(model->loadedAssetID(), std::nullopt);
    EXPECT_EQ(capture.messages(QStringLiteral("player")),
              QStringList{QStringLiteral("Could not load a.mov: Could not reopen this folder: the drive is gone")});

    locator.failures.clear();
    load(a);
    EXPECT_EQ(locator.asked, 2);
    EXPECT_NE(model->player(), nullptr);
}

// A look-up that fails says why in the player's place: our own refusal in its
// words, a catalogue that cannot be read in one plain sentence. The log has the
// whole text either way.
TEST_F(ClipPlayerModelTest, AFailedLookUpSaysWhyInPlainWords)
{
    struct Case {
        const char* name;
        bool catalogue; ///< the catalogue's own error, else ours
        QString error;
        QString shown;
    };
    const Case cases[] = {
        {"folder", false, QStringLiteral("the drive is gone"), QStringLiteral("Could not reopen this folder: the drive is gone")},
        {"catalogue", true, QStringLiteral("database disk image is malformed"), QStringLiteral("Vellumtrove can't read its catalogue right now.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->unload();
        // Both maps must be emptied: the locator checks the access failures first, so an entry
        // left from the folder case would hide the catalogue's error.
        locator.failures.clear();
        locator.catalogueFailures.clear();
        (c.catalogue ? locator.catalogueFailures : locator.failures)[a.id] = c.error;
        log::LogCapture capture;
        load(a);
        EXPECT_EQ(model->player(), nullptr);
        EXPECT_EQ(model->loadError(), c.shown);
        const QStringList logged = capture.messages(QStringLiteral("player"));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Could not load a.mov: ")));
        // In the catalogue case the shown sentence leaves out the database's own text, so the log
        // is the one place where it can be found.
        EXPECT_TRUE(logged.first().endsWith(c.error));
    }
}

// Through the catalogue's locator: a stored path that leaves the library makes
// no player and starts no access, and the refusal is logged.
TEST_F(ClipPlayerModelTest, NoPlayerForAFileOutsideTheClipsLibrary)
{
    // Declared before the database, so the scratch folder is still there when the database closes.
    test::ScratchDataHome home;
    const AppDatabase database{home.makeCatalogueFolder()};
    QTemporaryDir folders;
    const QString root = folders.path() + QStringLiteral("/Library");
    ASSERT_TRUE(QDir().mkpath(root));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Library library{QUuid::createUuid(), QStringLiteral("L"), SecurityScopedAccess::makeBookmark(root), root, std::nullopt,
                          true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
    database.pool->writeSync([&](db::Connection& db) { db::insert(db, library); });

    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        const QString stored = c.stored();
        const Asset asset{QUuid::createUuid(), library.id, MediaKind::video, stored, stored.section(QLatin1Char('/'), -1),
                          QStringLiteral("fp"), 1, now, AssetAvailability::online, now, now, now, now, std::nullopt, SyncState::local};
        database.pool->writeSync([&](db::Connection& db) { db::insert(db, asset); });
        model->unload();
        // The player log and the access list grow over all cases, so each case compares with the
        // counts taken just before its load.
        const qsizetype made = players->madeFor.size();
        const qsizetype accessed = started.size();
        log::LogCapture capture;
        QCoro::waitFor(model->load(asset, ClipLocator(database)));
        // An expected path means the stored one stays inside the library and plays; no path means
        // the load has to be refused.
        if (const std::optional<QString> expected = c.expected(root)) {
            ASSERT_EQ(players->madeFor.size(), made + 1);
            EXPECT_EQ(players->madeFor.last(), *expected);
            EXPECT_EQ(model->loadedAssetID(), asset.id);
            EXPECT_TRUE(model->loadError().isEmpty());
        } else {
            EXPECT_EQ(model->player(), nullptr);
            // The preview shows why in the player's place.
            EXPECT_EQ(model->loadError(), QStringLiteral("The clip\u2019s stored path leads outside its library."));
            EXPECT_EQ(players->madeFor.size(), made);
            EXPECT_EQ(started.size(), accessed);
            EXPECT_EQ(capture.messages(QStringLiteral("player")),
                      QStringList{QStringLiteral("Could not load %1: The clip\u2019s stored path leads outside its library.").arg(asset.filename)});
        }
    }
}

// A folder or the file replaced by a link after the scan: the player is never
// made for what the link points to, and the file manager is never asked to
// show it; the user is told why in both places. A library whose own folder is
// a link plays and shows its clips as ever.
TEST_F(ClipPlayerModelTest, NoPlayerAndNoRevealThroughALink)
{
    test::ScratchDataHome home;
    const AppDatabase database{home.makeCatalogueFolder()};
    const QString refusal =
        QStringLiteral("The clip\u2019s path now passes through a symbolic link; Vellumtrove doesn\u2019t follow links in a library.");
    for (const test::LinkShape& shape : test::linkShapes) {
        SCOPED_TRACE(shape.name);
        QTemporaryDir base;
        test::LinkedLibrary made;
        // The helper's fatal assertions would end only the helper; this macro ends the test too,
        // before it uses a half-built folder.
        ASSERT_NO_FATAL_FAILURE(test::makeLinkShape(shape, base.path(), made));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const Library library{QUuid::createUuid(), QStringLiteral("L"), SecurityScopedAccess::makeBookmark(made.root), made.root,
                              std::nullopt, true, 1800, std::nullopt, std::nullopt, now, now, std::nullopt, SyncState::local};
        const QString stored = QStringLiteral("Day1/a.mov");
        const Asset asset{QUuid::createUuid(), library.id, MediaKind::video, stored, QStringLiteral("a.mov"), QStringLiteral("fp"), 1,
                          now, AssetAvailability::online, now, now, now, now, std::nullopt, SyncState::local};
        // The library row goes in first, since the asset row names it by id.
        database.pool->writeSync([&](db::Connection& db) {
            db::insert(db, library);
            db::insert(db, asset);
        });
        // Taken before the load and the reveal, so that one comparison afterwards shows that
        // neither of them changed anything in the folder outside the library.
        const auto outsideBefore = test::folderContents(made.outside);
        model->unload();
        const qsizetype made_ = players->madeFor.size();
        const qsizetype accessed = started.size();

        QCoro::waitFor(model->load(asset, ClipLocator(database)));
        test::FakeDialogs dialogs;
        // Revealing the file takes its own path through the locator, so the refusal has to hold
        // here as well as for the player.
        QCoro::waitFor(revealClipFile(ClipLocator(database), asset, &dialogs, log::app));

        EXPECT_EQ(test::folderContents(made.outside), outsideBefore);
        // Shapes marked as followed must play and reveal the same path; the others must end in a
        // refusal with the same wording in the player's place and in the alert.
        if (shape.followed) {
            ASSERT_EQ(players->madeFor.size(), made_ + 1);
            EXPECT_EQ(players->madeFor.last(), made.clip);
            EXPECT_EQ(dialogs.revealed, QStringList{made.clip});
            EXPECT_TRUE(dialogs.alerts.isEmpty());
            continue;
        }
        EXPECT_EQ(model->player(), nullptr);
        EXPECT_EQ(players->madeFor.size(), made_);
        EXPECT_EQ(started.size(), accessed);
        EXPECT_EQ(model->loadError(), refusal);
        EXPECT_TRUE(dialogs.revealed.isEmpty());
        ASSERT_EQ(dialogs.alerts.size(), 1);
        EXPECT_EQ(dialogs.alerts.first().message, refusal);
    }
}

// A refused start does not keep the clip from playing. The scoped path stays empty, and unloading
// makes no stop call, because a stop has to match a start that was granted.
TEST_F(ClipPlayerModelTest, RefusedAccessStillPlaysAndIsNeverStopped)
{
    grantAccess = false;
    load(a);
    EXPECT_NE(model->player(), nullptr);
    EXPECT_EQ(model->scopedPath(), std::nullopt);
    model->unload();
    EXPECT_TRUE(stopped.isEmpty());
}

TEST_F(ClipPlayerModelTest, UnloadPausesDropsAndStopsAccessOnceAndASecondUnloadIsSilent)
{
    load(a);
    onlyPlayer()->play();
    // The spies are attached after the load, so they count only what unloading sends.
    QSignalSpy playerChanges(model.get(), &ClipPlayerModel::playerChanged);
    QSignalSpy idChanges(model.get(), &ClipPlayerModel::loadedAssetIDChanged);
    QSignalSpy accessChanges(model.get(), &ClipPlayerModel::scopedPathChanged);

    model->unload();
    EXPECT_EQ(players->destroyed, 1);
    EXPECT_EQ(model->loadedAssetID(), std::nullopt);
    EXPECT_EQ(stopped, QStringList{QStringLiteral("/footage/a.mov")});

    // With nothing loaded, this call must not stop the access a second time or repeat a signal;
    // the counts below cover both calls together.
    model->unload();
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_EQ(playerChanges.count(), 1);
    EXPECT_EQ(idChanges.count(), 1);
    EXPECT_EQ(accessChanges.count(), 1);

    // Destroying a loaded model lets its access go too.
    load(b);
    model.reset();
    EXPECT_EQ(stopped, (QStringList{QStringLiteral("/footage/a.mov"), QStringLiteral("/footage/b.mov")}));
}

// Sets the fake player to a state, toggles once and checks whether it plays, what it sought and
// how often play and pause were called. Being told to play is not enough to be paused: a player
// that is still loading or has stalled gets another play call.
TEST_F(ClipPlayerModelTest, ToggleStartsAgainOnlyFromTheEnd)
{
    // Comparisons with NaN are false, so a position of 10 with an unknown duration does not count
    // as the end.
    const double unknown = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool playing;
        QMediaPlayer::MediaStatus status; ///< as the backend reports it
        double current;
        double duration;
        bool playsAfter;
        std::vector<double> seeks;
    };
    // At a position of 10.2 with a duration of 10 the clip counts as ended, so the toggle seeks to
    // 0 and then plays. At 3 of 10 it resumes without any seek.
    const Case cases[] = {
        {"playing pauses", true, QMediaPlayer::BufferedMedia, 3, 10, false, {}},
        {"playing in the loaded state pauses", true, QMediaPlayer::LoadedMedia, 3, 10, false, {}},
        {"playing on while buffering pauses", true, QMediaPlayer::BufferingMedia, 3, 10, false, {}},
        {"paused part-way resumes", false, QMediaPlayer::BufferedMedia, 3, 10, true, {}},
        {"at the end restarts", false, QMediaPlayer::EndOfMedia, 10, 10, true, {0}},
        {"past the end restarts", false, QMediaPlayer::EndOfMedia, 10.2, 10, true, {0}},
        {"unknown duration plays on", false, QMediaPlayer::BufferedMedia, 10, unknown, true, {}},
        {"still loading is told to play again", true, QMediaPlayer::LoadingMedia, 3, 10, true, {}},
        {"stalled is told to play again", true, QMediaPlayer::StalledMedia, 3, 10, true, {}},
        {"waiting at the end restarts", true, QMediaPlayer::LoadingMedia, 10, 10, true, {0}},
    };
    load(a);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMediaPlayer* player = onlyPlayer();
        // One player serves all cases, so every field the toggle depends on is set again here and
        // the earlier seeks are dropped.
        player->playing = c.playing;
        player->status = c.status;
        player->current = c.current;
        player->duration = c.duration;
        player->seeks.clear();
        const int plays = player->plays;
        const int pauses = player->pauses;
        model->togglePlayback();
        EXPECT_EQ(player->playing, c.playsAfter);
        EXPECT_EQ(player->seeks, c.seeks);
        // Exactly one of the two calls is expected per toggle, counted from the totals before it:
        // play rises by 1 and pause by 0, or the other way round.
        EXPECT_EQ(player->plays - plays, c.playsAfter ? 1 : 0);
        EXPECT_EQ(player->pauses - pauses, c.playsAfter ? 0 : 1);
    }

    model->unload();
    model->togglePlayback(); // no player: nothing to do, nothing to crash on
    EXPECT_EQ(model->player(), nullptr);
}

} // namespace
} // namespace vt
