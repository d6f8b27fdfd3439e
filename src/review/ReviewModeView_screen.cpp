// The review screen: header, the clip's preview beside its tags, the key legend.

#include "review/KeyCap.h"
#include "review/QuickTagRow.h"
#include "review/ReviewModeView.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/EmptyStateView.h"
#include "ui/FilledBox.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptSlot.h"
#include "ui/OneLineLabel.h"
#include "ui/PlainText.h"
#include "ui/RatingControl.h"
#include "ui/StyledLabel.h"
#include "ui/SuggestionList.h"
#include "ui/TagPalette.h"
#include "ui/ThumbnailImageView.h"
#include "ui/WrappingChips.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// The style is worked out from the application font at the moment of the call, so a QApplication
// must exist by then, and a font handed out earlier does not follow a later change.
QFont fontOf(Appearance::TextStyle style)
{
    return Appearance::font(style, QApplication::font());
}

// The line is returned without a parent. Each caller adds it to a layout at once, and that
// layout's widget takes ownership.
QFrame* separator(QFrame::Shape shape)
{
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain frame is drawn in the WindowText colour, so that role is overwritten with Mid in the
    // line's own palette to get a faint rule instead of one as dark as text.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

// A section of the side column: a heading in capitals, then its content 6 apart.
QVBoxLayout* section(QWidget* host, const QString& heading)
{
    // The layout is installed on `host`, which must not have one yet. The caller gets the same
    // layout back and appends its content under the heading.
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel* title = styledLabel(heading.toUpper(), Appearance::TextStyle::subheadline, &Appearance::secondary, host);
    // Starting from the font the label already has keeps its subheadline size and family, so only
    // the weight changes.
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setObjectName(QStringLiteral("sectionHeading"));
    layout->addWidget(title);
    return layout;
}

// The preview column: the largest 16:9 box that fits the column and 720 points,
// at its top, clipped to rounded corners with a thin outline, and the step row below.
class PreviewColumn final : public QWidget {
public:
    // The padding runs round all four sides of the column, and the gap lies between the box and
    // the step row. Both size hints and resizeEvent() count them, so the three must stay in step.
    static constexpr int padding = 24;
    static constexpr int gap = 12;
    static constexpr double cornerRadius = 10;

    // Both widgets become children of the column and are deleted with it. There is no layout:
    // resizeEvent() places them by hand. The outline is created before the preview is moved in
    // here, so it starts below it in the stacking order and has to be raised later.
    PreviewColumn(ThumbnailImageView* preview, QWidget* stepRow, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_preview(preview)
        , m_stepRow(stepRow)
        , m_outline(new Outline(this))
    {
        preview->setParent(this);
        stepRow->setParent(this);
        // The outline covers the whole preview. Without this it would take the mouse moves that
        // scrubbing the preview depends on.
        m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // The hint asks for the preview at full size: 720 + 48 = 768 wide, and 405 + 12 + 48 plus the
    // step row high.
    QSize sizeHint() const override
    {
        return QSize(previewWidth() + 2 * padding, previewWidth() * 9 / 16 + gap + m_stepRow->sizeHint().height() + 2 * padding);
    }
    // Only the step row has to fit. The preview counts for nothing here, so a small window may
    // shrink it down to an empty box rather than be held open by it.
    QSize minimumSizeHint() const override
    {
        return QSize(m_stepRow->sizeHint().width() + 2 * padding, m_stepRow->sizeHint().height() + gap + 2 * padding);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const QSize step = m_stepRow->sizeHint();
        // The height left for the box once the padding, the gap and the step row are taken off, or
        // zero in a column too low for them.
        const int room = std::max(0, height() - 2 * padding - gap - step.height());
        // The narrowest of three limits wins: the column, the 720 cap, and the width a 16:9 box of
        // the free height would have. In a column of 800 × 500 with a step row 40 high, room is
        // 400, the limits are 752, 720 and 711, and the box becomes 711 × 399. Multiplying before
        // dividing keeps the integer arithmetic from losing the ratio.
        int boxWidth = std::min({width() - 2 * padding, int(ReviewModeView::previewMaximumWidth), room * 16 / 9});
        // A column narrower than its padding gives a negative width; the box is then empty rather
        // than inverted.
        boxWidth = std::max(0, boxWidth);
        const QRect box((width() - boxWidth) / 2, padding, boxWidth, boxWidth * 9 / 16);
        m_preview->setGeometry(box);
        // The mask is in the preview's own coordinates, so the path starts at 0,0 and not at the
        // box's position. It depends on the size and is therefore rebuilt at each resize. A region
        // has hard edges; the smoothed outline drawn over it covers the steps in the corners.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(box.size())), cornerRadius, cornerRadius);
        m_preview->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
        m_outline->setGeometry(box);
        // The outline and the preview are siblings over the same rectangle, so the outline has to
        // be on top to be seen.
        m_outline->raise();
        // QRect::bottom() is the last row inside the box, hence the + 1. With a box 399 high at
        // 24, bottom() is 422 and the step row starts at 435.
        m_stepRow->setGeometry((width() - step.width()) / 2, box.bottom() + 1 + gap, step.width(), step.height());
    }

private:
    static int previewWidth() { return ReviewModeView::previewMaximumWidth; }

    class Outline final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            // A pen 1 wide is centred on its path, so the path is moved in by half a unit to keep
            // the whole stroke inside the widget. The radius shrinks by the same half, which puts
            // the stroke's outer edge on the radius of 10 that the mask uses.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
        }
    };

    ThumbnailImageView* m_preview;
    QWidget* m_stepRow;
    Outline* m_outline;
};

// The button comes back without a parent; the step row's layout takes it over. Its size is fixed
// here once, from the style and fonts in force at this moment.
QPushButton* stepButton(const QString& objectName, const QString& symbol, const QString& tip)
{
    // A bordered button round the symbol, drawn at the size of the title-3 text and
    // centred in a 34 × 34 frame inside the button's bezel.
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    // A click must not move the keyboard away from the part of the screen that has it, so neither
    // step button accepts focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    const int side = QFontMetrics(fontOf(Appearance::TextStyle::title3)).height();
    button->setIconSize(QSize(side, side));
    IconProvider::apply(button, symbol);
    // The button shows only a symbol, so the tip also serves as its name for screen readers.
    PlainText::setToolTip(button, tip);
    PlainText::setAccessibleName(button, tip);
    // The style is asked how large a push button must be to hold a 34 × 34 content, so its own
    // bezel is added outside that frame. The icon has to be applied before this, because the
    // option copies it and its size from the button.
    QStyleOptionButton option;
    option.initFrom(button);
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    button->setFixedSize(button->style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(ReviewModeView::stepFrameSide, ReviewModeView::stepFrameSide), button));
    return button;
}

} // namespace

