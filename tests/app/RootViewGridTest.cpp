// The root view with its real clip grid: the grid's toolbar holds the activity
// control, the tour finds the grid's parts, the window is named after what the
// grid shows, and the root view hears of the list on screen.
#include "RootViewFixture.h"
#include "app/OnboardingOverlay.h"
#include "browser/ScanActivityView.h"
#include "browser/SearchFieldView.h"
#include "platform/Coro.h"
#include "support/ScriptedBackends.h"
#include "review/ReviewModeView.h"
#include "support-ui/Screenshots.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vt {
namespace {

class RootViewGridTest : public test::RootViewFixture {
protected:
    QString subtitle() const { return view->findChild<QLabel*>(QStringLiteral("headerSubtitle"))->text(); }
};

TEST_F(RootViewGridTest, TheGridNamesTheWindowHostsTheActivityControlAndReportsWhatItShows)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    for (const QString& name : {QStringLiteral("wave-1.mov"), QStringLiteral("wave-2.mov"), QStringLiteral("cliff.mov")}) {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = name;
        clip.writeFile = false;
        catalogue.addClip(coast, clip);
    }
    const Tag tag = catalogue.addTag(QStringLiteral("Golden <hour>"));
    RootView& root = makeView(QSize(1200, 800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return subtitle() == QStringLiteral("3 clips"); }, 5000));
    EXPECT_EQ(root.visibleAssets().size(), 3);

    // The window is named after the header's title, whatever the selection.
    const struct {
        LibrarySelection selection;
        QString title;
    } titles[] = {
        {LibrarySelection::all(), QStringLiteral("All Libraries — Vellumtrove")},
        {LibrarySelection::library(coast.id), QStringLiteral("Library — Vellumtrove")},
        {LibrarySelection::tag(tag.id), QStringLiteral("Golden <hour> — Vellumtrove")},
        {LibrarySelection::all(), QStringLiteral("All Libraries — Vellumtrove")},
    };
    for (const auto& c : titles) {
        root.setSelection(c.selection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.windowTitle() == c.title; }, 5000)) << root.windowTitle().toStdString();
    }

    // The background-activity control sits in the grid's toolbar.
    auto* activity = root.findChild<ScanActivityView*>();
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity->parentWidget()->objectName(), QStringLiteral("activitySlot"));
    EXPECT_TRUE(activity->isVisible());
    EXPECT_TRUE(root.findChild<QWidget*>(QStringLiteral("gridToolbar"))->isAncestorOf(activity));

    // The tour finds the search row, the clip area and the inspector column.
    const QHash<OnboardingStop, QWidget*> targets = OnboardingOverlay::findTargets(&root, nullptr);
    ASSERT_TRUE(targets.value(OnboardingStop::search));
    ASSERT_TRUE(targets.value(OnboardingStop::grid));
    EXPECT_EQ(targets.value(OnboardingStop::search)->objectName(), QStringLiteral("searchRow"));
    // The field lies over its row (its list of suggestions may cover the grid below).
    const auto rectIn = [&](const QWidget* widget) { return QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size()); };
    EXPECT_TRUE(rectIn(targets.value(OnboardingStop::search)).contains(rectIn(root.findChild<SearchFieldView*>())));
    EXPECT_EQ(targets.value(OnboardingStop::grid)->objectName(), QStringLiteral("clipArea"));
    EXPECT_TRUE(targets.value(OnboardingStop::grid)->isAncestorOf(root.findChild<QWidget*>(QStringLiteral("clipCollection"))));
    EXPECT_EQ(targets.value(OnboardingStop::sidebar), root.sidebar());

    // A search typed into the field: the root view (and so review mode) gets its results.
    auto* field = root.findChild<QLineEdit*>(QStringLiteral("searchFieldText"));
    field->setText(QStringLiteral("wave"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return subtitle() == QStringLiteral("2 found"); }, 5000));
    EXPECT_EQ(root.visibleAssets().size(), 2);
    root.startReview();
    ASSERT_TRUE(root.isReviewing());
    // Review's first reads end while it is open, before the test does.
    for (int round = 0; round < 3; ++round) {
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
    }
}

TEST_F(RootViewGridTest, ALongTagOrCollectionNameIsCutInTheHeaderNeverWideningTheWindow)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    test::CatalogueBuilder::Clip clip;
    clip.relativePath = QStringLiteral("wave.mov");
    clip.writeFile = false;
    const Asset wave = catalogue.addClip(coast, clip);
    const QString tagName(100, QLatin1Char('W')); // the longest name a tag takes
    const Tag tag = catalogue.addTag(tagName);
    catalogue.tagClips(tag, {wave});
    const SmartCollection collection = catalogue.addCollection(QStringLiteral("Waves ").repeated(50), QStringLiteral("wave"));
    RootView& root = makeView(QSize(1200, 800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 5000));
    auto* title = root.findChild<OneLineLabel*>(QStringLiteral("headerTitle"));
    ASSERT_TRUE(title);
    const struct {
        const char* what;
        LibrarySelection selection;
        QString name;
    } cases[] = {
        {"tag", LibrarySelection::tag(tag.id), tagName},
        {"collection", LibrarySelection::collection(collection.id), collection.name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root.setSelection(c.selection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return title->fullText() == PlainText::name(c.name); }, 5000));
        QApplication::processEvents();
        EXPECT_LE(root.minimumSizeHint().width(), 1200);
        EXPECT_EQ(root.width(), 1200) << "the window keeps its width";
        EXPECT_TRUE(title->isElided());
        EXPECT_LE(title->mapTo(&root, QPoint(title->width(), 0)).x(), root.width());
        EXPECT_EQ(title->toolTip(), PlainText::toolTip(PlainText::name(c.name))) << "the whole name on hover";
    }
    test::keepScreenshot(root, QStringLiteral("root-long-collection-name.png"));
}

