#include "browser/DuplicatesView.h"

#include "catalogue/RecordMappings.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "platform/LogCapture.h"
#include "support/StoredPathCases.h"
#include "ui/ElidedLabel.h"
#include "ui/EmptyStateView.h"
#include "ui/IconProvider.h"
#include "ui/ThumbnailImageView.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace vt {
namespace {

class DuplicatesViewTest : public test::UiCatalogueFixture {
protected:
    DuplicatesViewTest()
        : alpha(catalogue.addLibrary(QStringLiteral("Alpha")))
        , beta(catalogue.addLibrary(QStringLiteral("Beta")))
    {
        IconProvider::installFallbackTheme();
    }

    Asset addCopy(const Library& library, const QString& path, const QString& fingerprint, qint64 size,
                  AssetAvailability availability = AssetAvailability::online, int addedSeconds = 0)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        clip.fileSize = size;
        clip.fingerprint = fingerprint;
        clip.availability = availability;
        clip.addedSeconds = addedSeconds;
        return catalogue.addClip(library, clip);
    }

    // 2 x 100 MB in one library, 3 x 40 MB over two, 2 x 10 MB in the other.
    void addThreeSets()
    {
        addCopy(alpha, QStringLiteral("Day 1/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 2);
        addCopy(alpha, QStringLiteral("Backup/A001.mov"), QStringLiteral("big"), 100'000'000, AssetAvailability::online, 1);
        addCopy(alpha, QStringLiteral("B002.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("B002.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("Old/B002 copy.mov"), QStringLiteral("middle"), 40'000'000);
        addCopy(beta, QStringLiteral("C003.mov"), QStringLiteral("small"), 10'000'000);
        addCopy(beta, QStringLiteral("Renamed.mov"), QStringLiteral("small"), 10'000'000);
        addCopy(alpha, QStringLiteral("Unique.mov"), QStringLiteral("single"), 5'000'000);
    }

    std::unique_ptr<DuplicatesView> openSheet()
    {
        auto view = std::make_unique<DuplicatesView>(catalogue.repository, DuplicateFinder(database), &thumbnails, dialogs);
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->phase() != DuplicatesView::Phase::loading; }, 10000));
        return view;
    }

    static QString text(const QWidget* parent, const char* name)
    {
        const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
        return label && !label->isHidden() ? label->text() : QString();
    }

    static QStringList texts(const QWidget* parent, const char* name)
    {
        QStringList found;
        for (const QLabel* label : parent->findChildren<QLabel*>(QString::fromLatin1(name)))
            found.append(label->text());
        return found;
    }

    static QStringList elidedTexts(const QWidget* parent, const char* name)
    {
        QStringList found;
        for (const ElidedLabel* label : parent->findChildren<ElidedLabel*>(QString::fromLatin1(name)))
            found.append(label->text());
        return found;
    }

    static QWidget* currentContent(const DuplicatesView& view)
    {
        return view.findChild<QStackedWidget*>()->currentWidget();
    }

    test::FakeDialogs dialogs;
    test::FakeThumbnailCatalog thumbnails;
    Library alpha;
    Library beta;
};