// Creates the widgets that render() and renderQuickTags() write to without null checks, so it has
// to run before either of them. The parts are built without a parent and adopted by the layouts.
// The empty state and the clip content both take the stretch of the middle area; render() shows
// exactly one of them at a time.
void ReviewModeView::buildScreen()
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);
    screen->addWidget(buildHeader());
    screen->addWidget(separator(QFrame::HLine));

    m_empty = new EmptyStateView(QStringLiteral("checkmark.circle"), tr("Nothing to review"));
    m_empty->setObjectName(QStringLiteral("reviewEmptyState"));
    screen->addWidget(m_empty, 1);
    m_clipContent = buildClipContent();
    screen->addWidget(m_clipContent, 1);

    screen->addWidget(separator(QFrame::HLine));
    screen->addWidget(buildLegend());
}

QWidget* ReviewModeView::buildHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("reviewHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* title = styledLabel(tr("Review"), Appearance::TextStyle::headline, nullptr, header);
    title->setObjectName(QStringLiteral("reviewTitle"));
    titles->addWidget(title);
    m_position = styledLabel(QString(), Appearance::TextStyle::subheadline, &Appearance::secondary, header);
    m_position->setObjectName(QStringLiteral("reviewPosition"));
    // Digits of equal width keep the counter from shifting sideways as the position changes.
    Appearance::setMonospacedDigits(m_position);
    titles->addWidget(m_position);
    row->addLayout(titles);
    row->addStretch(1);

    auto* fileName = new OneLineLabel(Qt::ElideMiddle, header);
    // With its width hint ignored, a long file name cannot widen the header or the window; the
    // label takes the room it is given and elides the middle, which leaves the start and the
    // extension readable.
    fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileName->setObjectName(QStringLiteral("reviewFileName"));
    fileName->setFont(fontOf(Appearance::TextStyle::callout));
    QPalette palette = fileName->palette();
    palette.setColor(QPalette::WindowText, Appearance::secondary(palette));
    fileName->setPalette(palette);
    fileName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_fileName = fileName;
    row->addWidget(m_fileName, 1);

    // A choice goes straight to the controller. The control starts without a rating and is set
    // from the controller's displayed rating at each render().
    m_rating = new RatingControl(
        std::nullopt, [this](std::optional<int> rating) { m_controller.setRating(rating); }, false, true, header);
    m_rating->setObjectName(QStringLiteral("reviewRating"));
    m_rating->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_rating);

    m_done = new QPushButton(tr("Done"), header);
    m_done->setObjectName(QStringLiteral("reviewDone"));
    m_done->setFocusPolicy(Qt::NoFocus);
    m_done->setAutoDefault(false);
    // The button only passes the click on as a signal; closing the view is up to whoever receives
    // it.
    connect(m_done, &QPushButton::clicked, this, &ReviewModeView::closeRequested);
    row->addWidget(m_done);
    return header;
}

