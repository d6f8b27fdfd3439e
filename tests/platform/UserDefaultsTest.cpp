/*
 * Checks how the network poll interval is read from, limited by and written to the user's settings
 * file. The fixture clears the key around each test, so a test starts from the built-in default.
 * Values are put in either directly through store() or through the setter, whose change signal is
 * watched with a spy.
 */
#include "platform/UserDefaults.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vt {
namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // The temporary QSettings writes the removal out when it is destroyed at the end of the
    // statement.
    void SetUp() override { stored().remove(QStringLiteral("networkPollMinutes")); }
    void TearDown() override { SetUp(); }
    static QSettings stored() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Vellumtrove", "Vellumtrove"); }
    static void store(const QVariant& value)
    {
        QSettings settings = stored();
        settings.setValue(QStringLiteral("networkPollMinutes"), value);
        settings.sync();
    }

    // Constructed before SetUp() runs and before a test stores anything, so the expectations hold
    // only if values are read at the call, not once at construction.
    UserDefaults defaults;
};

TEST_F(UserDefaultsTest, AStoredPollIntervalLongerThanADayReadsAsADay)
{
    struct Case {
        // Only the upper end is limited: 100000 becomes 1440, the minutes in a day, while -3 comes
        // back unchanged. Text that is no number gives the default.
        QVariant stored;
        int minutes;
    } cases[] = {
        {100000, 1440},
        {QStringLiteral("99999999999999"), 1440}, // past any int
        {1440, 1440},
        {7, 7},   // none of the offered choices, still honoured
        {-3, -3}, // below one: polling off
        {QStringLiteral("often"), UserDefaults::defaultNetworkPollMinutes},
    };
    for (const Case& c : cases) {
        store(c.stored);
        EXPECT_EQ(defaults.networkPollMinutes(), c.minutes) << c.stored.toString().toStdString();
    }
}

TEST_F(UserDefaultsTest, ThePollIntervalIsStoredAndAnnouncedOnlyWhenItChanges)
{
    QSignalSpy changes(&defaults, &UserDefaults::networkPollMinutesChanged);
    EXPECT_EQ(defaults.networkPollMinutes(), 30);
    // No key is stored yet, so this compares equal to the default and must stay silent.
    defaults.setNetworkPollMinutes(30);
    EXPECT_TRUE(changes.isEmpty());
    defaults.setNetworkPollMinutes(5);
    defaults.setNetworkPollMinutes(5);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 5);
    EXPECT_EQ(stored().value(QStringLiteral("networkPollMinutes")).toInt(), 5);

    // Another instance reads the same file; only the one written through announces it.
    UserDefaults other;
    QSignalSpy otherChanges(&other, &UserDefaults::networkPollMinutesChanged);
    EXPECT_EQ(other.networkPollMinutes(), 5);
    other.setNetworkPollMinutes(10);
    EXPECT_EQ(defaults.networkPollMinutes(), 10);
    EXPECT_EQ(otherChanges.size(), 1);
    // The first instance already returns 10, yet its own signal count has not moved.
    EXPECT_EQ(changes.size(), 1);
}

} // namespace
} // namespace vt
