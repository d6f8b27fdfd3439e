/*
 * Builds the tag editor's widgets and ties them to m_controller, which holds the state: the clips'
 * tags, the typed query, the suggestions, the merge question and the classifier's results. Input
 * travels from a widget's signal through a thin method into the controller or its entry(). The
 * controller's signals lead back to the show…() methods, which read the state afresh and rewrite
 * the widgets. The constructor has to create the widgets before the first show…() call, and it
 * starts loading the tags last.
 */
#include "inspector/TagEditorView.h"

#include "inspector/VisionSuggestionChip.h"
#include "platform/TextRules.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/ElidingButton.h"
#include "ui/FilledBox.h"
#include "ui/FlowLayout.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptSlot.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"
#include "ui/SuggestionList.h"
#include "ui/TagChipFlow.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

constexpr int boxRadius = 6;
constexpr double fieldFillOpacity = 0.4;
constexpr double listFillOpacity = 0.25;

} // namespace

TagEditorView::TagEditorView(QList<QUuid> assetIDs, std::optional<QString> blockedReason, Services services, QWidget* parent)
    : InspectorTagEditor(parent)
    , m_controller(std::move(assetIDs), std::move(blockedReason), std::move(services))
{
    // The editor itself answers as the entry's MergeQuestion, through showMergePrompt(). That base
    // is private, so the conversion has to happen in the class's own code.
    m_controller.entry().setMergeQuestion(this);
    // The slots connected here use widgets created further down, and several of those pointers
    // have no initial value. Nothing between here and the first show…() calls may make the
    // controller emit.
    connect(&m_controller.entry(), &TagEntryController::entryChanged, this, &TagEditorView::showSuggestions);
    // A change took its word out: the field shows what is left, the keys typed after the word.
    connect(&m_controller.entry(), &TagEntryController::entryReset, this, [this] {
        // setText() moves the cursor to the end and clears the undo history, so a field that
        // already agrees is left alone. A real change comes back through textChanged and
        // queryChanged(), carrying the text the entry already holds.
        if (m_entry->text() != m_controller.entry().query())
            m_entry->setText(m_controller.entry().query());
    });
    // The suggestion rows depend on the tags too: showSuggestions() passes on which of them every
    // clip carries, so a change of tags redraws both.
    connect(&m_controller, &TagEditorController::tagsChanged, this, [this] {
        showChips();
        showSuggestions();
    });
    connect(&m_controller, &TagEditorController::pendingChanged, this, &TagEditorView::showChips);
    connect(&m_controller, &TagEditorController::visionChanged, this, &TagEditorView::showVision);
    connect(&m_controller, &TagEditorController::failureChanged, this, [this] { ActionOutcome::show(m_error, m_controller.failure()); });
    connect(&m_controller, &TagEditorController::entryTagSettled, this, &TagEditorView::takeFocusBack);

    setObjectName(QStringLiteral("tagEditor"));
    // No vertical cap: the editor's height follows its width as the chips wrap, and a
    // capped policy would hold it at the one-row size hint with the rows beneath hidden.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_chips = new TagChipFlow(&tagColor, this);
    m_chips->setObjectName(QStringLiteral("tagEditorChips"));
    connect(m_chips, &TagChipFlow::removeRequested, this, &TagEditorView::remove);
    layout->addWidget(m_chips);

    m_blockedLabel = styledLabel(QString(), Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_blockedLabel->setObjectName(QStringLiteral("tagEditorBlockedReason"));
    m_blockedLabel->setWordWrap(true);
    layout->addWidget(m_blockedLabel);
    // A change that waits for the catalogue shows as made; this line says it is not saved yet.
    m_waiting = styledLabel(tr("Not saved yet: the catalogue is busy"), Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_waiting->setObjectName(QStringLiteral("tagEditorWaiting"));
    m_waiting->setWordWrap(true);
    m_waiting->setToolTip(tr("Vellumtrove saves it as soon as the catalogue takes changes again."));
    // waitingChanged reports only later changes, so the first state is read here.
    m_waiting->setVisible(m_controller.hasWaitingEdits());
    connect(&m_controller, &TagEditorController::waitingChanged, m_waiting,
            [this] { m_waiting->setVisible(m_controller.hasWaitingEdits()); });
    layout->addWidget(m_waiting);
    m_error = ActionOutcome::makeErrorLine(QStringLiteral("tagEditorError"), this);
    layout->addWidget(m_error);

    // The entry, the merge prompt and the classifier's section share this parent, so showBlocked()
    // hides them in one step. The chips and the message lines stay outside it and remain in view.
    m_editable = new QWidget(this);
    m_editable->setObjectName(QStringLiteral("tagEditorEditing"));
    auto* editing = new QVBoxLayout(m_editable);
    editing->setContentsMargins(0, 0, 0, 0);
    editing->setSpacing(8);
    layout->addWidget(m_editable);

    // The entry block: the field row, and under it the suggestions while text is typed.
    auto* entryBlock = new QVBoxLayout;
    entryBlock->setSpacing(4); // only between the field and a shown list
    auto* fieldRow = new FilledBox(boxRadius, fieldFillOpacity, m_editable);
    fieldRow->setObjectName(QStringLiteral("tagEntryRow"));
    auto* fieldLayout = new QHBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(8, 6, 8, 6);
    fieldLayout->setSpacing(6);
    auto* symbol = new QLabel(fieldRow);
    IconProvider::apply(symbol, QStringLiteral("tag"), QSize(14, 14), Appearance::tertiary(palette()));
    fieldLayout->addWidget(symbol, 0, Qt::AlignVCenter);
    m_entry = new QLineEdit(fieldRow);
    m_entry->setObjectName(QStringLiteral("tagEntry"));
    m_entry->setFrame(false);
    m_entry->setPlaceholderText(tr("Add tag…"));
    m_entry->setAccessibleName(tr("Add tag"));
    {
        // A transparent base lets the rounded fill of the row show through the field.
        QPalette palette = m_entry->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_entry->setPalette(palette);
    }
    // Lets eventFilter() see the field's keys before the field handles them.
    m_entry->installEventFilter(this);
    // textChanged, unlike textEdited, also fires for setText() and clear(), so Escape and an entry
    // reset reach queryChanged() as typing does.
    connect(m_entry, &QLineEdit::textChanged, this, &TagEditorView::queryChanged);
    connect(m_entry, &QLineEdit::returnPressed, this, &TagEditorView::submit);
    fieldLayout->addWidget(m_entry, 1, Qt::AlignVCenter);
    entryBlock->addWidget(fieldRow);

    m_suggestionBox = new FilledBox(boxRadius, listFillOpacity, m_editable);
    m_suggestionBox->setObjectName(QStringLiteral("tagSuggestionBox"));
    auto* box = new QVBoxLayout(m_suggestionBox);
    box->setContentsMargins(0, 3, 0, 3);
    box->setSpacing(0);
    m_rows = new SuggestionList(m_suggestionBox);
    connect(m_rows, &SuggestionList::chosen, this, &TagEditorView::apply);
    box->addWidget(m_rows);
    // The line sits in a wrapper of its own so that the margins around it disappear with it when
    // the create row is hidden.
    m_divider = new QWidget(m_suggestionBox);
    m_divider->setObjectName(QStringLiteral("createRowDivider"));
    auto* dividerLayout = new QVBoxLayout(m_divider);
    dividerLayout->setContentsMargins(0, 3, 0, 3);
    auto* line = new QFrame(m_divider);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    {
        // A plain frame line is drawn in the WindowText colour, so that role carries the divider's
        // faint tone.
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, Appearance::quaternary(palette));
        line->setPalette(palette);
    }
    dividerLayout->addWidget(line);
    box->addWidget(m_divider);
    // A typed name may be long: the row cuts it rather than widening the inspector.
    m_createRow = new ElidingButton(m_suggestionBox);
    m_createRow->setObjectName(QStringLiteral("createTagRow"));
    m_createRow->setFlat(true);
    // A list row: clicking it must not take the keyboard from the entry.
    m_createRow->setFocusPolicy(Qt::NoFocus);
    m_createRow->setCursor(Qt::PointingHandCursor);
    m_createRow->setFont(Appearance::font(Appearance::TextStyle::callout, QApplication::font()));
    m_createRow->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 5px 8px; border: none; }"));
    IconProvider::apply(m_createRow, QStringLiteral("plus.circle"));
    {
        QPalette palette = m_createRow->palette();
        palette.setColor(QPalette::ButtonText, Appearance::secondary(palette));
        m_createRow->setPalette(palette);
    }
    connect(m_createRow, &QPushButton::clicked, this, &TagEditorView::createTag);
    box->addWidget(m_createRow);
    entryBlock->addWidget(m_suggestionBox);
    editing->addLayout(entryBlock);

    m_mergeSlot = new MergePromptSlot(m_editable);
    // The candidate is looked up when the button is clicked, not when the prompt was shown, and a
    // click that finds none does nothing.
    connect(m_mergeSlot, &MergePromptSlot::useExistingRequested, this, [this] {
        if (mergeCandidate())
            useExisting(mergeCandidate()->candidate.tag);
    });
    connect(m_mergeSlot, &MergePromptSlot::createAnywayRequested, this, [this] {
        // A copy, since mergeCandidate() returns a reference into the controller's state: the
        // prompt stays whole for the call even if the candidate is replaced during it.
        if (const std::optional<MergePrompt> prompt = mergeCandidate())
            createAnyway(*prompt);
    });
    editing->addWidget(m_mergeSlot);

    // The classifier's section.
    auto* vision = new QWidget(m_editable);
    m_visionSection = vision;
    vision->setObjectName(QStringLiteral("visionSection"));
    auto* visionLayout = new QVBoxLayout(vision);
    visionLayout->setContentsMargins(0, 2, 0, 0);
    visionLayout->setSpacing(6);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(6);
    m_suggestButton = new QPushButton(vision);
    m_suggestButton->setObjectName(QStringLiteral("suggestTagsButton"));
    // Tab reaches the button, but a click leaves the keyboard with the entry.
    m_suggestButton->setFocusPolicy(Qt::TabFocus);
    QFont buttonFont = Appearance::font(Appearance::TextStyle::callout, QApplication::font());
    buttonFont.setWeight(QFont::Medium);
    m_suggestButton->setFont(buttonFont);
    IconProvider::apply(m_suggestButton, QStringLiteral("sparkles"));
    connect(m_suggestButton, &QPushButton::clicked, this, &TagEditorView::suggestWithVision);
    buttonRow->addWidget(m_suggestButton, 0, Qt::AlignVCenter);
    m_analysingIndicator = new BusyIndicator(vision);
    m_analysingIndicator->setObjectName(QStringLiteral("visionProgress"));
    buttonRow->addWidget(m_analysingIndicator, 0, Qt::AlignVCenter);
    m_limitLabel = styledLabel(QString(), Appearance::TextStyle::caption, &Appearance::tertiary, vision);
    m_limitLabel->setObjectName(QStringLiteral("visionLimit"));
    // %Ln takes the plural form and the digits from the count. The limit is a constant, so the
    // text is set once and showVision() only shows or hides the label.
    m_limitLabel->setText(tr("Select %Ln clips or fewer", nullptr, int(VisionTagSuggester::maximumClips)));
    buttonRow->addWidget(m_limitLabel, 0, Qt::AlignVCenter);
    buttonRow->addStretch(1);
    visionLayout->addLayout(buttonRow);
    m_visionChips = new QWidget(vision);
    m_visionChips->setObjectName(QStringLiteral("visionChips"));
    m_visionFlow = new FlowLayout(5, 6, m_visionChips);
    m_visionFlow->setContentsMargins(0, 0, 0, 0);
    visionLayout->addWidget(m_visionChips);
    editing->addWidget(vision);

    // The signals connected above tell only of changes, so the starting state is drawn by hand.
    // showBlocked() decides whether the editing part is seen at all.
    showChips();
    showSuggestions();
    showMergePrompt(mergeCandidate());
    showVision();
    showBlocked();

    // Comes last, so that even a signal sent during the call finds the widgets built.
    m_controller.reloadTags();
}

