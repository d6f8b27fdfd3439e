/*
 * Checks how ExifTool is found, run as a child process, read as JSON and mapped to capture
 * metadata. Shell scripts take the tool's place in most tests and write their arguments and
 * process ids to files, which the tests read back to learn what was started and what was sent. A
 * clip is served either by `runProcess`, with a process of its own, or by `query`, which borrows a
 * long-lived process from a pool; the provider puts parsing and mapping on top. Many tests also
 * check that processes are gone afterwards, partly through /proc. The integration tests compare
 * against an installed exiftool and skip without it.
 */
#include "ingest/ContainerBrandProvider.h"
#include "ingest/ExifToolMetadataProvider.h"
#include "ingest/ExifToolProcessPool.h"
#include "ingest/MetadataProviderChain.h"

#include "IngestTestSupport.h"
#include "platform/LogCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace vt {
namespace {

using namespace std::chrono_literals;

// Holds one entry for gamma, one for gamut and one for camera models. The gamma and gamut keys are
// lower case, and the mapping tests find them from mixed-case tool output; the model entry turns
// ILME-FX3 into "Sony FX3".
CameraProfileRegistry exifToolRegistry()
{
    return CameraProfileRegistry({{QStringLiteral("s-log3"), QStringLiteral("S-Log3")}},
                                 {{QStringLiteral("s-gamut3.cine"), QStringLiteral("S-Gamut3.Cine")}},
                                 {{QStringLiteral("ILME-FX3"), QStringLiteral("Sony FX3")}});
}

// The script and its record files live in a temporary folder that is removed with this object, so
// it has to outlive the pool or provider that runs the script. The tests declare it first for that
// reason.
class FakeTool {
public:
    /// A shell script as the tool; `body` runs with $ARGS_FILE and $PID_FILE set.
    explicit FakeTool(const QByteArray& body)
    {
        path = dir.filePath(QStringLiteral("exiftool"));
        // The record paths are written into the script as quoted variables, because the command
        // line has to stay exactly what the code under test passes and cannot carry them.
        const QByteArray script = "#!/bin/sh\nARGS_FILE='" + QFile::encodeName(argsFile()) + "'\nPID_FILE='"
                                  + QFile::encodeName(pidFile()) + "'\n" + body + "\n";
        EXPECT_TRUE(test::writeFile(path, script));
        ::chmod(QFile::encodeName(path).constData(), 0755);
    }
    QString argsFile() const { return dir.filePath(QStringLiteral("args")); }
    QString pidFile() const { return dir.filePath(QStringLiteral("pid")); }
    // Gives one entry per recorded line, and an empty list when the file does not exist, which the
    // tests use as proof that the tool did not run. Empty arguments are dropped, and an argument
    // holding a line break would come back as two entries.
    QStringList recordedArguments() const
    {
        QFile file(argsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Reads the file as a single number, so it suits scripts that record one start; `recordedPids`
    // handles several. Without a record the result is 0, which `processGone` rejects, so a tool
    // that never started cannot pass as one that was reaped.
    pid_t childPid() const
    {
        QFile file(pidFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
    QTemporaryDir dir;
    QString path;
};

// The check for a positive id matters because kill(0, 0) addresses the caller's own process group.
// Comparing with ESRCH tells a missing process from one that exists but may not be signalled.
bool processGone(pid_t pid)
{
    // A zombie still answers kill(pid, 0); a reaped child does not.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(ExifToolLocation, TakesTheFirstAbsoluteRegularExecutableFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("folder/exiftool"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString plain = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(test::writeFile(plain, "#!/bin/sh\n"));
    const QString runnable = dir.filePath(QStringLiteral("runnable"));
    ASSERT_TRUE(test::writeFile(runnable, "#!/bin/sh\n"));
    ::chmod(QFile::encodeName(runnable).constData(), 0755);
    // This names the same runnable file, so being relative is the one reason it can be passed
    // over.
    const QString relative = QDir::current().relativeFilePath(runnable);

    // The three unusable candidates come first: a directory, a file without the execute bit and a
    // relative path. Getting `runnable` shows that the search goes on past them and does not give
    // up at the first existing path.
    EXPECT_EQ(ExifToolMetadataProvider::locateExecutable({folder, plain, relative, runnable}), runnable);
    EXPECT_EQ(ExifToolMetadataProvider::locateExecutable({folder, plain}), std::nullopt);

    const QStringList candidates = ExifToolMetadataProvider::candidatePaths();
    ASSERT_EQ(candidates.size(), 4);
    // The leading part of the first candidate depends on where the program is installed, so just
    // its ending is compared. The three system paths are fixed and are checked along with their
    // order.
    EXPECT_TRUE(candidates.first().endsWith(QLatin1String("/exiftool/exiftool")));
    EXPECT_EQ(candidates.mid(1), (QStringList{QStringLiteral("/opt/homebrew/bin/exiftool"),
                                              QStringLiteral("/usr/local/bin/exiftool"), QStringLiteral("/usr/bin/exiftool")}));

    EXPECT_TRUE(ExifToolMetadataProvider::isBundled(QStringLiteral("/app/resources/exiftool/exiftool"), QStringLiteral("/app/resources")));
    EXPECT_FALSE(ExifToolMetadataProvider::isBundled(QStringLiteral("/usr/local/bin/exiftool"), QStringLiteral("/app/resources")));
    EXPECT_FALSE(ExifToolMetadataProvider::isBundled(std::nullopt, QStringLiteral("/app/resources")));
}

TEST(ExifToolRun, PassesTheArgumentsInOrderWithoutAShell)
{
    FakeTool tool(R"(for a in "$@"; do printf '%s\n' "$a" >> "$ARGS_FILE"; done
echo '[{"SourceFile":"x","Make":"Sony"}]')");
    QTemporaryDir dir;
    // A shell would run the command substitution and leave a file called pwned in the working
    // directory. The quote, the spaces and the semicolon would also break the name apart if it
    // were not passed as one argument.
    const QString clip = dir.filePath(QStringLiteral("it's $(touch pwned) a clip;.mov"));
    ASSERT_TRUE(test::writeFile(clip, "x"));

    const auto output = ExifToolMetadataProvider::runProcess(tool.path, clip, 5s);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->contains("\"Make\":\"Sony\""));

    // ExifTool honours -config as the first option on its command line, so the order counts.
    // Pointing it at /dev/null keeps a user's configuration file from changing the output. With 5
    // leading arguments, 34 tags and the clip, the list has 40 entries.
    QStringList expected{QStringLiteral("-config"), QStringLiteral("/dev/null"), QStringLiteral("-json"),
                         QStringLiteral("-n"), QStringLiteral("-fast")};
    for (const QString& tag : ExifToolMetadataProvider::requestedTags())
        expected.append(QLatin1Char('-') + tag);
    expected.append(clip);
    EXPECT_EQ(ExifToolMetadataProvider::requestedTags().size(), 34);
    EXPECT_EQ(tool.recordedArguments(), expected);
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    // Relative paths could read as options, and tools before 12.38 ran names ending in "|"
    // as commands: neither is ever passed.
    QFile::remove(tool.argsFile());
    EXPECT_EQ(ExifToolMetadataProvider::runProcess(tool.path, QStringLiteral("-clip.mov"), 5s), std::nullopt);
    EXPECT_EQ(ExifToolMetadataProvider::runProcess(tool.path, dir.filePath(QStringLiteral("touch x |")), 5s), std::nullopt);
    // The record of the first run was deleted above, so an empty list shows that neither path led
    // to a start.
    EXPECT_TRUE(tool.recordedArguments().isEmpty());
}

TEST(ExifToolRun, OutputRules)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QByteArray> expected;
    };
    // The exit status does not decide the result: output with status 3 is returned as printed,
    // newline included. Status 0 without output counts as no answer.
    const Case cases[] = {
        {"empty output", "exit 0", std::nullopt},
        {"error status with output is used", "echo '[{}]'; exit 3", QByteArray("[{}]\n")},
        {"output then exit", "printf abc", QByteArray("abc")},
    };
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mov"));
    for (const Case& c : cases) {
        FakeTool tool(c.body);
        EXPECT_EQ(ExifToolMetadataProvider::runProcess(tool.path, clip, 5s), c.expected) << c.name;
    }
}

TEST(ExifToolRun, LaunchFailureIsLogged)
{
    log::LogCapture capture;
    QTemporaryDir dir;
    // The clip path is absolute and ends harmlessly, so it is not turned down for its name and the
    // failure comes from the launch itself.
    EXPECT_EQ(ExifToolMetadataProvider::runProcess(dir.filePath(QStringLiteral("missing")), QStringLiteral("/clip.mov"), 5s),
              std::nullopt);
    const QStringList lines = capture.messages(QStringLiteral("exiftool"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("Could not run ExifTool: "))) << lines.first().toStdString();
}

TEST(ExifToolRun, AHungToolIsKilledAndReapedAtTheDeadline)
{
    struct Case {
        const char* name;
        QByteArray body;
    };
    // `exec` keeps the recorded process id valid, since sleep replaces the shell instead of
    // becoming its child. The third script shows that the end of output is not taken for the end
    // of the process, and the fourth ignores SIGTERM, so it takes SIGKILL to end it.
    const Case cases[] = {
        {"never writes, never exits", "echo $$ > \"$PID_FILE\"; exec sleep 30"},
        {"writes, then keeps its output open", "echo $$ > \"$PID_FILE\"; echo '[{\"Make\":\"X\"}]'; exec sleep 30"},
        {"closes its output but does not exit", "echo $$ > \"$PID_FILE\"; echo '[{}]'; exec >&-; exec sleep 30"},
        {"ignores the request to terminate", "echo $$ > \"$PID_FILE\"; trap '' TERM; while :; do sleep 1; done"},
    };
    for (const Case& c : cases) {
        FakeTool tool(c.body);
        log::LogCapture capture;
        QElapsedTimer timer;
        timer.start();
        // Two of these scripts print complete JSON before they hang, and even that is discarded: a
        // run that passes its deadline gives no value.
        EXPECT_EQ(ExifToolMetadataProvider::runProcess(tool.path, QStringLiteral("/media/A001.mov"), 600ms), std::nullopt)
            << c.name;
        // The bound lies well above the 600 ms deadline and well below the 30 seconds the scripts
        // sleep, so it fails if the caller waits for the tool to end by itself.
        EXPECT_LT(timer.elapsed(), 5000) << c.name;
        EXPECT_TRUE(processGone(tool.childPid())) << c.name;
        // The message names the file without its folder, and exactly one is written per timeout.
        EXPECT_EQ(capture.messages(QStringLiteral("exiftool")), QStringList{QStringLiteral("ExifTool timed out on A001.mov")})
            << c.name;
    }
}

TEST(ExifToolRun, AHungToolDoesNotStopTheChain)
{
    FakeTool tool("exec sleep 30");
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.mov"));
    ASSERT_TRUE(test::writeFile(clip, test::box("ftyp", QByteArrayLiteral("XAVC\0\0\0\0"))));
    // The hanging tool is asked first and contributes nothing after its 500 ms. Make and brand can
    // therefore come only from the second provider, which reads XAVC from the ftyp box.
    const MetadataProviderList providers{
        std::make_shared<ExifToolMetadataProvider>(exifToolRegistry(), tool.path, 500ms),
        std::make_shared<ContainerBrandProvider>()};
    const PartialCaptureMetadata merged = QCoro::waitFor(MetadataProviderChain::extract(clip, providers));
    EXPECT_EQ(merged.cameraMake, QStringLiteral("Sony"));
    EXPECT_EQ(merged.containerBrand, QStringLiteral("XAVC"));

    // Without an executable the provider declines clips through `canRead`, and calling `extract`
    // anyway gives an empty result instead of an error.
    const ExifToolMetadataProvider none(exifToolRegistry(), std::nullopt, 500ms);
    EXPECT_FALSE(none.canRead(clip));
    EXPECT_TRUE(QCoro::waitFor(none.extract(clip)).isEmpty());
}

// A stand-in for the tool in both of its modes. Long-lived ("-stay_open"): records its
// command line in $ARGS_FILE and every request line in $ARGS_FILE.requests, answers each
// request for the clip named last, and misbehaves on clips whose names say so. One-off:
// records its arguments and answers once.
const QByteArray sessionTool = R"(echo $$ >> "$PID_FILE"
if [ "$3" != "-stay_open" ]; then
  for a in "$@"; do printf '%s\n' "$a" >> "$ARGS_FILE.oneoff"; done
  echo '[{"Make":"OneOff"}]'
  exit 0
fi
printf '%s\n' "$@" > "$ARGS_FILE"
while IFS= read -r line; do
  case "$line" in
    -execute*)
      case "$last" in
        *hang*) exec sleep 30 ;;
        *late-end*) sleep 0.3; exit 3 ;;
        *die*) exit 3 ;;
        *flood*) exec yes '[{"Make":"Flood"}]' ;;
        *mute*) exec >&-; exec sleep 30 ;;
      esac
      printf '[{"SourceFile":"%s","Make":"Fake"}]\n{ready%s}\n' "$last" "${line#-execute}" ;;
    *) last=$line; printf '%s\n' "$line" >> "$ARGS_FILE.requests" ;;
  esac
