#include "catalogue/SearchIndexer.h"

#include "catalogue/AssetMedia.h"
#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include <QTextBoundaryFinder>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <ctime>
#include <memory>

namespace vt {

namespace {

const QString kLineageQuery = QStringLiteral(
    "WITH RECURSIVE lineage(tag_id) AS (\n"
    "    SELECT tag_id FROM asset_tag WHERE asset_id = ?\n"
    "    UNION\n"
    "    SELECT t.parent_id FROM tag t\n"
    "    JOIN lineage ON t.id = lineage.tag_id\n"
    "    WHERE t.parent_id IS NOT NULL\n"
    ")\n"
    "SELECT DISTINCT word FROM (\n"
    "    SELECT display_name AS word FROM tag_localization\n"
    "        WHERE tag_id IN (SELECT tag_id FROM lineage)\n"
    "    UNION\n"
    "    SELECT alias AS word FROM tag_alias\n"
    "        WHERE tag_id IN (SELECT tag_id FROM lineage)\n"
    "    UNION\n"
    "    SELECT canonical_key AS word FROM tag\n"
    "        WHERE id IN (SELECT tag_id FROM lineage)\n"
    ")");

const char* const kEnglishMonths[] = {"january", "february", "march", "april", "may", "june",
                                      "july", "august", "september", "october", "november", "december"};
const char* const kGermanMonths[] = {"januar", "februar", "märz", "april", "mai", "juni",
                                     "juli", "august", "september", "oktober", "november", "dezember"};

// White space and line breaks at the ends of a word: category Z, U+0009 to U+000D, U+0085.
bool isTrimmable(QChar c)
{
    const char16_t u = c.unicode();
    if (u > 0x20 && u < 0x7F)
        return false;
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

QStringView trimmed(QStringView word)
{
    qsizetype begin = 0, end = word.size();
    while (begin < end && isTrimmable(word.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(word.at(end - 1)))
        --end;
    return word.sliced(begin, end - begin);
}

// The folding table, keyed by the composed character.
const char* foldingOf(char16_t c)
{
    switch (c) {
    case u'ä': return "ae";
    case u'ö': return "oe";
    case u'ü': return "ue";
    case u'ß': return "ss";
    case u'Ä': return "Ae";
    case u'Ö': return "Oe";
    case u'Ü': return "Ue";
    case u'æ': return "ae";
    case u'Æ': return "Ae";
    case u'œ': return "oe";
    case u'Œ': return "Oe";
    case u'ø': return "oe";
    case u'Ø': return "Oe";
    default: return nullptr;
    }
}

// Only text holding one of the table's characters, or a combining diaeresis
// that may compose into one, can change.
bool mayNeedFolding(QStringView text)
{
    for (const QChar c : text)
        if (foldingOf(c.unicode()) || c.unicode() == 0x0308)
            return true;
    return false;
}

// Below U+0300 no character joins its neighbour into one user-perceived
// character (none extends, prepends or is a spacing mark; CR LF, which do
// join, fold to themselves), so such text folds character by character.
bool isOneCharacterPerUnit(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0300)
            return false;
    return true;
}

// The columns of one clip's `asset_capture` row that are indexed, its id first.
const QString kCaptureColumns = QStringLiteral("c.asset_id, c.camera_make, c.camera_model, c.lens_model, c.color_profile, c.location_name, c.captured_at");
// The columns of its `asset_media` row, its id first.
const QString kMediaColumns = QStringLiteral("m.asset_id, m.width, m.codec");

// What the words of one clip come from: its place, and the few fields of its
// capture, review and media rows that are indexed. Read by column position:
// the clip's four columns, the capture's from 4, the notes at 11, the media's from 12.
const QString kSourceSelect = QStringLiteral("SELECT a.id, a.filename, a.relative_path, a.rowid, ") + kCaptureColumns + QStringLiteral(", r.notes, ")
                              + kMediaColumns
                              + QStringLiteral(" FROM asset a LEFT JOIN asset_capture c ON c.asset_id = a.id LEFT JOIN asset_review r ON r.asset_id = a.id"
                                               " LEFT JOIN asset_media m ON m.asset_id = a.id ");

/// The fields of one clip that give its words.
struct Source {
    QUuid id;
    qint64 rowid = 0;
    QString filename;
    QString relativePath;
    bool hasCapture = false;
    std::optional<QString> captureWords[5]; // make, model, lens, colour profile, location
    std::optional<QDateTime> capturedAt;
    std::optional<QString> notes;
    bool hasMedia = false;
    std::optional<qint64> width;
    std::optional<QString> codec;
};

// The first column when it is a 16-byte blob, the form a clip's id is stored
// in; rows that refer to a clip by it match only that form, as in SQL.
const QByteArray* uuidBlob(const db::Row& row)
{
    const auto* blob = std::get_if<QByteArray>(&row.value(0));
    return blob && blob->size() == 16 ? blob : nullptr;
}

// The clip's columns: id, filename, relative path, rowid.
void readClip(const db::Row& row, Source& source)
{
    source.id = row.at<QUuid>(0);
    source.filename = row.at<QString>(1);
    source.relativePath = row.at<QString>(2);
    source.rowid = row.at<qint64>(3);
}

// VT_CAPTURE_COLUMNS from `at`; a NULL id means there is no capture row.
void readCapture(const db::Row& row, int at, Source& source)
{
    source.hasCapture = !db::isNull(row.value(at));
    if (!source.hasCapture)
        return;
    for (int i = 0; i < 5; ++i)
        source.captureWords[i] = row.at<std::optional<QString>>(at + 1 + i);
    source.capturedAt = row.at<std::optional<QDateTime>>(at + 6);
}

// VT_MEDIA_COLUMNS from `at`; a NULL id means there is no media row.
void readMedia(const db::Row& row, int at, Source& source)
{
    source.hasMedia = !db::isNull(row.value(at));
    if (!source.hasMedia)
        return;
    source.width = row.at<std::optional<qint64>>(at + 1);
    source.codec = row.at<std::optional<QString>>(at + 2);
}

void appendWord(QString& joined, QStringView word)
{
    const QStringView t = trimmed(word);
    if (t.isEmpty())
        return;
    if (!joined.isEmpty())
        joined += QLatin1Char(' ');
    joined += t;
}

/// The words of one clip in order, the lineage's after the path pieces,
/// trimmed, joined by blanks and folded. Pure: runs on any thread.
QString contentOf(const Source& source, const QStringList& lineage)
{
    QString joined;
    joined.reserve(256);
    appendWord(joined, source.filename);
    for (const QStringView piece : QStringView(source.relativePath).tokenize(QLatin1Char('/'), Qt::SkipEmptyParts))
        appendWord(joined, piece);
    for (const QString& word : lineage)
        appendWord(joined, word);
    if (source.hasCapture) {
        for (const auto& word : source.captureWords)
            if (word)
                appendWord(joined, *word);
        if (source.capturedAt)
            for (const QString& word : SearchIndexer::dateWords(*source.capturedAt))
                appendWord(joined, word);
    }
    if (source.notes)
        appendWord(joined, *source.notes);
    if (source.hasMedia) {
        AssetMedia media{};
        media.width = source.width;
        if (auto label = media.resolutionLabel())
            appendWord(joined, *label);
        if (source.codec)
            appendWord(joined, *source.codec);
    }
    return mayNeedFolding(joined) ? SearchIndexer::fold(joined) : joined;
}

/// The words of every tag a clip carries and of the tags above them.
QStringList lineageWords(db::Connection& db, const QUuid& assetID)
{
    QStringList words;
    db.forEachRow(kLineageQuery, db::args(assetID), [&](const db::Row& row) {
        if (auto word = row.at<std::optional<QString>>(0))
            words.append(*word);
    });
    return words;
}

/// The same lineage words for a whole library, from the tag tables read once.
class LineageTable {
public:
    explicit LineageTable(db::Connection& db)
    {
        db.forEachRow(QStringLiteral("SELECT id, parent_id, canonical_key FROM tag"), {}, [&](const db::Row& row) {
            const QByteArray id = row.at<QByteArray>(0);
            m_parent.insert(id, row.at<std::optional<QByteArray>>(1).value_or(QByteArray()));
            m_words[id].append(row.at<QString>(2));
        });
        db.forEachRow(QStringLiteral("SELECT tag_id, display_name FROM tag_localization"), {},
                      [&](const db::Row& row) { m_words[row.at<QByteArray>(0)].append(row.at<QString>(1)); });
        db.forEachRow(QStringLiteral("SELECT tag_id, alias FROM tag_alias"), {},
                      [&](const db::Row& row) { m_words[row.at<QByteArray>(0)].append(row.at<QString>(1)); });
    }

    /// The words of a clip that carries these tags (their ids' bytes).
    QStringList wordsFor(QList<QByteArray> tags)
    {
        if (tags.isEmpty())
            return {};
        // Clips that carry the same tags share their words.
        std::sort(tags.begin(), tags.end());
        if (const auto known = m_byTags.constFind(tags); known != m_byTags.cend())
            return *known;
        QStringList words = computeWords(tags);
        m_byTags.insert(tags, words);
        return words;
    }

private:
    QStringList computeWords(const QList<QByteArray>& links) const
    {
        // Every linked tag and every tag above one, each once; a cycle ends the walk.
        QSet<QByteArray> lineage;
        for (QByteArray tag : links) {
            while (!tag.isEmpty() && !lineage.contains(tag)) {
                lineage.insert(tag);
                tag = m_parent.value(tag);
            }
        }
        QSet<QString> distinct;
        for (const QByteArray& tag : std::as_const(lineage))
            for (const QString& word : m_words.value(tag))
                distinct.insert(word);
        // The statement's DISTINCT over a UNION yields the words in byte order.
        QList<QByteArray> utf8;
        utf8.reserve(distinct.size());
        for (const QString& word : std::as_const(distinct))
            utf8.append(word.toUtf8());
        std::sort(utf8.begin(), utf8.end());
        QStringList words;
        for (const QByteArray& word : std::as_const(utf8))
            words.append(QString::fromUtf8(word));
        return words;
    }

    QHash<QList<QByteArray>, QStringList> m_byTags;
    QHash<QByteArray, QByteArray> m_parent;
    QHash<QByteArray, QStringList> m_words;
};

/// The rowids of the rows already in the table, with the clip each belongs to.
using ExistingRows = QHash<qint64, QString>;

const QString kInsertRow = QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (?, ?, ?)");

// A clip's row has the rowid of the clip's `asset` row: unique, stable (the
// catalogue is never vacuumed) and ascending in the order clips were added,
// which keeps the index's rowid lists small.
void replaceRow(db::Connection& db, const QString& idText, qint64 rowid, const QString& content, ExistingRows* existing = nullptr)
{
    std::optional<QString> occupant;
    if (existing) {
        if (const auto found = existing->constFind(rowid); found != existing->cend())
            occupant = *found;
    } else {
        occupant = db.fetchValue<QString>(QStringLiteral("SELECT asset_uuid FROM asset_search WHERE rowid = ?"), {rowid});
    }
    if (occupant && *occupant != idText) {
        // Another clip's row holds this rowid (rows written before the
        // catalogue was renumbered): address this clip's row by its id and put
        // it below every clip rowid, where no clip's own row can ever land.
        db.execute(QStringLiteral("DELETE FROM asset_search WHERE asset_uuid = ?"), {idText});
        rowid = std::min<qint64>(0, db.fetchValue<qint64>(QStringLiteral("SELECT MIN(rowid) FROM asset_search")).value_or(0)) - 1;
    } else if (occupant) {
        db.execute(QStringLiteral("DELETE FROM asset_search WHERE rowid = ?"), {rowid});
    }
    db.execute(kInsertRow, {rowid, idText, content});
    if (existing)
        existing->insert(rowid, idText);
}

} // namespace

void SearchIndexer::writeRow(db::Connection& db, const QUuid& assetID)
{
    // The clip whether or not it is soft-deleted.
    std::optional<Source> source;
    db.forEachRow(kSourceSelect + QStringLiteral("WHERE a.id = ?"), db::args(assetID), [&](const db::Row& row) {
        if (source)
            return;
        source.emplace();
        readClip(row, *source);
        readCapture(row, 4, *source);
        source->notes = row.at<std::optional<QString>>(11);
        readMedia(row, 12, *source);
    });
    if (!source)
        return;
    replaceRow(db, uuidText(assetID), source->rowid, contentOf(*source, lineageWords(db, assetID)));
}

void SearchIndexer::reindex(db::Connection& db, const QList<QUuid>& assetIDs)
{
    for (const QUuid& id : assetIDs)
        writeRow(db, id);
}

void SearchIndexer::reindex(db::Connection& db, const QUuid& libraryID)
{
    // A whole library reads each table once, in storage order where it can:
    // the clips, then the capture, review, media and tag rows beside them,
    // matched to their clips here, and the tag tables into memory. The words
    // are gathered on all cores; the rows are written in rowid order.
    struct Pending {
        Source source;
        QList<QByteArray> tags;
        QStringList lineage;
        QString idText;
        QString content;
    };
    // Each clip's fields stay where they were first put while the list grows.
    std::vector<std::unique_ptr<Pending>> pending;
    QHash<QUuid, Pending*> clipOf; // clips whose id is a 16-byte blob, the form rows beside them refer to
    const QString live = QStringLiteral(" WHERE a.library_id = ? AND a.deleted_at IS NULL");
    db.forEachRow(QStringLiteral("SELECT a.id, a.filename, a.relative_path, a.rowid FROM asset a") + live, db::args(libraryID),
                  [&](const db::Row& row) {
                      Pending& p = *pending.emplace_back(std::make_unique<Pending>());
                      readClip(row, p.source);
                      if (const QByteArray* id = uuidBlob(row); id)
                          clipOf.insert(p.source.id, &p);
                  });

    // The rows beside the clips: when the library holds a good part of the
    // catalogue, reading every row in storage order costs less than looking up
    // each clip's by its id; for a small library the look-ups cost less.
    const qint64 span = db.fetchValue<qint64>(QStringLiteral("SELECT MAX(rowid) FROM asset")).value_or(0);
    const bool readAll = qint64(pending.size()) * 4 >= span;
    const auto rowsBeside = [&](const QString& columns, const QString& table, const QString& alias,
                                const std::function<void(const db::Row&, Pending&)>& read) {
        const QString sql = readAll ? QStringLiteral("SELECT %1 FROM %2 %3").arg(columns, table, alias)
                                    : QStringLiteral("SELECT %1 FROM asset a JOIN %2 %3 ON %3.asset_id = a.id").arg(columns, table, alias) + live;
        db.forEachRow(sql, readAll ? db::Arguments{} : db::args(libraryID), [&](const db::Row& row) {
            const QByteArray* id = uuidBlob(row);
            if (!id)
                return;
            if (Pending* p = clipOf.value(QUuid::fromRfc4122(*id)))
                read(row, *p);
        });
    };
    // Cameras, lenses, places and codecs repeat from clip to clip: each text is kept once.
    QSet<QString> texts;
    const auto shared = [&](std::optional<QString>& text) {
        if (!text)
            return;
        if (const auto known = texts.constFind(*text); known != texts.cend())
            text = *known;
        else
            texts.insert(*text);
    };
    rowsBeside(kCaptureColumns, QStringLiteral("asset_capture"), QStringLiteral("c"), [&](const db::Row& row, Pending& p) {
        readCapture(row, 0, p.source);
        for (auto& word : p.source.captureWords)
            shared(word);
    });
    rowsBeside(QStringLiteral("r.asset_id, r.notes"), QStringLiteral("asset_review"), QStringLiteral("r"),
               [](const db::Row& row, Pending& p) { p.source.notes = row.at<std::optional<QString>>(1); });
    rowsBeside(kMediaColumns, QStringLiteral("asset_media"), QStringLiteral("m"), [&](const db::Row& row, Pending& p) {
        readMedia(row, 0, p.source);
        shared(p.source.codec);
    });
    rowsBeside(QStringLiteral("t.asset_id, t.tag_id"), QStringLiteral("asset_tag"), QStringLiteral("t"),
               [](const db::Row& row, Pending& p) { p.tags.append(row.at<QByteArray>(1)); });

    LineageTable lineage(db);
    for (const auto& p : pending)
        p->lineage = lineage.wordsFor(std::move(p->tags));
    // FTS5 buffers a transaction's rows only while their rowids ascend; in any
    // other order it flushes a segment per row, which costs several times more.
    std::sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a->source.rowid < b->source.rowid; });

