// The sidecar pass: each clip's hidden file and the catalogue brought together
// after the walk. What the drive shows of a file (its stamp) is compared with
// what it showed when this catalogue last wrote or read it; only a file that
// changed is read, and what changed on each side decides what is taken in
// (see mergeSidecarWork()) and which files are to be written.
#include "scanning/LibraryScanner.h"

#include "sidecars/SidecarCase.h"
#include "scanning/UnenteredFolders.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarSync.h"
#include "sidecars/SidecarLook.h"
#include "sidecars/SidecarWriter.h"
#include "platform/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

// The sidecar of the clip at `relativePath` below `root` (a path that stays
// inside it): what SidecarStore::sidecarPath() makes of the clip's path, made
// without taking the path apart.
QString sidecarPathIn(const QString& root, const QString& relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QStringView folder = QStringView(relativePath).first(slash + 1);
    const QStringView name = QStringView(relativePath).sliced(slash + 1);
    QString path;
    path.reserve(root.size() + relativePath.size() + 14);
    path.append(root);
    if (!root.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(folder).append(QLatin1Char('.')).append(name).append(QLatin1String(".vellumtrove"));
    return path;
}

// The live clips of the library that hold the given relative paths.
QList<Asset> liveClipsAt(db::Connection& db, const QUuid& libraryID, const QSet<QString>& relativePaths)
{
    const QStringList paths(relativePaths.cbegin(), relativePaths.cend());
    QList<Asset> assets;
    for (qsizetype start = 0; start < paths.size(); start += db::idsPerStatement) {
        const QStringList chunk = paths.mid(start, db::idsPerStatement);
        db::Arguments arguments = db::args(libraryID);
        for (const QString& path : chunk)
            arguments.append(db::encodeValue(path));
        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", "));
        // Not a clip whose path another clip took: the sidecar there is the other clip's.
        assets += db::fetchAll<Asset>(
            db, QStringLiteral("WHERE library_id = ? AND deleted_at IS NULL AND path_taken = 0 AND relative_path IN (%1)").arg(marks),
            arguments);
    }
    return assets;
}

} // namespace

