/*
 * Assembles the settings tabs and fixes the widget at one size that suits them all. The shorter
 * constructor delegates to the longer one with the standard locator. Pages are created, added in
 * tab order and only then measured, because the measuring walks the tabs already present.
 */
#include "app/SettingsView.h"

#include "app/AppEnvironment.h"
#include "app/StorageSettingsView.h"
#include "app/WatchingSettingsView.h"
#include "ui/IconProvider.h"

#include <QLayout>
#include <QScrollArea>
#include <QTabBar>

#include <algorithm>

namespace vt {

SettingsView::SettingsView(AppEnvironment& environment, Dialogs& dialogs, QWidget* parent)
    : SettingsView(environment, dialogs, MetadataSettingsView::ExifToolLocator::standard(), parent)
{
}

SettingsView::SettingsView(AppEnvironment& environment, Dialogs& dialogs, MetadataSettingsView::ExifToolLocator locator,
                           QWidget* parent)
    : QTabWidget(parent)
    , m_storage(new StorageSettingsView(environment.mediaCache(), environment.catalogueFolder(), dialogs))
    , m_watching(new WatchingSettingsView(environment.userDefaults()))
    , m_metadata(new MetadataSettingsView(std::move(locator)))
{
    setObjectName(QStringLiteral("settingsTabs"));
    setDocumentMode(true);
    addPage(m_storage, tr("Storage"), QStringLiteral("internaldrive"));
    addPage(m_watching, tr("Watching"), QStringLiteral("eye"));
    addPage(m_metadata, tr("Metadata"), QStringLiteral("camera.metering.matrix"));
    // Has to stay after the last addPage: a page added later would not be counted in the height.
    setFixedSize(fittingSize());
}

QSize SettingsView::fittingSize() const
{
    int content = 0;
    for (int i = 0; i < count(); ++i) {
        // For a scroll area the widget inside is measured, since the area's own size hint is
        // capped and says little about its content.
        const auto* form = qobject_cast<const QScrollArea*>(widget(i));
        const QWidget* column = form ? form->widget() : widget(i);
        if (!column || !column->layout())
            continue;
        // Both side frames come off the width; a form without a frame is measured at the full 520.
        const int width = contentSize.width() - (form ? 2 * form->frameWidth() : 0);
        QLayout* layout = column->layout();
        // Brings the layout up to date first, so that the heights read below reflect the current
        // rows.
        layout->activate();
        // Wrapped text grows taller as it gets narrower, so its height is asked for at the real
        // width.
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        content = std::max(content, height + (form ? 2 * form->frameWidth() : 0));
    }
    // The page area lies below the tab bar; a few pixels for the pane's frame.
    const int needed = tabBar()->sizeHint().height() + content + 4;
    // A tab bar of 30 and a tallest page of 360 need 30 + 360 + 4 = 394, giving 520 × 394; a page
    // of 200 needs 234, so the height stays 340.
    return QSize(contentSize.width(), std::max(contentSize.height(), needed));
}

void SettingsView::addPage(QWidget* page, const QString& title, const QString& symbol)
{
    const int index = QTabWidget::addTab(page, IconProvider::icon(symbol), title);
    // The tab's symbol, recorded like every other.
    tabBar()->setTabData(index, symbol);
}

} // namespace vt
