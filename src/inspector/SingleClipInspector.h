#pragma once

#include "catalogue/AssetListItem.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/BlockedReason.h"
#include "inspector/InspectorFact.h"
#include "inspector/InspectorServices.h"
#include "platform/TaskScope.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vt {

class WrappedText;

class ClipPreviewView;
class ColorProfileSection;
class InspectorSection;
class ReviewSection;

/// The inspector of one clip, in one scrolling column: its preview, its name
/// and place with a notice when its file is away, its tags, rating, notes and
/// markers, its colour profile, its capture and file facts, and a button that
/// shows the file in the file manager. The children edit; this view orders
/// them, hands them the clip and its blocked reason, and words the facts.
///
/// It lives as long as the same clip stays selected: new values of that clip
/// go in through setItem() and keep the player, the note draft, the markers and
/// the tag editor; another clip gets a new inspector.
class SingleClipInspector : public QWidget {
    Q_OBJECT
public:
    SingleClipInspector(LibraryRepository repository, const AssetListItem& item, InspectorServices services,
                        QWidget* parent = nullptr);
    ~SingleClipInspector() override;

    const AssetListItem& item() const { return m_item; }
    /// New values of the same clip: the title, notice, facts and children follow them.
    void setItem(const AssetListItem& item);

    /// Shows the clip's file in the file manager, in a task that outlives the
    /// view; nothing happens when the file cannot be located.
    void revealInFileManager();

    /// Why the clip cannot be changed now; none when it can.
    const std::optional<QString>& blockedReason() const { return m_blocked.reason(); }
    /// The notice shown under the name for a clip that is offline or missing; empty otherwise.
    static QString availabilityNotice(AssetAvailability availability);
    /// The notice of an online clip whose file could not be read as media.
    static QString unreadableNotice();

    const QList<InspectorFact>& captureFacts() const { return m_captureFacts; }
    const QList<InspectorFact>& fileFacts() const { return m_fileFacts; }

    ClipPreviewView* preview() const { return m_preview; }
    InspectorTagEditor* tagEditor() const { return m_tagEditor; }
    ReviewSection* reviewSection() const { return m_review; }
    ColorProfileSection* colorSection() const { return m_color; }
    QPushButton* revealButton() const { return m_reveal; }
    /// Whether a reveal asked for has not ended yet.
    bool isRevealing() const { return m_tasks.runningCount() > 0; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    /// Whether the clip's file could not be read as media.
    bool isUnreadable() const;
    void showTitle();
    void showFacts();
    void blockedReasonChanged();

    LibraryRepository m_repository;
    AssetListItem m_item;
    InspectorServices m_services;
    BlockedReason m_blocked;
    QList<InspectorFact> m_captureFacts;
    QList<InspectorFact> m_fileFacts;

    QScrollArea* m_scroll;
    ClipPreviewView* m_preview;
    WrappedText* m_name;
    WrappedText* m_path;
    QWidget* m_notice;
    QLabel* m_noticeText;
    InspectorTagEditor* m_tagEditor;
    ReviewSection* m_review;
    ColorProfileSection* m_color;
    QVBoxLayout* m_factSections;
    QPushButton* m_reveal;
    TaskScope m_tasks;
};

} // namespace vt
