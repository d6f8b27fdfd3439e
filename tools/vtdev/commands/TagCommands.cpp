#include "Command.h"

#include "platform/Coro.h"

#include "catalogue/AppDatabase.h"
#include "platform/Identifiers.h"
#include "tags/TagRepository.h"

#include <QJsonArray>

#include <qcoro/qcorotask.h>

#include <exception>

namespace {

QJsonObject suggestionJson(const vt::TagSuggestion& tag)
{
    return QJsonObject{
        {QStringLiteral("id"), vt::uuidText(tag.id)},
        {QStringLiteral("canonicalKey"), tag.canonicalKey},
        {QStringLiteral("displayName"), tag.displayName},
        {QStringLiteral("kind"), vt::toText(tag.kind)},
        {QStringLiteral("path"), QJsonArray::fromStringList(tag.path)},
        {QStringLiteral("usageCount"), tag.usageCount},
        {QStringLiteral("matchedAlias"), tag.matchedAlias ? QJsonValue(*tag.matchedAlias) : QJsonValue(QJsonValue::Null)},
    };
}

// tags suggest TEXT [--lang CODE] [--limit N]: the ranked suggestions for typed text.
int suggest(QStringList args)
{
    const QString language = vt::dev::takeOption(args, QStringLiteral("--lang")).value_or(vt::TagRepository::currentLanguageCode());
    const QString limitText = vt::dev::takeOption(args, QStringLiteral("--limit")).value_or(QStringLiteral("12"));
    bool ok = false;
    const qint64 limit = limitText.toLongLong(&ok);
    if (!ok || limit < 0)
        throw vt::dev::UsageError{QStringLiteral("--limit needs a whole number of at least 0")};
    if (args.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one TEXT")};

    vt::AppDatabase database;
    const QString typed = args.first();
    const auto suggestions = database.writer->readSync(
        [&](vt::db::Connection& db) { return vt::TagRepository::suggestions(db, language, typed, limit); });
    for (const auto& suggestion : suggestions)
        vt::dev::printJson(suggestionJson(suggestion));
    return 0;
}

// tags of CLIP_ID...: the tags on every listed clip ("on": "all"), then those on some ("on": "some").
int tagsOf(const QStringList& args)
{
    if (args.isEmpty())
        throw vt::dev::UsageError{QStringLiteral("needs at least one CLIP_ID")};
    QList<QUuid> ids;
    for (const QString& text : args) {
        const auto id = vt::uuidFromText(text);
        if (!id)
            throw vt::dev::UsageError{QStringLiteral("not a clip id: %1").arg(text)};
        ids.append(*id);
    }

    const vt::TagRepository repository{vt::AppDatabase()};
    const auto split = vt::blockingWait(repository.tagsForAssets(ids));
    const auto print = [](const QList<vt::TagSuggestion>& tags, const QString& on) {
        for (const auto& tag : tags) {
            QJsonObject line = suggestionJson(tag);
            line.insert(QStringLiteral("on"), on);
            vt::dev::printJson(line);
        }
    };
    print(split.onAll, QStringLiteral("all"));
    print(split.onSome, QStringLiteral("some"));
    return 0;
}

VTDEV_COMMAND("tags",
              "tags suggest TEXT [--lang CODE] [--limit N] | tags of CLIP_ID...   tag suggestions for typed text (JSON lines, "
              "ranked); the tags of clips, \"on\" all or some of them",
              [](const QStringList& args) {
                  QStringList rest = args;
                  const QString sub = rest.isEmpty() ? QString() : rest.takeFirst();
                  if (sub == QLatin1String("suggest"))
                      return suggest(rest);
                  if (sub == QLatin1String("of"))
                      return tagsOf(rest);
                  throw vt::dev::UsageError{QStringLiteral("needs 'suggest' or 'of'")};
              });

} // namespace
