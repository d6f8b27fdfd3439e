#pragma once

#include "app/SettingsForm.h"

#include <QWidget>

#include <functional>

namespace vt {

class SymbolLabel;

/// The Metadata tab of the settings window: the built-in metadata layers
/// (always active), whether the external exiftool program was found, and how
/// to apply a newer reader to clips already catalogued. Main thread only.
class MetadataSettingsView : public SettingsForm {
    Q_OBJECT
public:
    /// What the exiftool row shows.
    enum class ExifToolState {
        notInstalled,
        bundled,
        foundOnThisComputer
    };

    /// Where the exiftool row's answer comes from; the defaults ask the core's
    /// locator, which looks once per run.
    struct ExifToolLocator {
        std::function<bool()> isAvailable;
        std::function<bool()> isBundled;

        static ExifToolLocator standard();
    };

    explicit MetadataSettingsView(QWidget* parent = nullptr);
    explicit MetadataSettingsView(ExifToolLocator locator, QWidget* parent = nullptr);

    /// The first rule that applies: not found, bundled, found elsewhere.
    static ExifToolState exifToolState(bool isAvailable, bool isBundled);

    SymbolLabel* exifToolStatus() const { return m_exifTool; }

private:
    SymbolLabel* m_exifTool;
};

} // namespace vt
