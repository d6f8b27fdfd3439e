// The sidecar pass: each clip's hidden file and the catalogue brought together
// after the walk. What the drive shows of a file (its stamp) is compared with
// what it showed when this catalogue last wrote or read it; only a file that
// changed is read, and what changed on each side decides what is taken in and
// which files are to be written (actOnLook()).
#include "sidecars/SidecarScanPass.h"

#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarCase.h"
#include "sidecars/SidecarImport.h"
#include "sidecars/SidecarLook.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarTurn.h"

#include "catalogue/ClipLocator.h"
#include "catalogue/RecordMappings.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace vt {

namespace {

// A clip whose turn could not be taken: left for the next scan, which the
// window watches for by the clip's id, and said at the scan's end.
void missedTurn(SidecarScanPass::Outcome& pass, const Asset& asset, const SidecarTurn::Unavailable& error)
{
    qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename), error.what());
    pass.turnsMissed.append(SidecarTurnMissed::of(asset.filename, error, asset.id));
}

// Runs a step of the look at the clip's sidecar that takes its turn or makes
// its path: false, said or logged, when the turn could not be taken or the
// path would leave the library, and the clip is skipped.
template <typename Step>
bool stepDone(SidecarScanPass::Outcome& pass, const Asset& asset, Step&& step)
{
    try {
        step();
        return true;
    } catch (const SidecarTurn::Unavailable& error) {
        missedTurn(pass, asset, error);
    } catch (const ClipPathError& error) {
        qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename), qUtf8Printable(error.description()));
    }
    return false;
}

// The clip's sidecar, read in the clip's turn and found unreadable, set aside
// (SidecarStore::setAside()) and said: true when the clip's work is to be
// written to a new one (also for a file in a newer format, which the writer
// refuses, as before), false when it is left as it is.
bool setAsideUnreadable(SidecarScanPass::Outcome& pass, const SidecarStore& store, const Asset& asset, const QString& clipPath)
{
    try {
        const std::optional<SidecarStore::SetAside> kept = store.setAside(clipPath);
        if (!kept)
            return true; // gone, or readable now: the writer looks again
        const QString name = QFileInfo(kept->keptPath).fileName();
        qCWarning(log::scanner, "Set the unreadable sidecar of %s aside as %s: %s", qUtf8Printable(asset.filename), qUtf8Printable(name),
                  qUtf8Printable(kept->reason));
        pass.unreadable.append({asset.filename,
                                QCoreApplication::translate("SidecarScanPass",
                                                            "The file beside %1 that holds your tags, rating and notes couldn't be "
                                                            "read (%2). It was kept beside the clip as %3, and your work is saved in "
                                                            "a new one.")
                                    .arg(asset.filename, kept->reason, name),
                                asset.id});
        return true;
    } catch (const SidecarStore::WriteError& error) {
        if (error.kind() == SidecarStore::WriteError::Kind::schemaTooNew)
            return true;
        qCWarning(log::scanner, "Left the unreadable sidecar of %s as it is: %s", qUtf8Printable(asset.filename),
                  qUtf8Printable(error.description()));
        pass.unreadable.append({asset.filename, error.description(), asset.id});
        return false;
    }
}

// What a user is told of the sidecars a scan could not read: the first in
// full, the others counted (the log names each).
QString unreadableText(const QList<SidecarUnreadable>& clips)
{
    if (clips.isEmpty())
        return QString();
    if (clips.size() == 1)
        return clips.first().text;
    const QString others =
        clips.size() == 2
            ? QCoreApplication::translate("SidecarScanPass", "The one beside %1 couldn't be read either.").arg(clips.at(1).filename)
            : QCoreApplication::translate("SidecarScanPass", "Those beside %1 and %2 other clips couldn't be read either.")
                  .arg(clips.at(1).filename, QString::number(clips.size() - 2));
    return clips.first().text + QLatin1Char(' ') + others;
}

