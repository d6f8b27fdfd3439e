#pragma once

#include "catalogue/LibraryRepository.h"

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

class QLabel;
class QWidget;

namespace vt {

class WrappedText;

/// The one way the windows deal with a failure of something the user asked
/// for: the whole failure goes to the log under the window's category, and
/// one line comes back to be shown where the user acted. Never swallow a
/// failure in a window; hand it here.
struct ActionOutcome {
    /// Whether the failed action wrote to the catalogue or only read it: the
    /// line for a catalogue failure says which.
    enum class Access {
        write,
        read
    };

    /// Shown when an edit the catalogue holds could not reach the sidecar files beside its
    /// clips for a reason that carries no text of its own (the clip's work could not be
    /// read back for them); the failure's own text goes to the log.
    static QString sidecarsUnwrittenText();

    /// The line for the user: the text our own errors carry (a note over the
    /// limit, a sidecar that cannot be written), else the catalogue's plain
    /// sentence (db::CatalogueFailure): unwritableText() for a write,
    /// unreadableText() for a read; the database's own text goes to the log.
    static QString userText(std::exception_ptr failure, Access access = Access::write);
    /// The same with the caller's own line for a failure of the catalogue.
    static QString userText(std::exception_ptr failure, const QString& catalogueText);

    /// Logs "<action> failed: <the failure's full text>" at critical level
    /// under `category` and returns userText(). `action` is English for the
    /// log, such as "Setting the rating".
    static QString report(QMessageLogger::CategoryFunction category, const char* action, std::exception_ptr failure,
                          Access access = Access::write);

    /// The same for an edit's sidecar updates: none when they all succeeded. The edit stands
    /// in the catalogue, so a failure without a text of its own is sidecarsUnwrittenText(),
    /// never a refused change.
    static std::optional<QString> report(QMessageLogger::CategoryFunction category, const char* action, const SidecarOutcome& outcome);

    /// The line that shows a failure where the user acted: plain text in the
    /// caption font and the warning colour, hidden while empty. It wraps inside
    /// the width its column gives it, also inside a long file name, so a message
    /// about a clip never widens the column or runs off it.
    static WrappedText* makeErrorLine(const QString& objectName, QWidget* parent);
    /// Shows `text` on such a line, or hides it for none.
    static void show(WrappedText* line, const std::optional<QString>& text);
    /// The same for a label of the window's own.
    static void show(QLabel* line, const std::optional<QString>& text);
};

} // namespace vt
