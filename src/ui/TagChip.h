#pragma once

#include "tags/TagSuggestion.h"

#include <QColor>
#include <QPen>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace vt {

class BusyIndicator;
class TagDot;

/// One tag as a small capsule: its colour dot (a spinner while the tag's change is being
/// written), its name, and a remove button that shows while the pointer is over an
/// editable chip that is not pending. The tooltip shows where the tag sits in the hierarchy.
/// A partial chip (a tag only some of the selected clips carry) has a faint fill, a
/// half-transparent dot and a dashed border.
class TagChip : public QWidget {
    Q_OBJECT
public:
    /// The widest a chip shows its tag's name; longer names are cut in the middle.
    static constexpr int maximumNameWidth = 200;

    TagChip(const TagSuggestion& tag, const QColor& color, bool isPartial, bool isPending, bool isEditable,
            QWidget* parent = nullptr);

    const TagSuggestion& tag() const { return m_tag; }
    bool isPartial() const { return m_partial; }
    bool isPending() const { return m_pending; }
    bool isEditable() const { return m_editable; }
    bool isHovering() const { return m_hovering; }

    /// A new snapshot of the same tag (by id), e.g. after a reload.
    void setTag(const TagSuggestion& tag, const QColor& color);
    void setPending(bool pending);
    void setEditable(bool editable);
    /// Whether a click anywhere on an editable chip that is not pending asks to remove its
    /// tag, in place of the hover button; the tooltip then says so.
    bool removesOnClick() const { return m_removesOnClick; }
    void setRemovesOnClick(bool removesOnClick);

    /// What the chip paints behind its row and, for a partial chip, the border over it.
    QColor fillColor() const;
    std::optional<QPen> borderPen() const;

Q_SIGNALS:
    /// The remove button, or the chip that removes on click, was clicked.
    void removeRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool takesRemovingClick() const;
    void refreshToolTip();
    void refresh();

    TagSuggestion m_tag;
    QColor m_color;
    bool m_partial;
    bool m_pending;
    bool m_editable;
    bool m_hovering = false;
    bool m_removesOnClick = false;
    bool m_pressed = false;
    TagDot* m_dot;
    BusyIndicator* m_progress;
    QLabel* m_name;
    QToolButton* m_remove;
};

} // namespace vt
