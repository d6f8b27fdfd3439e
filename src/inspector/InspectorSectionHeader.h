#pragma once

#include <QLabel>

namespace vt {

/// The title line of an inspector section: the title in the subheadline size,
/// semibold, in the secondary style, shown in capitals. text() keeps the title
/// as given; only its display is upper case.
class InspectorSectionHeader : public QLabel {
    Q_OBJECT
public:
    /// `title` is already translated (tr() of the title's key).
    explicit InspectorSectionHeader(const QString& title, QWidget* parent = nullptr);
};

} // namespace vt
