/*
 * Shows two rules of the catalogue's records, the key of a tag name and the label of a frame
 * width, worked out from the argument alone with no database opened.
 */
#include "Command.h"

#include "catalogue/AssetMedia.h"
#include "catalogue/Tag.h"

namespace {

VTDEV_COMMAND("canonical-key", "canonical-key TEXT        the tag key a typed name is stored under",
              [](const QStringList& args) {
                  if (args.size() != 1)
                      throw vt::dev::UsageError{QStringLiteral("needs exactly one TEXT")};
                  vt::dev::printLine(vt::Tag::canonicalKeyFor(args.first()));
                  return 0;
              });

VTDEV_COMMAND("resolution-label", "resolution-label WIDTH    the resolution label of a frame width (empty line for none)",
              [](const QStringList& args) {
                  bool ok = false;
                  // value(0) gives an empty text when there is no argument, so the conversion
                  // fails and the check below reports it. `1920px` fails the same way.
                  const qint64 width = args.value(0).toLongLong(&ok);
                  if (args.size() != 1 || !ok)
                      throw vt::dev::UsageError{QStringLiteral("needs one whole-number WIDTH")};
                  vt::AssetMedia media;
                  media.width = width;
                  // A width without a label still prints a line, so the output has one line in
                  // either case.
                  vt::dev::printLine(media.resolutionLabel().value_or(QString()));
                  return 0;
              });

} // namespace
