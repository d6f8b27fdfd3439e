/*
 * Tests the settings window tab by tab, then as a whole. The storage tests put the view over a
 * real cache manager and fake dialogs: answers are queued before a click, and the recorded alerts
 * and opened folders are read after it. The watching tests pick intervals and follow them into the
 * stored setting and the library watcher's polling. The metadata tests feed the view a locator
 * built over fake files. Cache work runs on through the event loop, so tests wait for the manager
 * to go idle before they read a final size.
 */
#include "app/SettingsView.h"

#include "app/AppEnvironment.h"
#include "app/StorageSettingsView.h"
#include "app/WatchingSettingsView.h"

#include "AppTestSupport.h"
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/MediaCacheManager.h"
#include "platform/Error.h"
#include "platform/LogCapture.h"
#include "platform/UserDefaults.h"
#include "scanning/LibraryWatcher.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "support/ScratchEnvironment.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/ByteCountFormat.h"
#include "ui/IconProvider.h"
#include "ui/SymbolLabel.h"

#include <QApplication>
#include <QScrollBar>
#include <QScrollArea>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Makes the parent folders first, then fills the file with the given number of bytes; a short
// write counts as failure. The file is closed on return, so its full size is there for a
// measurement that follows.
bool writeFile(const QString& path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

// An environment whose catalogue failed to open: it holds no services.
std::unique_ptr<AppEnvironment> failedEnvironment()
{
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    // The return type is spelled out because the body only throws; without it the lambda would
    // return void and not fit a source that must give a database.
    sources.openDatabase = [](const QString&) -> AppDatabase { throw FileError(QStringLiteral("disk on fire")); };
    return std::make_unique<AppEnvironment>(std::move(sources));
}

// Titles come in the order findChildren walks the child widgets, and callers compare them as an
// ordered list, so moving a section in a tab can fail a test.
QStringList sectionTitles(QWidget* tab)
{
    QStringList titles;
    for (QGroupBox* section : tab->findChildren<QGroupBox*>())
        titles.append(section->title());
    return titles;
}

// Storage ---------------------------------------------------------------------

class StorageSettingsTest : public ::testing::Test {
protected:
    QString cacheFolder() const { return ThumbnailStore::cacheFolder(home.catalogueFolder()); }
    QString sizeText() const { return view->findChild<QLabel*>(QStringLiteral("cacheSizeLabel"))->text(); }
    // Asks isHidden and not isVisible, because a child of a view that is not shown yet is never
    // visible; this reads the indicator's own state even before the first show.
    bool busy() const { return !view->findChild<BusyIndicator*>(QStringLiteral("cacheBusyIndicator"))->isHidden(); }
    QPushButton* clear() const { return view->findChild<QPushButton*>(QStringLiteral("clearCacheButton")); }
    QPushButton* reveal() const { return view->findChild<QPushButton*>(QStringLiteral("showCatalogueFolderButton")); }

    // A second call replaces the view while the manager and dialogs stay, so recorded folders and
    // alerts carry over from one view to the next. The cache may be null, for a view without a
    // manager.
    void makeView(MediaCacheManager* cache, const QString& catalogueFolder)
    {
        view = std::make_unique<StorageSettingsView>(cache, catalogueFolder, dialogs);
        view->resize(520, 300);
    }
    void waitForMeasurement()
    {
        // Both conditions matter: a size may remain from an earlier measurement, so only an idle
        // manager shows that the new one is in. A failed assert here ends this helper, not the
        // calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.sizeInBytes() && !manager.isWorking(); }, 5000));
    }

    // The order of these members counts: the store needs the folder that home makes, and the
    // manager needs the store. The view comes last, so it is destroyed first, while the manager
    // and dialogs it uses still exist.
    test::ScratchDataHome home;
    ThumbnailStore store{home.makeCatalogueFolder()};
    MediaCacheManager manager{store};
    test::FakeDialogs dialogs;
    std::unique_ptr<StorageSettingsView> view;
};

TEST_F(StorageSettingsTest, TheFirstShowCalculatesWithTheIndicatorThenShowsTheSize)
{
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/thumbnails/AB/one.jpg"), 300000));
    makeView(&manager, home.catalogueFolder());
    EXPECT_EQ(sizeText(), QStringLiteral("Calculating…"));
    EXPECT_FALSE(busy());
    // What the row shows the moment the manager starts working (the row is told first).
    struct Seen {
        QString size;
        bool busy;
        bool clearEnabled;
    };
    QList<Seen> whileWorking;
    // Qt calls slots in the order they were connected. Connecting after makeView means the row has
    // already reacted when this lambda reads it.
    QObject::connect(&manager, &MediaCacheManager::isWorkingChanged, [&](bool working) {
        if (working)
            whileWorking.append({sizeText(), busy(), clear()->isEnabled()});
    });

    view->show(); // measuring starts as the tab comes up
    waitForMeasurement();
    // One entry for each start of work, so showing the view must start exactly one measurement.
    ASSERT_EQ(whileWorking.size(), 1);
    EXPECT_EQ(whileWorking[0].size, QStringLiteral("Calculating…"));
    EXPECT_TRUE(whileWorking[0].busy);
    EXPECT_FALSE(whileWorking[0].clearEnabled);
    EXPECT_EQ(sizeText(), ByteCountFormat::file(*manager.sizeInBytes()));
    EXPECT_TRUE(sizeText().endsWith(QStringLiteral(" KB"))) << sizeText().toStdString();
    EXPECT_FALSE(busy());
    EXPECT_TRUE(clear()->isEnabled());
    EXPECT_TRUE(reveal()->isEnabled());

    // Shown again: the last size stays, with the indicator, until the new one is in.
    const QString before = sizeText();
    // Together with the first file this makes 2,300,000 bytes, which moves the text from KB to MB
    // and shows that the folder was measured again.
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/thumbnails/CD/two.jpg"), 2000000));
    view->hide();
    view->show();
    waitForMeasurement();
    ASSERT_EQ(whileWorking.size(), 2);
    EXPECT_EQ(whileWorking[1].size, before);
    EXPECT_TRUE(whileWorking[1].busy);
    EXPECT_TRUE(sizeText().endsWith(QStringLiteral(" MB"))) << sizeText().toStdString();
}

TEST_F(StorageSettingsTest, AnEmptyCacheReadsZeroInWordsAndCannotBeCleared)
{
    // Qt also returns true when the folder does not exist, so the assert holds whether or not the
    // cache was ever made.
    ASSERT_TRUE(QDir(cacheFolder()).removeRecursively());
    makeView(&manager, home.catalogueFolder());
    view->show();
    waitForMeasurement();
    // Zero is a measured size and differs from having no size yet, which the row shows as
    // "Calculating…".
    EXPECT_EQ(*manager.sizeInBytes(), 0);
    EXPECT_EQ(sizeText(), QStringLiteral("Zero bytes"));
    EXPECT_FALSE(clear()->isEnabled());
    EXPECT_TRUE(reveal()->isEnabled());
}

TEST_F(StorageSettingsTest, ClearAsksFirstAndOnlyTheClearButtonEmptiesTheCache)
{
    const QString file = cacheFolder() + QStringLiteral("/thumbnails/AB/one.jpg");
    ASSERT_TRUE(writeFile(file, 300000));
    makeView(&manager, home.catalogueFolder());
    view->show();
    waitForMeasurement();

    // Cancel: the second button.
    dialogs.alertAnswers.push_back(1);
    // The answer must be queued before the click, since the fake dialog takes it from the list.
    clear()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isConfirmingClear(); }, 2000));
    ASSERT_EQ(dialogs.alerts.size(), 1);
    const Dialogs::Alert& asked = dialogs.alerts.constFirst();
    EXPECT_EQ(asked.title, QStringLiteral("Clear the preview cache?"));
    EXPECT_EQ(asked.message, QStringLiteral("Thumbnails and scrub previews will be regenerated the next time each library is scanned. "
                                            "Your tags and metadata are untouched."));
    // The order of the buttons gives the answers their meaning: 0 is Clear Cache, 1 is Cancel.
    EXPECT_EQ(asked.buttons, (QStringList{QStringLiteral("Clear Cache"), QStringLiteral("Cancel")}));
    // The answer is acted on in the step that ended the confirmation: a clear would be under way.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(manager.isWorking());

    // Clear Cache: the manager empties the folder and measures again.
    log::LogCapture logs;
    dialogs.alertAnswers.push_back(0);
    clear()->click();
    // Checked straight after the click with no event loop in between, so with an answer waiting
    // the clear has to start inside click().
    EXPECT_TRUE(manager.isWorking());
    EXPECT_TRUE(busy());
    EXPECT_FALSE(clear()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isWorking(); }, 5000));
    EXPECT_FALSE(QFile::exists(file));
    // The cache folder itself goes, not just its files, and measuring the missing folder gives
    // zero.
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    EXPECT_EQ(sizeText(), QStringLiteral("Zero bytes"));
    EXPECT_FALSE(clear()->isEnabled());
    EXPECT_TRUE(logs.contains(QStringLiteral("media-cache"), QStringLiteral("Cleared media cache")));
}

