// A clip's turn at its sidecar: one byte of the catalogue's lock file.
#include "sidecars/SidecarTurn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vt {

SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QUuid& assetID, std::chrono::milliseconds patience)
    : SidecarTurn(catalogueFolder, QList<QUuid>{assetID}, patience)
{
}

// Takes the turns of several clips at once: all their bytes are locked through one descriptor. Any
// failure leaves by an exception with no descriptor open, so a half-taken set never outlives the
// call.
SidecarTurn::SidecarTurn(const QString& catalogueFolder, const QList<QUuid>& assetIDs, std::chrono::milliseconds patience)
{
    using Clock = std::chrono::steady_clock;
    const QString path = lockPath(catalogueFolder);
    const QByteArray native = QFile::encodeName(path);
    // Reads errno before the text is built, since the string work may overwrite it, so this must
    // be called right after the failed system call.
    const auto refused = [&](const char* step) {
        const int error = errno;
        return Unavailable(QStringLiteral("Could not %1 the sidecar lock %2: %3")
                               .arg(QLatin1String(step), path, QString::fromLocal8Bit(std::strerror(error)))
                               .toStdString(),
                           Unavailable::causeOf(error), path);
    };
    // No destructor runs for an object whose constructor throws, so the descriptor, and with it
    // any bytes already locked, is let go here. The failure passed in is built before the close,
    // which therefore cannot change the errno it reports.
    const auto fail = [&](const Unavailable& failure) {
        ::close(m_fd);
        m_fd = -1;
        throw failure;
    };
    QList<qint64> bytes;
    for (const QUuid& id : assetIDs)
        bytes.append(byteOf(id));
    // Every taker locks in rising order, so two with overlapping sets cannot each hold a byte the
    // other waits for: {9, 4} and {4, 9} both start at 4. Clips that fold to the same byte leave
    // one entry.
    std::sort(bytes.begin(), bytes.end());
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    // One deadline covers all the bytes and every reopening of the file; it does not start anew
    // for each.
    const Clock::time_point giveUp = Clock::now() + patience;
    // A file replaced again each time it is taken is no lock at all.
    constexpr int mostReplacements = 8;
    for (int replaced = 0;; ++replaced) {
        // Close-on-exec keeps a child program from inheriting the descriptor, which would hold the
        // lock on after this turn closes its own.
        m_fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            throw refused("open");
        // Asked again and again rather than waited for in the kernel, so that
        // a holder that never lets go is given up on.
        for (const qint64 at : std::as_const(bytes)) {
            // Zeroed in full because open-file-description locks require l_pid to be 0.
            struct flock byte {};
            byte.l_type = F_WRLCK;
            byte.l_whence = SEEK_SET;
            byte.l_start = off_t(at);
            byte.l_len = 1;
            std::chrono::milliseconds pause{2};
            while (::fcntl(m_fd, F_OFD_SETLK, &byte) != 0) {
                if (errno == EINTR)
                    continue;
                // Here both codes mean that another holder has the byte, so EACCES is waited out
                // and never reaches causeOf(), which would take it for missing permission.
                if (errno != EAGAIN && errno != EACCES)
                    fail(refused("take"));
                const Clock::time_point now = Clock::now();
                // Checked only after a failed try, so even a patience of zero takes a byte that is
                // free.
                if (now >= giveUp)
                    fail(Unavailable(
                        QStringLiteral("Gave up waiting for the sidecar lock %1 after %2 s: another program is at the clip's sidecar")
                            .arg(path)
                            .arg(double(patience.count()) / 1000.0)
                            .toStdString(),
                        Unavailable::Cause::held, path));
                // Pauses run 2, 4, 8, 16, 32 and then 50 ms, cut to the time left. Rounding up
                // makes 0.3 ms left a 1 ms sleep instead of a zero one that would spin.
                std::this_thread::sleep_for(std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(giveUp - now)));
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
            }
        }
        // The lock holds only in the file now at the path: one deleted or
        // replaced meanwhile (its holder may still be at the clip) is left
        // for the one the next taker opens.
        struct stat held {};
        struct stat standing {};
        if (::fstat(m_fd, &held) != 0)
            fail(refused("look at"));
        // Inode numbers are unique only within a device, so both are compared. A missing path
        // (ENOENT) counts as replaced, and the next round's O_CREAT makes the file again.
        if (::stat(native.constData(), &standing) == 0) {
            if (standing.st_dev == held.st_dev && standing.st_ino == held.st_ino)
                return;
        } else if (errno != ENOENT) {
            fail(refused("look at"));
        }
        ::close(m_fd);
        m_fd = -1;
        if (replaced + 1 >= mostReplacements) {
            // The eighth replaced file ends the tries. No failed call has set errno here, so
            // ESTALE gives refused() its reason; causeOf() sorts it under Cause::other.
            errno = ESTALE;
            throw refused("keep");
        }
    }
}
// Sorts the errors of opening, locking or looking at the file by what the user can do about them.
// Cause::held is not among the results: the constructor gives it itself when patience runs out.
SidecarTurn::Unavailable::Cause SidecarTurn::Unavailable::causeOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Cause::noSpace;
    case EACCES:
    case EPERM:
        return Cause::noPermission;
    case EROFS:
        return Cause::readOnly;
    case EISDIR:
    case ENOTDIR:
    case ELOOP:
        return Cause::inTheWay;
    default:
        return Cause::other;
    }
}

