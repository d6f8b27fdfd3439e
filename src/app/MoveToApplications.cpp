/*
 * Offers to move a running AppImage into the user's Applications folder and relaunches it from
 * there. The offer checks its conditions, waits for the answer, then either records the refusal or
 * hands over to the move. The move itself is synchronous file work that reports failure by
 * throwing, and the coroutine around it turns the exception into a log entry and a hint. The file
 * first gets a temporary name in the target folder and takes its final name in one rename, so an
 * older item there stays whole until the new one is complete.
 */
#include "app/MoveToApplications.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/UserDefaults.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {
namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MoveToApplications", text);
}

// Takes the error number as an argument because errno may change with the next library call.
// Callers with more work to do before reporting save it in a local first.
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

MoveToApplications::Location MoveToApplications::Location::current()
{
    // An unset APPIMAGE gives an empty path, for which shouldOfferMoveToApplications() returns
    // false.
    return {qEnvironmentVariable("APPIMAGE"), QDir::homePath() + QStringLiteral("/Applications")};
}

bool MoveToApplications::shouldOfferMoveToApplications(bool declined, const QString& bundlePath)
{
    if (declined)
        return false;
    // Installed from a package: the package manager owns the file.
    if (bundlePath.isEmpty())
        return false;
    // The slashes make each rule match a whole folder name anywhere in the path:
    // "/home/me/Applications/V.AppImage" is refused, while "/home/me/My Applications/V.AppImage"
    // still gets the offer.
    for (const char* rule : {"/Applications/", "/DerivedData/", "/Build/Products/", "/AppTranslocation/"}) {
        if (bundlePath.contains(QLatin1String(rule), Qt::CaseSensitive))
            return false;
    }
    return true;
}

QString MoveToApplications::moveIntoFolder(const QString& source, const QString& folder)
{
    if (!QDir().mkpath(folder))
        throw FileError(tr("The folder “%1” could not be created.").arg(folder));
    const QString name = QFileInfo(source).fileName();
    const QString destination = QDir(folder).filePath(name);
    const QByteArray destinationBytes = QFile::encodeName(destination);

    // lstat looks at the item itself, so a symbolic link counts as not regular and is refused
    // rather than followed. When nothing is there, lstat fails and the move goes on.
    struct stat existing {};
    if (::lstat(destinationBytes.constData(), &existing) == 0 && !S_ISREG(existing.st_mode))
        throw FileError(tr("“%1” is already in the Applications folder and isn't a file, so it was left alone.").arg(name));

    // Same file system: the rename is the move. Otherwise a copy under the
    // temporary name, made durable before it takes the old item's place.
    const QString temporary = QDir(folder).filePath(
        QStringLiteral(".%1.moving-%2").arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)));
    const QByteArray sourceBytes = QFile::encodeName(source);
    const QByteArray temporaryBytes = QFile::encodeName(temporary);
    bool copied = false;
    // The temporary name lies in the target folder, so a file system boundary (EXDEV) can only be
    // met here; the second rename stays inside one folder and replaces the old item in a single
    // step.
    if (::rename(sourceBytes.constData(), temporaryBytes.constData()) != 0) {
        const int error = errno;
        if (error != EXDEV)
            throw FileError(systemError(error));
        QFile in(source);
        if (!in.copy(temporary) || !syncFile(temporary)) {
            QFile::remove(temporary);
            throw FileError(tr("“%1” could not be copied: %2").arg(name, in.errorString()));
        }
        copied = true;
    }

    if (::rename(temporaryBytes.constData(), destinationBytes.constData()) != 0) {
        const int error = errno;
        // Put everything back: the old item was never touched.
        if (copied)
            QFile::remove(temporary);
        else
            ::rename(temporaryBytes.constData(), sourceBytes.constData());
        throw FileError(systemError(error));
    }
    // After a plain rename the source name is already gone; only a copy leaves it behind. The new
    // file is in place by now, so failing to remove the source is logged and doesn't fail the
    // move.
    if (copied && ::unlink(sourceBytes.constData()) != 0)
        qCWarning(log::install, "Could not remove the old copy %s: %s", qUtf8Printable(source),
                  qUtf8Printable(systemError(errno)));
    return destination;
}

QCoro::Task<bool> MoveToApplications::moveToApplicationsAndRelaunch(Dialogs& dialogs, QWidget* parent, Location location)
{
    QPointer<QWidget> window(parent);
    QString destination;
    QString failure;
    // A coroutine can't co_await inside a catch handler, so the handler only keeps the text, and
    // the empty destination leads to the hint below.
    try {
        destination = moveIntoFolder(location.bundlePath, location.applicationsFolder);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (destination.isEmpty()) {
        qCCritical(log::install, "Could not move to Applications: %s", qUtf8Printable(failure));
        Dialogs::Alert hint;
        hint.style = Dialogs::AlertStyle::warning;
        hint.title = tr("Vellumtrove couldn't move itself");
        hint.message = tr("Drag Vellumtrove into your Applications folder in the File Manager instead. Everything works "
                          "from where it is now — it just won't be able to update itself.");
        hint.buttons = {tr("OK")};
        // Tasks are named: GCC 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<int> showing = dialogs.alert(window, hint);
        co_await showing;
        co_return false;
    }
    dialogs.relaunch(destination);
    co_return true;
}

QCoro::Task<void> MoveToApplications::offerMoveToApplicationsIfNeeded(UserDefaults& settings, Dialogs& dialogs, QWidget* parent,
                                                                      Location location)
{
    // The settings belong to the container, which outlives every window's task.
    if (!shouldOfferMoveToApplications(settings.declinedMoveToApplications(), location.bundlePath))
        co_return;
    QPointer<QWidget> window(parent);
    Dialogs::Alert offer;
    offer.style = Dialogs::AlertStyle::informational;
    offer.title = tr("Move Vellumtrove to your Applications folder?");
    offer.message = tr("Vellumtrove is running from the folder it was downloaded to. Moving it to Applications keeps it "
                       "where you can find it, and is what lets it update itself later.");
    offer.buttons = {tr("Move to Applications"), tr("Not Now")};
    QCoro::Task<int> asking = dialogs.alert(window, offer);
    const int answer = co_await asking;
    // Button 0 is "Move to Applications". Any other answer is stored as a refusal, which
    // shouldOfferMoveToApplications() gets as `declined` on later calls.
    if (answer != 0) {
        settings.setDeclinedMoveToApplications(true);
        co_return;
    }
    QCoro::Task<bool> moving = moveToApplicationsAndRelaunch(dialogs, window, std::move(location));
    co_await moving;
}

} // namespace vt