// Members go before the QWidget base deletes the child widgets, so m_controller no longer exists
// when those are destroyed. Code that runs while a child widget is being destroyed must not use
// it.
TagEditorView::~TagEditorView() = default;

void TagEditorView::reloadTags()
{
    m_controller.reloadTags();
}

InspectorTagEditor::Factory TagEditorView::factory(Services services)
{
    // The services are copied into each editor rather than moved, because the same factory may be
    // called again. The editor is made without a parent, so the caller takes charge of it.
    return [services](QList<QUuid> assetIDs, std::optional<QString> blockedReason) -> InspectorTagEditor* {
        return new TagEditorView(std::move(assetIDs), std::move(blockedReason), services);
    };
}

QString TagEditorView::query() const
{
    return m_entry->text();
}

// The reason has to reach the controller first, since both show…() calls read it back from there.
// The chips are redrawn as well because setContent() is told whether the editor is blocked.
void TagEditorView::setBlockedReason(const std::optional<QString>& blockedReason)
{
    m_controller.setBlockedReason(blockedReason);
    showBlocked();
    showChips();
}

// ---- the entry ----

void TagEditorView::queryChanged()
{
    // The entry gets the text first, because showSuggestions() reads the entry and not the field.
    // Redrawing right away lets the box and the create row follow each key without waiting for new
    // suggestions.
    m_controller.entry().setQuery(query());
    showSuggestions();
}

