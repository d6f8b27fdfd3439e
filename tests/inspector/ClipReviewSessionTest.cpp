#include "inspector/ClipReviewSession.h"

#include "catalogue/ClipWorkLimits.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "support-ui/FakeClock.h"
#include "support-ui/UiCatalogueFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vt {
namespace {

using namespace std::chrono_literals;

using test::notConnected;

class ClipReviewSessionTest : public test::UiCatalogueFixture {
protected:
    ClipReviewSessionTest()
        : library(catalogue.addLibrary(QStringLiteral("Kärtchen")))
    {
    }

    Asset addClip(const QString& name, std::optional<QString> notes = std::nullopt)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.notes = std::move(notes);
        return catalogue.addClip(library, clip);
    }

    AssetListItem itemOf(const Asset& asset) const { return catalogue.listItem(asset); }

    std::unique_ptr<ClipReviewSession> sessionFor(const Asset& asset, std::optional<QString> reason = std::nullopt)
    {
        return std::make_unique<ClipReviewSession>(catalogue.repository, itemOf(asset), std::move(reason), clock, &edits);
    }

    std::optional<QString> storedNotes(const Asset& asset) const { return catalogue.storedNotes(asset); }

    std::optional<QString> sidecarNotes(const Asset& asset) const
    {
        const auto document = SidecarStore().read(library.rootPathHint + QLatin1Char('/') + asset.relativePath);
        return document ? document->notes : std::nullopt;
    }

    static void settle(ClipReviewSession& session)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !session.isWorking(); }, 10000));
    }

    test::FakeClock clock;
    Library library;
    // The application's, which outlive every session.
    PendingReviewEdits edits{catalogue.repository, clock};
};

// The draft's way to the catalogue: one save per pause in typing, stored trimmed; nothing
// while blocked; text typed during a save saved after it; a refused save shown and not
// retried until the draft changes.
TEST_F(ClipReviewSessionTest, TheDraftIsSavedOncePerPauseInTyping)
{
    struct Case {
        const char* name;
        std::function<void(ClipReviewSession&)> script;
        QStringList saves;             // the texts saves started with
        std::optional<QString> stored; // the catalogue at the end (the clip held "old")
        bool editingAfter;
        bool failureShown; // the last edit that ended brought a line to show
    };
    const QString tooLong(ClipWorkLimits::notesLength + 1, QLatin1Char('x'));
    const auto pause = [&] { clock.advance(ClipReviewSession::noteSaveDelay); };
    const Case cases[] = {
        {"a burst of typing",
         [&](ClipReviewSession& s) {
             s.editDraft(QStringLiteral("old "));
             clock.advance(300ms);
             s.editDraft(QStringLiteral("old  ünd mehr  "));
             clock.advance(699ms);
             EXPECT_FALSE(s.isSaving());
             clock.advance(1ms);
         },
         {"old  ünd mehr  "},
         QStringLiteral("old  ünd mehr"),
         false,
         false},
        {"emptied", [&](ClipReviewSession& s) {
             s.editDraft(QStringLiteral("  "));
             pause();
         },
         {"  "},
         std::nullopt,
         false,
         false},
        {"blocked, then allowed", [&](ClipReviewSession& s) {
             s.editDraft(QStringLiteral("held"));
             s.setBlockedReason(notConnected);
             clock.advance(2s);
             EXPECT_FALSE(s.isSaving());
             s.setBlockedReason(std::nullopt);
             pause();
         },
         {"held"},
         QStringLiteral("held"),
         false,
         false},
        {"typed during a save", [&](ClipReviewSession& s) {
             s.editDraft(QStringLiteral("first"));
             pause();
             ASSERT_TRUE(s.isSaving());
             s.editDraft(QStringLiteral("first second"));
             pause(); // ends while the first save runs
             settle(s);
             EXPECT_TRUE(s.isEditing()) << "the newer text still waits";
             pause();
         },
         {"first", "first second"},
         QStringLiteral("first second"),
         false,
         false},
        {"refused", [&](ClipReviewSession& s) {
             s.editDraft(tooLong);
             pause();
             settle(s);
             pause(); // not retried
         },
         {tooLong},
         QStringLiteral("old"),
         false,
         true},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("draft-%1 – é.mov").arg(n++), QStringLiteral("old"));
        auto session = sessionFor(clip);
        EXPECT_EQ(session->draft(), QStringLiteral("old"));
        QSignalSpy saves(session.get(), &ClipReviewSession::noteSaveStarted);
        QSignalSpy ended(session.get(), &ClipReviewSession::editEnded);
        log::LogCapture logs;
        test.script(*session);
        settle(*session);
        QStringList texts;
        for (const QList<QVariant>& save : saves)
            texts.append(save.at(0).toString());
        EXPECT_EQ(texts, test.saves);
        EXPECT_EQ(storedNotes(clip), test.stored);
        if (!test.failureShown) {
            EXPECT_EQ(sidecarNotes(clip), test.stored);
        }
        EXPECT_EQ(session->isEditing(), test.editingAfter);
        ASSERT_EQ(ended.size(), test.saves.size());
        EXPECT_EQ(ended.last().at(0).value<std::optional<QString>>().has_value(), test.failureShown);
    }
}