done)";

// The session script appends its process id once per start, so the size of this list is the number
// of processes started so far. The tests compare sizes to tell a reused process from a new one.
QList<pid_t> recordedPids(const FakeTool& tool)
{
    QFile file(tool.pidFile());
    QList<pid_t> pids;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                pids.append(line.trimmed().toInt());
    return pids;
}

// A missing file reads as no lines, and blank lines are dropped, so the result can be compared
// directly with a list of arguments.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The script repeats whatever follows "-execute" inside its "{ready}" line, as ExifTool does,
// which marks where an answer ends. Three clips and one recorded process id show that the process
// is reused.
TEST(ExifToolSession, OneProcessServesClipAfterClip)
{
    FakeTool tool(sessionTool);
    ExifToolProcessPool pool;
    // Requests travel as lines of text, so these names check that quotes, shell syntax and
    // leading, doubled or trailing spaces arrive unchanged.
    const QStringList clips{QStringLiteral("/media/A001.mov"), QStringLiteral("/media/it's $(x) a clip;.mp4"),
                            QStringLiteral("/media/  spaced  .mov")};
    for (const QString& clip : clips) {
        const auto output = ExifToolMetadataProvider::query(pool, tool.path, clip, 5s);
        ASSERT_TRUE(output) << clip.toStdString();
        // The answer without the tool's "{ready}" line.
        EXPECT_EQ(*output, "[{\"SourceFile\":\"" + clip.toUtf8() + "\",\"Make\":\"Fake\"}]\n");
    }
    const QList<pid_t> pids = recordedPids(tool);
    ASSERT_EQ(pids.size(), 1);
    // "-@ -" makes the tool read its arguments from standard input, and "-stay_open True" keeps it
    // reading after an answer. No clip appears here, since clips arrive later as request lines.
    EXPECT_EQ(tool.recordedArguments(), (QStringList{QStringLiteral("-config"), QStringLiteral("/dev/null"),
                                                     QStringLiteral("-stay_open"), QStringLiteral("True"),
                                                     QStringLiteral("-@"), QStringLiteral("-")}));
    QStringList expectedRequests;
    for (const QString& clip : clips)
        expectedRequests += ExifToolMetadataProvider::requestArguments(clip);
    // The script records the argument lines but not the "-execute" lines, so this is the exact
    // series of requests, in the order the clips were asked.
    EXPECT_EQ(linesOf(tool.argsFile() + QStringLiteral(".requests")), expectedRequests);
    EXPECT_EQ(expectedRequests.mid(0, 3), (QStringList{QStringLiteral("-json"), QStringLiteral("-n"), QStringLiteral("-fast")}));

    // Waiting processes end when asked; the next clip starts a fresh one.
    pool.closeIdle();
    // There is no waiting loop before this check, so `closeIdle` may return only once the process
    // has ended and been reaped.
    EXPECT_TRUE(processGone(pids.first()));
    EXPECT_TRUE(ExifToolMetadataProvider::query(pool, tool.path, clips.first(), 5s));
    EXPECT_EQ(recordedPids(tool).size(), 2);
    pool.closeIdle();
}

