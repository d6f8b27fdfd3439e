/*
 * Asks the ExifTool program for a fixed list of tags and turns its JSON answer into capture
 * metadata. extract() finds the tool, runs query() on a worker thread, then passes the output
 * through parse() and map(). query() normally uses a long-running tool process from the shared
 * pool and falls back to runProcess(), a single run, for paths that cannot be sent to such a
 * process. prepare() warms the pool up ahead of a batch and releaseIdleResources() closes its idle
 * processes. The worker calls hold their own share of the pool, so they do not depend on the
 * provider staying alive. Each failure ends as empty metadata.
 */
#include "ingest/ExifToolMetadataProvider.h"

#include "ingest/CaptureTextReaders.h"
#include "ingest/ExifToolProcess.h"
#include "ingest/ExifToolProcessPool.h"
#include "platform/AppFolders.h"
#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

QString bundledExecutablePath()
{
    return QDir(platform::resourcesFolder()).filePath(QStringLiteral("exiftool/exiftool"));
}

bool isExecutableFile(const QString& path)
{
    // A folder passes an execute-permission test too; only a regular file will run.
    if (!QDir::isAbsolutePath(path))
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    // stat() follows links, so a link to a regular file counts, as with tools installed through a
    // package manager.
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

// The path goes to the tool as an argument: only an absolute path cannot read as an
// option, and older tools ran names ending in "|" as commands.
bool isSafeClipPath(const QString& filePath)
{
    return QDir::isAbsolutePath(filePath) && !filePath.endsWith(QLatin1Char('|'));
}

// The clip's path in the file system's encoding, the rest as UTF-8.
QList<QByteArray> encoded(const QStringList& arguments, const QString& filePath)
{
    QList<QByteArray> result;
    result.reserve(arguments.size());
    // The path is recognised by comparing text, so `filePath` must be the very string that was put
    // into the list; otherwise it would go out as UTF-8 even where the file system uses another
    // encoding.
    for (const QString& argument : arguments)
        result.append(argument == filePath ? QFile::encodeName(argument) : argument.toUtf8());
    return result;
}

// Logs why a clip got nothing from the tool; true when it answered.
bool reportOutcome(const ExifToolProcess::Outcome& outcome, const QString& filePath)
{
    // Messages carry the file name only, not the folder it lies in.
    const QString name = QFileInfo(filePath).fileName();
    switch (outcome.status) {
    case ExifToolProcess::Status::answered:
        return true;
    case ExifToolProcess::Status::launchFailed:
        qCCritical(log::exiftool, "Could not run ExifTool: %s", qUtf8Printable(outcome.launchError));
        return false;
    case ExifToolProcess::Status::timedOut:
        qCCritical(log::exiftool, "ExifTool timed out on %s", qUtf8Printable(name));
        return false;
    case ExifToolProcess::Status::tooLarge:
        qCCritical(log::exiftool, "ExifTool printed more than %lld bytes on %s and was stopped",
                   static_cast<long long>(ExifToolMetadataProvider::outputCap), qUtf8Printable(name));
        return false;
    case ExifToolProcess::Status::ended:
        qCCritical(log::exiftool, "ExifTool ended before it answered on %s", qUtf8Printable(name));
        return false;
    }
    // Reached only by a status that no case above names.
    return false;
}

// The file the warm-ups ask about, written once; it lives as long as this process, since a
// warm-up may read it at any time. Empty when it cannot be written.
QString warmUpClip()
{
    // The file object must be declared before `path`, whose initialiser opens it. Being static, it
    // removes the file when it is destroyed at the end of the process.
    static QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("vellumtrove-warm-up-XXXXXX.mov")));
    // The initialiser runs once, even with several threads calling, so a failure to write is
    // remembered too and not tried again.
    static const QString path = [] {
        // A file-type box alone: size 20, "ftyp", major brand "qt  ", version 0, one compatible brand.
        static const char box[] = "\0\0\0\x14"
                                  "ftypqt  \0\0\0\0qt  ";
        // The literal is split after \x14 because the "f" of "ftyp" is a hex digit and would be
        // drawn into the escape. "sizeof box - 1" leaves out the terminating zero: 21 - 1 = 20
        // bytes, the size the box itself states.
        if (!file.open() || file.write(box, sizeof box - 1) != qint64(sizeof box - 1) || !file.flush())
            return QString();
        // Closing leaves the file on disk under its name, so the tool can open it.
        file.close();
        return file.fileName();
    }();
    return path;
}

} // namespace

