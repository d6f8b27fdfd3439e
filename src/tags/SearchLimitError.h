/*
 * Builds the errors for a search text that is too long or has too many words or filters. Each
 * function returns the error without throwing it, with its text translated at that moment and the
 * numbers filled in.
 */
#pragma once

#include "platform/Error.h"

#include <QCoreApplication>

namespace vt {

/// Search text beyond what one search is allowed to ask: each text says how to fix it.
class SearchLimitError : public Error {
public:
    static SearchLimitError tooLong(qsizetype limit)
    {
        return SearchLimitError(QCoreApplication::translate("SearchLimitError", "This search is too long. Shorten it to at most %1 characters.")
                                    .arg(limit));
    }
    static SearchLimitError tooManyWords(qsizetype count, qsizetype limit)
    {
        // Each arg() fills the lowest-numbered marker left, so the count must come before the
        // limit: 12 and 10 read as "has 12 words" and "at most 10 words".
        return SearchLimitError(QCoreApplication::translate("SearchLimitError",
                                                            "This search has %1 words. Search for at most %2 words at a time "
                                                            "(a phrase in double quotes counts as one).")
                                    .arg(count)
                                    .arg(limit));
    }
    static SearchLimitError tooManyFilters(qsizetype count, qsizetype limit)
    {
        return SearchLimitError(
            QCoreApplication::translate("SearchLimitError", "This search has %1 filters. Use at most %2 filters at a time.").arg(count).arg(limit));
    }

private:
    using Error::Error;
};

} // namespace vt
