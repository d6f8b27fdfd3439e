#pragma once

#include <QString>

namespace vt {

/// One labelled fact of an inspector fact grid.
struct InspectorFact {
    QString label; ///< the fact's name, already translated ("Aperture")
    QString value; ///< shown verbatim, as plain text

    friend bool operator==(const InspectorFact&, const InspectorFact&) = default;
};

} // namespace vt
