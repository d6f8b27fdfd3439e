/*
 * Fills a scratch catalogue with six clips, starts the whole application over it and saves
 * pictures of the main window, the inspector, review mode and the settings window. The catalogue
 * is written in a block of its own, so its builder is gone before the application starts. Each
 * picture follows a wait for the state it should show, because loading, fading and focus changes
 * finish in the event loop. The pictures go through one helper, which checks their pixel size
 * against the process scale before saving.
 */
#include "app/MainWindow.h"
#include "app/AppCommands.h"

#include "app/InspectorColumn.h"
#include "inspector/InspectorView.h"
#include "inspector/SingleClipInspector.h"
#include "review/ReviewModeView.h"

#include "AppTestSupport.h"
#include "support-ui/CatalogueBuilder.h"
#include "support-ui/Screenshots.h"
#include "support/ScratchEnvironment.h"
#include "ui/TagChip.h"
#include "ui/AppCommandBus.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

// The scale the process draws at: QT_SCALE_FACTOR, as a desktop at 200 % sets it.
qreal scale()
{
    bool ok = false;
    const qreal factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    // An unset or non-numeric variable leaves ok false, and that, like zero or a negative number,
    // falls back to 1.0.
    return ok && factor > 0 ? factor : 1.0;
}

// Kept where the end-to-end pictures go, so that a person looks at them side by side.
void keep(QWidget& widget, const QString& name)
{
    QString folder = qEnvironmentVariable("VT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = QDir::current().filePath(QStringLiteral("end-to-end-screenshots"));
    QDir().mkpath(folder);
    const QPixmap picture = widget.grab();
    EXPECT_EQ(picture.devicePixelRatio(), scale()) << name.toStdString();
    // A grab is measured in device pixels: at scale 2 the 1280 x 800 window must give 2560 x 1600.
    EXPECT_EQ(picture.size(), widget.size() * scale()) << name.toStdString();
    // The scale is part of the name, so the runs at 1 and 2 end in @1x.png and @2x.png and do not
    // overwrite each other.
    const QString file = QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(scale());
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
}

// Run at 1x with the suite and again at 2x by its own test entry (QT_SCALE_FACTOR=2).
TEST(Screenshots, MainWindowInspectorReviewModeAndSettingsAtThisScale)
{
    // Declared before the application, so the scratch folders outlive it when the test ends.
    test::ScratchDataHome home;
    QTemporaryDir folders;
    QList<Asset> clips;
    {
        test::CatalogueBuilder catalogue(AppDatabase(home.makeCatalogueFolder()), folders.path());
        const Library coast = catalogue.addLibrary(QStringLiteral("Coast"));
        for (int i = 0; i < 6; ++i) {
            test::CatalogueBuilder::Clip clip;
            // The number is padded to three digits: i = 0 gives A001_C001_harbour.mov.
            clip.relativePath = QStringLiteral("day1/A001_C%1_harbour.mov").arg(i + 1, 3, 10, QLatin1Char('0'));
            clip.addedSeconds = i + 1;
            // Ratings run 1 to 5 and wrap, so the sixth clip has 1 again.
            clip.rating = i % 5 + 1;
            clip.notes = QStringLiteral("Gulls over the breakwater");
            clip.colorProfile = QStringLiteral("Rec. 709");
            clips.append(catalogue.addClip(coast, clip));
        }
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Harbour")), clips);
        catalogue.tagClips(catalogue.addTag(QStringLiteral("Golden hour")), clips.mid(0, 2));
    }
    test::TestApp app;
    MainWindow& window = app.app->mainWindow();
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RootView& root = window.rootView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root.visibleAssets().size() == clips.size(); }, 5000));
    EXPECT_EQ(window.devicePixelRatioF(), scale());

    root.setSelectedAssetIDs({clips.first().id}); // tagged twice
    auto* column = dynamic_cast<InspectorColumn*>(root.inspector());
    ASSERT_TRUE(column && column->view());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Fetched anew on each poll, since the single-clip inspector may not be there yet or may
        // still show another clip.
        const SingleClipInspector* single = column->view()->singleClipInspector();
        return single && single->item().id() == clips.first().id;
    },
                                5000));
    // The clip's tags are read after it is shown: the picture waits for their chips.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QList<TagChip*> chips = column->findChildren<TagChip*>();
        // The count comes first because all_of is true for an empty list.
        return chips.size() == 2 && std::all_of(chips.begin(), chips.end(), [](const TagChip* chip) { return chip->isVisible(); });
    },
                                5000));
    QCoreApplication::processEvents();
    keep(window, QStringLiteral("screenshot-main-window"));
    keep(*root.inspector(), QStringLiteral("screenshot-inspector"));

    app.app->commands().action(AppCommands::Command::review)->trigger();
    ASSERT_TRUE(root.isReviewing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root.review()->graphicsEffect(); }, 5000)) << "fully faded in";
    keep(window, QStringLiteral("screenshot-review-mode"));
    auto* review = root.review()->findChild<ReviewModeView*>();
    ASSERT_TRUE(review);
    // Escape is sent to the review view only once its canvas has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->focusField() == ReviewModeView::Field::canvas; }, 10000));
    QTest::keyClick(review, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root.isReviewing(); }, 5000));

    app.app->showSettings();
    QWidget* settings = app.app->settingsWindow();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QCoreApplication::processEvents();
    keep(*settings, QStringLiteral("screenshot-settings"));
    settings->close();
}

} // namespace
} // namespace vt
