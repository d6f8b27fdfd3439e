#pragma once

#include "platform/LanguageModel.h"
#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

/// Finds an existing tag that a typed word may stand for: the same word spelled
/// a little differently, a word the embeddings put close, or the same word in
/// another language as the language model sees it. Holds no state, writes nothing.
class TagSimilarity {
public:
    /// An existing tag offered in place of a new one.
    struct Candidate {
        /// Why the tag was offered.
        enum class Reason {
            spelling,    ///< the words are written alike
            meaning,     ///< the word embeddings put them close
            translation, ///< the language model named the tag
        };

        /// The tag, with its display name in the user's language.
        TagSuggestion tag;
        /// From 0.72 to 1; exactly 1 for a translation.
        double similarity = 0;
        Reason reason = Reason::spelling;

        bool operator==(const Candidate&) const = default;
    };

    /// The lowest score that makes a candidate.
    static constexpr double threshold = 0.72;
    /// How many tags one call compares.
    static constexpr qint64 comparedTagLimit = 2000;
    /// How many used tags are offered to the language model.
    static constexpr qsizetype offeredKeyLimit = 60;

    TagSimilarity(TagRepository tags, std::shared_ptr<LanguageModel> model, std::shared_ptr<WordEmbeddings> embeddings)
        : tags(std::move(tags))
        , model(std::move(model))
        , embeddings(std::move(embeddings))
    {
    }

    /// The catalogue, read for the tags and their words.
    TagRepository tags;
    /// The model asked for translations; none asked when null.
    std::shared_ptr<LanguageModel> model;
    /// The embeddings for meaning; no word has a meaning when null.
    std::shared_ptr<WordEmbeddings> embeddings;

    /// The existing tag `typed` may stand for, or none (also when it already names a tag).
    /// Throws the catalogue's error when one of its two reads fails; nothing else fails.
    QCoro::Task<std::optional<Candidate>> candidate(QString typed) const;

    /// The tag among `used` (the first 60 of it) that the language model names as a
    /// translation of `typed`, or none. Never fails.
    QCoro::Task<std::optional<Candidate>> translationCandidate(QString typed, QList<TagSuggestion> used) const;

    /// How alike two texts are written, from 0 to 1: 1 when equal, 0.85 when one of at
    /// least 4 characters lies inside the other, else one minus the edit distance over
    /// the longer length. Callers fold first.
    static double spellingSimilarity(const QString& a, const QString& b);
    /// How close in meaning two words are, from 0 to 1, by the given embeddings: German,
    /// then English; each word as given and capitalised; max(0, 1 - distance / 1.2), the
    /// best of all.
    static double meaningSimilarity(const QString& a, const QString& b, const WordEmbeddings& embeddings);
    /// The Levenshtein distance of two sequences of characters (canonically equivalent ones are equal).
    static qsizetype editDistance(const QStringList& a, const QStringList& b);

    /// The instructions offering `keys` to the model.
    static QString translationInstructions(const QStringList& keys);
    /// The word folded for comparison: trimmed, case and diacritics folded.
    static QString similarityFold(const QString& word);
};

/// The stored text of a reason: "spelling", "meaning" or "translation".
QString toText(TagSimilarity::Candidate::Reason reason);

} // namespace vt
