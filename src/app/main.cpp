#include "app/MainWindow.h"
#include "app/VellumtroveApp.h"
#include "ingest/media/MediaFile.h"
#include "inspector/QtMediaPlayer.h"
#include "platform/AppFolders.h"
#include "platform/Logging.h"
#include "platform/MemoryArenas.h"
#include "platform/QuitSignals.h"
#include "platform/SessionBus.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <iterator>

namespace {

// An installed application keeps its data files in <prefix>/share/vellumtrove.
void findInstalledResources()
{
    if (qEnvironmentVariableIsSet("VT_RESOURCES"))
        return;
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/vellumtrove/resources"));
    if (QFileInfo(installed).isDir())
        qputenv("VT_RESOURCES", QFileInfo(installed).canonicalFilePath().toUtf8());
}

// The command line of the program; the developers' timing options are left out of --help.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption quitAfterFirstPaint{QStringLiteral("quit-after-first-paint"),
                                           QStringLiteral("Print \"first-paint\" once the main window is painted, then quit (start-up timing).")};
    QCommandLineOption quitAfterFirstTiles{
        QStringLiteral("quit-after-first-tiles"),
        QStringLiteral("Print \"first-paint\" once the main window is painted and \"first-tiles\" once its grid shows clips, "
                       "then quit (start-up timing).")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("A catalogue of raw video footage."));
        parser.addHelpOption();
        parser.addVersionOption();
        quitAfterFirstPaint.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(quitAfterFirstPaint);
        quitAfterFirstTiles.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(quitAfterFirstTiles);
    }
};

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VT_VERSION));
}

// The options QGuiApplication and QApplication take for themselves (with one
// leading dash or two), and whether each takes the next argument as its value.
// QApplication removes them before our parser sees the command line.
struct QtOption {
    const char* name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowtitle", true},
    {"qwindowicon", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"testability", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

// The command line as our own parser sees it once QApplication has taken its options.
QStringList ownArguments(int argc, char** argv)
{
    QStringList own;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const bool option = i > 0 && argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("--");
        QString name = option ? argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1) : QString();
        const bool inlineValue = name.contains(QLatin1Char('='));
        name = name.section(QLatin1Char('='), 0, 0);
        const auto qt = std::find_if(std::begin(qtOptions), std::end(qtOptions), [&](const QtOption& each) { return name == QLatin1String(each.name); });
        if (!option || qt == std::end(qtOptions)) {
            own.append(argument);
            continue;
        }
        if (qt->takesValue && !inlineValue)
            ++i; // its value
    }
    return own;
}

// --help, --version and a command line we cannot take need no window, so they
// must be answered without a display: before the window system is opened (which
// ends a process that has none), and the process ends there, with status 1 for a
// mistake. Any other command line goes on to the window.
void answerWithoutDisplay(int argc, char** argv)
{
    const QStringList arguments = ownArguments(argc, argv);
    CommandLine check;
    const bool taken = check.parser.parse(arguments);
    if (taken && !check.parser.isSet(QStringLiteral("help")) && !check.parser.isSet(QStringLiteral("help-all"))
        && !check.parser.isSet(QStringLiteral("version")))
        return;
    QCoreApplication probe(argc, argv);
    CommandLine commandLine;
    commandLine.parser.process(arguments); // prints the answer (or the error) and exits
}

} // namespace

int main(int argc, char** argv)
{
    vt::platform::refuseSessionBusAutolaunch();
    vt::platform::limitMemoryArenas();
    vt::log::quietMediaFramework();
    vt::media::installFfmpegLogging();
    nameApplication();
    answerWithoutDisplay(argc, argv);
    vt::QtMediaPlayer::chooseBackend();
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("com.vellumtrove.Vellumtrove"));

    CommandLine commandLine;
    commandLine.parser.process(app);

    findInstalledResources();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.vellumtrove.Vellumtrove"),
                                                 QIcon(vt::platform::resourcesFolder() + QStringLiteral("/desktop/com.vellumtrove.Vellumtrove.svg"))));

    vt::VellumtroveApp vellumtrove;
    // Quitting ends the background work from the running loop; only then does the loop end.
    QObject::connect(
        &vellumtrove, &vt::VellumtroveApp::quitEnded, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    vt::platform::QuitSignals quitSignals;
    // The session ends (a logout, a shutdown): no one is there to answer a question.
    QObject::connect(&quitSignals, &vt::platform::QuitSignals::quitRequested, &vellumtrove, &vt::VellumtroveApp::terminate);
    vt::MainWindow& window = vellumtrove.mainWindow();
    const bool timeTiles = commandLine.parser.isSet(commandLine.quitAfterFirstTiles);
    if (timeTiles || commandLine.parser.isSet(commandLine.quitAfterFirstPaint)) {
        QObject::connect(&window, &vt::MainWindow::firstPainted, &app, [timeTiles, &vellumtrove] {
            QTextStream(stdout) << "first-paint" << Qt::endl;
            if (!timeTiles)
                vellumtrove.requestQuit();
        });
    }
    if (timeTiles) {
        QObject::connect(&window, &vt::MainWindow::firstTilesPainted, &app, [&vellumtrove] {
            QTextStream(stdout) << "first-tiles" << Qt::endl;
            vellumtrove.requestQuit();
        });
    }
    window.show();
    int status = app.exec();
    if (!vellumtrove.hasQuit()) {
        // The loop ended some other way (the session's end): quit properly all the same.
        vellumtrove.requestQuit();
        status = app.exec();
    }
    return status;
}
