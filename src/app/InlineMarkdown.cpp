/*
 * Turns inline Markdown into rich text for labels. paragraphs() splits the text at blank lines,
 * parse() turns each piece into a list of styled runs, and html() writes the runs as tags. Inside
 * parse(), a Parser cuts the text into nodes, resolveEmphasis() pairs the delimiter runs and
 * leaves style counts on the nodes between them, and flatten() reads these counts into runs. Marks
 * that pair with nothing stay in the text as typed. Block marks such as a leading # are not
 * treated and remain text.
 */
#include "app/InlineMarkdown.h"

#include <vector>

namespace vt {
namespace {

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') || (u >= '{' && u <= '~');
}

bool isPunctuation(QChar c)
{
    return isAsciiPunctuation(c) || (c.unicode() > 0x7f && (c.isPunct() || c.isSymbol()));
}

/// Characters before the start and after the end of the text count as white space.
bool isSpaceAt(const QString& text, qsizetype i)
{
    return i < 0 || i >= text.size() || text.at(i).isSpace();
}

bool isPunctuationAt(const QString& text, qsizetype i)
{
    return i >= 0 && i < text.size() && isPunctuation(text.at(i));
}

/// One piece of a paragraph before emphasis is resolved.
struct Node {
    enum class Type {
        text,
        code,
        delimiter,
        link
    };
    Type type = Type::text;
    QString text;                 ///< text and code: the content; link: the destination
    std::vector<Node> children{}; ///< link: the link text
    // Delimiter runs of `*` or `_`.
    QChar marker{};
    int count = 0; ///< characters still unmatched
    // The length as typed, which the rule of three goes by even after part of the run is used up.
    int originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    // Styles given by the emphasis around the node.
    int strong = 0;
    int emphasis = 0;
};

class Parser {
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    // Reads from begin up to but not including end. Plain characters gather in pending and are
    // flushed before another node is added, which keeps the order. Emphasis is resolved for each
    // call on its own, so a mark inside a link's text cannot pair with one outside.
    QList<Node> parse(qsizetype begin, qsizetype end, bool linksAllowed)
    {
        QList<Node> nodes;
        QString pending;
        const auto flush = [&] {
            if (!pending.isEmpty())
                nodes.append(Node{Node::Type::text, pending});
            pending.clear();
        };

        qsizetype i = begin;
        while (i < end) {
            const QChar c = m_text.at(i);
            // Comes first, so that an escaped mark lands in the plain text and is not seen by the
            // branches below. A backslash before a letter stays as it is.
            if (c == u'\\' && i + 1 < end && isAsciiPunctuation(m_text.at(i + 1))) {
                pending += m_text.at(i + 1);
                i += 2;
            } else if (c == u'\\' && i + 1 < end && m_text.at(i + 1) == u'\n') {
                pending += u'\n'; // a hard break; line feeds are kept anyway
                i += 2;
            } else if (c == u'`') {
                const qsizetype run = runLength(i, end, u'`');
                if (const auto close = closingBackticks(i + run, end, run)) {
                    flush();
                    nodes.append(Node{Node::Type::code, codeContent(i + run, *close)});
                    i = *close + run;
                } else {
                    pending += m_text.mid(i, run); // no closing run: literal backticks
                    i += run;
                }
            } else if (c == u'*' || c == u'_') {
                flush();
                const qsizetype run = runLength(i, end, c);
                nodes.append(delimiter(c, i, run));
                i += run;
            } else if (c == u'[' && linksAllowed) {
                // If no link can be read, just the bracket becomes text and reading goes on behind
                // it, so marks after it still work. Within a link's text brackets are plain.
                if (auto link = this->link(i, end)) {
                    flush();
                    nodes.append(std::move(link->node));
                    i = link->end;
                } else {
                    pending += c;
                    ++i;
                }
            } else {
                pending += c;
                ++i;
            }
        }
        flush();
        resolveEmphasis(nodes);
        return nodes;
    }

private:
    struct Link {
        Node node;
        qsizetype end = 0;
    };

    qsizetype runLength(qsizetype i, qsizetype end, QChar c) const
    {
        qsizetype j = i;
        while (j < end && m_text.at(j) == c)
            ++j;
        return j - i;
    }

