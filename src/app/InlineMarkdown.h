#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace vt {

/// Markdown's inline syntax only: strong and emphasis (`**`, `__`, `*`, `_`),
/// code spans, links and backslash escapes. White space is kept as typed, so a
/// single line feed stays a line break, and block syntax (list items, table
/// rows, headings) shows literally. Everything else, HTML included, is text.
class InlineMarkdown {
public:
    /// A stretch of text with one set of attributes.
    struct Run {
        QString text;
        bool strong = false;
        bool emphasis = false;
        bool code = false;
        /// The link's destination as written; empty when the run is no link.
        QString link{};

        bool operator==(const Run&) const = default;
    };

    /// A paragraph ready for a label: rich text built from the runs, or the
    /// paragraph's own text when it could not be parsed.
    struct Paragraph {
        QString text;
        Qt::TextFormat format = Qt::RichText;

        bool operator==(const Paragraph&) const = default;
    };

    /// The runs of `source`, adjacent runs with equal attributes merged. None when
    /// the text cannot be parsed: it holds control characters other than tab and
    /// line feed, or a broken surrogate pair.
    static std::optional<QList<Run>> parse(const QString& source);

    /// Rich text for the runs: every character escaped, line feeds as `<br>`,
    /// spaces kept; strong as `<b>`, emphasis as `<i>`, code as `<code>`. Only a
    /// link whose target `openableLink` accepts becomes an anchor; any other
    /// link shows as its text alone.
    static QString html(const QList<Run>& runs);

    /// The target of a link that may be opened: an absolute http or https URL
    /// with a host; none for anything else (mail, files, scripts, relative).
    static std::optional<QUrl> openableLink(const QString& destination);

    /// Splits `text` at every blank line (two line feeds in a row), trims each
    /// piece and drops the empty ones, then renders each piece; a piece that
    /// cannot be parsed becomes plain text.
    static QList<Paragraph> paragraphs(const QString& text);
};

} // namespace vt
