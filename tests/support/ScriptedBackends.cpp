/*
 * Answers language model, word embedding and image classifier calls from tables that a test fills
 * beforehand. The model and the classifier first record what they were asked, then look for an
 * exact entry, then for the general fallback, and throw their own error type if neither exists.
 * Both guard their tables with a mutex, so a test may script them while other threads ask. The
 * embeddings have no lock, so fill them before other threads read them.
 */
#include "support/ScriptedBackends.h"

#include <QMutexLocker>

#include <qcoro/qcorotimer.h>

namespace vt {

namespace {

// Width comes first, so 640 by 480 gives "640x480" and does not match an image of 480 by 640.
QString sizeKey(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

void ScriptedLanguageModel::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

void ScriptedLanguageModel::answer(const QString& prompt, Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(prompt, std::move(answer));
}

void ScriptedLanguageModel::answerOtherwise(Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_otherwise = std::move(answer);
}

QList<ScriptedLanguageModel::Request> ScriptedLanguageModel::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

bool ScriptedLanguageModel::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

QCoro::Task<QString> ScriptedLanguageModel::respond(QString instructions, QString prompt)
{
    // The answer is copied out inside the block so that the mutex is free again before the
    // coroutine may suspend; held across the wait, it would block the setters and requests().
    std::optional<Answer> answer;
    {
        QMutexLocker lock(&m_mutex);
        // Recorded before the lookup, so a prompt without an answer still shows up in requests().
        m_requests.append(Request{instructions, prompt});
        const auto found = m_answers.constFind(prompt);
        answer = found != m_answers.constEnd() ? std::optional<Answer>(*found) : m_otherwise;
    }
    if (!answer)
        throw LanguageModelError(QStringLiteral("No scripted answer for the prompt."));
    // A zero delay skips the suspension. The wait also comes before a failure that carries a
    // delay.
    if (answer->delay.count() > 0)
        co_await QCoro::sleepFor(answer->delay);
    if (!answer->reply)
        throw LanguageModelError(answer->failure);
    co_return *answer->reply;
}

void ScriptedWordEmbedding::addWords(const QStringList& words)
{
    for (const QString& word : words)
        m_vocabulary.insert(word);
}

void ScriptedWordEmbedding::setDistance(const QString& a, const QString& b, double distance)
{
    // Both words must be in the vocabulary, or cosineDistance() would return nothing despite the
    // table entry.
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
    // Comes before the table, so a distance set from a word to itself has no effect.
    if (a == b)
        return 0.0;
    return m_distances.value(a).value(b, 2.0);
}

std::shared_ptr<ScriptedWordEmbedding> ScriptedWordEmbeddings::add(const QString& languageCode)
{
    // operator[] inserts a null pointer for a new language, which is filled below; a repeated call
    // returns the embedding already there.
    auto& embedding = m_languages[languageCode];
    if (!embedding)
        embedding = std::make_shared<ScriptedWordEmbedding>();
    return embedding;
}

std::shared_ptr<const WordEmbedding> ScriptedWordEmbeddings::forLanguage(const QString& languageCode) const
{
    // Null for a language that was never added.
    return m_languages.value(languageCode);
}

void ScriptedImageClassifier::answer(const QSize& size, QList<ImageClassification> labels)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(sizeKey(size), std::move(labels));
}

void ScriptedImageClassifier::answerOtherwise(QList<ImageClassification> labels)
{
    QMutexLocker lock(&m_mutex);
    m_otherwise = std::move(labels);
}

void ScriptedImageClassifier::setAvailable(bool available)
{
    QMutexLocker lock(&m_mutex);
    m_available = available;
}

QList<QSize> ScriptedImageClassifier::classified() const
{
    QMutexLocker lock(&m_mutex);
    return m_classified;
}

bool ScriptedImageClassifier::isAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_available;
}

QList<ImageClassification> ScriptedImageClassifier::classify(const QImage& image) const
{
    QMutexLocker lock(&m_mutex);
    m_classified.append(image.size());
    const auto found = m_answers.constFind(sizeKey(image.size()));
    if (found != m_answers.constEnd())
        return *found;
    // An empty list set as the fallback is still an answer: no labels, and no error.
    if (m_otherwise)
        return *m_otherwise;
    throw ImageClassifierError(QStringLiteral("No scripted labels for the image."));
}

} // namespace vt
