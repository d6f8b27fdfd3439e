/*
 * Builds one SELECT that joins a clip to its one-to-one rows, then cuts each result row back into
 * records by column position. The head and the decoder walk the parts in the same order (media,
 * capture, review), so both must be given the same includes; the fetching function passes one
 * value to both.
 */
#include "catalogue/AssetListItemRequest.h"

#include "catalogue/RecordMappings.h"

namespace vt {

namespace {

template <typename R>
int columnCount()
{
    // Stands for the width of the table's `*` in the SELECT, so table and record must have the
    // same number of columns: one more in the table would shift every part after it.
    return int(db::RecordTraits<R>::columns().size());
}

// A joined part is present when its key column is not NULL (the key is NOT
// NULL in every table, so NULL means the left join found no row).
template <typename R>
std::optional<R> decodePart(const db::Row& row, int from)
{
    // `from` is the part's first column, so the key has to come first in each joined table.
    if (db::isNull(row.value(from)))
        return std::nullopt;
    return db::decode<R>(row, from, from + columnCount<R>());
}

} // namespace

QString assetListSelect(const AssetListIncludes& includes)
{
    QString columns = QStringLiteral("\"asset\".*");
    QString joins;
    const auto add = [&](bool included, const char* table) {
        if (!included)
            return;
        columns += QStringLiteral(", \"%1\".*").arg(QLatin1String(table));
        joins += QStringLiteral(" LEFT JOIN \"%1\" ON \"%1\".\"asset_id\" = \"asset\".\"id\"").arg(QLatin1String(table));
    };
    add(includes.media, "asset_media");
    add(includes.capture, "asset_capture");
    add(includes.review, "asset_review");
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM \"asset\"") + joins;
}

AssetListItem decodeAssetListItem(const db::Row& row, const AssetListIncludes& includes)
{
    // Start of the next part, moved on only past parts that were selected: with media left out,
    // the capture columns begin right after the clip's own.
    int from = columnCount<Asset>();
    AssetListItem item{db::decode<Asset>(row, 0, from), std::nullopt, std::nullopt, std::nullopt};
    if (includes.media) {
        item.media = decodePart<AssetMedia>(row, from);
        from += columnCount<AssetMedia>();
    }
    if (includes.capture) {
        item.capture = decodePart<AssetCapture>(row, from);
        from += columnCount<AssetCapture>();
    }
    if (includes.review)
        item.review = decodePart<AssetReview>(row, from);
    return item;
}

QList<AssetListItem> fetchAssetListItems(db::Connection& db, const QString& tail, const db::Arguments& arguments,
                                         const AssetListIncludes& includes)
{
    QList<AssetListItem> items;
    // `tail` goes in as SQL text after one space; the values for its placeholders travel in
    // `arguments`.
    db.forEachRow(assetListSelect(includes) + QLatin1Char(' ') + tail, arguments,
                  [&](const db::Row& row) { items.append(decodeAssetListItem(row, includes)); });
    return items;
}

} // namespace vt
