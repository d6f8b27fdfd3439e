#pragma once

#include <QLocale>
#include <QString>

namespace vt {

/// The user's language: the language code of the locale ("de" for de_DE),
/// or "en" when it names none (the C and POSIX locales). Without an argument
/// the current default locale, read afresh on every call.
QString userLanguage(const QLocale& locale = QLocale());

} // namespace vt
