/*
 * Loads a library's live clips into compact records and decides which found files must be read
 * again. readKnownClips() fills the records and the shared path buffer in one query, then builds
 * the path table that needsRead() looks files up in. A stored value of the wrong form throws a
 * DecodingError instead of being replaced by a default.
 */
#include "scanning/KnownClips.h"

#include "scanning/FoundFileList.h"
#include "scanning/ReadingOnce.h"

#include "catalogue/RecordMappings.h"
#include "platform/DateFormats.h"
#include "platform/Logging.h"
#include "platform/StoredText.h"
#include "platform/db/DatabaseError.h"

#include <optional>

namespace vt {

namespace {

// A stored date, read without building a row: the catalogue's date text, or
// seconds since 1970 for rows written by hand.
std::optional<qint64> storedMsecs(const db::Connection::StatementRow& row, int column)
{
    using Kind = db::Connection::StatementRow::Kind;
    const Kind type = row.kind(column);
    std::optional<QDateTime> date;
    if (type == Kind::text) {
        const QByteArrayView text = row.text(column);
        char16_t wide[32];
        // A longer text leaves the date empty and so ends in the error below.
        if (text.size() <= qsizetype(std::size(wide))) {
            // Widens byte by byte into the stack buffer, which spares a string per row; the
            // unsigned cast keeps bytes above 127 from being sign-extended.
            for (qsizetype i = 0; i < text.size(); ++i)
                wide[i] = static_cast<unsigned char>(text[i]);
            date = parseDatabaseDate(QStringView(wide, text.size()));
        }
    } else if (type == Kind::integer) {
        date = dateFromEpochSeconds(double(row.integer(column)));
    } else if (type == Kind::real) {
        date = dateFromEpochSeconds(row.real(column));
    } else if (type == Kind::null) {
        // Null is a valid "no date", unlike the other values that give none.
        return std::nullopt;
    }
    if (!date)
        throw db::DecodingError(QStringLiteral("could not decode file_mtime: the stored value has the wrong form"));
    return date->toMSecsSinceEpoch();
}

AssetAvailability storedAvailability(QByteArrayView text)
{
    for (const auto& [value, name] : StoredText<AssetAvailability>::cases)
        if (text == QByteArrayView(name))
            return value;
    throw db::DecodingError(QStringLiteral("could not decode availability: the stored value has the wrong form"));
}

} // namespace

QString LibraryScanner::KnownClips::liveClips()
{
    return QStringLiteral("library_id = ? AND deleted_at IS NULL");
}

bool LibraryScanner::KnownClips::looksUnchanged(const Clip& known, const FoundFileList& files, qsizetype file)
{
    // A clip without a stored date never counts as unchanged, even when the sizes match.
    if (known.fileSize != files.fileSize(file) || !known.hasModified)
        return false;
    // With the borrowed date the difference is 0, so size alone decides.
    const qint64 fileDate = files.modifiedMsecs(file).value_or(known.modified);
    // Strictly below one second: 10000 against 10999 passes, 10000 against 11000 does not.
    return qAbs(fileDate - known.modified) < 1000;
}

bool LibraryScanner::KnownClips::needsRead(const FoundFileList& files, qsizetype file) const
{
    // Clips marked pathTaken are not in the table, so a file is compared with the clip that holds
    // the path, or read if there is none.
    const qsizetype known = atPath(files.relativePathBytes(file));
    return known < 0 || !looksUnchanged((*this)[known], files, file);
}

LibraryScanner::KnownClips LibraryScanner::readKnownClips(Core& core, const QUuid& libraryID)
{
    // One pass over the library's rows, each kept as a few numbers and its path's bytes.
    KnownClips known = core.database.pool->readSync([&](db::Connection& db) {
        const ReadingOnce once(db);
        KnownClips read;
        // The column numbers used in the callback follow the order of this SELECT list, so both
        // must change together.
        db.forEachStatementRow(
            QStringLiteral("SELECT id, relative_path, file_size, file_mtime, availability, path_taken FROM asset WHERE ") + KnownClips::liveClips(),
            db::args(libraryID), [&](const db::Connection::StatementRow& row) {
                const std::optional<QUuid> id = row.uuid(0);
                if (!id)
                    throw db::DecodingError(QStringLiteral("could not decode id: the stored value has the wrong form"));
                const QByteArrayView path = row.text(1);
                const std::optional<qint64> modified = storedMsecs(row, 3);
                KnownClips::Clip clip;
                clip.id = *id;
                // Taken before the path is appended below, so it marks where this clip's bytes
                // begin.
                clip.pathOffset = read.paths.size();
                clip.pathLength = qint32(path.size());
                clip.fileSize = row.integer(2);
                clip.hasModified = modified.has_value();
                clip.modified = modified.value_or(0);
                clip.availability = storedAvailability(row.text(4));
                clip.pathTaken = row.integer(5) != 0;
                read.paths.append(path);
                read.clips.push_back(clip);
            });
        return read;
    });
    // Needed before any lookup, even with no clips: find() derives its mask from the table size,
    // and an empty library still gets 16 free slots. The capacity is at least twice the clip count
    // (100 clips give 256), so probing always meets a free slot and ends.
    known.index();
    return known;
}

} // namespace vt
