#pragma once

#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "catalogue/SidecarPart.h"
#include "tags/TagRepository.h"
#include "ui/Clock.h"
#include "platform/TaskScope.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vt {

/// The edits of the user's work made in the windows (a clip's rating, its notes, a marker added
/// or removed; a tag applied to clips or taken off them, their colour profile) on their way to
/// the catalogue, held by the application rather than by the view that made them. An edit of
/// several clips is kept as one edit of each, written together. An edit the catalogue could not take (its write lock held by another program, its
/// drive full) waits here and is written again a short steady pause after each failed try
/// (a try itself waits for the catalogue's lock as long as its writer does), whatever the
/// user selects meanwhile, until the catalogue takes it. A newer edit of the
/// same clip and part (the same marker, the same tag) replaces a waiting one, and a late write never
/// overwrites a value the part took after the edit was made. Every failure is logged; its
/// line goes to whoever shows the clip. Main thread only.
class PendingReviewEdits final : public QObject {
    Q_OBJECT
public:
    /// One edit of one part of a clip's review.
    struct Edit {
        /// Newer edits have larger numbers.
        quint64 serial = 0;
        QUuid assetID;
        SidecarPart part = SidecarPart::notes;
        /// The notes as typed (part notes).
        QString notes;
        /// The rating, none to clear it (part rating).
        std::optional<int> rating;
        /// The marker added or removed (part markers).
        QUuid markerID;
        /// The marker added (part markers); none for a removal.
        std::optional<AssetMarker> marker;
        /// The tag applied or taken off (part tags); for a name that had no tag yet, the id
        /// that stands for it until the edit is saved.
        QUuid tagID;
        /// The name typed for a tag that did not exist yet (part tags): created when saved.
        QString tagName;
        /// Whether the tag is applied, else taken off (part tags).
        bool tagApplied = true;
        /// The colour profile set by hand, none to clear it (part colorProfile).
        std::optional<QString> profile;
        /// The edits made together (one tag or profile for several clips) share it, and
        /// are written together.
        quint64 batch = 0;
        /// When the user made it.
        QDateTime madeAt;
    };

    /// What became of an edit's first write: `failure` is its line, `stored` whether the
    /// catalogue holds it, `waits` whether it waits to be written again.
    struct Outcome {
        std::optional<QString> failure;
        bool stored = false;
        bool waits = false;
        /// The line to show where the edit was made: none while it waits, which saying that
        /// it waits covers.
        std::optional<QString> shownFailure() const { return waits ? std::nullopt : failure; }
    };

    /// The pause after a failed try before the next: short, so that an edit is saved soon
    /// after the catalogue is free, however long it was held.
    static constexpr std::chrono::milliseconds retryDelay{1000};

    /// Whether a write failed for `refusal` because the catalogue could not write (its lock
    /// held elsewhere, read-only, full), which may pass, rather than refusing the edit.
    static bool mayPass(const std::exception_ptr& refusal);

    explicit PendingReviewEdits(LibraryRepository repository, Clock& clock = Clock::system(), QObject* parent = nullptr);
    /// With `tags`, tag edits are kept too.
    PendingReviewEdits(LibraryRepository repository, std::optional<TagRepository> tags, Clock& clock = Clock::system(),
                       QObject* parent = nullptr);
    ~PendingReviewEdits() override;

    /// The user changed the clip's notes to `text` (kept as typed, stored trimmed).
    void saveNotes(const QUuid& assetID, const QString& text);
    /// The user rated the clip (none clears its rating).
    void saveRating(const QUuid& assetID, std::optional<int> rating);
    /// The user rated the clips together (none clears their rating).
    QFuture<Outcome> rateClips(const QList<QUuid>& assetIDs, std::optional<int> rating);
    /// The user removed one of the clip's markers.
    void removeMarker(const QUuid& assetID, const QUuid& markerID);
    /// The user added a marker to its clip.
    void addMarker(const AssetMarker& marker);
    /// The user applied a tag to the clips, or took it off them (without a tag repository,
    /// nothing is written and the outcome says so).
    QFuture<Outcome> applyTag(const QList<QUuid>& assetIDs, const QUuid& tagID);
    QFuture<Outcome> removeTag(const QList<QUuid>& assetIDs, const QUuid& tagID);
    /// The catalogue could not create the tag `name` for the clips (with `failure`): the edit
    /// waits at once, and the tag is created when it is saved. The id that stands for the
    /// tag meanwhile comes back (a waiting edit of the same name keeps its own).
    QUuid keepTagNamed(const QList<QUuid>& assetIDs, const QString& name, const QString& failure);
    /// The user set the clips' colour profile by hand (none clears it).
    QFuture<Outcome> setColorProfile(const QList<QUuid>& assetIDs, const std::optional<QString>& profile);

