#pragma once

#include "catalogue/AssetCapture.h"
#include "catalogue/AssetListItem.h"
#include "inspector/InspectorFact.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace vt {

/// The facts the single-clip inspector lists about a clip, built afresh from
/// its values: a fact is listed only when it has a non-empty value, in a fixed
/// order. Numbers with a fixed format use C conventions (a full stop, no
/// grouping) whatever the locale; dates and the file size follow `locale` and
/// the user's time zone.
class ClipFacts {
public:
    /// "Camera", "Lens", "Focal Length", "Aperture", "ISO", "Shutter", "Captured",
    /// "Location"; empty without capture data.
    static QList<InspectorFact> capture(const std::optional<AssetCapture>& capture, const QLocale& locale = QLocale());
    /// "Duration", "Resolution", "Frame Rate", "Codec", "Bit Rate", "Size", "Added";
    /// size and date always have a value.
    static QList<InspectorFact> file(const AssetListItem& item, const QLocale& locale = QLocale());

    /// The model alone when it contains the make (letter case aside, the same in
    /// every locale), else make and model; either one alone; none without both.
    static std::optional<QString> camera(const std::optional<QString>& make, const std::optional<QString>& model);
    /// "24 mm (36 mm equiv.)", "50 mm" (equivalent within half a millimetre, or
    /// none), "28 mm equiv." (equivalent only); none without either.
    static std::optional<QString> focalLength(std::optional<double> millimetres, std::optional<double> equivalent35mm);
    /// The place name, else "48.1374, 11.5755"; none unless both coordinates are known.
    static std::optional<QString> location(std::optional<double> latitude, std::optional<double> longitude,
                                           const std::optional<QString>& placeName);
};

} // namespace vt
