#include "ingest/BoundedXmlReader.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace vt {

namespace {

// Entities nested deeper than this count as passing the limit: no camera writes them, and
// measuring them must not take the stack.
constexpr int maximumEntityNesting = 32;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Ends the name of an entity reference, an element or a declaration.
bool endsName(char c)
{
    return isSpace(c) || c == ';' || c == '&' || c == '<' || c == '>' || c == '/' || c == '"' || c == '\''
           || c == '=' || c == '[' || c == '%';
}

bool isPredefinedEntity(QByteArrayView name)
{
    return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

// The text of an entity value with its character references replaced, as the parser keeps
// it: an '&' written as "&#38;" starts a reference when the entity is expanded.
QByteArray withCharacterReferences(QByteArrayView value)
{
    QByteArray result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == '&' && i + 2 < value.size() && value.at(i + 1) == '#') {
            // No character needs more than "x10FFFF" and a few leading zeros.
            const qsizetype semicolon = value.sliced(i + 2, std::min<qsizetype>(value.size() - i - 2, 16)).indexOf(';');
            if (semicolon > 0) {
                QByteArrayView digits = value.sliced(i + 2, semicolon);
                int base = 10;
                if (digits.startsWith('x')) {
                    digits = digits.sliced(1);
                    base = 16;
                }
                bool ok = false;
                const uint code = digits.toByteArray().toUInt(&ok, base);
                if (ok && code <= 0x10FFFF) {
                    const char32_t character = code;
                    result += QString::fromUcs4(&character, 1).toUtf8();
                    i += 2 + semicolon;
                    continue;
                }
            }
        }
        result += value.at(i);
    }
    return result;
}

// A light scan of XML markup: enough to find start tags and count their attributes (every
// attribute has exactly one quoted value), to read the document type's entity and default
// attribute declarations and to find entity references, skipping comments, CDATA sections,
// processing instructions and declarations, whose text may hold anything.
class MarkupScanner {
public:
    explicit MarkupScanner(QByteArrayView text)
        : m_text(text)
        , m_limit(BoundedXmlReader::entityTextLimit(text.size()))
    {
    }

    qsizetype boundedLength()
    {
        qsizetype at = 0;
        qsizetype textFrom = 0; // where the character data before the next '<' begins
        while ((at = m_text.indexOf('<', at)) >= 0) {
            if (!addReferences(textFrom, at))
                return m_cut;
            const QByteArrayView rest = m_text.sliced(at);
            qsizetype end = -1;
            if (rest.startsWith("<!--")) {
                end = after(at + 4, "-->");
            } else if (rest.startsWith("<![CDATA[")) {
                end = after(at + 9, "]]>");
            } else if (rest.startsWith("<?")) {
                end = after(at + 2, "?>");
            } else if (rest.startsWith("<!DOCTYPE")) {
                end = doctypeEnd(at + 9);
                if (m_refused)
                    return at;
            } else if (rest.startsWith("<!")) {
                end = declarationEnd(at + 2);
            } else if (rest.startsWith("</")) {
                end = after(at + 2, ">");
            } else if (!startTagWithinLimits(at + 1, end)) {
                return at;
            }
            if (end < 0)
                return m_text.size(); // unterminated: the parser stops there anyway
            at = textFrom = end;
        }
        return addReferences(textFrom, m_text.size()) ? m_text.size() : m_cut;
    }

private:
    struct Entity {
        QByteArrayView value; // the literal as written
        bool external = false;
        bool measuring = false;
        qint64 size = -1; // characters of its expansion, once measured
    };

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

    qsizetype pastSpaces(qsizetype from) const
    {
        while (from < m_text.size() && isSpace(m_text.at(from)))
            ++from;
        return from;
    }

