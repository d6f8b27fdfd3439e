/*
 * Borrows a player view, places it in a stage widget above a row with the file name and "Done",
 * and keeps it at 16:9 as the stage changes size. The stage has no layout, so its resize events,
 * caught by eventFilter, drive fitPlayerView. releasePlayerView ends the loan.
 */
#include "inspector/EnlargedPlayerDialog.h"

#include "inspector/PlayerView.h"
#include "ui/Appearance.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

EnlargedPlayerDialog::EnlargedPlayerDialog(PlayerView* playerView, const QString& filename, QWidget* parent)
    : QDialog(parent)
    , m_playerView(playerView)
{
    setObjectName(QStringLiteral("enlargedPlayer"));
    PlainText::setWindowTitle(this, filename);
    setMinimumSize(minimumContentSize);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_stage = new QWidget(this);
    m_stage->setObjectName(QStringLiteral("enlargedStage"));
    m_stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stage->installEventFilter(this);
    column->addWidget(m_stage, 1);
    if (m_playerView) {
        // Changing a widget's parent hides it, so show() has to follow.
        m_playerView->setParent(m_stage);
        m_playerView->setArrowKeysStep(true);
        m_playerView->show();
        m_playerView->setFocus();
    } else {
        // A hidden stage takes no space; the stretch stands in for it and keeps the row at the
        // bottom.
        m_stage->hide();
        column->addStretch(1);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    // A file name may run to 255 bytes: cut in its middle, it leaves "Done" on the screen.
    auto* name = new OneLineLabel(Qt::ElideMiddle, this);
    name->setFullText(PlainText::name(filename));
    name->setObjectName(QStringLiteral("enlargedFilename"));
    name->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    Appearance::setTextColor(name, Appearance::secondary(palette()));
    row->addWidget(name, 1);
    auto* done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    // Space belongs to the player; Return still presses "Done".
    done->setFocusPolicy(Qt::NoFocus);
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);

    resize(minimumContentSize);
}

// Only forgets the view and turns arrow-key stepping off. The view remains a child of the stage,
// so the caller must give it another parent before the dialog is destroyed, or Qt deletes it along
// with the stage.
PlayerView* EnlargedPlayerDialog::releasePlayerView()
{
    PlayerView* view = m_playerView;
    m_playerView = nullptr;
    if (view)
        view->setArrowKeysStep(false);
    return view;
}

bool EnlargedPlayerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_stage && event->type() == QEvent::Resize)
        fitPlayerView();
    return QDialog::eventFilter(watched, event);
}

void EnlargedPlayerDialog::fitPlayerView()
{
    // The view may be gone, released, or already moved to another parent, whose layout must not be
    // disturbed.
    if (!m_playerView || m_playerView->parentWidget() != m_stage)
        return;
    // 16:9, as large as the stage allows, centred.
    const QSize area = m_stage->size();
    // Full width is tried first, then full height if that is too tall. A stage of 800×600 gives
    // 800×450 with 75 pixels above; one of 720×400 would need 405 in height, so the box becomes
    // 711×400, 4 pixels from the left.
    QSize box(area.width(), area.width() * 9 / 16);
    if (box.height() > area.height())
        box = QSize(area.height() * 16 / 9, area.height());
    m_playerView->setGeometry((area.width() - box.width()) / 2, (area.height() - box.height()) / 2, box.width(),
                              box.height());
}

} // namespace vt
