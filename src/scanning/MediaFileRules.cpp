/*
 * Judges by name alone, without touching the disk, whether a path is video media and whether a
 * folder is to be passed over. A path is cut to its last component, hidden names are refused, and
 * the lower-cased extension is looked up in a fixed set and then in the MIME database. The sets
 * and the database are built on first use and only read afterwards, so calls need no particular
 * order.
 */
#include "scanning/MediaFileRules.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>

namespace vt {

namespace {

// The result is a view into the caller's string and is valid only as long as that string is.
QStringView lastPathComponent(QStringView path)
{
    // Without this, "/a/clip.mov/" would give an empty name. The size check stops at a lone "/",
    // which still ends up as an empty name below.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool isVideoMimeName(const QString& name)
{
    return name.startsWith(QLatin1String("video/"));
}

// Stands in for "the type this extension denotes conforms to movie or video".
// shared-mime-info knows the common containers; camera formats it lacks are
// covered by the fixed list above, which is checked first.
bool registryKnowsAsVideo(const QString& lowerExtension)
{
    static const QMimeDatabase database; // thread-safe for lookups
    // MatchExtension looks at the name only, so "x." is just a stem to hang the extension on and
    // no such file has to exist.
    const QMimeType type =
        database.mimeTypeForFile(QStringLiteral("x.") + lowerExtension, QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, which is itself valid, so both tests are
    // needed.
    if (!type.isValid() || type.isDefault())
        return false;
    if (isVideoMimeName(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(), isVideoMimeName);
}

} // namespace

// Entries must be lower case and without the dot, because isMediaFile() looks up "mov" for
// "Clip.MOV".
const QSet<QString>& MediaFileRules::mediaExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mov"),
        QStringLiteral("mp4"),
        QStringLiteral("m4v"),
        QStringLiteral("avi"),
        QStringLiteral("mkv"),
        QStringLiteral("webm"),
        QStringLiteral("mxf"),
        QStringLiteral("mts"),
        QStringLiteral("m2ts"),
        QStringLiteral("m2t"),
        QStringLiteral("ts"),
        QStringLiteral("mpg"),
        QStringLiteral("mpeg"),
        QStringLiteral("vob"),
        QStringLiteral("braw"),
        QStringLiteral("r3d"),
        QStringLiteral("ari"),
        QStringLiteral("arx"),
        QStringLiteral("crm"),
        QStringLiteral("cine"),
        QStringLiteral("insv"),
        QStringLiteral("insp"),
        QStringLiteral("lrv"),
        QStringLiteral("360"),
    };
    return extensions;
}

// Matched whole and case-sensitively.
const QSet<QString>& MediaFileRules::skippedFolderNames()
{
    static const QSet<QString> names{
        QStringLiteral(".git"),
        QStringLiteral(".svn"),
        QStringLiteral("node_modules"),
        QStringLiteral(".Trashes"),
        QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".fseventsd"),
        QStringLiteral(".TemporaryItems"),
        QStringLiteral(".DocumentRevisions-V100"),
        QStringLiteral("Adobe Premiere Pro Auto-Save"),
        QStringLiteral("Adobe Premiere Pro Audio Previews"),
        QStringLiteral("Adobe Premiere Pro Video Previews"),
        QStringLiteral("BMDProxy"),
        QStringLiteral("Adobe Premiere Pro Captured Video"),
        QStringLiteral("Motion Graphics Templates"),
        QStringLiteral("After Effects Auto-Save"),
        QStringLiteral("Render Files"),
        QStringLiteral("Audio Render Files"),
        QStringLiteral("Video Render Files"),
        QStringLiteral("Transcoded Media"),
        QStringLiteral("Analysis Files"),
        QStringLiteral("Proxy Media"),
        QStringLiteral("Optimized Media"),
        QStringLiteral("CacheClip"),
        QStringLiteral("Peak Files"),
    };
    return names;
}

bool MediaFileRules::isMediaFile(QStringView path)
{
    const QStringView name = lastPathComponent(path);
    // AppleDouble companions ("._x.mov") and every other hidden entry, which
    // includes our own sidecars and their temporary files.
    if (name.startsWith(QLatin1String("._")) || name.startsWith(QLatin1Char('.')))
        return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString extension = name.mid(dot + 1).toString().toLower();
    // A name ending in a dot, such as "clip.", gets here with nothing after it.
    if (extension.isEmpty())
        return false;
    // A listed extension counts whatever the MIME database says about it.
    if (mediaExtensions().contains(extension))
        return true;
    return registryKnowsAsVideo(extension);
}

// Expects a bare folder name: "/a/.git" starts with a slash and would match neither test.
bool MediaFileRules::isSkippedFolder(QStringView name)
{
    return name.startsWith(QLatin1Char('.')) || skippedFolderNames().contains(name.toString());
}

} // namespace vt
