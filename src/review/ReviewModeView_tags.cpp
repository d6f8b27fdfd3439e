// Review mode's tag entry: its field, its suggestion list and the merge prompt,
// bound to the controller's entry.

#include "review/ReviewModeView.h"

#include "ui/MergePromptSlot.h"

#include <QApplication>
#include <QLineEdit>

namespace vt {

// ---- the entry ----

void ReviewModeView::queryChanged(const QString& text)
{
    m_controller.entry().setQuery(text);
    renderEntry();
}

void ReviewModeView::resetEntry(bool afterWaiting)
{
    m_entry->clear();
    // After a wait the user may have gone back to the canvas: the keyboard stays there.
    const QWidget* focused = QApplication::focusWidget();
    const bool keyboardHere = m_focus == Field::entry && (!focused || focused == this || isAncestorOf(focused));
    if (!afterWaiting || keyboardHere)
        setFocusField(Field::entry);
    renderEntry();
}

void ReviewModeView::showMergePrompt(const std::optional<MergePrompt>& prompt)
{
    m_mergeSlot->setPrompt(prompt);
}

} // namespace vt