ExifToolMetadataProvider::ExifToolMetadataProvider(CameraProfileRegistry registry, int priority, QString identifier)
    : m_registry(std::move(registry))
    , m_priority(priority)
    , m_identifier(std::move(identifier))
    , m_processes(std::make_shared<ExifToolProcessPool>())
{
}

// Fixes the tool for this provider: with m_usesProcessTool off, executable() returns the given
// path unchecked, and an empty optional makes a provider that reads nothing.
ExifToolMetadataProvider::ExifToolMetadataProvider(CameraProfileRegistry registry, std::optional<QString> executable,
                                                   std::chrono::milliseconds deadline, int priority, QString identifier)
    : m_registry(std::move(registry))
    , m_usesProcessTool(false)
    , m_executable(std::move(executable))
    , m_deadline(deadline)
    , m_priority(priority)
    , m_identifier(std::move(identifier))
    , m_processes(std::make_shared<ExifToolProcessPool>())
{
}

ExifToolMetadataProvider::~ExifToolMetadataProvider() = default;

std::optional<QString> ExifToolMetadataProvider::executable() const
{
    return m_usesProcessTool ? resolvedExecutable() : m_executable;
}

// The answer depends on the tool alone; the clip is not looked at.
bool ExifToolMetadataProvider::canRead(const QString&) const
{
    return executable().has_value();
}

QCoro::Task<PartialCaptureMetadata> ExifToolMetadataProvider::extract(const QString& filePath) const
{
    const QString path = filePath; // the caller's text may be gone after the first suspension
    const auto tool = executable();
    if (!tool)
        co_return PartialCaptureMetadata{};
    // The deadline and tool path are copied into the call so that the worker thread does not touch
    // this object.
    const std::chrono::milliseconds deadline = m_deadline;
    const QString toolPath = *tool;
    // The run lets go of the processes as soon as its query ends, before its result is
    // reported: the stored call itself is deleted later on the worker thread, and an owner
    // that goes once the result is in must end the processes it kept then, not after.
    QFuture<std::optional<QByteArray>> run = QtConcurrent::run([processes = m_processes, toolPath, path, deadline]() mutable {
        // Moving out of the capture needs the `mutable` above. `pool` is then the call's only
        // share, and it is released when this function returns.
        const std::shared_ptr<ExifToolProcessPool> pool = std::move(processes);
        return query(*pool, toolPath, path, deadline);
    });
    const std::optional<QByteArray> output = co_await run;
    if (!output)
        co_return PartialCaptureMetadata{};
    const auto tags = parse(*output);
    if (!tags)
        co_return PartialCaptureMetadata{};
    // map() reads m_registry, so the provider must still exist when the task resumes here.
    co_return map(*tags);
}