TEST(ExifToolSession, AFailedRequestStopsItsProcessAndAFreshOneServesTheNextClip)
{
    struct Case {
        const char* clip;
        const char* log;
    };
    // The four clips make the script stay silent, exit, close its output while living on, and
    // print without end. The closed output is reported as an ended tool at once, because no answer
    // can arrive through it any more.
    const Case cases[] = {
        {"/media/hang.mov", "ExifTool timed out on hang.mov"},
        {"/media/die.mov", "ExifTool ended before it answered on die.mov"},
        {"/media/mute.mov", "ExifTool ended before it answered on mute.mov"},
        {"/media/flood.mov", "ExifTool printed more than 1048576 bytes on flood.mov and was stopped"},
    };
    for (const Case& c : cases) {
        FakeTool tool(sessionTool);
        ExifToolProcessPool pool;
        // A successful request first makes sure that the failure hits a process already in use.
        // The log capture opens after it, so the captured lines belong to the failing request.
        ASSERT_TRUE(ExifToolMetadataProvider::query(pool, tool.path, QStringLiteral("/media/before.mov"), 600ms)) << c.clip;
        log::LogCapture capture;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(ExifToolMetadataProvider::query(pool, tool.path, QString::fromLatin1(c.clip), 600ms), std::nullopt) << c.clip;
        EXPECT_LT(timer.elapsed(), 5000) << c.clip;
        EXPECT_EQ(capture.messages(QStringLiteral("exiftool")), QStringList{QString::fromLatin1(c.log)}) << c.clip;
        const QList<pid_t> before = recordedPids(tool);
        // One recorded start means that the failed clip was not tried again on a second process. A
        // clip that breaks the tool would probably break the next one too and cost another
        // deadline.
        ASSERT_EQ(before.size(), 1) << c.clip;
        EXPECT_TRUE(processGone(before.first())) << c.clip;

        const auto after = ExifToolMetadataProvider::query(pool, tool.path, QStringLiteral("/media/after.mov"), 600ms);
        ASSERT_TRUE(after) << c.clip;
        EXPECT_TRUE(after->contains("/media/after.mov")) << c.clip;
        // The second start belongs to after.mov: the broken process was not put back into the
        // pool, where its leftover output could have been taken for the next clip's answer.
        EXPECT_EQ(recordedPids(tool).size(), 2) << c.clip;
        pool.closeIdle();
    }
}

