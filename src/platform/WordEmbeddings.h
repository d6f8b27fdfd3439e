#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>

#include <memory>
#include <optional>

namespace vt {

/// The word vectors of one language.
class WordEmbedding {
public:
    virtual ~WordEmbedding() = default;

    /// True when the vocabulary holds the word exactly (case counts).
    virtual bool contains(const QString& word) const = 0;
    /// The cosine distance of two words, from 0 (same direction) to 2; none
    /// when either word is not in the vocabulary.
    virtual std::optional<double> cosineDistance(const QString& a, const QString& b) const = 0;
};

/// The word embeddings the platform offers, by language.
class WordEmbeddings {
public:
    virtual ~WordEmbeddings() = default;

    /// The embedding of a language ("de", "en"), or null when there is none.
    virtual std::shared_ptr<const WordEmbedding> forLanguage(const QString& languageCode) const = 0;
};

/// The shipped embeddings on this platform: no language has one.
class UnavailableWordEmbeddings final : public WordEmbeddings {
public:
    std::shared_ptr<const WordEmbedding> forLanguage(const QString&) const override { return nullptr; }
};

} // namespace vt
