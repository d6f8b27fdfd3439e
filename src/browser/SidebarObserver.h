#pragma once

#include "catalogue/Library.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SmartCollection.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/LiveQuery.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace vt {

class SidebarModel;

/// Keeps the sidebar's rows current with the catalogue: the libraries, every
/// library's clip count, the saved collections and, with a tag repository, the
/// tags in use, each through a live query of its own that hands its results to
/// the model. A failed read keeps what the model holds and tries again. Runs
/// between start() and stop(), and ends with this object. Main thread only.
class SidebarObserver {
public:
    /// Feeds `model`, which must outlive this object.
    SidebarObserver(LibraryRepository repository, std::optional<TagRepository> tags, SidebarModel& model);
    SidebarObserver(const SidebarObserver&) = delete;
    SidebarObserver& operator=(const SidebarObserver&) = delete;

    /// Starts the live queries; does nothing while they run.
    void start();
    /// Ends them; the model keeps what it was last given.
    void stop();
    bool isObserving() const { return m_observing; }

private:
    LibraryRepository m_repository;
    std::optional<TagRepository> m_tags;
    SidebarModel& m_model;
    bool m_observing = false;

    LiveQuery<QList<Library>> m_libraries;
    LiveQuery<QHash<QUuid, qint64>> m_counts;
    LiveQuery<QList<TagSuggestion>> m_usedTags;
    LiveQuery<QList<SmartCollection>> m_collections;
};

} // namespace vt