    /// The start of the next run of exactly `length` backticks.
    std::optional<qsizetype> closingBackticks(qsizetype from, qsizetype end, qsizetype length) const
    {
        qsizetype i = from;
        while (i < end) {
            if (m_text.at(i) != u'`') {
                ++i;
                continue;
            }
            // A run of another length is passed as a whole: three backticks do not close a span
            // opened with two.
            const qsizetype run = runLength(i, end, u'`');
            if (run == length)
                return i;
            i += run;
        }
        return std::nullopt;
    }

    QString codeContent(qsizetype begin, qsizetype end) const
    {
        QString content = m_text.mid(begin, end - begin);
        // Done before the padding is removed, so a line feed at the edge counts as padding too.
        content.replace(u'\n', u' ');
        // One space on each side is padding, so that code can start or end with a backtick.
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !content.trimmed().isEmpty())
            content = content.mid(1, content.size() - 2);
        return content;
    }

    Node delimiter(QChar marker, qsizetype at, qsizetype length) const
    {
        const qsizetype before = at - 1;
        const qsizetype after = at + length;
        // A run opens towards text and closes away from it. In "say *hi* now" the first star has a
        // space before and a letter after, so it is left-flanking, and the second is
        // right-flanking; the star in "2 * 3" is neither and stays a star.
        const bool leftFlanking = !isSpaceAt(m_text, after)
                                  && (!isPunctuationAt(m_text, after) || isSpaceAt(m_text, before) || isPunctuationAt(m_text, before));
        const bool rightFlanking = !isSpaceAt(m_text, before)
                                   && (!isPunctuationAt(m_text, before) || isSpaceAt(m_text, after) || isPunctuationAt(m_text, after));
        Node node;
        node.type = Node::Type::delimiter;
        node.marker = marker;
        node.count = node.originalCount = int(length);
        if (marker == u'*') {
            node.canOpen = leftFlanking;
            node.canClose = rightFlanking;
        } else {
            // An underscore inside a word (file_name) is no emphasis.
            node.canOpen = leftFlanking && (!rightFlanking || isPunctuationAt(m_text, before));
            node.canClose = rightFlanking && (!leftFlanking || isPunctuationAt(m_text, after));
        }
        return node;
    }

    /// The end of the code span starting at `i`, if one does.
    std::optional<qsizetype> codeSpanEnd(qsizetype i, qsizetype end) const
    {
        const qsizetype run = runLength(i, end, u'`');
        if (const auto close = closingBackticks(i + run, end, run))
            return *close + run;
        return std::nullopt;
    }

    /// `[text](destination "title")` starting at `open`.
    std::optional<Link> link(qsizetype open, qsizetype end)
    {
        // The matching bracket; escaped brackets and code spans do not count.
        int depth = 0;
        // depth counts nested brackets: in "[a [b] c](x)" it goes 1, 2, 1, 0, and the last bracket
        // is the match.
        qsizetype close = -1;
        for (qsizetype i = open; i < end && close < 0;) {
            const QChar c = m_text.at(i);
            if (c == u'\\' && i + 1 < end) {
                i += 2;
            } else if (c == u'`') {
                i = codeSpanEnd(i, end).value_or(i + runLength(i, end, u'`'));
            } else {
                if (c == u'[')
                    ++depth;
                else if (c == u']' && --depth == 0)
                    close = i;
                ++i;
            }
        }
        if (close < 0 || close + 1 >= end || m_text.at(close + 1) != u'(')
            return std::nullopt;

        qsizetype i = skipSpaces(close + 2, end);
        QString destination;
        if (i < end && m_text.at(i) == u'<') {
            ++i;
            while (i < end && m_text.at(i) != u'>') {
                const QChar c = m_text.at(i);
                if (c == u'\n' || c == u'<')
                    return std::nullopt;
                if (c == u'\\' && i + 1 < end && isAsciiPunctuation(m_text.at(i + 1)))
                    ++i;
                destination += m_text.at(i++);
            }
            if (i >= end)
                return std::nullopt;
            ++i;
        } else {
            // Parentheses inside the destination must balance: in "[a](x(y))" the count goes to 1
            // and back to 0, and the last one ends the link. An escaped one is taken over below
            // without being counted.
            int parentheses = 0;
            while (i < end) {
                const QChar c = m_text.at(i);
                if (c.isSpace() || (c == u')' && parentheses == 0))
                    break;
                if (c == u'(')
                    ++parentheses;
                else if (c == u')')
                    --parentheses;
                if (c == u'\\' && i + 1 < end && isAsciiPunctuation(m_text.at(i + 1)))
                    ++i;
                destination += m_text.at(i++);
            }
            if (parentheses != 0)
                return std::nullopt;
        }

        const qsizetype afterDestination = i;
        i = skipSpaces(i, end);
        // A title needs space before it; without that, the quote meets the check for the closing
        // parenthesis and there is no link.
        if (i > afterDestination && i < end && (m_text.at(i) == u'"' || m_text.at(i) == u'\'' || m_text.at(i) == u'(')) {
            // A title: read past it; it is not shown.
            const QChar closing = m_text.at(i) == u'(' ? u')' : m_text.at(i);
            ++i;
            while (i < end && m_text.at(i) != closing)
                i += (m_text.at(i) == u'\\' && i + 1 < end) ? 2 : 1;
            if (i >= end)
                return std::nullopt;
            i = skipSpaces(i + 1, end);
        }
        if (i >= end || m_text.at(i) != u')')
            return std::nullopt;

        Node node;
        node.type = Node::Type::link;
        // The destination is kept even if it cannot be opened; html() decides that. An empty one
        // makes the link's text read like ordinary text.
        node.text = destination;
        const QList<Node> children = parse(open + 1, close, false);
        node.children.assign(children.cbegin(), children.cend());
        return Link{std::move(node), i + 1};
    }

