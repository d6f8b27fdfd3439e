#pragma once

#include <QWidget>

namespace vt {

class InspectorSectionHeader;

/// A titled section of the inspector: its header, then the content the caller
/// built, stacked 7 points apart and aligned to the leading edge.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    /// `title` is already translated; the section takes ownership of `content`.
    InspectorSection(const QString& title, QWidget* content, QWidget* parent = nullptr);

    InspectorSectionHeader* header() const { return m_header; }
    QWidget* content() const { return m_content; }

private:
    InspectorSectionHeader* m_header;
    QWidget* m_content;
};

} // namespace vt
