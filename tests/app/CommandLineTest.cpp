// The program's command line, answered by the real binary on a machine without a display.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Runs the built program once for each row of a table, with no display to connect to, and checks
// how it ended, its exit code and a piece of what it printed. The runs share scratch data and
// configuration folders, which are deleted when the test ends. A wrong answer lets the later cases
// run; a program that does not finish stops the test.
TEST(CommandLine, IsAnsweredWithoutADisplayAndAMistakeEndsWithStatusOne)
{
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        QString printed; ///< on stdout for an answer, on stderr for a mistake
    } cases[] = {
        {"the version", {QStringLiteral("--version")}, 0, QStringLiteral("Vellumtrove ")},
        {"the help", {QStringLiteral("--help")}, 0, QStringLiteral("--version")},
        {"an unknown option", {QStringLiteral("--no-such-option")}, 1, QStringLiteral("Unknown option 'no-such-option'.")},
        {"an unknown short option", {QStringLiteral("-q")}, 1, QStringLiteral("Unknown option 'q'.")},
        // Qt's own options are Qt's: they are not mistaken for ours.
        {"Qt's options before the version", {QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("--reverse"), QStringLiteral("--version")}, 0, QStringLiteral("Vellumtrove ")},
        {"Qt's option before an unknown one", {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--no-such-option")}, 1, QStringLiteral("Unknown option 'no-such-option'.")},
    };
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a platform such as offscreen, inherited from the test run, would
    // hide that the display is missing.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VT_VELLUMTROVE_PATH), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        // Checked apart from the code, because an exit code means nothing after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(program.exitCode(), c.status) << err.toStdString();
        // The expected status picks the stream: "-q" expects 1, so its message must be on stderr.
        // A part of the text is enough, so the version number may change.
        EXPECT_TRUE((c.status == 0 ? out : err).contains(c.printed)) << "stdout: " << out.toStdString() << "\nstderr: " << err.toStdString();
    }
}

} // namespace
} // namespace vt
