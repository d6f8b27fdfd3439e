/*
 * Holds an alert's message and a promise for its answer, completed once: by close(), or with -1 by
 * the destructor.
 */
#include "ui/AlertControl.h"

namespace vt {

AlertControl::AlertControl(QString message, QObject* parent)
    : QObject(parent)
    , m_message(std::move(message))
{
    m_promise.start();
    m_future = m_promise.future();
}

AlertControl::~AlertControl()
{
    // Whoever still waits on the alert hears of no answer.
    if (!m_closed) {
        m_promise.addResult(-1);
        m_promise.finish();
    }
}

void AlertControl::setMessage(const QString& message)
{
    if (m_closed || message == m_message)
        return;
    m_message = message;
    Q_EMIT messageChanged(m_message);
}

void AlertControl::close(int answer)
{
    if (m_closed)
        return;
    // Set before the signal goes out, so a slot calling close() again returns at once.
    m_closed = true;
    m_promise.addResult(answer);
    m_promise.finish();
    Q_EMIT closeRequested(answer);
}

} // namespace vt