    ExistingRows existing;
    db.forEachRow(QStringLiteral("SELECT rowid, asset_uuid FROM asset_search"), {},
                  [&](const db::Row& row) { existing.insert(row.at<qint64>(0), row.at<QString>(1)); });
    // An empty table has no row to replace or move: every row is a plain insert.
    const bool emptyTable = existing.isEmpty();
    if (!emptyTable) {
        for (const auto& p : pending)
            p->idText = uuidText(p->source.id);
        // Rows of these clips left at other rowids (written before a renumbering) go first.
        QHash<QString, qint64> rowidOfClip;
        for (auto it = existing.cbegin(); it != existing.cend(); ++it)
            rowidOfClip.insert(it.value(), it.key());
        for (const auto& p : pending) {
            const auto stale = rowidOfClip.constFind(p->idText);
            if (stale != rowidOfClip.cend() && *stale != p->source.rowid) {
                db.execute(QStringLiteral("DELETE FROM asset_search WHERE rowid = ?"), {*stale});
                existing.remove(*stale);
            }
        }
    }

    // The words (and, into an empty table, the id texts) are made on all cores
    // a slice ahead of the writes, and each clip is let go once its row is written: the writes start after the first
    // slice, not after the whole library, and the library is never held in full.
    // The threads are this run's own, so that no other work queued on a shared
    // pool (which may itself wait for this write) holds up a slice; leaving this
    // scope, on a failed write too, waits for the slice being made.
    QThreadPool workers;
    constexpr std::size_t kSlice = 2048;
    const auto makeSlice = [&](std::size_t from) {
        const auto end = pending.begin() + std::ptrdiff_t(std::min(from + kSlice, pending.size()));
        return QtConcurrent::map(&workers, pending.begin() + std::ptrdiff_t(from), end,
                                 [](const std::unique_ptr<Pending>& p) {
                                     if (p->idText.isEmpty())
                                         p->idText = uuidText(p->source.id);
                                     p->content = contentOf(p->source, p->lineage);
                                 });
    };
    QFuture<void> slice = makeSlice(0);
    for (std::size_t from = 0; from < pending.size(); from += kSlice) {
        slice.waitForFinished();
        const std::size_t to = std::min(from + kSlice, pending.size());
        if (to < pending.size())
            slice = makeSlice(to);
        for (std::size_t i = from; i < to; ++i) {
            const Pending& p = *pending[i];
            if (emptyTable)
                db.execute(kInsertRow, {p.source.rowid, p.idText, p.content});
            else
                replaceRow(db, p.idText, p.source.rowid, p.content, &existing);
            pending[i].reset();
        }
    }
    qCInfo(log::searchIndex, "Reindexed %lld clips", static_cast<long long>(pending.size()));
}