TEST_F(DuplicatesViewTest, SummaryAndCardsFollowTheFindersOrder)
{
    addThreeSets();
    auto view = openSheet();
    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);

    EXPECT_EQ(view->windowTitle(), QStringLiteral("Duplicates"));
    EXPECT_EQ(view->size(), QSize(DuplicatesView::sheetWidth, DuplicatesView::sheetHeight));
    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("3 sets of duplicates"));
    EXPECT_EQ(text(view.get(), "summaryReclaimable"), QStringLiteral("· up to 190 MB reclaimable"));
    EXPECT_EQ(view->reclaimableBytes(), 190'000'000);
    EXPECT_EQ(currentContent(*view), view->listArea());

    const QList<QWidget*> cards = view->builtCards();
    ASSERT_EQ(cards.size(), 3);
    struct Expected {
        const char* copies;
        const char* each;
        bool acrossLibraries;
        QStringList libraries;
        QStringList paths;
    };
    const Expected expected[] = {
        {"2 copies", "· 100 MB each", false, {"Alpha", "Alpha"}, {"Day 1/A001.mov", "Backup/A001.mov"}},
        {"3 copies", "· 40 MB each", true, {"Alpha", "Beta", "Beta"}, {}},
        {"2 copies", "· 10 MB each", false, {"Beta", "Beta"}, {}},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(cards[i], "cardCopies"), QString::fromUtf8(expected[i].copies));
        EXPECT_EQ(text(cards[i], "cardEachSize"), QString::fromUtf8(expected[i].each));
        EXPECT_EQ(cards[i]->findChild<QWidget*>(QStringLiteral("acrossLibraries")) != nullptr, expected[i].acrossLibraries);
        QStringList libraries = texts(cards[i], "duplicateLibraryName");
        libraries.sort();
        EXPECT_EQ(libraries, expected[i].libraries);
        if (!expected[i].paths.isEmpty()) {
            EXPECT_EQ(elidedTexts(cards[i], "duplicateRelativePath"), expected[i].paths);
        }
        // Every row's thumbnail is the clip's own, without scrubbing.
        for (const ThumbnailImageView* thumbnail : cards[i]->findChildren<ThumbnailImageView*>()) {
            EXPECT_FALSE(thumbnail->allowsScrubbing());
            EXPECT_EQ(thumbnail->size(), QSize(96, 54));
        }
    }
    // Cards never overlap and keep their gap.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(cards[i]->geometry().top(), cards[i - 1]->geometry().bottom() + 1 + 14);
}

TEST_F(DuplicatesViewTest, RowsWarnAboutFilesThatAreNotOnlineAndRevealOnlyOnlineOnes)
{
    const Asset online = addCopy(alpha, QStringLiteral("Day 1/Here.mov"), QStringLiteral("shared"), 1000, AssetAvailability::online, 3);
    addCopy(beta, QStringLiteral("Away.mov"), QStringLiteral("shared"), 1000, AssetAvailability::offline, 2);
    addCopy(beta, QStringLiteral("Gone.mov"), QStringLiteral("shared"), 1000, AssetAvailability::missing, 1);
    auto view = openSheet();
    ASSERT_EQ(view->builtCards().size(), 1);

    struct Case {
        const char* fileName;
        std::optional<QString> warning;
        bool revealEnabled;
    };
    const Case cases[] = {
        {"Here.mov", std::nullopt, true},
        {"Away.mov", QStringLiteral("Drive not connected"), false},
        {"Gone.mov", QStringLiteral("File no longer there"), false},
    };
    const QList<QWidget*> rows = view->findChildren<QWidget*>(QStringLiteral("duplicateRow"));
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].fileName);
        EXPECT_EQ(elidedTexts(rows[i], "duplicateFileName"), QStringList{QString::fromUtf8(cases[i].fileName)});
        const auto* warning = rows[i]->findChild<QLabel*>(QStringLiteral("duplicateWarning"));
        EXPECT_EQ(warning ? std::optional(warning->text()) : std::nullopt, cases[i].warning);
        EXPECT_EQ(DuplicatesView::availabilityWarning(i == 0   ? AssetAvailability::online
                                                      : i == 1 ? AssetAvailability::offline
                                                               : AssetAvailability::missing),
                  cases[i].warning);
        auto* reveal = rows[i]->findChild<QToolButton*>(QStringLiteral("revealButton"));
        ASSERT_NE(reveal, nullptr);
        EXPECT_EQ(reveal->isEnabled(), cases[i].revealEnabled);
        EXPECT_EQ(IconProvider::symbolOf(reveal), QStringLiteral("magnifyingglass"));
        EXPECT_EQ(reveal->toolTip(), QStringLiteral("Show in File Manager"));
        QTest::mouseClick(reveal, Qt::LeftButton);
    }

    // Only the online file is shown, at its library's folder plus its path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.revealed.isEmpty(); }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(dialogs.revealed, QStringList{alpha.rootPathHint + QStringLiteral("/") + online.relativePath});
}

