/*
 * Records log lines by replacing Qt's message handler for the lifetime of a LogCapture. Captures
 * may nest: g_current points to the innermost and m_outer links to the one around it, and
 * handler() adds each line to the whole chain. They must be destroyed in reverse order of
 * creation, since each destructor restores what its constructor found.
 */
#include "platform/LogCapture.h"

#include "platform/Logging.h"

#include <atomic>

namespace vt::log {

namespace {
std::atomic<LogCapture*> g_current{nullptr};
}

LogCapture::LogCapture()
{
    m_outer = g_current.exchange(this);
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current.store(m_outer);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Each capture is locked only while its own list grows, because lines may arrive from several
    // threads.
    for (LogCapture* capture = g_current.load(); capture; capture = capture->m_outer) {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append({type, QString::fromUtf8(context.category ? context.category : ""), message});
    }
    // The outermost capture holds the handler that was there before any capture.
    QtMessageHandler previous = nullptr;
    // A nested capture's m_previous is this very handler, and calling it would recurse without
    // end.
    for (LogCapture* capture = g_current.load(); capture; capture = capture->m_outer)
        previous = capture->m_previous;
    // Keep the test output quiet unless asked; the lines are still recorded.
    if (previous && qEnvironmentVariableIsSet("VT_LOG_ECHO"))
        previous(type, context, message);
}

QList<CapturedLine> LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::messages(const QString& shortCategory) const
{
    const QString wanted = QString::fromLatin1(subsystem) + QLatin1Char('.') + shortCategory;
    QStringList result;
    QMutexLocker lock(&m_mutex);
    for (const auto& line : m_lines)
        if (line.category == wanted)
            result.append(line.message);
    return result;
}

bool LogCapture::contains(const QString& shortCategory, const QString& message) const
{
    // Matches a whole message, not a part of one.
    return messages(shortCategory).contains(message);
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

} // namespace vt::log
