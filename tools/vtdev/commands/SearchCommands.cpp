/*
 * Shows how a search text is understood and what it finds in the catalogue. The query command only
 * parses: it builds a SearchQuery and prints its terms and filters with the SQL clause of each
 * filter, without opening the database. The search command builds the same SearchQuery, but uses
 * it to collect matching ids and then loads the list items for them. Both print JSON through the
 * helpers in vt::dev.
 */
#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "tags/SearchQuery.h"

#include <QJsonArray>

namespace {

using namespace vt;

// Turns a bound SQL argument into JSON by trying each type the value can hold in turn. A value
// that is none of the four falls through to null.
QJsonValue argumentJson(const db::SqlValue& value)
{
    if (const auto* i = std::get_if<qint64>(&value))
        return QJsonValue(*i);
    if (const auto* d = std::get_if<double>(&value))
        return QJsonValue(*d);
    if (const auto* s = std::get_if<QString>(&value))
        return QJsonValue(*s);
    // JSON has no byte type, so a blob is written as lowercase hex: the two bytes 0x01 0xAB become
    // "01ab".
    if (const auto* b = std::get_if<QByteArray>(&value))
        return QJsonValue(QString::fromLatin1(b->toHex()));
    return QJsonValue(QJsonValue::Null);
}

// query TEXT: the parsed text with the clause of each filter (null when it adds none).
int query(const QStringList& args)
{
    if (args.size() != 1)
        throw dev::UsageError{QStringLiteral("needs one TEXT")};
    // From here on the name query means this local object, which hides the function of the same
    // name.
    const SearchQuery query(args.first());
    QJsonArray filters;
    for (const SearchQuery::Filter& filter : query.filters) {
        QJsonObject line{{QStringLiteral("field"), toText(filter.field)},
                         {QStringLiteral("comparison"), toText(filter.comparison)},
                         {QStringLiteral("value"), filter.value}};
        if (const auto clause = SearchQuery::clause(filter)) {
            QJsonArray arguments;
            // The arguments keep the clause's order, because they belong to the placeholders in
            // its SQL by position.
            for (const db::SqlValue& value : clause->arguments)
                arguments.append(argumentJson(value));
            line.insert(QStringLiteral("clause"), QJsonObject{{QStringLiteral("sql"), clause->sql}, {QStringLiteral("arguments"), arguments}});
        } else {
            line.insert(QStringLiteral("clause"), QJsonValue(QJsonValue::Null));
        }
        filters.append(line);
    }
    dev::printJson(QJsonObject{{QStringLiteral("terms"), QJsonArray::fromStringList(query.terms)},
                               {QStringLiteral("excludedTerms"), QJsonArray::fromStringList(query.excludedTerms)},
                               {QStringLiteral("filters"), filters}});
    return 0;
}

VTDEV_COMMAND("query", "query TEXT                the parsed search text: terms, excluded terms and filters with their SQL clauses (JSON)", query);

VTDEV_COMMAND("search", "search [--library ID] TEXT   the clips the search text finds, newest first, at most 500 (JSON lines)",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  std::optional<QUuid> library;
                  // takeOption removes the option with its value, so the size check below counts
                  // the TEXT alone: "--library ID beach" leaves one argument. A text of several
                  // words has to be quoted by the shell to arrive as one.
                  if (const auto text = dev::takeOption(args, QStringLiteral("--library")))
                      library = dev::parseId(*text, "library");
                  if (args.size() != 1)
                      throw dev::UsageError{QStringLiteral("needs one TEXT")};
                  const SearchQuery query(args.first());
                  AppDatabase database(dev::catalogueFolder());
                  // As the grid loads: the match in one read, the list in a second.
                  std::optional<QSet<QUuid>> ids;
                  // ids stays unset when the query is empty, which differs from an empty set:
                  // unset means no match was run, empty means it ran and found nothing. Keep the
                  // two apart when changing this.
                  if (!query.isEmpty())
                      ids = database.pool->readSync([&](db::Connection& db) { return query.matchingAssetIDs(db, library); });
                  const auto items = database.pool->readSync([&](db::Connection& db) { return SearchQuery::fetchListItems(db, 500, library, ids); });
                  for (const AssetListItem& item : items)
                      dev::printJson(dev::listItemJson(item));
                  return 0;
              });

} // namespace
