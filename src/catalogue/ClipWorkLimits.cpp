/*
 * Turns an exceeded limit into an error whose translated text the user can read, and tests text
 * for control characters. No value is compared with a limit here: the caller finds that one is
 * exceeded and picks the factory for it. Each factory puts the ClipWorkLimits constant into its
 * sentence, so the message follows when a limit changes.
 */
#include "catalogue/ClipWorkLimits.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>

namespace vt {

namespace {

// Formats in the default locale, so 10000 reads "10,000" in US English. The cast names one
// overload of toString() whatever type qsizetype is on the platform.
QString number(qsizetype value)
{
    return QLocale().toString(qlonglong(value));
}

} // namespace

bool ClipWorkLimits::hasControlCharacter(QStringView text)
{
    // Tab (0x09) and line feed (0x0A) count as control characters too, so text of several lines
    // gives true; a no-break space (0xA0) does not, and empty text gives false.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); });
}

ClipWorkLimitError ClipWorkLimitError::tooManyTags(const QString& filename)
{
    // Both values go in through one arg() call: with chained calls, a file name that itself holds
    // "%2" would take the number in the wrong place.
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "%1 can’t take more tags: a clip can have at most %2.")
                                  .arg(filename, number(ClipWorkLimits::tagsPerClip)));
}

ClipWorkLimitError ClipWorkLimitError::notesTooLong(qsizetype length)
{
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "Notes can have at most %1 characters; these have %2.")
                                  .arg(number(ClipWorkLimits::notesLength), number(length)));
}

ClipWorkLimitError ClipWorkLimitError::tooManyMarkers()
{
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "A clip can have at most %1 markers.")
                                  .arg(number(ClipWorkLimits::markersPerClip)));
}

ClipWorkLimitError ClipWorkLimitError::markerLabelTooLong()
{
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "A marker label can have at most %1 characters.")
                                  .arg(number(ClipWorkLimits::markerLabelLength)));
}

ClipWorkLimitError ClipWorkLimitError::markerKindTooLong()
{
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "A marker kind can have at most %1 characters.")
                                  .arg(number(ClipWorkLimits::markerKindLength)));
}

ClipWorkLimitError ClipWorkLimitError::colorProfileTooLong()
{
    return ClipWorkLimitError(QCoreApplication::translate("ClipWorkLimits", "A colour profile name can have at most %1 characters.")
                                  .arg(number(ClipWorkLimits::colorProfileLength)));
}

} // namespace vt
