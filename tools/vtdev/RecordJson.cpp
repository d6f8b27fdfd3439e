/*
 * Builds the JSON that commands print for clips, tags and scans. The two record functions return
 * objects for the caller to print, while the scan summary is written to bytes here, because its
 * keys need an order that QJsonObject cannot hold.
 */
#include "RecordJson.h"

#include "catalogue/RecordMappings.h"
#include "platform/Identifiers.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>

namespace vt::dev {

QJsonObject listItemJson(const AssetListItem& item)
{
    QJsonObject object;
    object.insert(QStringLiteral("asset"), db::toJson(item.asset));
    // A default QJsonValue is null, not undefined, so the key stays in the object; inserting an
    // undefined value would remove it. The same holds for the two keys below.
    object.insert(QStringLiteral("media"), item.media ? QJsonValue(db::toJson(*item.media)) : QJsonValue());
    object.insert(QStringLiteral("capture"), item.capture ? QJsonValue(db::toJson(*item.capture)) : QJsonValue());
    object.insert(QStringLiteral("review"), item.review ? QJsonValue(db::toJson(*item.review)) : QJsonValue());
    return object;
}

QJsonObject tagSuggestionJson(const TagSuggestion& tag)
{
    return QJsonObject{
        {QStringLiteral("id"), uuidText(tag.id)},
        {QStringLiteral("canonicalKey"), tag.canonicalKey},
        {QStringLiteral("displayName"), tag.displayName},
        {QStringLiteral("kind"), toText(tag.kind)},
        {QStringLiteral("path"), QJsonArray::fromStringList(tag.path)},
        {QStringLiteral("usageCount"), tag.usageCount},
        {QStringLiteral("matchedAlias"), tag.matchedAlias ? QJsonValue(*tag.matchedAlias) : QJsonValue(QJsonValue::Null)},
    };
}

QByteArray summaryJson(const ScanSummary& summary)
{
    // QJsonObject keeps its keys sorted, so the order of the inserts below is lost; this list
    // carries the wanted order instead. A new count has to be added here as well: indexOf() gives
    // -1 for an unlisted key, which would rank it before "added".
    static const QStringList order{QStringLiteral("added"), QStringLiteral("relocated"), QStringLiteral("updated"),
                                   QStringLiteral("markedMissing"), QStringLiteral("unreadable"), QStringLiteral("unchanged"),
                                   QStringLiteral("undecodableNames")};
    QJsonObject object;
    object.insert(QStringLiteral("added"), double(summary.added));
    object.insert(QStringLiteral("relocated"), double(summary.relocated));
    object.insert(QStringLiteral("updated"), double(summary.updated));
    object.insert(QStringLiteral("markedMissing"), double(summary.markedMissing));
    object.insert(QStringLiteral("unreadable"), double(summary.unreadable));
    object.insert(QStringLiteral("unchanged"), double(summary.unchanged));
    object.insert(QStringLiteral("undecodableNames"), double(summary.undecodableNames));
    JsonWriter::Options options;
    options.layout = JsonWriter::Layout::compact;
    // Compares by place in the list: "relocated" (1) comes before "markedMissing" (3), though the
    // alphabet has them the other way round. The list is static, so the lambda can use it without
    // a capture.
    options.keyLess = [](const QString& a, const QString& b) { return order.indexOf(a) < order.indexOf(b); };
    return JsonWriter(options).write(object);
}

} // namespace vt::dev
