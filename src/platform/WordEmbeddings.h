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

/// The embeddings this process uses: none for any language unless replaced.
std::shared_ptr<WordEmbeddings> wordEmbeddings();
/// Replaces the embeddings of this process; null restores the ones without any language.
void setWordEmbeddings(std::shared_ptr<WordEmbeddings> embeddings);

/// The shipped embeddings on this platform: no language has one.
class UnavailableWordEmbeddings final : public WordEmbeddings {
public:
    std::shared_ptr<const WordEmbedding> forLanguage(const QString&) const override { return nullptr; }
};

/// One language's vocabulary with distances from a table, for tests.
class ScriptedWordEmbedding final : public WordEmbedding {
public:
    /// Adds words to the vocabulary; two words without a distance in the table are 2 apart.
    void addWords(const QStringList& words);
    /// Adds both words and sets their distance (either order).
    void setDistance(const QString& a, const QString& b, double distance);

    bool contains(const QString& word) const override;
    std::optional<double> cosineDistance(const QString& a, const QString& b) const override;

private:
    QSet<QString> m_vocabulary;
    QHash<QString, QHash<QString, double>> m_distances;
};

/// Embeddings from a table of languages, for tests.
class ScriptedWordEmbeddings final : public WordEmbeddings {
public:
    /// Gives the language an embedding; returns it for filling.
    std::shared_ptr<ScriptedWordEmbedding> add(const QString& languageCode);

    std::shared_ptr<const WordEmbedding> forLanguage(const QString& languageCode) const override;

private:
    QHash<QString, std::shared_ptr<ScriptedWordEmbedding>> m_languages;
};

} // namespace vt
