#include "ingest/ExifToolMetadataProvider.h"

#include "ingest/CaptureTextReaders.h"
#include "platform/AppFolders.h"
#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vt {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a child that closed its output is looked at, and how long it gets to end after
// being asked to terminate before it is killed.
constexpr auto pollInterval = 20ms;
constexpr auto terminateGrace = 1000ms;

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
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(encoded.constData(), X_OK) == 0;
}

// Waits for the child to end until `until`; true when it was reaped.
bool reapBefore(pid_t pid, Clock::time_point until)
{
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

void terminateAndReap(pid_t pid)
{
    // The child leads its own process group, so helpers it started go with it.
    ::kill(-pid, SIGTERM);
    ::kill(pid, SIGTERM);
    if (reapBefore(pid, Clock::now() + terminateGrace))
        return;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ExifToolMetadataProvider::ExifToolMetadataProvider(CameraProfileRegistry registry, int priority, QString identifier)
    : m_registry(std::move(registry))
    , m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

ExifToolMetadataProvider::ExifToolMetadataProvider(CameraProfileRegistry registry, std::optional<QString> executable,
                                                   std::chrono::milliseconds deadline, int priority, QString identifier)
    : m_registry(std::move(registry))
    , m_usesProcessTool(false)
    , m_executable(std::move(executable))
    , m_deadline(deadline)
    , m_priority(priority)
    , m_identifier(std::move(identifier))
{
}

std::optional<QString> ExifToolMetadataProvider::executable() const
{
    return m_usesProcessTool ? resolvedExecutable() : m_executable;
}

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
    const std::chrono::milliseconds deadline = m_deadline;
    const QString toolPath = *tool;
    QFuture<std::optional<QByteArray>> run =
        QtConcurrent::run([toolPath, path, deadline] { return runProcess(toolPath, path, deadline); });
    const std::optional<QByteArray> output = co_await run;
    if (!output)
        co_return PartialCaptureMetadata{};
    const auto tags = parse(*output);
    if (!tags)
        co_return PartialCaptureMetadata{};
    co_return map(*tags);
}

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
    return tool && !resourcesFolder.isEmpty() && tool->startsWith(resourcesFolder);
}

QStringList ExifToolMetadataProvider::arguments(const QString& filePath)
{
    // "-config" is honoured only as the first argument. "-fast" rather than "-fast2": the
    // latter stops at the media data, before the movie header of most camera files.
    QStringList args{QStringLiteral("-config"), QStringLiteral("/dev/null"), QStringLiteral("-json"),
                     QStringLiteral("-n"), QStringLiteral("-fast")};
    for (const QString& tag : requestedTags())
        args.append(QLatin1Char('-') + tag);
    args.append(filePath);
    return args;
}

std::optional<QByteArray> ExifToolMetadataProvider::runProcess(const QString& tool, const QString& filePath,
                                                               std::chrono::milliseconds deadline)
{
    // The path goes to the tool as an argument: only an absolute path cannot read as an
    // option, and older tools ran names ending in "|" as commands.
    if (!QDir::isAbsolutePath(filePath) || filePath.endsWith(QLatin1Char('|')))
        return std::nullopt;

    const QByteArray program = QFile::encodeName(tool);
    QList<QByteArray> encoded{program};
    for (const QString& argument : arguments(filePath))
        encoded.append(argument == filePath ? QFile::encodeName(argument) : argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        qCCritical(log::exiftool, "Could not run ExifTool: %s", qUtf8Printable(qt_error_string(errno)));
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawnError != 0) {
        ::close(pipeFds[0]);
        qCCritical(log::exiftool, "Could not run ExifTool: %s", qUtf8Printable(qt_error_string(spawnError)));
        return std::nullopt;
    }

    // The deadline runs from the launch and covers reading: a child that neither ends nor
    // closes its output cannot hold this thread longer.
    const Clock::time_point until = Clock::now() + deadline;
    QByteArray output;
    bool timedOut = false;
    char buffer[16384];
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (remaining.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd entry{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<qint64>(remaining.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        if (got == 0)
            break;
        output.append(buffer, got);
    }
    ::close(pipeFds[0]);

    if (!timedOut && !reapBefore(pid, until))
        timedOut = true;
    if (timedOut) {
        terminateAndReap(pid);
        qCCritical(log::exiftool, "ExifTool timed out on %s", qUtf8Printable(QFileInfo(filePath).fileName()));
        return std::nullopt;
    }
    if (output.isEmpty())
        return std::nullopt;
    return output;
}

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
    if (const auto gamut = m_registry.value(firstString({"ColorSpace", "ColorPrimaries"}), Table::colorPrimaries))
        result.extras.insert(QStringLiteral("colorGamut"), *gamut);
    return result;
}

std::optional<QDateTime> ExifToolMetadataProvider::parseDate(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (auto date = capture::parseExifZonedDate(*text))
        return date;
    return capture::parseExifLocalDate(*text);
}

} // namespace vt
