#pragma once

#include "platform/ImageClassifier.h"
#include "platform/LanguageModel.h"
#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/TagSuggestion.h"
#include "tags/VisionSuggestion.h"
#include "tags/VisionTagSuggester.h"
#include "ui/ClipFailureLine.h"
#include "ui/Clock.h"
#include "ui/TagChanges.h"
#include "ui/TagEntryController.h"
#include "platform/TaskScope.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

class PendingReviewEdits;
class ThumbnailCatalog;

/// The inspectors' tag editor without its widgets: the tags of its clips (those every clip
/// carries, then those only some carry) as last read, the tags being applied (shown at once,
/// pending), the entry, the removal of a tag, and the image classifier's suggestions. Every
/// change applies to all of its clips at once and runs to its end whatever becomes of the
/// controller; a reload then brings what the catalogue holds. A read that fails keeps the
/// tags shown, says so on the failure line and is tried again shortly. Main thread only.
class TagEditorController final : public QObject {
    Q_OBJECT
public:
    /// What the editor uses of the application; without a tag repository it stays empty and
    /// does nothing, without thumbnails the classifier finds nothing.
    struct Services {
        std::optional<TagRepository> tags;
        ThumbnailCatalog* thumbnails = nullptr;
        Clock* clock = nullptr; ///< the system clock when unset
        /// The classifier; the section stays hidden without one.
        std::shared_ptr<ImageClassifier> classifier;
        /// Asked for translations of typed tag names; none asked when unset.
        std::shared_ptr<LanguageModel> languageModel;
        /// Tells tags alike in meaning; by spelling alone when unset.
        std::shared_ptr<WordEmbeddings> wordEmbeddings;
        /// The label mapping; the program-wide one when unset.
        std::function<std::optional<VisionTagSuggester::Mapping>()> mapping;
        /// Where a change the catalogue cannot take yet waits; without it such a change fails.
        PendingReviewEdits* edits = nullptr;
    };

    /// How long a failed read of the clips' tags waits before it is tried again.
    static constexpr std::chrono::milliseconds retryDelay = Clock::readRetryDelay;

    TagEditorController(QList<QUuid> assetIDs, std::optional<QString> blockedReason, Services services, QObject* parent = nullptr);
    ~TagEditorController() override;

    /// The entry, typing into it and the tags it asks for; it acts on the editor's clips.
    TagEntryController& entry() { return m_entry; }
    const TagEntryController& entry() const { return m_entry; }

    const Services& services() const { return m_services; }
    const QList<QUuid>& assetIDs() const { return m_assetIDs; }
    const std::optional<QString>& blockedReason() const { return m_blockedReason; }
    const QList<TagSuggestion>& common() const { return m_common; }
    const QList<TagSuggestion>& partial() const { return m_partial; }
    const QSet<QUuid>& pendingIDs() const { return m_changes.pendingIDs(); }
    const QList<VisionSuggestion>& visionSuggestions() const { return m_visionSuggestions; }
    bool isAnalysing() const { return m_analysing; }
    /// Whether the classifier can be asked on this computer.
    bool hasClassifier() const { return m_services.classifier && m_services.classifier->isAvailable(); }
    /// Whether a change of the clips' tags waits for the catalogue (the tags shown show it made).
    bool hasWaitingEdits() const { return m_waiting; }
    /// The failure line: none while nothing is to be shown.
    const std::optional<QString>& failure() const { return m_failureLine.text(); }
    /// Whether a change, a load, a search or an analysis it started has not ended yet.
    bool isWorking() const { return m_tasks.runningCount() > 0 || m_changes.isWorking() || m_loading.isRunning() || m_entry.isWorking(); }

    void setBlockedReason(const std::optional<QString>& blockedReason);
    /// Reads the clips' tags again; a read already running is overtaken.
    void reloadTags();
    /// Takes the tag off every clip (gone from the chips at once).
    void remove(const TagSuggestion& tag);
    /// Classifies the clips' thumbnails one after another.
    void suggestWithVision();
    /// Applies the suggestion's tag, creating it first when new.
    void applyVisionSuggestion(const VisionSuggestion& suggestion);

Q_SIGNALS:
    /// The tags shown changed (the chips and the list's check marks follow).
    void tagsChanged();
    /// Only the pending marks changed.
    void pendingChanged();
    /// The classifier's state or suggestions changed.
    void visionChanged();
    /// The failure line changed.
    void failureChanged();
    /// Whether a change waits for the catalogue changed.
    void waitingChanged();
    /// A word typed into the entry became a tag of the clips and the chips show it: the
    /// entry may take the keyboard back.
    void entryTagSettled();

private:
    Clock& clock() const;
    QCoro::Task<void> loadTags(TaskToken token);
    void noteTagApplied(const TagSuggestion& tag);
    /// Shows the changes that wait for the catalogue on the tags as read: a tag applied
    /// among them, one taken off gone. Whether the lists changed comes back.
    bool showWaitingEdits();
    void editsChanged();

    QList<QUuid> m_assetIDs;
    std::optional<QString> m_blockedReason;
    Services m_services;
    // The failure line: a change's (which goes once the clips' sidecars are written, when
    // only they failed), the entry's, or a read's.
    ClipFailureLine m_failureLine;

    QList<TagSuggestion> m_common;
    QList<TagSuggestion> m_partial;
    QList<VisionSuggestion> m_visionSuggestions;
    bool m_analysing = false;
    bool m_waiting = false;
    QHash<QUuid, TagSuggestion> m_seen; // every tag shown, for a waiting one the read no longer lists
    quint64 m_loadsStarted = 0;
    quint64 m_loadShown = 0;

    TagEntryController m_entry;
    ViewTask m_loading;
    TagChanges m_changes; // applying and removing tags
    TaskScope m_tasks;    // the classifier's work: it runs to its end, and touches the controller only while it lives
};

} // namespace vt