QString SearchIndexer::fold(QStringView text)
{
    if (!mayNeedFolding(text))
        return text.toString();
    QString result;
    result.reserve(text.size() + 4);
    if (isOneCharacterPerUnit(text)) {
        for (const QChar c : text) {
            if (const char* replacement = foldingOf(c.unicode()))
                result.append(QLatin1String(replacement));
            else
                result.append(c);
        }
        return result;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        const QStringView cluster = text.mid(start, end - start);
        const char* replacement = nullptr;
        if (cluster.size() == 1) {
            replacement = foldingOf(cluster.front().unicode());
        } else if (cluster.contains(QChar(0x0308))) {
            const QString composed = cluster.toString().normalized(QString::NormalizationForm_C);
            if (composed.size() == 1)
                replacement = foldingOf(composed.front().unicode());
        }
        if (replacement)
            result.append(QLatin1String(replacement));
        else
            result.append(cluster);
        start = end;
    }
    return result;
}

QStringList SearchIndexer::dateWords(const QDateTime& date)
{
    // The C library's conversion follows the user's time zone (TZ) exactly
    // and is far cheaper than QDateTime::toLocalTime() for a whole library.
    const time_t seconds = time_t(date.toSecsSinceEpoch());
    struct tm local {};
    int year = 0, month = 0;
    if (localtime_r(&seconds, &local)) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
    } else {
        const QDate fallback = date.toLocalTime().date();
        year = fallback.year();
        month = fallback.month();
    }
    const QString yearText = QString::number(year);

    QStringList words{yearText, QString::asprintf("%04d-%02d", year, month)};
    if (month >= 1 && month <= 12) {
        const QString english = QString::fromUtf8(kEnglishMonths[month - 1]);
        const QString german = QString::fromUtf8(kGermanMonths[month - 1]);
        words << english << german << english + QLatin1Char(' ') + yearText << german + QLatin1Char(' ') + yearText;
    }
    QString englishSeason = QStringLiteral("winter"), germanSeason = QStringLiteral("winter");
    if (month >= 3 && month <= 5) {
        englishSeason = QStringLiteral("spring");
        germanSeason = QStringLiteral("frühling");
    } else if (month >= 6 && month <= 8) {
        englishSeason = QStringLiteral("summer");
        germanSeason = QStringLiteral("sommer");
    } else if (month >= 9 && month <= 11) {
        englishSeason = QStringLiteral("autumn");
        germanSeason = QStringLiteral("herbst");
    }
    words << englishSeason << germanSeason << englishSeason + QLatin1Char(' ') + yearText << germanSeason + QLatin1Char(' ') + yearText;
    return words;
}

} // namespace vt
