#pragma once

#include <QWidget>

namespace vt {

/// A plain container on a rounded rectangle in the quaternary fill at a given opacity,
/// painted behind its children: the boxes of the tag entries and their suggestion lists.
class FilledBox : public QWidget {
    Q_OBJECT
public:
    FilledBox(double radius, double opacity, QWidget* parent = nullptr);

    /// What the box paints behind its children.
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    double m_opacity;
};

} // namespace vt
