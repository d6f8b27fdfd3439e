/*
 * Reads and changes the tags of the catalogue from the command line. The tags command takes its
 * first argument as a subcommand and hands the rest to a function or an inline branch. Subcommands
 * that change something get their repository from writingRepository, so that the clips' sidecars
 * follow, and check the ids they are given against the catalogue before the change. Where a change
 * reports a SidecarOutcome, that becomes the exit status. The seed command stands apart: it runs
 * the vocabulary seeder and then counts the built-in tags.
 */
#include "CatalogueArguments.h"
#include "Command.h"
#include "EditStatus.h"
#include "RecordJson.h"

#include "platform/Coro.h"

#include "catalogue/AppDatabase.h"
#include "catalogue/RecordMappings.h"
#include "sidecars/CatalogueSidecars.h"
#include "sidecars/SidecarWriter.h"
#include "platform/db/Record.h"
#include "tags/TagRepository.h"
#include "tags/TagVocabularySeeder.h"

#include <QJsonArray>

#include <qcoro/qcorotask.h>

#include <exception>

namespace {

// tags suggest TEXT [--lang CODE] [--limit N]: the ranked suggestions for typed text.
int suggest(QStringList args)
{
    // Both options are taken out before the arguments are counted, so they may stand before or
    // after the TEXT: "sky --limit 5" and "--limit 5 sky" both leave just "sky".
    const QString language = vt::dev::takeOption(args, QStringLiteral("--lang")).value_or(vt::TagRepository::currentLanguageCode());
    const QString limitText = vt::dev::takeOption(args, QStringLiteral("--limit")).value_or(QStringLiteral("12"));
    bool ok = false;
    // The default "12" goes through the same conversion as typed input. ok turns false for text
    // such as "abc" and for numbers too large for 64 bits; 0 is accepted, -1 is not.
    const qint64 limit = limitText.toLongLong(&ok);
    if (!ok || limit < 0)
        throw vt::dev::UsageError{QStringLiteral("--limit needs a whole number of at least 0")};
    if (args.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one TEXT")};

    // Opened only after the arguments have passed, so a usage mistake ends the command before it
    // touches the catalogue.
    vt::AppDatabase database(vt::dev::catalogueFolder());
    const QString typed = args.first();
    const auto suggestions = database.pool->readSync(
        [&](vt::db::Connection& db) { return vt::TagRepository::suggestions(db, language, typed, limit); });
    for (const auto& suggestion : suggestions)
        vt::dev::printJson(vt::dev::tagSuggestionJson(suggestion));
    return 0;
}

// tags of CLIP_ID...: the tags on every listed clip ("on": "all"), then those on some ("on": "some").
int tagsOf(const QStringList& args)
{
    if (args.isEmpty())
        throw vt::dev::UsageError{QStringLiteral("needs at least one CLIP_ID")};
    QList<QUuid> ids;
    // parseId checks only the form of an id. Unlike existingClips, this does not ask the catalogue
    // whether the clip is there.
    for (const QString& text : args)
        ids.append(vt::dev::parseId(text, "clip"));

    const vt::TagRepository repository{vt::AppDatabase(vt::dev::catalogueFolder())};
    const auto split = vt::blockingWait(repository.tagsForAssets(ids));
    // Both groups share one output format; the added "on" key is what tells a reader which group a
    // line came from.
    const auto print = [](const QList<vt::TagSuggestion>& tags, const QString& on) {
        for (const auto& tag : tags) {
            QJsonObject line = vt::dev::tagSuggestionJson(tag);
            line.insert(QStringLiteral("on"), on);
            vt::dev::printJson(line);
        }
    };
    print(split.onAll, QStringLiteral("all"));
    print(split.onSome, QStringLiteral("some"));
    return 0;
}

// The repository as the application builds it: with the catalogue's sidecar
// writer (CatalogueSidecars), so that tag changes reach the clips' sidecars.
vt::TagRepository writingRepository()
{
    // Both locals end with this function, so the returned repository and its writer must be able
    // to work without them. Callers reach the catalogue through the repository's own database
    // member.
    const vt::AppDatabase database(vt::dev::catalogueFolder());
    const vt::CatalogueSidecars sidecars(database);
    return vt::TagRepository(database, sidecars.makeWriter());
}

// The tag's id, checked against the catalogue (deleted tags included).
QUuid existingTag(const vt::TagRepository& repository, const QString& text)
{
    const QUuid id = vt::dev::parseId(text, "tag");
    // The id is the only condition, which is why a tag marked as deleted still counts as existing.
    // The count is 0 or more, and 0 becomes an Error instead of a UsageError: the id was well
    // formed, so the usage line would not help.
    const qint64 count = repository.database.pool->readSync(
        [&](vt::db::Connection& db) { return vt::db::fetchCount<vt::Tag>(db, QStringLiteral("id = ?"), vt::db::args(id)); });
    if (count == 0)
        throw vt::Error(QStringLiteral("No tag with the id %1.").arg(text));
    return id;
}

// Keeps the order of the texts and any duplicates. Callers run this before their first write, so
// that an id that fails the check stops the command with nothing changed.
QList<QUuid> existingClips(const vt::TagRepository& repository, const QStringList& texts)
{
    QList<QUuid> ids;
    for (const QString& text : texts)
        ids.append(vt::dev::existingClip(repository.database, text));
    return ids;
}

// Splits "A... -- B..." into its two non-empty halves.
std::pair<QStringList, QStringList> splitAtDashes(const QStringList& args, const QString& usage)
{
    // indexOf gives -1 without dashes and 0 when nothing stands before them; the second test
    // catches dashes at the very end. For "A B -- x" the index is 2 of 4 entries, giving {A, B}
    // and {x}. Only the first "--" splits, so a later one stays in the second half.
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    if (dashes <= 0 || dashes == args.size() - 1)
        throw vt::dev::UsageError{usage};
    return {args.mid(0, dashes), args.mid(dashes + 1)};
}

// tags create NAME: the tag the name stands for, created when there is none.
int create(const QStringList& args)
{
    if (args.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one NAME")};
    // Uses the writing repository like the other changes, although the printed tag may be one that
    // was there already.
    const vt::TagRepository repository = writingRepository();
    vt::dev::printJson(vt::db::toJson(vt::blockingWait(repository.resolveOrCreate(args.first()))));
    return 0;
}

// tags apply CLIP_ID... -- NAME...: resolves or creates each name and applies it
// to the clips as the tag editor does (one write per tag, then the refresh).
// A sidecar that could not be written stops nothing: the other tags are
// applied, and the first failure is told at the end.
int apply(const QStringList& args)
{
    const auto [clipTexts, names] = splitAtDashes(args, QStringLiteral("needs CLIP_ID... -- NAME..."));
    const vt::TagRepository repository = writingRepository();
    const QList<QUuid> clips = existingClips(repository, clipTexts);
    // Holds the outcome to report. It is replaced only while it still counts as a success, so with
    // results good, failure 1, failure 2 it ends as failure 1.
    vt::SidecarOutcome sidecars;
    for (const QString& name : names) {
        // Each name is resolved, written and refreshed before the next one starts. An exception at
        // the third name therefore leaves the first two applied and printed.
        const vt::Tag tag = vt::blockingWait(repository.resolveOrCreate(name));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // assignTag hands back the assets that refresh needs, so the write has to come first; the
        // refresh is awaited outside the write block.
        const QList<vt::Asset> assets = repository.database.pool->writeSync([&](vt::db::Connection& db) {
            return vt::TagRepository::assignTag(db, tag.id, clips, vt::TagSource::manual, now);
        });
        const vt::SidecarOutcome refreshed = vt::blockingWait(repository.refresh(assets));
        if (sidecars.succeeded())
            sidecars = refreshed;
        vt::dev::printJson(vt::db::toJson(tag));
    }
    return vt::dev::sidecarStatus(sidecars);
}

// tags remove CLIP_ID... -- TAG_ID
int remove(const QStringList& args)
{
    const auto [clipTexts, tagTexts] = splitAtDashes(args, QStringLiteral("needs CLIP_ID... -- TAG_ID"));
    // splitAtDashes already rejects an empty second half, so this catches two or more tag ids.
    if (tagTexts.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one TAG_ID after --")};
    const vt::TagRepository repository = writingRepository();
    const QList<QUuid> clips = existingClips(repository, clipTexts);
    // Clips and tag are both looked up before removeTag runs, so a wrong id in either half removes
    // nothing.
    const QUuid tag = existingTag(repository, tagTexts.first());
    return vt::dev::sidecarStatus(vt::blockingWait(repository.removeTag(tag, clips)));
}

VTDEV_COMMAND("tags",
              "tags suggest TEXT [--lang CODE] [--limit N] | tags of CLIP_ID... | tags create NAME | "
              "tags apply CLIP_ID... -- NAME... | tags remove CLIP_ID... -- TAG_ID | tags merge SOURCE_ID TARGET_ID | "
              "tags alias TAG_ID TEXT | tags parent TAG_ID PARENT_ID|--none   tag suggestions for typed text (JSON lines, "
              "ranked); the tags of clips, \"on\" all or some of them; tag changes (create and apply print the tags as JSON lines)",
              [](const QStringList& args) {
                  QStringList rest = args;
                  // takeFirst must not be called on an empty list. Without arguments sub is empty,
                  // matches no branch and reaches the UsageError at the end, which lists the
                  // subcommands.
                  const QString sub = rest.isEmpty() ? QString() : rest.takeFirst();
                  if (sub == QLatin1String("suggest"))
                      return suggest(rest);
                  if (sub == QLatin1String("of"))
                      return tagsOf(rest);
                  if (sub == QLatin1String("create"))
                      return create(rest);
                  if (sub == QLatin1String("apply"))
                      return apply(rest);
                  if (sub == QLatin1String("remove"))
                      return remove(rest);
                  if (sub == QLatin1String("merge")) {
                      if (rest.size() != 2)
                          throw vt::dev::UsageError{QStringLiteral("needs SOURCE_ID and TARGET_ID")};
                      const vt::TagRepository repository = writingRepository();
                      // The order matters: the first id is the source and the second the target,
                      // and merge takes them in the same order. Both must exist before it starts.
                      const QUuid source = existingTag(repository, rest.at(0));
                      const QUuid target = existingTag(repository, rest.at(1));
                      return vt::dev::sidecarStatus(vt::blockingWait(repository.merge(source, target)));
                  }
                  if (sub == QLatin1String("alias")) {
                      if (rest.size() != 2)
                          throw vt::dev::UsageError{QStringLiteral("needs TAG_ID and TEXT")};
                      const vt::TagRepository repository = writingRepository();
                      const QUuid tag = existingTag(repository, rest.at(0));
                      // addAlias takes the text first and the tag second, the reverse of the
                      // command line. It gives no sidecar outcome here, so the status is 0 unless
                      // something throws.
                      vt::blockingWait(repository.addAlias(rest.at(1), tag));
                      return 0;
                  }
                  if (sub == QLatin1String("parent")) {
                      if (rest.size() != 2)
                          throw vt::dev::UsageError{QStringLiteral("needs TAG_ID and PARENT_ID or --none")};
                      const vt::TagRepository repository = writingRepository();
                      const QUuid tag = existingTag(repository, rest.at(0));
                      // "--none" is compared before any parsing, because it stands in the place of
                      // an id and parseId would reject it. It yields an unset parent; anything
                      // else must be an existing tag.
                      const std::optional<QUuid> parent =
                          rest.at(1) == QLatin1String("--none") ? std::nullopt : std::optional(existingTag(repository, rest.at(1)));
                      vt::blockingWait(repository.setParent(parent, tag));
                      return 0;
                  }
                  throw vt::dev::UsageError{QStringLiteral("needs 'suggest', 'of', 'create', 'apply', 'remove', 'merge', 'alias' or 'parent'")};
              });

VTDEV_COMMAND("seed", "seed                      add the built-in tag vocabulary; prints the number of built-in tags held",
              [](const QStringList& args) {
                  if (!args.isEmpty())
                      throw vt::dev::UsageError{QStringLiteral("takes no arguments")};
                  const vt::TagVocabularySeeder seeder{vt::AppDatabase(vt::dev::catalogueFolder())};
                  // Waits until seeding is done, so that the count below includes what it has just
                  // added.
                  vt::blockingWait(seeder.seed());
                  // Counts the built-in tags present, not those added by this run: a second run
                  // that adds nothing prints the same number, not 0.
                  const qint64 builtin = seeder.database.pool->readSync(
                      [](vt::db::Connection& db) { return vt::db::fetchCount<vt::Tag>(db, QStringLiteral("is_builtin = 1")); });
                  vt::dev::printLine(QString::number(builtin));
                  return 0;
              });

} // namespace
