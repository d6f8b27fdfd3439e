#pragma once

#include "platform/Error.h"
#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "tags/TagRepository.h"
#include "tags/VisionSuggestion.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

/// Suggests tags for clips from what the image classifier recognises on their stored
/// thumbnails. A data file of the resources ("vision-tag-mapping.json") decides which
/// labels count: some are ignored, some stand for tags by name, some may become tags
/// under their own name. A small value holding only the services it was made with.
class VisionTagSuggester {
public:
    /// The content of "vision-tag-mapping.json". Decoded from the file, never written.
    struct Mapping {
        /// The labels that may become tags under their own name.
        struct NewTagCandidates {
            QSet<QString> labels;
            bool operator==(const NewTagCandidates&) const = default;
        };

        /// Labels found with a lower confidence are dropped.
        double minimumConfidence = 0;
        /// Labels that never yield a suggestion.
        QSet<QString> ignore;
        /// A label onto the name of a tag (looked up by canonical key, alias or display name).
        QHash<QString, QString> map;
        NewTagCandidates newTagCandidates;

        bool operator==(const Mapping&) const = default;
    };

    /// One label found on a clip's thumbnail and the classifier's confidence in it.
    struct Finding {
        QString label;
        double confidence = 0;
        bool operator==(const Finding&) const = default;
    };

    /// Asked for suggestions for more clips than one analysis may take.
    class TooManyClipsError : public Error {
    public:
        TooManyClipsError();
    };

    /// The most clips one analysis takes.
    static constexpr qsizetype maximumClips = 12;
    /// The most suggestions taken from one clip.
    static constexpr qsizetype suggestionsPerClip = 8;
    /// The longest translated tag name accepted, in user-perceived characters.
    static constexpr qsizetype maximumTranslationLength = 30;

    /// Reads a clip's stored thumbnail; none when it has none or it cannot be read. Called
    /// on a worker thread, so it must be safe to call from any thread.
    using ThumbnailLoader = std::function<std::optional<QImage>(const QUuid& assetID)>;

    VisionTagSuggester(TagRepository tags, ThumbnailLoader thumbnails, std::shared_ptr<ImageClassifier> classifier,
                       std::shared_ptr<LanguageModel> model)
        : tags(std::move(tags))
        , thumbnails(std::move(thumbnails))
        , classifier(std::move(classifier))
        , model(std::move(model))
    {
    }

    /// The catalogue, read for the tags the labels stand for.
    TagRepository tags;
    /// Reads the clips' thumbnails; none loaded when it is empty.
    ThumbnailLoader thumbnails;
    /// The classifier; nothing is found when null.
    std::shared_ptr<ImageClassifier> classifier;
    /// The model asked to translate new tag names; none when null.
    std::shared_ptr<LanguageModel> model;

    /// The program-wide mapping: loaded by loadMapping() the first time anything asks
    /// (from any thread) and kept for the rest of the run, also when it is absent.
    static const std::optional<Mapping>& mapping();
    /// Reads "vision-tag-mapping.json" from the resources. None when the file is missing,
    /// unreadable or does not decode, logged as "vision-tag-mapping.json missing or unreadable".
    static std::optional<Mapping> loadMapping();
    /// The same for the file at `path`.
    static std::optional<Mapping> loadMapping(const QString& path);
    /// Decodes the file's bytes: one object whose five keys are all required and of their
    /// own types; other keys are ignored. None when anything is missing or wrong. Logs nothing.
    static std::optional<Mapping> decodeMapping(const QByteArray& json);

    /// The labels the classifier finds on the clip's stored thumbnail with at least
    /// `minimumConfidence`, in the classifier's order. Runs off the caller's thread and
    /// resumes on it. Never fails: no thumbnail, no classifier or a failing one give none.
    QCoro::Task<QList<Finding>> classify(QUuid assetID, double minimumConfidence) const;

    /// Turns one clip's findings into at most `limit` suggestions, highest confidence first
    /// (equal confidences in the order of their labels). Labels are handled one after the
    /// other: ignored ones and those neither mapped nor candidates are skipped, a name is
    /// handled once, each name is looked up as an existing tag, else proposed as a new tag.
    /// Throws the catalogue's error when a lookup fails, and then returns nothing.
    QCoro::Task<QList<VisionSuggestion>> suggestions(QList<Finding> findings, Mapping mapping, qsizetype limit) const;

    /// `name` in the user's language as the language model gives it, or none: for English,
    /// without a usable model, when the request fails or when the reply is no usable name.
    QCoro::Task<std::optional<QString>> translate(QString name) const;

    /// The suggestions for a selection of clips with the program-wide mapping: see below.
    QCoro::Task<QList<VisionSuggestion>> suggestionsForAssets(QList<QUuid> assetIDs) const;
    /// The suggestions for a selection of at most 12 clips, each clip classified in turn and
    /// turned into at most 8 suggestions; a label found on several clips is kept once, with
    /// its highest confidence (the earlier clip on a tie). Highest confidence first. Without
    /// a mapping there are none. A clip whose lookups fail yields nothing (logged); the
    /// others go on. Throws TooManyClipsError for more than 12 clips, before any work.
    QCoro::Task<QList<VisionSuggestion>> suggestionsForAssets(QList<QUuid> assetIDs, std::optional<Mapping> mapping) const;

    /// The instructions asking for a translation into the named language.
    static QString translationInstructions(const QString& languageName);
    /// The English name of a language code ("German" for "de"), or the code itself when none is known.
    static QString englishLanguageName(const QString& languageCode);
    /// The name in a model's reply: trimmed; none when empty, longer than 30 characters
    /// or holding any of ".,:;!?". The letter case stays as the model wrote it.
    static std::optional<QString> translatedName(const QString& reply);
    /// The name proposed for a new tag when there is no translation: "_" replaced by
    /// blanks, each word capitalised ("golden_hour" gives "Golden Hour").
    static QString plainName(const QString& name);
};

} // namespace vt
