#pragma once

#include <QLabel>
#include <QMargins>

namespace vt {

/// A key's sign on a small rounded plate in the quaternary fill: the quick tags'
/// numbers and the key legend's keys. The text is shown as it stands, but for arrow
/// keys: fonts without the arrows borrow them from another font, at another size, so
/// arrows are drawn as strokes in the cap's own font metrics, as large as its other signs.
class KeyCap : public QLabel {
    Q_OBJECT
public:
    /// `padding` lies between the text and the plate's edge; the plate has corner `radius`.
    KeyCap(const QString& text, double radius, QMargins padding, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize arrowsSize() const;
    void paintArrows(QPainter& painter) const;

    double m_radius;
};

} // namespace vt