// Reveal shows a copy's file only inside its library; a stored path that leaves
// it is refused and logged, never shown.
TEST_F(DuplicatesViewTest, RevealNeverShowsAFileOutsideTheCopysLibrary)
{
    const QString root = alpha.rootPathHint;
    QFile outside(QFileInfo(root).path() + QLatin1Char('/') + QString::fromUtf8(test::outsideFileName));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    int number = 0;
    for (const test::StoredPathCase& c : test::storedPathCases) {
        const QString fingerprint = QStringLiteral("set-%1").arg(++number);
        addCopy(alpha, c.stored(), fingerprint, 1000, AssetAvailability::online, 2);
        addCopy(beta, QStringLiteral("Other %1.mov").arg(number), fingerprint, 1000, AssetAvailability::online, 1);
    }
    auto view = openSheet();
    const QList<QWidget*> rows = view->findChildren<QWidget*>(QStringLiteral("duplicateRow"));
    for (const test::StoredPathCase& c : test::storedPathCases) {
        SCOPED_TRACE(c.name);
        QWidget* row = nullptr;
        for (QWidget* candidate : rows) {
            if (elidedTexts(candidate, "duplicateRelativePath") == QStringList{c.stored()})
                row = candidate;
        }
        ASSERT_NE(row, nullptr);
        auto* reveal = row->findChild<QToolButton*>(QStringLiteral("revealButton"));
        ASSERT_TRUE(reveal && reveal->isEnabled());
        const qsizetype before = dialogs.revealed.size();
        log::LogCapture capture;
        QTest::mouseClick(reveal, Qt::LeftButton);
        if (const std::optional<QString> expected = c.expected(root)) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.revealed.size() == before + 1; }, 5000));
            EXPECT_EQ(dialogs.revealed.last(), *expected);
        } else {
            ASSERT_NO_FATAL_FAILURE(dialogs.expectRevealRefusedOutsideLibrary(capture, c.stored().section(QLatin1Char('/'), -1), before));
        }
    }
}

TEST_F(DuplicatesViewTest, RevealDoesNothingWhenTheLibrarysFolderCannotBeWorkedOut)
{
    addCopy(alpha, QStringLiteral("One.mov"), QStringLiteral("shared"), 1000);
    addCopy(alpha, QStringLiteral("Two.mov"), QStringLiteral("shared"), 1000);
    auto view = openSheet();
    database.pool->writeSync([&](db::Connection& c) {
        c.execute(QStringLiteral("UPDATE library SET root_bookmark = ? WHERE id = ?"), db::args(QByteArray("not a bookmark"), alpha.id));
    });

    auto* reveal = view->findChild<QToolButton*>(QStringLiteral("revealButton"));
    ASSERT_TRUE(reveal && reveal->isEnabled());
    QTest::mouseClick(reveal, Qt::LeftButton);
    letWorkEnd();
    EXPECT_TRUE(dialogs.revealed.isEmpty());
    EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(DuplicatesViewTest, NoDuplicatesShowsItsOwnStateWithoutASummary)
{
    addCopy(alpha, QStringLiteral("One.mov"), QStringLiteral("one"), 1000);
    addCopy(beta, QStringLiteral("Two.mov"), QStringLiteral("two"), 1000);
    auto view = openSheet();

    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);
    EXPECT_TRUE(view->groups()->isEmpty());
    auto* empty = view->findChild<EmptyStateView*>(QStringLiteral("noDuplicatesView"));
    ASSERT_EQ(currentContent(*view), empty);
    EXPECT_EQ(empty->title(), QStringLiteral("No duplicates"));
    EXPECT_EQ(empty->symbol(), QStringLiteral("checkmark.circle"));
    EXPECT_EQ(empty->description(), QStringLiteral("Every clip in your libraries is unique. Vellumtrove compares content, not "
                                                   "filenames, so renamed copies are caught too."));
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("duplicatesSummary"))->isHidden());
}

