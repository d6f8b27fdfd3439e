#include "RecordJson.h"

#include "catalogue/RecordMappings.h"

namespace vt::dev {

QJsonObject listItemJson(const AssetListItem& item)
{
    QJsonObject object;
    object.insert(QStringLiteral("asset"), db::toJson(item.asset));
    object.insert(QStringLiteral("media"), item.media ? QJsonValue(db::toJson(*item.media)) : QJsonValue());
    object.insert(QStringLiteral("capture"), item.capture ? QJsonValue(db::toJson(*item.capture)) : QJsonValue());
    object.insert(QStringLiteral("review"), item.review ? QJsonValue(db::toJson(*item.review)) : QJsonValue());
    return object;
}

} // namespace vt::dev
