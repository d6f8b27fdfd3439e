#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

namespace vt {

/// The asker's hold on an alert while it is open: an alert about something that changes
/// (edits that wait, then are saved) says how it stands now, and goes by itself once there
/// is nothing left to answer. Given with the alert; the alert follows it until answered.
/// Main thread only.
class AlertControl final : public QObject {
    Q_OBJECT
public:
    explicit AlertControl(QString message = {}, QObject* parent = nullptr);
    ~AlertControl() override;

    /// The message the alert shows now.
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);

    /// Closes the alert as if `answer` had been chosen (-1: no button); once only.
    void close(int answer);
    bool isClosed() const { return m_closed; }
    /// Completes with the answer close() gave.
    QFuture<int> closed() const { return m_future; }

Q_SIGNALS:
    void messageChanged(const QString& message);
    void closeRequested(int answer);

private:
    QString m_message;
    QPromise<int> m_promise;
    QFuture<int> m_future;
    bool m_closed = false;
};

} // namespace vt