TEST_F(StorageSettingsTest, AClearThatWasStartedRunsToItsEndWhenTheWindowCloses)
{
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/thumbnails/AB/one.jpg"), 300000));
    makeView(&manager, home.catalogueFolder());
    view->show();
    waitForMeasurement();
    dialogs.alertAnswers.push_back(0);
    clear()->click();
    // Destroys the view while the clear is still running; the manager belongs to the fixture and
    // carries on without it.
    view.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.isWorking(); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(cacheFolder()));
    // An optional without a value does not equal 0, so this also proves that the size was measured
    // after the clear.
    EXPECT_EQ(manager.sizeInBytes(), 0);
}

TEST_F(StorageSettingsTest, WithoutAManagerTheSizeStaysUnknownAndClearingDoesNothing)
{
    ASSERT_TRUE(writeFile(cacheFolder() + QStringLiteral("/thumbnails/AB/one.jpg"), 1000));
    // With no manager there is nothing to measure, so no wait is needed before the row is read.
    makeView(nullptr, home.catalogueFolder());
    view->show();
    EXPECT_EQ(sizeText(), QStringLiteral("Calculating…"));
    EXPECT_FALSE(busy());
    EXPECT_TRUE(clear()->isEnabled());
    dialogs.alertAnswers.push_back(0);
    clear()->click();
    EXPECT_EQ(dialogs.alerts.size(), 1);
    // The answer is acted on in the step that ends the confirmation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isConfirmingClear(); }, 5000));
    // The answer was Clear Cache, yet the folder made above is still there, because no manager
    // exists to empty it.
    EXPECT_TRUE(QFileInfo::exists(cacheFolder()));
}

