/*
 * Lays out the Storage tab and keeps its cache row in step with the cache manager. One method,
 * updateCacheRow, turns the manager's state into the label, the busy indicator and the button; the
 * constructor calls it once and the manager's signals call it again. Showing the tab starts a
 * measurement and hiding it cancels that, while the clear and the alerts run in a separate task
 * scope.
 */
#include "app/StorageSettingsView.h"

#include "ingest/MediaCacheManager.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/ByteCountFormat.h"
#include "ui/Dialogs.h"
#include "ui/PlainText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vt {

StorageSettingsView::StorageSettingsView(MediaCacheManager* cache, QString catalogueFolder, Dialogs& dialogs, QWidget* parent)
    : SettingsForm(parent)
    , m_cache(cache)
    , m_catalogueFolder(std::move(catalogueFolder))
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("storageSettings"));

    QGroupBox* local = addSection(tr("On This Computer"), QStringLiteral("onThisComputerSection"));
    // Groups the size and the busy indicator into one widget, since a row takes a single value.
    auto* value = new QWidget;
    auto* valueLayout = new QHBoxLayout(value);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    valueLayout->setSpacing(8);
    m_size = PlainText::label({});
    m_size->setObjectName(QStringLiteral("cacheSizeLabel"));
    // Digits of equal width keep the text from jittering as the size changes.
    Appearance::setMonospacedDigits(m_size);
    m_busy = new BusyIndicator;
    m_busy->setObjectName(QStringLiteral("cacheBusyIndicator"));
    m_busy->setFixedSize(16, 16);
    valueLayout->addWidget(m_size, 0, Qt::AlignVCenter);
    valueLayout->addWidget(m_busy, 0, Qt::AlignVCenter);
    addRow(local, tr("Thumbnails & Previews"), value);
    addExplanation(local, tr("Preview images Vellumtrove generated from your clips. Deleting them frees space and "
                             "costs nothing: they're rebuilt from your original files the next time a library is scanned."));
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    m_clear = new QPushButton(tr("Clear Cache…"));
    m_clear->setObjectName(QStringLiteral("clearCacheButton"));
    // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
    // trigger it.
    m_clear->setAutoDefault(false);
    auto* reveal = new QPushButton(tr("Show in File Manager"));
    reveal->setObjectName(QStringLiteral("showCatalogueFolderButton"));
    reveal->setAutoDefault(false);
    buttonsLayout->addWidget(m_clear);
    buttonsLayout->addWidget(reveal);
    buttonsLayout->addStretch(1);
    addWide(local, buttons);

    QGroupBox* metadata = addSection(tr("Your Metadata"), QStringLiteral("yourMetadataSection"));
    addExplanation(metadata, tr("Your tags, notes and corrections are **not** stored here. They live in a small file next "
                                "to each clip, so they travel with your footage and survive anything that happens to "
                                "this computer."));

    connect(m_clear, &QPushButton::clicked, this, &StorageSettingsView::confirmClear);
    connect(reveal, &QPushButton::clicked, this, &StorageSettingsView::revealCatalogueFolder);
    if (cache) {
        // Both signals lead to the same full refresh, which reads the state afresh, so the order
        // in which they arrive does not matter.
        connect(cache, &MediaCacheManager::sizeInBytesChanged, this, &StorageSettingsView::updateCacheRow);
        connect(cache, &MediaCacheManager::isWorkingChanged, this, &StorageSettingsView::updateCacheRow);
    }
    // Fills the row for the first time. The label, the indicator and the button must all exist by
    // now, and without a manager this is the only refresh.
    updateCacheRow();
}

