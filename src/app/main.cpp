#include "app/MainWindow.h"
#include "app/VellumtroveApp.h"
#include "platform/AppFolders.h"
#include "platform/MemoryArenas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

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

} // namespace

int main(int argc, char** argv)
{
    vt::platform::limitMemoryArenas();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    QApplication::setApplicationVersion(QStringLiteral(VT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.vellumtrove.Vellumtrove"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A catalogue of raw video footage."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption quitAfterFirstPaint(QStringLiteral("quit-after-first-paint"),
                                                 QStringLiteral("Print \"first-paint\" once the main window is painted, then quit (start-up timing)."));
    parser.addOption(quitAfterFirstPaint);
    parser.process(app);

    findInstalledResources();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.vellumtrove.Vellumtrove"),
                                                 QIcon(vt::platform::resourcesFolder() + QStringLiteral("/desktop/com.vellumtrove.Vellumtrove.svg"))));

    vt::VellumtroveApp vellumtrove;
    vt::MainWindow& window = vellumtrove.mainWindow();
    if (parser.isSet(quitAfterFirstPaint)) {
        QObject::connect(&window, &vt::MainWindow::firstPainted, &app, [] {
            QTextStream(stdout) << "first-paint" << Qt::endl;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    }
    window.show();
    return app.exec();
}
