/*
 * Builds one clip's inspector as a scrolling column: preview, title with notice, tags, review,
 * colour profile, facts and a reveal button. The constructor makes the sections once; setItem()
 * then pushes new values of the same clip into them, and showTitle() and showFacts() redraw the
 * rest from m_item. Whether edits are blocked comes from m_blocked, which follows the clip's
 * library and passes each change to the tag editor and the review section through
 * blockedReasonChanged(). Only the fact sections are torn down and rebuilt, and only when their
 * contents differ.
 */
#include "inspector/SingleClipInspector.h"

#include "inspector/ClipFacts.h"
#include "inspector/ClipPreviewView.h"
#include "inspector/ColorProfileSection.h"
#include "inspector/InspectorFactGrid.h"
#include "inspector/InspectorSection.h"
#include "inspector/ReviewSection.h"
#include "inspector/TagEditorPlaceholder.h"
#include "ingest/media/ColorNames.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "ui/ActionOutcome.h"
#include "ui/Appearance.h"
#include "ui/ClipReveal.h"
#include "ui/Clock.h"
#include "ui/Dialogs.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vt {

namespace {

// Selectable text that wraps inside the column, also inside a long name without spaces.
WrappedText* selectable(const QFont& font, const QColor& color, QWidget* parent)
{
    auto* text = new WrappedText(parent);
    text->setFont(font);
    QPalette palette = text->palette();
    // The colour goes into the Text role here, while the notice, a QLabel, takes its colour from
    // WindowText.
    palette.setColor(QPalette::Text, color);
    text->setPalette(palette);
    return text;
}

// The matrix the probe found (untagged: the thumbnails' rule); none before the clip is probed.
std::optional<media::ColorMatrix> cataloguedMatrix(const std::optional<AssetMedia>& media)
{
    if (!media)
        return std::nullopt;
    return media::colorMatrixNamed(media->ycbcrMatrix);
}

} // namespace

