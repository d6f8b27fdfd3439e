/*
 * Logs why a check threw, since its awaiting caller gets only an empty result.
 */
#include "scanning/BlockingCheck.h"

#include "platform/Error.h"
#include "platform/Logging.h"

namespace vt {

void BlockingCheck::logFailure(std::exception_ptr failure)
{
    qCWarning(log::availability, "A file-system check failed: %s", qUtf8Printable(describe(failure)));
}

} // namespace vt
