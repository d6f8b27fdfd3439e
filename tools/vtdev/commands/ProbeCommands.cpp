// Media facts of one clip: the probe's record and single decoded frames.

#include "Command.h"

#include "ingest/MediaProbe.h"
#include "ingest/media/FrameGrabber.h"
#include "platform/Error.h"
#include "platform/Identifiers.h"

#include <QFileInfo>
#include <QJsonValue>

namespace {

// An empty optional becomes JSON null. Both branches are spelled out as QJsonValue because
// QJsonValue::Null is an enum value and the two need a common type.
template <typename T>
QJsonValue jsonValue(const std::optional<T>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Each field is present in the record even when the probe found no value for it. QJsonObject sorts
// its keys, so the order of the entries here does not decide the order in the output.
QJsonObject assetMediaJson(const vt::AssetMedia& media)
{
    return QJsonObject{
        {QStringLiteral("assetID"), vt::uuidText(media.assetID)},
        {QStringLiteral("durationSeconds"), jsonValue(media.durationSeconds)},
        {QStringLiteral("width"), jsonValue(media.width)},
        {QStringLiteral("height"), jsonValue(media.height)},
        {QStringLiteral("frameRate"), jsonValue(media.frameRate)},
        {QStringLiteral("codec"), jsonValue(media.codec)},
        {QStringLiteral("bitRate"), jsonValue(media.bitRate)},
        {QStringLiteral("isVariableFrameRate"), jsonValue(media.isVariableFrameRate)},
        {QStringLiteral("colorPrimaries"), jsonValue(media.colorPrimaries)},
        {QStringLiteral("transferFunction"), jsonValue(media.transferFunction)},
        {QStringLiteral("ycbcrMatrix"), jsonValue(media.ycbcrMatrix)},
        {QStringLiteral("bitDepth"), jsonValue(media.bitDepth)},
        {QStringLiteral("audioChannels"), jsonValue(media.audioChannels)},
        {QStringLiteral("audioSampleRate"), jsonValue(media.audioSampleRate)},
    };
}

// The absolute path of an existing file argument; a missing file is an error of the command.
QString existingFile(const QString& argument)
{
    const QFileInfo info(argument);
    if (!info.exists())
        throw vt::FileError(QStringLiteral("No such file: %1").arg(argument));
    return info.absoluteFilePath();
}

} // namespace

VTDEV_COMMAND("frame", "frame FILE SECONDS OUT.jpg [--fit WxH]   decode the frame at a time into an image file",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // Stays invalid (-1 x -1) when --fit is not given, and is passed to the grabber
                  // that way.
                  QSize fit;
                  if (const auto text = vt::dev::takeOption(args, QStringLiteral("--fit"))) {
                      const QStringList parts = text->split(QLatin1Char('x'));
                      // `640x360` gives 640 and 360. `640` has only one part, and in `0x360` or
                      // `ax360` the first part converts to 0, so all of these are refused. The
                      // separator is a small x, so `640X360` is refused too.
                      if (parts.size() != 2 || parts[0].toInt() <= 0 || parts[1].toInt() <= 0)
                          throw vt::dev::UsageError{QStringLiteral("--fit takes WIDTHxHEIGHT")};
                      fit = QSize(parts[0].toInt(), parts[1].toInt());
                  }
                  // Starts as false and becomes true only when there are three arguments and the
                  // second is a number. The one check below thus covers a wrong count as well as a
                  // bad time, and args[1] is not read from a shorter list.
                  bool ok = false;
                  const double seconds = args.size() == 3 ? args[1].toDouble(&ok) : 0.0;
                  if (!ok)
                      throw vt::dev::UsageError{QStringLiteral("frame takes FILE SECONDS OUT")};
                  // The path is checked before the grabber is built, so a file that does not exist
                  // gives its own message and not a decoding error.
                  const QImage image = vt::media::FrameGrabber(existingFile(args[0])).frameAt(seconds, fit);
                  // QImage chooses the format from the file's suffix. save() returns false for an
                  // empty image, an unknown suffix or a path it cannot write, and all of them end
                  // in this error.
                  if (!image.save(args[2]))
                      throw vt::FileError(QStringLiteral("Could not write %1").arg(args[2]));
                  // This is the size of the image that was saved, which tells the caller what
                  // --fit led to.
                  vt::dev::printLine(QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
                  return 0;
              });

VTDEV_COMMAND("probe", "probe FILE [--id UUID]   media facts of a clip as its asset_media record (JSON)",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // The id only fills the assetID field of the printed record. No catalogue is
                  // opened, so a random one does when none is given.
                  QUuid id = QUuid::createUuid();
                  if (const auto text = vt::dev::takeOption(args, QStringLiteral("--id")))
                      id = vt::dev::parseId(*text, "clip");
                  // Checked after --id and its value have been taken out, so that only the file is
                  // counted.
                  if (args.size() != 1)
                      throw vt::dev::UsageError{QStringLiteral("probe takes one file")};
                  const QString path = existingFile(args.first());
                  vt::dev::printJson(assetMediaJson(vt::MediaProbe().probeNow(path, id)));
                  return 0;
              });
