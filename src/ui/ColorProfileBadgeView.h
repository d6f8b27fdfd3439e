#pragma once

#include "ui/ColorProfileBadge.h"

#include <QWidget>

namespace vt {

/// A colour-profile badge as a widget, for the places that lay widgets out (the
/// inspector's colour-profile row); its tooltip is the badge's help text, shown literally.
class ColorProfileBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit ColorProfileBadgeView(QWidget* parent = nullptr);
    explicit ColorProfileBadgeView(const ColorProfileBadge& badge, QWidget* parent = nullptr);

    const ColorProfileBadge& badge() const { return m_badge; }
    void setBadge(const ColorProfileBadge& badge);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ColorProfileBadge m_badge;
};

} // namespace vt
