#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/AssetReview.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/ClipReviewSession.h"
#include "ui/Clock.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace vt {

class WrappedText;

class BusyIndicator;
class RatingControl;

/// The single-clip inspector's "Your Notes" block: the rating stars, the notes
/// that save themselves 0.7 s after the last change, and the clip's markers
/// with a remove button each. A blocked reason switches off every edit and is
/// shown as the last line.
///
/// Notes: loading a clip is not an edit; nothing is saved while blocked; text
/// typed during a save is saved after it; a draft still waiting when the
/// section goes away (another clip, the window closing) is saved at once.
/// The edits and the draft's saving are the session's (ClipReviewSession); the section shows them,
/// and an edit that waits for the catalogue as what the clip becomes.
class ReviewSection : public QWidget {
    Q_OBJECT
public:
    /// The pause after the last change before the notes are saved.
    static constexpr std::chrono::milliseconds noteSaveDelay = ClipReviewSession::noteSaveDelay;

    /// `edits`: the application's review edits (see ClipReviewSession).
    ReviewSection(LibraryRepository repository, const AssetListItem& item, std::optional<QString> blockedReason,
                  Clock& clock = Clock::system(), QWidget* parent = nullptr, PendingReviewEdits* edits = nullptr);
    ~ReviewSection() override;

    /// New values of the same clip: the stars follow them, and so do notes written
    /// elsewhere while the editor holds no words of the user's that wait to be saved.
    void setItem(const AssetListItem& item);
    void setBlockedReason(std::optional<QString> blockedReason);

    const QUuid& assetID() const { return m_session.assetID(); }
    QString noteDraft() const;
    /// The draft holds changes that wait to be saved.
    bool isEditingNotes() const { return m_session.isEditing(); }
    bool isSavingNote() const { return m_session.isSaving(); }
    const QList<AssetMarker>& markers() const { return m_markers; }

    RatingControl* ratingControl() const { return m_rating; }
    QPlainTextEdit* notesEditor() const { return m_editor; }
    /// "Saving…", "Saves automatically" or empty.
    QString statusText() const;
    /// Shows a failed edit of this clip on the section's error line (none hides it);
    /// `stored`: the catalogue holds the change, so the line goes once the clip's sidecar is written.
    void showError(const std::optional<QString>& error, bool stored = false);

Q_SIGNALS:
    /// A save of the notes starts with this text (one per pause in typing).
    void noteSaveStarted(const QString& text);
    /// The marker list changed (read from the catalogue).
    void markersChanged();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void setMarkers(const QList<AssetMarker>& markers);
    void removeMarker(const AssetMarker& marker);
    void updateStatus();
    void showFailure(const std::optional<QString>& line);
    void updateEnabled();
    void showRating(const AssetListItem& item);

    ClipReviewSession m_session;
    std::optional<int> m_itemStars; // the rating of the item last given
    QList<AssetMarker> m_markers;

    RatingControl* m_rating;
    QPlainTextEdit* m_editor;
    QWidget* m_savingRow;
    BusyIndicator* m_busy;
    QLabel* m_status;
    QLabel* m_waiting;
    WrappedText* m_error;
    QWidget* m_markersBlock;
    QVBoxLayout* m_markerRows;
    QLabel* m_blockedLabel;
};

} // namespace vt
