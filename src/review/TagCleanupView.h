#pragma once

#include "platform/WordEmbeddings.h"
#include "review/TagCleanupSession.h"
#include "tags/TagRepository.h"
#include "platform/TaskScope.h"

#include <QDialog>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace vt {

class WrappedText;

class Dialogs;
class DuplicatePairList;
class TagHierarchyList;

/// The "Manage Tags" sheet: the pairs of tags in use that look as if they name
/// the same thing, each with a button that folds one into the other, and every
/// tag in use with a menu that files it under a broader tag. Every read and
/// change goes through a TagCleanupSession; every change ends with a full
/// reload. The tag list shows
/// as soon as it is read; the pairs follow when their detection, which runs off
/// the main thread, is done.
class TagCleanupView : public QDialog {
    Q_OBJECT
public:
    using DuplicatePair = TagCleanupSession::DuplicatePair;
    static constexpr double duplicateThreshold = TagCleanupSession::duplicateThreshold;
    static constexpr qint64 loadLimit = TagCleanupSession::loadLimit;

    /// Every read and change goes through `tagRepository`.
    /// `embeddings` tell tags alike in meaning; without them spelling alone counts.
    TagCleanupView(TagRepository tagRepository, std::shared_ptr<WordEmbeddings> embeddings, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TagCleanupView() override;

    /// See TagCleanupSession::findDuplicatePairs().
    static QList<DuplicatePair> findDuplicatePairs(const QList<TagRepository::TagWithWords>& tags, const WordEmbeddings& embeddings)
    {
        return TagCleanupSession::findDuplicatePairs(tags, embeddings);
    }

    /// Reads the tags again, shows them, then finds the pairs and shows those; a load
    /// still running is dropped. A failed read is logged and shown on the sheet's load
    /// error line in place of the list. `then` runs when this load has ended, shown or
    /// failed, unless a later load or the sheet's end dropped it. Started when the
    /// sheet is first shown and after every change.
    void reload(std::function<void()> then = {});
    /// Folds the pair's less used tag into the other (on equal use `b` into `a`), then
    /// reloads. Every control that changes something is disabled meanwhile; a failure
    /// is logged and shown on the sheet's error line. Runs to its end even when the
    /// sheet is closed.
    void merge(const DuplicatePair& pair);
    /// Files `tag` under `parent` (the top level for none), then reloads; a refusal
    /// shows the alert "That tag can't go there".
    void fileUnder(const std::optional<TagSuggestion>& parent, const TagSuggestion& tag);

    /// The last loaded tags, most used first.
    const QList<TagRepository::TagWithWords>& tags() const { return m_tags; }
    /// The tags in use as listed: usage count above 0, most used first, ties in load order.
    QList<TagRepository::TagWithWords> tagsInUse() const;
    const QList<DuplicatePair>& pairs() const { return m_pairs; }
    /// True from the start of a merge or a filing until the reload after it is done.
    bool isWorking() const { return m_working; }
    /// The text of the last refused filing while its alert is up.
    const std::optional<QString>& hierarchyError() const { return m_hierarchyError; }
    /// How many loads have ended, pairs included, failed ones too.
    int completedLoads() const { return m_completedLoads; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTags();
    void showPairs();
    void showLoadFailure();
    void setWorking(bool working);
    /// Reloads, then enables the controls a change disabled.
    void reloadAfterChange();

    TagCleanupSession m_session;
    Dialogs& m_dialogs;

    QList<TagRepository::TagWithWords> m_tags;
    QList<DuplicatePair> m_pairs;
    bool m_working = false;
    std::optional<QString> m_hierarchyError;
    bool m_loadStarted = false;
    int m_completedLoads = 0;

    QWidget* m_duplicates;
    DuplicatePairList* m_pairList;
    WrappedText* m_mergeError;
    QLabel* m_noTags;
    WrappedText* m_loadError;
    QLabel* m_hierarchyHint;
    TagHierarchyList* m_tagList;
    QPushButton* m_done;
    // Loads belong to the sheet; changes outlive it and only reach it while it is there.
    ViewTask m_load;
    TaskScope m_tasks;
};

} // namespace vt
