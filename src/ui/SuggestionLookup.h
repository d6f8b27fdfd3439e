#pragma once

#include "tags/TagSuggestion.h"
#include "ui/Clock.h"
#include "ui/Debouncer.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vt {

/// The suggestions of a tag entry while the user types: a pause after the last change, then
/// one read of the tags matching the typed word. A change drops the wait and the read before
/// it, so only the read for the text as it reads now reports. A blank text lists nothing
/// without a read; a failed read is logged and lists nothing. Main thread only.
class SuggestionLookup {
public:
    /// Reads the tags matching `word`, at most `limit` of them.
    using Reader = std::function<QCoro::Task<QList<TagSuggestion>>(QString word, qint64 limit)>;
    /// What a run found; without a value when there was no reader to ask.
    using Found = std::function<void(std::optional<QList<TagSuggestion>> tags)>;
    /// The word of a text that is looked up.
    using WordOf = std::function<QString(const QString& text)>;

    /// `action` names the read in the log line of a failure, under `category`.
    SuggestionLookup(std::chrono::milliseconds delay, qint64 limit, QMessageLogger::CategoryFunction category,
                     const char* action, Found found, Clock& clock = Clock::system());
    SuggestionLookup(const SuggestionLookup&) = delete;
    SuggestionLookup& operator=(const SuggestionLookup&) = delete;

    /// Replaces the reader; none reads nothing.
    void setReader(Reader reader) { m_reader = std::move(reader); }
    bool hasReader() const { return static_cast<bool>(m_reader); }
    /// Which word of the text is looked up: the text trimmed of blanks unless given.
    void setWordOf(WordOf wordOf) { m_wordOf = std::move(wordOf); }

    /// The text changed: drops the wait and the read before, and waits again.
    void request(const QString& text);
    /// Drops the wait and the read before, and runs for `text` now.
    void runNow(const QString& text);
    /// Drops the wait and the read.
    void cancel();

    /// Whether a run waits for the pause to end.
    bool isWaiting() const { return m_debouncer.isPending(); }
    /// Whether a read is under way.
    bool isReading() const { return m_reading.isRunning(); }
    std::chrono::milliseconds delay() const { return m_debouncer.delay(); }
    qint64 limit() const { return m_limit; }

private:
    void run();

    qint64 m_limit;
    QMessageLogger::CategoryFunction m_category;
    const char* m_action;
    Found m_found;
    Reader m_reader;
    WordOf m_wordOf;
    QString m_text;
    Debouncer m_debouncer;
    ViewTask m_reading;
};

} // namespace vt
