// The line a view shows when something the user did with its clips failed: the view's own
// line (tags that could not be read, a tag that could not be made) and the line of the last
// edit, and which of them a later step takes away.

#include "ui/ClipFailureLine.h"

#include "sidecars/SidecarWriter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vt {
namespace {

struct Step {
    enum class Kind {
        show,     ///< the view's own line (none: every line goes)
        edit,     ///< an edit ended with `text` as its line (none: it succeeded)
        withdraw, ///< the view takes its line `text` back
    };
    Kind kind;
    std::optional<QString> text;
    std::optional<QString> shown; ///< the line shown afterwards
};

const QString unread = QStringLiteral("Vellumtrove can't read this clip's tags right now.");
const QString refused = QStringLiteral("Vellumtrove can't save changes to its catalogue right now.");
const QString notMade = QStringLiteral("The tag couldn't be made.");

TEST(ClipFailureLine, AnEditThatSucceedsTakesOnlyAnEditsLineAway)
{
    using K = Step::Kind;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a saved edit leaves the view's line", {{K::show, unread, unread}, {K::edit, std::nullopt, unread}}},
        {"an edit's line shows over the view's until an edit is saved",
         {{K::show, unread, unread}, {K::edit, refused, refused}, {K::edit, std::nullopt, unread}}},
        {"a saved edit takes an edit's line away", {{K::edit, refused, refused}, {K::edit, std::nullopt, std::nullopt}}},
        {"the view's line taken back under an edit's does not come back",
         {{K::show, unread, unread}, {K::edit, refused, refused}, {K::withdraw, unread, refused}, {K::edit, std::nullopt, std::nullopt}}},
        {"a line of the view's replaces an edit's and outlives the next saved edit",
         {{K::edit, refused, refused}, {K::show, notMade, notMade}, {K::edit, std::nullopt, notMade}}},
        {"only the line named is taken back", {{K::show, notMade, notMade}, {K::withdraw, unread, notMade}, {K::withdraw, notMade, std::nullopt}}},
        {"the view's none takes every line away", {{K::show, unread, unread}, {K::edit, refused, refused}, {K::show, std::nullopt, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipFailureLine line({QUuid::createUuid()}, std::shared_ptr<SidecarWriter>());
        QSignalSpy changed(&line, &ClipFailureLine::changed);
        std::optional<QString> before;
        int step = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(++step);
            changed.clear();
            switch (s.kind) {
            case K::show:
                line.show(s.text);
                break;
            case K::edit:
                line.editEnded(s.text, true);
                break;
            case K::withdraw:
                line.withdraw(*s.text);
                break;
            }
            EXPECT_EQ(line.text(), s.shown);
            // The views redraw on the signal: it comes once for each change of the line, never without one.
            ASSERT_EQ(changed.count(), s.shown == before ? 0 : 1);
            if (s.shown != before) {
                EXPECT_EQ(changed.at(0).at(0).value<std::optional<QString>>(), s.shown);
            }
            before = s.shown;
        }
    }
}

} // namespace
} // namespace vt
