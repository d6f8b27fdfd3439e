#pragma once

#include <QWidget>

namespace vt {

/// Keyboard-only review of the clips the grid shows, over the whole browser.
/// It is built for one review with its clips and start; it asks to close
/// when the user leaves.
class ReviewPane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    /// The user left review mode.
    void closeRequested();
};

} // namespace vt
