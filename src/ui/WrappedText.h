#pragma once

#include <QTextEdit>

namespace vt {

/// Plain text the user can select and copy that wraps inside the width it is
/// given, between words where it can and anywhere in a word that is longer than
/// the line (a file name without spaces). It never asks for more width than it
/// has, so a long name cannot widen the column that holds it; its height follows
/// its lines. Never renders markup.
class WrappedText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappedText(QWidget* parent = nullptr);

    /// The whole text, as given.
    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    /// A copy carries the text without the direction isolates added for display.
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();

    QString m_text;
};

} // namespace vt