    /// Spaces and tabs, and at most one line feed.
    qsizetype skipSpaces(qsizetype i, qsizetype end) const
    {
        bool lineFeed = false;
        while (i < end) {
            const QChar c = m_text.at(i);
            if (c == u'\n') {
                if (lineFeed)
                    break;
                lineFeed = true;
            } else if (c != u' ' && c != u'\t') {
                break;
            }
            ++i;
        }
        return i;
    }

    /// Pairs delimiter runs into strong and emphasis the way CommonMark does: each
    /// closer, left to right, takes the nearest opener of the same character.
    static void resolveEmphasis(QList<Node>& nodes)
    {
        // Only the stack shrinks in this function; nodes keeps its size, so the indexes and the
        // references into it stay valid.
        QList<qsizetype> stack; // indexes of delimiter nodes still in play
        for (qsizetype i = 0; i < nodes.size(); ++i)
            if (nodes[i].type == Node::Type::delimiter)
                stack.append(i);

        qsizetype current = 0;
        while (current < stack.size()) {
            Node& closer = nodes[stack[current]];
            if (!closer.canClose) {
                ++current;
                continue;
            }
            qsizetype opener = current - 1;
            for (; opener >= 0; --opener) {
                const Node& candidate = nodes[stack[opener]];
                if (candidate.marker != closer.marker || !candidate.canOpen)
                    continue;
                // The rule of three keeps `*foo**bar*` from pairing the wrong runs.
                const bool bothWays = candidate.canClose || closer.canOpen;
                // In "*foo**bar*" the middle run could close the first, but it can also open and 1
                // + 2 = 3, so the pair is refused and the run kept. The last run skips the middle
                // one for the same reason, then pairs with the first, as neither of those two goes
                // both ways. The two inner stars stay as text.
                if (bothWays && (candidate.originalCount + closer.originalCount) % 3 == 0
                    && !(candidate.originalCount % 3 == 0 && closer.originalCount % 3 == 0))
                    continue;
                break;
            }
            if (opener < 0) {
                // With no opener, a run that can open waits for a later closer; any other leaves
                // the stack, and current then points at the next run.
                if (!closer.canOpen)
                    stack.remove(current);
                else
                    ++current;
                continue;
            }

            Node& open = nodes[stack[opener]];
            // In "***a***" both counts are 3, so the first round uses two for strong and leaves 1
            // and 1; the next round pairs the same runs again for emphasis.
            const int use = (open.count >= 2 && closer.count >= 2) ? 2 : 1;
            for (qsizetype n = stack[opener] + 1; n < stack[current]; ++n)
                (use == 2 ? nodes[n].strong : nodes[n].emphasis) += 1;
            open.count -= use;
            closer.count -= use;
            // Runs between the pair can no longer pair with anything.
            stack.remove(opener + 1, current - opener - 1);
            // With the runs between gone, the closer sits right behind the opener. It moves down
            // one more if the opener is used up, and stays current while it has characters left.
            current = opener + 1;
            if (open.count == 0) {
                stack.remove(opener);
                --current;
            }
            if (closer.count == 0)
                stack.remove(current);
        }
    }

