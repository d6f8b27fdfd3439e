#pragma once

#include <QTimer>
#include <QWidget>

namespace vt {

/// An indeterminate progress spinner. It turns only while shown and running,
/// so a hidden one costs nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

    /// Starts or stops the spinning; a stopped indicator hides itself.
    void setRunning(bool running);
    bool isRunning() const { return m_running; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
    bool m_running = true;
};

} // namespace vt
