#include "platform/ImageClassifier.h"

#include "platform/ProcessWide.h"

#include <QMutexLocker>

namespace vt {

namespace {

ProcessWide<ImageClassifier, UnavailableImageClassifier> processClassifier;

QString sizeKey(const QSize& size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

std::shared_ptr<ImageClassifier> imageClassifier()
{
    return processClassifier.get();
}

void setImageClassifier(std::shared_ptr<ImageClassifier> classifier)
{
    processClassifier.set(std::move(classifier));
}

QList<ImageClassification> UnavailableImageClassifier::classify(const QImage&) const
{
    throw ImageClassifierError(QStringLiteral("No on-device image classifier is available."));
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
    if (m_otherwise)
        return *m_otherwise;
    throw ImageClassifierError(QStringLiteral("No scripted labels for the image."));
}

} // namespace vt
