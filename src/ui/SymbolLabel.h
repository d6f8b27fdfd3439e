#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace vt {

/// A status label: a small symbol before a short plain text, both drawn in one
/// colour when one is given (a green "Active", a grey "Not installed"). The
/// symbol is recorded like every other (IconProvider::symbolOf on the widget).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLabel(QWidget* parent = nullptr);

    /// Shows `text` after `symbol`, in `color`, or in the palette's text colour without one.
    void setContent(const QString& symbol, const QString& text, std::optional<QColor> color = std::nullopt);

    QString symbol() const;
    QString text() const;
    std::optional<QColor> color() const { return m_color; }

private:
    QLabel* m_icon;
    QLabel* m_text;
    std::optional<QColor> m_color;
};

} // namespace vt
