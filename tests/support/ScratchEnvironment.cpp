#include "support/ScratchEnvironment.h"

#include <QStandardPaths>

namespace vt::test {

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

QString testDataPath(const QString& relative)
{
    return qEnvironmentVariable("VT_TEST_DATA", QStringLiteral(VT_TEST_DATA_DIR)) + QLatin1Char('/') + relative;
}

} // namespace vt::test
