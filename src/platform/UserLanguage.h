#pragma once

#include <QString>

namespace vt {

/// The user's language: the language code of the current locale ("de" for
/// de_DE), or "en" when the locale names none (the C and POSIX locales).
/// Read afresh on every call, so a changed default locale applies at once.
QString userLanguage();

} // namespace vt