    // A reference, so the text has to outlive the parser.
    const QString& m_text;
};

void appendRun(QList<InlineMarkdown::Run>& runs, InlineMarkdown::Run run)
{
    // A delimiter run whose characters were all used as marks has count 0 and arrives here empty.
    if (run.text.isEmpty())
        return;
    // Leftover marks melt into their surroundings this way: "2 * 3" comes as three nodes and ends
    // as one run.
    if (!runs.isEmpty()) {
        InlineMarkdown::Run& last = runs.back();
        if (last.strong == run.strong && last.emphasis == run.emphasis && last.code == run.code && last.link == run.link) {
            last.text += run.text;
            return;
        }
    }
    runs.append(std::move(run));
}

// A template because the top level is a QList and a link's children are a std::vector. The counts
// from outside are added, so a link in strong text passes that on to its own text.
template <typename Nodes>
void flatten(const Nodes& nodes, int strong, int emphasis, const QString& link, QList<InlineMarkdown::Run>& runs)
{
    for (const Node& node : nodes) {
        const int s = strong + node.strong;
        const int e = emphasis + node.emphasis;
        switch (node.type) {
        case Node::Type::text:
            appendRun(runs, {node.text, s > 0, e > 0, false, link});
            break;
        case Node::Type::delimiter:
            appendRun(runs, {QString(node.count, node.marker), s > 0, e > 0, false, link});
            break;
        case Node::Type::code:
            appendRun(runs, {node.text, s > 0, e > 0, true, link});
            break;
        case Node::Type::link:
            flatten(node.children, s, e, node.text, runs);
            break;
        }
    }
}

bool isParsable(const QString& text)
{
    // Lets tab and line feed through but no other control character, a carriage return included,
    // and accepts surrogates only as a high one followed by a low one.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.unicode() == 0x7f)
            return false;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QList<InlineMarkdown::Run>> InlineMarkdown::parse(const QString& source)
{
    if (!isParsable(source))
        return std::nullopt;
    Parser parser(source);
    QList<Run> runs;
    flatten(parser.parse(0, source.size(), true), 0, 0, QString(), runs);
    return runs;
}

std::optional<QUrl> InlineMarkdown::openableLink(const QString& destination)
{
    const QUrl url(destination, QUrl::StrictMode);
    // "guide.html" is relative and a mail link has no host, so both are refused before the scheme
    // is looked at.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString InlineMarkdown::html(const QList<Run>& runs)
{
    QString out = QStringLiteral("<span style=\"white-space: pre-wrap\">");
    for (const Run& run : runs) {
        // Escaping comes before any tag is added, or it would turn the tags into text; the line
        // breaks follow it for the same reason.
        QString text = run.text.toHtmlEscaped();
        text.replace(u'\n', QStringLiteral("<br>"));
        if (run.code)
            text = QStringLiteral("<code>") + text + QStringLiteral("</code>");
        if (run.emphasis)
            text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (run.strong)
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        // A link that cannot be opened is written as its text alone. arg() with both values fills
        // them at once, so a percent escape in the URL is not read as a place marker.
        if (const auto url = openableLink(run.link))
            text = QStringLiteral("<a href=\"%1\">%2</a>").arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), text);
        out += text;
    }
    out += QStringLiteral("</span>");
    return out;
}

QList<InlineMarkdown::Paragraph> InlineMarkdown::paragraphs(const QString& text)
{
    QList<Paragraph> result;
    // Extra blank lines give empty pieces or stray line feeds, which the trimming and the check
    // below remove. Marks cannot pair across pieces, since each is parsed alone.
    for (const QString& piece : text.split(QStringLiteral("\n\n"))) {
        const QString trimmed = piece.trimmed();
        if (trimmed.isEmpty())
            continue;
        // What the parser refuses is still shown, as plain text with its marks visible.
        if (const auto runs = parse(trimmed))
            result.append({html(*runs), Qt::RichText});
        else
            result.append({trimmed, Qt::PlainText});
    }
    return result;
}

} // namespace vt
