/*
 * Keeps the found files as one growing byte buffer of relative paths plus a fixed-size record per
 * file that says where its path lies in the buffer. Appending writes both together, and the
 * accessors cut a path out of the buffer and build strings only on request. Lists made by from()
 * also carry ready-made absolute paths and names under the same indexes, and these win over
 * derived ones. Indexes are not range-checked, so callers must stay below size().
 */
#include "scanning/FoundFileList.h"

#include <QFile>

namespace vt {

// Ends the base in one slash so that url() can simply concatenate: "/media" becomes "/media/",
// while "/" and an empty root stay as they are.
FoundFileList::FoundFileList(const QString& root)
    : m_base(root.isEmpty() || root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'))
{
}

FoundFileList FoundFileList::from(const QList<LibraryScanner::FoundFile>& files)
{
    FoundFileList list;
    list.m_items.reserve(size_t(files.size()));
    for (const LibraryScanner::FoundFile& file : files) {
        const QByteArray path = file.relativePath.toUtf8();
        // Without a slash this is -1, so the name starts at 0; for "a/b.mov" it is 1 and the name
        // starts at 2.
        const qsizetype slash = path.lastIndexOf('/');
        list.append(path, slash + 1, file.size,
                    file.modifiedAt ? std::optional<qint64>(file.modifiedAt->toMSecsSinceEpoch()) : std::nullopt);
        list.m_urls.append(file.url);
        list.m_filenames.append(file.filename);
    }
    return list;
}

void FoundFileList::append(QByteArrayView relativePath, qsizetype nameStart, qint64 size, std::optional<qint64> modifiedMsecs)
{
    Item item;
    // Must be taken before the bytes are added: after a first path of 7 bytes, the second starts
    // at 7. Paths have no separator between them.
    item.offset = m_paths.size();
    item.length = qint32(relativePath.size());
    item.nameStart = qint32(nameStart);
    item.size = size;
    item.modified = modifiedMsecs.value_or(0);
    // Tells a missing date from a real one at 0 milliseconds.
    item.hasModified = modifiedMsecs.has_value();
    m_paths.append(relativePath);
    m_items.push_back(item);
}

void FoundFileList::setMeasured(qsizetype index, qint64 size, qint64 modifiedMsecs)
{
    Item& item = m_items[size_t(index)];
    item.size = size;
    item.modified = modifiedMsecs;
    item.hasModified = true;
}

// The view points into m_paths, so a later append() can invalidate it.
QByteArrayView FoundFileList::relativePathBytes(qsizetype index) const
{
    const Item& item = m_items[size_t(index)];
    return QByteArrayView(m_paths.constData() + item.offset, item.length);
}

QString FoundFileList::relativePath(qsizetype index) const
{
    return QString::fromUtf8(relativePathBytes(index));
}

QString FoundFileList::filename(qsizetype index) const
{
    if (!m_filenames.isEmpty())
        return m_filenames.at(index);
    const Item& item = m_items[size_t(index)];
    // nameStart counts bytes, so the cut comes before decoding.
    return QString::fromUtf8(relativePathBytes(index).sliced(item.nameStart));
}

QString FoundFileList::url(qsizetype index) const
{
    if (!m_urls.isEmpty())
        return m_urls.at(index);
    return m_base + relativePath(index);
}

std::optional<qint64> FoundFileList::modifiedMsecs(qsizetype index) const
{
    const Item& item = m_items[size_t(index)];
    return item.hasModified ? std::optional<qint64>(item.modified) : std::nullopt;
}

std::optional<QDateTime> FoundFileList::modifiedAt(qsizetype index) const
{
    const std::optional<qint64> msecs = modifiedMsecs(index);
    // Qt::UTC rather than a time zone object: such a date keeps no allocation of its own.
    return msecs ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*msecs, Qt::UTC)) : std::nullopt;
}

LibraryScanner::FoundFile FoundFileList::at(qsizetype index) const
{
    return LibraryScanner::FoundFile{url(index), relativePath(index), filename(index), fileSize(index), modifiedAt(index)};
}

QList<LibraryScanner::FoundFile> FoundFileList::toList() const
{
    QList<LibraryScanner::FoundFile> files;
    files.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        files.append(at(i));
    return files;
}

} // namespace vt
