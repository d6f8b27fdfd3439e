#pragma once

#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "ui/LiveQuery.h"

#include <QList>

#include <functional>

namespace vt {

/// The catalogue's live libraries kept current for a view: the list now and
/// after every change goes to `changed` on the main thread, until this ends.
/// Main thread only.
class LiveLibraries {
public:
    using Receiver = std::function<void(const QList<Library>&)>;

    LiveLibraries(const LibraryRepository& repository, Receiver changed);

private:
    LiveQuery<QList<Library>> m_query;
};

} // namespace vt
