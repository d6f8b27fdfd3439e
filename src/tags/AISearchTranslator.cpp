/*
 * Turns a free-form description into tags the catalogue already has, using the language model only
 * to pick among them. translate() reads the most used tags, puts them into the request through
 * instructions(), and passes the reply through names() and matching(). The result is built from
 * the offered list, so a key the model makes up never becomes a tag.
 */
#include "tags/AISearchTranslator.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"

#include <QSet>

namespace vt {

namespace {

// The reply form asked for here is the one names() splits, so the two must change together.
const QString instructionsText = QStringLiteral(
    "You translate a phrase describing video footage into tag keys. The phrase may\n"
    "be in any language; the keys are English.\n"
    "\n"
    "Reply with nothing but a comma-separated list of keys taken verbatim from the\n"
    "list below. Never invent a key. If nothing fits, reply with an empty line.\n"
    "\n"
    "Each key is followed by its meaning in parentheses to help you match across\n"
    "languages:\n");

} // namespace

QString AISearchTranslator::instructions(const QList<TagSuggestion>& offered)
{
    QStringList entries;
    entries.reserve(offered.size());
    for (const TagSuggestion& tag : offered)
        entries.append(tag.canonicalKey + QStringLiteral(" (") + tag.displayName + QLatin1Char(')'));
    return instructionsText + entries.join(QStringLiteral(", "));
}

QStringList AISearchTranslator::names(const QString& reply)
{
    QStringList names;
    for (const QString& piece : reply.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Trimming can empty a piece that the split kept: "Beach, , SUNSET" gives "beach" and
        // "sunset", the blank middle piece being dropped below.
        const QString name = TextRules::trimmedOfWhiteSpace(piece).toLower();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

QList<TagSuggestion> AISearchTranslator::matching(const QList<TagSuggestion>& offered, const QStringList& names)
{
    const QSet<QString> named(names.cbegin(), names.cend());
    QList<TagSuggestion> tags;
    QSet<QUuid> taken;
    // Walking the offered tags rather than the names keeps their order, whatever order the model
    // replied in.
    for (const TagSuggestion& tag : offered)
        if (named.contains(tag.canonicalKey.toLower()) && !taken.contains(tag.id)) {
            taken.insert(tag.id);
            tags.append(tag);
        }
    return tags;
}

QCoro::Task<QList<TagSuggestion>> AISearchTranslator::translate(QString description) const
{
    // Everything the call needs is copied before the first suspension, so the
    // translator itself may go away while the call runs.
    const QString prompt = description;
    // Shares ownership of the model, which keeps it alive across both suspensions below.
    const auto model = this->model;
    const auto pool = tags.database.pool;
    if (!model || !model->isAvailable())
        co_return QList<TagSuggestion>{};

    QList<TagSuggestion> offered;
    try {
        const QString language = TagRepository::currentLanguageCode();
        // The task is named before it is awaited because GCC 12 destroys temporaries of a co_await
        // expression twice; the model request below does the same.
        auto read = pool->read([language](db::Connection& db) { return TagRepository::mostUsedTags(db, language, offeredTagLimit); });
        offered = co_await std::move(read);
    } catch (const std::exception& error) {
        qCCritical(log::aiSearch, "AI search could not read the tags in use: %s", qUtf8Printable(describe(error)));
        co_return QList<TagSuggestion>{};
    }
    if (offered.isEmpty())
        co_return QList<TagSuggestion>{};

    QString reply;
    try {
        auto request = askLanguageModel(model, instructions(offered), prompt);
        reply = co_await std::move(request);
    } catch (const std::exception& error) {
        qCInfo(log::aiSearch, "AI search unavailable: %s", qUtf8Printable(describe(error)));
        co_return QList<TagSuggestion>{};
    }

    const QStringList named = names(reply);
    QList<TagSuggestion> result = matching(offered, named);
    // Repeated names are counted too: "beach, beach" logs 2 names onto 1 tag.
    qCInfo(log::aiSearch, "AI search mapped %lld names onto %lld tags", qint64(named.size()), qint64(result.size()));
    co_return result;
}

} // namespace vt
