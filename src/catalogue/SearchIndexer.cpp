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

#include <array>
#include <ctime>
#include <memory>
#include <vector>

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

/// The fields of one clip that give its words, as read from its rows.
struct Source {
    QUuid id;
    qint64 rowid = 0;
    QString filename;
    QString relativePath;
    std::optional<QString> captureWords[5]; // make, model, lens, colour profile, location
    std::optional<QDateTime> capturedAt;
    std::optional<QString> notes;
    std::optional<qint64> width;
    std::optional<QString> codec;
};

/// The same fields seen where they are held; an empty text gives no word,
/// as a missing one does.
struct Fields {
    QStringView filename;
    QStringView relativePath;
    std::array<QStringView, 5> captureWords;
    std::optional<QDateTime> capturedAt;
    QStringView notes;
    std::optional<qint64> width;
    QStringView codec;
};

QStringView viewOf(const std::optional<QString>& text)
{
    return text ? QStringView(*text) : QStringView();
}

Fields fieldsOf(const Source& source)
{
    Fields fields{source.filename, source.relativePath, {}, source.capturedAt, viewOf(source.notes), source.width, viewOf(source.codec)};
    for (int i = 0; i < 5; ++i)
        fields.captureWords[std::size_t(i)] = viewOf(source.captureWords[i]);
    return fields;
}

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

// The capture columns from `at` (after the row's id); a NULL id means there is no capture row.
void readCapture(const db::Row& row, int at, Source& source)
{
    if (db::isNull(row.value(at)))
        return;
    for (int i = 0; i < 5; ++i)
        source.captureWords[i] = row.at<std::optional<QString>>(at + 1 + i);
    source.capturedAt = row.at<std::optional<QDateTime>>(at + 6);
}

// The media columns from `at` (after the row's id); a NULL id means there is no media row.
void readMedia(const db::Row& row, int at, Source& source)
{
    if (db::isNull(row.value(at)))
        return;
    source.width = row.at<std::optional<qint64>>(at + 1);
    source.codec = row.at<std::optional<QString>>(at + 2);
}

void appendWord(QString& joined, QStringView word)
{
    // White space and line breaks at the ends go: category Z, U+0009 to U+000D, U+0085.
    const QStringView t = word.trimmed();
    if (t.isEmpty())
        return;
    if (!joined.isEmpty())
        joined += QLatin1Char(' ');
    joined += t;
}