TEST_F(StorageSettingsTest, ShowInFileManagerOpensTheCatalogueFolderItWasGivenOrNothingWithoutOne)
{
    makeView(&manager, home.catalogueFolder());
    // The view is never shown here; click() works on a hidden button as long as it is enabled.
    reveal()->click();
    EXPECT_EQ(dialogs.openedFolders, QStringList{home.catalogueFolder()});
    EXPECT_TRUE(dialogs.revealed.isEmpty());

    // The folder is the one the view was given, whatever the data home says later.
    QTemporaryDir elsewhere;
    // Kept so that the variable can be put back right after the click, before the expectations
    // run.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", elsewhere.path().toUtf8());
    reveal()->click();
    qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(dialogs.openedFolders, (QStringList{home.catalogueFolder(), home.catalogueFolder()}));

    // No catalogue folder (it could not be made): nothing opens, nothing is said.
    makeView(&manager, QString());
    reveal()->click();
    // Still the two entries from the earlier view, as both views share the same fake dialogs.
    EXPECT_EQ(dialogs.openedFolders.size(), 2);
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}

TEST_F(StorageSettingsTest, ShowInFileManagerThatNothingOpensSaysSoInAnAlert)
{
    makeView(&manager, home.catalogueFolder());
    dialogs.desktopAnswers = false; // no program for folders
    reveal()->click();
    // The alert is waited for, since it need not be up when click() returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.alerts.isEmpty(); }, 5000));
    // The attempt is recorded even though it was answered with failure, so the folder was tried
    // once before the alert.
    EXPECT_EQ(dialogs.openedFolders, QStringList{home.catalogueFolder()});
    EXPECT_EQ(dialogs.alerts[0].title, QStringLiteral("Vellumtrove can't show this folder"));
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("No file manager could open the folder."));
}