// A clip whose sidecar the pass read in the clip's turn, held until the write
// that takes the file in (or records it) has committed.
struct ReadSidecar {
    Asset asset;
    SidecarLookRules rules;
    SidecarStore::FileContent content;
    qint64 readNs = 0;
    std::optional<SidecarStore::FileStamp> standing;
    std::unique_ptr<SidecarTurn> turn;
    // A parked sidecar's work came in: the file lacks it, whatever it holds.
    bool lacksParkedWork = false;
};

// The sidecars read and not yet taken in. Taken in by the batch, with one tag
// recount a write, so that N changed sidecars cost time linear in N; and kept
// small, so that the turns it holds and the catalogue's writes it makes are
// short: an edit made meanwhile waits a fraction of a second at most.
class ReadBatch {
public:
    void add(ReadSidecar read)
    {
        if (m_clips.empty())
            m_started.start();
        m_bytes.insert(SidecarTurn::byteOf(read.asset.id));
        m_clips.push_back(std::move(read));
    }
    // Whether the batch holds the turn byte of the clip: a turn taken again by
    // the same program from another open of the lock file would wait for itself.
    bool holds(const QUuid& assetID) const { return m_bytes.contains(SidecarTurn::byteOf(assetID)); }
    bool full() const { return qsizetype(m_clips.size()) >= mostClips || (!m_clips.empty() && m_started.elapsed() >= longestMs); }

    std::vector<ReadSidecar>& clips() { return m_clips; }
    void clear()
    {
        m_clips.clear();
        m_bytes.clear();
    }

    static constexpr qsizetype mostClips = 100;
    static constexpr qint64 longestMs = 100;

private:
    std::vector<ReadSidecar> m_clips;
    QSet<qint64> m_bytes;
    QElapsedTimer m_started;
};

// How long one of the catalogue's writes of a batch goes on taking clips in.
constexpr qint64 sliceMs = 50;

// The look at one clip read in its turn, acted on inside the caller's write
// (actOnLook()): what was taken in, and whether the file is behind. An edit
// that committed since the clip's row was read is newer than any sidecar the
// scan could have read for it (its own sidecar write follows, and takes in
// what the file holds), so the clip keeps the catalogue's work.
std::pair<SidecarTakeIn, bool> takeInOne(db::Connection& db, const ReadSidecar& read)
{
    const Asset& asset = read.asset;
    const std::optional<Asset> current =
        db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(asset.id));
    if (!current || current->workedAt != asset.workedAt)
        return std::pair{SidecarTakeIn::clipChanged, false};
    const SidecarClip clip = SidecarClip::read(db, *current);
    const SidecarActed acted = actOnLook(db, clip, lookAtContent(read.content, clip, read.rules), SidecarThen::keep,
                                         SidecarReadAt{read.readNs, read.standing, read.lacksParkedWork});
    return std::pair{acted.took, acted.behind};
}

