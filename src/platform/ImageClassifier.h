#pragma once

#include "platform/Error.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace vt {

/// A classification that could not be made; carries its description.
class ImageClassifierError : public Error {
public:
    using Error::Error;
};

/// One label the classifier gives an image, with its confidence from 0 to 1.
struct ImageClassification {
    /// The label exactly as the classifier names it ("sunset_sunrise").
    QString identifier;
    /// 32-bit like the platform's classifiers report it; callers widen it.
    float confidence = 0;

    bool operator==(const ImageClassification&) const = default;
};

/// An on-device image classifier with its own fixed set of labels.
class ImageClassifier {
public:
    virtual ~ImageClassifier() = default;

    /// True when images can be classified. Cheap.
    virtual bool isAvailable() const = 0;
    /// Every label the classifier gives `image`, in its own order. Blocking; call it off the
    /// main thread. Thread-safe. Throws ImageClassifierError when the image cannot be classified.
    virtual QList<ImageClassification> classify(const QImage& image) const = 0;
};

/// The shipped classifier on this platform: there is no on-device classifier, so it is never available.
class UnavailableImageClassifier final : public ImageClassifier {
public:
    bool isAvailable() const override { return false; }
    /// Fails: callers check availability first.
    QList<ImageClassification> classify(const QImage& image) const override;
};

} // namespace vt
