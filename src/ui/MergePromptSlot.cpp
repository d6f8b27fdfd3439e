/*
 * Turns an optional prompt into at most one child view. The first prompt builds and wires the
 * view, later ones refill it, and an empty one removes it and hides the slot.
 */
#include "ui/MergePromptSlot.h"

#include "ui/MergePromptView.h"

#include <QVBoxLayout>

namespace vt {

MergePromptSlot::MergePromptSlot(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("mergePromptSlot"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

void MergePromptSlot::setPrompt(const std::optional<MergePrompt>& prompt)
{
    if (!prompt) {
        if (m_view) {
            // Hidden by hand, since deleteLater() leaves the view alive until control returns to
            // the event loop.
            m_view->hide();
            m_view->deleteLater();
            m_view = nullptr;
        }
        hide();
        return;
    }
    if (m_view) {
        m_view->setPrompt(*prompt);
    } else {
        m_view = new MergePromptView(*prompt, this);
        connect(m_view, &MergePromptView::useExistingRequested, this, &MergePromptSlot::useExistingRequested);
        connect(m_view, &MergePromptView::createAnywayRequested, this, &MergePromptSlot::createAnywayRequested);
        m_layout->addWidget(m_view);
    }
    show();
}

} // namespace vt