TEST(ExifToolSession, ClipsAskedAtOnceGetProcessesOfTheirOwn)
{
    FakeTool tool(sessionTool);
    ExifToolProcessPool pool;
    QList<QFuture<std::optional<QByteArray>>> runs;
    // `i` is captured by value because the loop moves on while the runs are pending. The tool and
    // the pool are captured by reference and have to outlive those runs.
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&tool, &pool, i] {
            return ExifToolMetadataProvider::query(pool, tool.path, QStringLiteral("/media/C%1.mov").arg(i), 5s);
        }));
    for (int i = 0; i < 4; ++i) {
        const auto output = runs[i].result();
        ASSERT_TRUE(output);
        EXPECT_TRUE(output->contains(QStringLiteral("/media/C%1.mov").arg(i).toUtf8()));
    }
    // The number of processes depends on timing. A clip asked after another has finished may take
    // over its process, so anything from one to four is right; what must hold is that answers are
    // not mixed up.
    EXPECT_GE(recordedPids(tool).size(), 1);
    EXPECT_LE(recordedPids(tool).size(), 4);
    pool.closeIdle();
    for (const pid_t pid : recordedPids(tool))
        EXPECT_TRUE(processGone(pid));
}

// Whether `pid` is a child of ours that has ended and waits to be reaped.
bool isZombie(pid_t pid)
{
    // For a line such as "812 (sleep) Z 640", the state letter stands two characters after the
    // last closing parenthesis. A process that was already reaped has no such file and is
    // therefore not a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

TEST(ExifToolSession, TheProviderOwnsItsProcessesAndReplacesOneThatDied)
{
    FakeTool tool(sessionTool);
    auto provider = std::make_unique<ExifToolMetadataProvider>(exifToolRegistry(), tool.path, 5s);
    // Runs the whole path from request through parsing to mapping and keeps just the make, which
    // the script sets to "Fake" in session mode and "OneOff" otherwise. The value thus also tells
    // which mode served the clip.
    auto make = [&](const char* clip) { return QCoro::waitFor(provider->extract(QString::fromLatin1(clip))).cameraMake; };

    EXPECT_EQ(make("/media/A.mov"), QStringLiteral("Fake"));
    EXPECT_EQ(make("/media/B.mov"), QStringLiteral("Fake"));
    ASSERT_EQ(recordedPids(tool).size(), 1);

    // A waiting process that dies (killed from outside) is reaped and replaced; the clip
    // asked next still gets its answer.
    const pid_t killed = recordedPids(tool).first();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    QElapsedTimer waited;
    waited.start();
    // `kill` returns before the process has actually ended. Without this wait the next clip could
    // be handed to a process that still looks alive, which is a different case from the one tested
    // here.
    while (!isZombie(killed) && waited.elapsed() < 5000)
        QThread::msleep(10);
    ASSERT_TRUE(isZombie(killed));
    EXPECT_EQ(make("/media/C.mov"), QStringLiteral("Fake"));
    ASSERT_EQ(recordedPids(tool).size(), 2);
    // The process was still a zombie before the last clip was asked, so serving that clip is what
    // reaped it.
    EXPECT_TRUE(processGone(killed));

    // The end of a run lets the waiting process go; the next clip starts a fresh one.
    provider->releaseIdleResources();
    EXPECT_TRUE(processGone(recordedPids(tool).at(1)));
    EXPECT_EQ(make("/media/D.mov"), QStringLiteral("Fake"));
    ASSERT_EQ(recordedPids(tool).size(), 3);

    // The owner going ends what it kept.
    provider.reset();
    EXPECT_TRUE(processGone(recordedPids(tool).at(2)));
}

// The pool takes arguments as bytes, so they are converted with the encoding Qt uses for file
// names, which lets paths reach the tool in the form the file system knows.
QList<QByteArray> encodedArguments(const QStringList& arguments)
{
    QList<QByteArray> encoded;
    for (const QString& argument : arguments)
        encoded.append(QFile::encodeName(argument));
    return encoded;
}

// Waits until the tool has recorded `count` starts.
bool startsRecorded(const FakeTool& tool, qsizetype count)
{
    QElapsedTimer waited;
    waited.start();
    // Launching a process does not mean that its script has run yet, so the record is polled for
    // up to 5 seconds.
    while (recordedPids(tool).size() < count && waited.elapsed() < 5000)
        QThread::msleep(10);
    // Testing for equality also reports a pool that started more processes than asked for.
    return recordedPids(tool).size() == count;
}

TEST(ExifToolSession, AWarmUpStartsProcessesAheadOfTheFirstClipsAndTheClipsGetTheirOwnAnswers)
{
    FakeTool tool(sessionTool);
    ExifToolProcessPool pool;
    const QList<QByteArray> session = encodedArguments(ExifToolMetadataProvider::sessionArguments());
    const QStringList warmUp = ExifToolMetadataProvider::warmUpArguments();
    const QString warmUpClip = warmUp.last();
    // The warm-up clip is an actual file of 20 bytes, given by an absolute path as a clip would
    // be.
    ASSERT_TRUE(QFileInfo(warmUpClip).isAbsolute() && QFileInfo(warmUpClip).size() == 20) << warmUpClip.toStdString();
    // The warm-up is an ordinary request for that file, so its answer has to be read and thrown
    // away before a process serves a clip. The exact comparison of answers further down would
    // reveal one that was passed on.
    EXPECT_EQ(warmUp, ExifToolMetadataProvider::requestArguments(warmUpClip));

    EXPECT_EQ(pool.warmUp(tool.path, session, 3, encodedArguments(warmUp)), 3);
    EXPECT_EQ(pool.idleCount(), 3);
    ASSERT_TRUE(startsRecorded(tool, 3));
    // Asked again while they wait: nothing more starts.
    EXPECT_EQ(pool.warmUp(tool.path, session, 3, encodedArguments(warmUp)), 0);

    // Each clip gets its own answer (never a warm-up's), from the processes started ahead.
    QList<QFuture<std::optional<QByteArray>>> runs;
    for (int i = 0; i < 3; ++i)
        runs.append(QtConcurrent::run([&tool, &pool, i] {
            return ExifToolMetadataProvider::query(pool, tool.path, QStringLiteral("/media/C%1.mov").arg(i), 5s);
        }));
    for (int i = 0; i < 3; ++i) {
        const auto output = runs[i].result();
        ASSERT_TRUE(output) << i;
        EXPECT_EQ(*output, "[{\"SourceFile\":\"/media/C" + QByteArray::number(i) + ".mov\",\"Make\":\"Fake\"}]\n");
    }
    // Three clips asked at once needed no further start, so the processes readied in advance
    // served them.
    EXPECT_EQ(recordedPids(tool).size(), 3);
    // Every process read its warm-up request before the clip's.
    const QStringList requests = linesOf(tool.argsFile() + QStringLiteral(".requests"));
    // The processes append to one shared request file, so the warm-up clip appears there once per
    // process.
    EXPECT_EQ(requests.count(warmUpClip), 3);
    EXPECT_EQ(requests.mid(0, warmUp.size()), warmUp);

    // The end of a run ends them, and a warm-up asked before it keeps nothing afterwards.
    const quint64 askedAt = pool.closings();
    pool.closeIdle();
    for (const pid_t pid : recordedPids(tool))
        EXPECT_TRUE(processGone(pid));
    // `askedAt` was read before the pool was closed. A warm-up carrying that older count is
    // recognised as belonging to a finished run and starts nothing; without the count, a late
    // warm-up would leave processes behind that no one asks for.
    EXPECT_EQ(pool.warmUp(tool.path, session, 3, encodedArguments(warmUp), askedAt), 0);
    EXPECT_EQ(pool.idleCount(), 0);
    EXPECT_EQ(recordedPids(tool).size(), 3);

    // So does the provider's, whose warm-up runs later on another thread.
    FakeTool late(sessionTool);
    {
        const ExifToolMetadataProvider provider(exifToolRegistry(), late.path, 5s);
        provider.prepare(2);
        provider.releaseIdleResources();
        // The warm-up runs on the global thread pool and may come before or after the release.
        // Waiting for it settles the outcome, so the loop below sees whatever was started. An
        // empty list is fine too, as the release may have come first.
        QThreadPool::globalInstance()->waitForDone();
        for (const pid_t pid : recordedPids(late))
            EXPECT_TRUE(processGone(pid));
    }
}

TEST(ExifToolSession, AWarmUpThatFailsDoesNotCostAClipItsAnswer)
{
    // A tool that ends on its warm-up request (before the clip is asked, or while the clip
    // waits for it): the clip is served by a fresh process.
    for (const char* warmUpClip : {"/media/die.mov", "/media/late-end.mov"}) {
        FakeTool tool(sessionTool);
        ExifToolProcessPool pool;
        const QList<QByteArray> session = encodedArguments(ExifToolMetadataProvider::sessionArguments());
        // The warm-up request names the misbehaving clip, so the script exits with status 3 when
        // told to execute it: at once for die.mov, after 0.3 seconds for late-end.mov. The delay
        // leaves time for the next clip to be asked while the warm-up is still pending.
        ASSERT_EQ(pool.warmUp(tool.path, session, 1, encodedArguments(ExifToolMetadataProvider::requestArguments(QString::fromLatin1(warmUpClip)))), 1);
        ASSERT_TRUE(startsRecorded(tool, 1)) << warmUpClip;
        const auto output = ExifToolMetadataProvider::query(pool, tool.path, QStringLiteral("/media/A.mov"), 5s);
        ASSERT_TRUE(output) << warmUpClip;
        EXPECT_TRUE(output->contains("/media/A.mov")) << warmUpClip;
        const QList<pid_t> pids = recordedPids(tool);
        // Here a second process is started for the same clip, unlike when a clip itself brings the
        // tool down: the failure came from the warm-up, so the clip has not had its attempt yet.
        ASSERT_EQ(pids.size(), 2) << warmUpClip;
        EXPECT_TRUE(processGone(pids.first())) << warmUpClip;
        pool.closeIdle();
    }
    // A tool that cannot start: nothing is kept, and the clip's request says why, once.
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("exiftool"));
        ExifToolProcessPool pool;
        EXPECT_EQ(pool.warmUp(missing, encodedArguments(ExifToolMetadataProvider::sessionArguments()), 3,
                              encodedArguments(ExifToolMetadataProvider::warmUpArguments())),
                  0);
        EXPECT_EQ(pool.idleCount(), 0);
        // Capturing starts after the failed warm-up, so the single line counted below comes from
        // the clip's request.
        log::LogCapture capture;
        EXPECT_EQ(ExifToolMetadataProvider::query(pool, missing, QStringLiteral("/media/A.mov"), 5s), std::nullopt);
        const QStringList lines = capture.messages(QStringLiteral("exiftool"));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().startsWith(QLatin1String("Could not run ExifTool: "))) << lines.first().toStdString();
    }
    // The provider readies its processes off the caller's thread; the clips asked then use them.
    {
        FakeTool tool(sessionTool);
        const ExifToolMetadataProvider provider(exifToolRegistry(), tool.path, 5s);
        provider.prepare(2);
        // `prepare` hands the work to another thread, so the clips are asked after both processes
        // have recorded their start. Asking sooner could start an extra one and upset the count
        // below.
        ASSERT_TRUE(startsRecorded(tool, 2));
        EXPECT_EQ(QCoro::waitFor(provider.extract(QStringLiteral("/media/A.mov"))).cameraMake, QStringLiteral("Fake"));
        EXPECT_EQ(QCoro::waitFor(provider.extract(QStringLiteral("/media/B.mov"))).cameraMake, QStringLiteral("Fake"));
        EXPECT_EQ(recordedPids(tool).size(), 2);
        provider.releaseIdleResources();
    }
}

