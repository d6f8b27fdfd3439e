#pragma once

#include "ui/MergePrompt.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace vt {

class MergePromptView;

/// Where a tag entry shows its merge prompt: hidden while there is no question, else one
/// MergePromptView for it, whose answers it passes on. A view that goes is deleted later,
/// since it may be answering a click of its own at that moment.
class MergePromptSlot : public QWidget {
    Q_OBJECT
public:
    explicit MergePromptSlot(QWidget* parent = nullptr);

    void setPrompt(const std::optional<MergePrompt>& prompt);
    /// The prompt on screen, or none.
    MergePromptView* view() const { return m_view; }

Q_SIGNALS:
    void useExistingRequested();
    void createAnywayRequested();

private:
    QVBoxLayout* m_layout;
    MergePromptView* m_view = nullptr;
};

} // namespace vt
