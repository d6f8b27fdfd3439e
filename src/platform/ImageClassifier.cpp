#include "platform/ImageClassifier.h"

#include "platform/ProcessWide.h"

#include <QMutexLocker>

namespace vt {

namespace {

ProcessWide<ImageClassifier, UnavailableImageClassifier> processClassifier;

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

} // namespace vt