TEST_F(RootViewGridTest, TheWindowTitleShowsATagsNameAsWritten)
{
    // "[*]" is where Qt puts its unsaved-changes mark; a name holding it must still show it.
    // A right-to-left override in a name is dropped instead of reversing " — Vellumtrove"
    // in the title bar and the taskbar; the title, which screen readers read, holds no isolate.
    const Tag marked = catalogue.addTag(QStringLiteral("Take [*] two"));
    const Tag reversing = catalogue.addTag(QStringLiteral("\u202Eevil"));
    const SmartCollection collection = catalogue.addCollection(QStringLiteral("\u202Eshots"), QStringLiteral("beach"));
    RootView& root = makeView(QSize(1200, 800));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    const struct {
        LibrarySelection selection;
        QString title;
    } cases[] = {
        {LibrarySelection::tag(marked.id), QStringLiteral("Take [*] two — Vellumtrove")},
        {LibrarySelection::tag(reversing.id), QStringLiteral("evil — Vellumtrove")},
        {LibrarySelection::collection(collection.id), QStringLiteral("shots — Vellumtrove")},
    };
    for (const auto& c : cases) {
        root.setSelection(c.selection);
        EXPECT_TRUE(QTest::qWaitFor([&] { return root.windowHandle()->title() == c.title; }, 5000))
            << root.windowHandle()->title().toStdString();
    }
}

TEST_F(RootViewGridTest, TheSearchFieldAsksTheContainersLanguageModel)
{
    auto model = std::make_shared<ScriptedLanguageModel>();
    adjustSources = [model](AppEnvironment::Sources& sources) { sources.languageModel = model; };
    RootView& root = makeView();
    auto* field = root.findChild<SearchFieldView*>();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->offersAI(QStringLiteral("calm beach")));
    model->setAvailable(false);
    EXPECT_FALSE(field->offersAI(QStringLiteral("calm beach")));
}

TEST_F(RootViewGridTest, TheInspectorAndReviewFollowTheClipsRecordsAsTheyChange)
{
    const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
    test::CatalogueBuilder::Clip made;
    made.relativePath = QStringLiteral("wave.mov");
    made.writeFile = false;
    const Asset wave = catalogue.addClip(coast, made);
    const Tag beach = catalogue.addTag(QStringLiteral("beach"));
    const Tag shore = catalogue.addTag(QStringLiteral("shore"));
    catalogue.tagClips(beach, {wave});
    RootView& root = makeView(QSize(1200, 800));
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == 1; }, 5000));
    root.setSelectedAssetIDs({wave.id});

    const auto stars = [&](const char* in) -> std::optional<int> {
        QWidget* pane = root.findChild<QWidget*>(QString::fromLatin1(in));
        auto* control = pane ? pane->findChild<RatingControl*>(QStringLiteral("reviewRating")) : nullptr;
        return control ? control->rating() : std::optional<int>(-1);
    };
    const auto chips = [&] {
        QStringList names;
        for (auto* name : root.findChild<QWidget*>(QStringLiteral("inspectorColumn"))->findChildren<QLabel*>(QStringLiteral("tagChipName")))
            if (name->isVisible())
                names.append(name->text());
        return names;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return chips() == QStringList{PlainText::name(QStringLiteral("beach"))}; }, 5000));
    EXPECT_EQ(stars("inspectorColumn"), std::nullopt);

    // A rating written while the clip is inspected: its stars show it, no navigation needed.
    blockingWait(catalogue.repository.setRating(4, {wave.id}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stars("inspectorColumn") == 4; }, 5000));

    // A merge of its tag: the chips show the tag it went into.
    blockingWait(catalogue.tags.merge(beach.id, shore.id));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chips() == QStringList{PlainText::name(QStringLiteral("shore"))}; }, 5000)) << chips().join(u',').toStdString();

    // Review mode opened now shows the four stars, and follows the next change too.
    root.startReview();
    ASSERT_TRUE(root.isReviewing());
    auto* review = root.findChild<ReviewModeView*>();
    ASSERT_TRUE(review);
    QSignalSpy tagsLoaded(review, &ReviewModeView::appliedTagsLoaded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stars("reviewMode") == 4; }, 5000));
    blockingWait(catalogue.repository.setRating(2, {wave.id}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stars("reviewMode") == 2; }, 5000));
    // Review's first reads (its quick tags, then the clip's tags, one after the other)
    // end while it is open, before the test does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tagsLoaded.count() > 0; }, 5000));
    for (int round = 0; round < 3; ++round) {
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace vt
