#pragma once

#include "catalogue/ClipLineage.h"
#include "catalogue/ClipWorkValues.h"
#include "catalogue/SidecarPart.h"
#include "platform/Error.h"
#include "platform/JsonWriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vt {

/// A sidecar file's bytes do not form a document (bad JSON, a required key
/// missing, a value of the wrong type). The description says what was wrong.
class SidecarDecodingError : public Error {
public:
    using Error::Error;
};

/// The content of the hidden JSON file beside a clip: the user's work on it
/// (tags, rating, notes, markers, a hand-set colour profile), so that it
/// travels with the footage.
struct SidecarDocument {
    /// One time marker inside the clip.
    using Marker = WorkMarker;
    /// One colour-profile decision; `source` is the raw text of a ColorProfileSource.
    using ColorProfileEntry = WorkProfile;

    qint64 schemaVersion = 1;
    std::optional<QString> writtenBy;
    QDateTime updatedAt;
    QString fingerprint;
    QString filename;
    QStringList tags;
    /// Whether the file lists tags at all: a list that is present and empty
    /// means the clip has none; a file without one says nothing of tags.
    bool tagsListed = true;
    QStringList projects;
    std::optional<QString> notes;
    std::optional<qint64> rating;
    QList<Marker> markers;
    std::optional<ColorProfileEntry> colorProfile;
    /// Where the work it holds comes from ("lineage"); none in a document
    /// written without it (an earlier version, another program) or holding
    /// one that does not read.
    std::optional<ClipLineage> lineage;
    /// Why a "lineage" the file holds was refused (an impossible count or
    /// time, past the limits); empty when it was read or there is none. The
    /// work of such a file is a change made outside the lineage.
    QString lineageRefusal;
    /// Members under keys this version does not know, written back as read, so
    /// that a later version's additions outlive an edit made here.
    QJsonObject otherMembers;

    friend bool operator==(const SidecarDocument&, const SidecarDocument&) = default;

    /// The user's work it holds (tags as listed).
    ClipWorkValues work() const;
    /// Makes it hold `work`, with its tags listed.
    void setWork(const ClipWorkValues& work);

    /// Whether anything of the user's work is left (tags, projects, non-empty
    /// notes, a rating, markers or a colour profile). Blank notes count.
    bool hasContent() const;

    /// A fresh encoder with the file's settings: pretty printed, keys sorted by
    /// their bytes at every level, "/" written as "\/".
    static JsonWriter makeEncoder();

    /// The file's bytes. Throws JsonEncodingError for a non-finite marker
    /// position or confidence.
    QByteArray encode() const;

    /// Reads a file's bytes. Unknown keys go to otherMembers; throws SidecarDecodingError
    /// at the first required key missing or value of the wrong type.
    static SidecarDocument decode(const QByteArray& bytes);
};

/// Whether two documents hold the same work in `parts` (tags as sets, markers
/// in any order, empty notes as none).
bool sameSidecarWork(const SidecarDocument& a, const SidecarDocument& b, SidecarParts parts = allSidecarParts);

} // namespace vt