void TagEditorView::moveHighlight(int step)
{
    m_controller.entry().moveHighlight(step);
}

// Takes Up, Down and Escape away from the field: returning true ends the event's handling here.
// Modifiers are not looked at, so Shift+Up moves the highlight too, and Escape is consumed even
// when the field is already empty. Return is not caught; the field handles it and reports it
// through returnPressed, which runs submit().
bool TagEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
            moveHighlight(-1);
            return true;
        case Qt::Key_Down:
            moveHighlight(+1);
            return true;
        case Qt::Key_Escape:
            m_entry->clear();
            return true;
        default:
            break;
        }
    }
    return InspectorTagEditor::eventFilter(watched, event);
}

void TagEditorView::submit()
{
    m_controller.entry().submit();
}

void TagEditorView::createTag()
{
    m_controller.entry().createTyped();
}

void TagEditorView::createAnyway(const MergePrompt& prompt)
{
    m_controller.entry().createAnyway(prompt);
}

void TagEditorView::apply(const TagSuggestion& tag)
{
    m_controller.entry().apply(tag);
}

void TagEditorView::useExisting(const TagSuggestion& tag)
{
    // With a prompt open, the word it asks about goes along with the chosen tag; otherwise nullopt
    // does. The optional is spelled out because QString and nullopt have no common type for the
    // conditional.
    const std::optional<MergePrompt>& prompt = mergeCandidate();
    m_controller.entry().useExisting(tag, prompt ? std::optional<QString>(prompt->typed) : std::nullopt);
}

