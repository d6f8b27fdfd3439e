#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace vt {

/// The folders below a library's root that a walk could not enter (relative
/// paths, "/"-separated, as the walk names them). What lies below them was not
/// looked at: a clip there is neither missing nor moved, and its sidecar is
/// neither missing nor behind.
class UnenteredFolders {
public:
    explicit UnenteredFolders(const QStringList& folders)
    {
        m_folders.reserve(folders.size());
        for (const QString& folder : folders)
            m_folders.append(folder.toUtf8());
    }

    bool isEmpty() const { return m_folders.isEmpty(); }

    /// Whether `relativePath` (UTF-8) lies below one of the folders; the folder
    /// itself and a name that only begins like it ("Day1b" for "Day1") do not.
    bool covers(QByteArrayView relativePath) const
    {
        return std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const QByteArray& folder) {
            return relativePath.size() > folder.size() && relativePath.startsWith(folder) && relativePath.at(folder.size()) == '/';
        });
    }
    bool covers(const QString& relativePath) const { return !isEmpty() && covers(QByteArrayView(relativePath.toUtf8())); }

private:
    QList<QByteArray> m_folders;
};

} // namespace vt
