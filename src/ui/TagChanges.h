#pragma once

#include "platform/TaskScope.h"
#include "ui/PendingReviewEdits.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "ui/ReportedTask.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vt {

/// The one road of a tag applied to or taken off clips by hand, shared by the tag editor and
/// review mode. A tag being applied is marked pending while its link is written (with the
/// clips' sidecars and full-text rows) and the clips' tags are read again, and loses its mark
/// only after that read; a tag being taken off is unlinked, and then the tags are read again.
/// Each failure is logged and handed to the owner to show.
///
/// A member of its owner: the writes run to their end whatever becomes of the owner, and the
/// owner is called only while it lives. Main thread only.
class TagChanges {
public:
    /// What the owner does at the steps of a change.
    struct Owner {
        /// Reads the clips' tags again and shows what it read.
        std::function<QCoro::Task<void>(TaskToken)> reload;
        /// Shows what became of a change of `targets`: the line of its failure, or none;
        /// `stored` says the catalogue holds the change (so the line is about sidecars).
        std::function<void(const QList<QUuid>& targets, const std::optional<QString>& failure, bool stored)> report;
        /// The pending marks changed.
        std::function<void()> pendingChanged;
    };

    /// A name turned into a tag (createTag()).
    struct CreatedTag {
        /// The tag the name stands for; none when it could not be found or created.
        std::optional<QUuid> id;
        /// The tag as the views show it; none when it could not be read back.
        std::optional<TagSuggestion> shown;
        /// The line to show when there is no tag.
        std::optional<QString> failure;
        /// Whether the catalogue could not write, which may pass (the edit may wait).
        bool mayPass = false;
    };

    /// Failures are logged under `category`. With `edits`, a change the catalogue cannot take
    /// yet waits there (and says none of its failure: the waiting is said).
    TagChanges(QMessageLogger::CategoryFunction category, Owner owner, PendingReviewEdits* edits = nullptr);

    /// Where a change the catalogue cannot take yet waits from now on (see the constructor).
    void setEdits(PendingReviewEdits* edits) { m_edits = edits; }

    /// Tags whose application is still being written.
    const QSet<QUuid>& pendingIDs() const { return m_pendingIDs; }
    /// Whether a change has not ended yet.
    bool isWorking() const { return m_tasks.runningCount() > 0; }

    /// `tagID` is being applied: pending until the read that follows its link.
    void markPending(const QUuid& tagID) { m_pendingIDs.insert(tagID); }
    /// Drops every mark at once (the clips shown are others now).
    void clearPending() { m_pendingIDs.clear(); }

    /// Links the tag, marked pending before, to `targets`; then as linked().
    void apply(const TagRepository& tags, const QUuid& tagID, const QList<QUuid>& targets);
    /// The link of `tagID` to `targets` has been written, here or by the tag entry: reports
    /// `failure` (or that there is none) and whether the catalogue `stored` the link, reads
    /// the tags again and clears the tag's mark; then runs `then`, if given.
    void linked(const QUuid& tagID, const QList<QUuid>& targets, const std::optional<QString>& failure, bool stored,
                std::function<void()> then = {});
    /// Unlinks the tag from `targets`, reports what became of it and reads the tags again.
    void remove(const TagRepository& tags, const QUuid& tagID, const QList<QUuid>& targets);

    /// The write of every tag applied by hand, typed into the entry or chosen elsewhere (a
    /// quick tag, a suggestion from the pictures): links `tagID` to `targets` and rewrites
    /// their sidecars and full-text rows. A failure is logged under `category` and its line
    /// comes back, with whether the catalogue holds the link; the read that follows shows
    /// what the catalogue holds.
    /// With `edits`, the link waits there when the catalogue cannot take it yet, and then
    /// comes back neither stored nor failed.
    static QCoro::Task<WriteOutcome<SidecarOutcome>> linkTag(TagRepository tags, QUuid tagID, QList<QUuid> targets,
                                                             QMessageLogger::CategoryFunction category, QPointer<PendingReviewEdits> edits = {});
    /// The tag as the views show it, in the user's language; none when it cannot be read
    /// (logged under `category`).
    static QCoro::Task<std::optional<TagSuggestion>> readTag(TagRepository tags, QUuid id, QMessageLogger::CategoryFunction category);
    /// The live tag `name` stands for, created (of kind subject) when there is none, and then
    /// read back as the views show it. Failures are logged under `category`.
    static QCoro::Task<CreatedTag> createTag(TagRepository tags, QString name, QMessageLogger::CategoryFunction category);

    /// The line shown while the tags of `clipCount` clips cannot be read.
    static QString unreadTagsText(qsizetype clipCount);

private:
    QCoro::Task<void> settle(QUuid tagID, std::function<void()> then, TaskToken token);
    /// The edit's first write through `edits`, as a write's outcome: one that waits is neither
    /// stored nor failed.
    static QCoro::Task<WriteOutcome<SidecarOutcome>> kept(QFuture<PendingReviewEdits::Outcome> written);

    QMessageLogger::CategoryFunction m_category;
    Owner m_owner;
    QSet<QUuid> m_pendingIDs;
    QPointer<PendingReviewEdits> m_edits;
    TaskScope m_tasks; // the writes: they run to their end, and call the owner only while it lives
};

} // namespace vt