// Watching --------------------------------------------------------------------

class WatchingSettingsTest : public test::UiCatalogueFixture {
protected:
    // Removes the stored interval so that each test starts from the default of 30 minutes.
    // TearDown runs it again, so a test's last pick does not reach the next one.
    void SetUp() override { QSettings(QSettings::IniFormat, QSettings::UserScope, "Vellumtrove", "Vellumtrove").remove("networkPollMinutes"); }
    void TearDown() override { SetUp(); }

    // A container over the scratch catalogue, so its watcher follows the setting.
    void makeEnvironment() { environment = test::environmentOver(database); }
    // Acts like a user's choice. setCurrentIndex alone does not emit activated, which Qt keeps for
    // user interaction, so the signal is sent by hand, even when the entry was already selected.
    // An interval that is not offered gives index -1 and stops the helper.
    void pick(WatchingSettingsView& view, int minutes)
    {
        QComboBox* picker = view.picker();
        const int index = picker->findData(minutes);
        ASSERT_GE(index, 0) << minutes;
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }
    static QStringList labels(const QComboBox* picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts.append(picker->itemText(i));
        return texts;
    }

    UserDefaults settings;
    // Null until makeEnvironment() runs; tests that need only the stored value and a view use
    // settings alone. It is destroyed before the base fixture's members, and so before the
    // database it was built over.
    std::unique_ptr<AppEnvironment> environment;
};

TEST_F(WatchingSettingsTest, ThePickerOffersFiveIntervalsAndShowsTheStoredOne)
{
    WatchingSettingsView view(settings);
    EXPECT_EQ(labels(view.picker()), (QStringList{QStringLiteral("Never — only when I ask"), QStringLiteral("Every 5 minutes"),
                                                  QStringLiteral("Every 10 minutes"), QStringLiteral("Every 30 minutes"),
                                                  QStringLiteral("Every 60 minutes")}));
    EXPECT_EQ(view.picker()->currentData().toInt(), 30); // the default
    // The label is worked out for any number of minutes, not just for the intervals on offer.
    EXPECT_EQ(WatchingSettingsView::pollIntervalLabel(7), QStringLiteral("Every 7 minutes"));
    auto* live = view.findChild<SymbolLabel*>(QStringLiteral("localDrivesStatus"));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->text(), QStringLiteral("Watched live"));
    EXPECT_EQ(live->symbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(sectionTitles(&view), (QStringList{QStringLiteral("Automatic"), QStringLiteral("Network Shares")}));
}

