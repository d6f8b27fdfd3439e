// Every statement a catalogue runs, for tests that count reads or look at a
// query's plan.
#pragma once

#include "platform/db/DatabasePool.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>

namespace vt::test {

/// Keeps every statement run by a catalogue opened with configuration(), from
/// any of its threads, for as long as that catalogue's pool lives.
class StatementTrace {
public:
    /// A pool configuration that traces into this object.
    db::DatabasePool::Configuration configuration() const
    {
        db::DatabasePool::Configuration configuration;
        configuration.statementTrace = [shared = m_shared](const QString& sql) {
            QMutexLocker lock(&shared->mutex);
            shared->statements.append(sql);
        };
        return configuration;
    }

    /// The statements run so far, in their order.
    QStringList statements() const
    {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->statements;
    }

private:
    struct Shared {
        QMutex mutex;
        QStringList statements;
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace vt::test