TEST_F(DuplicatesViewTest, EmptyFilesSpellZeroAndFreeNothing)
{
    addCopy(alpha, QStringLiteral("Empty.mov"), QStringLiteral("empty"), 0);
    addCopy(beta, QStringLiteral("Empty.mov"), QStringLiteral("empty"), 0);
    auto view = openSheet();

    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("1 set of duplicates"));
    EXPECT_TRUE(text(view.get(), "summaryReclaimable").isEmpty());
    EXPECT_EQ(view->reclaimableBytes(), 0);
    ASSERT_EQ(view->builtCards().size(), 1);
    EXPECT_EQ(text(view->builtCards().constFirst(), "cardEachSize"), QStringLiteral("· Zero bytes each"));
}

TEST_F(DuplicatesViewTest, ReclaimableTotalHoldsAtTheLargestSizeInsteadOfWrapping)
{
    const auto setOf = [](qint64 size, int copies) {
        DuplicateGroup group{QStringLiteral("f%1").arg(size), {}};
        for (int i = 0; i < copies; ++i) {
            DuplicateClip clip;
            clip.item.asset.fileSize = size;
            group.clips.append(clip);
        }
        return group;
    };
    EXPECT_EQ(DuplicatesView::reclaimableBytes({setOf(100, 2), setOf(40, 3), setOf(7, 1)}), 180);
    EXPECT_EQ(DuplicatesView::reclaimableBytes({setOf(std::numeric_limits<qint64>::max() / 2, 3), setOf(10, 2)}),
              std::numeric_limits<qint64>::max());
}

TEST_F(DuplicatesViewTest, AFailedReadSaysSoAndDoneStillCloses)
{
    addThreeSets();
    database.pool->writeSync([](db::Connection& c) { c.execute(QStringLiteral("ALTER TABLE asset RENAME TO asset_elsewhere")); });
    auto view = openSheet();

    ASSERT_EQ(view->phase(), DuplicatesView::Phase::failed);
    EXPECT_FALSE(view->groups());
    EXPECT_FALSE(view->failure().isEmpty());
    auto* failed = view->findChild<EmptyStateView*>(QStringLiteral("duplicatesFailedView"));
    ASSERT_EQ(currentContent(*view), failed);
    EXPECT_EQ(failed->title(), QStringLiteral("Couldn't look for duplicates"));
    EXPECT_EQ(failed->description(), view->failure());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("duplicatesSummary"))->isHidden());

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
}

TEST_F(DuplicatesViewTest, ASheetClosedWhileReadingDropsTheSets)
{
    addThreeSets();
    for (int round = 0; round < 3; ++round) {
        auto view = std::make_unique<DuplicatesView>(catalogue.repository, DuplicateFinder(database), &thumbnails, dialogs);
        view->show();
        view.reset();
    }
    // The reads end after their sheets are gone; nothing lands anywhere.
    QTest::qWait(200);
    auto view = openSheet();
    EXPECT_EQ(view->groups()->size(), 3);
}

TEST_F(DuplicatesViewTest, ReturnClosesTheSheet)
{
    auto view = openSheet();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->result(), QDialog::Accepted);
}

TEST_F(DuplicatesViewTest, LongNamesAndPathsAreCutInTheMiddle)
{
    const QString longName = QString(120, QLatin1Char('a')) + QStringLiteral("_END.mov");
    const QString longPath = QStringLiteral("Start/") + QString(30, QLatin1Char('b')).append(QLatin1Char('/')).repeated(6) + longName;
    addCopy(alpha, longPath, QStringLiteral("long"), 1000);
    addCopy(alpha, QStringLiteral("Short.mov"), QStringLiteral("long"), 1000);
    auto view = openSheet();

    const auto names = view->findChildren<ElidedLabel*>(QStringLiteral("duplicateFileName"));
    const auto paths = view->findChildren<ElidedLabel*>(QStringLiteral("duplicateRelativePath"));
    ASSERT_EQ(names.size(), 2);
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(names[0]->text(), longName);
    EXPECT_TRUE(names[0]->isElided());
    EXPECT_TRUE(names[0]->shownText().startsWith(QStringLiteral("\u2068aaa")));
    EXPECT_TRUE(names[0]->shownText().endsWith(QStringLiteral("_END.mov\u2069")));
    EXPECT_TRUE(paths[0]->shownText().startsWith(QStringLiteral("\u2068Start/")));
    EXPECT_TRUE(paths[0]->shownText().endsWith(QStringLiteral("_END.mov\u2069")));
    EXPECT_FALSE(names[1]->isElided());
    // Each stays on one line, inside its row.
    EXPECT_LE(names[0]->mapTo(view.get(), QPoint(names[0]->width(), 0)).x(), DuplicatesView::sheetWidth);
}

