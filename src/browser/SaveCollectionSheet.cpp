/*
 * Lays out the save-search dialog once in the constructor, then moves it between states by two
 * flags: one for a name suggestion under way and one, held by the controller, for a write. Both
 * jobs finish later, so their start and their normal end go through updateControls, which works
 * out the buttons afresh. When the error line comes or goes, fitHeight follows, because the
 * dialog's size is fixed. A write runs from save through the controller to saveFinished, which
 * announces the collection and accepts the dialog, or shows the error and leaves it open for
 * another try.
 */
#include "browser/SaveCollectionSheet.h"

#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {

namespace {

// The side of an icon button; the 16 pixel symbol inside leaves 4 pixels on each side for the
// chosen background.
constexpr int iconSide = 24;

// Writes a colour as style sheet text. Red, green and blue run from 0 to 255 but alpha is a
// fraction from 0 to 1, so opaque red becomes "rgba(255, 0, 0, 1)".
QString rgba(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
}

} // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// may be kept. It must not be empty: the constructor takes its first entry as the initial icon.
// The names are only marked for translation here; tr looks them up where they are used.
const QList<SaveCollectionSheet::IconChoice>& SaveCollectionSheet::iconChoices()
{
    // The symbol names are what the catalogue stores; the plain names are what a screen
    // reader says and the tooltip shows.
    static const QList<IconChoice> icons{
        {QStringLiteral("star"), QT_TR_NOOP("Star")},
        {QStringLiteral("bolt"), QT_TR_NOOP("Lightning")},
        {QStringLiteral("flame"), QT_TR_NOOP("Flame")},
        {QStringLiteral("leaf"), QT_TR_NOOP("Leaf")},
        {QStringLiteral("moon"), QT_TR_NOOP("Moon")},
        {QStringLiteral("sun.max"), QT_TR_NOOP("Sun")},
        {QStringLiteral("camera"), QT_TR_NOOP("Camera")},
        {QStringLiteral("airplane"), QT_TR_NOOP("Airplane")},
        {QStringLiteral("car"), QT_TR_NOOP("Car")},
        {QStringLiteral("mountain.2"), QT_TR_NOOP("Mountains")},
        {QStringLiteral("building.2"), QT_TR_NOOP("Building")},
        {QStringLiteral("heart"), QT_TR_NOOP("Heart")},
    };
    return icons;
}

// The empty answer for an unknown symbol doubles as a validity test: setIcon relies on it to turn
// such symbols away.
QString SaveCollectionSheet::iconName(const QString& symbol)
{
    for (const IconChoice& choice : iconChoices()) {
        if (choice.symbol == symbol)
            return tr(choice.name);
    }
    return {};
}