// A note typed while the catalogue cannot be written is not dropped: the line says it was
// not saved, the draft keeps waiting, and it is saved once the catalogue takes writes again,
// by the retry a second after each failed try, at once when the section is hidden
// (as quitting does), or by the application's edits after the session ended; text typed
// meanwhile gets its own pause first.
TEST_F(ClipReviewSessionTest, ANoteTheCatalogueCouldNotTakeIsSavedOnceItCan)
{
    const QString unwritable = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
    const auto retry = [&] { clock.advance(PendingReviewEdits::retryDelay); };
    struct Case {
        const char* name;
        // Runs once the first save failed, with the catalogue still refusing writes.
        std::function<void(std::unique_ptr<ClipReviewSession>&)> then;
        QStringList saves; // the texts saves started with, the failed first one included
        QString stored;
    };
    const Case cases[] = {
        {"writable before the retry",
         [&](std::unique_ptr<ClipReviewSession>& s) {
             setCatalogueWritable(true);
             clock.advance(PendingReviewEdits::retryDelay - 1ms);
             EXPECT_FALSE(s->isSaving());
             clock.advance(1ms);
         },
         {"low tide", "low tide"},
         QStringLiteral("low tide")},
        {"still refused at the first retry",
         [&](std::unique_ptr<ClipReviewSession>& s) {
             retry();
             settle(*s);
             EXPECT_TRUE(s->isEditing()) << "still waiting";
             setCatalogueWritable(true);
             retry(); // the second pause is as short as the first
         },
         {"low tide", "low tide", "low tide"},
         QStringLiteral("low tide")},
        {"hidden", [&](std::unique_ptr<ClipReviewSession>& s) {
             setCatalogueWritable(true);
             s->saveNowIfPending();
             EXPECT_TRUE(s->isSaving());
         },
         {"low tide", "low tide"},
         QStringLiteral("low tide")},
        {"session ended", [&](std::unique_ptr<ClipReviewSession>& s) {
             setCatalogueWritable(true);
             s.reset();
             retry();
             letWorkEnd();
         },
         {"low tide"},
         QStringLiteral("low tide")},
        {"typed on meanwhile", [&](std::unique_ptr<ClipReviewSession>& s) {
             setCatalogueWritable(true);
             s->editDraft(QStringLiteral("low tide, grey"));
             clock.advance(ClipReviewSession::noteSaveDelay);
             settle(*s);
             retry(); // nothing left to retry
         },
         {"low tide", "low tide, grey"},
         QStringLiteral("low tide, grey")},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("full-%1.mov").arg(n++), QStringLiteral("old"));
        auto session = sessionFor(clip);
        QSignalSpy saves(session.get(), &ClipReviewSession::noteSaveStarted);
        QSignalSpy ended(session.get(), &ClipReviewSession::editEnded);
        log::LogCapture logs;
        setCatalogueWritable(false);
        session->editDraft(QStringLiteral("low tide"));
        clock.advance(ClipReviewSession::noteSaveDelay);
        settle(*session);
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.at(0).at(0).value<std::optional<QString>>(), unwritable);
        EXPECT_TRUE(logs.messages(QStringLiteral("inspector")).join(u'\n').contains(QStringLiteral("Saving the notes failed")));
        EXPECT_TRUE(session->isEditing()) << "the draft still waits to be saved";
        EXPECT_EQ(storedNotes(clip), QStringLiteral("old"));

        test.then(session);
        if (session) {
            settle(*session);
            EXPECT_FALSE(session->isEditing());
            EXPECT_FALSE(ended.last().at(0).value<std::optional<QString>>()) << "the line goes once saved";
        }
        QStringList texts;
        for (const QList<QVariant>& save : saves)
            texts.append(save.at(0).toString());
        EXPECT_EQ(texts, test.saves);
        EXPECT_EQ(storedNotes(clip), test.stored);
        EXPECT_EQ(sidecarNotes(clip), test.stored);
        setCatalogueWritable(true);
    }
}

