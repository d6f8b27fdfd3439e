// Tag suggestions from the image classifier for a selection of clips.

#include "CatalogueArguments.h"
#include "Command.h"
#include "RecordJson.h"

#include "catalogue/AppDatabase.h"
#include "ingest/ThumbnailStore.h"
#include "platform/Coro.h"
#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "tags/TagRepository.h"
#include "tags/VisionTagSuggester.h"
#include "support/ScriptedBackends.h"

#include <QJsonArray>
#include <QLocale>

#include <qcoro/qcorotask.h>

namespace {

// The two optional parts are written as null when unset, so each line has the same four keys and a
// reader can tell a match with an existing tag from a proposed new name.
QJsonObject suggestionJson(const vt::VisionSuggestion& suggestion)
{
    return QJsonObject{
        {QStringLiteral("label"), suggestion.label},
        {QStringLiteral("confidence"), suggestion.confidence},
        {QStringLiteral("existingTag"), suggestion.existingTag ? QJsonValue(vt::dev::tagSuggestionJson(*suggestion.existingTag)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("newTagName"), suggestion.newTagName ? QJsonValue(*suggestion.newTagName) : QJsonValue(QJsonValue::Null)},
    };
}

// "sky=0.9,dog=0.41": what a classifier that answers every thumbnail alike finds, in this order.
QList<vt::ImageClassification> parseLabels(const QString& text)
{
    QList<vt::ImageClassification> labels;
    // Empty parts are skipped, so a doubled or trailing comma does no harm: "sky=0.9,,dog=0.41,"
    // gives two labels.
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The last equals sign separates the confidence, so a label may contain one itself:
        // "a=b=0.5" gives the label "a=b" with 0.5.
        const qsizetype equals = item.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        // ok stays false when there is no equals sign or no label before it, since toFloat is then
        // not called, so one test covers these and a malformed number. toFloat reads a decimal
        // point whatever language --lang sets.
        const float confidence = equals > 0 ? item.mid(equals + 1).toFloat(&ok) : 0.0F;
        if (!ok)
            throw vt::dev::UsageError{QStringLiteral("--labels needs LABEL=CONFIDENCE pairs, not: %1").arg(item)};
        labels.append({item.left(equals), confidence});
    }
    return labels;
}

// suggest CLIP_ID...: the suggestions for the selection, as the tag editor would show them.
int suggestFromImages(const QStringList& arguments)
{
    QStringList args = arguments;
    // Sets the default locale for the whole process, so it has to happen before the suggester is
    // built and run.
    if (const auto language = vt::dev::takeOption(args, QStringLiteral("--lang")))
        QLocale::setDefault(QLocale(*language));
    // Without the options there is neither, as shipped.
    std::shared_ptr<vt::ImageClassifier> classifier = std::make_shared<vt::UnavailableImageClassifier>();
    // Classifier and model are replaced independently, each by its own option, so either can be
    // scripted while the other stays unavailable.
    std::shared_ptr<vt::LanguageModel> model = std::make_shared<vt::UnavailableLanguageModel>();
    if (const auto labels = vt::dev::takeOption(args, QStringLiteral("--labels"))) {
        auto scripted = std::make_shared<vt::ScriptedImageClassifier>();
        scripted->answerOtherwise(parseLabels(*labels));
        classifier = std::move(scripted);
    }
    if (const auto reply = vt::dev::takeOption(args, QStringLiteral("--model-reply"))) {
        auto scripted = std::make_shared<vt::ScriptedLanguageModel>();
        scripted->answerOtherwise(vt::ScriptedLanguageModel::Answer::text(*reply));
        model = std::move(scripted);
    }
    // Checked only after all three options are taken out, because what is left is read as clip
    // ids. An option given twice would leave its second copy here and fail in parseId.
    if (args.isEmpty())
        throw vt::dev::UsageError{QStringLiteral("needs at least one CLIP_ID")};
    QList<QUuid> ids;
    for (const QString& text : args)
        ids.append(vt::dev::parseId(text, "clip"));

    // The ThumbnailStore is a temporary that ends with this statement, while its loader is used in
    // the wait below, so the loader must not depend on the store object.
    const vt::VisionTagSuggester suggester{vt::TagRepository{vt::AppDatabase(vt::dev::catalogueFolder())},
                                           vt::ThumbnailStore(vt::dev::catalogueFolder()).thumbnailLoader(), classifier, model};
    for (const auto& suggestion : vt::blockingWait(suggester.suggestionsForAssets(ids)))
        vt::dev::printJson(suggestionJson(suggestion));
    return 0;
}

} // namespace

// A top-level command of its own, separate from "tags suggest": that one ranks tags for typed
// text, this one starts from clips.
VTDEV_COMMAND("suggest",
              "suggest CLIP_ID... [--labels LABEL=CONFIDENCE,...] [--lang CODE] [--model-reply REPLY]   tag suggestions "
              "from the image classifier for up to 12 clips (JSON lines, highest confidence first); --labels makes a "
              "classifier that finds these labels on every stored thumbnail (without it there is none, as shipped)",
              suggestFromImages);
