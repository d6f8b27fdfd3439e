#pragma once

#include "scanning/ScanSummary.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <variant>

namespace vt {

/// Where background work on one library stands: the library and its current phase.
struct ScanProgress {
    /// The scan is starting; always the first value of a scan.
    struct Preparing {
        bool operator==(const Preparing&) const = default;
    };
    /// The folder walk: media files found so far.
    struct Enumerating {
        qint64 found = 0;
        bool operator==(const Enumerating&) const = default;
    };
    /// Matching the files found with the catalogue.
    struct Reconciling {
        qint64 processed = 0;
        qint64 total = 0;
        bool operator==(const Reconciling&) const = default;
    };
    /// Reading media facts and capture metadata (ingest and metadata re-read).
    struct Ingesting {
        qint64 processed = 0;
        qint64 total = 0;
        bool operator==(const Ingesting&) const = default;
    };
    /// A scan that ended, with its counts.
    struct Finished {
        ScanSummary summary;
        /// False when the library's folder could not be reached (its clips went offline):
        /// such a scan looked at nothing and is not recorded as the library's last scan.
        bool reachedFolder = true;
        bool operator==(const Finished&) const = default;
    };
    /// A metadata re-read that ended: how many clips were re-read.
    struct Refreshed {
        qint64 count = 0;
        bool operator==(const Refreshed&) const = default;
    };
    /// Work that failed, with the text to show.
    struct Failed {
        QString message;
        /// The clips whose sidecar turns the scan could not take: not looked at, and
        /// looked at again once their turns are free.
        QList<QUuid> clipsNotRead{};
        bool operator==(const Failed&) const = default;
    };

    /// One of the seven phases, each with its own payload.
    using Phase = std::variant<Preparing, Enumerating, Reconciling, Ingesting, Finished, Refreshed, Failed>;

    /// What the progress bar of a phase shows.
    struct Bar {
        enum class Kind {
            /// No bar: the work did not get done (it failed, or the folder was not reached).
            none,
            /// Under way, with no amount known yet.
            indeterminate,
            /// `fraction` of the work done, from 0 to 1.
            determinate
        };
        Kind kind = Kind::none;
        double fraction = 0;
        bool operator==(const Bar&) const = default;
    };

    QUuid libraryID;
    Phase phase;

    /// The one-line status shown to the user, looked up in the string table
    /// (a failure message is shown as it is).
    QString statusText() const;
    /// A short count ("42", "12/340"), never translated; empty for phases without one.
    QString countText() const;

    /// The progress bar shown with the status line.
    Bar bar() const;

    /// The status line of a phase alone.
    static QString statusText(const Phase& phase);
    /// The count text of a phase alone.
    static QString countText(const Phase& phase);
    /// The progress bar of a phase alone.
    static Bar bar(const Phase& phase);

    bool operator==(const ScanProgress&) const = default;
};

} // namespace vt
