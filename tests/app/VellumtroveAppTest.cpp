#include "app/MainWindow.h"
#include "app/UpdateController.h"

#include "AppTestSupport.h"
#include "support/ScratchEnvironment.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(VellumtroveApp, BuildsTheContainerThenTheUpdateControllerThenTheWindow)
{
    test::ScratchDataHome home;
    QStringList order;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [&] {
        order.append(QStringLiteral("catalogue"));
        return std::make_shared<AppDatabase>();
    };
    test::TestApp app(false, sources, [&] {
        order.append(QStringLiteral("updater"));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("mainWindow"))
                order.append(QStringLiteral("window already there"));
    });
    EXPECT_EQ(order, (QStringList{QStringLiteral("catalogue"), QStringLiteral("updater")}));
    EXPECT_EQ(app.updater->starts, 1);
}

TEST(VellumtroveApp, HelpAndSettingsOpenOneWindowEachHoweverOftenAsked)
{
    test::ScratchDataHome home;
    test::TestApp app;
    app.app->mainWindow().show();
    app.app->showHelp();
    QWidget* help = app.app->helpWindow();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Vellumtrove Help"));
    EXPECT_EQ(help->size(), VellumtroveApp::helpWindowSize);
    app.app->showHelp();
    EXPECT_EQ(app.app->helpWindow(), help);
    help->close(); // a closed help window opens afresh
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app.app->helpWindow());
    app.app->showHelp();
    EXPECT_TRUE(app.app->helpWindow());

    app.app->showSettings();
    QWidget* settings = app.app->settingsWindow();
    ASSERT_TRUE(settings);
    app.app->showSettings();
    EXPECT_EQ(app.app->settingsWindow(), settings);
    EXPECT_EQ(settings->size(), VellumtroveApp::settingsWindowSize);
}

TEST(VellumtroveApp, WithAFailedCatalogueTheApplicationStillStartsWithItsMenusAndHelp)
{
    test::ScratchDataHome home;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = []() -> std::shared_ptr<AppDatabase> { throw std::runtime_error("no space left on device"); };
    test::TestApp app(false, sources);
    EXPECT_TRUE(app.app->environment().startupError());
    EXPECT_EQ(app.updater->starts, 1);
    app.app->mainWindow().show();
    app.app->showHelp();
    EXPECT_TRUE(app.app->helpWindow());
}

} // namespace
} // namespace vt