std::optional<LibraryScanner::LeftBehind> LibraryScanner::carrySidecar(const QString& root, const QString& oldRelativePath,
                                                                       const QString& newClipPath, const QString& fingerprint,
                                                                       bool oldPathReused,
                                                                       const std::function<bool(const QByteArray&, const QByteArray&)>& move)
{
    // A relative path from the catalogue must stay below the root it is appended to.
    QString oldClipPath;
    try {
        oldClipPath = ClipLocator::fileInLibrary(root, oldRelativePath);
    } catch (const ClipPathError& error) {
        qCWarning(log::scanner, "Left the sidecar of a moved clip behind: %s", qUtf8Printable(error.description()));
        return std::nullopt;
    }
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
        moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
        if (!moved && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link fails as
            // well when the name is taken.
            moved = ::link(from.constData(), to.constData()) == 0;
            if (moved)
                ::unlink(from.constData());
        }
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

void LibraryScanner::removeLeftBehind(Core& core, const QList<LeftBehind>& sidecars)
{
    for (const LeftBehind& left : sidecars) {
        try {
            // In the clip's turn: no writer of this catalogue puts a file in
            // either place between the looks and the removal.
            const SidecarTurn turn(core.database.folder, left.assetID);
            const std::optional<SidecarRecord> record =
                core.database.pool->readSync([&](db::Connection& db) { return SidecarRecords::fetch(db, left.assetID); });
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

QList<LibraryScanner::SidecarCandidate> LibraryScanner::sidecarCandidates(Core& core, const QUuid& libraryID,
                                                                          const SidecarsToLookAt& sidecars,
                                                                          const QStringList& unenteredFolders)
{
    if (sidecars.clips.isEmpty() && sidecars.paths.isEmpty())
        return {};
    const UnenteredFolders notLookedAt(unenteredFolders);
    return core.database.pool->readSync([&](db::Connection& db) {
        // The clips as they are after the reconciliation (where they lie now,
        // and whether they are still there), with their records, in one read.
        QList<Asset> clips = liveClipsAt(db, libraryID, sidecars.paths);
        QSet<QUuid> seen;
        for (const Asset& clip : std::as_const(clips))
            seen.insert(clip.id);
        QList<QUuid> ids;
        for (const QUuid& id : sidecars.clips)
            if (!seen.contains(id))
                ids.append(id);
        db::forEachIdChunk(ids, [&](const QString& marks, const db::Arguments& arguments) {
            clips += db::fetchAll<Asset>(db, QStringLiteral("WHERE deleted_at IS NULL AND id IN ") + marks, arguments);
        });
        clips.removeIf([&](const Asset& clip) {
            return clip.libraryID != libraryID || clip.availability != AssetAvailability::online || notLookedAt.covers(clip.relativePath);
        });
        // The same tree is looked at in the same order.
        std::sort(clips.begin(), clips.end(), [](const Asset& a, const Asset& b) { return a.relativePath < b.relativePath; });
        return sidecarCandidates(db, clips);
    });
}

QList<LibraryScanner::SidecarCandidate> LibraryScanner::sidecarCandidates(Core& core, const QList<Asset>& assets)
{
    return core.database.pool->readSync([&](db::Connection& db) { return sidecarCandidates(db, assets); });
}

QList<LibraryScanner::SidecarCandidate> LibraryScanner::sidecarCandidates(db::Connection& db, const QList<Asset>& assets)
{
    QList<SidecarCandidate> candidates;
    for (const Asset& asset : assets) {
        candidates.append(SidecarCandidate{asset, SidecarRecords::fetch(db, asset.id)});
    }
    return candidates;
}

LibraryScanner::SidecarPass LibraryScanner::syncSidecarFiles(Core& core, const QString& root, const QList<SidecarCandidate>& candidates,
                                                             const QSet<QUuid>& newlyAdded, const QSet<QUuid>& contentChanged)
{
    const SidecarStore store;
    SidecarPass pass;
    // Clips with work of their own and no record of a sidecar: written when
    // they hold work (see holdingWork()).
    QList<Asset> doubtful;
    for (const SidecarCandidate& candidate : candidates) {
        const Asset& asset = candidate.asset;
        if (!ClipLocator::staysInsideLibrary(asset.relativePath)) {
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename),
                      qUtf8Printable(ClipPathError(asset.relativePath).description()));
            continue;
        }
        if (core.options.beforeImport)
            core.options.beforeImport(asset);
        // A clip catalogued by this very scan has no work of its own yet: its
        // sidecar (say, of a folder added again) is read whatever it holds.
        const SidecarLookRules rules{{}, newlyAdded.contains(asset.id), contentChanged.contains(asset.id)};
        const std::optional<SidecarStore::FileStamp> stamp = SidecarStore::stampOf(sidecarPathIn(root, asset.relativePath));
        if (const std::optional<SidecarLook> told = lookAtStamp(stamp, candidate.record, asset, rules)) {
            // Missing with no record: behind only where the clip holds work
            // (see holdingWork()).
            if (told->finding == SidecarFinding::missing && !candidate.record && told->behind)
                doubtful.append(asset);
            else if (told->behind)
                pass.behind.append(asset.id);
            continue;
        }

        QString clipPath;
        try {
            clipPath = ClipLocator::fileInLibrary(root, asset.relativePath);
        } catch (const ClipPathError& error) {
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename), qUtf8Printable(error.description()));
            continue;
        }
        const QString sidecar = SidecarStore::sidecarPath(clipPath);
        // Read and decided in the clip's sidecar turn: a writer of this
        // catalogue (in this program or another) is never caught between its
        // file and its record. Never without it: a clip whose turn cannot be
        // taken is left for the next scan.
        std::optional<SidecarTurn> turn;
        try {
            turn.emplace(core.database.folder, asset.id);
        } catch (const SidecarTurn::Unavailable& error) {
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename), error.what());
            continue;
        }
        SidecarStore::FileContent content = store.readFile(clipPath);
        if (core.options.onSidecarRead)
            core.options.onSidecarRead(asset);
        if (!content.document || !content.stamp)
            continue; // what cannot be read is left alone
        try {
            // The look, the import and the record are one write: an edit that
            // committed since the rows above were read is newer than any
            // sidecar the scan could have read for it (its own sidecar write
            // follows, and takes in what the file holds), so the clip keeps the
            // catalogue's work. A sidecar that holds nothing the catalogue
            // lacks is not imported, so that links keep their source and
            // markers their ids.
            const auto [took, behind] = core.database.pool->writeSync([&](db::Connection& db) {
                const std::optional<Asset> current =
                    db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(asset.id));
                if (!current || current->workedAt != asset.workedAt)
                    return std::pair{SidecarTakeIn::clipChanged, false};
                const SidecarClip clip = SidecarClip::read(db, *current);
                const SidecarLook look = lookAtContent(content, clip, rules);
                std::optional<QDateTime> workedAt = current->workedAt;
                SidecarTakeIn outcome = SidecarTakeIn::nothingNew;
                switch (look.finding) {
                case SidecarFinding::otherContent:
                    qCInfo(log::scanner, "The sidecar of %s belongs to other content; it is not imported", qUtf8Printable(asset.filename));
                    return std::pair{outcome, look.behind};
                case SidecarFinding::earlierVersion:
                    // A version this catalogue wrote or read before, put back (a
                    // backup restored): its work is older than the catalogue's,
                    // and what came off since does not come back.
                    qCInfo(log::scanner, "Kept the catalogue's work for %s: its sidecar is an earlier version put back",
                           qUtf8Printable(asset.filename));
                    break;
                case SidecarFinding::changedElsewhere:
                    outcome = takeInSidecarWork(db, clip, look, true, &workedAt);
                    if (look.merge.keptOverFile)
                        qCInfo(log::scanner, "Kept the catalogue's newer work for %s: its sidecar was written before the last change",
                               qUtf8Printable(asset.filename));
                    break;
                default:
                    break;
                }
                // A file to be written is recorded as not yet holding the
                // clip's last work, so that a write that never happens is
                // looked for again by the next scan.
                const std::optional<QDateTime> holds = look.finding == SidecarFinding::changedElsewhere ? workedAt : look.fileWorkedAt;
                SidecarRecords::saveIfCurrent(db, SidecarRecords::make(asset.id, *content.stamp, content.bytes, look.behind ? std::nullopt : holds, clip.record),
                                              sidecar);
                if (look.unrecordedWrite)
                    SidecarRecords::dropIntent(db, asset.id);
                return std::pair{outcome, look.behind};
            });
            if (took == SidecarTakeIn::clipChanged)
                qCInfo(log::scanner, "Kept the catalogue's work for %s: the clip changed during the scan", qUtf8Printable(asset.filename));
            else if (took == SidecarTakeIn::imported)
                ++pass.imported;
            if (behind)
                pass.behind.append(asset.id);
        } catch (const std::exception& error) {
            // The other clips are still looked at; the scan fails at the end.
            qCCritical(log::scanner, "Could not import the sidecar of %s: %s", qUtf8Printable(asset.filename),
                       qUtf8Printable(describe(error)));
            if (!pass.failure)
                pass.failure = std::current_exception();
        }
    }
    if (pass.imported > 0)
        qCInfo(log::scanner, "Imported %lld sidecars", static_cast<long long>(pass.imported));
    pass.behind += holdingWork(core, doubtful);
    return pass;
}

QList<QUuid> LibraryScanner::holdingWork(Core& core, const QList<Asset>& assets)
{
    if (assets.isEmpty())
        return {};
    try {
        return core.database.pool->readSync([&](db::Connection& db) {
            QList<QUuid> holding;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const Asset& asset : assets) {
                if (SidecarWriter::catalogueState(db, asset, now).hasContent())
                    holding.append(asset.id);
            }
            return holding;
        });
    } catch (const std::exception& error) {
        // Nothing is lost: the next scan looks again.
        qCWarning(log::scanner, "Could not tell which sidecars fell behind: %s", qUtf8Printable(describe(error)));
        return {};
    }
}

} // namespace vt