// The names are plain; requestArguments() puts the dash in front. A tag that map() looks up has to
// be listed here, or the tool is not asked for it. The order carries no meaning, since map() sets
// its own preferences.
const QStringList& ExifToolMetadataProvider::requestedTags()
{
    static const QStringList tags{
        QStringLiteral("Make"), QStringLiteral("Model"), QStringLiteral("SerialNumber"),
        QStringLiteral("InternalSerialNumber"), QStringLiteral("LensMake"), QStringLiteral("LensModel"),
        QStringLiteral("LensID"), QStringLiteral("LensType"), QStringLiteral("FocalLength"),
        QStringLiteral("FocalLengthIn35mmFormat"), QStringLiteral("FNumber"), QStringLiteral("ApertureValue"),
        QStringLiteral("ISO"), QStringLiteral("ISOSpeed"), QStringLiteral("ShutterSpeed"),
        QStringLiteral("ExposureTime"), QStringLiteral("ExposureCompensation"), QStringLiteral("ColorTemperature"),
        QStringLiteral("DateTimeOriginal"), QStringLiteral("CreateDate"), QStringLiteral("MediaCreateDate"),
        QStringLiteral("GPSLatitude"), QStringLiteral("GPSLongitude"), QStringLiteral("GPSAltitude"),
        QStringLiteral("PictureProfile"), QStringLiteral("GammaCompensation"), QStringLiteral("CanonLogSetting"),
        QStringLiteral("PhotoStyle"), QStringLiteral("FilmMode"), QStringLiteral("PictureControlBase"),
        QStringLiteral("ColorMode"), QStringLiteral("LogMode"), QStringLiteral("ColorSpace"),
        QStringLiteral("ColorPrimaries")};
    return tags;
}

// The order is the preference: the bundled tool first, then the usual install folders. PATH is not
// consulted.
QStringList ExifToolMetadataProvider::candidatePaths()
{
    return {bundledExecutablePath(), QStringLiteral("/opt/homebrew/bin/exiftool"),
            QStringLiteral("/usr/local/bin/exiftool"), QStringLiteral("/usr/bin/exiftool")};
}

