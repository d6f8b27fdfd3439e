#pragma once

#include <QString>

namespace vt {

/// One article of the built-in help.
struct HelpTopic {
    /// Stable key of the topic; never shown, never translated.
    QString id;
    QString title;
    /// One line shown under the title in the list.
    QString summary;
    /// The article in Markdown: paragraphs separated by a blank line, with inline
    /// strong, emphasis, code and links.
    QString body;

    bool operator==(const HelpTopic&) const = default;
};

} // namespace vt
