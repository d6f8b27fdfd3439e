#include "ui/SuggestionLookup.h"

#include "platform/TextRules.h"
#include "ui/ActionOutcome.h"

namespace vt {

SuggestionLookup::SuggestionLookup(std::chrono::milliseconds delay, qint64 limit, QMessageLogger::CategoryFunction category,
                                   const char* action, Found found, Clock& clock)
    : m_limit(limit)
    , m_category(category)
    , m_action(action)
    , m_found(std::move(found))
    , m_wordOf([](const QString& text) { return TextRules::trimmedOfBlanks(text); })
    , m_debouncer(
          delay, [this] { run(); }, clock)
{
}

void SuggestionLookup::request(const QString& text)
{
    // A read for the text before would list rows under the wrong text.
    m_reading.cancel();
    m_text = text;
    m_debouncer.trigger();
}

void SuggestionLookup::runNow(const QString& text)
{
    m_reading.cancel();
    m_text = text;
    run();
}

void SuggestionLookup::cancel()
{
    m_debouncer.cancel();
    m_reading.cancel();
}

void SuggestionLookup::run()
{
    m_debouncer.cancel();
    if (!m_reader) {
        m_found(std::nullopt);
        return;
    }
    if (TextRules::trimmedOfBlanks(m_text).isEmpty()) {
        m_found(QList<TagSuggestion>());
        return;
    }
    m_reading.restart([this, word = m_wordOf(m_text), reader = m_reader](TaskToken token) -> QCoro::Task<void> {
        QList<TagSuggestion> found;
        try {
            QCoro::Task<QList<TagSuggestion>> reading = reader(word, m_limit);
            found = co_await reading;
        } catch (...) {
            // A failed read lists nothing; the entry has nothing more to say about it.
            found.clear();
            ActionOutcome::report(m_category, m_action, std::current_exception());
        }
        // Only the read for the text as it reads now may fill the list.
        if (!token)
            co_return;
        m_found(std::move(found));
    });
}

} // namespace vt
