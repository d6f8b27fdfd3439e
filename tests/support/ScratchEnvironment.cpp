/*
 * Isolates tests from the user's data folder and runs the vtdev program for them. ScratchDataHome
 * points XDG_DATA_HOME at its own folder while it lives and then restores the old state; the
 * variable belongs to the whole process, so nested objects must end in reverse order. The runners
 * start vtdev as a child process and collect its exit code and output, which jsonLines() can then
 * turn into objects.
 */
#include "support/ScratchEnvironment.h"

#include "platform/AppFolders.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vt::test {

// The old value is read before the body overwrites it. The flag is needed because qgetenv() gives
// an empty result both for an unset variable and for one set to nothing.
ScratchDataHome::ScratchDataHome()
    : m_previous(qgetenv("XDG_DATA_HOME"))
    , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
}

ScratchDataHome::~ScratchDataHome()
{
    if (m_hadPrevious)
        qputenv("XDG_DATA_HOME", m_previous);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString ScratchDataHome::makeCatalogueFolder() const
{
    const QString folder = catalogueFolder();
    platform::makePrivateFolder(folder);
    return folder;
}

// Points the data home below a regular file, so no folder can be created there, whatever the
// user's rights. The destructor still restores the earlier value.
QString ScratchDataHome::moveUnderAPlainFile() const
{
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    if (!plain.open(QIODevice::WriteOnly))
        throw std::runtime_error("the scratch data home cannot hold a file");
    plain.close();
    qputenv("XDG_DATA_HOME", QFile::encodeName(plain.fileName() + QStringLiteral("/data")));
    return plain.fileName();
}

void touch(const QString& path)
{
    QFile file(path);
    // Append keeps what the file holds, so each call makes it one byte longer; a missing file is
    // created.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    file.write("x");
}

QString testDataPath(const QString& relative)
{
    // The built-in folder is used only when the variable is unset.
    return qEnvironmentVariable("VT_TEST_DATA", QStringLiteral(VT_TEST_DATA_DIR)) + QLatin1Char('/') + relative;
}

VtdevResult runVtdev(const QStringList& arguments, int timeoutMs)
{
    return runVtdevThrough({}, arguments, timeoutMs);
}

VtdevResult runVtdevThrough(const QStringList& launcher, const QStringList& arguments, int timeoutMs)
{
    VtdevResult result;
    QProcess process;
    if (launcher.isEmpty())
        process.start(QStringLiteral(VT_VTDEV_PATH), arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList{QStringLiteral(VT_VTDEV_PATH)} + arguments);
    if (!process.waitForStarted()) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // Waiting after the kill lets the process end before its QProcess is destroyed. Output
        // gathered so far is dropped.
        process.kill();
        process.waitForFinished();
        result.err = "vtdev did not finish in time";
        return result;
    }
    // A crash is reported as -1, since exitCode() means something only after a normal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    return lines;
}

} // namespace vt::test
