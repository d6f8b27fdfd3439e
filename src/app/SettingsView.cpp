#include "app/SettingsView.h"

#include "app/AppEnvironment.h"
#include "app/StorageSettingsView.h"
#include "app/WatchingSettingsView.h"
#include "ui/IconProvider.h"

#include <QTabBar>

namespace vt {

SettingsView::SettingsView(AppEnvironment& environment, Dialogs& dialogs, QWidget* parent)
    : SettingsView(environment, dialogs, MetadataSettingsView::ExifToolLocator::standard(), parent)
{
}

SettingsView::SettingsView(AppEnvironment& environment, Dialogs& dialogs, MetadataSettingsView::ExifToolLocator locator,
                           QWidget* parent)
    : QTabWidget(parent)
    , m_storage(new StorageSettingsView(environment.mediaCache(), environment.catalogueFolder(), dialogs))
    , m_watching(new WatchingSettingsView)
    , m_metadata(new MetadataSettingsView(std::move(locator)))
{
    setObjectName(QStringLiteral("settingsTabs"));
    setDocumentMode(true);
    addPage(m_storage, tr("Storage"), QStringLiteral("internaldrive"));
    addPage(m_watching, tr("Watching"), QStringLiteral("eye"));
    addPage(m_metadata, tr("Metadata"), QStringLiteral("camera.metering.matrix"));
    setFixedSize(contentSize);
}

void SettingsView::addPage(QWidget* page, const QString& title, const QString& symbol)
{
    const int index = QTabWidget::addTab(page, IconProvider::icon(symbol), title);
    // The tab's symbol, recorded like every other.
    tabBar()->setTabData(index, symbol);
}

} // namespace vt
