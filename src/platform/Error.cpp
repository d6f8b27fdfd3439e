/*
 * Turns exceptions into text; the exception_ptr overload rethrows to reach the object and passes
 * std::exception types to the other.
 */
#include "platform/Error.h"

namespace vt {

QString describe(const std::exception& error)
{
    if (auto* own = dynamic_cast<const Error*>(&error))
        return own->description();
    return QString::fromUtf8(error.what());
}

QString describe(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describe(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace vt
