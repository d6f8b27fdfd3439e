/*
 * Brings the catalogue up to date with the vocabulary file in three stages: read the bytes, decode
 * them completely, then write. Decoding throws on the first layout fault, so a damaged file is
 * rejected before the write begins. The write makes two passes over the entries, the first giving
 * every key an id and the second linking children to parents, which lets the file list a child
 * before its parent. On a later launch the keys are found and their entries only supply ids for
 * the second pass.
 */
#include "tags/TagVocabularySeeder.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/Tag.h"
#include "platform/AppFolders.h"
#include "platform/Logging.h"
#include "platform/StoredText.h"
#include "platform/TextRules.h"
#include "platform/db/Record.h"
#include "tags/TagRepository.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace vt {

namespace {

// One decoded tag. The parent is held as a key, since ids are known only once the first pass of
// seedInside has gone through all entries.
struct Entry {
    QString key;
    TagKind kind = TagKind::subject;
    std::optional<QString> parent;
    QList<std::pair<QString, QString>> names;       // language, display name
    QList<std::pair<QString, QStringList>> aliases; // language, texts in file order
};

struct Document {
    qint64 version = 0;
    QList<Entry> tags;
};

// Being marked noreturn, it lets the decoders test a value and then use it directly, with no else
// branch or dummy return.
[[noreturn]] void layoutError(const QString& what)
{
    throw TagVocabularySeeder::FormatError(QStringLiteral("The tag vocabulary is damaged: %1.").arg(what));
}

QString requiredText(const QJsonObject& object, const QString& member, const QString& where)
{
    // The type is tested first because toString() gives an empty string for a missing member or
    // one of another type, which would pass for real text.
    const QJsonValue value = object.value(member);
    if (!value.isString())
        layoutError(QStringLiteral("%1 needs the text member “%2”").arg(where, member));
    return value.toString();
}

QJsonObject requiredObject(const QJsonObject& object, const QString& member, const QString& where)
{
    const QJsonValue value = object.value(member);
    if (!value.isObject())
        layoutError(QStringLiteral("%1 needs the object member “%2”").arg(where, member));
    return value.toObject();
}

Entry decodeEntry(const QJsonValue& value, qsizetype index)
{
    // Counted from 1 for the message: a fault in the first element of the list is reported as "tag
    // 1".
    const QString where = QStringLiteral("tag %1").arg(index + 1);
    if (!value.isObject())
        layoutError(QStringLiteral("%1 is no object").arg(where));
    const QJsonObject object = value.toObject();
    Entry entry;
    entry.key = requiredText(object, QStringLiteral("key"), where);
    // The member must be present as text, but a text that names no known kind falls back to
    // subject, so an unfamiliar kind does not reject the file.
    entry.kind = fromText<TagKind>(requiredText(object, QStringLiteral("kind"), where)).value_or(TagKind::subject);
    // A missing or null parent both mean a top-level tag; a number, list or object is a layout
    // fault.
    const QJsonValue parent = object.value(QStringLiteral("parent"));
    if (parent.isString())
        entry.parent = parent.toString();
    else if (!parent.isNull() && !parent.isUndefined())
        layoutError(QStringLiteral("%1 has a parent that is no text").arg(where));

    // Both "names" and "aliases" must be there even when a tag has none; an empty object satisfies
    // the check.
    const QJsonObject names = requiredObject(object, QStringLiteral("names"), where);
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (!it.value().isString())
            layoutError(QStringLiteral("%1 has a name that is no text").arg(where));
        entry.names.append({it.key(), it.value().toString()});
    }
    const QJsonObject aliases = requiredObject(object, QStringLiteral("aliases"), where);
    for (auto it = aliases.begin(); it != aliases.end(); ++it) {
        if (!it.value().isArray())
            layoutError(QStringLiteral("%1 has aliases that are no list").arg(where));
        QStringList texts;
        for (const QJsonValue& text : it.value().toArray()) {
            if (!text.isString())
                layoutError(QStringLiteral("%1 has an alias that is no text").arg(where));
            texts.append(text.toString());
        }
        entry.aliases.append({it.key(), texts});
    }
    return entry;
}

