// A moved clip's sidecar follows it: moved along in one step, never over
// another file, and removed from the old place once the clip's new sidecar
// is written where the drive would not move it.
#include "sidecars/SidecarMove.h"

#include "sidecars/SidecarCase.h"
#include "sidecars/SidecarTurn.h"

#include "catalogue/ClipLocator.h"
#include "platform/Logging.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

std::optional<SidecarMove::LeftBehind> SidecarMove::carry(const QString& catalogueFolder, const QUuid& assetID, const QString& root,
                                                          const QString& oldRelativePath, const QString& newClipPath,
                                                          const QString& fingerprint, bool oldPathReused, const MoveFunction& move)
{
    // A relative path from the catalogue must stay below the root it is appended to.
    QString oldClipPath;
    try {
        oldClipPath = ClipLocator::fileInLibrary(root, oldRelativePath);
    } catch (const ClipPathError& error) {
        qCWarning(log::scanner, "Left the sidecar of a moved clip behind: %s", qUtf8Printable(error.description()));
        return std::nullopt;
    }
    // In the clip's turn: no writer of this catalogue puts a file at either
    // place, or reads one, while the sidecar is between names.
    const SidecarTurn turn(catalogueFolder, assetID);
    // Renamed in letter case on a drive that ignores it: the old name still opens the
    // clip, and its sidecar takes the new case instead of moving.
    if (SidecarCase::follow(oldClipPath, newClipPath))
        return std::nullopt;
    struct stat info {};
    if (!oldPathReused && (::lstat(QFile::encodeName(oldClipPath).constData(), &info) == 0 || errno != ENOENT))
        return std::nullopt;
    const QString oldSidecar = SidecarStore::sidecarPath(oldClipPath);
    const QString newSidecar = SidecarStore::sidecarPath(newClipPath);
    const QByteArray from = QFile::encodeName(oldSidecar);
    const QByteArray to = QFile::encodeName(newSidecar);
    if (::lstat(from.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    SidecarStore::FileContent content = SidecarStore().readFile(oldClipPath);
    if (!content.document || !content.stamp || content.document->fingerprint != fingerprint)
        return std::nullopt;
    bool moved = false;
    if (move) {
        moved = move(from, to);
    } else {
        moved = SidecarStore::moveWithoutReplacing(from, to);
    }
    const int error = moved ? 0 : errno;
    // Both places in full: a clip moved to another folder keeps its name.
    if (moved) {
        qCInfo(log::scanner, "Moved the sidecar %s along to %s", qUtf8Printable(oldSidecar), qUtf8Printable(newSidecar));
        return std::nullopt;
    }
    if (error == EEXIST)
        return std::nullopt; // the new place has a sidecar of its own
    qCWarning(log::scanner, "Could not move the sidecar %s along to %s: %s", qUtf8Printable(oldSidecar), qUtf8Printable(newSidecar),
              std::strerror(error));
    return LeftBehind{QUuid(), oldSidecar, newClipPath, *content.stamp, std::move(content.bytes)};
}

void SidecarMove::removeLeftBehind(const AppDatabase& database, const QList<LeftBehind>& sidecars)
{
    for (const LeftBehind& left : sidecars) {
        try {
            // In the clip's turn: no writer of this catalogue puts a file in
            // either place between the looks and the removal.
            const SidecarTurn turn(database.folder, left.assetID);
            const std::optional<SidecarRecord> record =
                database.pool->readSync([&](db::Connection& db) { return SidecarRecords::fetch(db, left.assetID); });
            // Only once the clip's new sidecar stands beside it as recorded, and
            // while the one left behind is as the scan found it.
            if (!record || SidecarStore::stampOf(SidecarStore::sidecarPath(left.clipPath)) != SidecarRecords::stampOf(*record)
                || SidecarStore::stampOf(left.path) != left.stamp)
                continue;
            if (::unlink(QFile::encodeName(left.path).constData()) == 0)
                qCInfo(log::scanner, "Removed the sidecar left behind at %s: its clip's sidecar is written beside it",
                       qUtf8Printable(left.path));
            else
                qCWarning(log::scanner, "Could not remove the sidecar left behind at %s: %s", qUtf8Printable(left.path),
                          std::strerror(errno));
        } catch (const std::exception& error) {
            // It stays: nothing is lost.
            qCWarning(log::scanner, "Could not look at the sidecar left behind at %s: %s", qUtf8Printable(left.path),
                      qUtf8Printable(describe(error)));
        }
    }
}

} // namespace vt
