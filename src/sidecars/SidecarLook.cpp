// What a clip's sidecar is, and what is done about it: the one rule by which an
// edit, a retry, a parked file and a scan tell the catalogue's own file from
// work done elsewhere, an earlier version put back, another content's document
// and a file that cannot be read, and the one place that acts on what they tell.
#include "sidecars/SidecarLook.h"

#include "sidecars/SidecarImport.h"

#include "catalogue/RecordMappings.h"
#include "catalogue/SearchIndexer.h"
#include "platform/Logging.h"

#include <QDateTime>

#include <algorithm>

namespace vt {

SidecarDocument SidecarClip::catalogueState(db::Connection& db, const Asset& asset, const QDateTime& now)
{
    SidecarDocument document;
    document.updatedAt = now;
    document.fingerprint = asset.fingerprint;
    document.filename = asset.filename;
    document.setWork(ClipWorkValues::read(db, asset.id));
    document.lineage = ClipLineage::fetch(db, asset.id, document.work());
    return document;
}

SidecarClip SidecarClip::read(db::Connection& db, const Asset& asset)
{
    return SidecarClip{asset,
                       catalogueState(db, asset, QDateTime::currentDateTimeUtc()),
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

// The lineage of the document this catalogue last recorded for the clip.
struct Recorded {
    /// Its own, or for one recorded without a lineage (written or read before
    /// lineages were kept, or read from another program and not yet written
    /// back), its work as the catalogue stamps it, what it no longer holds as
    /// the shared earlier work. None without a record that decodes.
    std::optional<ClipLineage> lineage;
    /// Whether the document carried that lineage itself.
    bool withLineage = false;
};

// Read only where a look needs it: a file whose own lineage is not to be
// trusted, or a record without one (whose work the catalogue has all seen).
Recorded recordedFor(const SidecarClip& clip, bool fileTrusted)
{
    if (!clip.record || (fileTrusted && clip.record->document.contains("\"lineage\"")))
        return {};
    const std::optional<SidecarDocument> recorded = SidecarRecords::documentOf(*clip.record);
    if (!recorded)
        return {};
    if (recorded->lineage)
        return Recorded{recorded->lineage, true};
    ClipWorkValues work = recorded->work();
    if (!recorded->tagsListed)
        work.tags.clear();
    ClipLineage held = clip.state.lineage.value_or(ClipLineage{}).heldIn(work);
    held.seen.clear();
    held.lastSeenAt.reset();
    return Recorded{ClipLineage::withEarlierWork(held, work, clip.changedHere), false};
}

// What the file's work is taken to come on top of, where it carries no
// lineage it can be trusted by.
struct OutsideLineage {
    /// The lineage the file's work was made from, as far as it is known.
    ClipLineage base;
    /// The change that made whatever the file holds otherwise.
    WorkStamp change;
    /// Parts of one value stamped by that change whatever the base says.
    SidecarParts changed;
    /// The catalogue's lineage as it meets the file, where that is not the
    /// one it keeps (earlier work it holds that came after the file's).
    std::optional<ClipLineage> ours;
};

bool sameWork(const ClipWorkValues& a, const ClipWorkValues& b, SidecarPart part)
{
    SidecarDocument x, y;
    x.setWork(a);
    y.setWork(b);
    return sameSidecarWork(x, y, part);
}

// A file without a lineage (an earlier version of the program, another
// program), made from the document this catalogue last recorded, or where
// that document carried a lineage, made elsewhere from what it shows it held.
// The change is named by the file's bytes and dated by the file alone, so
// that every catalogue that reads it stamps it alike.
OutsideLineage withoutLineage(const SidecarClip& clip, const Recorded& recorded, const SidecarDocument& file, const QByteArray& bytes)
{
    const ClipWorkValues fileWork = file.work();
    OutsideLineage outside{ClipLineage{}, ClipLineage::outsideChange(bytes, file.updatedAt, ClipLineage{}), {}, std::nullopt};
    // A write of this catalogue's that was not recorded may have put the
    // clip's work in place before the file was changed outside: what the file
    // holds as the catalogue does may be what that write held, stamps and all,
    // so those stamps count as seen by the file too. Otherwise an item that
    // came with the write would count as added outside, and a removal made
    // elsewhere by whoever added it would not take it off.
    const auto orUnrecordedWrite = [&](const ClipLineage& base) {
        if (!clip.intent)
            return base;
        const ClipLineage written = clip.state.lineage.value_or(ClipLineage{}).heldIn(fileWork);
        return ClipLineage::merge(fileWork, base, fileWork, written).lineage;
    };
    if (recorded.lineage && !recorded.withLineage) {
        // A later version of a document without a lineage: what it lacks of
        // that document was taken off.
        outside.base = orUnrecordedWrite(*recorded.lineage);
        return outside;
    }
    if (recorded.lineage) {
        // Where a document with a lineage stood: every version of the program
        // that writes without one keeps the member of a file it changes, so
        // this one was made elsewhere, from what it shows it held.
        outside.base = orUnrecordedWrite(recorded.lineage->heldIn(fileWork));
        return outside;
    }
    // With no record (the first look after an upgrade from before records
    // were kept, a record lost with a failed write), nothing tells what the
    // file was made from but what it holds. A value it lacks is none it
    // cleared there: the shared earlier value counts as held by the file only
    // where it holds it.
    ClipLineage ours = clip.state.lineage.value_or(ClipLineage{});
    const ClipWorkValues ourWork = clip.state.work();
    ClipLineage held = ours.heldIn(fileWork);
    const auto unsee = [&held](const WorkStamp& stamp) {
        // Shared earlier work the file never held.
        if (ClipLineage::isSharedHistory(stamp.by))
            held.seen.remove(stamp.by);
    };
    SidecarParts valued;
    for (const SidecarPart part : ClipLineage::singleParts) {
        if (!ClipLineage::digestOf(fileWork, part).isEmpty()) {
            valued |= part;
            continue;
        }
        const auto mine = held.parts.find(part);
        if (mine != held.parts.end() && ClipLineage::isSharedHistory(mine->second.stamp.by)) {
            unsee(mine->second.stamp);
            held.parts.erase(mine);
        }
    }
    const QList<QUuid> stampedBy = ours.seen.keys();
    if (std::any_of(stampedBy.cbegin(), stampedBy.cend(), [](const QUuid& by) { return !ClipLineage::isSharedHistory(by); })) {
        // The clip's work carries stamps: it meets the file's by them, a value
        // the file holds otherwise as a change neither side saw.
        for (const SidecarPart part : ClipLineage::singleParts)
            if (valued.testFlag(part) && !held.parts.contains(part) && !sameWork(ourWork, fileWork, part))
                outside.changed |= part;
        outside.base = held;
        return outside;
    }
    // All of the clip's work here is from before lineages were kept, as is
    // the file's: earlier work. Nothing in the file shows a removal, so the
    // lists meet as a union: what the file lacks it may never have had, and
    // no time takes an item off (its writer's clock may have been anywhere).
    // Values meet part by part by time, as earlier work does everywhere: the
    // value changed in the later second stands whole.
    const auto unseeLacking = [&](const auto& items, const auto& fileItems) {
        for (const auto& [item, stamps] : items)
            if (std::find(fileItems.begin(), fileItems.end(), item) == fileItems.end())
                for (const WorkStamp& stamp : stamps)
                    unsee(stamp);
    };
    unseeLacking(ours.tags, fileWork.tags);
    unseeLacking(ours.markers, ClipLineage::markerItems(fileWork.markers));
    for (const SidecarPart part : ClipLineage::singleParts) {
        if (!valued.testFlag(part) || sameWork(ourWork, fileWork, part))
            continue;
        const std::optional<QDateTime> changed = clip.changedHere.of(part);
        const bool fileLater = !changed || file.updatedAt.toSecsSinceEpoch() > changed->toSecsSinceEpoch();
        const auto mine = ours.parts.find(part);
        if (fileLater) {
            // Changed there on top of the value here.
            if (mine != ours.parts.end()) {
                held.parts[part] = mine->second;
                held.see(mine->second.stamp);
            } else {
                outside.changed |= part;
            }
            continue;
        }
        // Set here after the file was written: the two values meet by time,
        // a value cleared here as one too.
        held.parts.erase(part);
        if (mine != ours.parts.end()) {
            unsee(mine->second.stamp);
        } else {
            const WorkStamp cleared = ClipLineage::earlierWork(ClipLineage::earlierPart(part, QString()), *changed);
            ours.parts[part] = ClipLineage::PartStamp{cleared, QString()};
            ours.see(cleared);
            outside.ours = ours;
        }
        outside.changed |= part;
    }
    outside.base = held;
    return outside;
}

// Brings the file's work together with the catalogue's by lineage. The file's
// lineage is `trusted`, or where it has none to trust, `outside`: what it
// holds otherwise than that base counts as a change made on top of it, and
// the file counts as seen, so that what came from it is known wherever its
// stamps go. A file without a tag list says nothing of tags.
void lookByLineage(SidecarLook& look, const SidecarClip& clip, const Recorded& recorded, const std::optional<ClipLineage>& trusted,
                   const OutsideLineage& outside)
{
    const SidecarDocument& file = *look.document;
    ClipLineage ourLineage = outside.ours.value_or(clip.state.lineage.value_or(ClipLineage{}));
    if (recorded.lineage && !recorded.withLineage)
        ourLineage.seeAll(*recorded.lineage); // the catalogue had all of a document it recorded without a lineage
    ClipWorkValues fileWork = file.work();
    ClipLineage fileBase = trusted.value_or(outside.base);
    if (!file.tagsListed) {
        fileWork.tags.clear();
        fileBase.tags.clear();
    }
    bool stampedFromFile = false;
    const auto change = [&outside, &stampedFromFile](SidecarPart) {
        stampedFromFile = true;
        return outside.change;
    };
    ClipLineage fileLineage = ClipLineage::reconciled(fileBase, fileWork, change, trusted ? SidecarParts() : outside.changed);
    if (!trusted)
        fileLineage.see(outside.change);
    if (!file.tagsListed) {
        // The catalogue's tags, as it holds them, with nothing more seen.
        fileWork.tags = clip.state.tags;
        fileLineage.tags = ourLineage.tags;
    }
    const ClipLineage::Merged merged = ClipLineage::merge(clip.state.work(), ourLineage, fileWork, fileLineage);
    SidecarMerged& merge = look.merged;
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
    const auto dropped = [](const auto& fileItems, const auto& kept) {
        return std::any_of(fileItems.begin(), fileItems.end(), [&kept](const auto& item) { return !kept.contains(item.first); });
    };
    if (dropped(fileLineage.tags, merged.lineage.tags))
        merge.droppedFromFile |= SidecarPart::tags;
    if (dropped(fileLineage.markers, merged.lineage.markers))
        merge.droppedFromFile |= SidecarPart::markers;
    // The file is behind while it lacks any of the work or any stamp, also
    // those just made for what was changed in it outside the lineage: the
    // next look at it then finds them there, never a change to stamp again.
    // One without a lineage where none was recorded, that holds all the work
    // and its stamps as it stands (an earlier version's file nobody changed
    // since), is left as it is: reading it again makes the same stamps. One
    // that holds a change of its own is not: a catalogue that read another
    // version of it, or none, would stamp that change otherwise, and a removal
    // made under one stamp would leave the other.
    const bool withoutKey = !file.lineage && file.lineageRefusal.isEmpty();
    const bool stampsLacking = trusted ? merged.lineage != *trusted
                                       : !withoutKey || recorded.withLineage || stampedFromFile || merged.lineage != fileLineage;
    merge.fileBehind = !sameSidecarWork(merge.work, asRead) || stampsLacking;
    look.behind = merge.fileBehind;
    if (merge.fromFile || merged.lineage != clip.state.lineage.value_or(ClipLineage{})) {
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
        // A lineage refused counts as the recorded document's, or none, and
        // what the file holds otherwise is stamped by its bytes alone, alike
        // in every catalogue.
        const std::optional<ClipLineage> trusted = trustedLineage(*look.document, clip);
        const Recorded recorded = recordedFor(clip, trusted.has_value());
        const ClipLineage base = trusted.value_or(recorded.lineage.value_or(ClipLineage{}));
        const WorkStamp change = ClipLineage::outsideChange(bytes, look.document->updatedAt, trusted.value_or(ClipLineage{}));
        lookByLineage(look, clip, recorded, trusted, OutsideLineage{base, change, {}, std::nullopt});
        // A write of this catalogue's not yet recorded is settled too: the
        // file's lineage says what it holds, whichever write put it there.
        look.unrecordedWrite = clip.intent.has_value();
        return look;
    }
    // A file without a lineage. Its bytes tell the catalogue's own documents
    // from before lineages were kept: a write it put in place and stopped
    // before recording, or one it recorded before, put back.
    if (intended) {
        look.unrecordedWrite = true;
        ours(look, clip.asset, rules, clip.intent->workedAt);
        return look;
    }
    if (record && SidecarRecords::isEarlierVersion(*record, bytes)) {
        look.finding = SidecarFinding::earlierVersion;
        look.behind = true;
        return look;
    }
    // Changed elsewhere since the catalogue last wrote or read it: merged by
    // the lineage it is known to have been made from.
    const Recorded recorded = recordedFor(clip, false);
    lookByLineage(look, clip, recorded, std::nullopt, withoutLineage(clip, recorded, *look.document, bytes));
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
SidecarTakeIn takeIn(db::Connection& db, const SidecarClip& clip, const Asset& current, const SidecarLook& look,
                     std::optional<QDateTime>* workedAt)
{
    *workedAt = current.workedAt;
    if (!look.bringsWork())
        return SidecarTakeIn::nothingNew;
    // The merged work, dated as the file: lists hold both sides' items.
    const SidecarParts parts = look.merged.fromFile;
    const SidecarDocument& merged = look.merged.work;
    // Where the work came from is the catalogue's to keep too, also when it
    // brought nothing new: what the file saw decides the next merge.
    const std::optional<ClipLineage>& lineage = look.merged.lineage;
    const bool newLineage = lineage && lineage != clip.state.lineage;
    if (newLineage)
        ClipLineage::save(db, current.id, *lineage);
    if (!parts)
        return SidecarTakeIn::nothingNew;
    const bool changes = SidecarImport::changesCatalogue(db, merged, current, parts);
    if (changes) {
        const QDateTime imported = SidecarImport::stampOf(merged);
        *workedAt = current.workedAt && *current.workedAt > imported ? *current.workedAt : imported;
        SidecarImport::apply(db, merged, current, parts, *workedAt);
        SearchIndexer::writeRow(db, current.id);
    }
    // What the catalogue stores otherwise than merged (a tag merged into
    // another or named by an alias, a rating clamped, a list cut at its
    // limit) is its own change, stamped as one, so that no computer counts
    // the file's version as seen and taken off, or the catalogue's as never
    // made. Also where its rows already held it that way: the lineage just
    // saved stamps the file's version, not theirs.
    SidecarDocument stored;
    stored.setWork(ClipWorkValues::read(db, current.id));
    SidecarParts otherwise;
    for (const SidecarPart part : allCases<SidecarPart>())
        if (parts.testFlag(part) && (part != SidecarPart::tags || merged.tagsListed) && !sameSidecarWork(stored, merged, part))
            otherwise |= part;
    if (!otherwise)
        return changes ? SidecarTakeIn::imported : SidecarTakeIn::nothingNew;
    ClipLineage::stampChange(db, current.id, otherwise, QDateTime::currentDateTimeUtc());
    return SidecarTakeIn::importedOtherwise;
}

} // namespace

SidecarPlan SidecarPlan::of(const SidecarLook& look, SidecarThen then)
{
    SidecarPlan plan;
    switch (look.finding) {
    case SidecarFinding::unreadable:
        // Left alone unless the clip's work is written now: the store sets
        // the file aside (or refuses one it must leave).
        plan.leave = then == SidecarThen::keep || then == SidecarThen::remove;
        break;
    case SidecarFinding::otherContent:
        // New footage under a repeated name, or this clip's content changed:
        // which one a scan tells. Until then the file stays, and so does the
        // clip's work in the catalogue. (A file in a newer format is the
        // store's to refuse, as any such file is.)
        plan.leave = then != SidecarThen::writeSettled && !(then == SidecarThen::write && look.document->schemaVersion >= 2);
        break;
    default:
        plan.takeIn = look.bringsWork();
        break;
    }
    plan.record = then == SidecarThen::keep && !plan.leave;
    return plan;
}

SidecarActed actOnLook(db::Connection& db, const SidecarClip& clip, const SidecarLook& look, SidecarThen then, const SidecarReadAt& read)
{
    const Asset& asset = clip.asset;
    const bool scan = then == SidecarThen::keep;
    const QLoggingCategory& category = scan ? log::scanner() : log::sidecarWriter();
    const SidecarPlan plan = SidecarPlan::of(look, then);
    SidecarActed acted{SidecarTakeIn::nothingNew, asset.workedAt, false, look.behind};
    if (plan.leave) {
        // (A write that is left says so itself: it fails.)
        if (look.finding == SidecarFinding::otherContent && scan)
            qCInfo(category, "The sidecar of %s belongs to other content; it is not imported", qUtf8Printable(asset.filename));
        return acted;
    }
    // A version this catalogue wrote or read before, put back (a backup
    // restored): its work is older than the catalogue's, and what came off
    // since does not come back.
    if (look.finding == SidecarFinding::earlierVersion)
        qCInfo(category, "Kept the catalogue's work for %s: its sidecar is an earlier version put back", qUtf8Printable(asset.filename));
    if (plan.takeIn) {
        Asset current = asset;
        if (!scan) {
            const std::optional<Asset> row = db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(asset.id));
            if (!row || row->workedAt != asset.workedAt) {
                acted.took = SidecarTakeIn::clipChanged;
                acted.lookAgain = true;
                return acted;
            }
            current = *row;
        }
        acted.took = takeIn(db, clip, current, look, &acted.workedAt);
        if (look.merged.keptOverFile & (SidecarParts(SidecarPart::rating) | SidecarPart::notes | SidecarPart::colorProfile))
            qCInfo(category, "Kept the catalogue's newer work for %s: its sidecar was written before the last change",
                   qUtf8Printable(asset.filename));
        if (look.merged.droppedFromFile)
            qCInfo(category, "Left off what the sidecar of %s holds that was taken off since it was added", qUtf8Printable(asset.filename));
        // A scan says how many it took in, at its end.
        if (!scan && (acted.took == SidecarTakeIn::imported || acted.took == SidecarTakeIn::importedOtherwise))
            qCInfo(category, "Took in the work saved elsewhere in the sidecar of %s", qUtf8Printable(asset.filename));
        // What the catalogue stored otherwise than the file has it is a change the file lacks.
        if (acted.took == SidecarTakeIn::importedOtherwise) {
            acted.behind = true;
            acted.lookAgain = !scan;
        }
    }
    acted.behind = acted.behind || read.lacksParkedWork;
    if (plan.record) {
        // A file to be written is recorded as not yet holding the clip's last
        // work, so that a write that never happens is looked for again by the
        // next scan.
        const std::optional<QDateTime> holds = look.finding == SidecarFinding::changedElsewhere ? acted.workedAt : look.fileWorkedAt;
        SidecarRecord record = SidecarRecords::make(asset.id, *look.file.stamp, look.file.bytes, acted.behind ? std::nullopt : holds, clip.record);
        if (!clip.record || clip.record->document != look.file.bytes)
            record.recordedNs = read.readNs;
        SidecarRecords::saveIfCurrent(db, record, read.standing);
        if (look.unrecordedWrite)
            SidecarRecords::dropIntent(db, asset.id);
    }
    return acted;
}

} // namespace vt
