#pragma once

#include <QString>
#include <QWidget>

namespace vt {

/// One line of plain text that is cut to the width it is given, at the start,
/// in the middle or at the end, with an ellipsis where text was left out. It
/// keeps the whole text, shows it as its tooltip while cut and as its
/// accessible name, and never renders markup (file names and paths go through
/// it); line breaks show as on `PlainText::oneLine`. It takes a raw name or
/// path and isolates it for text direction after cutting, so the isolate
/// survives the cut. It draws with the palette's window text colour.
/// For text already worded for display (see `PlainText::name`), in a row whose
/// layout should shrink a long text before a short one, use `OneLineLabel`.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

    /// The whole text.
    QString text() const { return m_text; }
    void setText(const QString& text);
    /// What fits in the current width: the whole text or a cut one.
    QString shownText() const;
    /// True when the text does not fit and is shown cut.
    bool isElided() const;
    /// What the tooltip shows: the whole text while it is cut, else nothing.
    QString hoverText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString line() const;

    QString m_text;
    Qt::TextElideMode m_mode;
};

} // namespace vt