SaveCollectionSheet::SaveCollectionSheet(LibraryRepository repository, QString query, QWidget* parent, CollectionTitleGenerator titles,
                                         std::function<QDateTime()> now)
    : QDialog(parent)
    , m_saver(std::move(repository))
    , m_query(std::move(query))
    , m_titles(std::move(titles))
    , m_now(std::move(now))
    , m_icon(iconChoices().constFirst().symbol)
{
    setObjectName(QStringLiteral("saveCollectionSheet"));
    setWindowTitle(tr("Save Search"));

    // Header.
    auto* title = PlainText::label(tr("Save Search"));
    title->setObjectName(QStringLiteral("saveSearchTitle"));
    QFont titleFont = Appearance::font(Appearance::TextStyle::title2, font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* subtitle = styledLabel(tr("It reruns every time you open it, so new clips that match show up on their own."), Appearance::TextStyle::callout,
                                 &Appearance::secondary);
    subtitle->setObjectName(QStringLiteral("saveSearchSubtitle"));
    subtitle->setWordWrap(true);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(subtitle);

    // Name, with the suggestion button where the language model can be asked.
    m_name = new QLineEdit(m_query);
    m_name->setObjectName(QStringLiteral("nameField"));
    // Once the field is emptied the search text shows through as a hint, but save still passes on
    // the field's own empty text.
    m_name->setPlaceholderText(m_query);
    m_name->setAccessibleName(tr("Name"));
    m_suggest = new QToolButton;
    m_suggest->setObjectName(QStringLiteral("suggestNameButton"));
    m_suggest->setAutoRaise(true);
    IconProvider::apply(m_suggest, QStringLiteral("sparkles"));
    // Replaces the icon set just above with one in the accent colour, drawn for the pixel density
    // the sheet has at this moment.
    m_suggest->setIcon(QIcon(IconProvider::tintedPixmap(IconProvider::icon(QStringLiteral("sparkles")), QSize(16, 16),
                                                        Appearance::accent(palette()), devicePixelRatioF())));
    m_suggest->setToolTip(tr("Suggest a short name with on-device AI"));
    m_suggest->setAccessibleName(m_suggest->toolTip());
    connect(m_suggest, &QToolButton::clicked, this, [this] {
        // Not tied to the sheet's presentation: it ends on its own and checks the sheet is still there.
        m_tasks.start([this](TaskToken token) { return suggestName(token); });
    });
    m_suggesting = new BusyIndicator;
    m_suggesting->setObjectName(QStringLiteral("suggestingNameIndicator"));
    m_suggesting->setFixedSize(14, 14);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_suggest);
    nameRow->addWidget(m_suggesting);

    // What the collection searches for, cut in the middle when long.
    auto* searched = new ElidedLabel(m_query, Qt::ElideMiddle);
    searched->setObjectName(QStringLiteral("searchesForText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width family comes with the system's own size, so it is given the callout size to
    // sit level with the text around it.
    mono.setPointSizeF(Appearance::font(Appearance::TextStyle::callout, font()).pointSizeF());
    searched->setFont(mono);
    Appearance::setTextColor(searched, Appearance::secondary(palette()));

    // Twelve icons, one chosen.
    auto* iconRowWidget = new QWidget;
    iconRowWidget->setObjectName(QStringLiteral("iconChoices"));
    // With the border gone, the quarter-strength accent background is the sole sign of the chosen
    // icon. The accent is read once, here.
    iconRowWidget->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 5px; background: transparent; }"
                                                "QToolButton:checked { background: %1; }")
                                     .arg(rgba(Appearance::withOpacity(Appearance::accent(palette()), 0.25))));
    auto* iconRow = new QHBoxLayout(iconRowWidget);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->setSpacing(6);
    m_icons = new QButtonGroup(this);
    // Checking one button unchecks the previous one, which setIcon counts on.
    m_icons->setExclusive(true);
    for (const IconChoice& choice : iconChoices()) {
        const QString icon = choice.symbol;
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("icon:") + icon);
        IconProvider::apply(button, icon);
        button->setCheckable(true);
        button->setChecked(icon == m_icon);
        button->setFixedSize(iconSide, iconSide);
        button->setIconSize(QSize(16, 16));
        button->setAccessibleName(tr(choice.name));
        button->setToolTip(tr(choice.name));
        m_icons->addButton(button);
        iconRow->addWidget(button);
        // The click has already moved the check mark within the group; setIcon then records the
        // symbol that save will write.
        connect(button, &QToolButton::clicked, this, [this, icon] { setIcon(icon); });
    }
    iconRow->addStretch(1);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The twelve icons need most of the sheet's width: where the labels leave too
    // little beside them, a row's field moves under its label.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->addRow(tr("Name"), nameRow);
    form->addRow(tr("Searches for"), searched);
    form->addRow(tr("Icon"), iconRowWidget);
    auto* formBox = new QFrame;
    formBox->setObjectName(QStringLiteral("saveSearchForm"));
    formBox->setFrameShape(QFrame::StyledPanel);
    formBox->setLayout(form);

    // The error of a write that failed; the sheet stays open so nothing typed is lost.
    m_error = PlainText::label({});
    m_error->setObjectName(QStringLiteral("saveError"));
    m_error->setWordWrap(true);
    Appearance::setTextColor(m_error, QColor(215, 0, 21));
    m_error->hide();

    // Cancel (Escape) and Save (Return).
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Otherwise Cancel would become the dialog's default button while it has the focus, and Return
    // would press it instead of Save.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(tr("Save"));
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SaveCollectionSheet::save);
    connect(&m_saver, &SaveCollectionController::finished, this, &SaveCollectionSheet::saveFinished);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);

    // Installing this layout on the sheet and adding the parts to it gives the widgets made above
    // without a parent their owner.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addLayout(header);
    column->addWidget(formBox);
    column->addWidget(m_error);
    column->addLayout(buttons);
    // Must come after the layout is filled: the suggestion button may be shown here, and a widget
    // without a parent would open as a window of its own.
    updateControls();
    fitHeight();
}

SaveCollectionSheet::~SaveCollectionSheet() = default;

QString SaveCollectionSheet::name() const
{
    return m_name->text();
}

