#pragma once

#include <QColor>
#include <QRectF>
#include <QTimer>
#include <QWidget>

class QPainter;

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

    /// How many steps one turn of the spinner takes.
    static constexpr int steps = 12;
    /// Draws the spinner at `step` (0 to steps - 1) centred in `bounds`, in
    /// `color`; for lists that draw spinners in their rows.
    static void paint(QPainter& painter, const QRectF& bounds, int step, QColor color);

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
