#include "sidecars/SidecarCase.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "platform/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vt {

namespace {

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One rename that never replaces a file.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

bool SidecarCase::sameFile(const QString& oldClipPath, const QString& newClipPath)
{
    if (oldClipPath == newClipPath)
        return false;
    struct stat oldInfo {};
    struct stat newInfo {};
    return ::lstat(QFile::encodeName(oldClipPath).constData(), &oldInfo) == 0
           && ::lstat(QFile::encodeName(newClipPath).constData(), &newInfo) == 0 && sameEntry(oldInfo, newInfo);
}

bool SidecarCase::follow(const QString& root, const QString& oldRelativePath, const QString& newClipPath)
{
    QString oldClipPath;
    try {
        oldClipPath = ClipLocator::fileInLibrary(root, oldRelativePath);
    } catch (const ClipPathError&) {
        return false; // not the clip's file: the carry says why
    }
    return follow(oldClipPath, newClipPath);
}

bool SidecarCase::follow(const QString& oldClipPath, const QString& newClipPath)
{
    if (!sameFile(oldClipPath, newClipPath))
        return false;
    const QByteArray from = QFile::encodeName(SidecarStore::sidecarPath(oldClipPath));
    const QByteArray to = QFile::encodeName(SidecarStore::sidecarPath(newClipPath));
    struct stat fromInfo {};
    if (::lstat(from.constData(), &fromInfo) != 0 || !S_ISREG(fromInfo.st_mode)) {
        // A rename that ended between its two steps left the sidecar parked.
        putBack(newClipPath);
        return true;
    }
    // Where the drive heeds case, a file at the new name is another sidecar: it stays.
    struct stat toInfo {};
    if (::lstat(to.constData(), &toInfo) == 0 && !sameEntry(fromInfo, toInfo))
        return true;
    // A rename onto a name the drive holds already keeps that entry's case: the
    // sidecar leaves its name first, for a name of its own that no sweep of
    // temporary files removes, so that a program ended between the two steps
    // leaves it for the next scan to put back (putBack()).
    const QByteArray parked = QFile::encodeName(SidecarStore::parkedPath(QFile::decodeName(to)));
    const QString oldName = QFileInfo(QFile::decodeName(from)).fileName();
    const QString newName = QFileInfo(QFile::decodeName(to)).fileName();
    if (!renameNoReplace(from, parked)) {
        qCWarning(log::scanner, "Could not rename the sidecar %s to %s: %s", qUtf8Printable(oldName), qUtf8Printable(newName),
                  std::strerror(errno));
        return true;
    }
    if (!renameNoReplace(parked, to)) {
        const int error = errno;
        if (!renameNoReplace(parked, from))
            qCCritical(log::scanner, "Could not give the sidecar %s its name back: %s", qUtf8Printable(oldName), std::strerror(errno));
        qCWarning(log::scanner, "Could not rename the sidecar %s to %s: %s", qUtf8Printable(oldName), qUtf8Printable(newName),
                  std::strerror(error));
        return true;
    }
    qCInfo(log::scanner, "Renamed the sidecar %s to %s with its clip", qUtf8Printable(oldName), qUtf8Printable(newName));
    return true;
}

bool SidecarCase::hasParked(const QString& clipPath)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(SidecarStore::parkedPath(SidecarStore::sidecarPath(clipPath))).constData(), &info) == 0
           && S_ISREG(info.st_mode);
}

bool SidecarCase::putBack(const QString& clipPath)
{
    const QString sidecar = SidecarStore::sidecarPath(clipPath);
    if (!hasParked(clipPath))
        return false;
    // Never over a sidecar written since: the parked one then stays as it is.
    if (!renameNoReplace(QFile::encodeName(SidecarStore::parkedPath(sidecar)), QFile::encodeName(sidecar))) {
        if (errno != EEXIST)
            qCWarning(log::scanner, "Could not put the sidecar %s back under its name: %s", qUtf8Printable(QFileInfo(sidecar).fileName()),
                      std::strerror(errno));
        return false;
    }
    qCInfo(log::scanner, "Put the sidecar %s back under its name after a rename that did not end", qUtf8Printable(QFileInfo(sidecar).fileName()));
    return true;
}

SidecarCase::ParkedTakeIn SidecarCase::takeInParked(const SidecarStore& files, const AppDatabase& database, const QString& clipPath,
                                                    SidecarClip& clip, const SidecarLookRules& rules)
{
    ParkedTakeIn done;
    const SidecarLook parked = lookAtContent(files.readParked(clipPath), clip, rules);
    const SidecarPlan plan = SidecarPlan::of(parked, SidecarThen::remove);
    if (plan.leave) {
        // Not this clip's work to judge.
        done.outcome = parked.finding == SidecarFinding::unreadable ? Parked::unreadable : Parked::otherContent;
        return done;
    }
    if (plan.writesCatalogue()) {
        const SidecarActed acted =
            database.pool->writeSync([&](db::Connection& db) { return actOnLook(db, clip, parked, SidecarThen::remove); });
        if (acted.took == SidecarTakeIn::clipChanged) {
            done.outcome = Parked::clipChanged;
            return done;
        }
        // The clip as it is now, the parked work in it.
        clip = database.pool->readSync([&](db::Connection& db) {
            Asset current = clip.asset;
            if (const std::optional<Asset> row = db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ?"), db::args(current.id)))
                current.workedAt = row->workedAt;
            return SidecarClip::read(db, current);
        });
        done.tookWork = true;
    }
    // Its work is held: the file goes.
    QFile file(SidecarStore::parkedPath(SidecarStore::sidecarPath(clipPath)));
    if (file.remove()) {
        done.outcome = Parked::removed;
    } else {
        done.outcome = Parked::notRemoved;
        done.removalError = file.errorString();
    }
    return done;
}

} // namespace vt
