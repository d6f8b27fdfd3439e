// Helpers shared by the benchmarks: the floors they measure against and the
// figures they read from the process.
#pragma once

#include "catalogue/AppDatabase.h"
#include "catalogue/Library.h"
#include "platform/AppFolders.h"
#include "scanning/LibraryScanner.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vt::bench {

/// The catalogue folder of the data home `dataHome` ("Vellumtrove" inside it), made as
/// the application makes it: a program started with XDG_DATA_HOME at `dataHome` finds
/// the same catalogue.
inline QString catalogueFolderIn(const QString& dataHome)
{
    const QString folder = QDir(dataHome).filePath(QStringLiteral("Vellumtrove"));
    platform::makePrivateFolder(folder);
    return folder;
}

/// The clip browser's benchmark catalogue: one library "Bench" of `clips` clips in a
/// catalogue made in the data home `dataHome`, filled through `Builder` (the window
/// tests' test::CatalogueBuilder, which only some benchmarks link, hence a parameter)
/// with its folders under `folders`. Each of `words` names `perWord` of the clips
/// ("sunset-000000.mov", …), the newest; the others are "clip-000000.mov", ….
template <typename Builder>
class BrowserCatalogue {
public:
    BrowserCatalogue(const QString& dataHome, const QString& folders, int clips, const QStringList& words = {}, int perWord = 0)
        : database(catalogueFolderIn(dataHome))
        , builder(database, folders)
        , library(builder.addLibrary(QStringLiteral("Bench")))
    {
        QElapsedTimer filling;
        filling.start();
        perWord = words.isEmpty() ? 0 : std::clamp(perWord, 0, clips / int(words.size()));
        builder.addClips(library, clips - int(words.size()) * perWord, QStringLiteral("clip-"));
        for (const QString& word : words)
            builder.addClips(library, perWord, word + QLatin1Char('-'));
        seconds = double(filling.elapsed()) / 1e3;
    }

    AppDatabase database;
    Builder builder;
    Library library;
    /// How long filling the catalogue took.
    double seconds = 0;
};

/// The value at `fraction` of the way through the sorted values (0 the least, 1 the
/// greatest): the one at index fraction × count, the last for 1; 0 without values.
template <typename T>
T percentile(std::vector<T> values, double fraction)
{
    if (values.empty())
        return T{};
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * double(values.size()));
    return values[std::min(values.size() - 1, at)];
}

/// The middle value (the upper of the two middles for an even count); 0 without values.
template <typename T>
T median(std::vector<T> values)
{
    return percentile(std::move(values), 0.5);
}

/// The wall-clock time `work` takes, in milliseconds.
template <typename F>
double milliseconds(F&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

/// Runs the event loop in slices of `sliceMs` until `condition` holds; false after `timeoutMs`.
template <typename Condition>
bool spinUntil(Condition&& condition, int timeoutMs, int sliceMs = 5)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

/// Runs the event loop until `condition` holds, asleep while no event comes (as an
/// application's loop is), looking at the condition after each event and every
/// `sliceMs`; false after `timeoutMs`.
template <typename Condition>
bool waitUntil(Condition&& condition, int timeoutMs, int sliceMs = 5)
{
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.start(sliceMs);
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// Runs `program` to its end; true when it exited normally with status 0 within `timeoutMs`.
inline bool runProgram(const QString& program, const QStringList& args, int timeoutMs = 300'000)
{
    QProcess process;
    process.start(program, args);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

/// The console report, also keeping each benchmark's adjusted real time (in the
/// benchmark's unit) by its function name, for the summary printed after the runs.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    std::map<std::string, double> times;
};

/// The least a rescan must do: list every folder and stat every entry. Returns the entries.
inline qint64 plainWalk(const QByteArray& folder)
{
    qint64 entries = 0;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    std::vector<QByteArray> subfolders;
    const int fd = ::dirfd(dir);
    while (const dirent* item = ::readdir(dir)) {
        if (item->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        ++entries;
        if (S_ISDIR(info.st_mode))
            subfolders.push_back(folder + '/' + item->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& sub : subfolders)
        entries += plainWalk(sub);
    return entries;
}

/// The folder of the i-th generated clip, made on first use: 40 cards, 5 days each,
/// clips in folders of 100, as camera cards are copied.
inline QString cardFolder(const QString& root, int i, QSet<QString>& made)
{
    const QString folder = QStringLiteral("%1/Card %2/Day %3/Roll %4")
                               .arg(root)
                               .arg(i % 40, 2, 10, QLatin1Char('0'))
                               .arg((i / 40) % 5 + 1)
                               .arg(i / 200);
    if (!made.contains(folder)) {
        QDir().mkpath(folder);
        made.insert(folder);
    }
    return folder;
}

/// Runs one scan to its end and returns its summary (a failure is printed).
inline QCoro::Task<ScanSummary> runScan(std::shared_ptr<LibraryScanner> scanner, Library library)
{
    const std::shared_ptr<LibraryScanner> keep = scanner;
    const Library target = library;
    ScanSummary summary;
    auto stream = keep->scan(target);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
        if (const auto* finished = std::get_if<ScanProgress::Finished>(&(*it).phase))
            summary = finished->summary;
        else if (const auto* failed = std::get_if<ScanProgress::Failed>(&(*it).phase))
            std::fprintf(stderr, "scan failed: %s\n", qUtf8Printable(failed->message));
    }
    co_return summary;
}

/// A field of /proc/self/status counted in kilobytes ("VmRSS", "RssAnon", …); -1 when unknown.
inline qint64 statusKilobytes(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

/// The peak resident memory of this process so far (VmHWM), in kilobytes; -1 when unknown.
inline qint64 peakKilobytes()
{
    return statusKilobytes("VmHWM");
}

/// The machine's load average over the last minute (from /proc/loadavg); -1 when unknown.
/// Printed beside timings taken on a shared machine.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    bool ok = false;
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1.0;
}

} // namespace vt::bench
