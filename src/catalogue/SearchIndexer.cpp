#include "catalogue/SearchIndexer.h"

#include "catalogue/AssetMedia.h"
#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"

#include <QTextBoundaryFinder>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <ctime>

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
    return (u >= 0x09 && u <= 0x0D) || u == 0x85 || c.category() == QChar::Separator_Space
        || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

QString trimmed(const QString& word)
{
    qsizetype begin = 0, end = word.size();
    while (begin < end && isTrimmable(word.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(word.at(end - 1)))
        --end;
    return word.mid(begin, end - begin);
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

// What the words of one clip come from: its place, and the few fields of its
// capture, review and media rows that are indexed. Read by column position.
const QString kSourceSelect = QStringLiteral(
    "SELECT a.id, a.filename, a.relative_path,"
    " c.asset_id, c.camera_make, c.camera_model, c.lens_model, c.color_profile, c.location_name, c.captured_at,"
    " r.notes, m.asset_id, m.width, m.codec, a.rowid"
    " FROM asset a"
    " LEFT JOIN asset_capture c ON c.asset_id = a.id"
    " LEFT JOIN asset_review r ON r.asset_id = a.id"
    " LEFT JOIN asset_media m ON m.asset_id = a.id ");

/// The words of one clip in order, the lineage's after the path pieces,
/// trimmed, joined by blanks and folded. Pure: runs on any thread.
QString contentOf(const db::Row& row, const QStringList& lineage)
{
    QStringList words;
    words.reserve(24 + lineage.size());
    words.append(row.at<QString>(1));
    words.append(row.at<QString>(2).split(QLatin1Char('/'), Qt::SkipEmptyParts));
    words.append(lineage);
    if (!db::isNull(row.value(3))) {
        for (int column = 4; column <= 8; ++column)
            if (auto word = row.at<std::optional<QString>>(column))
                words.append(*word);
        if (auto captured = row.at<std::optional<QDateTime>>(9))
            words.append(SearchIndexer::dateWords(*captured));
    }
    if (auto notes = row.at<std::optional<QString>>(10))
        words.append(*notes);
    if (!db::isNull(row.value(11))) {
        AssetMedia media{};
        media.width = row.at<std::optional<qint64>>(12);
        if (auto label = media.resolutionLabel())
            words.append(*label);
        if (auto codec = row.at<std::optional<QString>>(13))
            words.append(*codec);
    }
    QString joined;
    for (const QString& word : std::as_const(words)) {
        const QString t = trimmed(word);
        if (t.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += QLatin1Char(' ');
        joined += t;
    }
    return SearchIndexer::fold(joined);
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
    LineageTable(db::Connection& db, const QUuid& libraryID)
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
        db.forEachRow(QStringLiteral("SELECT at.asset_id, at.tag_id FROM asset_tag at JOIN asset a ON a.id = at.asset_id WHERE a.library_id = ?"),
                      db::args(libraryID), [&](const db::Row& row) { m_links[row.at<QByteArray>(0)].append(row.at<QByteArray>(1)); });
    }

    QStringList wordsFor(const QUuid& assetID)
    {
        const auto links = m_links.constFind(assetID.toRfc4122());
        if (links == m_links.cend())
            return {};
        // Clips that carry the same tags share their words.
        QList<QByteArray> key = *links;
        std::sort(key.begin(), key.end());
        if (const auto known = m_byTags.constFind(key); known != m_byTags.cend())
            return *known;
        QStringList words = computeWords(key);
        m_byTags.insert(key, words);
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
    QHash<QByteArray, QList<QByteArray>> m_links;
};

/// The rowids of the rows already in the table, with the clip each belongs to.
using ExistingRows = QHash<qint64, QString>;

// A clip's row has the rowid of the clip's `asset` row: unique, stable (the
// catalogue is never vacuumed) and ascending in the order clips were added,
// which keeps the index's rowid lists small.
void replaceRow(db::Connection& db, const QUuid& assetID, qint64 rowid, const QString& content, ExistingRows* existing = nullptr)
{
    const QString idText = uuidText(assetID);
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
    db.execute(QStringLiteral("INSERT INTO asset_search (rowid, asset_uuid, content) VALUES (?, ?, ?)"), {rowid, idText, content});
    if (existing)
        existing->insert(rowid, idText);
}

} // namespace

void SearchIndexer::writeRow(db::Connection& db, const QUuid& assetID)
{
    // The clip whether or not it is soft-deleted.
    const auto row = db.fetchOne(kSourceSelect + QStringLiteral("WHERE a.id = ?"), db::args(assetID));
    if (!row)
        return;
    replaceRow(db, assetID, row->at<qint64>(14), contentOf(*row, lineageWords(db, assetID)));
}

void SearchIndexer::reindex(db::Connection& db, const QList<QUuid>& assetIDs)
{
    for (const QUuid& id : assetIDs)
        writeRow(db, id);
}

void SearchIndexer::reindex(db::Connection& db, const QUuid& libraryID)
{
    // A whole library reads each table once: the clips' fields in one
    // statement, the tag tables into memory, and the rowids already used.
    // The words are gathered on all cores; the rows are written in rowid order.
    struct Pending {
        QUuid id;
        qint64 rowid = 0;
        db::Row row;
        QStringList lineage;
        QString content;
    };
    LineageTable lineage(db, libraryID);
    ExistingRows existing;
    db.forEachRow(QStringLiteral("SELECT rowid, asset_uuid FROM asset_search"), {},
                  [&](const db::Row& row) { existing.insert(row.at<qint64>(0), row.at<QString>(1)); });
    std::vector<Pending> pending;
    db.forEachRow(kSourceSelect + QStringLiteral("WHERE a.library_id = ? AND a.deleted_at IS NULL"), db::args(libraryID), [&](const db::Row& row) {
        const QUuid id = row.at<QUuid>(0);
        pending.push_back({id, row.at<qint64>(14), row, lineage.wordsFor(id), {}});
    });
    QtConcurrent::blockingMap(pending, [](Pending& p) { p.content = contentOf(p.row, p.lineage); });
    // FTS5 buffers a transaction's rows only while their rowids ascend; in any
    // other order it flushes a segment per row, which costs several times more.
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.rowid < b.rowid; });
    // Rows of these clips left at other rowids (written before a renumbering) go first.
    QHash<QString, qint64> rowidOfClip;
    for (auto it = existing.cbegin(); it != existing.cend(); ++it)
        rowidOfClip.insert(it.value(), it.key());
    for (const Pending& p : pending) {
        const auto stale = rowidOfClip.constFind(uuidText(p.id));
        if (stale != rowidOfClip.cend() && *stale != p.rowid) {
            db.execute(QStringLiteral("DELETE FROM asset_search WHERE rowid = ?"), {*stale});
            existing.remove(*stale);
        }
    }
    for (const Pending& p : pending)
        replaceRow(db, p.id, p.rowid, p.content, &existing);
    qCInfo(log::searchIndex, "Reindexed %lld clips", static_cast<long long>(pending.size()));
}

QString SearchIndexer::fold(QStringView text)
{
    if (!mayNeedFolding(text))
        return text.toString();
    QString result;
    result.reserve(text.size() + 4);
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