QWidget* ReviewModeView::buildClipContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("reviewClipContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_preview = new ThumbnailImageView(m_services.thumbnails);
    m_preview->setObjectName(QStringLiteral("reviewPreview"));
    m_preview->setAllowsScrubbing(true);

    auto* stepRow = new QWidget;
    stepRow->setObjectName(QStringLiteral("reviewStepRow"));
    auto* steps = new QHBoxLayout(stepRow);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(16);
    m_previous = stepButton(QStringLiteral("reviewPrevious"), QStringLiteral("chevron.left"), ReviewModeView::tr("Previous"));
    // The buttons use step() like any other move, so the entry is emptied here too. render()
    // disables each of them at its end of the list.
    connect(m_previous, &QPushButton::clicked, this, [this] { step(-1); });
    m_next = stepButton(QStringLiteral("reviewNext"), QStringLiteral("chevron.right"), ReviewModeView::tr("Next"));
    connect(m_next, &QPushButton::clicked, this, [this] { step(+1); });
    QLabel* hint = styledLabel(tr("Hover the frame to scrub"), Appearance::TextStyle::caption, &Appearance::tertiary);
    hint->setObjectName(QStringLiteral("reviewScrubHint"));
    steps->addWidget(m_previous, 0, Qt::AlignVCenter);
    steps->addWidget(hint, 0, Qt::AlignVCenter);
    steps->addWidget(m_next, 0, Qt::AlignVCenter);
    stepRow->adjustSize();

    // The preview column takes all the spare width, as the side column beside it is fixed.
    row->addWidget(new PreviewColumn(m_preview, stepRow), 1);
    row->addWidget(separator(QFrame::VLine));
    row->addWidget(buildSideColumn());
    return content;
}

