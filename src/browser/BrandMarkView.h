#pragma once

#include <QIcon>
#include <QWidget>

namespace vt {

/// The product's logo for the middle of the main window's toolbar: the artwork scaled to
/// 20 points high with its aspect ratio kept, padded 12 points left and right and 4 above
/// and below; read by accessibility clients as "Vellumtrove".
class BrandMarkView : public QWidget {
    Q_OBJECT
public:
    static constexpr int logoHeight = 20;
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 4;

    explicit BrandMarkView(QWidget* parent = nullptr);

    /// The logo artwork, loaded once on first use and shared.
    static const QIcon& logo();
    /// The artwork's width for each point of height.
    static qreal logoAspectRatio();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vt