std::optional<QString> ExifToolMetadataProvider::locateExecutable(const QStringList& candidates)
{
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// The search runs once per process and its result is kept, including a failed one: a tool
// installed later is not noticed until the program restarts.
std::optional<QString> ExifToolMetadataProvider::resolvedExecutable()
{
    static const std::optional<QString> tool = locateExecutable(candidatePaths());
    return tool;
}

bool ExifToolMetadataProvider::isAvailable()
{
    return resolvedExecutable().has_value();
}

bool ExifToolMetadataProvider::isBundled()
{
    return isBundled(resolvedExecutable(), platform::resourcesFolder());
}

bool ExifToolMetadataProvider::isBundled(const std::optional<QString>& tool, const QString& resourcesFolder)
{
    // Every string starts with the empty string, so without the isEmpty() check an unknown
    // resources folder would make any tool count as bundled.
    return tool && !resourcesFolder.isEmpty() && tool->startsWith(resourcesFolder);
}

// The command line of a single run. A kept process gets its "-config" from sessionArguments() at
// launch instead, so requestArguments() must stay free of it.
QStringList ExifToolMetadataProvider::arguments(const QString& filePath)
{
    // "-config" is honoured only as the first argument.
    return QStringList{QStringLiteral("-config"), QStringLiteral("/dev/null")} + requestArguments(filePath);
}

// The arguments for one clip, shared by single runs and kept processes. "-n" asks for plain
// numbers in place of formatted text, which suits the numeric fields in map(). The path must stay
// last: prepare() takes the last entry as the path to encode.
QStringList ExifToolMetadataProvider::requestArguments(const QString& filePath)
{
    // "-fast" rather than "-fast2": the latter stops at the media data, before the movie
    // header of most camera files.
    QStringList args{QStringLiteral("-json"), QStringLiteral("-n"), QStringLiteral("-fast")};
    for (const QString& tag : requestedTags())
        args.append(QLatin1Char('-') + tag);
    args.append(filePath);
    return args;
}

// "-stay_open True" with "-@ -" keeps the tool running and lets it read its arguments from
// standard input, one per line.
QStringList ExifToolMetadataProvider::sessionArguments()
{
    return {QStringLiteral("-config"), QStringLiteral("/dev/null"), QStringLiteral("-stay_open"), QStringLiteral("True"),
            QStringLiteral("-@"), QStringLiteral("-")};
}

// Since a line break ends an argument there, a path that contains one would arrive as two
// arguments. query() sends such clips through runProcess(), where the path is an argument of its
// own.
bool ExifToolMetadataProvider::fitsInRequest(const QString& filePath)
{
    // The tool drops a carriage return at the end of a line as well.
    return !filePath.contains(QLatin1Char('\n')) && !filePath.contains(QLatin1Char('\r'));
}

// Blocks until the tool has answered or failed, so it belongs on a worker thread. A path that
// could be taken for something else is refused before any process is involved.
std::optional<QByteArray> ExifToolMetadataProvider::query(ExifToolProcessPool& pool, const QString& tool,
                                                          const QString& filePath, std::chrono::milliseconds deadline)
{
    if (!isSafeClipPath(filePath))
        return std::nullopt;
    if (!fitsInRequest(filePath))
        return runProcess(tool, filePath, deadline);

    // The deadline becomes a fixed point in time before the pool is asked, so whatever time the
    // pool needs before the request goes out counts against it.
    const auto until = ExifToolProcess::Clock::now() + deadline;
    const ExifToolProcess::Outcome outcome =
        pool.request(tool, encoded(sessionArguments(), {}), encoded(requestArguments(filePath), filePath), until, outputCap);
    // An answer without any output is treated as a failure, though it is not logged.
    if (!reportOutcome(outcome, filePath) || outcome.output.isEmpty())
        return std::nullopt;
    return outcome.output;
}

void ExifToolMetadataProvider::prepare(int clips) const
{
    const auto tool = executable();
    if (!tool || clips <= 0)
        return;
    // Launching takes a moment, and the caller may be the main thread. A run that ends
    // before the warm-up begins keeps none of its processes.
    (void)QtConcurrent::run([processes = m_processes, toolPath = *tool, clips, askedAt = m_processes->closings()] {
        const QStringList warmUp = warmUpArguments();
        // The last entry is the path of the warm-up clip, or "-ver" when there is none; that is
        // plain ASCII and comes out the same in either encoding.
        processes->warmUp(toolPath, encoded(sessionArguments(), {}), clips, encoded(warmUp, warmUp.last()), askedAt);
    });
}

void ExifToolMetadataProvider::releaseIdleResources() const
{
    m_processes->closeIdle();
}

// Asking for the same tags as a real request makes the tool go through similar work in advance.
// When the clip cannot be written or its path is unsuitable, asking for the version at least gets
// a process started.
QStringList ExifToolMetadataProvider::warmUpArguments()
{
    const QString clip = warmUpClip();
    if (clip.isEmpty() || !isSafeClipPath(clip) || !fitsInRequest(clip))
        return {QStringLiteral("-ver")};
    return requestArguments(clip);
}

// Starts a process for this one clip. The path check is repeated because this can be called
// without going through query().
std::optional<QByteArray> ExifToolMetadataProvider::runProcess(const QString& tool, const QString& filePath,
                                                               std::chrono::milliseconds deadline)
{
    if (!isSafeClipPath(filePath))
        return std::nullopt;
    const ExifToolProcess::Outcome outcome = ExifToolProcess::runOnce(
        tool, encoded(arguments(filePath), filePath), ExifToolProcess::Clock::now() + deadline, outputCap);
    if (!reportOutcome(outcome, filePath) || outcome.output.isEmpty())
        return std::nullopt;
    return outcome.output;
}

// The tool prints an array with one object per file. One file is asked for at a time, so only the
// first object is used. Broken JSON, another top-level type or an empty array gives nothing, while
// an empty object gives an empty map.
std::optional<QMap<QString, ExifToolValue>> ExifToolMetadataProvider::parse(const QByteArray& output)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.isEmpty())
        return std::nullopt;
    // Every element must be an object for the answer to count.
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    const QJsonObject first = array.first().toObject();
    QMap<QString, ExifToolValue> tags;
    for (auto it = first.begin(); it != first.end(); ++it)
        tags.insert(it.key(), ExifToolValue::fromJson(it.value()));
    return tags;
}

