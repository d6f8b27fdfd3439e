// Capture metadata: the provider chain on one clip, the embedded payloads and the
// colour-profile decision.

#include "Command.h"

#include "ingest/ColorProfileDetector.h"
#include "ingest/EmbeddedMetadataReader.h"
#include "ingest/MetadataProviderChain.h"
#include "ingest/CameraProfileRegistry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QSet>

#include <cstdio>

namespace {

using namespace vt;

// Turns an empty optional into JSON null, so that a key stays in the output and its absence of a
// value can be seen. The value's type must be one that QJsonValue can be built from.
template <typename T>
QJsonValue optionalJson(const std::optional<T>& value)
{
    if (!value)
        return QJsonValue::Null;
    return QJsonValue(*value);
}

// Writes the fixed fields whether or not they have a value, so a reader of the output can rely on
// the same keys for any clip.
QJsonObject toJson(const PartialCaptureMetadata& m)
{
    // The extras stay in an object of their own, where their free keys cannot overwrite a fixed
    // field. Without extras it is an empty object, not null.
    QJsonObject extras;
    for (auto it = m.extras.cbegin(); it != m.extras.cend(); ++it)
        extras.insert(it.key(), it.value());
    QJsonObject o;
    // The time is converted to UTC with milliseconds, so 14:30 at +02:00 is printed as
    // 12:30:00.000Z. The offset of the recording is not part of it and has its own field below.
    o.insert(QStringLiteral("capturedAt"),
             m.capturedAt ? QJsonValue(m.capturedAt->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue::Null);
    o.insert(QStringLiteral("timezoneOffset"), optionalJson(m.timezoneOffset));
    o.insert(QStringLiteral("cameraMake"), optionalJson(m.cameraMake));
    o.insert(QStringLiteral("cameraModel"), optionalJson(m.cameraModel));
    o.insert(QStringLiteral("cameraSerial"), optionalJson(m.cameraSerial));
    o.insert(QStringLiteral("lensMake"), optionalJson(m.lensMake));
    o.insert(QStringLiteral("lensModel"), optionalJson(m.lensModel));
    o.insert(QStringLiteral("focalLengthMm"), optionalJson(m.focalLengthMm));
    o.insert(QStringLiteral("focalLength35mm"), optionalJson(m.focalLength35mm));
    o.insert(QStringLiteral("aperture"), optionalJson(m.aperture));
    o.insert(QStringLiteral("iso"), optionalJson(m.iso));
    o.insert(QStringLiteral("shutterSpeed"), optionalJson(m.shutterSpeed));
    o.insert(QStringLiteral("exposureCompensation"), optionalJson(m.exposureCompensation));
    o.insert(QStringLiteral("whiteBalanceK"), optionalJson(m.whiteBalanceK));
    o.insert(QStringLiteral("pictureProfile"), optionalJson(m.pictureProfile));
    o.insert(QStringLiteral("gpsLatitude"), optionalJson(m.gpsLatitude));
    o.insert(QStringLiteral("gpsLongitude"), optionalJson(m.gpsLongitude));
    o.insert(QStringLiteral("gpsAltitude"), optionalJson(m.gpsAltitude));
    o.insert(QStringLiteral("rotationDegrees"), optionalJson(m.rotationDegrees));
    o.insert(QStringLiteral("containerBrand"), optionalJson(m.containerBrand));
    o.insert(QStringLiteral("extras"), extras);
    return o;
}

// Call this after the options have been taken out, since anything left besides the path counts as
// a second file and is refused. It removes the path from the list. A path that does not exist is
// reported as a usage error, and the check is for existence only, so a folder passes it.
QString absoluteClipPath(QStringList& args)
{
    if (args.size() != 1)
        throw dev::UsageError{QStringLiteral("needs exactly one FILE")};
    const QFileInfo info(args.takeFirst());
    if (!info.exists())
        throw dev::UsageError{QStringLiteral("no such file: ") + info.filePath()};
    return info.absoluteFilePath();
}

VTDEV_COMMAND("metadata", "metadata FILE [--providers camera-xml,xmp,avfoundation,container-brand,exiftool]",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  // Has to come before absoluteClipPath(), which accepts a list of exactly one
                  // argument.
                  const auto wanted = dev::takeOption(args, QStringLiteral("--providers"));
                  const QString path = absoluteClipPath(args);
                  // The full default list is built even when only some providers are wanted,
                  // because it also supplies the names that --providers may use.
                  MetadataProviderList providers = MetadataProviderChain::defaultProviders(CameraProfileRegistry::load());
                  if (wanted) {
                      // Empty parts are dropped, so `xmp,,exiftool` gives two names. Spaces are
                      // not trimmed: in `xmp, exiftool` the second name starts with a space and is
                      // refused as unknown. An empty value gives no names, and the filter below
                      // then removes every provider.
                      const QStringList names = wanted->split(QLatin1Char(','), Qt::SkipEmptyParts);
                      // All names are checked against the unfiltered list first. Without this a
                      // mistyped name would just give a smaller result with no hint why.
                      QSet<QString> known;
                      for (const auto& provider : providers)
                          known.insert(provider->identifier());
                      for (const QString& name : names) {
                          if (!known.contains(name))
                              throw dev::UsageError{QStringLiteral("unknown provider: ") + name};
                      }
                      // Removing entries keeps the default order of the rest, so `exiftool,xmp`
                      // and `xmp,exiftool` run the same chain. The option chooses providers but
                      // cannot reorder them.
                      providers.removeIf([&](const auto& provider) { return !names.contains(provider->identifier()); });
                  }
                  // waitFor() runs a nested event loop until the coroutine is done, so the command
                  // can go on as plain sequential code.
                  const PartialCaptureMetadata merged =
                      QCoro::waitFor(MetadataProviderChain::extract(path, providers));
                  dev::printJson(toJson(merged));
                  return 0;
              });

VTDEV_COMMAND("boxes", "boxes --xml|--xmp FILE", [](const QStringList& arguments) {
    QStringList args = arguments;
    const bool xml = dev::takeFlag(args, QStringLiteral("--xml"));
    const bool xmp = dev::takeFlag(args, QStringLiteral("--xmp"));
    // The flags are equal when both or neither were given, and both cases are refused. From here
    // on `xmp` is the opposite of `xml`, so testing `xml` alone is enough.
    if (xml == xmp)
        throw dev::UsageError{QStringLiteral("give one of --xml and --xmp")};
    const QString path = absoluteClipPath(args);
    const auto payload = EmbeddedMetadataReader::payload(
        path, xml ? EmbeddedMetadataReader::Kind::cameraXML : EmbeddedMetadataReader::Kind::xmp);
    // The message goes to stderr and the exit code is 1, which leaves stdout empty for a program
    // that expects only payload bytes there.
    if (!payload) {
        std::fprintf(stderr, "no %s payload found\n", xml ? "camera XML" : "XMP");
        return 1;
    }
    // Written by length and not as a C string, so zero bytes inside the payload do not cut it
    // short. No newline is added, which keeps the payload's bytes unchanged.
    std::fwrite(payload->constData(), 1, payload->size(), stdout);
    return 0;
});

VTDEV_COMMAND("colour-profile",
              "colour-profile --thumbnail IMAGE [--transfer T] [--primaries P] [--camera-profile TEXT]",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  const auto thumbnailPath = dev::takeOption(args, QStringLiteral("--thumbnail"));
                  const auto transfer = dev::takeOption(args, QStringLiteral("--transfer"));
                  const auto primaries = dev::takeOption(args, QStringLiteral("--primaries"));
                  const auto profile = dev::takeOption(args, QStringLiteral("--camera-profile"));
                  if (!thumbnailPath)
                      throw dev::UsageError{QStringLiteral("--thumbnail is required")};
                  // With the four options taken out nothing may remain. This also catches a
                  // misspelled option, which would otherwise be ignored and change the decision
                  // unnoticed.
                  if (!args.isEmpty())
                      throw dev::UsageError{QStringLiteral("unexpected argument: ") + args.first()};
                  QImageReader reader(*thumbnailPath);
                  const QImage image = reader.read();
                  // An unreadable image is a failure of the run and not of the usage, so it
                  // returns 1 with the reader's own reason.
                  if (image.isNull()) {
                      std::fprintf(stderr, "cannot read image %s: %s\n", qPrintable(*thumbnailPath),
                                   qPrintable(reader.errorString()));
                      return 1;
                  }
                  // Only the two colour fields are filled in. An option that was not given stays
                  // an empty optional, so the detector can tell an unknown value from an empty
                  // text.
                  AssetMedia media;
                  media.transferFunction = transfer;
                  media.colorPrimaries = primaries;
                  // Without --camera-profile the detector gets no capture metadata at all, which
                  // is a different input from metadata whose picture profile is empty.
                  std::optional<PartialCaptureMetadata> capture;
                  if (profile) {
                      capture.emplace();
                      capture->pictureProfile = profile;
                  }
                  const ColorProfileDecision decision = ColorProfileDetector::detect(capture, image, media);
                  QJsonObject o;
                  o.insert(QStringLiteral("profile"), decision.profile);
                  o.insert(QStringLiteral("source"), toText(decision.source));
                  // The key is written even without a confidence, then as null.
                  o.insert(QStringLiteral("confidence"),
                           decision.confidence ? QJsonValue(*decision.confidence) : QJsonValue::Null);
                  // Measured again from the image for display, independent of how the decision
                  // came about. Without statistics the key is left out, unlike the confidence
                  // above.
                  if (const auto statistics = ColorProfileDetector::lookStatistics(image)) {
                      QJsonObject look;
                      look.insert(QStringLiteral("p1"), statistics->p1);
                      look.insert(QStringLiteral("p99"), statistics->p99);
                      look.insert(QStringLiteral("saturation"), statistics->saturation);
                      o.insert(QStringLiteral("lookStatistics"), look);
                  }
                  dev::printJson(o);
                  return 0;
              });

} // namespace