    qsizetype nameEnd(qsizetype from) const
    {
        while (from < m_text.size() && !endsName(m_text.at(from)))
            ++from;
        return from;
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

    // The document type from just after "<!DOCTYPE": its internal subset is read for
    // declarations. The offset past its '>', or -1.
    qsizetype doctypeEnd(qsizetype from)
    {
        for (qsizetype i = from; i >= 0 && i < m_text.size();) {
            const char c = m_text.at(i);
            if (c == '"' || c == '\'')
                i = pastQuote(i);
            else if (c == '[')
                i = subsetEnd(i + 1);
            else if (c == '>')
                return i + 1;
            else
                ++i;
        }
        return -1;
    }

    // The internal subset from just after its '['; the offset past its ']', or -1 (also when
    // it uses parameter entities, which refuses the document).
    qsizetype subsetEnd(qsizetype from)
    {
        for (qsizetype i = from; i >= 0 && i < m_text.size();) {
            const QByteArrayView rest = m_text.sliced(i);
            if (rest.startsWith("<!--")) {
                i = after(i + 4, "-->");
            } else if (rest.startsWith("<?")) {
                i = after(i + 2, "?>");
            } else if (rest.startsWith("<!ENTITY")) {
                i = entityDeclarationEnd(i + 8);
            } else if (rest.startsWith("<!ATTLIST")) {
                i = attributeListEnd(i + 9);
            } else if (rest.startsWith("<!")) {
                i = declarationEnd(i + 2);
            } else if (rest.front() == '%') {
                m_refused = true;
                return -1;
            } else if (rest.front() == ']') {
                return i + 1;
            } else {
                ++i;
            }
        }
        return -1;
    }

    // One entity declaration from just after "<!ENTITY"; the offset past its '>', or -1.
    qsizetype entityDeclarationEnd(qsizetype from)
    {
        qsizetype i = pastSpaces(from);
        if (i < m_text.size() && m_text.at(i) == '%') {
            m_refused = true; // a parameter entity
            return -1;
        }
        const qsizetype end = nameEnd(i);
        const QByteArrayView name = m_text.sliced(i, end - i);
        i = pastSpaces(end);
        if (i >= m_text.size())
            return -1;
        Entity entity;
        if (m_text.at(i) == '"' || m_text.at(i) == '\'') {
            const qsizetype close = pastQuote(i);
            if (close < 0)
                return -1;
            entity.value = m_text.sliced(i + 1, close - i - 2);
        } else {
            entity.external = true; // SYSTEM or PUBLIC: never resolved
        }
        // The first declaration of a name binds.
        if (!name.isEmpty() && !m_entities.contains(name))
            m_entities.insert(name, entity);
        return declarationEnd(i);
    }

    // One attribute-list declaration from just after "<!ATTLIST": every quoted literal in it
    // is a default value that the parser adds to each element of that name. The offset past
    // its '>', or -1.
    qsizetype attributeListEnd(qsizetype from)
    {
        const qsizetype start = pastSpaces(from);
        const qsizetype end = nameEnd(start);
        QList<QByteArrayView>& defaults = m_defaults[m_text.sliced(start, end - start)];
        for (qsizetype i = end; i >= 0 && i < m_text.size();) {
            const char c = m_text.at(i);
            if (c == '"' || c == '\'') {
                const qsizetype close = pastQuote(i);
                if (close < 0)
                    return -1;
                defaults.append(m_text.sliced(i + 1, close - i - 2));
                i = close;
            } else if (c == '>') {
                return i + 1;
            } else {
                ++i;
            }
        }
        return -1;
    }

    // The characters that `text` becomes once its references are expanded, counting a
    // character reference as its own length; at most the limit + 1.
    qint64 expandedSize(QByteArrayView text, int depth)
    {
        qint64 size = 0;
        for (qsizetype i = 0; i < text.size() && size <= m_limit; ++i) {
            if (text.at(i) != '&') {
                ++size;
                continue;
            }
            qsizetype end = i + 1;
            while (end < text.size() && !endsName(text.at(end)))
                ++end;
            if (end == i + 1 || end >= text.size() || text.at(end) != ';') {
                ++size;
                continue;
            }
            const QByteArrayView name = text.sliced(i + 1, end - i - 1);
            size += name.startsWith('#') || isPredefinedEntity(name) ? end - i + 1 : entitySize(name, depth + 1);
            i = end;
        }
        return std::min(size, m_limit + 1);
    }

    // The characters that one reference to the entity `name` adds; past the limit for an
    // entity that refers to itself or nests too deeply. An external or undeclared entity is
    // never expanded.
    qint64 entitySize(QByteArrayView name, int depth)
    {
        const auto it = m_entities.find(name);
        if (it == m_entities.end() || it->external)
            return 0;
        if (it->size >= 0)
            return it->size;
        if (it->measuring || depth > maximumEntityNesting)
            return m_limit + 1;
        it->measuring = true;
        const QByteArray replacement = withCharacterReferences(it->value);
        const qint64 size = expandedSize(replacement, depth);
        // The table is not changed while measuring, so the entry is still where it was.
        Entity& entity = m_entities[name];
        entity.measuring = false;
        entity.size = size;
        return size;
    }

    // The characters that the default attribute values of an element named `name` add.
    qint64 defaultsSize(QByteArrayView name)
    {
        const auto known = m_defaultSizes.constFind(name);
        if (known != m_defaultSizes.constEnd())
            return *known;
        qint64 size = 0;
        for (const QByteArrayView value : m_defaults.value(name))
            size = std::min(size + expandedSize(value, 0), m_limit + 1);
        m_defaultSizes.insert(name, size);
        return size;
    }

    bool add(qint64 characters, qsizetype at)
    {
        m_added = std::min(m_added + characters, m_limit + 1);
        if (m_added <= m_limit)
            return true;
        m_cut = at;
        return false;
    }

    // Adds the expansions of the entity references in [from, to); false, with the cut set
    // before the reference, once they pass the limit.
    bool addReferences(qsizetype from, qsizetype to)
    {
        if (m_entities.isEmpty())
            return true;
        const QByteArrayView text = m_text.first(to);
        for (qsizetype i = text.indexOf('&', from); i >= 0; i = text.indexOf('&', i + 1)) {
            const qsizetype end = nameEnd(i + 1);
            if (end >= to || m_text.at(end) != ';')
                continue;
            const QByteArrayView name = m_text.sliced(i + 1, end - i - 1);
            if (!name.isEmpty() && !add(entitySize(name, 0), i))
                return false;
        }
        return true;
    }

    // Counts the attributes of the start tag whose name begins at `from` and adds the text
    // its entity references and default attributes expand into; false when there are too
    // many attributes or the text passes the limit. `end` is set past the tag (or -1 when it
    // is not terminated).
    bool startTagWithinLimits(qsizetype from, qsizetype& end)
    {
        end = -1;
        if (!m_defaults.isEmpty() && !add(defaultsSize(m_text.sliced(from, nameEnd(from) - from)), from - 1))
            return false;
        qsizetype attributes = 0;
        for (qsizetype i = from; i >= 0 && i < m_text.size();) {
            const char c = m_text.at(i);
            if (c == '"' || c == '\'') {
                if (++attributes > BoundedXmlReader::maximumAttributesPerElement)
                    return false;
                const qsizetype close = pastQuote(i);
                if (close >= 0 && !addReferences(i + 1, close - 1))
                    return false;
                i = close;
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
    qint64 m_limit;
    qint64 m_added = 0;     // characters that references and defaults added so far
    qsizetype m_cut = 0;    // where the reading stops once they pass the limit
    bool m_refused = false; // the document type uses parameter entities
    QHash<QByteArrayView, Entity> m_entities;
    QHash<QByteArrayView, QList<QByteArrayView>> m_defaults;
    QHash<QByteArrayView, qint64> m_defaultSizes;
};

} // namespace

qsizetype BoundedXmlReader::boundedLength(QByteArrayView document)
{
    return MarkupScanner(document).boundedLength();
}

} // namespace vt
