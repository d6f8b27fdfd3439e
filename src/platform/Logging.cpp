/*
 * Defines the logging categories and the filter rules that quiet media playback. The rules switch
 * off debug output of the media-framework category and of Qt's default category, which plain
 * qDebug() uses, as well as info output below qt.multimedia; warnings from all of these still
 * pass. setFilterRules() replaces rules set by an earlier call, so further rules belong in the
 * same string.
 */
#include "platform/Logging.h"

namespace vt::log {
// Each name has to be the subsystem prefix, a dot and a short category, because
// LogCapture::messages() rebuilds it that way and compares for equality. The short category may
// differ from the C++ identifier: sidecarWriter is found as "sidecar-writer".
Q_LOGGING_CATEGORY(app, "com.vellumtrove.Vellumtrove.app")
Q_LOGGING_CATEGORY(install, "com.vellumtrove.Vellumtrove.install")
Q_LOGGING_CATEGORY(database, "com.vellumtrove.Vellumtrove.database")
Q_LOGGING_CATEGORY(sidecar, "com.vellumtrove.Vellumtrove.sidecar")
Q_LOGGING_CATEGORY(sidecarWriter, "com.vellumtrove.Vellumtrove.sidecar-writer")
Q_LOGGING_CATEGORY(exiftool, "com.vellumtrove.Vellumtrove.exiftool")
Q_LOGGING_CATEGORY(probe, "com.vellumtrove.Vellumtrove.probe")
Q_LOGGING_CATEGORY(media, "com.vellumtrove.Vellumtrove.media")
Q_LOGGING_CATEGORY(thumbnails, "com.vellumtrove.Vellumtrove.thumbnails")
Q_LOGGING_CATEGORY(mediaCache, "com.vellumtrove.Vellumtrove.media-cache")
Q_LOGGING_CATEGORY(ingest, "com.vellumtrove.Vellumtrove.ingest")
Q_LOGGING_CATEGORY(scanner, "com.vellumtrove.Vellumtrove.scanner")
Q_LOGGING_CATEGORY(scanCoordinator, "com.vellumtrove.Vellumtrove.scan-coordinator")
Q_LOGGING_CATEGORY(watcher, "com.vellumtrove.Vellumtrove.watcher")
Q_LOGGING_CATEGORY(availability, "com.vellumtrove.Vellumtrove.availability")
Q_LOGGING_CATEGORY(searchIndex, "com.vellumtrove.Vellumtrove.search-index")
Q_LOGGING_CATEGORY(aiSearch, "com.vellumtrove.Vellumtrove.ai-search")
Q_LOGGING_CATEGORY(vocabulary, "com.vellumtrove.Vellumtrove.vocabulary")
Q_LOGGING_CATEGORY(visionTags, "com.vellumtrove.Vellumtrove.vision-tags")
Q_LOGGING_CATEGORY(player, "com.vellumtrove.Vellumtrove.player")
Q_LOGGING_CATEGORY(browser, "com.vellumtrove.Vellumtrove.browser")
Q_LOGGING_CATEGORY(inspector, "com.vellumtrove.Vellumtrove.inspector")
Q_LOGGING_CATEGORY(review, "com.vellumtrove.Vellumtrove.review")
Q_LOGGING_CATEGORY(mediaFramework, "com.vellumtrove.Vellumtrove.media-framework")

void quietMediaFramework()
{
    // Rules from QT_LOGGING_RULES (and QT_LOGGING_CONF) are applied after these.
    QLoggingCategory::setFilterRules(QStringLiteral("com.vellumtrove.Vellumtrove.media-framework.debug=false\n"
                                                    "default.debug=false\n"
                                                    "qt.multimedia.*.info=false"));
}
} // namespace vt::log