// One close frees every byte, as the locks belong to the open file. The lock file stays on disk
// for the next taker.
SidecarTurn::~SidecarTurn()
{
    ::close(m_fd); // lets the lock go
}

QString SidecarTurn::lockPath(const QString& catalogueFolder)
{
    return catalogueFolder + QStringLiteral("/sidecars.lock");
}

// XORs the id's four big-endian 32-bit words and drops the top bit:
// {80000001-0000-0000-0000-000000000002} folds to 0x80000003 and gives byte 3. All programs on one
// catalogue must fold alike, or two of them would lock different bytes for one clip.
qint64 SidecarTurn::byteOf(const QUuid& assetID)
{
    // The id's bytes folded into 31 bits: the same byte in every program,
    // below any offset limit a file system may set on locks.
    quint32 folded = 0;
    const QByteArray bytes = assetID.toRfc4122();
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
        folded ^= quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
                  | quint32(quint8(bytes[at + 3]));
    return qint64(folded & 0x7fffffffu);
}

SidecarTurnMissed SidecarTurnMissed::of(const QString& filename, const SidecarTurn::Unavailable& error, const QUuid& assetID)
{
    return SidecarTurnMissed{filename, QString::fromUtf8(error.what()), assetID, error.cause(), error.lockPath()};
}

SidecarTurnsMissed::SidecarTurnsMissed(const QList<SidecarTurnMissed>& clips, Step step)
    : Error(userText(clips, step))
{
}

