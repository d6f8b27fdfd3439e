/*
 * Builds a settings page of three sections in the constructor: a fixed status for the built-in
 * layers, a looked-up status for ExifTool, and advice on re-reading metadata. Two replaceable
 * functions supply the lookup's answers, a static rule turns them into one state, and that state
 * picks the row's symbol, text and colour. Nothing here asks again, so the row keeps what was
 * found at construction.
 */
#include "app/MetadataSettingsView.h"

#include "ingest/ExifToolMetadataProvider.h"
#include "ui/Appearance.h"
#include "ui/SymbolLabel.h"

#include <QGroupBox>

namespace vt {

MetadataSettingsView::ExifToolLocator MetadataSettingsView::ExifToolLocator::standard()
{
    return {&ExifToolMetadataProvider::isAvailable, [] { return ExifToolMetadataProvider::isBundled(); }};
}

// Delegates with the standard locator, so both constructors build the same page and differ only in
// where the answers come from.
MetadataSettingsView::MetadataSettingsView(QWidget* parent)
    : MetadataSettingsView(ExifToolLocator::standard(), parent)
{
}

MetadataSettingsView::MetadataSettingsView(ExifToolLocator locator, QWidget* parent)
    : SettingsForm(parent)
    , m_exifTool(new SymbolLabel)
{
    setObjectName(QStringLiteral("metadataSettings"));
    const QColor green = Appearance::color(Appearance::Hue::green);

    QGroupBox* sources = addSection(tr("Sources"), QStringLiteral("sourcesSection"));
    auto* builtIn = new SymbolLabel;
    builtIn->setObjectName(QStringLiteral("builtInLayersStatus"));
    builtIn->setContent(QStringLiteral("checkmark.circle.fill"), tr("Active"), green);
    addRow(sources, tr("Built-in layers"), builtIn);
    addExplanation(sources, tr("Vellumtrove reads the camera's own acquisition data, XMP, and the file's container tags. "
                               "That covers picture profile, model, lens and capture date for most modern cameras — no "
                               "setup, nothing to install."));

    QGroupBox* fallback = addSection(tr("Fallback"), QStringLiteral("fallbackSection"));
    m_exifTool->setObjectName(QStringLiteral("exifToolStatus"));
    // An empty function counts as a no, since calling an empty std::function would throw.
    const bool available = locator.isAvailable && locator.isAvailable();
    // Asked only once the tool is available. With isAvailable returning true and isBundled left
    // empty, this is false and the row reads "Found on this computer".
    const bool bundled = available && locator.isBundled && locator.isBundled();
    switch (exifToolState(available, bundled)) {
    case ExifToolState::notInstalled:
        // The grey comes from the palette as it is now; this code does not set it again if the
        // palette changes.
        m_exifTool->setContent(QStringLiteral("minus.circle"), tr("Not installed"), Appearance::secondary(palette()));
        break;
    case ExifToolState::bundled:
        m_exifTool->setContent(QStringLiteral("checkmark.circle.fill"), tr("Bundled"), green);
        break;
    case ExifToolState::foundOnThisComputer:
        m_exifTool->setContent(QStringLiteral("checkmark.circle.fill"), tr("Found on this computer"), green);
        break;
    }
    addRow(fallback, tr("ExifTool"), m_exifTool);
    addExplanation(fallback, tr("An optional last resort for cameras whose settings no standard describes. Without it "
                                "everything still works — a few exotic files simply show less."));

    QGroupBox* current = addSection(tr("Keeping Clips Current"), QStringLiteral("keepingClipsCurrentSection"));
    addExplanation(current, tr("Clips keep whatever could be read when they were added. After an update improves what "
                               "Vellumtrove understands, use **Tools ▸ Re-read Metadata from Files** to apply it to "
                               "footage already in your libraries."));
}

MetadataSettingsView::ExifToolState MetadataSettingsView::exifToolState(bool isAvailable, bool isBundled)
{
    // Availability is tested first and outranks bundling: false with true still gives
    // notInstalled, while true with false gives foundOnThisComputer.
    if (!isAvailable)
        return ExifToolState::notInstalled;
    return isBundled ? ExifToolState::bundled : ExifToolState::foundOnThisComputer;
}

} // namespace vt