    /// The edit of the clip's part (rating, notes, profile; a marker's or a tag's with its id)
    /// that waits for the catalogue, if any.
    std::optional<Edit> waiting(const QUuid& assetID, SidecarPart part, const QUuid& item = {}) const;
    /// The waiting tag edits of the clip, oldest first.
    QList<Edit> waitingTagEdits(const QUuid& assetID) const;
    /// The newest edit of each of the clip's markers (added or removed) on its way to the
    /// catalogue: waiting for it, or being written. What the clip's markers become.
    QList<Edit> markerEdits(const QUuid& assetID) const;
    /// Whether `line` is the last failure of an edit of the clip's `parts` that waits: what
    /// saying that the edit waits says already.
    bool isWaitingFailure(const QUuid& assetID, const QString& line, SidecarParts parts = allSidecarParts) const;
    /// The line to show for the clip: its waiting edit's (of `parts`) last failure, or the
    /// failure of a late write of one of `parts` the catalogue refused for good, until the
    /// clip's next edit.
    std::optional<QString> failureOf(const QUuid& assetID, SidecarParts parts = allSidecarParts) const;
    /// The line for a late write of one of `parts` that the catalogue refused for good, of the
    /// first of the clips with no edit of `parts` waiting (a waiting edit says it waits), until
    /// that clip's next edit.
    std::optional<QString> refusalOf(const QList<QUuid>& assetIDs, SidecarParts parts) const;
    /// Every edit that waits, oldest first.
    QList<Edit> waitingEdits() const;
    bool hasWaiting() const { return !m_waiting.isEmpty(); }
    /// Whether an edit of the clip's `parts` waits for the catalogue (also while it is tried again).
    bool isWaiting(const QUuid& assetID, SidecarParts parts = allSidecarParts) const;
    /// How many edits the catalogue does not hold yet: those that wait, and those whose
    /// write has not ended in the catalogue (one per clip and part, or marker).
    qsizetype unsavedCount() const;
    /// Whether a write runs (of the clip, or of any clip).
    bool isWriting(const QUuid& assetID) const { return m_writesOf.value(assetID) > 0; }
    bool isWriting() const { return m_writes > 0; }
    /// Whether a write has yet to end in the catalogue: whether it waits afterwards is not
    /// known yet. (Its sidecar may take longer: the catalogue holds the edit all the same.)
    bool isWritingCatalogue() const { return !m_uncommitted.isEmpty(); }

    /// The clip's waiting edits (every clip's, with none) are written now.
    void writeNow(const std::optional<QUuid>& assetID = std::nullopt);
    /// Gives up every waiting edit (the user quits without them): each is logged as lost, by
    /// clip and kind, as is any running write that fails afterwards, which waits no more.
    void abandon();

Q_SIGNALS:
    /// A write of `edit` starts: its first or a later one.
    void writeStarted(const vt::PendingReviewEdits::Edit& edit);
    /// A write of `edit` ended: `failure` is the line to show (the write, or the sidecar it
    /// rewrote, failed), `stored` whether the catalogue holds it, `waits` whether it waits to
    /// be written again. A late write that found a newer value ends neither stored nor waiting.
    void writeEnded(const vt::PendingReviewEdits::Edit& edit, const std::optional<QString>& failure, bool stored, bool waits);
    /// A change of the clips' tags reached the catalogue (once for all the clips written together).
    void tagsStored(const QList<QUuid>& assetIDs);
    /// The waiting edits or the running writes changed (also when a write reached the catalogue).
    void changed();

private:
    struct Key {
        QUuid assetID;
        int part = 0;
        QUuid item; // the marker, the tag
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0) { return qHashMulti(seed, key.assetID, key.part, key.item); }
    };
    struct Waiting {
        Edit edit;
        std::optional<QString> failure;
        bool writing = false;
        quint64 timer = 0; // only the latest scheduled try fires
    };
    struct Attempt {
        std::optional<QString> failure;
        bool stored = false;
        bool mayPass = false; // the catalogue could not write; the same write may pass later
    };

    static Key keyOf(const Edit& edit);
    /// Each edit of `edits` is one clip's part of the same change.
    QFuture<Outcome> submit(QList<Edit> edits);
    void submit(Edit edit) { submit(QList<Edit>{std::move(edit)}); }
    void write(const QList<Edit>& edits, bool late);
    /// Writes the waiting edits of the batch that are not being written.
    void writeBatch(quint64 batch);
    void committed(const QList<Edit>& edits, bool late);
    void written(const QList<Edit>& edits, bool late, const Attempt& attempt);
    std::optional<QString> refusal(const QUuid& assetID, SidecarParts parts) const;
    /// A new edit of the clip: the refusals of its late writes are said no more.
    void forgetRefusals(const QUuid& assetID);
    /// The edit waits for its next try, with the failure of its last.
    void keepWaiting(const Edit& edit, const std::optional<QString>& failure);
    void schedule(Waiting& waiting);
    static QCoro::Task<Attempt> attempt(LibraryRepository repository, std::optional<TagRepository> tags, std::shared_ptr<OwnPartTimes> own,
                                        QList<Edit> edits, bool late, LibraryRepository::Committed committed);

    LibraryRepository m_repository;
    std::optional<TagRepository> m_tags;
    std::shared_ptr<OwnPartTimes> m_ownTagTimes = std::make_shared<OwnPartTimes>();
    QHash<quint64, std::shared_ptr<QPromise<Outcome>>> m_firstWrites; // by batch
    Clock& m_clock;
    quint64 m_serial = 0;
    quint64 m_timers = 0;
    QHash<Key, Edit> m_latest; // the newest edit of each clip and part with a write running or waiting
    QHash<Key, Waiting> m_waiting;
    QHash<Key, QString> m_refused; // a late write's failure that no retry mends, by clip and part
    int m_writes = 0;
    QHash<quint64, Key> m_uncommitted; // the writes that have not ended in the catalogue, by serial
    bool m_abandoned = false;
    QHash<QUuid, int> m_writesOf;
    TaskScope m_tasks;
};

} // namespace vt

Q_DECLARE_METATYPE(vt::PendingReviewEdits::Edit)
