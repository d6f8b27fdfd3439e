#pragma once

#include "inspector/InspectorTagEditor.h"
#include "inspector/TagEditorController.h"
#include "platform/ImageClassifier.h"
#include "platform/WordEmbeddings.h"
#include "tags/TagRepository.h"
#include "tags/VisionTagSuggester.h"
#include "ui/Clock.h"
#include "ui/MergePrompt.h"
#include "ui/TagEntryController.h"

#include <QSet>

#include <chrono>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vt {

class WrappedText;

class BusyIndicator;
class ElidingButton;
class FlowLayout;
class MergePromptSlot;
class SuggestionList;
class TagChipFlow;
class ThumbnailCatalog;

/// The inspectors' tag editor. It shows the tags of its clips as chips (those every clip
/// carries, then those only some carry), an entry with autocomplete that applies, creates or
/// (after asking about a similar tag) merges a typed word, and the image classifier's
/// suggestions (hidden while no classifier is available). Every change applies to all of its clips at once: the chip shows at once with
/// a spinner, the write and the sidecar rewrite run on the catalogue's threads, and a reload
/// shows what the catalogue then holds. A read that fails keeps the chips shown, says so on
/// the error line and is tried again shortly. A blocked editor shows its reason and changes nothing.
class TagEditorView final : public InspectorTagEditor, private MergeQuestion {
    Q_OBJECT
public:
    /// What the editor uses of the application (see TagEditorController::Services).
    using Services = TagEditorController::Services;

    /// The pause in typing before the suggestions are read.
    static constexpr std::chrono::milliseconds searchDelay = TagEntryController::searchDelay;
    /// The most suggestions listed.
    static constexpr qint64 suggestionLimit = TagEntryController::suggestionLimit;
    /// The shortest typed text, trimmed of blanks, that can become a tag.
    static constexpr qsizetype shortestName = TagEntryController::shortestName;
    /// How long a failed read of the clips' tags waits before it is tried again.
    static constexpr std::chrono::milliseconds retryDelay = TagEditorController::retryDelay;

    TagEditorView(QList<QUuid> assetIDs, std::optional<QString> blockedReason, Services services, QWidget* parent = nullptr);
    ~TagEditorView() override;

    /// Makes editors over `services`.
    static Factory factory(Services services);

    void setBlockedReason(const std::optional<QString>& blockedReason) override;
    void reloadTags() override;

    const QList<QUuid>& assetIDs() const { return m_controller.assetIDs(); }
    const std::optional<QString>& blockedReason() const { return m_controller.blockedReason(); }
    const QList<TagSuggestion>& common() const { return m_controller.common(); }
    const QList<TagSuggestion>& partial() const { return m_controller.partial(); }
    const QSet<QUuid>& pendingIDs() const { return m_controller.pendingIDs(); }
    const QList<TagSuggestion>& suggestions() const { return m_controller.entry().suggestions(); }
    int highlightedIndex() const { return m_controller.entry().highlight(); }
    const std::optional<MergePrompt>& mergeCandidate() const { return m_controller.entry().mergeCandidate(); }
    const QList<VisionSuggestion>& visionSuggestions() const { return m_controller.visionSuggestions(); }
    bool isAnalysing() const { return m_controller.isAnalysing(); }
    /// Whether a change, a load, a search or an analysis it started has not ended yet.
    bool isWorking() const { return m_controller.isWorking(); }
    /// The current text of the entry.
    QString query() const;

    /// Whether the suggestion list ends with "Create “…”": for a typed text of at least two
    /// characters that is not, up to case and diacritics, the name of a listed suggestion.
    static bool showsCreateRow(const QString& query, const QList<TagSuggestion>& suggestions)
    {
        return TagEntryController::showsCreateRow(query, suggestions);
    }

    /// Return in the entry: the highlighted row while the list shows, else the typed text.
    void submit();
    /// Up and Down: moves the highlight within the rows, without wrapping.
    void moveHighlight(int step);
    /// Applies an existing tag to every clip (a row, Return, an exact match).
    void apply(const TagSuggestion& tag);
    /// The create row: the typed text becomes a tag, unless it resembles an existing one.
    void createTag();
    /// The merge prompt's answers.
    void useExisting(const TagSuggestion& tag);
    void createAnyway(const MergePrompt& prompt);
    /// A chip's remove button: takes the tag off every clip.
    void remove(const TagSuggestion& tag);
    /// "Suggest tags": classifies the clips' thumbnails one after another.
    void suggestWithVision();
    /// A suggestion chip: applies its tag, creating it first when new.
    void applyVisionSuggestion(const VisionSuggestion& suggestion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Focus returns to the entry only while it is still somewhere in this editor.
    void takeFocusBack();

    void queryChanged();
    void showChips();
    void showSuggestions();
    void showMergePrompt(const std::optional<MergePrompt>& prompt) override;
    void showVision();
    void showBlocked();

    TagEditorController m_controller;

    TagChipFlow* m_chips;
    WrappedText* m_error = nullptr;
    QLabel* m_waiting = nullptr; // a change waits for the catalogue
    QLabel* m_blockedLabel;
    QWidget* m_editable;
    QLineEdit* m_entry;
    QWidget* m_suggestionBox;
    SuggestionList* m_rows;
    QWidget* m_divider;
    ElidingButton* m_createRow;
    MergePromptSlot* m_mergeSlot;
    QWidget* m_visionSection;
    QPushButton* m_suggestButton;
    BusyIndicator* m_analysingIndicator;
    QLabel* m_limitLabel;
    QWidget* m_visionChips;
    FlowLayout* m_visionFlow;
};

} // namespace vt