// m_blocked is built from the member m_services, because the parameter has been moved from by
// then. Members are initialised in the order the class declares them, so m_services has to be
// declared before m_blocked.
SingleClipInspector::SingleClipInspector(LibraryRepository repository, const AssetListItem& item,
                                         InspectorServices services, QWidget* parent)
    : QWidget(parent)
    , m_repository(std::move(repository))
    , m_item(item)
    , m_services(std::move(services))
    , m_blocked(m_services.availability)
{
    setObjectName(QStringLiteral("singleClipInspector"));
    if (!m_services.makeTagEditor)
        m_services.makeTagEditor = TagEditorPlaceholder::factory();
    // Set before the sections are made, since the tag editor and the review section are handed
    // m_blocked.reason() as they are built.
    m_blocked.setLibraries({m_item.asset.libraryID});

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("inspectorScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, and with the horizontal bar off nothing can be
    // scrolled sideways, so long texts have to wrap or be cut.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("inspectorColumnContent"));
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(18);

    // 1. The preview.
    m_preview = new ClipPreviewView(m_item.asset, m_repository, m_services.preview(), column);
    m_preview->setUnreadable(isUnreadable());
    // None both for a clip without media values and for one whose media has no duration; setItem()
    // passes the duration on again when new values come.
    m_preview->setCataloguedDuration(m_item.media ? m_item.media->durationSeconds : std::nullopt);
    m_preview->setCataloguedMatrix(cataloguedMatrix(m_item.media));
    layout->addWidget(m_preview);

    // 2. The title block: name, place below the library, and the notice for a file that is away.
    auto* title = new QVBoxLayout;
    title->setSpacing(3);
    QFont headline = QApplication::font();
    headline.setBold(true);
    m_name = selectable(headline, palette().color(QPalette::WindowText), column);
    m_name->setObjectName(QStringLiteral("clipName"));
    title->addWidget(m_name);
    m_path = selectable(Appearance::font(Appearance::TextStyle::caption, QApplication::font()), Appearance::secondary(palette()), column);
    m_path->setObjectName(QStringLiteral("clipRelativePath"));
    title->addWidget(m_path);
    m_notice = new QWidget(column);
    m_notice->setObjectName(QStringLiteral("availabilityNotice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(0, 2, 0, 0);
    noticeRow->setSpacing(4);
    const QColor orange = Appearance::color(Appearance::Hue::orange);
    const QFont caption = Appearance::font(Appearance::TextStyle::caption, QApplication::font());
    auto* noticeSymbol = new QLabel(m_notice);
    noticeSymbol->setObjectName(QStringLiteral("availabilityNoticeSymbol"));
    // The symbol is as high as one line of the caption font, so aligned to the top it sits beside
    // the first line of a notice that wraps.
    const int symbolSize = QFontMetrics(caption).height();
    IconProvider::apply(noticeSymbol, QStringLiteral("exclamationmark.triangle"), QSize(symbolSize, symbolSize), orange);
    noticeRow->addWidget(noticeSymbol, 0, Qt::AlignTop);
    m_noticeText = PlainText::label({}, m_notice);
    m_noticeText->setObjectName(QStringLiteral("availabilityNoticeText"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setFont(caption);
    QPalette warning = m_noticeText->palette();
    warning.setColor(QPalette::WindowText, orange);
    m_noticeText->setPalette(warning);
    noticeRow->addWidget(m_noticeText, 1);
    title->addWidget(m_notice);
    layout->addLayout(title);

    // 3. to 5. The editing sections.
    m_tagEditor = m_services.makeTagEditor({m_item.id()}, m_blocked.reason());
    layout->addWidget(new InspectorSection(tr("Tags"), m_tagEditor, column));
    Clock& clock = m_services.clock ? *m_services.clock : Clock::system();
    m_review = new ReviewSection(m_repository, m_item, m_blocked.reason(), clock, column, m_services.reviewEdits);
    layout->addWidget(m_review);
    // A marker set from the preview reports its failure with the marker list.
    connect(m_preview, &ClipPreviewView::markerFailed, m_review, [review = m_review](const QString& text, bool stored) {
        // The review section is also the connection's context object: the connection ends when the
        // section is destroyed, so the captured pointer is not used after that.
        review->showError(text, stored);
    });
    // This section gets the availability service and the library rather than a finished reason,
    // unlike the tag editor and the review section; blockedReasonChanged() therefore has nothing
    // to pass to it.
    m_color = new ColorProfileSection(m_repository, {m_item.id()}, {m_item.asset.libraryID}, m_item.capture, false,
                                      m_services.availability, column, m_services.reviewEdits);
    m_color->setMedia(m_item.media);
    layout->addWidget(m_color);

    // 6. and 7. The facts, rebuilt when the clip's values change.
    m_factSections = new QVBoxLayout;
    m_factSections->setSpacing(18);
    // Still empty here. It holds the place between the colour section and the reveal button, so
    // rebuilt facts land in the same spot.
    layout->addLayout(m_factSections);

    // 8. The reveal button at the leading edge.
    auto* revealRow = new QHBoxLayout;
    revealRow->setContentsMargins(0, 4, 0, 0);
    m_reveal = new QPushButton(tr("Show in File Manager"), column);
    m_reveal->setObjectName(QStringLiteral("revealButton"));
    IconProvider::apply(m_reveal, QStringLiteral("folder"));
    connect(m_reveal, &QPushButton::clicked, this, &SingleClipInspector::revealInFileManager);
    revealRow->addWidget(m_reveal);
    revealRow->addStretch(1);
    layout->addLayout(revealRow);
    layout->addStretch(1);

    // The scroll area takes ownership of the column. This has to come before showFacts(), which
    // finds the parent for its sections through m_scroll->widget().
    m_scroll->setWidget(column);

    // Connected only now that m_tagEditor and m_review exist, because the slot uses both without
    // checking them.
    connect(&m_blocked, &BlockedReason::reasonChanged, this, &SingleClipInspector::blockedReasonChanged);
    showTitle();
    showFacts();
}

SingleClipInspector::~SingleClipInspector() = default;

// An empty text means there is nothing to report, and showTitle() relies on that to look for
// another notice or hide the row.
QString SingleClipInspector::availabilityNotice(AssetAvailability availability)
{
    switch (availability) {
    case AssetAvailability::online:
        return {};
    case AssetAvailability::offline:
        return tr("The drive holding this clip isn't connected.");
    case AssetAvailability::missing:
        return tr("This file is no longer where Vellumtrove last saw it.");
    }
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new availability has no text.
    return {};
}

QString SingleClipInspector::unreadableNotice()
{
    return tr("This file could not be read. It may be empty, cut short or not a video.");
}

// A clip without media values counts as readable, so one that has not been probed yet shows no
// warning.
bool SingleClipInspector::isUnreadable() const
{
    return m_item.media && m_item.media->isUnreadable();
}

void SingleClipInspector::setItem(const AssetListItem& item)
{
    // The tag editor, review and colour sections were made for one clip's id, so values of another
    // clip are ignored here.
    if (item.id() != m_item.id())
        return;
    // Stored first: isUnreadable(), showTitle() and showFacts() read m_item rather than the
    // argument.
    m_item = item;
    m_blocked.setLibraries({m_item.asset.libraryID});
    m_preview->setAsset(m_item.asset);
    m_preview->setUnreadable(isUnreadable());
    m_preview->setCataloguedDuration(m_item.media ? m_item.media->durationSeconds : std::nullopt);
    m_preview->setCataloguedMatrix(cataloguedMatrix(m_item.media));
    m_review->setItem(m_item);
    m_color->setMedia(m_item.media);
    m_color->setCapture(m_item.capture);
    showTitle();
    showFacts();
}

void SingleClipInspector::showTitle()
{
    const Asset& asset = m_item.asset;
    // Shown on one line of its own, isolated for direction; wrapped to the column's width.
    m_name->setText(PlainText::name(asset.filename));
    m_path->setText(PlainText::name(asset.relativePath));
    // A screen reader names the fields by what they hold: which clip, and where it lies.
    PlainText::setAccessibleName(m_name, asset.filename);
    PlainText::setAccessibleName(m_path, asset.relativePath);
    // A clip at the library's root has no path beyond its name.
    m_path->setVisible(asset.relativePath != asset.filename);
    QString notice = availabilityNotice(asset.availability);
    // Availability comes first: a clip that is both offline and unreadable shows only the notice
    // about its drive, and the unreadable one appears once the clip is online.
    if (notice.isEmpty() && isUnreadable())
        notice = unreadableNotice();
    PlainText::setLabel(m_noticeText, notice);
    m_notice->setVisible(!notice.isEmpty());
    // A clip of a read-only library can still be shown; only a file that is away cannot.
    m_reveal->setEnabled(asset.availability == AssetAvailability::online);
}

void SingleClipInspector::showFacts()
{
    QList<InspectorFact> capture = ClipFacts::capture(m_item.capture);
    QList<InspectorFact> file = ClipFacts::file(m_item);
    // Unchanged facts keep their widgets, and with them a selection the user made.
    if (m_factSections->count() > 0 && capture == m_captureFacts && file == m_fileFacts)
        return;
    m_captureFacts = std::move(capture);
    m_fileFacts = std::move(file);
    while (QLayoutItem* old = m_factSections->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted. The widget goes first, as it
        // is reached through the item.
        delete old->widget();
        delete old;
    }
    QWidget* column = m_scroll->widget() ? m_scroll->widget() : this;
    // Without capture facts there is no Capture section at all, while the File section below is
    // added on every rebuild.
    if (!m_captureFacts.isEmpty()) {
        auto* section = new InspectorSection(tr("Capture"), new InspectorFactGrid(m_captureFacts), column);
        section->setObjectName(QStringLiteral("captureSection"));
        m_factSections->addWidget(section);
    }
    auto* section = new InspectorSection(tr("File"), new InspectorFactGrid(m_fileFacts), column);
    section->setObjectName(QStringLiteral("fileSection"));
    m_factSections->addWidget(section);
}

// Runs on every change of the reason, including its end, when the sections receive none and become
// editable again.
void SingleClipInspector::blockedReasonChanged()
{
    m_tagEditor->setBlockedReason(m_blocked.reason());
    m_review->setBlockedReason(m_blocked.reason());
}

void SingleClipInspector::revealInFileManager()
{
    // Several presses reveal several times; each task finishes on its own.
    m_tasks.start([locator = m_repository.locator(), asset = m_item.asset, dialogs = m_services.dialogs](TaskToken) {
        // The task works on copies of the locator, clip and dialogs taken at the press, so a later
        // setItem() does not change which file is revealed.
        return revealClipFile(locator, asset, dialogs, log::inspector);
    });
}

} // namespace vt
