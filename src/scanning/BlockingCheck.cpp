#include "scanning/BlockingCheck.h"

#include "platform/Error.h"
#include "platform/Logging.h"

namespace vt {

QThreadPool* BlockingCheck::pool()
{
    static QThreadPool* const checks = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("vt-blocking-checks"));
        created->setMaxThreadCount(8);
        return created;
    }();
    return checks;
}

void BlockingCheck::logFailure(std::exception_ptr failure)
{
    qCWarning(log::availability, "A file-system check failed: %s", qUtf8Printable(describe(failure)));
}

} // namespace vt
