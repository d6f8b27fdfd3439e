#pragma once

#include <QLabel>

namespace vt {

/// A plain-text label that keeps to one line and cuts its text to the width it
/// is given, with an ellipsis where text was left out, instead of asking for the
/// width of the whole text: a long name cannot widen the row or column around it.
/// While cut, its tooltip shows the whole text.
class OneLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit OneLineLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    /// The fewest characters a cut text keeps room for, in this label and in the kit's
    /// other widgets that cut their text (`ElidingButton`, `ColorProfileBadgeView`).
    static constexpr int shortestCut = 6;

    /// The text to show, already worded for display (a name through `PlainText::name`);
    /// line breaks in it show as on `PlainText::wordedLine`. The whole text, without its
    /// direction controls, becomes the accessible name.
    void setFullText(const QString& text);
    /// The whole text, as it shows when it fits.
    const QString& fullText() const { return m_full; }
    /// True while the text is shown cut.
    bool isElided() const;

    /// The whole line's width; the layout may give less.
    QSize sizeHint() const override;
    /// The whole width of a short text, a few characters' width of a long one.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
    Qt::TextElideMode m_mode;
};

} // namespace vt
