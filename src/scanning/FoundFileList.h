#pragma once

#include "scanning/LibraryScanner.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vt {

/// The media files a folder walk found, held compactly: every relative path in
/// one UTF-8 buffer and a small fixed record per file, so that a file the
/// reconciliation finds unchanged never costs a string of its own. The texts
/// of a file (path, name, absolute path) are made when asked for.
class FoundFileList {
public:
    /// A list of files below `root` (an absolute folder path).
    explicit FoundFileList(const QString& root = {});
    /// The files of `files` in their order, with their own absolute paths.
    static FoundFileList from(const QList<LibraryScanner::FoundFile>& files);

    qsizetype size() const { return qsizetype(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }

    /// Adds a file by its relative path ("/"-separated UTF-8); the name starts
    /// at `nameStart`. `modifiedMsecs` is milliseconds since 1970 (UTC).
    void append(QByteArrayView relativePath, qsizetype nameStart, qint64 size, std::optional<qint64> modifiedMsecs);

    /// Sets a file's size and date, for a file whose size and date the walk left to its read.
    void setMeasured(qsizetype index, qint64 size, qint64 modifiedMsecs);

    QByteArrayView relativePathBytes(qsizetype index) const;
    QString relativePath(qsizetype index) const;
    QString filename(qsizetype index) const;
    /// The file's absolute path.
    QString url(qsizetype index) const;
    qint64 fileSize(qsizetype index) const { return m_items[size_t(index)].size; }
    std::optional<qint64> modifiedMsecs(qsizetype index) const;
    std::optional<QDateTime> modifiedAt(qsizetype index) const;

    LibraryScanner::FoundFile at(qsizetype index) const;
    QList<LibraryScanner::FoundFile> toList() const;

private:
    struct Item {
        qsizetype offset = 0; // into m_paths
        qint32 length = 0;
        qint32 nameStart = 0; // within the path
        qint64 size = 0;
        qint64 modified = 0;
        bool hasModified = false;
    };

    QString m_base; // the root with a final "/"
    QByteArray m_paths;
    std::vector<Item> m_items;
    // Only for lists made from found files: their own absolute paths and names.
    QStringList m_urls;
    QStringList m_filenames;
};

} // namespace vt