void StorageSettingsView::updateCacheRow()
{
    // An absent manager reads as an unknown size with no work running: the row shows the
    // calculating text, the indicator is hidden and the button stays enabled.
    const std::optional<qint64> size = m_cache ? m_cache->sizeInBytes() : std::nullopt;
    const bool working = m_cache && m_cache->isWorking();
    QPalette palette = m_size->palette();
    if (size) {
        PlainText::setLabel(m_size, ByteCountFormat::file(*size));
        // The colour comes from the tab's palette and not the label's, because the label may still
        // carry the secondary colour from a refresh when the size was unknown.
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    } else {
        PlainText::setLabel(m_size, tr("Calculating…"));
        palette.setColor(QPalette::WindowText, Appearance::secondary(this->palette()));
    }
    m_size->setPalette(palette);
    m_busy->setRunning(working);
    m_busy->setVisible(working);
    // Unknown sizes may still be cleared; an empty cache or running work may not.
    m_clear->setEnabled(!(working || (size && *size == 0)));
}

void StorageSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // Measured each time the tab comes up; the last size stays until the new one is in.
    MediaCacheManager* cache = m_cache;
    if (!cache)
        return;
    // The closure captures the manager's pointer and not the tab. The result is not returned here;
    // it reaches the row through the manager's change signals.
    m_measuring.restart([cache](TaskToken) -> QCoro::Task<void> {
        QCoro::Task<void> measuring = cache->refreshSize();
        co_await measuring;
    });
}

void StorageSettingsView::hideEvent(QHideEvent* event)
{
    SettingsForm::hideEvent(event);
    // Only the measurement is tied to visibility. A clear or an alert that is under way belongs to
    // the other scope and is not cancelled here.
    m_measuring.cancel();
}

void StorageSettingsView::confirmClear()
{
    // A second click while the question is open is ignored, so two confirmations cannot stack up.
    if (m_isConfirmingClear)
        return;
    m_tasks.start([this](TaskToken token) { return askToClear(token); });
}

// Shows the question, waits for the answer and clears on consent. The flag is raised before the
// wait and lowered after it, which is what confirmClear tests.
QCoro::Task<void> StorageSettingsView::askToClear(TaskToken token)
{
    m_isConfirmingClear = true;
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.title = tr("Clear the preview cache?");
    alert.message = tr("Thumbnails and scrub previews will be regenerated the next time each library is scanned. "
                       "Your tags and metadata are untouched.");
    // The order matters: the answer is compared as an index, so 0 is the clearing button and 1 is
    // Cancel.
    alert.buttons = {tr("Clear Cache"), tr("Cancel")};
    QCoro::Task<int> asking = m_dialogs.alert(this, alert);
    const int answer = co_await asking;
    // Tested before any member is touched, since the tab may have gone away while the alert was
    // up.
    if (!token)
        co_return;
    // Lowered before the answer is judged, so that after a Cancel the question can be asked again.
    m_isConfirmingClear = false;
    // Any answer other than 0 leaves the cache alone. The manager is checked here, after the wait,
    // because the guarded pointer turns null if the manager was destroyed meanwhile.
    if (answer != 0 || !m_cache)
        co_return;
    // The clear runs to its end even when this window closes: the scope's tasks
    // outlive it as follow-up work, and nothing after this touches the window.
    QCoro::Task<void> clearing = m_cache->clearAll();
    co_await clearing;
}

void StorageSettingsView::revealCatalogueFolder()
{
    if (m_catalogueFolder.isEmpty())
        return; // nothing to show, and nothing to say about it
    // A true result ends the matter; only a failure goes on to the alert.
    if (m_dialogs.openFolder(m_catalogueFolder))
        return;
    // Nothing on the desktop opened it (the reason is in the log): the user is told here.
    m_tasks.start([this](TaskToken) -> QCoro::Task<void> {
        Dialogs::Alert alert;
        alert.style = Dialogs::AlertStyle::warning;
        alert.title = tr("Vellumtrove can't show this folder");
        alert.message = tr("No file manager could open the folder.");
        alert.buttons = {tr("OK")};
        // With a single button there is nothing to decide, so the answer is awaited but not used.
        QCoro::Task<int> showing = m_dialogs.alert(this, alert);
        co_await showing;
    });
}

} // namespace vt
