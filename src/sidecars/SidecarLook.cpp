// What a clip's sidecar is: the one rule by which an edit, a retry and a scan
// tell the catalogue's own file from work done elsewhere, an earlier version
// put back, another content's document and a file that cannot be read.
#include "sidecars/SidecarLook.h"

#include "sidecars/SidecarImport.h"
#include "sidecars/SidecarWriter.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Logging.h"

#include <QDateTime>

namespace vt {

SidecarClip SidecarClip::read(db::Connection& db, const Asset& asset)
{
    return SidecarClip{asset,
                       SidecarWriter::catalogueState(db, asset, QDateTime::currentDateTimeUtc()),
                       SidecarRecords::fetch(db, asset.id),
                       SidecarRecords::fetchIntent(db, asset.id),
                       ClipPartTimes::fetch(db, asset.id),
                       ClipLineage::identityAndCounter(db)};
}

namespace {

// The catalogue's own file, holding the work of `fileWorkedAt`: behind when
// the clip was worked on since, or when its content changed (the file carries
// the old fingerprint).
void ours(SidecarLook& look, const Asset& asset, const SidecarLookRules& rules, const std::optional<QDateTime>& fileWorkedAt)
{
    look.fileWorkedAt = fileWorkedAt;
    look.behind = fileWorkedAt != asset.workedAt || rules.contentChanged || look.document->fingerprint != asset.fingerprint;
    look.finding = look.behind ? SidecarFinding::oursBehind : SidecarFinding::current;
}

// The file's lineage, or none where it holds what cannot be: a count or time
// out of bounds, more than the limits, or more seen of this catalogue's
// identity than it ever stamped. Such a lineage is refused, logged.
std::optional<ClipLineage> trustedLineage(const SidecarDocument& file, const SidecarClip& clip)
{
    QString refusal = file.lineageRefusal;
    if (file.lineage && file.lineage->seen.value(clip.self.first, 0) > clip.self.second)
        refusal = QStringLiteral("it has seen more of this catalogue's changes than it made");
    if (refusal.isEmpty())
        return file.lineage;
    qCWarning(log::sidecar, "Refused the lineage in the sidecar of %s (%s): its work counts as changed outside it",
              qUtf8Printable(clip.asset.filename), qUtf8Printable(refusal));
    return std::nullopt;
}

// A file carrying its lineage, brought together with the catalogue's work by
// it. Work changed in the file outside the lineage (by hand, by a program that
// keeps the member) counts as a change made on top of what the file says; a
// lineage refused counts as the one of the document this catalogue last
// recorded, or none.
void lookByLineage(SidecarLook& look, const SidecarClip& clip, const std::optional<ClipLineage>& trusted)
{
    const SidecarDocument& file = *look.document;
    const ClipLineage ourLineage = clip.state.lineage.value_or(ClipLineage{});
    ClipWorkValues fileWork = file.work();
    ClipLineage fileBase = trusted.value_or(ClipLineage{});
    if (!trusted && clip.record) {
        if (const std::optional<SidecarDocument> recorded = SidecarRecords::documentOf(*clip.record); recorded && recorded->lineage)
            fileBase = *recorded->lineage;
    }
    if (!file.tagsListed) {
        // A file without a tag list says nothing of tags.
        fileWork.tags = clip.state.tags;
        fileBase.tags = ourLineage.tags;
    }
    const WorkStamp outside = ClipLineage::outsideChange(look.file.bytes, file.updatedAt, fileBase);
    const ClipLineage fileLineage = ClipLineage::reconciled(fileBase, fileWork, [&outside](SidecarPart) { return outside; });
    const ClipLineage::Merged merged = ClipLineage::merge(clip.state.work(), ourLineage, fileWork, fileLineage);
    SidecarMerge& merge = look.merge;
    merge.work = clip.state;
    merge.work.updatedAt = file.updatedAt;
    merge.work.setWork(merged.work);
    merge.lineage = merged.lineage;
    SidecarDocument asRead = file;
    asRead.setWork(fileWork);
    for (const SidecarPart part : allCases<SidecarPart>()) {
        if (!sameSidecarWork(merge.work, clip.state, part))
            merge.fromFile |= part;
        else if (!sameSidecarWork(asRead, clip.state, part))
            merge.keptOverFile |= part;
    }
    // The file is behind while it lacks any of the work or any stamp, also
    // those just made for what was changed in it outside the lineage: the
    // next look at it then finds them there, never a change to stamp again.
    merge.fileBehind = !sameSidecarWork(merge.work, asRead) || !trusted || merged.lineage != *trusted;
    look.behind = merge.fileBehind;
    if (merge.fromFile || merged.lineage != ourLineage) {
        look.finding = SidecarFinding::changedElsewhere;
    } else {
        look.finding = look.behind ? SidecarFinding::oursBehind : SidecarFinding::current;
        look.fileWorkedAt = look.behind ? std::nullopt : clip.asset.workedAt;
    }
}

} // namespace

std::optional<SidecarLook> lookAtStamp(const std::optional<SidecarStore::FileStamp>& stamp, const std::optional<SidecarRecord>& record,
                                       const Asset& asset, const SidecarLookRules& rules)
{
    SidecarLook look;
    if (!stamp) {
        look.finding = SidecarFinding::missing;
        // Written once and lost since, or work that never reached a file.
        look.behind = record.has_value() || (asset.workedAt.has_value() && !rules.added);
        return look;
    }
    // Unchanged since the catalogue wrote or read it: the recorded bytes are
    // the file's, so it is not read again.
    if (!record || *stamp != SidecarRecords::stampOf(*record) || SidecarRecords::needsByteCheck(*record))
        return std::nullopt;
    look.document = SidecarRecords::documentOf(*record);
    if (!look.document)
        return std::nullopt;
    look.file.stamp = stamp;
    ours(look, asset, rules, record->workedAt);
    return look;
}

SidecarLook lookAtContent(SidecarStore::FileContent file, const SidecarClip& clip, const SidecarLookRules& rules)
{
    SidecarLook look;
    look.file = std::move(file);
    if (!look.file.document || !look.file.stamp) {
        look.finding = SidecarFinding::unreadable; // what cannot be read is left alone
        return look;
    }
    const std::optional<SidecarRecord>& record = clip.record;
    const std::optional<QDateTime>& workedAt = clip.asset.workedAt;
    look.document = look.file.document;
    const QByteArray& bytes = look.file.bytes;
    if (record && bytes == record->document) {
        ours(look, clip.asset, rules, record->workedAt); // the same bytes: only its times moved (a copy, a touch)
        return look;
    }
    const bool intended = clip.intent && SidecarRecords::digestOf(bytes) == clip.intent->digest;
    if (look.document->fingerprint != clip.asset.fingerprint) {
        // A clip followed its content away from this name, new footage took a
        // repeated camera name, or this clip's content was re-encoded in place.
        look.finding = SidecarFinding::otherContent;
        look.behind = !rules.added && (record.has_value() || workedAt.has_value());
        return look;
    }
    if (look.document->lineage || !look.document->lineageRefusal.isEmpty()) {
        // The file says where its work comes from: whatever wrote it (this
        // catalogue before a crash, another computer, a sync tool putting an
        // older copy back), it comes together with the catalogue's by that.
        lookByLineage(look, clip, trustedLineage(*look.document, clip));
        // A write of this catalogue's not yet recorded is settled too: the
        // file's lineage says what it holds, whichever write put it there.
        look.unrecordedWrite = clip.intent.has_value();
        return look;
    }
    // A file without a lineage (an earlier version of the program, another
    // program) is judged against the record of what this catalogue last
    // wrote or read.
    if (intended) {
        // Put in place by this catalogue, which stopped before recording it.
        look.unrecordedWrite = true;
        ours(look, clip.asset, rules, clip.intent->workedAt);
        return look;
    }
    if (record && SidecarRecords::isEarlierVersion(*record, bytes, *look.document)) {
        look.finding = SidecarFinding::earlierVersion;
        look.behind = true;
        return look;
    }
    // Changed elsewhere since the catalogue last wrote or read it: another
    // computer's work, taken in part by part, each part by its own time of
    // change here. A clip this scan catalogued holds no work of its own yet.
    look.finding = SidecarFinding::changedElsewhere;
    const std::optional<SidecarDocument> recorded = record ? SidecarRecords::documentOf(*record) : std::nullopt;
    look.merge = mergeSidecarWork(recorded, clip.state, *look.document, clip.changedHere, rules.edited);
    // What it brought in is stamped as the change of a writer outside the
    // lineage, the same in every catalogue that reads these bytes.
    const WorkStamp outside = ClipLineage::outsideChange(bytes, look.document->updatedAt, ClipLineage{});
    look.merge.lineage = ClipLineage::reconciled(clip.state.lineage.value_or(ClipLineage{}), look.merge.work.work(),
                                                 [&outside](SidecarPart) { return outside; });
    look.behind = look.merge.fileBehind;
    return look;
}

SidecarLook lookAtSidecar(const SidecarStore& store, const QString& clipPath, const SidecarClip& clip, const SidecarLookRules& rules)
{
    // Only looked at, never through a link (lstat).
    const std::optional<SidecarStore::FileStamp> stamp = SidecarStore::stampOf(SidecarStore::sidecarPath(clipPath));
    if (std::optional<SidecarLook> told = lookAtStamp(stamp, clip.record, clip.asset, rules))
        return std::move(*told);
    return lookAtContent(store.readFile(clipPath), clip, rules);
}

namespace {

// Takes the look's parts into the clip whose row as it stands in the
// caller's write is `current`.
SidecarTakeIn takeIn(db::Connection& db, const SidecarClip& clip, const Asset& current, const SidecarLook& look, bool stampWork,
                     std::optional<QDateTime>* workedAt)
{
    if (workedAt)
        *workedAt = current.workedAt;
    // The merged work, dated as the file: lists hold both sides' items.
    const SidecarParts parts = look.merge.fromFile;
    const SidecarDocument& merged = look.merge.work;
    // Where the work came from is the catalogue's to keep too, also when it
    // brought nothing new: what the file saw decides the next merge.
    const std::optional<ClipLineage>& lineage = look.merge.lineage;
    const bool newLineage = lineage && lineage != clip.state.lineage;
    if (newLineage)
        ClipLineage::save(db, current.id, *lineage);
    if (!parts || !SidecarImport::changesCatalogue(db, merged, current, parts))
        return SidecarTakeIn::nothingNew;
    std::optional<QDateTime> worked;
    if (stampWork) {
        const QDateTime imported = SidecarImport::stampOf(merged);
        worked = current.workedAt && *current.workedAt > imported ? *current.workedAt : imported;
        if (workedAt)
            *workedAt = worked;
    }
    SidecarImport::apply(db, merged, current, parts, worked);
    SearchIndexer::writeRow(db, current.id);
    // What the catalogue stores otherwise than merged (a tag merged into
    // another or named by an alias, a rating clamped, a list cut at its
    // limit) is its own change, stamped as one, so that no computer counts
    // the file's version as seen and taken off, or the catalogue's as never made.
    SidecarDocument stored;
    stored.setWork(ClipWorkValues::read(db, current.id));
    SidecarParts otherwise;
    for (const SidecarPart part : allCases<SidecarPart>())
        if (parts.testFlag(part) && (part != SidecarPart::tags || merged.tagsListed) && !sameSidecarWork(stored, merged, part))
            otherwise |= part;
    if (!otherwise)
        return SidecarTakeIn::imported;
    ClipLineage::stampChange(db, current.id, otherwise, QDateTime::currentDateTimeUtc());
    return SidecarTakeIn::importedOtherwise;
}

} // namespace

SidecarTakeIn takeInSidecarWork(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, bool stampWork,
                                std::optional<QDateTime>* workedAt)
{
    const std::optional<Asset> current =
        db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(clip.asset.id));
    if (!current || current->workedAt != clip.asset.workedAt)
        return SidecarTakeIn::clipChanged;
    return takeIn(db, clip, *current, look, stampWork, workedAt);
}

SidecarTakeIn takeInSidecarWorkAsRead(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, bool stampWork,
                                      std::optional<QDateTime>* workedAt)
{
    return takeIn(db, clip, clip.asset, look, stampWork, workedAt);
}

} // namespace vt
