#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

namespace vt::test {

// ctest is meant to pass VTDEV in the environment, but gtest_discover_tests
// splits a list of ENVIRONMENT entries into separate properties, so only the
// first one arrives; fall back to the build tree's layout.
inline QString vtdevPath()
{
    const QByteArray fromEnvironment = qgetenv("VTDEV");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    const QString besideTests = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/vtdev/vtdev");
    return QFileInfo(besideTests).isExecutable() ? QFileInfo(besideTests).canonicalFilePath() : QString();
}

} // namespace vt::test
