#include "app/MainWindow.h"
#include "app/VellumtroveApp.h"
#include "ingest/media/MediaFile.h"
#include "inspector/QtMediaPlayer.h"
#include "platform/AppFolders.h"
#include "platform/Logging.h"
#include "platform/MemoryArenas.h"
#include "platform/QuitSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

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

// --help and --version need no window, so they must work without a display: they are
// answered before the window system is opened, and the process ends there.
void answerWithoutDisplay(int argc, char** argv)
{
    static const QByteArrayList answered{"-h", "-?", "--help", "--help-all", "-v", "--version"};
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i)
        asked = answered.contains(QByteArray(argv[i]));
    if (!asked)
        return;
    QCoreApplication probe(argc, argv);
    CommandLine commandLine;
    commandLine.parser.process(probe); // prints the answer (or the error) and exits
}

} // namespace

int main(int argc, char** argv)
{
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
    QObject::connect(&quitSignals, &vt::platform::QuitSignals::quitRequested, &vellumtrove, &vt::VellumtroveApp::requestQuit);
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