TEST_F(DuplicatesViewTest, ThousandsOfSetsBuildsOnlyTheCardsNearTheScreen)
{
    catalogue.addClips(alpha, 1000, QStringLiteral("copy-"), 2);
    auto view = openSheet();
    ASSERT_EQ(view->groups()->size(), 500);
    EXPECT_EQ(text(view.get(), "summarySetCount"), QStringLiteral("%1 sets of duplicates").arg(QLocale().toString(500)));

    const QList<QWidget*> built = view->builtCards();
    EXPECT_GT(built.size(), 2);
    EXPECT_LT(built.size(), 40);
    EXPECT_EQ(built.constFirst()->property("fingerprint").toString(), view->groups()->constFirst().fingerprint);

    // Scrolled to the end, the last set is there and the first ones are gone.
    QScrollBar* bar = view->listArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 100 * 100);
    bar->setValue(bar->maximum());
    const QList<QWidget*> atEnd = view->builtCards();
    EXPECT_LT(atEnd.size(), 40);
    EXPECT_EQ(atEnd.constLast()->property("fingerprint").toString(), view->groups()->constLast().fingerprint);
    EXPECT_NE(atEnd.constFirst()->property("fingerprint").toString(), view->groups()->constFirst().fingerprint);
    const QRect last = atEnd.constLast()->geometry();
    EXPECT_EQ(last.bottom() + 1 + 16, view->listArea()->widget()->height());
}

TEST_F(DuplicatesViewTest, Screenshot)
{
    addThreeSets();
    addCopy(beta, QStringLiteral("Offline/D004.mov"), QStringLiteral("tiny"), 2'000'000, AssetAvailability::offline);
    addCopy(alpha, QStringLiteral("D004.mov"), QStringLiteral("tiny"), 2'000'000);
    // A still per set, in the set's own colour.
    const QList<Asset> clips = database.pool->readSync([](db::Connection& c) { return db::fetchAll<Asset>(c); });
    for (const Asset& clip : clips) {
        QImage still(320, 180, QImage::Format_RGB32);
        still.fill(QColor::fromHsv(int(qHash(clip.fingerprint) % 360), 110, 200));
        thumbnails.stills.insert(clip.id, still);
    }
    auto view = openSheet();
    ASSERT_EQ(view->phase(), DuplicatesView::Phase::loaded);
    ASSERT_EQ(view->groups()->size(), 4);
    // Every row shown holds its own clip's still before the picture is taken.
    const auto stillsShown = [&] {
        for (const QWidget* card : view->builtCards())
            for (const ThumbnailImageView* thumbnail : card->findChildren<ThumbnailImageView*>())
                if (thumbnail->state().still.isNull())
                    return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stillsShown(), 10000);
    for (const QWidget* card : view->builtCards())
        for (const ThumbnailImageView* thumbnail : card->findChildren<ThumbnailImageView*>())
            EXPECT_EQ(thumbnail->state().still, thumbnails.stills.value(thumbnail->assetID()));
    const QPixmap top = test::keepScreenshot(*view, QStringLiteral("duplicates-sheet.png"));
    EXPECT_GT(test::colourCount(top), 8) << "the sheet was grabbed blank";

    QScrollBar* scroll = view->listArea()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0) << "four sets should not fit the sheet";
    scroll->setValue(scroll->maximum());
    ASSERT_FALSE(view->builtCards().isEmpty());
    EXPECT_EQ(view->builtCards().constLast()->property("fingerprint").toString(), view->groups()->constLast().fingerprint);
    QTRY_VERIFY_WITH_TIMEOUT(stillsShown(), 10000);
    const QPixmap end = test::keepScreenshot(*view, QStringLiteral("duplicates-sheet-end.png"));
    EXPECT_NE(end.toImage(), top.toImage()) << "scrolling to the end changed nothing";
}

} // namespace
} // namespace vt
