#pragma once

#include "ingest/CameraProfileRegistry.h"
#include "ingest/ExifToolValue.h"
#include "ingest/MetadataProvider.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

class ExifToolProcessPool;

/// Asks the external `exiftool` program about each clip and maps its JSON answer. The tool
/// runs as long-lived processes that serve one clip after another, owned by the provider:
/// they end when it goes (or when releaseIdleResources() is called). It fills only what the
/// other providers left open, and without the tool it is skipped.
class ExifToolMetadataProvider : public MetadataProvider {
public:
    /// How long one request may take from its start, reading its answer included.
    static constexpr std::chrono::milliseconds defaultDeadline{20'000};
    /// The most output one clip may produce; the 34 tags take a few kilobytes. A tool that
    /// prints more is stopped and the clip gets nothing.
    static constexpr qsizetype outputCap = 1 << 20;

    /// Uses the tool this process found (see resolvedExecutable()).
    explicit ExifToolMetadataProvider(CameraProfileRegistry registry, int priority = 50,
                                      QString identifier = QStringLiteral("exiftool"));
    ~ExifToolMetadataProvider() override;
    /// Uses the given tool (or none), with its own deadline; for tests and the developer tool.
    ExifToolMetadataProvider(CameraProfileRegistry registry, std::optional<QString> executable,
                             std::chrono::milliseconds deadline, int priority = 50,
                             QString identifier = QStringLiteral("exiftool"));

    int priority() const override { return m_priority; }
    QString identifier() const override { return m_identifier; }
    /// Whether the tool is there; the clip is not looked at.
    bool canRead(const QString& filePath) const override;
    QCoro::Task<PartialCaptureMetadata> extract(const QString& filePath) const override;
    /// Starts up to `clips` of the tool's processes, each loading what a clip's request
    /// needs through a warm-up request (warmUpArguments()), on a thread of the global pool.
    void prepare(int clips) const override;
    /// Ends the tool's processes that wait for work; the next clip starts a fresh one.
    void releaseIdleResources() const override;

    /// The 34 tags asked for, in order.
    static const QStringList& requestedTags();
    /// The places looked at, in order: the bundled "exiftool/exiftool" in the resources,
    /// then /opt/homebrew/bin, /usr/local/bin and /usr/bin.
    static QStringList candidatePaths();
    /// The first candidate that is an absolute path to a regular file with the execute bit.
    static std::optional<QString> locateExecutable(const QStringList& candidates);
    /// The tool of this process, looked for once on first use.
    static std::optional<QString> resolvedExecutable();
    /// Whether this process found the tool.
    static bool isAvailable();
    /// Whether the tool this process found is the one in the application's resources.
    static bool isBundled();
    /// Whether `tool` lies in `resourcesFolder` (a plain text-prefix test).
    static bool isBundled(const std::optional<QString>& tool, const QString& resourcesFolder);

    /// The tool's arguments for one clip in a one-off run: "-config", "/dev/null", then
    /// requestArguments().
    static QStringList arguments(const QString& filePath);
    /// What one request asks: "-json", "-n", "-fast", one "-TAG" per requested tag, the
    /// clip's absolute path.
    static QStringList requestArguments(const QString& filePath);
    /// The command line of a long-lived process: "-config", "/dev/null", "-stay_open",
    /// "True", "-@", "-" (requests come on its standard input, one argument per line).
    static QStringList sessionArguments();
    /// Whether a path can be sent in a request: one line per argument leaves no room for
    /// a line break in it.
    static bool fitsInRequest(const QString& filePath);
    /// A process's warm-up: a clip's request for a file of our own that holds only a
    /// QuickTime file-type box (so the tool loads its movie readers, as the first camera
    /// clip would make it), written once to the temporary folder; "-ver" when that file
    /// cannot be written.
    static QStringList warmUpArguments();

    /// The tool's output for one clip, from a long-lived process of `tool` in `pool`
    /// (started on first use and kept for the next clips; one clip at a time per process,
    /// more processes while several clips are asked at once). A process past `deadline`,
    /// past outputCap or gone is stopped and reaped, and a fresh one serves the next clip.
    /// A path that does not fit in a request gets a one-off run. Nothing when the tool
    /// could not start, failed as said or printed nothing. Blocks the calling thread.
    static std::optional<QByteArray> query(ExifToolProcessPool& pool, const QString& tool, const QString& filePath,
                                           std::chrono::milliseconds deadline = defaultDeadline);
    /// Runs the tool once without a shell and returns its standard output, or nothing when
    /// it could not start, printed nothing, printed more than outputCap or outlived
    /// `deadline` from its launch (then it is terminated, killed if it must be, and always
    /// reaped). Blocks the calling thread.
    static std::optional<QByteArray> runProcess(const QString& tool, const QString& filePath,
                                                std::chrono::milliseconds deadline = defaultDeadline);
    /// The first object of the tool's JSON array, or nothing.
    static std::optional<QMap<QString, ExifToolValue>> parse(const QByteArray& output);
    /// The record for one parsed answer, through the registry.
    PartialCaptureMetadata map(const QMap<QString, ExifToolValue>& tags) const;
    /// "yyyy:MM:dd HH:mm:ss" with an optional zone ("Z" or "+hh:mm"); without one the
    /// system's time zone applies.
    static std::optional<QDateTime> parseDate(const std::optional<QString>& text);

private:
    std::optional<QString> executable() const;

    CameraProfileRegistry m_registry;
    bool m_usesProcessTool = true;
    std::optional<QString> m_executable;
    std::chrono::milliseconds m_deadline = defaultDeadline;
    int m_priority;
    QString m_identifier;
    // Shared with the runs in work, which may end after the provider.
    std::shared_ptr<ExifToolProcessPool> m_processes;
};

} // namespace vt
