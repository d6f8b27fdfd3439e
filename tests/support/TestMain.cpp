#include "platform/EnglishPlurals.h"
#include "platform/FollowUpWork.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every suite gets a QApplication (widget tests need one, coroutine tests
// need its event loop). Test discovery runs this binary without the ctest
// environment, so default to the offscreen platform here as well.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings written by tests go to a scratch folder, never the user's own.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    vt::EnglishPlurals::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Edits a test let go of end here at the latest, while the application
    // that resumes them is still there.
    vt::FollowUpWork::waitForAll(QDeadlineTimer(30000));
    return status;
}
