/*
 * Packs a folder's path and the volume it lies on into a byte string and reads it back.
 * makeBookmark() writes a magic, a version byte and compact JSON; decodeBookmark() checks that
 * framing before it parses, and resolveBookmark() returns just the path from it. Failures on
 * either side are thrown as AccessError.
 */
#include "platform/SecurityScopedAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

namespace vt {

namespace {

// "VTBM" then a version byte, then a JSON object.
const QByteArray kMagic = QByteArrayLiteral("VTBM");
// decodeBookmark() demands this exact value, so changing it makes bookmarks stored earlier
// unreadable unless the old layout is still accepted there.
constexpr char kVersion = 1;

QString descriptionFor(SecurityScopedAccess::AccessError::Kind kind, const QString& reason)
{
    return kind == SecurityScopedAccess::AccessError::Kind::bookmarkCreationFailed
               ? QStringLiteral("Could not remember access to this folder: ") + reason
               : QStringLiteral("Could not reopen this folder: ") + reason;
}

const QString kNotABookmark = QStringLiteral("The data isn’t in the correct format.");

} // namespace

SecurityScopedAccess::AccessError::AccessError(Kind kind, const QString& reason)
    : Error(descriptionFor(kind, reason))
    , m_kind(kind)
    , m_reason(reason)
{
}

QByteArray SecurityScopedAccess::makeBookmark(const QString& folderPath)
{
    const QFileInfo info(folderPath);
    if (!info.exists())
        throw AccessError::bookmarkCreationFailed(QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(info.fileName()));
    if (!info.isDir())
        throw AccessError::bookmarkCreationFailed(QStringLiteral("The file “%1” is not a folder.").arg(info.fileName()));

    QJsonObject object;
    // Made absolute because decodeBookmark() refuses relative paths. The cleaning is textual, so
    // /media/a/../b/ becomes /media/b and symbolic links are not resolved.
    object.insert(QStringLiteral("path"), QDir::cleanPath(info.absoluteFilePath()));
    const QStorageInfo storage(info.absoluteFilePath());
    // Without a valid storage the volume is left out, and RootReachability then goes by the folder
    // check alone.
    if (storage.isValid()) {
        QJsonObject volume;
        volume.insert(QStringLiteral("device"), QString::fromLocal8Bit(storage.device()));
        volume.insert(QStringLiteral("mountPoint"), storage.rootPath());
        // Qt reports no UUID without udev; keep the field for systems that have one.
        object.insert(QStringLiteral("volume"), volume);
    }
    return kMagic + kVersion + QJsonDocument(object).toJson(QJsonDocument::Compact);
}

SecurityScopedAccess::Bookmark SecurityScopedAccess::decodeBookmark(const QByteArray& bookmark)
{
    // The magic takes four bytes and the version one, so five bytes or fewer hold no JSON. The
    // size is tested first, which keeps at() within the data.
    if (bookmark.size() <= kMagic.size() + 1 || !bookmark.startsWith(kMagic) || bookmark.at(kMagic.size()) != kVersion)
        throw AccessError::bookmarkResolutionFailed(kNotABookmark);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bookmark.mid(kMagic.size() + 1), &error);
    const QJsonObject object = document.object();
    const QString path = object.value(QStringLiteral("path")).toString();
    // A failed parse gives a null document whose object is empty, so the path read above is simply
    // empty and the error can be tested here.
    if (error.error != QJsonParseError::NoError || !document.isObject() || path.isEmpty() || !QDir::isAbsolutePath(path))
        throw AccessError::bookmarkResolutionFailed(kNotABookmark);

    Bookmark result{path, std::nullopt};
    // A missing volume is no error: the bookmark still decodes, with its volume unset.
    if (const QJsonValue volume = object.value(QStringLiteral("volume")); volume.isObject()) {
        const QJsonObject v = volume.toObject();
        VolumeIdentity identity{std::nullopt, v.value(QStringLiteral("device")).toString(), v.value(QStringLiteral("mountPoint")).toString()};
        if (v.contains(QStringLiteral("uuid")))
            identity.uuid = v.value(QStringLiteral("uuid")).toString();
        result.volume = identity;
    }
    return result;
}

QString SecurityScopedAccess::resolveBookmark(const QByteArray& bookmark)
{
    return decodeBookmark(bookmark).path;
}

bool SecurityScopedAccess::startAccessing(const QString&) { return true; }
void SecurityScopedAccess::stopAccessing(const QString&) {}

} // namespace vt
