#pragma once

#include "platform/Logging.h"
#include "platform/db/Connection.h"

#include <exception>

namespace vt {

// Holds a connection's pages to a small cache, unmapped, while every row of a large
// library's clips passes through it once: the pages of a read that is not repeated
// would otherwise stay in this process's memory (the kernel caches the file anyway).
// The connection's settings come back afterwards.
class ReadingOnce {
public:
    explicit ReadingOnce(db::Connection& db)
        : m_db(db)
        , m_cacheSize(db.fetchValue<qint64>(QStringLiteral("PRAGMA cache_size")).value_or(-2000))
        , m_mmapSize(db.fetchValue<qint64>(QStringLiteral("PRAGMA mmap_size")).value_or(0))
    {
        m_db.execute(QStringLiteral("PRAGMA cache_size = -1024"));
        m_db.execute(QStringLiteral("PRAGMA mmap_size = 0"));
    }
    ~ReadingOnce()
    {
        try {
            m_db.execute(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
            m_db.execute(QStringLiteral("PRAGMA mmap_size = %1").arg(m_mmapSize));
        } catch (const std::exception& error) {
            qCWarning(log::scanner, "Could not restore the reading connection: %s", error.what());
        }
    }
    ReadingOnce(const ReadingOnce&) = delete;
    ReadingOnce& operator=(const ReadingOnce&) = delete;

private:
    db::Connection& m_db;
    qint64 m_cacheSize;
    qint64 m_mmapSize;
};

} // namespace vt