TEST_F(WatchingSettingsTest, AStoredIntervalOutsideTheChoicesLeavesThePickerWithoutASelection)
{
    const QStringList five{QStringLiteral("Never — only when I ask"), QStringLiteral("Every 5 minutes"), QStringLiteral("Every 10 minutes"),
                           QStringLiteral("Every 30 minutes"), QStringLiteral("Every 60 minutes")};
    // Each row pairs a stored value with the entry the picker should show for it.
    const struct {
        int stored;
        QString selected; // empty: no entry is chosen
    } cases[] = {
        {45, QString()},
        {1, QString()},
        {1440, QString()},
        {5000, QString()}, // read back as a day
        {10, QStringLiteral("Every 10 minutes")},
        {0, QStringLiteral("Never — only when I ask")},
        // The watcher does not poll below a minute, which is what "Never" does.
        {-5, QStringLiteral("Never — only when I ask")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.setNetworkPollMinutes(c.stored);
        // Read back instead of taken from the row, because the setting limits what it returns:
        // 5000 comes back as 1440. The check after the show compares against this value.
        const int governing = settings.networkPollMinutes();
        WatchingSettingsView view(settings);
        view.resize(520, 340);
        view.show();
        if (c.stored == 45)
            test::keepScreenshot(view, QStringLiteral("settings-watching-45-minutes.png"));
        EXPECT_EQ(labels(view.picker()), five);
        EXPECT_EQ(view.picker()->currentText(), c.selected);
        // The index is below zero exactly when no entry is expected, which tells an empty
        // selection from an entry with an empty text.
        EXPECT_EQ(view.picker()->currentIndex() < 0, c.selected.isEmpty());
        // Showing the view stores nothing: the value still governs polling.
        EXPECT_EQ(settings.networkPollMinutes(), governing);
    }

    // A pick replaces the odd value; stored again from elsewhere, the picker lets go of its entry.
    settings.setNetworkPollMinutes(45);
    WatchingSettingsView view(settings);
    view.show();
    pick(view, 10);
    EXPECT_EQ(settings.networkPollMinutes(), 10);
    EXPECT_EQ(view.picker()->currentText(), QStringLiteral("Every 10 minutes"));
    // Stored through the settings object while the view is open, so the view has to hear of the
    // change by itself and drop the selection.
    settings.setNetworkPollMinutes(45);
    EXPECT_EQ(view.picker()->currentIndex(), -1);
    EXPECT_EQ(labels(view.picker()), five);
}

TEST_F(WatchingSettingsTest, AStoredIntervalOutsideTheChoicesStillGovernsPolling)
{
    // Stored before the environment is built, so its watcher meets 45 minutes when polling is
    // started below.
    settings.setNetworkPollMinutes(45);
    makeEnvironment();
    LibraryWatcher* watcher = environment->watcher();
    ASSERT_TRUE(watcher);
    watcher->restartPolling();
    WatchingSettingsView view(environment->userDefaults());
    view.show();
    // No selection in the picker must not be taken for "Never": the watcher goes on polling and 45
    // stays stored.
    EXPECT_EQ(view.picker()->currentIndex(), -1);
    EXPECT_TRUE(watcher->isPolling());
    EXPECT_EQ(environment->userDefaults().networkPollMinutes(), 45);
}

TEST_F(WatchingSettingsTest, APickStoresAtOnceAndRestartsPollingOnlyWhenTheValueChanged)
{
    makeEnvironment();
    LibraryWatcher* watcher = environment->watcher();
    ASSERT_TRUE(watcher);
    // Polling is started by hand from the default interval, so that the pick of 0 below has
    // something to stop.
    watcher->restartPolling();
    ASSERT_TRUE(watcher->isPolling());
    WatchingSettingsView view(environment->userDefaults());
    view.show();

    // Begins after the first restart, so the counts below cover only messages that the picks
    // caused.
    log::LogCapture logs;
    pick(view, 0);
    EXPECT_EQ(environment->userDefaults().networkPollMinutes(), 0);
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "Vellumtrove", "Vellumtrove").value("networkPollMinutes").toInt(), 0);
    EXPECT_FALSE(watcher->isPolling());
    EXPECT_EQ(logs.messages(QStringLiteral("watcher")).count(QStringLiteral("Network polling disabled")), 1);

    // Picking the selected entry again restarts nothing.
    pick(view, 0);
    // Still one message in total: the repeated pick did send activated, but the value stayed at 0,
    // so polling was not restarted.
    EXPECT_EQ(logs.messages(QStringLiteral("watcher")).count(QStringLiteral("Network polling disabled")), 1);

    // Goes from 0 to 5, so polling must start again after being off; the next pick changes the
    // interval while it is running.
    pick(view, 5);
    EXPECT_EQ(environment->userDefaults().networkPollMinutes(), 5);
    EXPECT_TRUE(watcher->isPolling());
    pick(view, 10);
    EXPECT_EQ(environment->userDefaults().networkPollMinutes(), 10);
    EXPECT_TRUE(watcher->isPolling());
}

