#pragma once

#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"

#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vt {

/// What the "Manage Tags" sheet reads and changes, beneath its widgets: the
/// tags with all their words, the pairs among them that look alike (found off
/// the main thread), merges and filings, all through the tag repository. It
/// holds no state of the sheet, so a copy may outlive the sheet in a change
/// that runs to its end.
class TagCleanupSession {
public:
    /// Two tags that look alike: `a` comes before `b` in the loaded tag list.
    struct DuplicatePair {
        /// Fresh for every detection, so a pair found again is a new row.
        QUuid id;
        TagSuggestion a;
        TagSuggestion b;
        /// The best word-to-word similarity of the two tags; at least `duplicateThreshold`.
        double similarity = 0;

        /// The tag that stays: `b` only when it is used more often than `a`.
        const TagSuggestion& kept() const { return a.usageCount < b.usageCount ? b : a; }
        /// The tag folded into the kept one.
        const TagSuggestion& mergedAway() const { return a.usageCount < b.usageCount ? a : b; }
    };

    /// The lowest best similarity that makes two tags a pair.
    static constexpr double duplicateThreshold = 0.78;
    /// How many tags one load reads, the most used first.
    static constexpr qint64 loadLimit = 2000;

    /// `embeddings` tell tags alike in meaning; without them spelling alone counts.
    TagCleanupSession(TagRepository tags, std::shared_ptr<WordEmbeddings> embeddings);

    /// The live tags with all their words, names in the user's language, most used
    /// first, at most `loadLimit`, in one read. Throws when the read fails.
    QCoro::Task<QList<TagRepository::TagWithWords>> loadTags() const;
    /// findDuplicatePairs() of `tags`, on a worker thread.
    QCoro::Task<QList<DuplicatePair>> findPairs(QList<TagRepository::TagWithWords> tags) const;
    /// Folds the pair's less used tag into the other (on equal use `b` into `a`).
    QCoro::Task<SidecarOutcome> merge(const DuplicatePair& pair) const;
    /// Files `tag` under `parent`, or at the top level for none; throws when refused.
    QCoro::Task<void> setParent(std::optional<QUuid> parent, QUuid tag) const;

    /// The pairs among the tags in use (usage count above 0), in the order given: for
    /// each two tags, the best over all their words of the spelling similarity of the
    /// trimmed and folded words and the meaning similarity of the words as they are;
    /// a best of at least 0.78 makes a pair. Sorted by similarity, highest first, pairs
    /// of equal similarity in the order found. Pure; safe on any thread.
    static QList<DuplicatePair> findDuplicatePairs(const QList<TagRepository::TagWithWords>& tags, const WordEmbeddings& embeddings);

private:
    TagRepository m_tags;
    std::shared_ptr<WordEmbeddings> m_embeddings; ///< never null
};

} // namespace vt
