#pragma once

#include "catalogue/LibraryRepository.h"
#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "ui/TaskScope.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;

namespace vt {

class Dialogs;
class DuplicatePairList;
class TagHierarchyList;

/// The "Manage Tags" sheet: the pairs of tags in use that look as if they name
/// the same thing, each with a button that folds one into the other, and every
/// tag in use with a menu that files it under a broader tag. Every change goes
/// through the tag repository and ends with a full reload. The tag list shows
/// as soon as it is read; the pairs follow when their detection, which runs off
/// the main thread, is done.
class TagCleanupView : public QDialog {
    Q_OBJECT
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

    /// Every read and change goes through `tagRepository`; `repository` is only held.
    /// `embeddings` tell tags alike in meaning; without them spelling alone counts.
    TagCleanupView(LibraryRepository repository, TagRepository tagRepository, std::shared_ptr<WordEmbeddings> embeddings,
                   Dialogs& dialogs, QWidget* parent = nullptr);
    ~TagCleanupView() override;

    /// The pairs among the tags in use (usage count above 0), in the order given: for
    /// each two tags, the best over all their words of the spelling similarity of the
    /// trimmed and folded words and the meaning similarity of the words as they are;
    /// a best of at least 0.78 makes a pair. Sorted by similarity, highest first, pairs
    /// of equal similarity in the order found. Pure; safe on any thread.
    static QList<DuplicatePair> findDuplicatePairs(const QList<TagRepository::TagWithWords>& tags, const WordEmbeddings& embeddings);

    /// Reads the tags again, shows them, then finds the pairs and shows those.
    /// A failed read shows no tags. Started when the sheet is first shown.
    QCoro::Task<void> reload();
    /// Folds the pair's less used tag into the other (on equal use `b` into `a`), then
    /// reloads. Every control that changes something is disabled meanwhile; a failure
    /// is logged and shown on the sheet's error line. Runs to its end even when the
    /// sheet is closed.
    void merge(const DuplicatePair& pair);
    /// Files `tag` under `parent` (the top level for none), then reloads; a refusal
    /// shows the alert "That tag can't go there".
    void setParent(const std::optional<TagSuggestion>& parent, const TagSuggestion& tag);

    /// The last loaded tags, most used first.
    const QList<TagRepository::TagWithWords>& tags() const { return m_tags; }
    /// The tags in use as listed: usage count above 0, most used first, ties in load order.
    QList<TagRepository::TagWithWords> tagsInUse() const;
    const QList<DuplicatePair>& pairs() const { return m_pairs; }
    /// True from the start of a merge or a filing until the reload after it is done.
    bool isWorking() const { return m_working; }
    /// The text of the last refused filing while its alert is up.
    const std::optional<QString>& hierarchyError() const { return m_hierarchyError; }
    /// How many loads have completed, pairs included.
    int completedLoads() const { return m_completedLoads; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTags();
    void showPairs();
    void setWorking(bool working);

    LibraryRepository m_repository;
    TagRepository m_tagRepository;
    std::shared_ptr<WordEmbeddings> m_embeddings; ///< null: spelling alone
    Dialogs& m_dialogs;

    QList<TagRepository::TagWithWords> m_tags;
    QList<DuplicatePair> m_pairs;
    bool m_working = false;
    std::optional<QString> m_hierarchyError;
    bool m_loadStarted = false;
    quint64 m_loadGeneration = 0;
    int m_completedLoads = 0;

    QWidget* m_duplicates;
    DuplicatePairList* m_pairList;
    QLabel* m_mergeError;
    QLabel* m_noTags;
    QLabel* m_hierarchyHint;
    TagHierarchyList* m_tagList;
    QPushButton* m_done;
    // The first load belongs to the sheet; changes outlive it and only reach it while it is there.
    TaskScope m_tasks;
};

} // namespace vt
