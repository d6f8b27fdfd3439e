#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace vt::log {

/// One captured log line.
struct CapturedLine {
    QtMsgType type;
    QString category; ///< full category name, e.g. "com.vellumtrove.Vellumtrove.database"
    QString message;
};

/// Records every log line written while it exists (from any thread), and still
/// passes them on to the previous handler. Used by tests and by vtdev.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<CapturedLine> lines() const;
    /// Lines of one component, by its short category ("database", "sidecar-writer").
    QStringList messages(const QString& shortCategory) const;
    bool contains(const QString& shortCategory, const QString& message) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable QMutex m_mutex;
    QList<CapturedLine> m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
};

} // namespace vt::log
