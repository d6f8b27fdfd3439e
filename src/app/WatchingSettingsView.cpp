#include "app/WatchingSettingsView.h"

#include "platform/UserDefaults.h"
#include "ui/Appearance.h"
#include "ui/SymbolLabel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLocale>

#include <algorithm>

namespace vt {

WatchingSettingsView::WatchingSettingsView(UserDefaults& settings, QWidget* parent)
    : SettingsForm(parent)
    , m_settings(settings)
    , m_picker(new QComboBox)
{
    setObjectName(QStringLiteral("watchingSettings"));

    QGroupBox* automatic = addSection(tr("Automatic"), QStringLiteral("automaticSection"));
    auto* live = new SymbolLabel;
    live->setObjectName(QStringLiteral("localDrivesStatus"));
    live->setContent(QStringLiteral("checkmark.circle.fill"), tr("Watched live"), Appearance::color(Appearance::Hue::green));
    addRow(automatic, tr("Local drives"), live);
    addExplanation(automatic, tr("Internal and external drives report changes to Vellumtrove as they happen, so clips "
                                 "copied from a card appear on their own within seconds. This costs nothing while "
                                 "nothing changes."));

    QGroupBox* network = addSection(tr("Network Shares"), QStringLiteral("networkSharesSection"));
    m_picker->setObjectName(QStringLiteral("pollIntervalPicker"));
    for (int minutes : pollChoices())
        m_picker->addItem(pollIntervalLabel(minutes), minutes);
    addRow(network, tr("Check network shares"), m_picker);
    addExplanation(network, tr("A NAS never tells anyone that a file appeared, so the only way to find out is to look. "
                               "Each check walks the library's folders: quick on a small library, real work on a large "
                               "one — and it keeps the drives awake. Pick a longer interval for a big archive, and use "
                               "Scan Now whenever you don't want to wait."));

    showStoredInterval();
    // Only a pick by the user stores; showing the stored value does not.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const int minutes = m_picker->itemData(index).toInt();
        // Stored at once; the watcher restarts its polling only when the value changed.
        m_settings.setNetworkPollMinutes(minutes);
    });
    connect(&m_settings, &UserDefaults::networkPollMinutesChanged, this, &WatchingSettingsView::showStoredInterval);
}

QList<int> WatchingSettingsView::pollChoices() { return {0, 5, 10, 30, 60}; }

QString WatchingSettingsView::pollIntervalLabel(int minutes)
{
    // The watcher does not poll at all below a minute.
    if (minutes < 1)
        return tr("Never — only when I ask");
    return tr("Every %Ln minutes", nullptr, minutes);
}

void WatchingSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    showStoredInterval();
}

void WatchingSettingsView::showStoredInterval()
{
    // Only the five choices are offered. A stored value that is none of them (written
    // elsewhere) still governs polling; the picker then shows no entry as chosen.
    // Below a minute the watcher does not poll at all: that is what "Never" does.
    const int stored = std::max(0, m_settings.networkPollMinutes());
    m_picker->setCurrentIndex(m_picker->findData(stored));
}

} // namespace vt
