#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/ClipFailureLine.h"
#include "ui/Clock.h"
#include "ui/TagChanges.h"
#include "ui/TagEntryController.h"
#include "platform/TaskScope.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace vt {

class LibraryAvailability;

/// Review mode without its widgets: the clips under review and the one at the position,
/// its tags as last read, the quick tags, the edits on their way (ratings shown before they
/// are stored, tags shown pending, quick tags waiting for the clip's tags) and the failure
/// shown for the current clip. Every edit is written to the clip on which it was asked, in
/// a task that runs to its end whatever becomes of the controller. Main thread only.
class ReviewController final : public QObject {
    Q_OBJECT
public:
    /// Quick tags read and bound to the digit keys.
    static constexpr int quickTagLimit = 9;

    /// Without a tag repository no tag is read or changed; without an availability nothing is blocked.
    ReviewController(LibraryRepository repository, std::optional<TagRepository> tags, LibraryAvailability* availability,
                     QList<AssetListItem> items, std::optional<QUuid> startID, Clock& clock = Clock::system(),
                     QObject* parent = nullptr);
    ~ReviewController() override;

    /// The entry, typing into it and the tags it asks for; it acts on the current clip.
    TagEntryController& entry() { return m_entry; }
    const TagEntryController& entry() const { return m_entry; }

    /// The grid's new list. The position stays; the clip now at it, if any, is the one under review.
    void setItems(const QList<AssetListItem>& items);
    /// These clips changed in the catalogue: the current clip's tags are read again.
    void recordsChanged(const QSet<QUuid>& ids);
    const QList<AssetListItem>& items() const { return m_items; }
    int index() const { return m_index; }
    /// The clip under review: the one at `index()`, or none past the list's end.
    const AssetListItem* currentItem() const;
    /// Why the current clip cannot be changed (its library is disconnected or read-only); none otherwise.
    std::optional<QString> blockedReason() const;

    const QList<TagSuggestion>& quickTags() const { return m_quickTags; }
    /// The current clip's tags as last read, with those being applied, in display-name order.
    const QList<TagSuggestion>& appliedTags() const { return m_appliedTags; }
    /// The clip `appliedTags()` were read for; none before the first read.
    const std::optional<QUuid>& appliedTagsClip() const { return m_appliedTagsClip; }
    QSet<QUuid> appliedIDs() const;
    const QSet<QUuid>& pendingIDs() const { return m_tagChanges.pendingIDs(); }
    /// The rating shown: the one set during this review, else the stored one.
    std::optional<int> displayedRating() const;
    /// The failed edit of the current clip, to be shown; none while there is none. A line
    /// that says only the clip's sidecar failed goes once the sidecar has been written.
    const std::optional<QString>& failure() const { return m_failureLine.text(); }
    /// Where a tag change the catalogue cannot take yet waits (shown made on the clip's tags);
    /// without it such a change fails.
    void setPendingEdits(PendingReviewEdits* edits);
    /// Whether a tag change of the current clip waits for the catalogue.
    bool hasWaitingEdits() const;
    /// Whether an edit, a read or the entry's work has not ended yet.
    bool isWorking() const { return m_changes.runningCount() > 0 || m_tagChanges.isWorking() || m_entry.isWorking(); }

    /// Reads the quick tags, then the current clip's tags.
    QCoro::Task<void> loadInitialState();

    /// Moves by `delta` clips (no wrap-around); from past the end of the list, to its last
    /// clip. Empties the entry and the pending marks; answers whether the position moved.
    bool step(int delta);
    /// Rates the current clip (none clears it); nothing while it is blocked.
    void setRating(std::optional<int> rating);
    /// Quick tag `slot` (0 for key 1): taken off the clip when it carries it, else applied.
    /// Before the clip's tags have been read, it waits for them to decide.
    void toggleQuickTag(int slot);
    /// Takes `tag` off the current clip.
    void removeAppliedTag(const TagSuggestion& tag);

Q_SIGNALS:
    /// The clip, its tags, its rating, its pending marks or its blocked reason changed.
    void changed();
    void quickTagsChanged();
    void failureChanged();
    /// A read of the current clip's tags has landed.
    void appliedTagsLoaded();
    /// Whether a tag change of the current clip waits for the catalogue may have changed.
    void waitingChanged();

private:
    void currentClipChanged();
    void startTagLoad();
    /// Reads the current clip's tags; what it read lands only while `token` is current.
    QCoro::Task<void> loadAppliedTags(TaskToken token);
    bool isCurrent(const QUuid& clip) const;
    void toggle(const QUuid& clip, const TagSuggestion& tag, QList<TagSuggestion>& shown, bool onScreen);
    void settleWaitingToggles(const QUuid& clip, QList<TagSuggestion> loaded, bool onScreen);
    void noteTagApplied(const TagSuggestion& tag);
    /// Shows the clip's tag changes that wait for the catalogue on its tags as read.
    void showWaitingEdits(const QUuid& clip, QList<TagSuggestion>& shown) const;
    /// Says the refusal of a waiting edit of the clip shown, if any.
    void sayRefusedEdit();
    /// An edit of `clip` ended with `failure` (none: it succeeded); `stored`: the catalogue
    /// holds it. Logs nothing (the step did); shown while `clip` is current.
    void editEnded(const QUuid& clip, const std::optional<QString>& failure, bool stored);

    LibraryRepository m_repository;
    std::optional<TagRepository> m_tags;
    QList<AssetListItem> m_items;
    int m_index = 0;
    BlockedReason m_blocked;

    QList<TagSuggestion> m_quickTags;
    QList<TagSuggestion> m_appliedTags;
    std::optional<QUuid> m_appliedTagsClip;
    QHash<QUuid, std::optional<int>> m_ratingOverrides;
    // Which rating write last set each clip's override, so only its failure drops it.
    QHash<QUuid, quint64> m_ratingWrites;
    quint64 m_ratingWriteCount = 0;
    // Quick tags pressed on a clip whose tags had not been read yet, in the order pressed.
    QList<std::pair<QUuid, TagSuggestion>> m_waitingToggles;
    std::optional<QUuid> m_shownClip;
    // Reads of the clip's tags started and the latest one shown, so an older one never overwrites it.
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;
    // The current clip's failure line.
    ClipFailureLine m_failureLine;

    TagEntryController m_entry;
    QPointer<PendingReviewEdits> m_edits;
    QHash<QUuid, TagSuggestion> m_seen; // every tag shown, for a waiting one the read no longer lists
    // Tags applied and taken off, typed or quick; each ends with a read of the current clip's tags.
    TagChanges m_tagChanges;
    // Reads and the rating's writes: they run to their end and touch the controller only while it lives.
    TaskScope m_changes;
};

} // namespace vt
