#include "scanning/BlockingCheck.h"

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

} // namespace vt