// The processes whose parent is `parent`, read from /proc.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        // /proc also lists entries that are not processes, such as "self", and the conversion flag
        // filters them out. A process may end between the listing and the opening of its file, in
        // which case it is skipped.
        const pid_t pid = entry.toInt(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const QByteArray line = stat.readAll();
        // Splitting after the name puts the state first and the parent second: "812 (sleep) S 640
        // ..." gives "S" at index 0 and "640" at index 1.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == parent)
            children.append(pid);
    }
    return children;
}

// Gone, or ended and waiting for a reaper that may not come.
bool processEnded(pid_t pid)
{
    // After its parent has died, a helper is handed to another process that this test does not
    // control, so a helper waiting to be reaped counts as ended.
    return processGone(pid) || isZombie(pid);
}

TEST(ExifToolSession, HelpersDieWithTheirParent)
{
    // The fake helper ignores the end of its input, as the tool does: it polls on.
    FakeTool fake(sessionTool + "\nexec sleep 300");
    const QString exiftool = QStringLiteral("/usr/bin/exiftool");
    struct Case {
        const char* name;
        QString tool;
        QStringList clips;
    };
    const Case cases[] = {
        {"idle helpers whose asking threads have ended", fake.path, {QStringLiteral("/media/A.mov"), QStringLiteral("/media/B.mov"), QStringLiteral("/media/C.mov")}},
        {"a helper at work", fake.path, {QStringLiteral("/media/hang.mov")}},
        {"exiftool itself", exiftool, {QStringLiteral("/media/A.mov"), QStringLiteral("/media/B.mov")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFileInfo(c.tool).isExecutable()) {
            std::printf("  skipped (%s is not installed): %s\n", qPrintable(c.tool), c.name);
            continue;
        }
        QProcess parent;
        // The helpers need a parent that can be killed without ending the test, so a separate
        // program, whose path is set at build time, asks for the clips and prints "ready".
        parent.start(QStringLiteral(VT_EXIFTOOL_PARENT_PATH), QStringList{c.tool} + c.clips);
        ASSERT_TRUE(parent.waitForStarted());
        while (!parent.readAllStandardOutput().contains("ready"))
            ASSERT_TRUE(parent.waitForReadyRead(30000)) << parent.readAllStandardError().toStdString();
        QElapsedTimer starting;
        starting.start();
        QList<pid_t> helpers;
        // The helpers are looked up by parent id and polled for, since one may not exist yet when
        // "ready" is read. They have to be collected before the kill, because afterwards their
        // parent id changes.
        while ((helpers = childrenOf(pid_t(parent.processId()))).isEmpty()) {
            ASSERT_LT(starting.elapsed(), 30000) << "no helper started";
            QThread::msleep(20);
        }
        // The threads that started them are gone; the helpers live on with their parent.
        for (const pid_t helper : helpers)
            EXPECT_FALSE(processEnded(helper)) << helper;

        ::kill(pid_t(parent.processId()), SIGKILL);
        // SIGKILL leaves the parent no chance to run destructors or close its pool, so helpers
        // that end now do so without its cooperation.
        ASSERT_TRUE(parent.waitForFinished(30000));
        QElapsedTimer waited;
        waited.start();
        auto allEnded = [&] { return std::all_of(helpers.begin(), helpers.end(), processEnded); };
        // Two seconds is far less than the 30 or 300 seconds the scripts would sleep, so a helper
        // that ends in time did not simply run out.
        while (!allEnded() && waited.elapsed() < 2000)
            QThread::msleep(20);
        for (const pid_t helper : helpers) {
            EXPECT_TRUE(processEnded(helper)) << "helper " << helper << " outlived its parent";
            // A helper that outlived its parent has already failed the test; killing it keeps it
            // from lingering on the machine.
            if (!processEnded(helper))
                ::kill(helper, SIGKILL);
        }
    }
}

TEST(ExifToolSession, ANameWithALineBreakGetsAOneOffRun)
{
    for (const QString& clip : {QStringLiteral("/media/two\nlines.mov"), QStringLiteral("/media/carriage\rreturn.mov")}) {
        FakeTool tool(sessionTool);
        ExifToolProcessPool pool;
        // A session request holds one argument per line, so a name with a line break would reach
        // the tool as two arguments. Such clips get a process of their own, where the name is
        // passed on the command line.
        const auto output = ExifToolMetadataProvider::query(pool, tool.path, clip, 5s);
        ASSERT_TRUE(output);
        EXPECT_EQ(*output, "[{\"Make\":\"OneOff\"}]\n");
        // The one-off run had the whole command line, the path as its last argument.
        const QString oneOff = QString::fromUtf8([&] {
            QFile file(tool.argsFile() + QStringLiteral(".oneoff"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        // The raw text is compared, not a list of lines, so the break inside the name has to
        // arrive intact.
        EXPECT_EQ(oneOff, ExifToolMetadataProvider::arguments(clip).join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // The script creates this file on the first request line it reads, so its absence shows
        // that nothing was sent to a session process.
        EXPECT_FALSE(QFileInfo::exists(tool.argsFile() + QStringLiteral(".requests")));
        EXPECT_FALSE(ExifToolMetadataProvider::fitsInRequest(clip));
    }
    EXPECT_TRUE(ExifToolMetadataProvider::fitsInRequest(QStringLiteral("/media/tab\there.mov")));
}

TEST(ExifToolRun, AFloodingToolIsStoppedAtTheCap)
{
    FakeTool tool("echo $$ > \"$PID_FILE\"; exec yes '[{\"Make\":\"Flood\"}]'");
    log::LogCapture capture;
    QElapsedTimer timer;
    timer.start();
    // The deadline of 20 seconds lies far beyond the 5 seconds allowed below, so it must be the
    // output cap that stops the tool.
    EXPECT_EQ(ExifToolMetadataProvider::runProcess(tool.path, QStringLiteral("/media/A001.mov"), 20s), std::nullopt);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(processGone(tool.childPid()));
    EXPECT_EQ(capture.messages(QStringLiteral("exiftool")),
              QStringList{QStringLiteral("ExifTool printed more than 1048576 bytes on A001.mov and was stopped")});
}

TEST(ExifToolParse, UsesTheFirstObjectOfAnArray)
{
    const auto two = ExifToolMetadataProvider::parse(R"([{"Make":"A","ISO":400,"Flag":true}, {"Make":"B"}])");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->value(QStringLiteral("Make")).stringValue(), QStringLiteral("A"));
    // Numbers are kept as doubles, even when written as integers. The boolean below has no reading
    // of its own and gives the same value as a missing key.
    EXPECT_EQ(two->value(QStringLiteral("ISO")), ExifToolValue(400.0));
    EXPECT_EQ(two->value(QStringLiteral("Flag")), ExifToolValue());
    // One element that is not an object spoils the whole array, even after a usable first one, and
    // an object without an array around it is refused as well.
    for (const QByteArray& bad : {QByteArray("[]"), QByteArray("{}"), QByteArray("not json"), QByteArray("[{}, 3]")})
        EXPECT_EQ(ExifToolMetadataProvider::parse(bad), std::nullopt) << bad.toStdString();
}

TEST(ExifToolValue, Readings)
{
    struct Case {
        ExifToolValue value;
        std::optional<QString> string;
        std::optional<double> number;
        std::optional<qint64> integer;
    };
    // The text reading keeps its spacing, while the number reading accepts spaces and tabs around
    // the digits but not a line break. Integers are cut toward zero, so 400.7 gives 400. A double
    // outside the 64-bit range, such as 1e300, gives no integer, and "1/50" is not worked out as a
    // fraction.
    const Case cases[] = {
        {ExifToolValue(QStringLiteral("400 ")), QStringLiteral("400 "), 400.0, 400},
        {ExifToolValue(400.7), QStringLiteral("400.7"), 400.7, 400},
        {ExifToolValue(-3.0), QStringLiteral("-3"), -3.0, -3},
        {ExifToolValue(2.0), QStringLiteral("2"), 2.0, 2},
        {ExifToolValue(0.02), QStringLiteral("0.02"), 0.02, 0},
        {ExifToolValue(0.00001), QStringLiteral("1e-05"), 0.00001, 0},
        {ExifToolValue(1e300), QStringLiteral("1e+300"), 1e300, std::nullopt},
        {ExifToolValue(QStringLiteral("1/50")), QStringLiteral("1/50"), std::nullopt, std::nullopt},
        {ExifToolValue(QStringLiteral("\n5")), QStringLiteral("\n5"), std::nullopt, std::nullopt},
        {ExifToolValue(QStringLiteral(" \t-2.5e1\t")), QStringLiteral(" \t-2.5e1\t"), -25.0, -25},
        {ExifToolValue(QString()), std::nullopt, std::nullopt, std::nullopt},
        {ExifToolValue(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.string.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(c.value.stringValue(), c.string) << label;
        EXPECT_EQ(c.value.doubleValue(), c.number) << label;
        EXPECT_EQ(c.value.intValue(), c.integer) << label;
    }
}

TEST(ExifToolParse, DatesWithAndWithoutOffset)
{
    // The offset is subtracted to reach the instant: 10:20:30 at +02:00 is 08:20:30 in UTC.
    // Without an offset the time is taken in the system's zone, so the last of the three
    // expectations uses local time.
    EXPECT_EQ(ExifToolMetadataProvider::parseDate(QStringLiteral("2024:05:17 10:20:30+02:00")),
              QDateTime(QDate(2024, 5, 17), QTime(8, 20, 30), QTimeZone::utc()));
    EXPECT_EQ(ExifToolMetadataProvider::parseDate(QStringLiteral("2024:05:17 10:20:30Z")),
              QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30), QTimeZone::utc()));
    EXPECT_EQ(ExifToolMetadataProvider::parseDate(QStringLiteral("2024:05:17 10:20:30")),
              QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::LocalTime));
    // The separators must be colons and the time must be present; a date of zeros has the right
    // shape but names no calendar day.
    for (const char* bad : {"0000:00:00 00:00:00", "2024-05-17 10:20:30", "", "2024:05:17"})
        EXPECT_EQ(ExifToolMetadataProvider::parseDate(QString::fromLatin1(bad)), std::nullopt) << bad;
    EXPECT_EQ(ExifToolMetadataProvider::parseDate(std::nullopt), std::nullopt);
}

TEST(ExifToolMap, FieldRules)
{
    const ExifToolMetadataProvider provider(exifToolRegistry(), std::nullopt, 1s);
    // `parse` takes nothing but arrays, hence the added brackets. The result is dereferenced
    // unchecked, so the JSON given here has to be valid. Mapping starts no process, which is why
    // the provider needs no executable.
    auto mapped = [&](const QByteArray& json) { return provider.map(*ExifToolMetadataProvider::parse("[" + json + "]")); };

    // Several fields have more than one source. "auto" is no number, so the ISO comes from
    // ISOSpeed; the serial is taken from InternalSerialNumber while SerialNumber is empty; and the
    // recognised gamma text decides the picture profile over "Vivid".
    const PartialCaptureMetadata full = mapped(R"({"Make":"Sony","Model":" ILME-FX3 ","InternalSerialNumber":"55",
        "SerialNumber":"","LensID":"FE 24mm","FocalLength":24,"FocalLengthIn35mmFormat":"36","ApertureValue":2.8,
        "ISO":"auto","ISOSpeed":800,"ExposureTime":0.02,"ExposureCompensation":-0.7,"ColorTemperature":5600.9,
        "DateTimeOriginal":"2024:05:17 10:20:30+02:00","GPSLatitude":48.8584,"GPSLongitude":2.2945,"GPSAltitude":35,
        "PictureProfile":"Vivid","GammaCompensation":" S-Log3","ColorSpace":"Unknown","ColorPrimaries":"S-Gamut3.Cine"})");
    EXPECT_EQ(full.cameraMake, QStringLiteral("Sony"));
    EXPECT_EQ(full.cameraModel, QStringLiteral("Sony FX3"));
    EXPECT_EQ(full.cameraSerial, QStringLiteral("55"));
    EXPECT_EQ(full.lensModel, QStringLiteral("FE 24mm"));
    EXPECT_EQ(full.focalLengthMm, 24.0);
    EXPECT_EQ(full.focalLength35mm, 36.0);
    EXPECT_EQ(full.aperture, 2.8);
    EXPECT_EQ(full.iso, 800);
    EXPECT_EQ(full.shutterSpeed, QStringLiteral("0.02"));
    EXPECT_EQ(full.exposureCompensation, -0.7);
    // The fraction is cut off, not rounded: 5600.9 becomes 5600.
    EXPECT_EQ(full.whiteBalanceK, 5600);
    EXPECT_EQ(full.capturedAt, QDateTime(QDate(2024, 5, 17), QTime(8, 20, 30), QTimeZone::utc()));
    EXPECT_EQ(full.gpsLatitude, 48.8584);
    EXPECT_EQ(full.gpsLongitude, 2.2945);
    EXPECT_EQ(full.gpsAltitude, 35.0);
    EXPECT_EQ(full.pictureProfile, QStringLiteral("S-Log3"));
    // The gamma text as the tool wrote it; "ColorSpace" chose the gamut text and is unknown.
    EXPECT_EQ(full.extras, (QMap<QString, QString>{{QStringLiteral("gammaEquation"), QStringLiteral(" S-Log3")}}));
    EXPECT_FALSE(full.timezoneOffset || full.rotationDegrees || full.containerBrand);

    // Covers values that are present but useless: an empty make, a model made of blanks, an
    // unknown log mode and an ISO given as an array. Each leaves its field unset instead of
    // storing the odd text.
    const PartialCaptureMetadata fallbacks = mapped(R"({"Make":"","Model":" \t ","ExposureTime":2,
        "DateTimeOriginal":"garbage","CreateDate":"2024:05:17 10:20:30","ColorPrimaries":"s-gamut3.cine",
        "LogMode":"Unknown","ISO":[400]})");
    EXPECT_EQ(fallbacks.cameraMake, std::nullopt);
    EXPECT_EQ(fallbacks.cameraModel, std::nullopt);
    EXPECT_EQ(fallbacks.shutterSpeed, QStringLiteral("2"));
    EXPECT_EQ(fallbacks.capturedAt, std::nullopt); // the chosen text does not parse; no fallback
    EXPECT_EQ(fallbacks.iso, std::nullopt);
    EXPECT_EQ(fallbacks.pictureProfile, std::nullopt);
    // The gamut is stored under the registry's spelling although the tool wrote it in lower case,
    // whereas the gamma text above is stored as it came.
    EXPECT_EQ(fallbacks.extras, (QMap<QString, QString>{{QStringLiteral("colorGamut"), QStringLiteral("S-Gamut3.Cine")}}));

    // A model the registry does not know is kept under its own name, without the surrounding
    // blanks.
    EXPECT_EQ(mapped(R"({"Model":"Unlisted Cam "})").cameraModel, QStringLiteral("Unlisted Cam"));
    EXPECT_EQ(mapped(R"({"ISO":"400 "})").iso, 400);
    EXPECT_EQ(mapped(R"({"ISO":400.7})").iso, 400);
    EXPECT_EQ(mapped(R"({"ISO":1e300})").iso, std::nullopt);
}

TEST(ExifToolIntegration, ReadsAClipMadeByFfmpeg)
{
    const QString exiftool = QStringLiteral("/usr/bin/exiftool");
    if (!QFileInfo(exiftool).isExecutable() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "exiftool or ffmpeg is not installed";
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("camera clip.mov"));
    QProcess ffmpeg;
    // Makes one second of grey video at 64 by 36 pixels, which is quick to encode, and tags it
    // with a make, a registered model, a creation time and a position in degrees.
    const QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("color=c=gray:s=64x36:d=1"), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-metadata"), QStringLiteral("make=ProbeCam"), QStringLiteral("-metadata"),
                           QStringLiteral("model=ILME-FX3"), QStringLiteral("-metadata"),
                           QStringLiteral("creation_time=2024-05-17T10:20:30Z"), QStringLiteral("-metadata"),
                           QStringLiteral("location=+48.8584+002.2945/"), QStringLiteral("-movflags"),
                           QStringLiteral("+faststart"), QStringLiteral("-y"), clip};
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    ASSERT_TRUE(ffmpeg.waitForFinished(30000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();

    const ExifToolMetadataProvider provider(exifToolRegistry(), exiftool, ExifToolMetadataProvider::defaultDeadline);
    ASSERT_TRUE(provider.canRead(clip));
    const PartialCaptureMetadata m = QCoro::waitFor(provider.extract(clip));
    EXPECT_EQ(m.cameraMake, QStringLiteral("ProbeCam"));
    EXPECT_EQ(m.cameraModel, QStringLiteral("Sony FX3"));
    // QuickTime header dates carry no zone in the tool's output; they are read in the system zone.
    EXPECT_EQ(m.capturedAt, QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::LocalTime));
    // A missing coordinate reads as 0 and fails the comparison instead of being dereferenced. The
    // tolerance allows for the rounding of coordinates stored in the file.
    EXPECT_NEAR(m.gpsLatitude.value_or(0), 48.8584, 1e-6);
    EXPECT_NEAR(m.gpsLongitude.value_or(0), 2.2945, 1e-6);
}

TEST(ExifToolIntegration, TheLongLivedToolAnswersAsAOneOffRunDoes)
{
    const QString exiftool = QStringLiteral("/usr/bin/exiftool");
    if (!QFileInfo(exiftool).isExecutable() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "exiftool or ffmpeg is not installed";
    QTemporaryDir dir;
    struct Fixture {
        QString name;
        QStringList ffmpeg;
    };
    const QStringList common{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), QStringLiteral("color=c=gray:s=64x36:d=1"), QStringLiteral("-c:v"),
                             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast")};
    // Apart from the tagged clip, these cover a name outside ASCII, a file whose header follows
    // its media data, and a name with a line break. Their order matters, as later checks pick
    // clips by index.
    const Fixture fixtures[] = {
        {QStringLiteral("tagged clip.mov"),
         {QStringLiteral("-metadata"), QStringLiteral("make=ProbeCam"), QStringLiteral("-metadata"),
          QStringLiteral("creation_time=2024-05-17T10:20:30Z"), QStringLiteral("-metadata"),
          QStringLiteral("location=+48.8584+002.2945/")}},
        {QStringLiteral("Überspielung \u00e9.mp4"), {}},
        {QStringLiteral("header at the end.mov"), {QStringLiteral("-movflags"), QStringLiteral("-faststart")}},
        {QStringLiteral("two\nlines.mov"), {QStringLiteral("-metadata"), QStringLiteral("make=LineCam")}},
    };
    QStringList clips;
    for (const Fixture& fixture : fixtures) {
        const QString clip = dir.filePath(fixture.name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), common + fixture.ffmpeg + QStringList{QStringLiteral("-y"), clip});
        ASSERT_TRUE(ffmpeg.waitForFinished(30000));
        ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        clips.append(clip);
    }
    const QString notMedia = dir.filePath(QStringLiteral("notes.mov"));
    ASSERT_TRUE(test::writeFile(notMedia, "plain text, not a movie"));
    clips.append(notMedia);
    // This file is never created, so it stands for a clip that disappeared before it was read.
    clips.append(dir.filePath(QStringLiteral("gone.mov")));

    ExifToolProcessPool pool;
    for (const QString& clip : clips) {
        const auto once = ExifToolMetadataProvider::runProcess(exiftool, clip);
        // Both ways have to agree byte for byte, for failures as well as answers, so the "{ready}"
        // line must be removed without touching the JSON before it.
        const auto served = ExifToolMetadataProvider::query(pool, exiftool, clip);
        EXPECT_EQ(served, once) << clip.toStdString();
    }
    const auto tagged = ExifToolMetadataProvider::query(pool, exiftool, clips.first());
    ASSERT_TRUE(tagged);
    EXPECT_TRUE(tagged->contains("\"Make\": \"ProbeCam\"")) << tagged->toStdString();
    // Index 3 is the clip with a line break in its name, which shows that `query` reaches the
    // installed tool by way of a one-off run.
    const auto lines = ExifToolMetadataProvider::query(pool, exiftool, clips.at(3));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->contains("\"Make\": \"LineCam\"")) << lines->toStdString();
    EXPECT_EQ(ExifToolMetadataProvider::query(pool, exiftool, clips.last()), std::nullopt);
    pool.closeIdle();
}

} // namespace
} // namespace vt
