/*
 * Fails each classification with an ImageClassifierError, without looking at the image.
 */
#include "platform/ImageClassifier.h"

namespace vt {

QList<ImageClassification> UnavailableImageClassifier::classify(const QImage&) const
{
    throw ImageClassifierError(QStringLiteral("No on-device image classifier is available."));
}

} // namespace vt
