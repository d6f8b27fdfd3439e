/*
 * Starts the live query as soon as the object is built, with a reading function that captures
 * nothing.
 */
#include "browser/model/LiveLibraries.h"

namespace vt {

LiveLibraries::LiveLibraries(const LibraryRepository& repository, Receiver changed)
{
    m_query.start(
        repository.database.pool, [](db::Connection& db) { return LibraryRepository::liveLibraries(db); }, std::move(changed));
}

} // namespace vt
