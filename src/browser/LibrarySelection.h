#pragma once

#include <QHashFunctions>
#include <QUuid>

namespace vt {

/// What the browser shows: every clip, or the clips of one library, one tag
/// or one saved collection. Shared by the sidebar, the grid and the root
/// view's flows; never stored.
struct LibrarySelection {
    enum class Kind {
        all,
        library,
        tag,
        collection
    };

    Kind kind = Kind::all;
    QUuid id; ///< null for `all`

    static LibrarySelection all() { return {}; }
    static LibrarySelection library(const QUuid& id) { return {Kind::library, id}; }
    static LibrarySelection tag(const QUuid& id) { return {Kind::tag, id}; }
    static LibrarySelection collection(const QUuid& id) { return {Kind::collection, id}; }

    friend bool operator==(const LibrarySelection& a, const LibrarySelection& b)
    {
        return a.kind == b.kind && (a.kind == Kind::all || a.id == b.id);
    }
    friend bool operator!=(const LibrarySelection& a, const LibrarySelection& b) { return !(a == b); }
};

inline size_t qHash(const LibrarySelection& selection, size_t seed = 0)
{
    const QUuid id = selection.kind == LibrarySelection::Kind::all ? QUuid() : selection.id;
    return qHashMulti(seed, static_cast<int>(selection.kind), id);
}

} // namespace vt
