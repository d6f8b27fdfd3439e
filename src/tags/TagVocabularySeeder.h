#pragma once

#include "catalogue/AppDatabase.h"
#include "platform/Error.h"

#include <qcoro/qcorotask.h>

namespace vt {

/// Adds the built-in tag vocabulary ("tag-vocabulary.json" in the application's
/// resources) to the catalogue at every launch: every built-in tag the catalogue
/// does not hold yet, with its names and aliases, and the filing of built-in tags
/// under their built-in parents. It never changes what the catalogue holds, apart
/// from filing an unfiled tag whose key the file names. Logs under "vocabulary".
class TagVocabularySeeder {
public:
    /// The vocabulary file could not be read or is not in the expected layout.
    class FormatError : public Error {
    public:
        using Error::Error;
    };

    explicit TagVocabularySeeder(AppDatabase database)
        : database(std::move(database))
    {
    }

    AppDatabase database;

    /// Reads the file and, in one write, adds what is missing. A missing file is
    /// logged and ends quietly; a read, layout or catalogue failure is passed on
    /// and leaves the catalogue as it was.
    QCoro::Task<void> seed() const;

    /// The path of the vocabulary file in the application's resources.
    static QString vocabularyFile();
};

} // namespace vt
