/*
 * Builds a small TrueType font in memory whose digits all differ in width, and captures the text
 * that painting code draws, with its font. The font is registered with Qt once per process, and a
 * scope object makes it the application font until it is destroyed. The capturing side paints on a
 * device whose engine drops everything except text items, so no pixels are produced. Both sides
 * meet only in the test, which can check which font the digits were painted with.
 */
#include "support-ui/PaintedDigits.h"

#include <QApplication>
#include <QByteArray>
#include <QFontDatabase>
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <map>
#include <utility>

namespace vt::test {
namespace {

constexpr char familyName[] = "Uneven Digits Test";

// Big-endian writer of the font's tables.
class Table {
public:
    // Only the low 16 bits are written, high byte first. Returning the table lets fields be
    // chained in the order the format lists them.
    Table& u16(quint32 value)
    {
        m_bytes.append(char((value >> 8) & 0xFF));
        m_bytes.append(char(value & 0xFF));
        return *this;
    }
    // Negative values go out in two's complement: -200 becomes 0xFF38.
    Table& i16(qint32 value) { return u16(quint32(value) & 0xFFFF); }
    Table& u32(quint32 value) { return u16(value >> 16).u16(value & 0xFFFF); }
    Table& bytes(const QByteArray& bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    const QByteArray& data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// The characters the font holds: printable ASCII and the Latin letters after it, so that
// font matching counts it as a Latin font.
QList<std::pair<char16_t, char16_t>> ranges()
{
    // Both ends are inclusive, which makes 95 + 432 = 527 characters. The ranges must ascend
    // without overlap, because glyph numbers and the character map are both derived from this
    // order.
    return {{0x20, 0x7E}, {0xA0, 0x24F}};
}

// Advance of a character in font units (1000 per em): each digit its own width.
int advanceOf(char16_t character)
{
    // Widths step by 40 units from 420 for '0' to 780 for '9', so changing any digit for another
    // changes the width of the text.
    if (character >= u'0' && character <= u'9')
        return 420 + 40 * (character - u'0');
    return character == u' ' ? 300 : 600;
}

QByteArray makeFont()
{
    QList<char16_t> characters;
    for (const auto& [first, last] : ranges()) {
        for (char16_t c = first; c <= last; ++c)
            characters.append(c);
    }
    const int glyphCount = int(characters.size()) + 1; // glyph 0 is the missing glyph

    // Every glyph but the space and the missing glyph is a box inside its advance.
    Table glyf;
    Table loca;
    Table hmtx;
    // A glyph's data lies between its own offset and the next one, so two equal offsets mean no
    // outline. The loop appends one end offset per character, which gives the glyphCount + 1
    // entries that the format requires.
    loca.u16(0).u16(0); // the missing glyph is empty
    hmtx.u16(600).i16(0);
    for (char16_t c : characters) {
        const int advance = advanceOf(c);
        if (c != u' ') {
            // One contour and its bounds, its last point and no instructions.
            glyf.i16(1).i16(50).i16(0).i16(advance - 50).i16(700);
            glyf.u16(3).u16(0);
            // Four points on the curve, their coordinates as 16-bit deltas round the box.
            for (int i = 0; i < 4; ++i)
                glyf.bytes(QByteArray(1, char(0x01)));
            // For '0', with an advance of 420, the x deltas 50, 320, 0, -320 visit 50, 370, 370,
            // 50; the y deltas below visit 0, 0, 700, 700.
            glyf.i16(50).i16(advance - 100).i16(0).i16(100 - advance);
            glyf.i16(0).i16(0).i16(700).i16(0);
            // A pad to an even length, as the short offsets need.
            glyf.u16(0);
        }
        // Short offsets count in units of two bytes. Each box takes 36 bytes and so adds 18; the
        // 526 boxes end at 9468, well within 16 bits. The space adds no data and repeats the
        // offset before it.
        loca.u16(quint32(glyf.data().size() / 2));
        // The second value is the left side bearing and has to agree with the box's left edge at
        // 50.
        hmtx.u16(quint32(advance)).i16(c == u' ' ? 0 : 50);
    }

    Table head;
    head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(1000);
    head.u32(0).u32(0).u32(0).u32(0); // created, modified
    // The last but one value selects short offsets and must match the halved ones in `loca`.
    head.i16(0).i16(-200).i16(1000).i16(800).u16(0).u16(8).i16(2).i16(0).i16(0);

    Table hhea;
    hhea.u32(0x00010000).i16(800).i16(-200).i16(0).u16(1000).i16(0).i16(0).i16(1000);
    // The final count says that `hmtx` holds a width and bearing pair for each glyph, the missing
    // one included.
    hhea.i16(1).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).u16(quint32(glyphCount));

    Table maxp;
    // The limits 4 and 1 are the points and contours of the box outline; a more complex glyph
    // would need them raised.
    maxp.u32(0x00010000).u16(quint32(glyphCount)).u16(4).u16(1).u16(0).u16(0).u16(2);
    for (int i = 0; i < 8; ++i)
        maxp.u16(0);

    // A format 4 map: one segment per range and the closing one.
    const QList<std::pair<char16_t, char16_t>> segments = ranges();
    const int segCount = int(segments.size()) + 1;
    int searchRange = 2;
    int entrySelector = 0;
    // Finds the largest power of two not above `segCount`, doubled, for the format's binary search
    // fields. With 3 segments, `searchRange` ends at 4 and `entrySelector` at 1, leaving 2 for the
    // remainder field.
    while (searchRange * 2 <= segCount * 2) {
        searchRange *= 2;
        ++entrySelector;
    }
    Table map;
    // The length covers 16 fixed bytes and four 16-bit arrays of one entry per segment: 40 bytes
    // for 3 segments.
    map.u16(4).u16(quint32(16 + segCount * 8)).u16(0).u16(quint32(segCount * 2));
    map.u16(quint32(searchRange)).u16(quint32(entrySelector)).u16(quint32(segCount * 2 - searchRange));
    for (const auto& segment : segments)
        map.u16(segment.second);
    map.u16(0xFFFF).u16(0);
    for (const auto& segment : segments)
        map.u16(segment.first);
    map.u16(0xFFFF);
    int glyph = 1;
    for (const auto& segment : segments) {
        // The delta is added to a character code to get its glyph. The first segment has 1 - 32 =
        // -31, so 'A' (65) maps to glyph 34; the second starts at glyph 96 with a delta of -64.
        map.i16(glyph - segment.first);
        glyph += segment.second - segment.first + 1;
    }
    // For the closing segment, 0xFFFF + 1 wraps to 0, the missing glyph.
    map.u16(1);
    // Zero range offsets tell the reader to use the deltas alone, without a glyph array.
    for (int i = 0; i < segCount; ++i)
        map.u16(0);
    Table cmap;
    // The subtable starts at byte 12, after a 4-byte header and one 8-byte record for Windows
    // Unicode.
    cmap.u16(0).u16(1).u16(3).u16(1).u32(12).bytes(map.data());

    // Names for Windows, in UTF-16 big-endian: family, style, full name, PostScript name.
    const QList<std::pair<int, QString>> names = {{1, QString::fromLatin1(familyName)},
                                                  {2, QStringLiteral("Regular")},
                                                  {4, QString::fromLatin1(familyName)},
                                                  {6, QStringLiteral("UnevenDigitsTest")}};
    Table strings;
    Table name;
    name.u16(0).u16(quint32(names.size())).u16(quint32(6 + 12 * names.size()));
    for (const auto& [id, text] : names) {
        // Offsets count from the start of the string storage, not of the table. The 18-character
        // family name takes 36 bytes, so "Regular" starts at 36.
        const qsizetype offset = strings.data().size();
        for (QChar c : text)
            strings.u16(c.unicode());
        name.u16(3).u16(1).u16(0x0409).u16(quint32(id)).u16(quint32(text.size() * 2)).u16(quint32(offset));
    }
    name.bytes(strings.data());

    Table post;
    // Version 3 of this table carries no glyph names, so none have to be written.
    post.u32(0x00030000).u32(0).i16(-100).i16(50).u32(0).u32(0).u32(0).u32(0).u32(0);

    Table os2;
    os2.u16(4).i16(600).u16(400).u16(5).u16(0);
    os2.i16(650).i16(600).i16(0).i16(75).i16(650).i16(600).i16(0).i16(350).i16(50).i16(300).i16(0);
    // No PANOSE; Basic Latin, Latin-1 and Latin Extended-A; a regular face and its first and last character.
    os2.bytes(QByteArray(10, '\0'));
    os2.u32(0x00000007).u32(0).u32(0).u32(0);
    // The last two values are the ends of ranges() and must change with them.
    os2.bytes("NONE").u16(0x0040).u16(0x20).u16(0x24F);
    // Ascent and descent repeat those in `hhea`, so line height does not depend on which table a
    // platform reads; the last descent is stored as a positive number.
    os2.i16(800).i16(-200).i16(0).u16(800).u16(200);
    os2.u32(0x00000003).u32(0); // Latin 1 and Latin 2 code pages
    os2.i16(500).i16(700).u16(0).u16(0x20).u16(0);

    // The tables in tag order, each at a four-byte boundary.
    const std::map<QByteArray, QByteArray> tables = {
        {"OS/2", os2.data()},
        {"cmap", cmap.data()},
        {"glyf", glyf.data()},
        {"head", head.data()},
        {"hhea", hhea.data()},
        {"hmtx", hmtx.data()},
        {"loca", loca.data()},
        {"maxp", maxp.data()},
        {"name", name.data()},
        {"post", post.data()},
    };
    Table font;
    const auto count = quint32(tables.size());
    // The search fields 128 and 3 hold for 8 to 15 tables; a count outside that needs other
    // values.
    font.u32(0x00010000).u16(count).u16(128).u16(3).u16(count * 16 - 128);
    // Table data begins after the 12-byte header and one 16-byte record per table: at 172 for ten
    // tables.
    quint32 offset = 12 + 16 * count;
    QByteArray body;
    for (const auto& [tag, data] : tables) {
        QByteArray padded = data;
        while (padded.size() % 4)
            padded.append('\0');
        // The checksum adds big-endian 32-bit words and wraps on overflow, as the format defines.
        // The casts to quint8 stop bytes above 0x7F from being sign-extended.
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4)
            sum += (quint32(quint8(padded[i])) << 24) | (quint32(quint8(padded[i + 1])) << 16)
                   | (quint32(quint8(padded[i + 2])) << 8) | quint32(quint8(padded[i + 3]));
        // The record gives the length without padding, while the next offset advances by the
        // padded size.
        font.bytes(tag).u32(sum).u32(offset).u32(quint32(data.size()));
        offset += quint32(padded.size());
        body.append(padded);
    }
    return font.bytes(body).data();
}

// Keeps the text items that a painter draws, and nothing else.
class RecordingEngine final : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating operations that the engine would
    // otherwise lack.
    RecordingEngine()
        : QPaintEngine(AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    // The position is dropped. One drawText call can arrive as several items, so a test should not
    // count on one entry per call.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append({item.text(), item.font()}); }
    Type type() const override { return User; }

    QList<PaintedText> texts;
};

class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size)
        : m_size(size)
    {
    }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<PaintedText>& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // At 96 dots per inch a pixel is 25.4 / 96 mm, written here in whole numbers: 96 pixels
        // give 25 mm.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7FFFFFFF;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const but has to hand out an engine that can be written to.
    mutable RecordingEngine m_engine;
};

} // namespace

