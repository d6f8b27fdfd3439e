#pragma once

#include "catalogue/AssetCapture.h"
#include "catalogue/AssetMedia.h"
#include "catalogue/LibraryRepository.h"
#include "inspector/ColorProfileController.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vt {

class PendingReviewEdits;
class WrappedText;

class BlockedReason;
class ColorProfileBadgeView;
class LibraryAvailability;

/// The inspector's "Colour" section: for one clip, the profile the catalogue
/// holds with its badge, the recorded colour gamut and how the profile was
/// decided; for one clip or a whole selection, a menu that sets a profile by
/// hand (source manual) or clears it so the next ingest decides again. The
/// menu is disabled, with the reason as its tooltip, while any of the clips'
/// libraries cannot be changed.
class ColorProfileSection : public QWidget {
    Q_OBJECT
public:
    /// The profiles the menu offers, in menu order; a choice is stored exactly as written.
    static const QStringList& colorProfileChoices();
    /// The menu's inset, lining it up with the profile row's value column.
    static constexpr int menuInset = 88;

    /// `assetIDs` are the clips a choice changes; `libraryIDs` the libraries of
    /// the clips shown (one for a clip; every selected clip's for a batch);
    /// `capture` the clip's capture data (none in batch form); `availability` may be null.
    /// With `edits`, a profile the catalogue cannot take yet waits there, shown as chosen.
    ColorProfileSection(LibraryRepository repository, QList<QUuid> assetIDs, QList<QUuid> libraryIDs,
                        std::optional<AssetCapture> capture, bool isBatch, LibraryAvailability* availability,
                        QWidget* parent = nullptr, PendingReviewEdits* edits = nullptr);

    /// New capture data of the same clip.
    void setCapture(const std::optional<AssetCapture>& capture);
    /// The clip's technical facts (none before it is probed). A file that could not be read
    /// shows only a profile set by hand, since nothing could have been read or estimated from
    /// it; a stream without colour tags says that the profile inferred for it was assumed.
    void setMedia(const std::optional<AssetMedia>& media);

    /// The text for how the clip's profile was decided ("read from file"…); empty without one.
    /// `media` tells whether the stream carries colour tags (none: taken to have them).
    static QString sourceText(const std::optional<AssetCapture>& capture, const std::optional<AssetMedia>& media);

    /// Writes `profile` (none clears) for every clip of the section, in a task of its own.
    void applyProfile(const std::optional<QString>& profile);

    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    /// The profile row; null when none is shown.
    QWidget* profileRow() const { return m_profileRow; }
    /// The line saying that a profile chosen waits for the catalogue.
    QLabel* waitingLine() const { return m_waiting; }
    std::optional<QString> blockedReason() const;

private:
    void rebuildProfileRow();
    /// The profile waiting for the catalogue shows in place of the stored one.
    void showWaiting();
    std::optional<AssetCapture> shownCapture() const;
    void updateBlocked();

    ColorProfileController m_writer;
    QList<QUuid> m_assetIDs;
    std::optional<AssetCapture> m_capture;
    std::optional<AssetMedia> m_media;
    bool m_isBatch;
    BlockedReason* m_blocked;

    QVBoxLayout* m_layout;
    QWidget* m_profileRow = nullptr;
    QToolButton* m_menuButton;
    WrappedText* m_error;
    QLabel* m_waiting;
    bool m_showsWaiting = false;
    QMenu* m_menu;
};

} // namespace vt
