/*
 * Maps a locale to its bare language code, with "en" as the fallback.
 */
#include "platform/UserLanguage.h"

namespace vt {

QString userLanguage(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language);
    // Catches a language that passed the first check but has no usable code.
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        return QStringLiteral("en");
    return code;
}

} // namespace vt
