/*
 * Parses the kernel's mountinfo text into entries and finds the mount that holds a path. read()
 * hands the file's content to parse(), which skips malformed lines and keeps the others in file
 * order. containing() relies on that order when several mounts share one mount point.
 */
#include "platform/MountTable.h"

#include <QFile>

namespace vt {

namespace {

// The kernel escapes space, tab, newline and backslash in paths as \ooo.
QString decodeField(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // Needs three more characters after the backslash. For "\040" the value becomes 4 * 8 + 0
        // = 32, a space.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool octal = digits.size() == 3;
            int value = 0;
            for (const char d : digits) {
                if (d < '0' || d > '7') {
                    octal = false;
                    break;
                }
                value = value * 8 + (d - '0');
            }
            // Three octal digits can reach 511, which does not fit a byte; such a sequence is kept
            // as it stands.
            if (octal && value < 256) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    return QFile::decodeName(bytes);
}

bool isAtOrBelow(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The character after the prefix must be a slash, so "/mnt/ab" is not below "/mnt/a". Equality
    // is tested first, which keeps at() within the path.
    return path == mountPoint
           || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

} // namespace

MountTable MountTable::read(const QString& mountInfoPath)
{
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs reports no size, so read until the end rather than by size.
    return parse(file.readAll());
}

MountTable MountTable::parse(QByteArrayView text)
{
    MountTable table;
    const QList<QByteArray> lines = QByteArray(text.data(), text.size()).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // A variable number of optional fields precedes the lone "-", so the file system type and
        // source are located from it. At least six fields must come before it and two after.
        const qsizetype separator = fields.indexOf(QByteArray("-"));
        if (separator < 6 || separator + 2 >= fields.size())
            continue;
        MountEntry entry;
        bool idOk = false;
        bool parentOk = false;
        entry.mountId = fields[0].toInt(&idOk);
        entry.parentId = fields[1].toInt(&parentOk);
        const QList<QByteArray> device = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        if (device.size() == 2) {
            entry.major = device[0].toUInt(&majorOk);
            entry.minor = device[1].toUInt(&minorOk);
        }
        if (!idOk || !parentOk || !majorOk || !minorOk)
            continue;
        entry.root = decodeField(fields[3]);
        entry.mountPoint = decodeField(fields[4]);
        entry.fileSystemType = decodeField(fields[separator + 1]);
        entry.source = decodeField(fields[separator + 2]);
        table.m_entries.append(entry);
    }
    return table;
}

// The longest matching mount point wins: for "/home/a/b", a mount at "/home" beats "/". The
// comparison is textual, so the path must be absolute with symbolic links already resolved. An
// empty result means that no entry covers it.
std::optional<MountEntry> MountTable::containing(const QString& canonicalPath) const
{
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : m_entries) {
        if (!isAtOrBelow(canonicalPath, entry.mountPoint))
            continue;
        // Later lines are mounted on top of earlier ones at the same place.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace vt
