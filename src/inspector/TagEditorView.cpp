#include "inspector/TagEditorView.h"

#include "ingest/ThumbnailCatalog.h"
#include "inspector/VisionSuggestionChip.h"
#include "platform/Logging.h"
#include "platform/TextRules.h"
#include "ui/ActionOutcome.h"
#include "ui/WrappedText.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/Clock.h"
#include "ui/ElidingButton.h"
#include "ui/FilledBox.h"
#include "ui/FlowLayout.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptSlot.h"
#include "ui/PlainText.h"
#include "ui/SuggestionList.h"
#include "ui/TagChipFlow.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace vt {

namespace {

constexpr int boxRadius = 6;
constexpr double fieldFillOpacity = 0.4;
constexpr double listFillOpacity = 0.25;

QLabel* styledLabel(Appearance::TextStyle style, QColor (*tone)(const QPalette&), QWidget* parent)
{
    QLabel* label = PlainText::label(QString(), parent);
    label->setFont(Appearance::font(style, QApplication::font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, tone(palette));
    label->setPalette(palette);
    return label;
}

/// The tag as the views show it, in the user's language; none when it cannot be read.
QCoro::Task<std::optional<TagSuggestion>> readTag(TagRepository tags, QUuid id)
{
    try {
        auto read = tags.tag(id);
        co_return co_await std::move(read);
    } catch (...) {
        ActionOutcome::report(log::inspector, "Reading a tag", std::current_exception());
        co_return std::nullopt;
    }
}

/// Links the tag to every clip and rewrites their sidecars and full-text rows. Runs to its
/// end whatever becomes of the editor; a failure is logged and its line handed back (the
/// reload that follows shows what the catalogue holds). A sidecar that could not be
/// written leaves the tag in the catalogue, yet the user hears of it.
QCoro::Task<std::optional<QString>> linkTag(TagRepository tags, QList<QUuid> assetIDs, QUuid tagID)
{
    try {
        auto linking = tags.applyTag(tagID, assetIDs, TagSource::manual);
        const SidecarOutcome outcome = co_await std::move(linking);
        co_return ActionOutcome::report(log::inspector, "Applying a tag", outcome);
    } catch (...) {
        co_return ActionOutcome::report(log::inspector, "Applying a tag", std::current_exception());
    }
}

bool hasTag(const QList<TagSuggestion>& tags, const QUuid& id)
{
    return std::any_of(tags.begin(), tags.end(), [&](const TagSuggestion& tag) { return tag.id == id; });
}

} // namespace

TagEditorView::TagEditorView(QList<QUuid> assetIDs, std::optional<QString> blockedReason, Services services, QWidget* parent)
    : InspectorTagEditor(parent)
    , m_assetIDs(std::move(assetIDs))
    , m_blockedReason(std::move(blockedReason))
    , m_services(std::move(services))
    , m_entryController(m_services.tags, log::inspector,
                        TagEntryController::Behaviour{.applyDismissesPrompt = false, .dropsEmptiedSubmission = true},
                        clock())
{
    m_entryController.setTargets(m_assetIDs);
    m_entryController.setBlocked(m_blockedReason.has_value());
    m_entryController.setMergeQuestion(this);
    m_entryController.setSimilarityServices(m_services.languageModel, m_services.wordEmbeddings);
    connect(&m_entryController, &TagEntryController::entryChanged, this, &TagEditorView::showSuggestions);
    connect(&m_entryController, &TagEntryController::entryReset, this, [this] { m_entry->clear(); });
    connect(&m_entryController, &TagEntryController::tagApplying, this, &TagEditorView::noteTagApplied);
    connect(&m_entryController, &TagEntryController::tagLinked, this,
            [this](const QUuid& tagID, const QList<QUuid>&, const std::optional<QString>& failure) { tagLinked(tagID, failure); });
    connect(&m_entryController, &TagEntryController::failed, this, [this](const QString& failure) { ActionOutcome::show(m_error, failure); });

    setObjectName(QStringLiteral("tagEditor"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_chips = new TagChipFlow(&tagColor, this);
    m_chips->setObjectName(QStringLiteral("tagEditorChips"));
    connect(m_chips, &TagChipFlow::removeRequested, this, &TagEditorView::remove);
    layout->addWidget(m_chips);

    m_blockedLabel = styledLabel(Appearance::TextStyle::caption, &Appearance::secondary, this);
    m_blockedLabel->setObjectName(QStringLiteral("tagEditorBlockedReason"));
    m_blockedLabel->setWordWrap(true);
    layout->addWidget(m_blockedLabel);
    m_error = ActionOutcome::makeErrorLine(QStringLiteral("tagEditorError"), this);
    layout->addWidget(m_error);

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
        QPalette palette = m_entry->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        m_entry->setPalette(palette);
    }
    m_entry->installEventFilter(this);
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
    m_divider = new QWidget(m_suggestionBox);
    m_divider->setObjectName(QStringLiteral("createRowDivider"));
    auto* dividerLayout = new QVBoxLayout(m_divider);
    dividerLayout->setContentsMargins(0, 3, 0, 3);
    auto* line = new QFrame(m_divider);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    {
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
    connect(m_mergeSlot, &MergePromptSlot::useExistingRequested, this, [this] {
        if (mergeCandidate())
            useExisting(mergeCandidate()->candidate.tag);
    });
    connect(m_mergeSlot, &MergePromptSlot::createAnywayRequested, this, [this] {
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
    m_limitLabel = styledLabel(Appearance::TextStyle::caption, &Appearance::tertiary, vision);
    m_limitLabel->setObjectName(QStringLiteral("visionLimit"));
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

    showChips();
    showSuggestions();
    showMergePrompt(mergeCandidate());
    showVision();
    showBlocked();

    m_loading.restart([this](TaskToken token) { return loadTags(token); });
}

TagEditorView::~TagEditorView() = default;

void TagEditorView::reloadTags()
{
    // A load already running may have read before the change: a fresh one overtakes it.
    m_loading.restart([this](TaskToken token) { return loadTags(token); });
}

InspectorTagEditor::Factory TagEditorView::factory(Services services)
{
    return [services](QList<QUuid> assetIDs, std::optional<QString> blockedReason) -> InspectorTagEditor* {
        return new TagEditorView(std::move(assetIDs), std::move(blockedReason), services);
    };
}

QString TagEditorView::query() const
{
    return m_entry->text();
}

void TagEditorView::setBlockedReason(const std::optional<QString>& blockedReason)
{
    m_blockedReason = blockedReason;
    m_entryController.setBlocked(m_blockedReason.has_value());
    showBlocked();
    showChips();
}

// ---- loading ----

QCoro::Task<void> TagEditorView::loadTags(TaskToken token)
{
    if (!m_services.tags)
        co_return;
    const TagRepository tags = *m_services.tags;
    const QList<QUuid> ids = m_assetIDs;
    const quint64 order = ++m_loadsStarted;
    TagRepository::TagsOfAssets loaded;
    bool failed = false;
    try {
        auto read = tags.tagsForAssets(ids);
        loaded = co_await std::move(read);
    } catch (...) {
        failed = true;
        ActionOutcome::report(log::inspector, "Reading the clips' tags", std::current_exception());
    }
    // A load that a later one has already overtaken keeps its older picture to itself.
    if (!token || order < m_loadShown)
        co_return;
    m_loadShown = order;
    if (failed) {
        // Tags that could not be read are not shown as none: the chips shown stay, the line
        // says why (unless it tells of a failed change), and the read is tried again shortly
        // unless another load has started meanwhile.
        if (m_error->text().isEmpty() || m_error->text() == unreadTagsText())
            ActionOutcome::show(m_error, unreadTagsText());
        clock().schedule(this, retryDelay, [this, order] {
            if (order == m_loadsStarted)
                reloadTags();
        });
        co_return;
    }
    if (m_error->text() == unreadTagsText())
        ActionOutcome::show(m_error, std::nullopt); // read now
    m_common = std::move(loaded.onAll);
    m_partial = std::move(loaded.onSome);
    showChips();
    showSuggestions();
}

Clock& TagEditorView::clock() const
{
    return m_services.clock ? *m_services.clock : Clock::system();
}

QString TagEditorView::unreadTagsText() const
{
    return m_assetIDs.size() == 1 ? tr("Vellumtrove can't read this clip's tags right now.")
                                  : tr("Vellumtrove can't read these clips' tags right now.");
}

// ---- the entry ----

void TagEditorView::queryChanged()
{
    m_entryController.setQuery(query());
    showSuggestions();
}

void TagEditorView::moveHighlight(int step)
{
    m_entryController.moveHighlight(step);
}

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
    m_entryController.submit();
}

void TagEditorView::createTag()
{
    m_entryController.createTyped();
}

void TagEditorView::createAnyway(const MergePrompt& prompt)
{
    m_entryController.createAnyway(prompt);
}

void TagEditorView::apply(const TagSuggestion& tag)
{
    m_entryController.apply(tag);
}

void TagEditorView::useExisting(const TagSuggestion& tag)
{
    const std::optional<MergePrompt>& prompt = mergeCandidate();
    m_entryController.useExisting(tag, prompt ? std::optional<QString>(prompt->typed) : std::nullopt);
}

void TagEditorView::tagLinked(const QUuid& tagID, const std::optional<QString>& failure)
{
    ActionOutcome::show(m_error, failure);
    m_tasks.start([this, tagID](TaskToken token) { return settle(tagID, true, token); });
}

void TagEditorView::noteTagApplied(const TagSuggestion& tag)
{
    m_pendingIDs.insert(tag.id);
    if (!hasTag(m_common, tag.id))
        TagChipFlow::insertInNameOrder(m_common, tag);
    showChips();
    showSuggestions();
}

QCoro::Task<void> TagEditorView::linkAndSettle(QPointer<TagEditorView> editor, TagRepository tags, QList<QUuid> assetIDs,
                                               QUuid tagID, bool entryFollows, TaskToken token)
{
    auto link = linkTag(tags, assetIDs, tagID);
    const std::optional<QString> failure = co_await std::move(link);
    if (!token || !editor)
        co_return;
    ActionOutcome::show(editor->m_error, failure);
    auto settling = editor->settle(tagID, entryFollows, token);
    co_await std::move(settling);
}

QCoro::Task<void> TagEditorView::settle(QUuid tagID, bool entryFollows, TaskToken token)
{
    auto load = loadTags(token);
    co_await std::move(load);
    if (!token)
        co_return;
    m_pendingIDs.remove(tagID);
    showChips();
    if (!entryFollows)
        co_return;
    // Text typed meanwhile gets its list (with the new tag's check mark) at once.
    m_entryController.searchNow();
    takeFocusBack();
}

void TagEditorView::takeFocusBack()
{
    const QWidget* focused = QApplication::focusWidget();
    if (focused && (focused == this || isAncestorOf(focused)) && m_entry->isVisible())
        m_entry->setFocus(Qt::OtherFocusReason);
}

void TagEditorView::remove(const TagSuggestion& tag)
{
    if (!m_services.tags)
        return;
    const QUuid id = tag.id;
    m_common.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    m_partial.removeIf([&](const TagSuggestion& t) { return t.id == id; });
    showChips();
    showSuggestions();
    const TagRepository tags = *m_services.tags;
    const QList<QUuid> ids = m_assetIDs;
    m_tasks.start([this, tags, ids, id](TaskToken token) -> QCoro::Task<void> {
        try {
            auto removal = tags.removeTag(id, ids);
            const SidecarOutcome outcome = co_await std::move(removal);
            // The link is gone from the catalogue even when a sidecar still lists the tag.
            const std::optional<QString> failure = ActionOutcome::report(log::inspector, "Removing a tag", outcome);
            if (token)
                ActionOutcome::show(m_error, failure);
        } catch (...) {
            // The reload brings the chip back.
            const QString failure = ActionOutcome::report(log::inspector, "Removing a tag", std::current_exception());
            if (token)
                ActionOutcome::show(m_error, failure);
        }
        if (!token)
            co_return;
        auto load = loadTags(token);
        co_await std::move(load);
    });
}

// ---- the classifier ----

void TagEditorView::suggestWithVision()
{
    if (!m_services.tags || !m_services.thumbnails || m_analysing)
        return;
    m_analysing = true;
    showVision();
    const VisionTagSuggester suggester(*m_services.tags, m_services.thumbnails->store().thumbnailLoader(),
                                       m_services.classifier, m_services.languageModel);
    std::function<std::optional<VisionTagSuggester::Mapping>()> mappingSource = m_services.mapping;
    if (!mappingSource)
        mappingSource = [] { return VisionTagSuggester::mapping(); };
    const QList<QUuid> ids = m_assetIDs;
    m_tasks.start([this, suggester, mappingSource, ids](TaskToken token) -> QCoro::Task<void> {
        QList<VisionSuggestion> found;
        try {
            // The mapping is a file, read (once) off the main thread.
            QFuture<std::optional<VisionTagSuggester::Mapping>> loading = QtConcurrent::run(mappingSource);
            const std::optional<VisionTagSuggester::Mapping> mapping = co_await loading;
            auto analysis = suggester.suggestionsForAssets(ids, mapping);
            found = co_await std::move(analysis);
        } catch (...) {
            found.clear();
            ActionOutcome::report(log::visionTags, "Suggesting tags from the pictures", std::current_exception());
        }
        if (!token)
            co_return;
        // A tag every clip already carries is no suggestion.
        QSet<QUuid> onAll;
        for (const TagSuggestion& tag : std::as_const(m_common))
            onAll.insert(tag.id);
        found.removeIf([&](const VisionSuggestion& s) { return s.existingTag && onAll.contains(s.existingTag->id); });
        std::stable_sort(found.begin(), found.end(),
                         [](const VisionSuggestion& a, const VisionSuggestion& b) { return a.confidence > b.confidence; });
        m_visionSuggestions = std::move(found);
        m_analysing = false;
        showVision();
    });
}

void TagEditorView::applyVisionSuggestion(const VisionSuggestion& suggestion)
{
    if (!m_services.tags)
        return;
    const TagRepository tags = *m_services.tags;
    const QList<QUuid> ids = m_assetIDs;
    m_tasks.start([this, editor = QPointer(this), tags, ids, suggestion](TaskToken token) -> QCoro::Task<void> {
        QUuid id;
        if (suggestion.existingTag) {
            id = suggestion.existingTag->id;
        } else if (suggestion.newTagName) {
            try {
                // The name may have become a tag meanwhile: then that tag is applied.
                auto resolving = tags.resolveOrCreate(*suggestion.newTagName, TagKind::subject);
                id = (co_await std::move(resolving)).id;
            } catch (...) {
                // The chip stays and can be clicked again.
                const QString failure = ActionOutcome::report(log::inspector, "Creating a tag", std::current_exception());
                if (token)
                    ActionOutcome::show(m_error, failure);
                co_return;
            }
        } else {
            co_return;
        }
        auto reading = readTag(tags, id);
        const std::optional<TagSuggestion> shown = co_await std::move(reading);
        if (token) {
            if (shown)
                noteTagApplied(*shown);
            m_visionSuggestions.removeIf([&](const VisionSuggestion& s) { return s.label == suggestion.label; });
            showVision();
        }
        auto linking = linkAndSettle(editor, tags, ids, id, false, token);
        co_await std::move(linking);
    });
}

// ---- showing the state ----

void TagEditorView::showChips()
{
    m_chips->setContent(m_common, m_partial, m_pendingIDs, m_assetIDs.size() >= 2, !m_blockedReason);
    m_chips->setVisible(!m_common.isEmpty() || !m_partial.isEmpty());
}

void TagEditorView::showSuggestions()
{
    const QString typed = query();
    QSet<QUuid> onEvery;
    for (const TagSuggestion& tag : std::as_const(m_common))
        onEvery.insert(tag.id);
    m_rows->setSuggestions(suggestions(), highlightedIndex(), onEvery);

    const bool create = showsCreateRow(typed, suggestions());
    m_divider->setVisible(create);
    m_createRow->setVisible(create);
    if (create) {
        // The typed name is the user's: isolated on one line; read out as typed.
        const QString name = TextRules::trimmedOfBlanks(typed);
        m_createRow->setFullText(tr("Create “%1”").arg(PlainText::name(name)));
        m_createRow->setAccessibleName(tr("Create “%1”").arg(name));
    }
    m_suggestionBox->setVisible(!typed.isEmpty());
}

void TagEditorView::showMergePrompt(const std::optional<MergePrompt>& prompt)
{
    m_mergeSlot->setPrompt(prompt);
}

void TagEditorView::showVision()
{
    // Without a classifier on this computer the section could only ever find nothing.
    m_visionSection->setVisible(m_services.classifier && m_services.classifier->isAvailable());
    const bool tooMany = m_assetIDs.size() > VisionTagSuggester::maximumClips;
    PlainText::setButtonText(m_suggestButton, m_visionSuggestions.isEmpty() ? tr("Suggest tags") : tr("Suggest again"));
    m_suggestButton->setEnabled(!m_analysing && !tooMany);
    m_analysingIndicator->setRunning(m_analysing);
    m_analysingIndicator->setVisible(m_analysing);
    m_limitLabel->setVisible(tooMany);

    while (QLayoutItem* item = m_visionFlow->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater(); // possibly the chip whose click brought us here
        }
        delete item;
    }
    for (const VisionSuggestion& suggestion : std::as_const(m_visionSuggestions)) {
        auto* chip = new VisionSuggestionChip(suggestion, m_visionChips);
        connect(chip, &VisionSuggestionChip::clicked, this, [this, suggestion] { applyVisionSuggestion(suggestion); });
        m_visionFlow->addWidget(chip);
    }
    m_visionChips->setVisible(!m_visionSuggestions.isEmpty());
}

void TagEditorView::showBlocked()
{
    PlainText::setLabel(m_blockedLabel, m_blockedReason.value_or(QString()));
    m_blockedLabel->setVisible(m_blockedReason.has_value());
    m_editable->setVisible(!m_blockedReason);
}

} // namespace vt
