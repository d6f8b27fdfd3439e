#pragma once

#include <QWidget>

namespace vt {

/// The quick tour over the main window. It finds its stops through the
/// `onboardingStop` property of the widgets it points at, or through their
/// object names (see OnboardingStops::targetObjectNames).
class TourOverlay : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    /// The property naming a widget's tour stop ("sidebar", "search", "grid", "inspector", "tools").
    static constexpr const char* stopProperty = "onboardingStop";

    /// Lays the tour over `content` (the root view); called again whenever it resizes.
    /// The default covers the content's own rectangle.
    virtual void place(QWidget* content) { setGeometry(content->rect()); }

Q_SIGNALS:
    /// The tour was skipped or went on from its last step.
    void finished();
};

} // namespace vt
