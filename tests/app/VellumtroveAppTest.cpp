#include "app/AboutPanel.h"
#include "app/AppMenus.h"
#include "app/HelpWindow.h"
#include "app/MainWindow.h"
#include "app/SettingsView.h"
#include "app/UpdateController.h"

#include "AppTestSupport.h"
#include "support/ScratchEnvironment.h"

#include <QScreen>
#include <QApplication>
#include <QLabel>
#include <QTextBrowser>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace vt {
namespace {

TEST(VellumtroveApp, BuildsTheContainerThenTheUpdateControllerThenTheWindow)
{
    test::ScratchDataHome home;
    QStringList order;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [&](const QString& folder) {
        order.append(QStringLiteral("catalogue"));
        return AppDatabase(folder);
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
    // Its size, as far as the screen allows: it opens whole on the screen.
    const QRect screen = help->screen()->availableGeometry();
    const QSize room = screen.size().shrunkBy(help->windowHandle()->frameMargins());
    EXPECT_EQ(help->size(), VellumtroveApp::helpWindowSize.boundedTo(room));
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << "help window off screen";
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
    EXPECT_EQ(settings->width(), VellumtroveApp::settingsWindowSize.width());
    EXPECT_GE(settings->height(), std::min(VellumtroveApp::settingsWindowSize.height(), screen.height()));
    EXPECT_TRUE(screen.contains(settings->frameGeometry())) << "settings window off screen";
    // Its content works on the application's own services.
    auto* content = settings->findChild<SettingsView*>();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->count(), 3);
}

TEST(VellumtroveApp, TheHelpMenuOpensTheHelpOnItsFirstTopicAndOneAboutPanel)
{
    test::ScratchDataHome home;
    test::TestApp app;
    app.app->mainWindow().show();
    app.app->menus().action(QStringLiteral("helpAction"))->trigger();
    auto* help = qobject_cast<HelpWindow*>(app.app->helpWindow());
    ASSERT_TRUE(help);
    EXPECT_EQ(help->selection(), QStringLiteral("getting-started"));
    EXPECT_TRUE(help->search().isEmpty());

    app.app->menus().action(QStringLiteral("aboutAction"))->trigger();
    app.app->menus().action(QStringLiteral("aboutAction"))->trigger();
    auto* about = qobject_cast<AboutPanel*>(app.app->aboutPanel());
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    int panels = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        panels += qobject_cast<AboutPanel*>(widget) != nullptr;
    EXPECT_EQ(panels, 1);

    // Both reach the browser through the application's dialogs.
    auto* credits = about->findChild<QTextBrowser*>(QStringLiteral("aboutCredits"));
    ASSERT_TRUE(credits);
    emit credits->anchorClicked(QUrl(QStringLiteral("https://example.org/maker")));
    emit help->findChild<QLabel*>(QStringLiteral("helpParagraph"))->linkActivated(QStringLiteral("https://example.org/help"));
    EXPECT_EQ(app.dialogs->openedUrls,
              QList<QUrl>({QUrl(QStringLiteral("https://example.org/maker")), QUrl(QStringLiteral("https://example.org/help"))}));
}

TEST(VellumtroveApp, WithAFailedCatalogueTheApplicationStillStartsWithItsMenusAndHelp)
{
    test::ScratchDataHome home;
    auto sources = AppEnvironment::Sources::defaults();
    sources.openDatabase = [](const QString&) -> AppDatabase { throw std::runtime_error("no space left on device"); };
    test::TestApp app(false, sources);
    EXPECT_TRUE(app.app->environment().startupError());
    EXPECT_EQ(app.updater->starts, 1);
    app.app->mainWindow().show();
    app.app->showHelp();
    EXPECT_TRUE(app.app->helpWindow());
}

} // namespace
} // namespace vt
