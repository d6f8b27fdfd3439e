#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace vt::test {

/// A library whose clip "Day1/a.mov" was catalogued as a plain file in a plain
/// folder, and which is then reached through a symbolic link of some shape.
struct LinkedLibrary {
    QString root;    ///< the library's folder as it is added (a link itself in one shape)
    QString outside; ///< a folder no operation on the clip may write to, open or show
    QString clip;    ///< root + "/Day1/a.mov"
};

/// How the clip's path meets a link.
struct LinkShape {
    const char* name;
    /// Whether the clip stays the library's: only where the folder the user
    /// added is itself the link, which is taken as the library's root.
    bool followed;
    /// Moves things about below `base` after the clip was catalogued.
    void (*arrange)(const QString& base);
};

namespace linkshapes {

inline bool move(const QString& from, const QString& to)
{
    return QDir().rename(from, to);
}

inline void folderLinkedOut(const QString& base)
{
    // mv Library/Day1 away; ln -s away Library/Day1
    ASSERT_TRUE(move(base + QStringLiteral("/Library/Day1"), base + QStringLiteral("/Outside/Day1")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Outside/Day1"), base + QStringLiteral("/Library/Day1")));
}

inline void fileLinkedOut(const QString& base)
{
    ASSERT_TRUE(move(base + QStringLiteral("/Library/Day1/a.mov"), base + QStringLiteral("/Outside/a.mov")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Outside/a.mov"), base + QStringLiteral("/Library/Day1/a.mov")));
}

inline void folderLinkedToASiblingLibrary(const QString& base)
{
    // The folder now lives in the library beside it (the test's outside folder).
    ASSERT_TRUE(move(base + QStringLiteral("/Library/Day1"), base + QStringLiteral("/Outside/Day1")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../Outside/Day1"), base + QStringLiteral("/Library/Day1")));
}

inline void folderLinkedWithin(const QString& base)
{
    ASSERT_TRUE(move(base + QStringLiteral("/Library/Day1"), base + QStringLiteral("/Library/Moved")));
    ASSERT_TRUE(QFile::link(QStringLiteral("Moved"), base + QStringLiteral("/Library/Day1")));
}

inline void rootIsALink(const QString& base)
{
    // The folder the user added was a link to the real one from the start.
    ASSERT_TRUE(move(base + QStringLiteral("/Library"), base + QStringLiteral("/Real")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Real"), base + QStringLiteral("/Library")));
}

} // namespace linkshapes

inline constexpr LinkShape linkShapes[] = {
    {"a folder replaced by a link out", false, linkshapes::folderLinkedOut},
    {"the file replaced by a link out", false, linkshapes::fileLinkedOut},
    {"a folder replaced by a link into a sibling library", false, linkshapes::folderLinkedToASiblingLibrary},
    {"a folder replaced by a link within the library", false, linkshapes::folderLinkedWithin},
    {"the library's folder itself a link", true, linkshapes::rootIsALink},
};

/// Lays out `base`/Library/Day1/a.mov (a copy of `clipSource`, or a few bytes),
/// beside it its sidecar holding `sidecar` when given, and an empty
/// `base`/Outside, then gives `shape` its links. Call it through
/// ASSERT_NO_FATAL_FAILURE.
inline void makeLinkShape(const LinkShape& shape, const QString& base, LinkedLibrary& made, const QString& clipSource = {},
                          const QByteArray& sidecar = {})
{
    made.root = base + QStringLiteral("/Library");
    made.outside = base + QStringLiteral("/Outside");
    made.clip = made.root + QStringLiteral("/Day1/a.mov");
    ASSERT_TRUE(QDir().mkpath(made.root + QStringLiteral("/Day1")));
    ASSERT_TRUE(QDir().mkpath(made.outside));
    if (clipSource.isEmpty()) {
        QFile file(made.clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not much of a clip");
    } else {
        ASSERT_TRUE(QFile::copy(clipSource, made.clip));
    }
    if (!sidecar.isEmpty()) {
        QFile file(made.root + QStringLiteral("/Day1/.a.mov.vellumtrove"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sidecar);
    }
    ASSERT_NO_FATAL_FAILURE(shape.arrange(base));
}

/// Every entry below `folder`, hidden ones included, with what it holds: a
/// file's content digest, a link's target, or nothing for a folder.
inline QMap<QString, QByteArray> folderContents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray what;
        if (info.isSymLink()) {
            what = "link to " + info.symLinkTarget().toUtf8();
        } else if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                what = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        contents.insert(QDir(folder).relativeFilePath(path), what);
    }
    return contents;
}

} // namespace vt::test
