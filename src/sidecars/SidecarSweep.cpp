// The sweep of temporary files left by sidecar writes that never ended, in
// the turns of the clips of each folder, taken without waiting.
#include "sidecars/SidecarSweep.h"

#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"

#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vt {

namespace {

// The folder part of a relative clip path ("" at the root).
QString folderOf(const QString& relativePath)
{
    // A path with no slash gives -1 here and so an empty folder: "clip.mov" yields "", while
    // "a/b/clip.mov" yields "a/b".
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

// The live clips of the library directly in each of `folders`.
QHash<QString, QList<QUuid>> clipsIn(const AppDatabase& database, const QUuid& libraryID, const QSet<QString>& folders)
{
    return database.pool->readSync([&](db::Connection& db) {
        QHash<QString, QList<QUuid>> clips;
        for (const QString& folder : folders) {
            // The paths below the folder sort between "folder/" and "folder0"
            // ('0' follows '/'); the root holds every path.
            QString where = QStringLiteral("SELECT id, relative_path FROM asset WHERE library_id = ? AND deleted_at IS NULL");
            db::Arguments arguments = db::args(libraryID);
            if (!folder.isEmpty()) {
                where += QStringLiteral(" AND relative_path >= ? AND relative_path < ?");
                arguments.append(db::encodeValue(folder + QLatin1Char('/')));
                arguments.append(db::encodeValue(folder + QLatin1Char('0')));
            }
            // Taking the reference makes an entry for the folder even when no row matches, so each
            // folder asked for has a list, possibly empty.
            QList<QUuid>& ids = clips[folder];
            db.forEachRow(where, arguments, [&](const db::Row& row) {
                // The range also brings in clips of deeper folders: for "a" it spans "a/" to "a0",
                // which holds "a/x.mov" but "a/b/y.mov" too. Comparing the exact folder drops the
                // latter, and at the root it drops all clips in subfolders.
                if (folderOf(row.at<QString>(1)) == folder)
                    ids.append(row.at<QUuid>(0));
            });
        }
        return clips;
    });
}

} // namespace

int SidecarSweep::sweep(const AppDatabase& database, const QUuid& libraryID, const QString& root, const QList<Left>& files,
                        qint64 madeBeforeNs) const
{
    if (files.isEmpty())
        return 0;
    // Declared outside the try, so files removed before an exception still count in the result.
    int removed = 0;
    try {
        QHash<QString, QList<QString>> byFolder;
        int taken = 0;
        for (const Left& file : files) {
            // The limit counts files over all folders together: the 257th file and those after it
            // are not looked at in this sweep.
            if (taken++ >= mostFiles)
                break;
            byFolder[file.relativeFolder].append(file.name);
        }
        // One read fetches the clips of all folders before the clock starts, so its duration does
        // not count against `longest`.
        const QHash<QString, QList<QUuid>> clips = clipsIn(database, libraryID, QSet<QString>(byFolder.keyBegin(), byFolder.keyEnd()));
        QElapsedTimer elapsed;
        elapsed.start();
        for (auto folder = byFolder.cbegin(); folder != byFolder.cend() && elapsed.elapsed() < longest.count(); ++folder) {
            const QString path = folder.key().isEmpty() ? root : root + QLatin1Char('/') + folder.key();
            // The folder's clips' turns, all of them now or none: a write under
            // way holds its clip's, and its file is not to be touched.
            std::optional<SidecarTurn> turns;
            try {
                // Built into an optional declared outside this try, so the turns outlast it and
                // are held until the end of this folder's pass, after its last file is handled and
                // the directory closed. They are let go before the next folder's are taken.
                turns.emplace(database.folder, clips.value(folder.key()), std::chrono::milliseconds(0));
            } catch (const SidecarTurn::Unavailable& error) {
                qCDebug(log::sidecar, "Left the temporary files in %s for later: %s", qUtf8Printable(path), error.what());
                // Caught here and not by the outer handler, so one busy folder does not end the
                // sweep for the others.
                continue;
            }
            const int directory = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (directory < 0)
                continue;
            for (const QString& name : folder.value()) {
                // The time is checked only between files; an open already waiting is not cut
                // short. Breaking out, not returning, still reaches the close of the directory
                // below.
                if (elapsed.elapsed() >= longest.count())
                    break;
                // The full path serves the hook and the log; the removal itself works from the
                // open directory and the bare name.
                const QString filePath = path + QLatin1Char('/') + name;
                if (beforeOpen)
                    beforeOpen(filePath);
                if (SidecarStore::removeStaleTemporary(directory, QFile::encodeName(name).constData(), madeBeforeNs)) {
                    ++removed;
                    qCInfo(log::sidecar, "Removed a sidecar's temporary file left by a write that never ended: %s", qUtf8Printable(filePath));
                }
            }
            ::close(directory);
        }
    } catch (const std::exception& error) {
        // Nothing is lost: the files stay for the next sweep.
        qCWarning(log::sidecar, "Could not look for temporary files left by sidecar writes: %s", qUtf8Printable(describe(error)));
    }
    return removed;
}

QList<SidecarSweep::Left> SidecarSweep::listIn(const QString& root, const QString& relativeFolder)
{
    const QString path = relativeFolder.isEmpty() ? root : root + QLatin1Char('/') + relativeFolder;
    QList<Left> found;
    DIR* entries = ::opendir(QFile::encodeName(path).constData());
    // A folder that cannot be opened reads as one without temporary files, and sweep() returns at
    // once on an empty list.
    if (!entries)
        return found;
    while (const dirent* entry = ::readdir(entries)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (SidecarStore::isTemporaryFileName(name) && found.size() < mostFiles)
            found.append({relativeFolder, name});
    }
    ::closedir(entries);
    return found;
}

// Asking has an effect: a true answer also records the folder as swept now, so a caller that gets
// true and does not sweep puts the folder off for a minute.
bool SidecarSweep::dueAfterWrite(const QString& folder)
{
    static std::mutex mutex;
    static QHash<QString, qint64> lastSwept;
    constexpr qint64 minute = 60'000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::lock_guard lock(mutex);
    // Entries a minute old or more would answer true anyway, so dropping them changes no answer;
    // it only keeps the table from growing with every folder ever written to.
    if (lastSwept.size() > 4096)
        lastSwept.removeIf([now](const auto& swept) { return now - swept.value() >= minute; });
    auto last = lastSwept.find(folder);
    // With the last sweep at 100'000 ms, asking at 159'999 is refused (59'999 < 60'000) and asking
    // at 160'000 is granted. A refusal leaves the recorded time alone, so steady writes cannot put
    // the next sweep off forever.
    if (last != lastSwept.end() && now - *last < minute)
        return false;
    // Done under the same lock as the look-up, so of two threads asking about one folder together
    // only one is told to sweep.
    lastSwept.insert(folder, now);
    return true;
}

} // namespace vt
