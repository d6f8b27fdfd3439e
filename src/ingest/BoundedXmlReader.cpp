#include "ingest/BoundedXmlReader.h"

namespace vt {

namespace {

// A light scan of XML markup: enough to find start tags and count their attributes (every
// attribute has exactly one quoted value), skipping comments, CDATA sections, processing
// instructions and declarations, whose text may hold anything.
class MarkupScanner {
public:
    explicit MarkupScanner(QByteArrayView text) : m_text(text) {}

    qsizetype boundedLength()
    {
        qsizetype at = 0;
        while ((at = m_text.indexOf('<', at)) >= 0) {
            const QByteArrayView rest = m_text.sliced(at);
            qsizetype end = -1;
            if (rest.startsWith("<!--"))
                end = after(at + 4, "-->");
            else if (rest.startsWith("<![CDATA["))
                end = after(at + 9, "]]>");
            else if (rest.startsWith("<?"))
                end = after(at + 2, "?>");
            else if (rest.startsWith("<!"))
                end = declarationEnd(at + 2);
            else if (rest.startsWith("</"))
                end = after(at + 2, ">");
            else if (!startTagWithinLimit(at + 1, end))
                return at;
            if (end < 0)
                break; // unterminated: the parser stops there anyway
            at = end;
        }
        return m_text.size();
    }

private:
    // The offset just past the next `marker` from `from`, or -1.
    qsizetype after(qsizetype from, QByteArrayView marker) const
    {
        const qsizetype found = m_text.indexOf(marker, from);
        return found < 0 ? -1 : found + marker.size();
    }

    // The offset just past a quoted literal that opens at `from`, or -1.
    qsizetype pastQuote(qsizetype from) const
    {
        const qsizetype close = m_text.indexOf(m_text.at(from), from + 1);
        return close < 0 ? -1 : close + 1;
    }

    // A DOCTYPE with its internal subset, or another "<!" declaration: up to the '>' that is
    // outside literals, comments, instructions and the subset's brackets.
    qsizetype declarationEnd(qsizetype from) const
    {
        int brackets = 0;
        for (qsizetype i = from; i >= 0 && i < m_text.size();) {
            const char c = m_text.at(i);
            const QByteArrayView rest = m_text.sliced(i);
            if (c == '"' || c == '\'')
                i = pastQuote(i);
            else if (rest.startsWith("<!--"))
                i = after(i + 4, "-->");
            else if (rest.startsWith("<?"))
                i = after(i + 2, "?>");
            else if (c == '[')
                ++brackets, ++i;
            else if (c == ']')
                --brackets, ++i;
            else if (c == '>' && brackets <= 0)
                return i + 1;
            else
                ++i;
        }
        return -1;
    }

    // Counts the attributes of the start tag whose name begins at `from`; false when there are
    // too many. `end` is set past the tag (or -1 when it is not terminated).
    bool startTagWithinLimit(qsizetype from, qsizetype& end) const
    {
        qsizetype attributes = 0;
        end = -1;
        for (qsizetype i = from; i >= 0 && i < m_text.size();) {
            const char c = m_text.at(i);
            if (c == '"' || c == '\'') {
                if (++attributes > BoundedXmlReader::maximumAttributesPerElement)
                    return false;
                i = pastQuote(i);
            } else if (c == '>') {
                end = i + 1;
                return true;
            } else {
                ++i;
            }
        }
        return true;
    }

    QByteArrayView m_text;
};

} // namespace

qsizetype BoundedXmlReader::boundedLength(QByteArrayView document)
{
    return MarkupScanner(document).boundedLength();
}

} // namespace vt