// Notes written elsewhere replace the draft only while it holds no words of the user's;
// a read made before a save committed does not take the saved text back.
TEST_F(ClipReviewSessionTest, NotesWrittenElsewhereReplaceOnlyAStoredDraft)
{
    const auto writeElsewhere = [&](const Asset& clip, const QString& notes) { blockingWait(catalogue.repository.setNotes(notes, clip.id)); };
    struct Case {
        const char* name;
        std::function<void(ClipReviewSession&, const Asset&)> before;
        QStringList replacements; // what the editor was told to show
        QString draft;
    };
    const Case cases[] = {
        {"nothing typed", [&](ClipReviewSession&, const Asset& clip) { writeElsewhere(clip, QStringLiteral("from the card")); }, {"from the card"}, QStringLiteral("from the card")},
        {"a draft waits",
         [&](ClipReviewSession& s, const Asset& clip) {
             s.editDraft(QStringLiteral("old mine"));
             writeElsewhere(clip, QStringLiteral("theirs"));
         },
         {},
         QStringLiteral("old mine")},
        {"a saved draft read back late, then a later write",
         [&](ClipReviewSession& s, const Asset& clip) {
             const AssetListItem beforeSave = itemOf(clip);
             s.editDraft(QStringLiteral("old spaced  "));
             clock.advance(ClipReviewSession::noteSaveDelay);
             settle(s);
             s.takeNotes(beforeSave.review);   // a read made before the save committed
             s.takeNotes(itemOf(clip).review); // the save read back
             EXPECT_EQ(s.draft(), QStringLiteral("old spaced  "));
             QTest::qWait(2); // a later write has a later time
             writeElsewhere(clip, QStringLiteral("later"));
         },
         {"later"},
         QStringLiteral("later")},
    };
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Asset clip = addClip(QStringLiteral("elsewhere-%1.mov").arg(n++), QStringLiteral("old"));
        auto session = sessionFor(clip);
        QSignalSpy replaced(session.get(), &ClipReviewSession::draftReplaced);
        test.before(*session, clip);
        session->takeNotes(itemOf(clip).review);
        QStringList shown;
        for (const QList<QVariant>& replacement : replaced)
            shown.append(replacement.at(0).toString());
        EXPECT_EQ(shown, test.replacements);
        EXPECT_EQ(session->draft(), test.draft);
        clock.advance(ClipReviewSession::noteSaveDelay);
        settle(*session);
    }
}

// A draft still waiting when the session ends is saved, unless its library is blocked.
TEST_F(ClipReviewSessionTest, AWaitingDraftIsSavedWhenTheSessionEnds)
{
    for (const bool isBlocked : {false, true}) {
        SCOPED_TRACE(isBlocked ? "blocked" : "allowed");
        const Asset clip = addClip(QStringLiteral("away-%1.mov").arg(int(isBlocked)), QStringLiteral("kept"));
        auto session = sessionFor(clip);
        session->editDraft(QStringLiteral("half a thought"));
        clock.advance(300ms);
        if (isBlocked)
            session->setBlockedReason(notConnected);
        session.reset();
        letWorkEnd();
        const QString expected = isBlocked ? QStringLiteral("kept") : QStringLiteral("half a thought");
        EXPECT_EQ(storedNotes(clip), expected);
        // Blocked: no sidecar is written at all.
        EXPECT_EQ(sidecarNotes(clip), isBlocked ? std::nullopt : std::optional<QString>(expected));
    }
}

// The rating and a marker's removal end on the same line as the notes; a blocked clip's
// marker stays.
TEST_F(ClipReviewSessionTest, RatingAndMarkerRemovalEndOnTheEditLine)
{
    const Asset clip = addClip(QStringLiteral("rated.mov"));
    const AssetMarker marker{QUuid::createUuid(), clip.id, 3.0, QStringLiteral("highlight"), std::nullopt, test::CatalogueBuilder::at(0)};
    database.pool->writeSync([&](db::Connection& c) { LibraryRepository::insertMarker(c, marker); });
    auto session = sessionFor(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->markerList().markers().size() == 1; }, 10000));
    QSignalSpy ended(session.get(), &ClipReviewSession::editEnded);

    session->setRating(4);
    settle(*session);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_FALSE(ended.at(0).at(0).value<std::optional<QString>>().has_value());
    EXPECT_EQ(itemOf(clip).review->rating, 4);

    session->setBlockedReason(notConnected);
    session->removeMarker(marker);
    settle(*session);
    letWorkEnd();
    EXPECT_EQ(session->markerList().markers().size(), 1);
    EXPECT_EQ(ended.size(), 1);

    session->setBlockedReason(std::nullopt);
    session->removeMarker(marker);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session->markerList().markers().isEmpty(); }, 10000));
    settle(*session);
    ASSERT_EQ(ended.size(), 2);
    EXPECT_FALSE(ended.at(1).at(0).value<std::optional<QString>>().has_value());
}

} // namespace
} // namespace vt
