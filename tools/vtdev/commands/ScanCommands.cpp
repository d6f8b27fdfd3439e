// Scan building blocks on the command line: fingerprints, the media-file
// rules and the volume inspector.
#include "Command.h"

#include "catalogue/StoredEnums.h"
#include "platform/Error.h"
#include "scanning/ClipFingerprint.h"
#include "scanning/MediaFileRules.h"
#include "scanning/VolumeInspector.h"

#include <QJsonValue>

#include <cstdio>

namespace {

VTDEV_COMMAND("fingerprint", "fingerprint FILE...   content fingerprint per file: FINGERPRINT  PATH",
              [](const QStringList& args) {
                  // The UsageError leaves the handler and is caught in main, which prints the
                  // message with this command's usage line and exits with 1.
                  if (args.isEmpty())
                      throw vt::dev::UsageError{QStringLiteral("needs at least one file")};
                  int status = 0;
                  for (const QString& path : args) {
                      // The try sits inside the loop so that a file that cannot be fingerprinted
                      // costs only its own line. With A, B and C where B throws, A and C are still
                      // printed, B's error goes to stderr and the command returns 1.
                      try {
                          vt::dev::printLine(vt::ClipFingerprint::compute(path) + QStringLiteral("  ") + path);
                      } catch (const std::exception& error) {
                          // stdout is buffered, so the fingerprints already found are pushed out
                          // before the error. Otherwise the message could appear ahead of them
                          // when both streams go to the same place.
                          std::fflush(stdout);
                          std::fprintf(stderr, "%s\n", vt::describe(error).toUtf8().constData());
                          status = 1;
                      }
                  }
                  return status;
              });

VTDEV_COMMAND("is-media", "is-media NAME...   whether the scanner catalogues a file of this name: yes|no  NAME",
              [](const QStringList& args) {
                  if (args.isEmpty())
                      throw vt::dev::UsageError{QStringLiteral("needs at least one name")};
                  // The answer is in the printed text alone: the status is 0 for yes and for no,
                  // so a script has to read the line.
                  for (const QString& name : args) {
                      const bool media = vt::MediaFileRules::isMediaFile(name);
                      vt::dev::printLine((media ? QStringLiteral("yes  ") : QStringLiteral("no  ")) + name);
                  }
                  return 0;
              });

VTDEV_COMMAND("skips-folder", "skips-folder NAME...   whether the scan stays out of a folder of this name: yes|no  NAME",
              [](const QStringList& args) {
                  if (args.isEmpty())
                      throw vt::dev::UsageError{QStringLiteral("needs at least one name")};
                  for (const QString& name : args) {
                      // Asks a different rule from is-media: a folder name goes to
                      // isSkippedFolder, where yes means left out, while yes from is-media means
                      // taken in.
                      const bool skipped = vt::MediaFileRules::isSkippedFolder(name);
                      vt::dev::printLine((skipped ? QStringLiteral("yes  ") : QStringLiteral("no  ")) + name);
                  }
                  return 0;
              });

VTDEV_COMMAND("volume", "volume PATH   the volume a folder lives on, as JSON", [](const QStringList& args) {
    if (args.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one path")};
    const vt::VolumeInspector::Info info = vt::VolumeInspector::inspect(args.first());
    // A volume without a UUID gets an explicit null instead of a missing key, so a reader finds
    // the same three keys for each volume.
    vt::dev::printJson({
        {QStringLiteral("volumeUUID"), info.volumeUUID ? QJsonValue(*info.volumeUUID) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("displayName"), info.displayName},
        {QStringLiteral("kind"), vt::toText(info.kind)},
    });
    return 0;
});

} // namespace
