/*
 * Keeps the preferences in an INI file, with a default for each key that is absent. Each access
 * opens its own short-lived QSettings, so the object caches no value. The poll interval alone is
 * bounded on reading and announced by a signal.
 */
#include "platform/UserDefaults.h"

#include <algorithm>
#include <limits>

namespace vt {

namespace {
const QString kNetworkPollMinutes = QStringLiteral("networkPollMinutes");
const QString kHasSeenOnboarding = QStringLiteral("hasSeenOnboarding");
const QString kDeclinedMoveToApplications = QStringLiteral("declinedMoveToApplications");
} // namespace

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent)
{
}

// QSettings can't be copied or moved: the temporary has to be returned directly, not through a
// named local.
QSettings UserDefaults::settings() const
{
    // ~/.config/Vellumtrove/Vellumtrove.conf (XDG_CONFIG_HOME moves it).
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vellumtrove"), QStringLiteral("Vellumtrove"));
}

int UserDefaults::networkPollMinutes() const
{
    bool ok = false;
    // Read as 64 bits so that a number beyond int still converts and is then clamped: 5000000000
    // gives 1440, while "abc" fails and gives 30.
    const qlonglong minutes = settings().value(kNetworkPollMinutes, defaultNetworkPollMinutes).toLongLong(&ok);
    if (!ok)
        return defaultNetworkPollMinutes;
    // The file may hold anything; a day between polls is the longest interval honoured.
    return int(std::clamp<qlonglong>(minutes, std::numeric_limits<int>::min(), maximumNetworkPollMinutes));
}

void UserDefaults::setNetworkPollMinutes(int minutes)
{
    // Compares with the value as read: with no key stored, setting 30 writes and announces
    // nothing.
    if (minutes == networkPollMinutes())
        return;
    settings().setValue(kNetworkPollMinutes, minutes);
    Q_EMIT networkPollMinutesChanged(minutes);
}

bool UserDefaults::hasSeenOnboarding() const { return settings().value(kHasSeenOnboarding, false).toBool(); }
void UserDefaults::setHasSeenOnboarding(bool seen) { settings().setValue(kHasSeenOnboarding, seen); }

bool UserDefaults::declinedMoveToApplications() const { return settings().value(kDeclinedMoveToApplications, false).toBool(); }
void UserDefaults::setDeclinedMoveToApplications(bool declined) { settings().setValue(kDeclinedMoveToApplications, declined); }

} // namespace vt
