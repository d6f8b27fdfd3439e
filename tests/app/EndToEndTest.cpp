// The real program on a real X server, driven from outside the process.

#include "support/ScratchEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vt {
namespace {

// An Xvfb server on a display of its own for the test's lifetime.
class VirtualDisplay {
public:
    bool start(const QString& xvfb)
    {
        for (int number = 100 + getpid() % 300, tries = 0; tries < 50; ++number, ++tries) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_server.waitForStarted(5000))
                return false;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(socket) && m_server.state() == QProcess::Running && waited.elapsed() < 10000)
                QThread::msleep(20);
            if (QFileInfo::exists(socket) && m_server.state() == QProcess::Running) {
                m_name = QStringLiteral(":%1").arg(number);
                return true;
            }
            m_server.kill();
            m_server.waitForFinished();
        }
        return false;
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

struct ToolRun {
    int exitCode = -1;
    QString out;
};

class EndToEnd : public ::testing::Test {
protected:
    // xdotool on the test's display; --sync searches wait up to `timeoutMs`.
    ToolRun xdotool(const QStringList& arguments, int timeoutMs = 20000)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        process.setProcessEnvironment(environment);
        process.start(m_xdotool, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    // The first window whose name is exactly `name`, waiting for it to appear.
    QString findWindow(const QString& name)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            const ToolRun found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                       QStringLiteral("^%1$").arg(QRegularExpression::escape(name))});
            if (found.exitCode == 0 && !found.out.isEmpty())
                return found.out.section(QLatin1Char('\n'), 0, 0);
            QThread::msleep(100);
        }
        return {};
    }

    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the end-to-end test needs an X server";
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(m_xdotool.isEmpty()) << "xdotool is not installed: run scripts/setup.sh";
        ASSERT_TRUE(display.start(xvfb)) << "could not start Xvfb";
    }

    VirtualDisplay display;
    QString m_xdotool;
};

TEST_F(EndToEnd, CtrlNFromOutsideReachesTheNewLibraryCommandAndTheWindowClosesCleanly)
{
    QTemporaryDir data, config;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.vellumtrove.Vellumtrove.app.debug=true"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(VT_VELLUMTROVE_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));

    const QString window = findWindow(QStringLiteral("Vellumtrove"));
    ASSERT_FALSE(window.isEmpty()) << "the main window never appeared: " << app.readAll().toStdString();
    EXPECT_TRUE(QFileInfo::exists(data.path() + QStringLiteral("/Vellumtrove/library.sqlite"))) << "not the temporary catalogue";

    // No window manager runs here: give the window the keyboard directly, then type.
    ASSERT_EQ(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}).exitCode, 0);
    ASSERT_EQ(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+n")}).exitCode, 0);
    const QString sheet = findWindow(QStringLiteral("New Library"));
    EXPECT_FALSE(sheet.isEmpty()) << "no new-library sheet after Ctrl+N";

    // Dismiss the sheet, then quit from the main window's keyboard as a user would.
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(app.waitForFinished(30000)) << "the program did not end after its window closed";
    const QString log = QString::fromUtf8(app.readAll());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary"))) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Command posted: com.vellumtrove.requestNewLibrary")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database ready"))) << log.toStdString();
}

} // namespace
} // namespace vt
