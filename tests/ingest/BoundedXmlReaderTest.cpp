/*
 * Tests the limits that keep a small XML document from costing a lot to read: attributes per
 * element, elements and attributes per document, text added by entities, and time. boundedLength()
 * tells how many leading bytes may be parsed, and read() passes what it parses to a handler with
 * elementStart, elementEnd and characters. The two handlers here just count what reaches them. The
 * last test runs both clip parsers over documents that get cut, to show that earlier facts
 * survive.
 */
#include "ingest/BoundedXmlReader.h"
#include "ingest/CameraAcquisitionXML.h"
#include "ingest/XMPPropertyCollector.h"

#include "IngestTestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace vt {
namespace {

using test::manyAttributes;

// Records the element starts it is given, with their attribute counts.
struct Recorder {
    QStringList starts;
    qsizetype attributes = 0;
    void elementStart(const QString& name, const QXmlStreamAttributes& found)
    {
        starts.append(name);
        attributes += found.size();
    }
    void elementEnd(const QString&) {}
    void characters(QStringView) {}
};

constexpr int limit = int(BoundedXmlReader::maximumAttributesPerElement);

TEST(BoundedXmlReader, CutsBeforeTheFirstStartTagWithTooManyAttributes)
{
    // One attribute more than allowed, the smallest tag that has to be cut.
    const QByteArray wide = "<x" + manyAttributes(limit + 1) + "/>";
    struct Case {
        const char* name;
        QByteArray before; // kept whole
        QByteArray after;  // cut away, when it holds the wide tag
        bool cut;
    };
    // A scan for the tag has to know where markup really begins and ends. In the '>' case the tag
    // has `limit` attributes plus v, so it is over the limit only if the scan reads on past the
    // quoted '>'. In the others a stray quote or bracket must not hide the wide tag that follows.
    const Case cases[] = {
        {"no wide tag", "<r><a b=\"1\" c='2'>text</a>", "</r>", false},
        {"at the limit", "<r>", "<x" + manyAttributes(limit) + "/></r>", false},
        {"one past the limit", "<r><a b=\"1\"/>", wide + "</r>", true},
        {"a '>' inside a value does not end the tag", "<r>", "<x v=\">\"" + manyAttributes(limit) + "/>", true},
        {"quotes in a comment", "<r><!-- \" ' -->", wide, true},
        {"quotes in an instruction", "<?xml version=\"1.0\"?><?pi ' ?><r>", wide, true},
        {"quotes in CDATA", "<r><![CDATA[ \" <x a='' ]]>", wide, true},
        {"quotes, brackets and comments in a DOCTYPE",
         "<!DOCTYPE r [<!ENTITY e \"a'b]>\"><!-- ' ] --><?pi \" ?>]><r>", wide, true},
        {"attributes of an end tag are not counted", "<r></r" + manyAttributes(limit + 1) + ">", "", false},
    };
    for (const Case& c : cases) {
        const QByteArray document = c.before + c.after;
        // A cut falls exactly at the '<' of the wide tag, so the length is that of `before`;
        // otherwise the whole document is kept.
        EXPECT_EQ(BoundedXmlReader::boundedLength(document), c.cut ? c.before.size() : document.size()) << c.name;
    }
}

TEST(BoundedXmlReader, StopsAfterTheElementAndAttributeCaps)
{
    // 65,536 elements are read, the next one is not.
    const QByteArray elements = "<r>" + QByteArrayLiteral("<e/>").repeated(int(BoundedXmlReader::maximumElements) - 1)
                                + "<last/></r>";
    // The root counts as an element too: with the 65,535 short ones it makes 65,536, which leaves
    // no room for the element named last.
    Recorder byElements;
    BoundedXmlReader::read(elements, byElements);
    EXPECT_EQ(byElements.starts.size(), BoundedXmlReader::maximumElements);
    EXPECT_NE(byElements.starts.last(), QStringLiteral("last"));

    // 64 elements of 1024 attributes reach the document's cap; the element after them is not read.
    const int wide = int(BoundedXmlReader::maximumAttributes / limit);
    const QByteArray attributes = "<r>" + ("<w" + manyAttributes(limit) + "/>").repeated(wide) + "<last a=\"1\"/></r>";
    Recorder byAttributes;
    BoundedXmlReader::read(attributes, byAttributes);
    // The 64 wide elements plus the root, which has no attributes and so uses up none of the
    // attribute cap.
    EXPECT_EQ(byAttributes.starts.size(), wide + 1);
    EXPECT_EQ(byAttributes.attributes, BoundedXmlReader::maximumAttributes);

    // Past the deadline the reading stops within a few tokens.
    Recorder late;
    // The deadline has already passed when reading starts. The bound of 64 leaves room for a clock
    // that is looked at every few tokens, yet is far below the 65,536 elements an unhurried read
    // gives.
    BoundedXmlReader::read(elements, late, QDeadlineTimer(0));
    EXPECT_LT(late.starts.size(), 64);
}

// Counts the characters of text and attribute values it is given.
struct TextCounter {
    qint64 total = 0;
    // Attribute values are added to the same total as text, since entity references and declared
    // defaults can add characters there as well.
    void elementStart(const QString&, const QXmlStreamAttributes& found)
    {
        for (const QXmlStreamAttribute& attribute : found)
            total += attribute.value().size();
    }
    void elementEnd(const QString&) {}
    void characters(QStringView text) { total += text.size(); }
};

TEST(BoundedXmlReader, CutsBeforeTheEntityTextThatPassesTheDocumentsLimit)
{
    // Small documents may add 65,536 characters: 16 references to a 4,000-character entity
    // fit, the 17th does not.
    ASSERT_EQ(BoundedXmlReader::entityTextLimit(4096), 65'536);
    const QByteArray e4000 = "<!ENTITY e \"" + QByteArray(4000, 'a') + "\">";
    auto doctype = [](const QByteArray& declarations) { return "<!DOCTYPE r [" + declarations + "]>"; };
    // Builds a run of references, so refs("e", 3) gives "&e;&e;&e;".
    auto refs = [](const char* name, int count) { return ("&" + QByteArray(name) + ";").repeated(count); };
    struct Case {
        const char* name;
        QByteArray before; // kept whole
        QByteArray after;  // cut away, when `cut`
        bool cut;
    };
    // The counts sit just under 65,536. Entity w expands to two e, 8,000 characters, so eight make
    // 64,000 and the ninth passes the limit. Entity b holds 100 times ten characters, so 65 make
    // 65,000 and the 66th passes it. Sixteen default values of 4,000 fit, the 17th does not. The
    // padded document needs 160,000 characters for its 40 references and is still kept whole,
    // because its size raises the limit.
    const Case cases[] = {
        {"references within the limit", doctype(e4000) + "<r>" + refs("e", 16), "</r>", false},
        {"the reference that passes it", doctype(e4000) + "<r>" + refs("e", 16), "&e;</r>", true},
        {"a reference in an attribute value cuts its element", doctype(e4000) + "<r>" + refs("e", 16),
         "<a v=\"&e;\"/></r>", true},
        {"references in comments and CDATA are not expanded",
         doctype(e4000) + "<r><!-- " + refs("e", 20) + " --><![CDATA[" + refs("e", 20) + "]]>", "</r>", false},
        {"an external entity is never expanded",
         doctype("<!ENTITY x SYSTEM \"file:///dev/zero\">") + "<r>" + refs("x", 100), "</r>", false},
        {"an '&' written as a character reference starts a reference on expansion",
         doctype(e4000 + "<!ENTITY w \"&#38;e;&#x26;e;\">") + "<r>" + refs("w", 8), "&w;</r>", true},
        {"nested references count in full",
         doctype("<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"" + refs("a", 100) + "\">") + "<r>" + refs("b", 65), "&b;</r>",
         true},
        {"an entity that refers to itself", doctype("<!ENTITY s \"x&s;\">") + "<r>", "&s;</r>", true},
        {"a default attribute value counts on every element",
         doctype("<!ATTLIST t n CDATA \"" + QByteArray(4000, 'd') + "\">") + "<r>" + QByteArray("<t/>").repeated(16),
         "<t/></r>", true},
        {"a document type with parameter entities is not read", "<?xml version=\"1.0\"?>",
         "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><r>&e;</r>", true},
        {"the limit grows with the document",
         doctype(e4000) + "<r><!--" + QByteArray(200'000, ' ') + "-->" + refs("e", 40), "</r>", false},
    };
    for (const Case& c : cases) {
        const QByteArray document = c.before + c.after;
        EXPECT_EQ(BoundedXmlReader::boundedLength(document), c.cut ? c.before.size() : document.size()) << c.name;
        TextCounter counter;
        BoundedXmlReader::read(document, counter);
        // Text comes either from the document's own bytes or from expansion, so the two together
        // bound what a handler can receive, whether or not the document was cut.
        EXPECT_LE(counter.total, document.size() + BoundedXmlReader::entityTextLimit(document.size())) << c.name;
    }
}

TEST(BoundedXmlReader, ClipParsersKeepWhatCameBeforeAnElementPastTheLimits)
{
    // A camera document and an XMP packet each name a fact, then carry it again in an element
    // with too many attributes; the first is read, the second never reaches the parser.
    const QByteArray camera = "<r><ModelName>FX3</ModelName><Device manufacturer=\"Sony\"" + manyAttributes(limit)
                              + "/></r>";
    const auto xml = CameraAcquisitionXML::parse(camera);
    // The cut also removes the closing root tag, so the parser must return what it has read
    // although the document ends early.
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->cameraModel, QStringLiteral("FX3"));
    // Device has manufacturer and `limit` more attributes, one too many, so the make goes with it.
    EXPECT_EQ(xml->cameraMake, std::nullopt);

    // The packet declares no namespace for the rdf and tiff prefixes; properties are still found
    // under the prefixed name as written.
    const QByteArray packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description tiff:Model=\"FX3\"/>"
                              "<rdf:Description tiff:Make=\"Sony\""
                              + manyAttributes(limit) + "/></rdf:RDF></x:xmpmeta>";
    const auto properties = XMPPropertyCollector::collect(packet);
    EXPECT_EQ(properties.value(QStringLiteral("tiff:Model")), QStringLiteral("FX3"));
    EXPECT_FALSE(properties.contains(QStringLiteral("tiff:Make")));
}

} // namespace
} // namespace vt