// Takes the batch in, in writes of at most about sliceMs each, every clip in
// a savepoint of its own (one the catalogue refuses fails that clip alone),
// with the counts of the tags whose links changed brought up to date at the
// end of each write; then lets the batch's turns go.
void takeIn(const AppDatabase& database, ReadBatch& batch, SidecarScanPass::Outcome& pass)
{
    std::vector<ReadSidecar>& clips = batch.clips();
    std::size_t done = 0;
    while (done < clips.size()) {
        std::vector<std::pair<SidecarTakeIn, bool>> taken;
        std::vector<std::exception_ptr> failures;
        std::size_t at = done;
        try {
            database.pool->writeSync([&](db::Connection& db) {
                SidecarImport::RecountBatch recounts;
                QElapsedTimer slice;
                slice.start();
                for (; at < clips.size() && (at == done || slice.elapsed() < sliceMs); ++at) {
                    db.execute(QStringLiteral("SAVEPOINT sidecar_look"));
                    try {
                        SidecarImport::RecountBatch clipCounts;
                        taken.push_back(takeInOne(db, clips[at]));
                        clipCounts.recount(db);
                        failures.emplace_back();
                        db.execute(QStringLiteral("RELEASE sidecar_look"));
                    } catch (const std::exception&) {
                        taken.emplace_back(SidecarTakeIn::nothingNew, false);
                        failures.push_back(std::current_exception());
                        db.execute(QStringLiteral("ROLLBACK TO sidecar_look"));
                        db.execute(QStringLiteral("RELEASE sidecar_look"));
                    }
                }
                recounts.recount(db);
            });
        } catch (const std::exception&) {
            // The write as a whole failed (the catalogue refused it): none of
            // its clips was taken in, and the one it stopped at is left too.
            at = std::min(clips.size(), std::max(at + 1, done + 1));
            taken.assign(at - done, std::pair{SidecarTakeIn::nothingNew, false});
            failures.assign(at - done, std::current_exception());
        }
        for (std::size_t i = done; i < at; ++i) {
            const Asset& asset = clips[i].asset;
            if (const std::exception_ptr& failure = failures[i - done]) {
                // The other clips are still looked at; the scan fails at the end.
                qCCritical(log::scanner, "Could not import the sidecar of %s: %s", qUtf8Printable(asset.filename),
                           qUtf8Printable(describe(failure)));
                if (!pass.failure)
                    pass.failure = failure;
                continue;
            }
            const auto [took, behind] = taken[i - done];
            if (took == SidecarTakeIn::clipChanged)
                qCInfo(log::scanner, "Kept the catalogue's work for %s: the clip changed during the scan", qUtf8Printable(asset.filename));
            else if (took == SidecarTakeIn::imported || took == SidecarTakeIn::importedOtherwise)
                ++pass.imported;
            if (behind)
                pass.behind.append(asset.id);
        }
        done = at;
    }
    batch.clear(); // the turns go
}

// What the look at a parked sidecar leaves for the look at the one under the
// clip's sidecar name: the clip's turn, still held, the clip's time of last
// work now, and whether that sidecar lacks work that came in.
struct ParkedLook {
    std::unique_ptr<SidecarTurn> turn;
    std::optional<QDateTime> workedAt;
    bool lacksItsWork = false;
};

// Takes in the work of the clip's parked sidecar beside one standing under the
// clip's sidecar name (SidecarCase::takeInParked()), in the clip's turn. None
// when the catalogue refused it (logged, and the pass's failure): the clip is
// left for the next scan. A parked file it could not remove fails the pass
// too, its work held. Throws SidecarTurn::Unavailable and ClipPathError.
std::optional<ParkedLook> lookAtParked(const AppDatabase& database, const QString& root, const SidecarStore& store, const Asset& asset,
                                       const SidecarLookRules& rules, SidecarScanPass::Outcome& pass)
{
    const QString clipPath = ClipLocator::fileInLibrary(root, asset.relativePath);
    const QString name = QFileInfo(SidecarStore::parkedPath(SidecarStore::sidecarPath(clipPath))).fileName();
    ParkedLook look;
    look.turn = std::make_unique<SidecarTurn>(database.folder, asset.id);
    look.workedAt = asset.workedAt;
    try {
        // The clip as the scan read it: an edit landed since takes the parked
        // work in with its own write.
        std::optional<SidecarClip> clip = database.pool->readSync([&](db::Connection& db) -> std::optional<SidecarClip> {
            const std::optional<Asset> current =
                db::fetchOne<Asset>(db, QStringLiteral("WHERE id = ? AND deleted_at IS NULL"), db::args(asset.id));
            if (!current || current->workedAt != asset.workedAt)
                return std::nullopt;
            return SidecarClip::read(db, *current);
        });
        if (!clip) {
            qCInfo(log::scanner, "Kept the catalogue's work for %s: the clip changed during the scan", qUtf8Printable(asset.filename));
            return look;
        }
        const SidecarCase::ParkedTakeIn parked = SidecarCase::takeInParked(store, database, clipPath, *clip, rules);
        switch (parked.outcome) {
        case SidecarCase::Parked::unreadable:
            qCWarning(log::scanner, "Left the parked sidecar %s as it is: it cannot be read", qUtf8Printable(name));
            return look;
        case SidecarCase::Parked::otherContent:
            qCInfo(log::scanner, "Left the parked sidecar %s as it is: it belongs to other content", qUtf8Printable(name));
            return look;
        case SidecarCase::Parked::clipChanged:
            qCInfo(log::scanner, "Kept the catalogue's work for %s: the clip changed during the scan", qUtf8Printable(asset.filename));
            return look;
        case SidecarCase::Parked::notRemoved:
            qCCritical(log::scanner, "Could not remove the parked sidecar %s: %s", qUtf8Printable(name), qUtf8Printable(parked.removalError));
            if (!pass.failure)
                pass.failure = std::make_exception_ptr(
                    FileError(QCoreApplication::translate("SidecarScanPass", "The metadata file of %1 left by a rename that did not end could not be removed: %2")
                                  .arg(asset.filename, parked.removalError)));
            break;
        case SidecarCase::Parked::removed:
            break;
        }
        if (parked.tookWork)
            qCInfo(log::scanner, "Took in the work of the parked sidecar %s", qUtf8Printable(name));
        look.workedAt = clip->asset.workedAt;
        look.lacksItsWork = parked.tookWork;
        return look;
    } catch (const std::exception&) {
        qCCritical(log::scanner, "Could not import the parked sidecar %s: %s", qUtf8Printable(name), qUtf8Printable(describe(std::current_exception())));
        if (!pass.failure)
            pass.failure = std::current_exception();
        return std::nullopt;
    }
}

} // namespace