QWidget* ReviewModeView::buildSideColumn()
{
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("reviewSideColumn"));
    // The margins are added outside the content width: 340 + 2 × 20 = 380.
    side->setFixedWidth(sideColumnWidth + 2 * sideColumnMargin);
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(sideColumnMargin, sideColumnMargin, sideColumnMargin, sideColumnMargin);
    column->setSpacing(16);

    // The notice of a library that cannot be changed.
    m_blockedNotice = new QWidget(side);
    m_blockedNotice->setObjectName(QStringLiteral("reviewBlockedNotice"));
    auto* notice = new QHBoxLayout(m_blockedNotice);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    auto* lock = new QLabel(m_blockedNotice);
    lock->setObjectName(QStringLiteral("reviewBlockedSymbol"));
    IconProvider::apply(lock, QStringLiteral("lock"), QSize(14, 14), Appearance::secondary(palette()));
    notice->addWidget(lock, 0, Qt::AlignTop);
    m_blockedText = styledLabel(QString(), Appearance::TextStyle::callout, &Appearance::secondary, m_blockedNotice);
    m_blockedText->setObjectName(QStringLiteral("reviewBlockedText"));
    m_blockedText->setWordWrap(true);
    notice->addWidget(m_blockedText, 1);
    column->addWidget(m_blockedNotice);
    // A tag change of the clip that waits for the catalogue shows as made; this says it is not saved yet.
    m_waitingLine = styledLabel(tr("Not saved yet: the catalogue is busy"), Appearance::TextStyle::caption, &Appearance::secondary, side);
    m_waitingLine->setObjectName(QStringLiteral("reviewModeWaiting"));
    m_waitingLine->setWordWrap(true);
    m_waitingLine->setToolTip(tr("Vellumtrove saves it as soon as the catalogue takes changes again."));
    // Hidden until render() finds a waiting edit; otherwise the line would appear together with
    // its parent.
    m_waitingLine->hide();
    column->addWidget(m_waitingLine);
    m_errorLine = ActionOutcome::makeErrorLine(QStringLiteral("reviewError"), side);
    // render() does not touch this line, so a redraw neither shows an error nor clears one.
    column->addWidget(m_errorLine);

    // The tags on this clip.
    auto* applied = new QWidget(side);
    applied->setObjectName(QStringLiteral("reviewAppliedSection"));
    QVBoxLayout* appliedLayout = section(applied, tr("On this clip"));
    m_noTags = styledLabel(tr("No tags yet"), Appearance::TextStyle::callout, &Appearance::tertiary, applied);
    m_noTags->setObjectName(QStringLiteral("reviewNoTags"));
    appliedLayout->addWidget(m_noTags);
    // The chips and the quick tag rows get their colours from the same function, so a tag looks
    // alike in both places.
    m_appliedChips = new WrappingChips(false, &tagColor, applied);
    m_appliedChips->setObjectName(QStringLiteral("reviewAppliedChips"));
    // A click anywhere on a chip takes its tag off the clip.
    m_appliedChips->setRemovesOnClick(true);
    // The removal goes to the controller, not to the chips: they show what the controller holds
    // when render() next sets their tags.
    connect(m_appliedChips, &WrappingChips::removeRequested, &m_controller, &ReviewController::removeAppliedTag);
    appliedLayout->addWidget(m_appliedChips);
    column->addWidget(applied);

    // The quick tags on the digit keys.
    auto* quick = new QWidget(side);
    quick->setObjectName(QStringLiteral("reviewQuickTagsSection"));
    QVBoxLayout* quickLayout = section(quick, tr("Quick tags"));
    m_quickTagHint = styledLabel(tr("Your most-used tags show up here as number keys once you've tagged a few clips."),
                                 Appearance::TextStyle::caption, &Appearance::tertiary, quick);
    m_quickTagHint->setObjectName(QStringLiteral("reviewQuickTagHint"));
    m_quickTagHint->setWordWrap(true);
    quickLayout->addWidget(m_quickTagHint);
    // Left empty here; renderQuickTags() fills it and replaces its rows. The hint above stands in
    // while there are none.
    m_quickTagLayout = new QVBoxLayout;
    m_quickTagLayout->setSpacing(4);
    quickLayout->addLayout(m_quickTagLayout);
    column->addWidget(quick);

    // The tag entry; its suggestions and merge question go below it.
    m_entrySection = new QWidget(side);
    m_entrySection->setObjectName(QStringLiteral("reviewEntrySection"));
    m_entryLayout = section(m_entrySection, tr("Add a tag"));
    auto* box = new FilledBox(6, 0.4, m_entrySection);
    box->setObjectName(QStringLiteral("reviewEntryBox"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 6, 8, 6);
    boxRow->setSpacing(6);
    auto* tagSymbol = new QLabel(box);
    IconProvider::apply(tagSymbol, QStringLiteral("tag"), QSize(14, 14), Appearance::tertiary(palette()));
    boxRow->addWidget(tagSymbol);
    m_entry = new QLineEdit(box);
    m_entry->setObjectName(QStringLiteral("reviewTagEntry"));
    m_entry->setFrame(false);
    m_entry->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The filled box round the field supplies the background and shape, so the field drops its own
    // frame, focus ring and fill.
    m_entry->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_entry->setPlaceholderText(tr("Type a tag, press Return… (T)"));
    m_entry->setAccessibleName(tr("Add tag"));
    // A click may focus the field, but the Tab key does not reach it.
    m_entry->setFocusPolicy(Qt::ClickFocus);
    // The view sees the field's events before the field does, which lets it act on keys that the
    // line edit would otherwise use itself.
    m_entry->installEventFilter(this);
    // textChanged also fires when the text is set or cleared from code, unlike textEdited, so
    // queryChanged() hears of both kinds of change.
    connect(m_entry, &QLineEdit::textChanged, this, &ReviewModeView::queryChanged);
    boxRow->addWidget(m_entry, 1);
    m_entryLayout->addWidget(box);

    // The suggestions for the typed text; the merge prompt, when asked, goes below them.
    m_suggestionBox = new FilledBox(6, 0.25, m_entrySection);
    m_suggestionBox->setObjectName(QStringLiteral("reviewSuggestionBox"));
    auto* listLayout = new QVBoxLayout(m_suggestionBox);
    listLayout->setContentsMargins(0, 3, 0, 3);
    listLayout->setSpacing(0);
    m_suggestionList = new SuggestionList(SuggestionRow::Style::review, m_suggestionBox);
    connect(m_suggestionList, &SuggestionList::chosen, &m_controller.entry(), &TagEntryController::apply);
    listLayout->addWidget(m_suggestionList);
    m_entryLayout->addWidget(m_suggestionBox);
    m_mergeSlot = new MergePromptSlot(m_entrySection);
    // The prompt is read again at the click instead of being captured, so the answer goes to the
    // question that stands now, and a click after it has gone does nothing. The local copy keeps
    // the arguments valid even if the call replaces or clears the candidate.
    connect(m_mergeSlot, &MergePromptSlot::useExistingRequested, this, [this] {
        if (const std::optional<MergePrompt> prompt = m_controller.entry().mergeCandidate())
            m_controller.entry().useExisting(prompt->candidate.tag, prompt->typed);
    });
    // Creating the tag needs the whole prompt, again as a local copy taken at the click.
    connect(m_mergeSlot, &MergePromptSlot::createAnywayRequested, this, [this] {
        if (const std::optional<MergePrompt> prompt = m_controller.entry().mergeCandidate())
            m_controller.entry().createAnyway(*prompt);
    });
    m_entryLayout->addWidget(m_mergeSlot);
    column->addWidget(m_entrySection);

    // Spare height collects at the bottom, which keeps the sections packed at the top whichever of
    // them are hidden.
    column->addStretch(1);
    return side;
}

