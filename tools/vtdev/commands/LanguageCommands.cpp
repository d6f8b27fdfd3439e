/*
 * Puts one typed text through a tag or title suggestion and prints what comes back. A shared
 * helper first takes the options off the arguments, sets the locale and chooses the language
 * model. The command then builds its service around that model and blocks until the answer is
 * there. Since the model can be given a fixed reply, a run can be repeated with the same model
 * output. Finding nothing is not an error: nothing is printed and the exit code is 0.
 */
#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "platform/Coro.h"
#include "platform/Identifiers.h"
#include "platform/LanguageModel.h"
#include "tags/AISearchTranslator.h"
#include "tags/CollectionTitleGenerator.h"
#include "tags/TagRepository.h"
#include "tags/TagSimilarity.h"
#include "support/ScriptedBackends.h"

#include <QJsonArray>
#include <QLocale>

#include <qcoro/qcorotask.h>

namespace {

// The options every language command takes: the user's language, and a model
// that replies one fixed text (without it there is no model, as shipped).
QString takeCommonOptions(QStringList& args, std::shared_ptr<vt::LanguageModel>& model)
{
    // The default locale is global to the process, so it has to be set before a service that may
    // depend on it is built. Without the option the locale stays as it was.
    if (const auto language = vt::dev::takeOption(args, QStringLiteral("--lang")))
        QLocale::setDefault(QLocale(*language));
    // Set in any case, so that the callers can pass the model on without checking for null.
    model = std::make_shared<vt::UnavailableLanguageModel>();
    if (const auto reply = vt::dev::takeOption(args, QStringLiteral("--model-reply"))) {
        auto scripted = std::make_shared<vt::ScriptedLanguageModel>();
        scripted->answerOtherwise(vt::ScriptedLanguageModel::Answer::text(*reply));
        model = std::move(scripted);
    }
    // Checked last, when both options are gone from the list. A text of several words has to
    // arrive as one quoted argument: red car without quotes counts as two and is refused.
    if (args.size() != 1)
        throw vt::dev::UsageError{QStringLiteral("needs exactly one TEXT")};
    return args.first();
}

VTDEV_COMMAND("similar",
              "similar TEXT [--lang CODE] [--model-reply REPLY]   the existing tag a typed word may stand for, as JSON "
              "(tag, similarity, reason), or nothing",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  std::shared_ptr<vt::LanguageModel> model;
                  const QString typed = takeCommonOptions(args, model);
                  // Word embeddings are passed in as unavailable, so a candidate has to come from
                  // the stored tags and the model, whatever the machine offers.
                  const vt::TagSimilarity similarity(vt::TagRepository(vt::AppDatabase(vt::dev::catalogueFolder())), model,
                                                     std::make_shared<vt::UnavailableWordEmbeddings>());
                  const auto candidate = vt::blockingWait(similarity.candidate(typed));
                  if (candidate)
                      vt::dev::printJson(QJsonObject{
                          {QStringLiteral("tag"), vt::dev::tagSuggestionJson(candidate->tag)},
                          {QStringLiteral("similarity"), candidate->similarity},
                          {QStringLiteral("reason"), vt::toText(candidate->reason)},
                      });
                  return 0;
              });

VTDEV_COMMAND("describe",
              "describe TEXT [--lang CODE] [--model-reply REPLY]   the tags the language model finds for a described scene "
              "(JSON lines, most used first)",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  std::shared_ptr<vt::LanguageModel> model;
                  const QString description = takeCommonOptions(args, model);
                  const vt::AISearchTranslator translator(vt::TagRepository(vt::AppDatabase(vt::dev::catalogueFolder())), model);
                  // The tags are printed in the order translate() returns them, one object a line;
                  // no sorting is done here.
                  for (const auto& tag : vt::blockingWait(translator.translate(description)))
                      vt::dev::printJson(vt::dev::tagSuggestionJson(tag));
                  return 0;
              });

VTDEV_COMMAND("title",
              "title TEXT [--lang CODE] [--model-reply REPLY]   the proposed name for a search saved as a collection, or nothing",
              [](const QStringList& arguments) {
                  QStringList args = arguments;
                  std::shared_ptr<vt::LanguageModel> model;
                  const QString searchText = takeCommonOptions(args, model);
                  // This command needs only the model. It opens no database and so runs without a
                  // catalogue.
                  const vt::CollectionTitleGenerator generator(model);
                  // The title is printed as plain text, where the other two commands print JSON.
                  if (const auto title = vt::blockingWait(generator.suggestTitle(searchText)))
                      vt::dev::printLine(*title);
                  return 0;
              });

} // namespace
