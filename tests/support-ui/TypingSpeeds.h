// Tag words typed into an entry as fast as a user's keys go, each ended by
// Return and the next begun right after it.
#pragma once

#include <QStringList>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

namespace vt::test {

/// Words typed at one speed.
struct TypingSpeed {
    const char* name;
    int keyDelayMs;
    QStringList words; ///< alike in their first letters, unlike in spelling
};

/// From a steady typist down to keys 10 ms apart.
inline std::vector<TypingSpeed> typingSpeeds()
{
    return {
        {"80 ms a key", 80, {"lantern", "lagoon", "meadow", "marina", "harbour", "heron", "canyon", "cliff", "orchard", "otter"}},
        {"30 ms a key", 30, {"pebble", "pier", "tundra", "tulip", "violet", "vineyard", "glacier", "gondola", "summit", "saddle"}},
        {"10 ms a key", 10, {"ridge", "rapids", "dune", "dolphin", "falcon", "fjord", "bamboo", "beacon", "quarry", "quartz"}},
    };
}

/// Types each word into `field` at the speed's pace, with Return right after
/// each and the next word right after that.
inline void typeEachWordWithReturn(QWidget* field, const TypingSpeed& speed)
{
    for (const QString& word : speed.words) {
        QTest::keyClicks(field, word, Qt::NoModifier, speed.keyDelayMs);
        QTest::keyClick(field, Qt::Key_Return);
    }
}

/// The words sorted and joined by spaces: a set to compare, printed readably.
inline std::string sortedWords(QStringList words)
{
    words.sort();
    return words.join(u' ').toStdString();
}

} // namespace vt::test