TEST_F(WatchingSettingsTest, WithoutAWatcherAPickIsStillStored)
{
    // The environment has no watcher, but its user defaults still work, and that is all a pick
    // needs to be stored.
    auto failed = failedEnvironment();
    test::FakeDialogs dialogs;
    SettingsView settings(*failed, dialogs);
    settings.show();
    pick(*settings.watching(), 60);
    EXPECT_EQ(failed->userDefaults().networkPollMinutes(), 60);
}

// Metadata --------------------------------------------------------------------

TEST(MetadataSettings, TheExifToolRowFollowsWhatTheLocatorFound)
{
    // A fake application: its resources may hold the tool, and so may a system folder.
    QTemporaryDir root;
    const QString resources = root.filePath(QStringLiteral("app/resources"));
    const QString bundled = resources + QStringLiteral("/exiftool/exiftool");
    const QString system = root.filePath(QStringLiteral("usr/local/bin/exiftool"));
    // Adds the owner's execute bit to the permissions the file already has, so that it can pass
    // for a program. The assert leaves only this lambda, not the test.
    const auto install = [](const QString& path) {
        ASSERT_TRUE(writeFile(path, 10));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    };

    struct Case {
        const char* name;
        bool withBundled, withSystem;
        const char* text;
        const char* symbol;
    } cases[] = {
        {"bundled", true, true, "Bundled", "checkmark.circle.fill"},
        {"system only", false, true, "Found on this computer", "checkmark.circle.fill"},
        {"neither", false, false, "Not installed", "minus.circle"},
    };
    for (const Case& c : cases) {
        // Both files go before each row, so nothing from the row before is found. A missing file
        // only makes remove return false, which does not matter here.
        QFile::remove(bundled);
        QFile::remove(system);
        if (c.withBundled)
            install(bundled);
        if (c.withSystem)
            install(system);
        // The bundled path comes first and wins when both exist: the first row installs both and
        // expects "Bundled".
        const QStringList candidates{bundled, system};
        MetadataSettingsView::ExifToolLocator locator;
        // The lambdas hold candidates by reference, so the locator and the view must not outlive
        // this turn of the loop; both are declared inside it.
        locator.isAvailable = [&] { return ExifToolMetadataProvider::locateExecutable(candidates).has_value(); };
        locator.isBundled = [&] { return ExifToolMetadataProvider::isBundled(ExifToolMetadataProvider::locateExecutable(candidates), resources); };
        MetadataSettingsView view(locator);
        EXPECT_EQ(view.exifToolStatus()->text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(view.exifToolStatus()->symbol(), QString::fromUtf8(c.symbol)) << c.name;
        // withSystem stands in for "found at all", as it is true in the two rows that find a tool
        // and false in the last. Green is therefore expected for the first two and another colour
        // for "Not installed".
        EXPECT_EQ(view.exifToolStatus()->color() == Appearance::color(Appearance::Hue::green), c.withSystem) << c.name;
    }
}

TEST(MetadataSettings, TheSourcesAreFixedAndTheMenuPathShowsInBold)
{
    MetadataSettingsView view(MetadataSettingsView::ExifToolLocator{[] { return false; }, [] { return false; }});
    EXPECT_EQ(sectionTitles(&view), (QStringList{QStringLiteral("Sources"), QStringLiteral("Fallback"), QStringLiteral("Keeping Clips Current")}));
    auto* builtIn = view.findChild<SymbolLabel*>(QStringLiteral("builtInLayersStatus"));
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->text(), QStringLiteral("Active"));
    bool bold = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        // The tags in the text count only if the label is set to rich text explicitly; automatic
        // detection would not pass. If no label holds the path, bold stays false and the test
        // fails.
        if (label->text().contains(QStringLiteral("<b>Tools ▸ Re-read Metadata from Files</b>")))
            bold = label->textFormat() == Qt::RichText;
    }
    EXPECT_TRUE(bold);
}

