#pragma once

#include <QString>

#include <exception>

namespace vt::db {

/// The words a failure of the catalogue shows. SQLite's own text ("attempt to
/// write a readonly database") means nothing to the user: it goes to the log,
/// and one of these plain sentences is shown where the user looks. Shared by the
/// windows and the background work beneath them.
struct CatalogueFailure {
    /// The catalogue refuses a write (a read-only or damaged database, a full disk).
    static QString unwritableText();
    /// The catalogue cannot be read (a damaged or missing table, a locked file).
    static QString unreadableText();

    /// The line for the user: the text our own errors carry (a folder that cannot
    /// be reopened, a refused clip path, a note over the limit), else
    /// `catalogueText` for a failure of the catalogue or anything that is not one
    /// of our errors. Empty for no failure.
    static QString userText(std::exception_ptr failure, const QString& catalogueText);
    /// The same for work that both reads and writes the catalogue (a scan, a metadata
    /// re-read): a failed read, on a read-only connection or of a row that could not be
    /// decoded, says the catalogue can't be read; any other failure of the catalogue, that it
    /// can't save changes.
    static QString userText(std::exception_ptr failure);
};

} // namespace vt::db