// Builds two sentences: which files were missed, then why and what to do. One cause speaks for the
// whole list, even when clips failed for different reasons.
QString SidecarTurnsMissed::userText(const QList<SidecarTurnMissed>& clips, Step step)
{
    using Cause = SidecarTurn::Unavailable::Cause;
    // Clips of the same name count once, so the wording goes by names, not clips: two clips called
    // A.mov get the sentence for one file.
    QStringList names;
    for (const SidecarTurnMissed& missed : clips)
        if (!names.contains(missed.filename))
            names.append(missed.filename);
    if (names.isEmpty())
        return {};
    const bool read = step == Step::read;
    QString which;
    if (names.size() == 1)
        which = read ? QCoreApplication::translate("SidecarScanPass", "The file beside %1 that holds your tags, rating and notes wasn't read.")
                     : QCoreApplication::translate("SidecarScanPass", "The file beside %1 that holds your tags, rating and notes wasn't written.");
    else if (names.size() == 2)
        which = read ? QCoreApplication::translate("SidecarScanPass", "The files beside %1 and %2 that hold your tags, rating and notes weren't read.")
                     : QCoreApplication::translate("SidecarScanPass",
                                                   "The files beside %1 and %2 that hold your tags, rating and notes weren't written.");
    else
        which = read ? QCoreApplication::translate("SidecarScanPass",
                                                   "The files beside %1 and %2 other clips that hold your tags, rating and notes weren't read.")
                     : QCoreApplication::translate("SidecarScanPass",
                                                   "The files beside %1 and %2 other clips that hold your tags, rating and notes weren't written.");
    // With three or more names the second place takes a number: A, B and C read as A and 2 other
    // clips.
    which = names.size() == 2 ? which.arg(names[0], names[1]) : names.size() == 1 ? which.arg(names[0])
                                                                                  : which.arg(names[0]).arg(names.size() - 1);

    // All the clips' turns are in one lock file: what keeps it from being used
    // stands in the way of every clip, and is what the user can mend; a turn
    // another program held is said only when nothing else is in the way.
    const auto blocked = std::find_if(clips.cbegin(), clips.cend(), [](const SidecarTurnMissed& missed) { return missed.cause != Cause::held; });
    // With causes held, noSpace, readOnly the second clip is chosen; with held alone, the first.
    const SidecarTurnMissed& cause = blocked != clips.cend() ? *blocked : clips.first();
    const QString dataFolder = QDir::toNativeSeparators(QFileInfo(cause.lockPath).path());
    const QString lockFile = QDir::toNativeSeparators(cause.lockPath);
    const bool many = names.size() > 1;
    QString what;
    switch (cause.cause) {
    case Cause::held:
        if (read)
            what = many ? QCoreApplication::translate("SidecarScanPass",
                                                      "Another program was using them. Vellumtrove reads them again as soon as they are free; "
                                                      "if this stays, close other programs that use this library, then scan again.")
                        : QCoreApplication::translate("SidecarScanPass",
                                                      "Another program was using it. Vellumtrove reads it again as soon as it is free; "
                                                      "if this stays, close other programs that use this library, then scan again.");
        else
            what = many ? QCoreApplication::translate("SidecarScanPass",
                                                      "Another program was using them. Vellumtrove writes them as soon as they are free; "
                                                      "if this stays, close other programs that use this library, then scan again.")
                        : QCoreApplication::translate("SidecarScanPass",
                                                      "Another program was using it. Vellumtrove writes it as soon as it is free; "
                                                      "if this stays, close other programs that use this library, then scan again.");
        break;
    case Cause::noSpace:
        what = QCoreApplication::translate("SidecarScanPass",
                                           "The disk holding Vellumtrove's data folder, %1, is full. Free some space on it, then scan again.")
                   .arg(dataFolder);
        break;
    case Cause::noPermission:
        what = QCoreApplication::translate("SidecarScanPass", "Vellumtrove isn't allowed to use its lock file, %1. Check the permissions of "
                                                              "that file and its folder, then scan again.")
                   .arg(lockFile);
        break;
    case Cause::readOnly:
        what = QCoreApplication::translate("SidecarScanPass",
                                           "The disk holding Vellumtrove's data folder, %1, is read-only. Make it writable, then scan again.")
                   .arg(dataFolder);
        break;
    case Cause::inTheWay:
        what = QCoreApplication::translate("SidecarScanPass", "Something other than a file stands in the place of Vellumtrove's lock file, %1. "
                                                              "Move it away, then scan again.")
                   .arg(lockFile);
        break;
    case Cause::other:
        // The one case that shows the recorded reason, system error text included, as the cause
        // alone tells the user nothing.
        what = QCoreApplication::translate("SidecarScanPass", "Vellumtrove couldn't use its lock file: %1. Scan again later.").arg(cause.reason);
        break;
    }
    return which + QLatin1Char(' ') + what;
}

} // namespace vt
