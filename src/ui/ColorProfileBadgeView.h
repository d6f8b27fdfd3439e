#pragma once

#include "ui/ColorProfileBadge.h"

#include <QWidget>

namespace vt {

/// A colour-profile badge as a widget, for the places that lay widgets out (the
/// inspector's colour-profile row). A profile may be any text (a sidecar's): the badge
/// cuts its caption with an ellipsis to the width it is given instead of asking for the
/// whole caption's. Its tooltip is the badge's help text, shown literally, with the whole
/// caption while it is cut; its accessible name is always the whole caption.
class ColorProfileBadgeView : public QWidget {
    Q_OBJECT
public:
    explicit ColorProfileBadgeView(QWidget* parent = nullptr);
    explicit ColorProfileBadgeView(const ColorProfileBadge& badge, QWidget* parent = nullptr);

    const ColorProfileBadge& badge() const { return m_badge; }
    void setBadge(const ColorProfileBadge& badge);
    /// The caption as it shows, on one line (as `PlainText::oneLine`): whole, or cut with an
    /// ellipsis to the badge's width.
    const QString& shownCaption() const { return m_shown; }

    /// The whole caption's width, up to a long line's; the layout may give less.
    QSize sizeHint() const override;
    /// The whole width of a short caption, a few characters' width of a long one.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    ColorProfileBadge m_badge;
    QString m_shown;
    bool m_cut = false;
};

} // namespace vt
