/*
 * Shows how one clip's colour profile stands and lets the user set or clear it for one or many
 * clips. A menu choice goes through applyProfile to the controller, and the failures that come
 * back pass through a ClipFailureLine into the error line under the menu. New capture data, new
 * media facts and changes in the pending edits each lead to rebuildProfileRow, which discards the
 * row and builds it again from shownCapture, where a waiting choice takes precedence over the
 * stored one.
 */
#include "inspector/ColorProfileSection.h"

#include "inspector/BlockedReason.h"
#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSection.h"
#include "platform/Logging.h"
#include "ui/ActionOutcome.h"
#include "ui/ClipFailureLine.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/ColorProfileBadgeView.h"
#include "ui/IconProvider.h"
#include "ui/PendingReviewEdits.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

// The list is built on the first call and shared afterwards. The names are not passed through
// tr(), since the same string is both the menu text and the value written: changing an entry here
// changes what gets stored.
const QStringList& ColorProfileSection::colorProfileChoices()
{
    static const QStringList choices{
        QStringLiteral("Rec.709"),
        QStringLiteral("Rec.2020"),
        QStringLiteral("HLG"),
        QStringLiteral("HDR PQ"),
        QStringLiteral("S-Log2"),
        QStringLiteral("S-Log3"),
        QStringLiteral("V-Log"),
        QStringLiteral("N-Log"),
        QStringLiteral("F-Log"),
        QStringLiteral("F-Log2"),
        QStringLiteral("C-Log"),
        QStringLiteral("C-Log2"),
        QStringLiteral("C-Log3"),
        QStringLiteral("D-Log"),
        QStringLiteral("D-Log M"),
        QStringLiteral("Log-C3"),
        QStringLiteral("Log-C4"),
        QStringLiteral("Apple Log"),
    };
    return choices;
}

// Gives an empty text when there is no capture or no recorded source. The switch has no default,
// so the last return only serves a value outside the listed sources.
QString ColorProfileSection::sourceText(const std::optional<AssetCapture>& capture, const std::optional<AssetMedia>& media)
{
    if (!capture || !capture->colorProfileSource)
        return QString();
    switch (*capture->colorProfileSource) {
    case ColorProfileSource::detected:
        return tr("read from file");
    // One stored source gives two texts: media known to lack colour tags reads as assumed, while
    // missing media, as before setMedia is called, reads as taken from the tags.
    case ColorProfileSource::inferred:
        // The gamut rule gives a stream without colour tags Rec.709: nothing was read for it.
        if (media && !media->hasColorTags())
            return tr("assumed: no colour tags");
        return tr("from colour tags");
    case ColorProfileSource::heuristic:
        return tr("estimated from the picture");
    case ColorProfileSource::manual:
        return tr("set by you");
    }
    return QString();
}

