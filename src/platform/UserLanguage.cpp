#include "platform/UserLanguage.h"

#include <QLocale>

namespace vt {

QString userLanguage()
{
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString name = locale.name();
    const QString code = name.section(QLatin1Char('_'), 0, 0);
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return code;
}

} // namespace vt