Document decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        layoutError(QStringLiteral("no valid JSON (%1)").arg(parseError.errorString()));
    if (!json.isObject())
        layoutError(QStringLiteral("the top level is no object"));
    const QJsonObject top = json.object();

    Document document;
    const QJsonValue version = top.value(QStringLiteral("version"));
    const double number = version.toDouble();
    // A whole number that fits a 64-bit integer, as the version must be.
    if (!version.isDouble() || !std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        layoutError(QStringLiteral("“version” needs a whole number"));
    // The checks above make this cast well defined: 1.5 fails the whole-number test, and the bound
    // of 9.2e18 lies just below the largest 64-bit integer, about 9.22e18. The version is only
    // logged and does not decide what gets seeded.
    document.version = static_cast<qint64>(number);

    const QJsonValue tags = top.value(QStringLiteral("tags"));
    if (!tags.isArray())
        layoutError(QStringLiteral("“tags” needs a list"));
    const QJsonArray array = tags.toArray();
    for (qsizetype i = 0; i < array.size(); ++i)
        document.tags.append(decodeEntry(array.at(i), i));
    return document;
}

void seedInside(db::Connection& db, const Document& document, const QDateTime& now)
{
    QHash<QString, QUuid> idsByKey;
    for (const Entry& entry : document.tags) {
        // There is no condition on deleted_at, so a soft-deleted tag still counts as present. It
        // is not created again, and like every tag found here it gets no names or aliases from the
        // file.
        const auto existing = db.fetchValue<QUuid>(QStringLiteral("SELECT id FROM tag WHERE canonical_key = ?"), db::args(entry.key));
        if (existing) {
            idsByKey.insert(entry.key, *existing);
            continue;
        }
        Tag tag;
        tag.id = QUuid::createUuid();
        tag.canonicalKey = entry.key;
        tag.kind = entry.kind;
        tag.isBuiltin = true;
        tag.createdAt = now;
        tag.updatedAt = now;
        db::insert(db, tag);
        idsByKey.insert(entry.key, tag.id);
        // The name and alias rows carry the new tag's id. Conflict::ignore skips a row that
        // clashes with one already stored, where an error would undo the whole write. Aliases are
        // folded before they are stored, so two spellings in the file can end up as the same text.
        for (const auto& [language, name] : entry.names)
            db::insert(db, TagLocalization{tag.id, language, name}, db::Conflict::ignore);
        for (const auto& [language, texts] : entry.aliases)
            for (const QString& text : texts)
                db::insert(db, TagAlias{tag.id, language, TextRules::fold(text)}, db::Conflict::ignore);
    }

    // Runs only after every entry has its id, whether found or newly made.
    for (const Entry& entry : document.tags) {
        if (!entry.parent)
            continue;
        const auto child = idsByKey.constFind(entry.key);
        const auto parent = idsByKey.constFind(*entry.parent);
        // The map holds only keys listed in the file, so a parent key the file does not define
        // leaves the child as it is, even if the catalogue has a tag with that key.
        if (child == idsByKey.cend() || parent == idsByKey.cend())
            continue;
        // The user may have filed the parent under the child; filing the child
        // there as well would close a loop in the hierarchy.
        if (TagRepository::chainReaches(db, *parent, *child)) {
            qCWarning(log::vocabulary, "Left %s unfiled: filing it under %s would close a loop", qUtf8Printable(entry.key),
                      qUtf8Printable(*entry.parent));
            continue;
        }
        // The condition on parent_id keeps a filing that already exists, such as one the user
        // made. The loop check above uses the same connection, so it also sees the parents set
        // earlier in this pass.
        db.execute(QStringLiteral("UPDATE tag SET parent_id = ? WHERE id = ? AND parent_id IS NULL"), db::args(*parent, *child));
    }
}

} // namespace

QString TagVocabularySeeder::vocabularyFile()
{
    return QDir(platform::resourcesFolder()).filePath(QStringLiteral("tag-vocabulary.json"));
}

QCoro::Task<void> TagVocabularySeeder::seed() const
{
    const std::shared_ptr<db::DatabasePool> pool = database.pool; // the caller's value may go before this task ends
    const QString path = vocabularyFile();
    if (!QFileInfo(path).isFile()) {
        qCCritical(log::vocabulary, "tag-vocabulary.json missing from the bundle");
        co_return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError(QStringLiteral("The tag vocabulary couldn’t be read: %1").arg(file.errorString()));
    // readAll() returns whatever it got and reports no failure itself; without the error test
    // below, a read that broke off would look like a complete but damaged file.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FormatError(QStringLiteral("The tag vocabulary couldn’t be read: %1").arg(file.errorString()));
    const Document document = decode(bytes);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The write owns copies of the document and the time, and all tags it adds share that one time
    // as createdAt and updatedAt.
    QCoro::Task<void> write = pool->write([document, now](db::Connection& db) { seedInside(db, document, now); });
    co_await write;
    // Reached only when the write has succeeded. The number is that of the entries in the file,
    // including those the catalogue already held.
    qCInfo(log::vocabulary, "Vocabulary seeded: %lld built-in tags (version %lld)", static_cast<long long>(document.tags.size()),
           static_cast<long long>(document.version));
}

} // namespace vt
