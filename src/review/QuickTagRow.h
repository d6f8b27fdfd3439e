#pragma once

#include "tags/TagSuggestion.h"

#include <QAbstractButton>
#include <QColor>

class QLabel;

namespace vt {

class KeyCap;

/// One quick tag of review mode as a flat button: its digit key, its colour dot and its
/// name, tinted with the accent colour and checked off while the current clip carries it.
/// The whole row takes clicks.
class QuickTagRow : public QAbstractButton {
    Q_OBJECT
public:
    QuickTagRow(int number, const TagSuggestion& tag, const QColor& color, QWidget* parent = nullptr);

    int number() const { return m_number; }
    const TagSuggestion& tag() const { return m_tag; }
    bool isApplied() const { return m_applied; }
    void setApplied(bool applied);

    /// What the row paints behind its content: the accent tint while applied, else nothing.
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number;
    TagSuggestion m_tag;
    bool m_applied = false;
    QLabel* m_check;
};

} // namespace vt
