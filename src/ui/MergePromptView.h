#pragma once

#include "ui/MergePrompt.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace vt {

class ElidingButton;
class WrappedText;

/// Shows a merge prompt inline in a tag entry: an icon for why the tag was offered, the
/// sentence asking about it, and two buttons, "Use “name”" and "Create anyway". The view
/// never changes the prompt; its host decides what the answers do and when it goes away.
class MergePromptView : public QWidget {
    Q_OBJECT
public:
    explicit MergePromptView(const MergePrompt& prompt, QWidget* parent = nullptr);

    const MergePrompt& prompt() const { return m_prompt; }
    void setPrompt(const MergePrompt& prompt);

    /// The sentence for a prompt, e.g. “Strand” looks like another language's word for
    /// “Beach”, which is on 12 clips. The words appear exactly as the prompt holds them.
    static QString message(const MergePrompt& prompt);
    /// The sentence for this view's prompt.
    QString message() const { return message(m_prompt); }

Q_SIGNALS:
    /// "Use “name”" was clicked.
    void useExistingRequested();
    /// "Create anyway" was clicked.
    void createAnywayRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    MergePrompt m_prompt;
    QLabel* m_icon;
    WrappedText* m_message;
    ElidingButton* m_useExisting;
    QPushButton* m_createAnyway;
};

} // namespace vt