// The legend is fixed text and binds nothing: a change to the keyboard map has to be repeated here
// by hand. It is not redrawn by render(), so it also lists keys that have no quick tag at the
// moment.
QWidget* ReviewModeView::buildLegend()
{
    auto* legend = new QWidget;
    legend->setObjectName(QStringLiteral("reviewKeyLegend"));
    auto* row = new QHBoxLayout(legend);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(18);
    QFont keyFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font comes with a size of its own, so it is given that of the
    // captions beside the key caps.
    keyFont.setPointSizeF(fontOf(Appearance::TextStyle::caption).pointSizeF());
    keyFont.setWeight(QFont::Medium);
    const QList<std::pair<QString, QString>> entries{
        {QStringLiteral("←  →"), tr("Move")},
        {QStringLiteral("1–9"), tr("Quick tag")},
        {QStringLiteral("Alt+1–5"), tr("Rate")},
        {QStringLiteral("T"), tr("Add tag")},
        {QStringLiteral("Esc"), tr("Done")},
    };
    for (const auto& [key, label] : entries) {
        auto* entry = new QHBoxLayout;
        entry->setSpacing(5);
        auto* cap = new KeyCap(key, 3, QMargins(5, 1, 5, 1), legend);
        cap->setObjectName(QStringLiteral("legendKey"));
        cap->setFont(keyFont);
        entry->addWidget(cap, 0, Qt::AlignVCenter);
        QLabel* text = styledLabel(label, Appearance::TextStyle::caption, &Appearance::secondary, legend);
        text->setObjectName(QStringLiteral("legendLabel"));
        entry->addWidget(text, 0, Qt::AlignVCenter);
        row->addLayout(entry);
    }
    row->addStretch(1);
    return legend;
}

// Replaces all rows with new ones for the controller's present list. It has to run whenever that
// list changes, because a row's click is bound to an index: with stale rows, a click could toggle
// a different tag from the one shown.
void ReviewModeView::renderQuickTags()
{
    // Deleting a row also takes it out of the layout, so old and new rows never stand side by
    // side. Row pointers obtained earlier from quickTagRows() are invalid after this.
    for (QuickTagRow* row : std::as_const(m_quickRows))
        delete row;
    m_quickRows.clear();
    for (int i = 0; i < m_controller.quickTags().size() && i < quickTagLimit; ++i) {
        const TagSuggestion& tag = m_controller.quickTags().at(i);
        // Rows are numbered from 1 for the digit keys while the list counts from 0: the tag at
        // index 0 is shown with 1.
        auto* row = new QuickTagRow(i + 1, tag, tagColor(tag.canonicalKey));
        connect(row, &QuickTagRow::clicked, this, [this, i] { m_controller.toggleQuickTag(i); });
        m_quickTagLayout->addWidget(row);
        m_quickRows.append(row);
    }
    // New rows do not yet know whether their tag is on the clip or whether the library is blocked.
    // render() sets both, and also decides from the new row count whether the hint shows.
    render();
}