// A symbol that is not on offer leaves the current choice as it is. For an offered one the loop
// checks its button, and the exclusive group drops the old check mark; unchecking the group's
// checked button directly has no effect.
void SaveCollectionSheet::setIcon(const QString& icon)
{
    if (iconName(icon).isEmpty())
        return;
    m_icon = icon;
    for (QAbstractButton* button : m_icons->buttons())
        button->setChecked(IconProvider::symbolOf(button) == icon);
}

// Asks the model afresh on each call, so the answer can change between two updates of the
// controls. Without a model it is false.
bool SaveCollectionSheet::canSuggestNames() const
{
    return m_titles.model && m_titles.model->isAvailable();
}

// Starting a new write hides the line but leaves its old text in place, hence the test. isHidden
// looks at the label's own state, so the error can also be read while the sheet itself is not on
// screen.
QString SaveCollectionSheet::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void SaveCollectionSheet::fitHeight()
{
    // A fixed width; the height follows the content (the error line comes and goes).
    layout()->activate();
    // Wrapped labels grow taller as they get narrower, so the height has to be asked for at the
    // real width; the plain size hint could assume another one.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth) : layout()->totalSizeHint().height();
    setFixedSize(sheetWidth, std::max(height, layout()->totalMinimumSize().height()));
}

void SaveCollectionSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The model's availability and the fonts may have changed since construction, so controls and
    // height are worked out again.
    updateControls();
    fitHeight();
    // One automatic suggestion per presentation, whether or not the model can answer.
    if (m_didAutoSuggest)
        return;
    // Set before the model is asked, so a sheet shown again does not ask even if the model was
    // unavailable the first time.
    m_didAutoSuggest = true;
    if (canSuggestNames())
        m_autoSuggest.start([this](TaskToken token) { return suggestName(token); });
}

// The flag goes up before the first suspension, which disables Save and swaps the sparkles button
// for the indicator. After the wait the token is tested before any member is touched, since the
// sheet may be gone by then.
QCoro::Task<void> SaveCollectionSheet::suggestName(TaskToken token)
{
    m_isSuggestingName = true;
    updateControls();
    // A copy in the coroutine's own frame, so the generator outlasts the sheet while the answer is
    // awaited.
    const CollectionTitleGenerator titles = m_titles;
    QCoro::Task<std::optional<QString>> asking = titles.suggestTitle(m_query);
    const std::optional<QString> title = co_await asking;
    if (!token)
        co_return;
    // The suggestion replaces whatever the field holds by now.
    if (title)
        m_name->setText(*title);
    // Reached without a title too, so Save becomes available again when the model had nothing to
    // propose.
    m_isSuggestingName = false;
    updateControls();
}

// Tests the same two conditions that disable the Save button, so a direct call is held back as
// well.
void SaveCollectionSheet::save()
{
    // One row however often Save or Return is pressed (the controller holds the
    // first press until its write has ended).
    if (m_saver.isSaving() || m_isSuggestingName)
        return;
    m_error->hide();
    const QDateTime now = m_now ? m_now() : QDateTime::currentDateTimeUtc();
    m_saver.save(SmartCollection::make(m_name->text(), m_query, m_icon, now));
    // The controller has raised its saving flag by now, so this disables Save until saveFinished
    // runs.
    updateControls();
    fitHeight();
}

// The controller lowers its saving flag before it signals, so updateControls enables Save again
// after a failure. The saved signal goes out even if the sheet was closed during the write,
// because the row exists either way.
void SaveCollectionSheet::saveFinished(const SmartCollection& collection, const QString& error)
{
    if (error.isEmpty()) {
        Q_EMIT saved(collection);
        // Closed meanwhile (Escape during the write): it has already finished once.
        if (isVisible())
            accept();
        return;
    }
    if (!isVisible())
        return;
    PlainText::setLabel(m_error, tr("The collection could not be saved: %1").arg(error));
    m_error->show();
    updateControls();
    fitHeight();
}

// Derives everything from the current flags, so it can be called at any time and repeatedly. With
// a model and a suggestion running, the indicator stands in for the button and Save is off;
// without a model neither of the two shows.
void SaveCollectionSheet::updateControls()
{
    const bool canSuggest = canSuggestNames();
    m_suggest->setVisible(canSuggest && !m_isSuggestingName);
    m_suggest->setEnabled(!m_isSuggestingName);
    m_suggesting->setRunning(canSuggest && m_isSuggestingName);
    m_suggesting->setVisible(canSuggest && m_isSuggestingName);
    m_save->setEnabled(!m_isSuggestingName && !m_saver.isSaving());
}

} // namespace vt
