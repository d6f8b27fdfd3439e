#include "platform/WordEmbeddings.h"

#include "platform/ProcessWide.h"

namespace vt {

namespace {

ProcessWide<WordEmbeddings, UnavailableWordEmbeddings> processEmbeddings;

} // namespace

std::shared_ptr<WordEmbeddings> wordEmbeddings()
{
    return processEmbeddings.get();
}

void setWordEmbeddings(std::shared_ptr<WordEmbeddings> embeddings)
{
    processEmbeddings.set(std::move(embeddings));
}

void ScriptedWordEmbedding::addWords(const QStringList& words)
{
    for (const QString& word : words)
        m_vocabulary.insert(word);
}

void ScriptedWordEmbedding::setDistance(const QString& a, const QString& b, double distance)
{
    addWords({a, b});
    m_distances[a][b] = distance;
    m_distances[b][a] = distance;
}

bool ScriptedWordEmbedding::contains(const QString& word) const
{
    return m_vocabulary.contains(word);
}

std::optional<double> ScriptedWordEmbedding::cosineDistance(const QString& a, const QString& b) const
{
    if (!contains(a) || !contains(b))
        return std::nullopt;
    if (a == b)
        return 0.0;
    return m_distances.value(a).value(b, 2.0);
}

std::shared_ptr<ScriptedWordEmbedding> ScriptedWordEmbeddings::add(const QString& languageCode)
{
    auto& embedding = m_languages[languageCode];
    if (!embedding)
        embedding = std::make_shared<ScriptedWordEmbedding>();
    return embedding;
}

std::shared_ptr<const WordEmbedding> ScriptedWordEmbeddings::forLanguage(const QString& languageCode) const
{
    return m_languages.value(languageCode);
}

} // namespace vt
