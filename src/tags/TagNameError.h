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

private:
    using Error::Error;
};

} // namespace vt
