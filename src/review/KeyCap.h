#pragma once

#include <QLabel>
#include <QMargins>

namespace vt {

/// A key's sign on a small rounded plate in the quaternary fill: the quick tags'
/// numbers and the key legend's keys. The text is shown as it stands.
class KeyCap : public QLabel {
    Q_OBJECT
public:
    /// `padding` lies between the text and the plate's edge; the plate has corner `radius`.
    KeyCap(const QString& text, double radius, QMargins padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
};

} // namespace vt
