#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vt {

class PlayerView;

/// The larger player: the preview's player view, borrowed for as long as the
/// dialog is open, above the clip's file name and "Done" (also Return). The
/// preview takes the view back when the dialog finishes.
class EnlargedPlayerDialog : public QDialog {
    Q_OBJECT
public:
    /// At least this large.
    static constexpr QSize minimumContentSize{720, 460};

    /// `playerView` may be none (the clip was unloaded): then only the row shows.
    EnlargedPlayerDialog(PlayerView* playerView, const QString& filename, QWidget* parent = nullptr);

    /// Gives the borrowed player view up (none when it is gone); the dialog shows no picture after.
    PlayerView* releasePlayerView();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPlayerView();

    QWidget* m_stage = nullptr;
    QPointer<PlayerView> m_playerView;
};

} // namespace vt
