// The few rules the record types carry themselves.

#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/AssetReview.h"
#include "catalogue/SmartCollection.h"
#include "catalogue/Tag.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace vt {

// Answers questions about a single record from its own fields, and builds tag keys and new smart
// collections, without reading or writing the catalogue. Derived values are worked out again on
// each call, and a value that cannot be derived comes back empty instead of raising an error. The
// colour gamut is looked up through the parsed metadata map, so it shares that map's
// all-or-nothing rule. The review's emptiness test decides whether
// LibraryRepository::updateReviews() keeps or deletes a row.
bool AssetMedia::isUnreadable() const
{
    return !durationSeconds && !width && !height && !frameRate && !codec && !bitRate && !isVariableFrameRate && !colorPrimaries && !transferFunction && !ycbcrMatrix && !bitDepth && !audioChannels && !audioSampleRate;
}

bool AssetMedia::hasColorTags() const
{
    return colorPrimaries || transferFunction || ycbcrMatrix;
}

// Goes by width alone, from widest to narrowest, so the first limit reached wins. The limits sit
// below the nominal widths: 3840 passes 3400 and gives 4K, 2048 gives 1080p. A portrait clip 1080
// wide falls under 1200 and gets no label.
std::optional<QString> AssetMedia::resolutionLabel() const
{
    if (!width)
        return std::nullopt;
    const qint64 w = *width;
    if (w >= 7000)
        return QStringLiteral("8K");
    if (w >= 5000)
        return QStringLiteral("6K");
    if (w >= 3400)
        return QStringLiteral("4K");
    if (w >= 2400)
        return QStringLiteral("2.5K");
    if (w >= 1800)
        return QStringLiteral("1080p");
    if (w >= 1200)
        return QStringLiteral("720p");
    return std::nullopt;
}

// Missing text, broken JSON and a top level that is not an object give the same empty map, so a
// caller cannot tell them apart.
QMap<QString, QString> AssetCapture::extras() const
{
    if (!metadataRaw || metadataRaw->isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(metadataRaw->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    QMap<QString, QString> result;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return {}; // one value that is not text makes the whole map unreadable
        result.insert(it.key(), it.value().toString());
    }
    return result;
}

// A number stored under some other key empties extras(), and the gamut is then absent too, even if
// its own entry is text.
std::optional<QString> AssetCapture::colorGamut() const
{
    const QString value = extras().value(QStringLiteral("colorGamut"));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

namespace {

// White space and line breaks: general category Z, U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space
           || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

} // namespace

// A rating alone keeps the review. Without one, notes that are absent, empty or only white space
// make it empty, and updateReviews() then deletes the row.
bool AssetReview::isEmpty() const
{
    if (rating)
        return false;
    if (!notes)
        return true;
    for (const QChar c : *notes)
        if (!isWhitespaceOrNewline(c))
            return false;
    return true;
}

// Names that differ only in case, accents or punctuation share a key: "Été  2024!" becomes
// "ete--2024-" and then "ete-2024". A name without letters or numbers gives an empty key.
QString Tag::canonicalKeyFor(QStringView name)
{
    // Fold case and diacritics without a locale: decompose, drop the
    // combining marks, case-fold, and compose again so that scripts with
    // precomposed characters (Hangul, for one) come out as they went in.
    QString decomposed = name.toString().normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    const QString folded = stripped.toCaseFolded().normalized(QString::NormalizationForm_C);
    if (folded.isEmpty())
        return {};

    // One user-perceived character at a time: keep letters and numbers, every other character separates.
    QString marked;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, folded);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView cluster = QStringView(folded).mid(start, end - start);
        // The first code point decides for the whole cluster, so marks still attached to a letter
        // stay with it. Going through UCS-4 keeps a surrogate pair together.
        const char32_t first = cluster.toUcs4().value(0);
        const bool keep = QChar::isLetter(first) || QChar::isNumber(first);
        if (keep)
            marked += cluster;
        else
            marked += QLatin1Char('-');
        start = end;
    }
    // Dropping empty parts merges runs of separators and removes them at both ends.
    return marked.split(QLatin1Char('-'), Qt::SkipEmptyParts).join(QLatin1Char('-'));
}

SmartCollection SmartCollection::make(const QString& typedName, const QString& query, const QString& icon, const QDateTime& now)
{
    // Trim spaces and tabs, not line breaks.
    const auto isBlank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    // The range is half-open; for an all-blank name begin meets end and the name is empty.
    qsizetype begin = 0, end = typedName.size();
    while (begin < end && isBlank(typedName.at(begin)))
        ++begin;
    while (end > begin && isBlank(typedName.at(end - 1)))
        --end;
    const QString name = typedName.mid(begin, end - begin);

    SmartCollection collection;
    collection.id = QUuid::createUuid();
    // The query stands in for a blank name exactly as given, untrimmed.
    collection.name = name.isEmpty() ? query : name;
    collection.query = query;
    collection.icon = icon;
    collection.createdAt = now;
    collection.updatedAt = now;
    collection.syncState = SyncState::local;
    return collection;
}

} // namespace vt
