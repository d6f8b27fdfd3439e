#pragma once

#include <QLoggingCategory>

// One logging category per component, all under "com.vellumtrove.Vellumtrove".
// Interpolated values (paths, names, error texts) are logged as they are.
namespace vt::log {
Q_DECLARE_LOGGING_CATEGORY(app)
Q_DECLARE_LOGGING_CATEGORY(install)
Q_DECLARE_LOGGING_CATEGORY(database)
Q_DECLARE_LOGGING_CATEGORY(sidecar)
Q_DECLARE_LOGGING_CATEGORY(sidecarWriter)
Q_DECLARE_LOGGING_CATEGORY(exiftool)
Q_DECLARE_LOGGING_CATEGORY(probe)
Q_DECLARE_LOGGING_CATEGORY(media)
Q_DECLARE_LOGGING_CATEGORY(thumbnails)
Q_DECLARE_LOGGING_CATEGORY(mediaCache)
Q_DECLARE_LOGGING_CATEGORY(ingest)
Q_DECLARE_LOGGING_CATEGORY(scanner)
Q_DECLARE_LOGGING_CATEGORY(scanCoordinator)
Q_DECLARE_LOGGING_CATEGORY(watcher)
Q_DECLARE_LOGGING_CATEGORY(availability)
Q_DECLARE_LOGGING_CATEGORY(searchIndex)
Q_DECLARE_LOGGING_CATEGORY(aiSearch)
Q_DECLARE_LOGGING_CATEGORY(vocabulary)
Q_DECLARE_LOGGING_CATEGORY(visionTags)
Q_DECLARE_LOGGING_CATEGORY(player)
Q_DECLARE_LOGGING_CATEGORY(browser)
Q_DECLARE_LOGGING_CATEGORY(inspector)
Q_DECLARE_LOGGING_CATEGORY(review)
/// FFmpeg's messages about work that is not ours: the media framework's decoding for playback.
Q_DECLARE_LOGGING_CATEGORY(mediaFramework)

/// Turns off the media framework's chatter while it plays (FFmpeg's messages from its
/// decoders, the plain debug lines of Qt's multimedia plugin, its info lines); the program
/// calls it first thing, and QT_LOGGING_RULES still turns any of them on again.
void quietMediaFramework();

/// The prefix every category name starts with.
inline constexpr const char* subsystem = "com.vellumtrove.Vellumtrove";
} // namespace vt::log
