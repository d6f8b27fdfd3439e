#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTimeZone>
#include <QtEndian>

#include <cstdint>
#include <vector>

// Small helpers for the ingest tests: hand-built ISO base-media boxes and files, times in UTC.
namespace vt::test {

/// A time in UTC, to the millisecond.
inline QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

/// A box with a 32-bit size: size, type, payload.
inline QByteArray box(const char* type, const QByteArray& payload)
{
    QByteArray result(4, '\0');
    qToBigEndian<quint32>(quint32(8 + payload.size()), result.data());
    return result + QByteArray(type, 4) + payload;
}

/// A full box: version and flags (zero) before the payload.
inline QByteArray fullBox(const char* type, const QByteArray& payload)
{
    return box(type, QByteArray(4, '\0') + payload);
}

/// A box with size 1 and a 64-bit large size.
inline QByteArray largeBox(const char* type, const QByteArray& payload)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(1, size.data());
    QByteArray large(8, '\0');
    qToBigEndian<quint64>(quint64(16 + payload.size()), large.data());
    return size + QByteArray(type, 4) + large + payload;
}

/// A box header that claims `size` bytes, followed by `payload` (which may be shorter or longer).
inline QByteArray rawBox(quint32 size, const char* type, const QByteArray& payload)
{
    QByteArray result(4, '\0');
    qToBigEndian<quint32>(size, result.data());
    return result + QByteArray(type, 4) + payload;
}

/// The 16 bytes of the XMP 'uuid' box identifier.
inline QByteArray xmpUuid()
{
    return QByteArray::fromHex("BE7ACFCB97A942E89C71999491E3AFAC");
}

/// `levels` nested 'meta' boxes, each of whose payloads reads both as a full box (version and
/// flags first) and as QuickTime's plain one, both readings leading to the same nested box;
/// each level then holds `filler` empty 'free' boxes, and the innermost one `innermost`. A walk
/// that takes both readings all the way doubles its work with every level.
inline QByteArray twinReadableMeta(int levels, int filler, const QByteArray& innermost = {})
{
    // Read plainly: a 12-byte box of type 00 00 00 08. Read as a full box: version and flags
    // 00 00 00 0C, then an 8-byte 'free' box. Both end where the nested box starts.
    const QByteArray lead = QByteArray::fromHex("0000000C00000008") + QByteArrayLiteral("free");
    QByteArray fillers;
    for (int i = 0; i < filler; ++i)
        fillers += box("free", {});
    QByteArray inner = innermost;
    for (int level = 0; level < levels; ++level)
        inner = box("meta", lead + inner + fillers);
    return inner;
}

/// `count` attributes a0="" a1="" ... with a leading space, for one start tag.
inline QByteArray manyAttributes(int count)
{
    QByteArray result;
    for (int i = 0; i < count; ++i)
        result += " a" + QByteArray::number(i) + "=\"\"";
    return result;
}

/// `<!ENTITY name "value">`.
inline QByteArray entityDeclaration(const QByteArray& name, const QByteArray& value)
{
    return "<!ENTITY " + name + " \"" + value + "\">";
}

/// `count` references to the entity `name`.
inline QByteArray entityReferences(const QByteArray& name, int count)
{
    return ("&" + name + ";").repeated(count);
}

/// A document that both clip XML readers understand: a camera maker ("Sony" on a Device
/// element) and an XMP make (tiff:Make) before `body`, a lens model (on a Lens element) and an
/// XMP model (tiff:Model) after it, and `declarations` in its document type.
inline QByteArray entityDocument(const QByteArray& declarations, const QByteArray& body)
{
    return "<?xml version=\"1.0\"?><!DOCTYPE x:xmpmeta [" + declarations
           + "]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF>"
             "<Device manufacturer=\"Sony\"/><rdf:Description tiff:Make=\"Sony\"/>"
           + body
           + "<Lens modelName=\"FE 24mm F1.4 GM\"/><rdf:Description tiff:Model=\"ILME-FX6\"/>"
             "</rdf:RDF></x:xmpmeta>";
}

/// One crafted XML document for the clip readers.
struct CraftedXml {
    const char* name;
    QByteArray document;
    bool readToTheEnd; ///< false: the reading stops at the flood; what came before counts
};

/// Documents that expand far past their size when read naively (entity references, nested
/// and distinct entities, default attribute values), a large text node, and a document that
/// uses a few entities as meant.
inline std::vector<CraftedXml> craftedXmlDocuments()
{
    const QByteArray long4000 = entityDeclaration("e", QByteArray(4000, 'a'));
    // Three levels that stay within the parser's limit for one reference (4,000 characters).
    const QByteArray nested = entityDeclaration("n0", QByteArray(40, 'b'))
                              + entityDeclaration("n1", entityReferences("n0", 10))
                              + entityDeclaration("n2", entityReferences("n1", 10));
    // Ten levels of ten: one reference would be 3,000,000,000 characters.
    QByteArray laughs = entityDeclaration("l0", "lol");
    for (int level = 1; level < 10; ++level)
        laughs += entityDeclaration("l" + QByteArray::number(level),
                                    entityReferences("l" + QByteArray::number(level - 1), 10));
    QByteArray distinct;
    QByteArray distinctReferences;
    for (int i = 0; i < 800; ++i) {
        const QByteArray name = "d" + QByteArray::number(i);
        distinct += entityDeclaration(name, QByteArray(3000, 'c'));
        distinctReferences += entityReferences(name, 5);
    }
    const QByteArray largeText(1'700'000, 't');
    auto notes = [](const QByteArray& text) { return "<Notes>" + text + "</Notes>"; };

    return {
        {"one entity referenced 100,000 times", entityDocument(long4000, notes(entityReferences("e", 100'000))), false},
        {"one entity referenced 1,200,000 times", entityDocument(long4000, notes(entityReferences("e", 1'200'000))),
         false},
        {"one entity referenced 100,000 times in an attribute",
         entityDocument(long4000, "<Notes text=\"" + entityReferences("e", 100'000) + "\"/>"), false},
        {"nested entities, each reference within the parser's limit",
         entityDocument(nested, notes(entityReferences("n2", 100'000))), false},
        {"ten levels of ten nested entities", entityDocument(laughs, notes("&l9;")), false},
        {"800 distinct entities referenced five times each", entityDocument(distinct, notes(distinctReferences)), false},
        {"a default attribute value on 60,000 elements",
         entityDocument("<!ATTLIST Take note CDATA \"" + QByteArray(4000, 'd') + "\">",
                        QByteArrayLiteral("<Take/>").repeated(60'000)),
         false},
        {"a large text node in a named field and in a property",
         entityDocument({}, "<ModelName>" + largeText + "</ModelName><dc:description>" + largeText + "</dc:description>"),
         true},
        {"a few entities used as meant",
         entityDocument(entityDeclaration("maker", "Sony") + long4000,
                        notes("&maker; &maker;" + entityReferences("e", 10)) + "<Owner name=\"&maker;\"/>"),
         true},
    };
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace vt::test
