#pragma once

#include "platform/Error.h"

#include <QCoreApplication>

namespace vt {

/// A filing of a tag that the hierarchy refuses.
class TagHierarchyError : public Error {
public:
    enum class Kind {
        cycle
    };

    /// The tag would end up filed under itself or under one of its own sub-tags.
    static TagHierarchyError cycle()
    {
        return TagHierarchyError(Kind::cycle,
                                 QCoreApplication::translate("TagHierarchyError", "A tag can't be filed under itself or under one of its own sub-tags."));
    }

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const TagHierarchyError& other) const noexcept { return m_kind == other.m_kind; }

private:
    TagHierarchyError(Kind kind, QString description)
        : Error(std::move(description))
        , m_kind(kind)
    {
    }

    Kind m_kind;
};

} // namespace vt