PartialCaptureMetadata ExifToolMetadataProvider::map(const QMap<QString, ExifToolValue>& tags) const
{
    using Table = CameraProfileRegistry::TableKind;
    // The names are tried in order of preference. A tag that is present but has no string value is
    // passed over like a missing one, so LensID can still stand in for an unusable LensModel. The
    // two helpers below do the same for numbers.
    auto firstString = [&](std::initializer_list<const char*> names) -> std::optional<QString> {
        for (const char* name : names) {
            const auto it = tags.constFind(QLatin1String(name));
            if (it != tags.constEnd())
                if (auto value = it.value().stringValue())
                    return value;
        }
        return std::nullopt;
    };
    auto firstDouble = [&](std::initializer_list<const char*> names) -> std::optional<double> {
        for (const char* name : names) {
            const auto it = tags.constFind(QLatin1String(name));
            if (it != tags.constEnd())
                if (auto value = it.value().doubleValue())
                    return value;
        }
        return std::nullopt;
    };
    auto firstInt = [&](std::initializer_list<const char*> names) -> std::optional<qint64> {
        for (const char* name : names) {
            const auto it = tags.constFind(QLatin1String(name));
            if (it != tags.constEnd())
                if (auto value = it.value().intValue())
                    return value;
        }
        return std::nullopt;
    };

    PartialCaptureMetadata result;
    result.cameraMake = firstString({"Make"});
    result.cameraModel = m_registry.normalized(firstString({"Model"}), Table::cameraModels);
    result.cameraSerial = firstString({"SerialNumber", "InternalSerialNumber"});
    result.lensMake = firstString({"LensMake"});
    result.lensModel = firstString({"LensModel", "LensID", "LensType"});
    result.focalLengthMm = firstDouble({"FocalLength"});
    result.focalLength35mm = firstDouble({"FocalLengthIn35mmFormat"});
    // FNumber wins when both tags are there; ApertureValue counts only if FNumber gives no number.
    result.aperture = firstDouble({"FNumber", "ApertureValue"});
    result.iso = firstInt({"ISO", "ISOSpeed"});
    result.shutterSpeed = firstString({"ShutterSpeed", "ExposureTime"});
    result.exposureCompensation = firstDouble({"ExposureCompensation"});
    result.whiteBalanceK = firstInt({"ColorTemperature"});
    // The tag is chosen by its text; a chosen text that is not a date leaves the field open.
    result.capturedAt = parseDate(firstString({"DateTimeOriginal", "CreateDate", "MediaCreateDate"}));
    result.gpsLatitude = firstDouble({"GPSLatitude"});
    result.gpsLongitude = firstDouble({"GPSLongitude"});
    result.gpsAltitude = firstDouble({"GPSAltitude"});

    // The first tag whose text the registry knows decides. Text it does not know is passed over:
    // if PictureProfile holds an unknown value and PhotoStyle a known one, PhotoStyle is used. The
    // registry's value becomes the profile, and the tool's own text is kept in the extras.
    for (const char* name : {"PictureProfile", "GammaCompensation", "CanonLogSetting", "PhotoStyle", "FilmMode",
                             "PictureControlBase", "ColorMode", "LogMode"}) {
        const auto it = tags.constFind(QLatin1String(name));
        if (it == tags.constEnd())
            continue;
        const auto text = it.value().stringValue();
        if (!text)
            continue;
        if (const auto profile = m_registry.value(text, Table::gammaEquations)) {
            result.pictureProfile = profile;
            result.extras.insert(QStringLiteral("gammaEquation"), *text);
            break;
        }
    }
    // Unlike in the loop above, the tag is chosen before the lookup: when ColorSpace has text that
    // the table lacks, ColorPrimaries is not tried.
    if (const auto gamut = m_registry.value(firstString({"ColorSpace", "ColorPrimaries"}), Table::colorPrimaries))
        result.extras.insert(QStringLiteral("colorGamut"), *gamut);
    return result;
}

// The zoned reader goes first, and only text it rejects reaches the local one. Missing or empty
// text gives no date.
std::optional<QDateTime> ExifToolMetadataProvider::parseDate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (auto date = capture::parseExifZonedDate(*text))
        return date;
    return capture::parseExifLocalDate(*text);
}

} // namespace vt
