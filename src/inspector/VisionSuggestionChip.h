#pragma once

#include "tags/VisionSuggestion.h"

#include <QAbstractButton>

namespace vt {

/// One tag the image classifier suggests, as a small tinted capsule with a sparkle: a
/// click applies it. The tooltip says what was recognised and how sure the classifier was.
class VisionSuggestionChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit VisionSuggestionChip(const VisionSuggestion& suggestion, QWidget* parent = nullptr);

    const VisionSuggestion& suggestion() const { return m_suggestion; }

    /// The name shown: the existing tag's, else the new tag's, else the label.
    static QString title(const VisionSuggestion& suggestion);
    /// The tooltip: “Recognised “beach” (87%). Click to apply.”, or “… Click to create this
    /// tag and apply it.” for a tag that does not exist yet.
    static QString help(const VisionSuggestion& suggestion);
    /// The whole percentage shown for a confidence, cut toward zero (0.999 gives 99);
    /// 0 for anything that is not a number from 0 to 1.
    static int percentage(double confidence);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VisionSuggestion m_suggestion;
};

} // namespace vt
