#pragma once

#include <QWidget>

class QLabel;

namespace vt {

/// The strip across the top of the clip grid that says why the selected library cannot be
/// changed: an orange symbol and the reason, wrapped onto as many lines as it needs, on an
/// orange wash with a dividing line along the bottom. It only lays out the text it is given.
class LibraryStatusBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* symbol = "bolt.horizontal.circle.fill";

    explicit LibraryStatusBanner(const QString& reason = {}, QWidget* parent = nullptr);

    QString reason() const;
    /// Shows another reason (already translated; shown as plain text).
    void setReason(const QString& reason);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_symbol;
    QLabel* m_reason;
};

} // namespace vt