void TagEditorView::takeFocusBack()
{
    // Null when no widget of the application has the keyboard; focus is then left alone, as it is
    // when the user has moved outside this editor. isAncestorOf() is false for the widget itself,
    // hence the separate comparison. In a blocked editor the entry is hidden with m_editable, so
    // isVisible() keeps the focus from going to a field nobody can see.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused)) && m_entry->isVisible())
        m_entry->setFocus(Qt::OtherFocusReason);
}

void TagEditorView::remove(const TagSuggestion& tag)
{
    m_controller.remove(tag);
}

// ---- the classifier ----

void TagEditorView::suggestWithVision()
{
    m_controller.suggestWithVision();
}

void TagEditorView::applyVisionSuggestion(const VisionSuggestion& suggestion)
{
    m_controller.applyVisionSuggestion(suggestion);
}

// ---- showing the state ----

void TagEditorView::showChips()
{
    // The last two arguments say whether there are at least two clips and whether the editor is
    // free to change tags.
    m_chips->setContent(common(), partial(), pendingIDs(), assetIDs().size() >= 2, !blockedReason());
    // A hidden widget takes no room in the layout, so clips without tags leave no empty row or
    // spacing.
    m_chips->setVisible(!common().isEmpty() || !partial().isEmpty());
}

void TagEditorView::showSuggestions()
{
    // Words submitted and still at work are not offered again.
    const QString typed = m_controller.entry().unsubmitted();
    QSet<QUuid> onEvery;
    for (const TagSuggestion& tag : common())
        onEvery.insert(tag.id);
    m_rows->setSuggestions(suggestions(), highlightedIndex(), onEvery);

    // The divider only sets the create row apart, so the two appear and vanish together.
    const bool create = showsCreateRow(typed, suggestions());
    m_divider->setVisible(create);
    m_createRow->setVisible(create);
    if (create) {
        // The typed name is the user's: isolated on one line; read out as typed.
        const QString name = TextRules::trimmedOfBlanks(typed);
        m_createRow->setFullText(tr("Create “%1”").arg(PlainText::name(name)));
        PlainText::setAccessibleName(m_createRow, tr("Create “%1”").arg(name));
    }
    // Depends on the typed text, not on the number of rows: the box is open before the first
    // suggestions arrive and stays open when none match.
    m_suggestionBox->setVisible(!typed.isEmpty());
}