QString unevenDigitsFamily()
{
    // The static runs the registration once, on first use. If Qt rejects the font, the list of
    // families is empty and the empty name is kept for later calls too.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(makeFont());
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

UnevenDigitsFontScope::UnevenDigitsFontScope()
    : m_previous(QApplication::font())
{
    QFont font(unevenDigitsFamily());
    // pointSizeF() is -1 for a font sized in pixels; 10 points stand in then.
    font.setPointSizeF(m_previous.pointSizeF() > 0 ? m_previous.pointSizeF() : 10);
    QApplication::setFont(font);
}

UnevenDigitsFontScope::~UnevenDigitsFontScope()
{
    QApplication::setFont(m_previous);
}

QList<PaintedText> paintedTexts(const std::function<void(QPainter&)>& paint, QSize size)
{
    RecordingDevice device(size);
    {
        // The inner scope ends the painter before the texts are read and before the device goes
        // away.
        QPainter painter(&device);
        paint(painter);
    }
    return device.texts();
}

QList<PaintedText> paintedTexts(QWidget& widget)
{
    // A widget that was never shown may not have its final style and font yet; polishing applies
    // them before its size is read and it is rendered.
    widget.ensurePolished();
    RecordingDevice device(widget.size());
    widget.render(&device);
    return device.texts();
}

} // namespace vt::test
