/*
 * Proposes tags for selected clips from what an image classifier sees in their thumbnails. For
 * each clip the labels are found on a worker thread, filtered and renamed by a mapping file, and
 * matched with existing tags; a name without a tag becomes a new one, translated by the language
 * model where possible. The results of all clips are then merged by label and sorted by
 * confidence. The coroutines copy the suggester into a local before they first suspend, because
 * the caller's object may be gone when they resume.
 */
#include "tags/VisionTagSuggester.h"

#include "platform/AppFolders.h"
#include "platform/Identifiers.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "platform/UserLanguage.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QtConcurrent>

#include <algorithm>
#include <mutex>

namespace vt {

namespace {

const QString mappingFileName = QStringLiteral("vision-tag-mapping.json");

// An empty list gives an empty set, while a value that is no list, or has one element that is no
// text, gives nullopt. decodeMapping relies on that difference to reject a malformed file yet
// accept an empty list.
std::optional<QSet<QString>> decodeLabelSet(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QSet<QString> labels;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        labels.insert(element.toString());
    }
    return labels;
}

std::optional<QHash<QString, QString>> decodeLabelMap(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    QHash<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

/// The classification of one thumbnail, on a worker thread.
QList<VisionTagSuggester::Finding> classifyNow(const VisionTagSuggester::ThumbnailLoader& thumbnails,
                                               const std::shared_ptr<ImageClassifier>& classifier, const QUuid& assetID,
                                               double minimumConfidence)
{
    QList<VisionTagSuggester::Finding> findings;
    // Without a classifier nothing can be found; that is the normal state, not a failure.
    if (!classifier || !classifier->isAvailable() || !thumbnails)
        return findings;
    // A clip whose thumbnail is missing or a null image has no findings, just like a clip in which
    // nothing was recognised.
    const std::optional<QImage> thumbnail = thumbnails(assetID);
    if (!thumbnail || thumbnail->isNull())
        return findings;

    QList<ImageClassification> labels;
    try {
        labels = classifier->classify(*thumbnail);
    } catch (const std::exception& error) {
        // The failure ends here as an empty result, so suggestionsForAssets simply moves on to the
        // next clip.
        qCCritical(log::visionTags, "Image classification failed for %s: %s", qUtf8Printable(uuidText(assetID)),
                   qUtf8Printable(describe(error)));
        return findings;
    }
    for (const ImageClassification& label : labels) {
        const double confidence = label.confidence; // widened as the classifier's own precision
        // The minimum is inclusive: with 0.5 as the limit, a label at exactly 0.5 stays. The
        // classifier's order is kept.
        if (confidence >= minimumConfidence)
            findings.append({label.identifier, confidence});
    }
    return findings;
}

} // namespace

VisionTagSuggester::TooManyClipsError::TooManyClipsError()
    : Error(QCoreApplication::translate("VisionTagSuggester", "Select 12 clips or fewer"))
{
}

// The file is read on the first call and the outcome kept for the life of the process. That
// includes a failure: an empty mapping is not tried again. call_once makes simultaneous first
// calls wait for the one load.
const std::optional<VisionTagSuggester::Mapping>& VisionTagSuggester::mapping()
{
    static std::once_flag once;
    static std::optional<Mapping> loaded;
    std::call_once(once, [] { loaded = loadMapping(); });
    return loaded;
}

std::optional<VisionTagSuggester::Mapping> VisionTagSuggester::loadMapping()
{
    return loadMapping(QDir(platform::resourcesFolder()).filePath(mappingFileName));
}

std::optional<VisionTagSuggester::Mapping> VisionTagSuggester::loadMapping(const QString& path)
{
    std::optional<Mapping> mapping;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        mapping = decodeMapping(file.readAll());
    // A file that cannot be opened and one that cannot be decoded both arrive here as an empty
    // mapping and share this log line.
    if (!mapping)
        qCCritical(log::visionTags, "vision-tag-mapping.json missing or unreadable");
    return mapping;
}

// All or nothing: each member read here must be present with the right type, else there is no
// mapping at all. A missing member reads as an undefined value and so fails its type test.
std::optional<VisionTagSuggester::Mapping> VisionTagSuggester::decodeMapping(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    const QJsonValue minimumConfidence = root.value(QLatin1String("minimumConfidence"));
    if (!minimumConfidence.isDouble())
        return std::nullopt;
    const auto ignore = decodeLabelSet(root.value(QLatin1String("ignore")));
    const auto map = decodeLabelMap(root.value(QLatin1String("map")));
    const QJsonValue candidates = root.value(QLatin1String("newTagCandidates"));
    if (!ignore || !map || !candidates.isObject())
        return std::nullopt;
    const auto candidateLabels = decodeLabelSet(candidates.toObject().value(QLatin1String("labels")));
    if (!candidateLabels)
        return std::nullopt;

    Mapping mapping;
    mapping.minimumConfidence = minimumConfidence.toDouble();
    mapping.ignore = *ignore;
    mapping.map = *map;
    mapping.newTagCandidates.labels = *candidateLabels;
    return mapping;
}

QCoro::Task<QList<VisionTagSuggester::Finding>> VisionTagSuggester::classify(QUuid assetID, double minimumConfidence) const
{
    // The worker gets copies of the loader and the shared classifier instead of `this`, so it
    // stays valid even if the suggester is destroyed while the classification runs.
    const ThumbnailLoader load = thumbnails;
    const std::shared_ptr<ImageClassifier> images = classifier;
    QFuture<QList<Finding>> future = QtConcurrent::run(
        [load, images, assetID, minimumConfidence] { return classifyNow(load, images, assetID, minimumConfidence); });
    QList<Finding> findings = co_await future;
    co_return findings;
}

// Takes the findings in the order given and stops once `limit` suggestions exist; labels that
// yield nothing do not count towards it. The limit therefore keeps the first usable findings, and
// the sort at the end only orders those kept.
QCoro::Task<QList<VisionSuggestion>> VisionTagSuggester::suggestions(QList<Finding> findings, Mapping mapping, qsizetype limit) const
{
    const VisionTagSuggester self = *this;
    const QList<Finding> labels = std::move(findings);
    const Mapping rules = std::move(mapping);
    QList<VisionSuggestion> result;
    if (limit <= 0)
        co_return result;

    QSet<QString> handledNames;
    for (const Finding& finding : labels) {
        // The order of the tests sets the precedence: an ignored label is dropped even when it is
        // also mapped, and a mapped label uses its mapped name even when it is also a candidate. A
        // label in none of the three lists is dropped.
        if (rules.ignore.contains(finding.label))
            continue;
        QString name;
        if (const auto mapped = rules.map.constFind(finding.label); mapped != rules.map.constEnd())
            name = *mapped;
        else if (rules.newTagCandidates.labels.contains(finding.label))
            name = finding.label;
        else
            continue;
        // Names are told apart as written: two labels mapped onto one name give one suggestion.
        if (handledNames.contains(name))
            continue;
        // Marked before the lookup, so a name whose tag turns out to be gone is not looked up
        // again for a later label.
        handledNames.insert(name);

        // The first read only settles whether a tag has this name. The second one, by id, fetches
        // the snapshot with the display name in the user's language that a suggestion carries.
        auto lookup = self.tags.existingTagNamed(name);
        const std::optional<Tag> existing = co_await std::move(lookup);
        if (existing) {
            const QUuid id = existing->id;
            const QString language = TagRepository::currentLanguageCode();
            auto read = self.tags.database.pool->read(
                [id, language](db::Connection& db) { return TagRepository::tag(db, language, id); });
            const std::optional<TagSuggestion> tag = co_await std::move(read);
            // Gone between the two reads (deleted or merged away): a suggestion must name a
            // tag or a new name, so the label yields nothing.
            if (!tag)
                continue;
            result.append(VisionSuggestion{finding.label, finding.confidence, *tag, std::nullopt});
        } else {
            // Underscores become spaces before the model is asked, so "sunset_beach" is sent as
            // "sunset beach". Without a usable translation the new tag takes the form plainName
            // gives.
            const QString spaced = QString(name).replace(QLatin1Char('_'), QLatin1Char(' '));
            auto translation = self.translate(spaced);
            const std::optional<QString> translated = co_await std::move(translation);
            result.append(VisionSuggestion{finding.label, finding.confidence, std::nullopt,
                                           translated ? *translated : plainName(name)});
        }
        if (result.size() >= limit)
            break;
    }

    // Highest confidence first; suggestions with equal confidence keep the order of their
    // findings.
    std::stable_sort(result.begin(), result.end(),
                     [](const VisionSuggestion& a, const VisionSuggestion& b) { return a.confidence > b.confidence; });
    co_return result;
}

// An empty result means that the English name should be kept. It comes back when the user's
// language is English, when no model is available, when the request fails and when the reply is
// unusable, so the caller needs only one fallback.
QCoro::Task<std::optional<QString>> VisionTagSuggester::translate(QString name) const
{
    const QString prompt = name;
    const auto languageModel = model;
    const QString language = userLanguage();
    if (language == QLatin1String("en"))
        co_return std::nullopt;
    if (!languageModel || !languageModel->isAvailable())
        co_return std::nullopt;

    QString reply;
    // Covers both making the request and awaiting it, since an exception stored in the task is
    // rethrown at the co_await.
    try {
        auto request = askLanguageModel(languageModel, translationInstructions(englishLanguageName(language)), prompt);
        reply = co_await std::move(request);
    } catch (const std::exception& error) {
        // The new tag keeps its English name; the log keeps the reason.
        qCCritical(log::visionTags, "Tag name translation failed: %s", qUtf8Printable(describe(error)));
        co_return std::nullopt;
    }
    co_return translatedName(reply);
}

QCoro::Task<QList<VisionSuggestion>> VisionTagSuggester::suggestionsForAssets(QList<QUuid> assetIDs) const
{
    const VisionTagSuggester self = *this;
    const QList<QUuid> clips = std::move(assetIDs);
    // Tested here as well as in the overload, so that too large a selection fails before mapping()
    // reads the file. The exception reaches the caller when it awaits the task.
    if (clips.size() > maximumClips)
        throw TooManyClipsError();
    auto analysis = self.suggestionsForAssets(clips, mapping());
    co_return co_await std::move(analysis);
}

QCoro::Task<QList<VisionSuggestion>> VisionTagSuggester::suggestionsForAssets(QList<QUuid> assetIDs,
                                                                              std::optional<Mapping> mapping) const
{
    const VisionTagSuggester self = *this;
    const QList<QUuid> clips = std::move(assetIDs);
    const std::optional<Mapping> rules = std::move(mapping);
    if (clips.size() > maximumClips)
        throw TooManyClipsError();
    QList<VisionSuggestion> merged;
    // Without a mapping no label can be interpreted, so the answer is an empty list and no clip is
    // classified.
    if (!rules)
        co_return merged;

    // One clip after another: only one classification runs at a time.
    QHash<QString, qsizetype> indexOfLabel;
    for (const QUuid& assetID : clips) {
        auto classification = self.classify(assetID, rules->minimumConfidence);
        QList<Finding> findings = co_await std::move(classification);
        if (findings.isEmpty())
            continue;

        QList<VisionSuggestion> found;
        // A failure while looking up tags costs only this clip its suggestions; those gathered
        // from the other clips are still returned.
        try {
            auto turning = self.suggestions(std::move(findings), *rules, suggestionsPerClip);
            found = co_await std::move(turning);
        } catch (const std::exception& error) {
            qCCritical(log::visionTags, "Tag suggestions failed for %s: %s", qUtf8Printable(uuidText(assetID)),
                       qUtf8Printable(describe(error)));
            continue;
        }
        // Each label appears once, with its highest confidence. If "dog" comes with 0.6 from the
        // first clip and 0.8 from the second, the second suggestion replaces the first in its
        // place; a later 0.7 changes nothing. The stored positions stay right because the list
        // only grows or has entries replaced until the loop is over.
        for (VisionSuggestion& suggestion : found) {
            const auto known = indexOfLabel.constFind(suggestion.label);
            if (known == indexOfLabel.constEnd()) {
                indexOfLabel.insert(suggestion.label, merged.size());
                merged.append(std::move(suggestion));
            } else if (merged[*known].confidence < suggestion.confidence) {
                merged[*known] = std::move(suggestion);
            }
        }
    }

    // Must follow the loop, because sorting moves the entries and makes the positions in
    // indexOfLabel meaningless.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const VisionSuggestion& a, const VisionSuggestion& b) { return a.confidence > b.confidence; });
    co_return merged;
}

// Expects the language's English name, as the instructions are in English. The demand for nothing
// but one or two words fits translatedName, which refuses replies that look like sentences.
QString VisionTagSuggester::translationInstructions(const QString& languageName)
{
    return QStringLiteral("You translate single words used as tags for video footage.\n"
                          "Reply with nothing but the translation into ")
           + languageName
           + QStringLiteral(", as one or two\n"
                            "words, capitalised as a noun would be in that language.");
}

// Turns "de" into "German". A code Qt does not know comes back unchanged, so the instructions
// still name some language.
QString VisionTagSuggester::englishLanguageName(const QString& languageCode)
{
    const QLocale::Language language = QLocale::codeToLanguage(languageCode);
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return languageCode;
    const QString name = QLocale::languageToString(language);
    return name.isEmpty() ? languageCode : name;
}

std::optional<QString> VisionTagSuggester::translatedName(const QString& reply)
{
    static const QString forbidden = QStringLiteral(".,:;!?");
    // Trimmed first, so a line break around the model's answer neither counts towards the length
    // nor ends up in the tag name. The length is counted in graphemes, so a letter with a
    // combining accent counts once.
    const QString name = TextRules::trimmedOfWhiteSpace(reply);
    if (name.isEmpty() || TextRules::graphemeCount(name) > maximumTranslationLength)
        return std::nullopt;
    // One of these marks suggests a sentence or an explanation instead of a name: "See" is
    // accepted, "See." is refused. The reply is refused whole, not cut down to its usable part.
    for (const QChar character : name) {
        if (forbidden.contains(character))
            return std::nullopt;
    }
    return name;
}

QString VisionTagSuggester::plainName(const QString& name)
{
    // Works on a copy, because replace() changes the string it is called on.
    return TextRules::capitalisedWords(QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')));
}

} // namespace vt