void TagEditorView::showMergePrompt(const std::optional<MergePrompt>& prompt)
{
    m_mergeSlot->setPrompt(prompt);
}

void TagEditorView::showVision()
{
    // Without a classifier on this computer the section could only ever find nothing.
    m_visionSection->setVisible(m_controller.hasClassifier());
    // Exactly maximumClips clips can still be analysed; one more disables the button and shows the
    // limit beside it.
    const bool tooMany = assetIDs().size() > VisionTagSuggester::maximumClips;
    PlainText::setButtonText(m_suggestButton, visionSuggestions().isEmpty() ? tr("Suggest tags") : tr("Suggest again"));
    m_suggestButton->setEnabled(!isAnalysing() && !tooMany);
    m_analysingIndicator->setRunning(isAnalysing());
    m_analysingIndicator->setVisible(isAnalysing());
    m_limitLabel->setVisible(tooMany);

    // The chips are rebuilt from scratch. takeAt(0) hands over the layout's item until none is
    // left, and deleting an item does not delete its widget, so each is disposed of separately.
    // deleteLater() leaves the chip alive until the event loop runs, hence the hide() that removes
    // it from view at once.
    while (QLayoutItem* item = m_visionFlow->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater(); // possibly the chip whose click brought us here
        }
        delete item;
    }
    for (const VisionSuggestion& suggestion : visionSuggestions()) {
        auto* chip = new VisionSuggestionChip(suggestion, m_visionChips);
        // The suggestion is captured by value, because applying it may replace the controller's
        // list, and this chip with it, while the click is still being handled.
        connect(chip, &VisionSuggestionChip::clicked, this, [this, suggestion] { applyVisionSuggestion(suggestion); });
        m_visionFlow->addWidget(chip);
    }
    m_visionChips->setVisible(!visionSuggestions().isEmpty());
}

// Whether a reason is present decides, not its text: an empty string still blocks the editor, with
// a blank label. The chips stay visible either way.
void TagEditorView::showBlocked()
{
    PlainText::setLabel(m_blockedLabel, blockedReason().value_or(QString()));
    m_blockedLabel->setVisible(blockedReason().has_value());
    m_editable->setVisible(!blockedReason());
}

} // namespace vt
