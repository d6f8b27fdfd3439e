#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

namespace vt {

/// The placeholder a list shows when it has nothing to show: a large symbol,
/// a title and an optional description, centred, all plain text. The texts
/// wrap within the width they are given, never narrower than their longest
/// word; in a pane too short for the whole of it (a small screen at a large
/// scale) it scrolls.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);
    EmptyStateView(const QString& symbol, const QString& title, const QString& description = {}, QWidget* parent = nullptr);

    /// Replaces what is shown; an empty description hides its line.
    void setContent(const QString& symbol, const QString& title, const QString& description = {});

    QString symbol() const;
    QString title() const;
    QString description() const;

    QSize minimumSizeHint() const override;

private:
    QScrollArea* m_scroll;
    QWidget* m_content;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
};

} // namespace vt
