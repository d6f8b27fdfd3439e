#pragma once

#include <QObject>
#include <QSettings>

namespace vt {

/// The user's preferences ("networkPollMinutes", "hasSeenOnboarding",
/// "declinedMoveToApplications") over QSettings. The application's container
/// holds the one instance its services and windows share: every instance reads
/// and writes the same file, but a change is announced only by the instance it
/// went through.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(QObject* parent = nullptr);

    static constexpr int defaultNetworkPollMinutes = 30;
    /// The longest interval read back: one day.
    static constexpr int maximumNetworkPollMinutes = 24 * 60;

    /// Minutes between polls of network libraries; below 1 turns polling off.
    /// A stored value above a day reads as a day.
    int networkPollMinutes() const;
    void setNetworkPollMinutes(int minutes);

    bool hasSeenOnboarding() const;
    void setHasSeenOnboarding(bool seen);

    bool declinedMoveToApplications() const;
    void setDeclinedMoveToApplications(bool declined);

Q_SIGNALS:
    void networkPollMinutesChanged(int minutes);

private:
    QSettings settings() const;
};

} // namespace vt
