#pragma once

#include <QPushButton>

namespace vt {

/// A push button that keeps its title on one line and cuts it short with "…" when
/// its row gives it less than the whole title needs, instead of asking for the
/// width of the whole title: a long name cannot widen the column around it. The
/// title shows literally ("&" is never a shortcut mark, markup never renders, line
/// breaks show as on `PlainText::oneLine`); while cut, its tooltip shows the whole title.
class ElidingButton : public QPushButton {
    Q_OBJECT
public:
    explicit ElidingButton(QWidget* parent = nullptr);

    /// The title to show, already worded for display (a name through `PlainText::name`;
    /// as `PlainText::wordedLine` shows it).
    /// Also becomes the accessible name; set another one afterwards to read out otherwise.
    void setFullText(const QString& text);
    /// The whole title, as it shows when it fits.
    const QString& fullText() const { return m_full; }
    /// True while the title is shown cut.
    bool isElided() const { return m_elided; }

    /// The whole title's width; the layout may give less.
    QSize sizeHint() const override;
    /// The whole width of a short title, a few characters' width of a long one.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The button's size around a title `textWidth` wide (with its icon, margins and frame).
    QSize sizeFor(int textWidth, bool withText) const;
    void elide();

    QString m_full;
    bool m_elided = false;
};

} // namespace vt
