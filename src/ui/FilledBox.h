#pragma once

#include <QPalette>
#include <QWidget>

#include <optional>

namespace vt {

/// A plain container on a rounded rectangle, painted behind its children: in the
/// quaternary fill at a given opacity (the boxes of the tag entries and their suggestion
/// lists), or in one of the palette's colours (the notes editor's box, in the base colour
/// of text fields).
class FilledBox : public QWidget {
    Q_OBJECT
public:
    FilledBox(double radius, double opacity, QWidget* parent = nullptr);
    FilledBox(double radius, QPalette::ColorRole role, QWidget* parent = nullptr);

    /// What the box paints behind its children.
    QColor fillColor() const;
    /// The corner radius of the rounded rectangle.
    double radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    double m_opacity = 1.0;
    std::optional<QPalette::ColorRole> m_role;
};

} // namespace vt