// The repository and the clip list are moved into members, so the body must use
// m_writer.repository() and m_assetIDs rather than the emptied parameters. libraryIDs is not kept;
// it only tells m_blocked which libraries to follow.
ColorProfileSection::ColorProfileSection(LibraryRepository repository, QList<QUuid> assetIDs, QList<QUuid> libraryIDs,
                                         std::optional<AssetCapture> capture, bool isBatch, LibraryAvailability* availability,
                                         QWidget* parent, PendingReviewEdits* edits)
    : QWidget(parent)
    , m_writer(std::move(repository), edits)
    , m_assetIDs(std::move(assetIDs))
    , m_capture(std::move(capture))
    , m_isBatch(isBatch)
    , m_blocked(new BlockedReason(availability, this))
{
    setObjectName(QStringLiteral("colorProfileSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);

    m_menuButton = new QToolButton(content);
    m_menuButton->setObjectName(QStringLiteral("colorProfileMenuButton"));
    m_menuButton->setText(m_isBatch ? tr("Set for all selected…") : tr("Set manually…"));
    IconProvider::apply(m_menuButton, QStringLiteral("paintpalette"));
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("colorProfileMenu"));
    for (const QString& name : colorProfileChoices()) {
        QAction* action = m_menu->addAction(QString());
        PlainText::setActionText(action, name); // a profile name, never a key
        connect(action, &QAction::triggered, this, [this, name] { applyProfile(name); });
    }
    m_menu->addSeparator();
    QAction* clear = m_menu->addAction(tr("Clear — detect automatically"));
    connect(clear, &QAction::triggered, this, [this] { applyProfile(std::nullopt); });
    m_menuButton->setMenu(m_menu);

    auto* menuRow = new QHBoxLayout;
    menuRow->setContentsMargins(menuInset, 0, 0, 0);
    menuRow->addWidget(m_menuButton);
    menuRow->addStretch(1);
    m_layout->addLayout(menuRow);
    m_waiting = styledLabel(tr("Not saved yet: the catalogue is busy"), Appearance::TextStyle::caption, &Appearance::secondary, content);
    m_waiting->setObjectName(QStringLiteral("colorProfileWaiting"));
    m_waiting->setWordWrap(true);
    m_waiting->setToolTip(tr("Vellumtrove saves it as soon as the catalogue takes changes again."));
    m_waiting->setContentsMargins(menuInset, 0, 0, 0);
    m_layout->addWidget(m_waiting);
    m_error = ActionOutcome::makeErrorLine(QStringLiteral("colorProfileError"), content);
    m_error->setContentsMargins(menuInset, 0, 0, 0);
    m_layout->addWidget(m_error);
    // One failure line gathers the results of direct writes and of edits that waited, so both
    // kinds end up in the same m_error label.
    auto* failure = new ClipFailureLine(m_assetIDs, m_writer.repository(), this);
    connect(&m_writer, &ColorProfileController::profileWritten, failure, &ClipFailureLine::editEnded);
    connect(failure, &ClipFailureLine::changed, this, [this](const std::optional<QString>& error) { ActionOutcome::show(m_error, error); });

    outer->addWidget(new InspectorSection(tr("Colour"), content, this));

    if (edits) {
        connect(edits, &PendingReviewEdits::changed, this, &ColorProfileSection::showWaiting);
        // A profile that waited ends here too: its refusal, or a sidecar it could not write,
        // is said in the section (a refusal from an earlier showing too, until the clip's next edit).
        connect(edits, &PendingReviewEdits::writeEnded, failure,
                [this, failure](const PendingReviewEdits::Edit& edit, const std::optional<QString>& line, bool stored, bool waits) {
                    // The signal covers edits of other clips and other sidecar parts too, so those
                    // are filtered out; an edit that still waits has not ended and is left to the
                    // waiting line.
                    if (edit.part == SidecarPart::colorProfile && !waits && m_assetIDs.contains(edit.assetID))
                        failure->editEnded(line, stored);
                });
        // A refusal recorded before this section existed will not be signalled to it again, so it
        // is asked for once here.
        if (const std::optional<QString> refused = edits->refusalOf(m_assetIDs, SidecarPart::colorProfile))
            failure->editEnded(refused, false);
    }
    m_waiting->setVisible(false);
    showWaiting();
    // showWaiting builds the row only when something waits, so without this call a clip with just
    // a stored profile would start with no row.
    rebuildProfileRow();
    connect(m_blocked, &BlockedReason::reasonChanged, this, &ColorProfileSection::updateBlocked);
    m_blocked->setLibraries(libraryIDs);
    // Sets the button's first state directly, without relying on setLibraries to report a change.
    updateBlocked();
}

std::optional<QString> ColorProfileSection::blockedReason() const
{
    return m_blocked->reason();
}

void ColorProfileSection::setCapture(const std::optional<AssetCapture>& capture)
{
    m_capture = capture;
    rebuildProfileRow();
}

void ColorProfileSection::setMedia(const std::optional<AssetMedia>& media)
{
    // Equal facts would give the same row, and rebuilding it would lose any text the user has
    // selected in it.
    if (m_media == media)
        return;
    m_media = media;
    rebuildProfileRow();
}

// Returns the stored capture unless a single clip has a profile edit waiting. With S-Log3 detected
// in the catalogue and V-Log waiting, the result is V-Log, source manual, no confidence. A waiting
// clear gives neither profile nor source, so the row disappears at once.
std::optional<AssetCapture> ColorProfileSection::shownCapture() const
{
    const PendingReviewEdits* edits = m_writer.edits();
    if (!edits || m_isBatch || m_assetIDs.isEmpty())
        return m_capture;
    const std::optional<PendingReviewEdits::Edit> waiting = edits->waiting(m_assetIDs.front(), SidecarPart::colorProfile);
    if (!waiting)
        return m_capture;
    // The user's choice, as the catalogue will hold it.
    AssetCapture shown = m_capture.value_or(AssetCapture{});
    // Needed when nothing was stored and the copy began as an empty capture.
    shown.assetID = m_assetIDs.front();
    shown.colorProfile = waiting->profile;
    shown.colorProfileSource = waiting->profile ? std::optional(ColorProfileSource::manual) : std::nullopt;
    // Any confidence held here belonged to the stored profile, not to the user's choice.
    shown.colorProfileConfidence = std::nullopt;
    return shown;
}

void ColorProfileSection::showWaiting()
{
    const PendingReviewEdits* edits = m_writer.edits();
    // In a selection, one waiting clip is enough to show the line. Without pending edits, nothing
    // waits.
    const bool waits = edits && std::any_of(m_assetIDs.begin(), m_assetIDs.end(), [&](const QUuid& id) {
                           return edits->waiting(id, SidecarPart::colorProfile).has_value();
                       });
    m_waiting->setVisible(waits);
    // While an edit waits, the row is rebuilt at each change, because the choice itself may move
    // from V-Log to C-Log with `waits` true both times. When waiting ends, it is rebuilt once to
    // return to the stored profile.
    if (waits != m_showsWaiting || waits) {
        m_showsWaiting = waits;
        rebuildProfileRow();
    }
}

void ColorProfileSection::rebuildProfileRow()
{
    // Deleting the widget also takes it out of the layout. The pointer is cleared at once because
    // the early returns below may leave no row, and profileRow() must then give null.
    delete m_profileRow;
    m_profileRow = nullptr;
    const std::optional<AssetCapture> shown = shownCapture();
    if (m_isBatch || !shown || !shown->colorProfile)
        return;
    // A profile stored for an unreadable file before it was known to be one was guessed.
    if (m_media && m_media->isUnreadable() && shown->colorProfileSource != ColorProfileSource::manual)
        return;
    // From here on there is a capture with a profile set, which the badge below depends on.
    const AssetCapture& capture = *shown;

    m_profileRow = new QWidget;
    m_profileRow->setObjectName(QStringLiteral("colorProfileRow"));
    auto* row = new QHBoxLayout(m_profileRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(InspectorFactGrid::columnSpacing);
    QLabel* label = InspectorFactGrid::makeLabel(tr("Profile"), m_profileRow);
    row->addWidget(label, 0, Qt::AlignTop);

    auto* value = new QVBoxLayout;
    value->setSpacing(3);
    auto* badgeLine = new QHBoxLayout;
    badgeLine->setSpacing(6);
    auto* badge = new ColorProfileBadgeView(*ColorProfileBadge::of(shown, m_media), m_profileRow);
    badge->setObjectName(QStringLiteral("colorProfileBadge"));
    badgeLine->addWidget(badge, 0, Qt::AlignVCenter);
    if (const std::optional<QString> gamut = capture.colorGamut()) {
        QLabel* gamutLabel = PlainText::label(*gamut, m_profileRow);
        gamutLabel->setObjectName(QStringLiteral("colorGamut"));
        gamutLabel->setFont(Appearance::font(Appearance::TextStyle::callout, QApplication::font()));
        gamutLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        gamutLabel->setToolTip(tr("Colour gamut the camera recorded in"));
        badgeLine->addWidget(gamutLabel, 0, Qt::AlignVCenter);
    }
    badgeLine->addStretch(1);
    value->addLayout(badgeLine);

    // Uses the shown capture, so a choice that still waits already reads "set by you".
    QLabel* source = styledLabel(sourceText(shown, m_media), Appearance::TextStyle::caption, &Appearance::tertiary, m_profileRow);
    source->setObjectName(QStringLiteral("colorProfileSource"));
    value->addWidget(source);
    row->addLayout(value, 1);

    // The menu, waiting and error lines are already in the layout, so the row goes in at index 0
    // to stay above them after each rebuild.
    m_layout->insertWidget(0, m_profileRow);
}

void ColorProfileSection::updateBlocked()
{
    // A reason both disables the button and becomes its tooltip; without one, the button is
    // enabled and the empty text removes the old tooltip.
    const std::optional<QString>& reason = m_blocked->reason();
    m_menuButton->setEnabled(!reason);
    PlainText::setToolTip(m_menuButton, reason.value_or(QString()));
}

void ColorProfileSection::applyProfile(const std::optional<QString>& profile)
{
    // Disabling the button does not cover every path: this method is public, and a menu already
    // open could still trigger an action after the libraries became blocked.
    if (m_blocked->isBlocked())
        return;
    // The choice belongs to the clips it was made for, whatever the selection does next.
    // A refused write keeps what the catalogue had (the section shows what its
    // caller hands it); either failure shows under the menu.
    m_writer.setProfile(m_assetIDs, profile);
}

} // namespace vt
