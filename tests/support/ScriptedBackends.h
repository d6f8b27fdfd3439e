#pragma once

// Scripted stand-ins for the platform's language model, word embeddings and
// image classifier: they answer from tables and record what they were asked.
// For tests, and for trying the services from vtdev; never in the application.

#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "platform/WordEmbeddings.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vt {

/// A model that answers from a table, for tests and for trying the services
/// from the command line. It records every request it was given.
class ScriptedLanguageModel final : public LanguageModel {
public:
    /// What the model does with one prompt: reply with text, or fail; either after a delay.
    struct Answer {
        std::optional<QString> reply;
        QString failure;
        std::chrono::milliseconds delay{0};

        /// Replies with `text`.
        static Answer text(QString text, std::chrono::milliseconds delay = {}) { return Answer{std::move(text), {}, delay}; }
        /// Fails with `description`.
        static Answer failing(QString description) { return Answer{std::nullopt, std::move(description), {}}; }
    };

    /// One request as the model received it.
    struct Request {
        QString instructions;
        QString prompt;
        bool operator==(const Request&) const = default;
    };

    explicit ScriptedLanguageModel(bool available = true)
        : m_available(available)
    {
    }

    /// Makes the model report itself available or not.
    void setAvailable(bool available);
    /// The answer to one prompt.
    void answer(const QString& prompt, Answer answer);
    /// The answer to every prompt the table does not name. Without one such prompts fail.
    void answerOtherwise(Answer answer);
    /// Every request made so far, in order.
    QList<Request> requests() const;

    bool isAvailable() const override;
    QCoro::Task<QString> respond(QString instructions, QString prompt) override;

private:
    mutable QMutex m_mutex;
    bool m_available;
    QHash<QString, Answer> m_answers;
    std::optional<Answer> m_otherwise;
    QList<Request> m_requests;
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

/// A classifier that answers from a table, for tests. Images are told apart by
/// their size, which survives writing and reading a thumbnail file.
class ScriptedImageClassifier final : public ImageClassifier {
public:
    explicit ScriptedImageClassifier(bool available = true)
        : m_available(available)
    {
    }

    /// The labels for images of one size.
    void answer(const QSize& size, QList<ImageClassification> labels);
    /// The labels for images of any other size; without them such images fail.
    void answerOtherwise(QList<ImageClassification> labels);
    /// Makes the classifier report itself available or not.
    void setAvailable(bool available);
    /// The sizes of the images classified so far, in order.
    QList<QSize> classified() const;

    bool isAvailable() const override;
    QList<ImageClassification> classify(const QImage& image) const override;

private:
    mutable QMutex m_mutex;
    bool m_available;
    QHash<QString, QList<ImageClassification>> m_answers;
    std::optional<QList<ImageClassification>> m_otherwise;
    mutable QList<QSize> m_classified;
};

} // namespace vt