// Brings the widgets in line with what the controller holds now. It keeps no record of what
// changed, so it can follow any change, except one to the list of quick tags, which needs
// renderQuickTags() first.
void ReviewModeView::render()
{
    // Null when there is no clip at the position: the list is empty, or it became shorter and the
    // position now lies past its end.
    const AssetListItem* item = m_controller.currentItem();
    const std::optional<QString> blocked = m_controller.blockedReason();

    // Header: the position only while a clip is current (never "4 of 3").
    m_position->setVisible(item != nullptr);
    if (item)
        PlainText::setLabel(m_position, tr("%1 of %2").arg(QLocale().toString(m_controller.index() + 1), QLocale().toString(m_controller.items().size())));
    // Shown isolated on one line; read out as it is.
    const QString filename = item ? item->asset.filename : QString();
    m_fileName->setFullText(PlainText::name(filename));
    PlainText::setAccessibleName(m_fileName, filename);
    m_fileName->setVisible(item != nullptr);
    // This is the rating the controller wants shown, which may be ahead of the one in the
    // catalogue while a change is being written.
    m_rating->setRating(m_controller.displayedRating());
    m_rating->setEnabled(!blocked);

    // Body: the empty state, or the clip.
    m_empty->setVisible(!item);
    m_clipContent->setVisible(item != nullptr);
    // Without a clip the preview keeps its last asset; it is hidden with the clip content anyway.
    if (item)
        m_preview->setAssetID(item->id());
    m_previous->setEnabled(m_controller.index() > 0);
    // The size is signed, so an empty list gives 0 < -1 and the button stays off instead of the
    // subtraction wrapping round. Past the end, at index 3 of 3 clips, Next is off as well while
    // Previous stays on.
    m_next->setEnabled(m_controller.index() < m_controller.items().size() - 1);

    // One optional drives everything a blocked library affects: with a reason present the notice
    // shows, the rating and the quick tags are disabled, and the entry disappears.
    m_blockedNotice->setVisible(blocked.has_value());
    PlainText::setLabel(m_blockedText, blocked.value_or(QString()));
    m_waitingLine->setVisible(m_controller.hasWaitingEdits());

    // "No tags" only once the clip's tags are known to be none, not while they are unread.
    m_noTags->setVisible(m_controller.appliedTags().isEmpty() && item && m_controller.appliedTagsClip() == item->id());
    // While the tags of a new clip are still unread, both this and the "No tags yet" line are
    // hidden.
    m_appliedChips->setVisible(!m_controller.appliedTags().isEmpty());
    m_appliedChips->setTags(m_controller.appliedTags(), m_controller.pendingIDs(), !blocked);

    // Taken once before the loop, so all rows are compared with the same set of tags.
    const QSet<QUuid> applied = m_controller.appliedIDs();
    m_quickTagHint->setVisible(m_quickRows.isEmpty());
    for (QuickTagRow* row : std::as_const(m_quickRows)) {
        row->setApplied(applied.contains(row->tag().id));
        row->setEnabled(!blocked);
    }

    m_entrySection->setVisible(!blocked);
    // A library that became blocked while typing: the keyboard goes back to the canvas.
    if (blocked && m_focus == Field::entry)
        setFocusField(Field::canvas);
    renderEntry();
}

// The slot is created in buildSideColumn(), so this may only be called once the screen is built.
MergePromptView* ReviewModeView::mergePromptView() const
{
    return m_mergeSlot->view();
}

// Redraws only what hangs below the entry field, from the state of the tag entry controller. It is
// also the last step of render().
void ReviewModeView::renderEntry()
{
    // The list shows only while there is text to act on: after Escape its rows no longer
    // count, nor while the text is only words submitted and still at work.
    m_suggestionList->setSuggestions(m_controller.entry().suggestions(), m_controller.entry().highlight(), m_controller.appliedIDs());
    m_suggestionBox->setVisible(!m_controller.entry().unsubmitted().isEmpty() && !m_controller.entry().suggestions().isEmpty());

    // An absent candidate is passed on too, so the slot also learns that there is no longer a
    // question to ask.
    m_mergeSlot->setPrompt(m_controller.entry().mergeCandidate());
}

} // namespace vt
