/*
 * Checks how a suggestion turns its path into text: pathText() joins the keys with a spaced angle
 * quote, and pathWithName() appends the display name in the same way.
 */
#include "tags/TagSuggestion.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(TagSuggestion, ShowsItsPathJoinedByAngleQuotes)
{
    // An empty path gives no text and puts no separator before the name. An empty key still counts
    // as a step, which is why the last path ends in a separator.
    const struct {
        QStringList path;
        QString pathText;
        QString withName;
    } cases[] = {
        {{}, QString(), QStringLiteral("Lake")},
        {{QStringLiteral("water")}, QStringLiteral("water"), QStringLiteral("water \u203A Lake")},
        {{QStringLiteral("nature"), QStringLiteral("water")}, QStringLiteral("nature \u203A water"), QStringLiteral("nature \u203A water \u203A Lake")},
        // Keys are joined as they stand, even when they hold the separator's characters.
        {{QStringLiteral("a \u203A b"), QStringLiteral("")}, QStringLiteral("a \u203A b \u203A "), QStringLiteral("a \u203A b \u203A  \u203A Lake")},
    };
    for (const auto& c : cases) {
        TagSuggestion tag;
        tag.displayName = QStringLiteral("Lake");
        tag.path = c.path;
        EXPECT_EQ(tag.pathText(), c.pathText) << c.path.join(u'|').toStdString();
        EXPECT_EQ(tag.pathWithName(), c.withName) << c.path.join(u'|').toStdString();
    }
}

} // namespace
} // namespace vt