/// The words of one clip in order, the lineage's after the path pieces,
/// trimmed, joined by blanks and folded, into `content` (its buffer reused).
/// Pure: runs on any thread.
void makeContent(const Fields& fields, const QStringList& lineage, QString& content)
{
    content.truncate(0);
    content.reserve(256);
    appendWord(content, fields.filename);
    for (const QStringView piece : fields.relativePath.tokenize(QLatin1Char('/'), Qt::SkipEmptyParts))
        appendWord(content, piece);
    for (const QString& word : lineage)
        appendWord(content, word);
    for (const QStringView word : fields.captureWords)
        appendWord(content, word);
    if (fields.capturedAt)
        for (const QString& word : SearchIndexer::dateWords(*fields.capturedAt))
            appendWord(content, word);
    appendWord(content, fields.notes);
    AssetMedia media{};
    media.width = fields.width;
    if (auto label = media.resolutionLabel())
        appendWord(content, *label);
    appendWord(content, fields.codec);
    if (mayNeedFolding(content))
        content = SearchIndexer::fold(content);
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
/// Tags are known here by number, their place in the tag table as read.
class LineageTable {
public:
    explicit LineageTable(db::Connection& db)
    {
        QList<QByteArray> parentIDs;
        db.forEachRow(QStringLiteral("SELECT id, parent_id, canonical_key FROM tag"), {}, [&](const db::Row& row) {
            m_numbers.insert(row.at<QByteArray>(0), int(m_words.size()));
            parentIDs.append(row.at<std::optional<QByteArray>>(1).value_or(QByteArray()));
            m_words.append(QStringList{row.at<QString>(2)});
        });
        m_parent.reserve(parentIDs.size());
        for (const QByteArray& parent : std::as_const(parentIDs))
            m_parent.append(numberOf(parent));
        db.forEachRow(QStringLiteral("SELECT tag_id, display_name FROM tag_localization"), {}, [&](const db::Row& row) {
            if (const int tag = numberOf(row.at<QByteArray>(0)); tag >= 0)
                m_words[tag].append(row.at<QString>(1));
        });
        db.forEachRow(QStringLiteral("SELECT tag_id, alias FROM tag_alias"), {}, [&](const db::Row& row) {
            if (const int tag = numberOf(row.at<QByteArray>(0)); tag >= 0)
                m_words[tag].append(row.at<QString>(1));
        });
    }

    /// The tag's number; -1 for an id the tag table does not hold.
    int numberOf(const QByteArray& id) const { return m_numbers.value(id, -1); }

    /// The words of a clip that carries these tags.
    QStringList wordsFor(QList<int> tags)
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
    QStringList computeWords(const QList<int>& links) const
    {
        // Every linked tag and every tag above one, each once; a cycle ends the walk.
        QSet<int> lineage;
        for (int tag : links) {
            while (tag >= 0 && !lineage.contains(tag)) {
                lineage.insert(tag);
                tag = m_parent[tag];
            }
        }
        QSet<QString> distinct;
        for (const int tag : std::as_const(lineage))
            for (const QString& word : m_words[tag])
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

    QHash<QByteArray, int> m_numbers;
    QList<int> m_parent; // -1 for none
    QList<QStringList> m_words;
    QHash<QList<int>, QStringList> m_byTags;
};

/// Texts that repeat from clip to clip (cameras, lenses, places, codecs),
/// held once and known by number; 0 stands for no text.
class SharedTexts {
public:
    quint32 add(const std::optional<QString>& text)
    {
        if (!text || text->isEmpty())
            return 0;
        if (const auto known = m_numbers.constFind(*text); known != m_numbers.cend())
            return *known;
        m_texts.append(*text);
        m_numbers.insert(*text, quint32(m_texts.size()));
        return quint32(m_texts.size());
    }
    QStringView at(quint32 number) const { return number ? QStringView(m_texts[number - 1]) : QStringView(); }

private:
    QHash<QString, quint32> m_numbers;
    QList<QString> m_texts;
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
    QString content;
    makeContent(fieldsOf(*source), lineageWords(db, assetID), content);
    replaceRow(db, uuidText(assetID), source->rowid, content);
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
    // are made on all cores, a slice of clips at a time; the rows are written
    // in rowid order.
    //
    // Until its row is written a clip is held in about a hundred bytes: its
    // name and path in one buffer for the whole library, the texts that repeat
    // from clip to clip once each, by number. Memory a run touches for the
    // first time costs a page fault per page, and for a large library those
    // faults (with the allocations) would cost more than the words.
    struct Clip {
        QUuid id;
        qint64 rowid = 0;
        qsizetype names = 0; // where its filename starts in `names`, its path right after it
        int filenameLength = 0;
        int pathLength = 0;
        std::optional<QDateTime> capturedAt;
        std::optional<qint64> width;
        std::array<quint32, 5> captureWords{}; // numbers in `texts`
        quint32 notes = 0;
        quint32 codec = 0;
        bool referable = true; // its id is a 16-byte blob, the form rows beside it refer to
    };
    std::vector<Clip> clips;
    QString names;
    SharedTexts texts;

    const QString live = QStringLiteral(" WHERE a.library_id = ? AND a.deleted_at IS NULL");
    db.forEachRow(QStringLiteral("SELECT a.id, a.filename, a.relative_path, a.rowid FROM asset a") + live, db::args(libraryID),
                  [&](const db::Row& row) {
                      Source read;
                      readClip(row, read);
                      Clip& clip = clips.emplace_back();
                      clip.id = read.id;
                      clip.rowid = read.rowid;
                      clip.names = names.size();
                      clip.filenameLength = int(read.filename.size());
                      clip.pathLength = int(read.relativePath.size());
                      names += read.filename;
                      names += read.relativePath;
                      clip.referable = uuidBlob(row) != nullptr;
                  });
    // FTS5 buffers a transaction's rows only while their rowids ascend; in any
    // other order it flushes a segment per row, which costs several times more.
    std::sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.rowid < b.rowid; });
    QHash<QUuid, quint32> clipOf; // by id, its place in `clips`
    clipOf.reserve(qsizetype(clips.size()));
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].referable)
            clipOf.insert(clips[i].id, quint32(i));

    // The rows beside the clips: when the library holds a good part of the
    // catalogue, reading every row in storage order costs less than looking up
    // each clip's by its id; for a small library the look-ups cost less.
    const qint64 span = db.fetchValue<qint64>(QStringLiteral("SELECT MAX(rowid) FROM asset")).value_or(0);
    const bool readAll = qint64(clips.size()) * 4 >= span;
    const auto rowsBeside = [&](const QString& columns, const QString& table, const QString& alias,
                                const std::function<void(const db::Row&, quint32)>& read) {
        const QString sql = readAll ? QStringLiteral("SELECT %1 FROM %2 %3").arg(columns, table, alias)
                                    : QStringLiteral("SELECT %1 FROM asset a JOIN %2 %3 ON %3.asset_id = a.id").arg(columns, table, alias) + live;
        db.forEachRow(sql, readAll ? db::Arguments{} : db::args(libraryID), [&](const db::Row& row) {
            const QByteArray* id = uuidBlob(row);
            if (!id)
                return;
            if (const auto found = clipOf.constFind(QUuid::fromRfc4122(*id)); found != clipOf.cend())
                read(row, *found);
        });
    };
    rowsBeside(kCaptureColumns, QStringLiteral("asset_capture"), QStringLiteral("c"), [&](const db::Row& row, quint32 at) {
        Source read;
        readCapture(row, 0, read);
        Clip& clip = clips[at];
        for (std::size_t i = 0; i < 5; ++i)
            clip.captureWords[i] = texts.add(read.captureWords[i]);
        clip.capturedAt = read.capturedAt;
    });
    rowsBeside(QStringLiteral("r.asset_id, r.notes"), QStringLiteral("asset_review"), QStringLiteral("r"),
               [&](const db::Row& row, quint32 at) { clips[at].notes = texts.add(row.at<std::optional<QString>>(1)); });
    rowsBeside(kMediaColumns, QStringLiteral("asset_media"), QStringLiteral("m"), [&](const db::Row& row, quint32 at) {
        Source read;
        readMedia(row, 0, read);
        clips[at].width = read.width;
        clips[at].codec = texts.add(read.codec);
    });
    LineageTable lineage(db);
    std::vector<std::pair<quint32, int>> links; // a clip's place and a tag's number
    rowsBeside(QStringLiteral("t.asset_id, t.tag_id"), QStringLiteral("asset_tag"), QStringLiteral("t"), [&](const db::Row& row, quint32 at) {
        if (const int tag = lineage.numberOf(row.at<QByteArray>(1)); tag >= 0)
            links.emplace_back(at, tag);
    });
    std::sort(links.begin(), links.end());

    ExistingRows existing;
    db.forEachRow(QStringLiteral("SELECT rowid, asset_uuid FROM asset_search"), {},
                  [&](const db::Row& row) { existing.insert(row.at<qint64>(0), row.at<QString>(1)); });
    // An empty table has no row to replace or move: every row is a plain insert.
    const bool emptyTable = existing.isEmpty();
    if (!emptyTable) {
        // Rows of these clips left at other rowids (written before a renumbering) go first.
        QHash<QString, qint64> rowidOfClip;
        for (auto it = existing.cbegin(); it != existing.cend(); ++it)
            rowidOfClip.insert(it.value(), it.key());
        for (const Clip& clip : clips) {
            const auto stale = rowidOfClip.constFind(uuidText(clip.id));
            if (stale != rowidOfClip.cend() && *stale != clip.rowid) {
                db.execute(QStringLiteral("DELETE FROM asset_search WHERE rowid = ?"), {*stale});
                existing.remove(*stale);
            }
        }
    }

    // The words and id texts of a slice are made on all cores while the slice
    // before it is written, into one of two sets of buffers used in turn. The
    // threads are this run's own, so that no other work queued on a shared
    // pool (which may itself wait for this write) holds up a slice; leaving this
    // scope, on a failed write too, waits for the slice being made.
    struct Made {
        QStringList lineage;
        QString idText;
        QString content;
    };
    constexpr std::size_t kSlice = 2048;
    std::array<std::vector<Made>, 2> made{std::vector<Made>(kSlice), std::vector<Made>(kSlice)};
    auto link = links.cbegin();
    QThreadPool workers;
    const auto makeSlice = [&](std::size_t from) {
        const std::size_t count = std::min(kSlice, clips.size() - from);
        std::vector<Made>& into = made[(from / kSlice) % 2];
        // The lineage words on this thread: the table caches them.
        for (std::size_t i = 0; i < count; ++i) {
            QList<int> tags;
            for (; link != links.cend() && link->first == from + i; ++link)
                tags.append(link->second);
            into[i].lineage = lineage.wordsFor(std::move(tags));
        }
        return QtConcurrent::map(&workers, into.begin(), into.begin() + std::ptrdiff_t(count), [&, from, first = into.data()](Made& m) {
            const Clip& clip = clips[from + std::size_t(&m - first)];
            const QStringView filename = QStringView(names).sliced(clip.names, clip.filenameLength);
            const QStringView path = QStringView(names).sliced(clip.names + clip.filenameLength, clip.pathLength);
            Fields fields{filename, path, {}, clip.capturedAt, texts.at(clip.notes), clip.width, texts.at(clip.codec)};
            for (std::size_t i = 0; i < 5; ++i)
                fields.captureWords[i] = texts.at(clip.captureWords[i]);
            m.idText = uuidText(clip.id);
            makeContent(fields, m.lineage, m.content);
        });
    };
    QFuture<void> slice = clips.empty() ? QFuture<void>() : makeSlice(0);
    for (std::size_t from = 0; from < clips.size(); from += kSlice) {
        slice.waitForFinished();
        const std::size_t to = std::min(from + kSlice, clips.size());
        if (to < clips.size())
            slice = makeSlice(to);
        const std::vector<Made>& written = made[(from / kSlice) % 2];
        for (std::size_t i = from; i < to; ++i) {
            const Made& m = written[i - from];
            if (emptyTable)
                db.execute(kInsertRow, {clips[i].rowid, m.idText, m.content});
            else
                replaceRow(db, m.idText, clips[i].rowid, m.content, &existing);
        }
    }
    qCInfo(log::searchIndex, "Reindexed %lld clips", static_cast<long long>(clips.size()));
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
