#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace vt::test {

/// Points XDG_DATA_HOME (and so the catalogue folder) at a fresh temporary
/// folder for the lifetime of the object, restoring the old value afterwards.
class ScratchDataHome {
public:
    ScratchDataHome();
    ~ScratchDataHome();
    ScratchDataHome(const ScratchDataHome&) = delete;
    ScratchDataHome& operator=(const ScratchDataHome&) = delete;

    QString path() const { return m_dir.path(); }
    /// The catalogue folder the application would use under this data home.
    QString catalogueFolder() const { return m_dir.path() + QStringLiteral("/Vellumtrove"); }
    /// The same folder, created as the application creates it (mode 0700), for the
    /// services a test opens itself; the program started over this data home finds them.
    QString makeCatalogueFolder() const;
    /// Points XDG_DATA_HOME under a plain file of this folder, where nothing can be
    /// made: a service that still looked its folder up in the environment fails.
    /// Returns the plain file.
    QString moveUnderAPlainFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

/// The absolute path of a file under tests/data.
QString testDataPath(const QString& relative);

/// Appends a byte to the file at `path` (making it if need be): a change a
/// watcher must see. Call it through ASSERT_NO_FATAL_FAILURE.
void touch(const QString& path);

/// What one run of vtdev printed and returned.
struct VtdevResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

/// Runs the vtdev harness with `arguments` in the current environment (so a
/// ScratchDataHome applies) and waits up to `timeoutMs` for it.
VtdevResult runVtdev(const QStringList& arguments, int timeoutMs = 60000);
/// Runs vtdev as runVtdev does, through `launcher`: a program and its
/// arguments that start the rest of the line, such as setpriv with another
/// user's ids.
VtdevResult runVtdevThrough(const QStringList& launcher, const QStringList& arguments, int timeoutMs = 60000);

/// The JSON objects of output printed one per line (empty lines skipped).
QList<QJsonObject> jsonLines(const QByteArray& out);

} // namespace vt::test

// The path of the vtdev executable, defined per test suite by the build.
#ifdef VT_VTDEV_PATH
namespace vt::test {
inline QString vtdevPath() { return QStringLiteral(VT_VTDEV_PATH); }
} // namespace vt::test
#endif

namespace vt::test {

} // namespace vt::test
