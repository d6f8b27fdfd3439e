#pragma once

#include <QByteArray>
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

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

/// The absolute path of a file under tests/data.
QString testDataPath(const QString& relative);

} // namespace vt::test
