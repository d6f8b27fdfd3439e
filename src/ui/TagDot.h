#pragma once

#include <QColor>
#include <QStringView>
#include <QWidget>

#include <functional>

namespace vt {

/// Gives the colour a tag is drawn in, from its canonical key; the application's is tagColor.
using TagColoring = std::function<QColor(QStringView canonicalKey)>;

/// The filled circle that stands for a tag's colour in chips, rows and lists.
class TagDot : public QWidget {
    Q_OBJECT
public:
    TagDot(int diameter, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    /// 1 draws the colour as it is; a partial tag's dot is drawn at 0.5.
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
    double m_opacity = 1;
};

} // namespace vt