SidecarsUnreadable::SidecarsUnreadable(const QList<SidecarUnreadable>& clips)
    : Error(unreadableText(clips))
{
}

QList<SidecarCandidate> SidecarCandidate::read(db::Connection& db, const QList<Asset>& assets)
{
    QList<SidecarCandidate> candidates;
    for (const Asset& asset : assets) {
        candidates.append(SidecarCandidate{asset, SidecarRecords::fetch(db, asset.id)});
    }
    return candidates;
}

SidecarScanPass::SidecarScanPass(AppDatabase database, QString root, Hooks hooks)
    : m_database(std::move(database))
    , m_root(std::move(root))
    , m_hooks(std::move(hooks))
{
}

SidecarScanPass::Outcome SidecarScanPass::run(const QList<SidecarCandidate>& candidates, const QSet<QUuid>& newlyAdded,
                                              const QSet<QUuid>& contentChanged) const
{
    const SidecarStore store;
    Outcome pass;
    ReadBatch batch;
    // Clips with work of their own and no record of a sidecar: written when
    // they hold work (see holdingWork()).
    QList<Asset> doubtful;
    for (const SidecarCandidate& candidate : candidates) {
        Asset asset = candidate.asset;
        if (!ClipLocator::staysInsideLibrary(asset.relativePath)) {
            qCWarning(log::scanner, "Skipped the sidecar of %s: %s", qUtf8Printable(asset.filename),
                      qUtf8Printable(ClipPathError(asset.relativePath).description()));
            continue;
        }
        if (m_hooks.beforeImport) {
            // What the hook lands may wait for the turns the batch holds.
            takeIn(m_database, batch, pass);
            m_hooks.beforeImport(asset);
        }
        // A clip catalogued by this very scan has no work of its own yet: its
        // sidecar (say, of a folder added again) is read whatever it holds.
        const SidecarLookRules rules{newlyAdded.contains(asset.id), contentChanged.contains(asset.id)};
        const QString sidecarAtClip = SidecarStore::sidecarPathIn(m_root, asset.relativePath);
        std::optional<SidecarStore::FileStamp> stamp = SidecarStore::stampOf(sidecarAtClip);
        if (!stamp && SidecarStore::stampOf(SidecarStore::parkedPath(sidecarAtClip))) {
            // A case-only rename that did not end left the sidecar parked: put
            // back in the clip's turn, it is looked at like any other.
            if (batch.holds(asset.id))
                takeIn(m_database, batch, pass);
            if (!stepDone(pass, asset, [&] {
                    const SidecarTurn turn(m_database.folder, asset.id);
                    SidecarCase::putBack(ClipLocator::fileInLibrary(m_root, asset.relativePath));
                }))
                continue;
            stamp = SidecarStore::stampOf(sidecarAtClip);
        }
        // Taken early where a sidecar is parked beside the one under the name.
        std::unique_ptr<SidecarTurn> turn;
        bool lacksParkedWork = false;
        if (stamp && SidecarStore::stampOf(SidecarStore::parkedPath(sidecarAtClip))) {
            // Its work would stay hidden for good: it is taken in here, in
            // the clip's turn, and the sidecar under the name is written with it.
            if (batch.holds(asset.id))
                takeIn(m_database, batch, pass);
            std::optional<ParkedLook> parked;
            if (!stepDone(pass, asset, [&] { parked = lookAtParked(m_database, m_root, store, asset, rules, pass); }))
                continue;
            if (!parked)
                continue; // failed, said in the outcome
            turn = std::move(parked->turn);
            asset.workedAt = parked->workedAt;
            lacksParkedWork = parked->lacksItsWork;
        }
        const std::optional<SidecarLook> told = lacksParkedWork ? std::nullopt : lookAtStamp(stamp, candidate.record, asset, rules);
        if (told) {
            // Missing with no record: behind only where the clip holds work
            // (see holdingWork()).
            if (told->finding == SidecarFinding::missing && !candidate.record && told->behind)
                doubtful.append(asset);
            else if (told->behind)
                pass.behind.append(asset.id);
            continue;
        }

        QString clipPath;
        if (!stepDone(pass, asset, [&] { clipPath = ClipLocator::fileInLibrary(m_root, asset.relativePath); }))
            continue;
        const QString sidecar = SidecarStore::sidecarPath(clipPath);
        // Read and decided in the clip's sidecar turn: a writer of this
        // catalogue (in this program or another) is never caught between its
        // file and its record. Never without it: a clip whose turn cannot be
        // taken, or is held elsewhere past the wait, is left for the next scan,
        // and the scan says so at its end.
        if (!turn) {
            if (batch.holds(asset.id))
                takeIn(m_database, batch, pass);
            if (!stepDone(pass, asset, [&] { turn = std::make_unique<SidecarTurn>(m_database.folder, asset.id); }))
                continue;
        }
        SidecarStore::FileContent content = store.readFile(clipPath);
        // Another program may rewrite the file in place within the drive's
        // time step of this read without its stamp showing it: a file read
        // anew is recorded with the moment, so the next look compares its
        // bytes (needsByteCheck()); one that held the recorded bytes was that
        // comparison, and needs no further one.
        const qint64 readNs = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
        if (m_hooks.onSidecarRead)
            m_hooks.onSidecarRead(asset);
        if (!content.stamp)
            continue; // what cannot be opened is left alone
        if (!content.document) {
            // A file too large or damaged is set aside beside the clip and
            // said, and the clip's work written to a new one, as an edit
            // writes it (the store refuses a newer format's).
            if (setAsideUnreadable(pass, store, asset, clipPath))
                pass.behind.append(asset.id);
            continue;
        }
        // The file as it stands now is what the record may be saved for;
        // looked at before the write, which a drive that stops answering
        // would otherwise hold up.
        const std::optional<SidecarStore::FileStamp> standing = SidecarStore::stampOf(sidecar);
        batch.add(ReadSidecar{asset, rules, std::move(content), readNs, standing, std::move(turn), lacksParkedWork});
        if (batch.full())
            takeIn(m_database, batch, pass);
    }
    takeIn(m_database, batch, pass);
    if (pass.imported > 0)
        qCInfo(log::scanner, "Imported %lld sidecars", static_cast<long long>(pass.imported));
    pass.behind += holdingWork(doubtful);
    return pass;
}

QList<QUuid> SidecarScanPass::holdingWork(const QList<Asset>& assets) const
{
    if (assets.isEmpty())
        return {};
    try {
        QList<QUuid> ids;
        for (const Asset& asset : assets)
            ids.append(asset.id);
        // What the catalogue counts as behind counts here too.
        return m_database.pool->readSync([&](db::Connection& db) { return SidecarBacklog::holdingWork(db, ids); });
    } catch (const std::exception& error) {
        // Nothing is lost: the next scan looks again.
        qCWarning(log::scanner, "Could not tell which sidecars fell behind: %s", qUtf8Printable(describe(error)));
        return {};
    }
}

} // namespace vt
