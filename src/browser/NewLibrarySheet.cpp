/*
 * Presents the form for a new library and leaves the work to the NewLibraryController it holds.
 * Button clicks call the controller, and its signals come back to folderChosen, updateState,
 * creationFailed and accept. updateState derives row visibility, texts and enabled states from the
 * controller, the name field and m_errorMessage, so a handler changes its state first and calls
 * updateState afterwards. While a creation runs the form is disabled and reject does nothing; a
 * failure opens the form again, and a success closes the sheet through accept.
 */
#include "browser/NewLibrarySheet.h"

#include "platform/TextRules.h"
#include "ui/Appearance.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/StyledLabel.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {
namespace {

// Width of both the dialog and its content. updateState also computes the error text's width from
// it, repeating the margin (24), symbol size (16) and spacing (6) set in the constructor, so these
// have to change together.
constexpr int sheetWidth = 560;

} // namespace

// The controller gets the sheet as the window its folder picker opens over, not as its QObject
// parent: it is a member and is destroyed with the sheet.
NewLibrarySheet::NewLibrarySheet(LibraryRepository repository, ScanCoordinator* coordinator, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_controller(std::move(repository), coordinator, dialogs, this)
{
    setObjectName(QStringLiteral("newLibrarySheet"));
    setWindowTitle(tr("New Library"));
    setFixedWidth(sheetWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The dialog is held at its layout's size hint, so its height follows when the storage or
    // error row appears or goes. The fixed width of m_content keeps that hint equally wide
    // throughout.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    // Everything sits in one inner widget so that updateState can disable the whole form with a
    // single call while the dialog itself stays enabled.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("newLibraryContent"));
    m_content->setFixedWidth(sheetWidth);
    outer->addWidget(m_content);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    QLabel* title = PlainText::label(tr("New Library"), m_content);
    title->setObjectName(QStringLiteral("newLibraryTitle"));
    QFont titleFont = Appearance::font(Appearance::TextStyle::title2, font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    QLabel* description = styledLabel(tr("A library watches one folder. Your files are never moved or copied."), Appearance::TextStyle::callout,
                                      &Appearance::secondary, m_content);
    description->setObjectName(QStringLiteral("newLibraryDescription"));
    description->setWordWrap(true);
    header->addWidget(title);
    header->addWidget(description);
    layout->addLayout(header);

    // The form: name, folder, storage.
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_name = new QLineEdit(m_content);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(tr("My B-Roll Footage"));
    m_form->addRow(tr("Name"), m_name);

    auto* folderRow = new QWidget(m_content);
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(8);
    // Eliding on the left drops the start of a long path and keeps the chosen folder's own name in
    // view.
    m_folder = new ElidedLabel(Qt::ElideLeft, folderRow);
    m_folder->setObjectName(QStringLiteral("folderPath"));
    m_choose = new QPushButton(tr("Choose…"), folderRow);
    m_choose->setObjectName(QStringLiteral("chooseFolderButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would then take Return from "Create Library". "Cancel" is set the same way.
    m_choose->setAutoDefault(false);
    folderLayout->addWidget(m_folder, 1, Qt::AlignVCenter);
    folderLayout->addWidget(m_choose, 0, Qt::AlignVCenter);
    m_form->addRow(tr("Folder"), folderRow);

    m_storageRow = new QWidget(m_content);
    m_storageRow->setObjectName(QStringLiteral("storageRow"));
    auto* storageLayout = new QHBoxLayout(m_storageRow);
    storageLayout->setContentsMargins(0, 0, 0, 0);
    storageLayout->setSpacing(6);
    m_storageSymbol = new QLabel(m_storageRow);
    m_storageSymbol->setObjectName(QStringLiteral("storageSymbol"));
    m_storageLine = PlainText::label({}, m_storageRow);
    m_storageLine->setObjectName(QStringLiteral("storageLine"));
    Appearance::setTextColor(m_storageLine, Appearance::secondary(palette()));
    storageLayout->addWidget(m_storageSymbol);
    storageLayout->addWidget(m_storageLine, 1);
    m_form->addRow(tr("Storage"), m_storageRow);
    layout->addLayout(m_form);

    // The red line.
    m_errorRow = new QWidget(m_content);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    auto* errorSymbol = new QLabel(m_errorRow);
    errorSymbol->setObjectName(QStringLiteral("errorSymbol"));
    IconProvider::apply(errorSymbol, QStringLiteral("exclamationmark.triangle.fill"), QSize(16, 16), Appearance::color(Appearance::Hue::red));
    m_errorLine = styledLabel({}, Appearance::TextStyle::callout, Appearance::color(Appearance::Hue::red), m_errorRow);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setWordWrap(true);
    errorLayout->addWidget(errorSymbol, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorLine, 1);
    layout->addWidget(m_errorRow);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), m_content);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    m_create = new QPushButton(tr("Create Library"), m_content);
    m_create->setObjectName(QStringLiteral("createButton"));
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &NewLibrarySheet::updateState);
    connect(m_choose, &QPushButton::clicked, this, &NewLibrarySheet::pickFolder);
    connect(m_cancel, &QPushButton::clicked, this, &NewLibrarySheet::reject);
    connect(m_create, &QPushButton::clicked, this, &NewLibrarySheet::createLibrary);
    connect(&m_controller, &NewLibraryController::folderChanged, this, &NewLibrarySheet::folderChosen);
    // The controller clears the old volume before it emits folderChanged, so the storage row
    // disappears on a new pick and returns with this signal.
    connect(&m_controller, &NewLibraryController::volumeInspected, this, &NewLibrarySheet::updateState);
    connect(&m_controller, &NewLibraryController::created, this, &QDialog::accept);
    connect(&m_controller, &NewLibraryController::creationFailed, this, &NewLibrarySheet::creationFailed);
    // Sets the opening state: no folder gives the placeholder text, the storage and error rows are
    // hidden, and "Create Library" is disabled.
    updateState();
    m_name->setFocus();
}

NewLibrarySheet::~NewLibrarySheet() = default;

QString NewLibrarySheet::volumeLine(const VolumeInspector::Info& info)
{
    switch (info.kind) {
    case VolumeKind::internalDrive:
        return tr("%1 · internal drive").arg(PlainText::name(info.displayName));
    case VolumeKind::external:
        return tr("%1 · external drive").arg(PlainText::name(info.displayName));
    case VolumeKind::network:
        return tr("%1 · network share, checked periodically").arg(PlainText::name(info.displayName));
    case VolumeKind::unknown:
        break;
    }
    // A kind that is unknown gets the bare name, with no claim about the storage.
    return PlainText::name(info.displayName);
}

QString NewLibrarySheet::volumeSymbol(VolumeKind kind)
{
    switch (kind) {
    case VolumeKind::internalDrive:
        return QStringLiteral("internaldrive");
    case VolumeKind::external:
        return QStringLiteral("externaldrive");
    case VolumeKind::network:
        return QStringLiteral("externaldrive.connected.to.line.below");
    case VolumeKind::unknown:
        break;
    }
    return QStringLiteral("questionmark.folder");
}

// A name made only of blanks counts as empty. The same test sets the button's state in updateState
// and guards createLibrary.
bool NewLibrarySheet::canCreate() const
{
    return m_controller.folder() && !TextRules::trimmedOfBlanks(m_name->text()).isEmpty() && !m_controller.isCreating();
}

QString NewLibrarySheet::startFolder()
{
    return NewLibraryController::startFolder();
}

void NewLibrarySheet::pickFolder()
{
    m_controller.pickFolder();
}

// Fills an empty name from the last part of the path: "/footage/trips" gives "trips". The root "/"
// has no last part, so the name stays empty and the user has to type one.
void NewLibrarySheet::folderChosen(const QString& path)
{
    m_folder->setText(path);
    // A name the user typed, or an earlier pick filled in, stays.
    if (TextRules::trimmedOfBlanks(m_name->text()).isEmpty())
        m_name->setText(QFileInfo(path).fileName());
    // Filling in the name already ran updateState through textChanged; this call covers a name
    // that was kept.
    updateState();
}

void NewLibrarySheet::createLibrary()
{
    if (!canCreate())
        return;
    // Drops the message of an earlier attempt, so the error row is hidden while the new one runs.
    m_errorMessage.reset();
    m_controller.create(m_name->text());
    // create() raises its creating flag before it starts the task, so this call already finds it
    // and disables the form.
    updateState();
}

// The controller lowers its creating flag before it emits the failure, so updateState enables the
// form again, with the name and folder still in place for another try.
void NewLibrarySheet::creationFailed(const QString& message)
{
    m_errorMessage = message;
    updateState();
}

// Escape and the window's close button also arrive here, so during a creation they are ignored
// like "Cancel". A success goes through accept instead, which matters because the controller keeps
// its creating flag raised afterwards.
void NewLibrarySheet::reject()
{
    if (m_controller.isCreating())
        return;
    QDialog::reject();
}

void NewLibrarySheet::updateState()
{
    m_content->setEnabled(!m_controller.isCreating());
    if (m_controller.folder()) {
        Appearance::setTextColor(m_folder, palette().color(QPalette::WindowText));
    } else {
        // Only the placeholder is written here; a chosen path is put in the label by folderChosen.
        m_folder->setText(tr("No folder selected"));
        m_folder->setToolTip({});
        Appearance::setTextColor(m_folder, Appearance::secondary(palette()));
    }
    const std::optional<VolumeInspector::Info>& volume = m_controller.volumeInfo();
    m_form->setRowVisible(m_storageRow, volume.has_value());
    if (volume) {
        PlainText::setLabel(m_storageLine, volumeLine(*volume));
        IconProvider::apply(m_storageSymbol, volumeSymbol(volume->kind), QSize(16, 16), Appearance::secondary(palette()));
    }
    m_errorRow->setVisible(m_errorMessage.has_value());
    // The text has to be set before its height is measured below. The label's width is 560 - 2 *
    // 24 - 16 - 6 = 490: the sheet less both side margins, the symbol and the gap beside it.
    PlainText::setLabel(m_errorLine, m_errorMessage.value_or(QString()));
    // A message of several lines gets their height: the sheet's width is fixed, its height follows.
    const int errorWidth = sheetWidth - 2 * 24 - 16 - 6;
    // An empty label has no height for a width (-1), which Qt refuses as a minimum.
    m_errorLine->setMinimumHeight(std::max(0, m_errorLine->heightForWidth(errorWidth)));
    m_create->setEnabled(canCreate());
}

} // namespace vt
