#pragma once

#include "inspector/InspectorFact.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace vt {

/// A two-column table of facts in the given order: each label in the caption
/// size, secondary style, right-aligned in a column 78 points wide; each value
/// as selectable plain text in the callout size, wrapped onto as many lines as
/// it needs in the rest of the row. Label and value share their first
/// baseline. The grid shows exactly the facts it is given.
class InspectorFactGrid : public QWidget {
    Q_OBJECT
public:
    /// The label column's width, shared with the rows that line up with a grid.
    static constexpr int labelWidth = 78;
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 6;

    explicit InspectorFactGrid(const QList<InspectorFact>& facts, QWidget* parent = nullptr);

    const QList<InspectorFact>& facts() const { return m_facts; }
    /// The label and the value of row `row` (0-based); null past the last row.
    QLabel* labelAt(int row) const;
    QLabel* valueAt(int row) const;

    /// The label of a labelled row (caption size, secondary style, right-aligned,
    /// wrapped within the label column), for rows built outside a grid.
    static QLabel* makeLabel(const QString& text, QWidget* parent = nullptr);

private:
    QList<InspectorFact> m_facts;
    QList<QLabel*> m_labels;
    QList<QLabel*> m_values;
};

} // namespace vt
