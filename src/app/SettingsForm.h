#pragma once

#include <QScrollArea>

class QGroupBox;
class QLabel;

namespace vt {

/// One tab of the settings window: a scrolling column of sections, each a
/// group with a header, holding labelled rows (label on the leading side,
/// value on the trailing side), explanatory texts and rows of buttons.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    /// A new section at the end, titled `header`.
    QGroupBox* addSection(const QString& header, const QString& objectName);
    /// A labelled row: `label` leading, `value` trailing.
    static void addRow(QGroupBox* section, const QString& label, QWidget* value);
    /// A row that spans the section.
    static void addWide(QGroupBox* section, QWidget* widget);
    /// An explanatory text in the callout font and the secondary colour, wrapping
    /// over its full height. Words between double asterisks show in bold.
    QLabel* addExplanation(QGroupBox* section, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_column;
};

} // namespace vt
