#pragma once

#include "platform/Error.h"

#include <QCoreApplication>

namespace vt {

/// A typed name that cannot become a tag.
class TagNameError : public Error {
public:
    /// The name holds no letter or digit, so it would give a tag with an empty key.
    static TagNameError noLettersOrDigits(const QString& name)
    {
        return TagNameError(QCoreApplication::translate("TagNameError", "“%1” can’t be a tag name: it needs at least one letter or digit.").arg(name));
    }

    /// The name, or the key it gives, is longer than a tag name may be.
    static TagNameError tooLong(const QString& name, qsizetype limit)
    {
        const QString shown = name.size() > 40 ? name.left(40) + QChar(0x2026) : name;
        return TagNameError(QCoreApplication::translate("TagNameError", "“%1” can’t be a tag name: a tag name can have at most %2 characters.")
                                .arg(shown)
                                .arg(limit));
    }

    /// The name holds a control character (a line break, a tab, a NUL).
    static TagNameError controlCharacter()
    {
        return TagNameError(QCoreApplication::translate("TagNameError",
                                                        "A tag name can’t contain control characters such as line breaks, tabs or NUL."));
    }

private:
    using Error::Error;
};

} // namespace vt