// The window --------------------------------------------------------------------

TEST(SettingsView, ThreeTabsInOrderWithTheirSymbolsInAFixedArea)
{
    // Installed before the window is built, so that the tab icons checked below can be found.
    IconProvider::installFallbackTheme();
    test::ScratchDataHome home;
    auto failed = failedEnvironment();
    test::FakeDialogs dialogs;
    SettingsView settings(*failed, dialogs);
    EXPECT_EQ(settings.width(), 520);
    EXPECT_GE(settings.height(), 340);
    // An assert, because the loop below reads three tabs by index.
    ASSERT_EQ(settings.count(), 3);
    const char* titles[] = {"Storage", "Watching", "Metadata"};
    const char* symbols[] = {"internaldrive", "eye", "camera.metering.matrix"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.tabText(i), QString::fromLatin1(titles[i]));
        // Each tab carries its symbol's name as tab data, which lets the test check the symbol
        // without comparing pixels.
        EXPECT_EQ(settings.tabBar()->tabData(i).toString(), QString::fromLatin1(symbols[i]));
        EXPECT_FALSE(settings.tabIcon(i).isNull()) << titles[i];
    }
    EXPECT_EQ(settings.widget(0), settings.storage());
    EXPECT_EQ(sectionTitles(settings.storage()), (QStringList{QStringLiteral("On This Computer"), QStringLiteral("Your Metadata")}));
}

TEST(SettingsView, EveryTabFitsWithoutScrolling)
{
    IconProvider::installFallbackTheme();
    test::ScratchDataHome home;
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.makeMountMonitor = nullptr;
    AppEnvironment environment(std::move(sources));
    test::FakeDialogs dialogs;
    SettingsView settings(environment, dialogs);
    settings.show();
    for (int i = 0; i < settings.count(); ++i) {
        // Each tab is made current and its events handled before it is measured, since a page that
        // was never shown may not have its final size.
        settings.setCurrentIndex(i);
        QApplication::processEvents();
        auto* form = qobject_cast<QScrollArea*>(settings.widget(i));
        ASSERT_TRUE(form) << i;
        // Forces any pending layout now; otherwise the scroll range could still come from an older
        // size.
        form->widget()->layout()->activate();
        // A maximum of 0 means the content is no taller than the area that shows it.
        EXPECT_EQ(form->verticalScrollBar()->maximum(), 0) << settings.tabText(i).toStdString() << " scrolls";
        EXPECT_FALSE(form->verticalScrollBar()->isVisible()) << settings.tabText(i).toStdString();
    }
}

TEST(SettingsView, Screenshots)
{
    IconProvider::installFallbackTheme();
    test::ScratchDataHome home;
    // Written before the environment exists, so the storage picture shows a real size and not
    // "Zero bytes".
    ASSERT_TRUE(writeFile(ThumbnailStore::cacheFolder(home.catalogueFolder()) + QStringLiteral("/thumbnails/AB/one.jpg"), 1500000));
    AppEnvironment::Sources sources = AppEnvironment::Sources::defaults();
    sources.makeMountMonitor = nullptr;
    AppEnvironment environment(std::move(sources));
    // Asserted because the wait below uses the pointer on each poll.
    ASSERT_TRUE(environment.mediaCache());
    test::FakeDialogs dialogs;
    SettingsView settings(environment, dialogs);
    settings.show();
    // Without this wait the first picture could catch the row while it is still calculating.
    ASSERT_TRUE(QTest::qWaitFor([&] { return environment.mediaCache()->sizeInBytes() && !environment.mediaCache()->isWorking(); }, 5000));
    const char* names[] = {"settings-storage.png", "settings-watching.png", "settings-metadata.png"};
    for (int i = 0; i < 3; ++i) {
        settings.setCurrentIndex(i);
        // Runs the event loop for 20 ms so that the newly chosen tab is laid out and painted
        // before its picture is taken.
        QTest::qWait(20);
        test::keepScreenshot(settings, QString::fromLatin1(names[i]));
    }
}

} // namespace
} // namespace vt
