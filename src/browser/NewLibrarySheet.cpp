#include "browser/NewLibrarySheet.h"

#include "platform/Error.h"
#include "platform/SecurityScopedAccess.h"
#include "platform/TextRules.h"
#include "scanning/BlockingCheck.h"
#include "scanning/NewLibrary.h"
#include "scanning/ScanCoordinator.h"
#include "ui/Appearance.h"
#include "ui/Dialogs.h"
#include "ui/ElidedLabel.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace vt {
namespace {

constexpr int sheetWidth = 560;
constexpr std::chrono::seconds prepareTimeout{10};

// What the creation prepares off the main thread: the records with the
// folder's bookmark, and the paths to check for overlaps; or why it failed.
struct Prepared {
    std::optional<NewLibrary> records;
    QStringList folderPaths;
    QString failure;
};

Prepared prepare(const QString& folder, const QString& name, const VolumeInspector::Info& volume)
{
    Prepared prepared;
    try {
        prepared.records = NewLibrary::make(folder, name, volume, QDateTime::currentDateTimeUtc());
        prepared.folderPaths = NewLibrary::comparablePaths(folder);
    } catch (const std::exception& error) {
        prepared.records.reset();
        prepared.failure = describe(error);
    }
    return prepared;
}

void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

NewLibrarySheet::NewLibrarySheet(LibraryRepository repository, ScanCoordinator* coordinator, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_repository(std::move(repository))
    , m_coordinator(coordinator)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("newLibrarySheet"));
    setWindowTitle(tr("New Library"));
    setFixedWidth(sheetWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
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
    QLabel* description = PlainText::label(tr("A library watches one folder. Your files are never moved or copied."), m_content);
    description->setObjectName(QStringLiteral("newLibraryDescription"));
    description->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    description->setWordWrap(true);
    setColor(description, Appearance::secondary(palette()));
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
    m_folder = new ElidedLabel(Qt::ElideLeft, folderRow);
    m_folder->setObjectName(QStringLiteral("folderPath"));
    m_choose = new QPushButton(tr("Choose…"), folderRow);
    m_choose->setObjectName(QStringLiteral("chooseFolderButton"));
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
    setColor(m_storageLine, Appearance::secondary(palette()));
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
    m_errorLine = PlainText::label({}, m_errorRow);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setFont(Appearance::font(Appearance::TextStyle::callout, font()));
    setColor(m_errorLine, Appearance::color(Appearance::Hue::red));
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

bool NewLibrarySheet::canCreate() const
{
    return m_pickedFolder && !TextRules::trimmedOfBlanks(m_name->text()).isEmpty() && !m_creating;
}

QString NewLibrarySheet::startFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && videos != QDir::homePath() && QFileInfo(videos).isDir())
        return videos;
    return QDir::homePath();
}

void NewLibrarySheet::pickFolder()
{
    if (m_creating || m_picking)
        return;
    m_picking = true;
    m_tasks.start([this](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> asking = m_dialogs.chooseFolder(this, tr("Choose the folder Vellumtrove should watch."), startFolder(), tr("Select Folder"));
        const std::optional<QString> chosen = co_await asking;
        if (!token)
            co_return;
        m_picking = false;
        if (chosen && !chosen->isEmpty() && !m_creating)
            folderChosen(*chosen);
    });
}

void NewLibrarySheet::folderChosen(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    m_pickedFolder = path;
    m_folder->setText(path);
    // The volume is inspected off the main thread (a dead share must not
    // freeze the sheet); a later pick drops an earlier inspection.
    m_volumeInfo.reset();
    m_inspection.restart([this, path](TaskToken token) -> QCoro::Task<void> {
        QCoro::Task<VolumeInspector::Info> inspecting = VolumeInspector::inspectInBackground(path);
        const VolumeInspector::Info info = co_await inspecting;
        if (!token)
            co_return;
        m_volumeInfo = info;
        updateState();
    });
    // A name the user typed, or an earlier pick filled in, stays.
    if (TextRules::trimmedOfBlanks(m_name->text()).isEmpty())
        m_name->setText(QFileInfo(path).fileName());
    updateState();
}

void NewLibrarySheet::createLibrary()
{
    if (!canCreate())
        return;
    m_creating = true;
    m_errorMessage.reset();
    updateState();

    const QString folder = *m_pickedFolder;
    const QString name = m_name->text();
    const std::optional<VolumeInspector::Info> knownVolume = m_volumeInfo;
    const AppDatabase database = m_repository.database;
    const QPointer<ScanCoordinator> coordinator = m_coordinator;
    // Not tied to the sheet: once the rows are written the scan is asked for,
    // even if the sheet has gone meanwhile.
    m_tasks.start([this, folder, name, knownVolume, database, coordinator](TaskToken token) -> QCoro::Task<void> {
        VolumeInspector::Info volume;
        if (knownVolume) {
            volume = *knownVolume;
        } else {
            QCoro::Task<VolumeInspector::Info> inspecting = VolumeInspector::inspectInBackground(folder);
            volume = co_await inspecting;
        }
        // A folder on a share that stopped answering must not leave the sheet creating for ever.
        std::function<Prepared()> work = [folder, name, volume] { return prepare(folder, name, volume); };
        QCoro::Task<std::optional<Prepared>> preparing = BlockingCheck::run<Prepared>(std::move(work), prepareTimeout);
        const std::optional<Prepared> outcome = co_await preparing;
        Prepared prepared;
        if (outcome)
            prepared = *outcome;
        else
            prepared.failure = SecurityScopedAccess::AccessError::bookmarkCreationFailed(tr("The folder did not answer in time.")).description();
        if (!prepared.records) {
            if (token)
                creationFailed(prepared.failure);
            co_return;
        }
        const NewLibrary records = *prepared.records;
        try {
            QCoro::Task<void> writing = records.store(database, prepared.folderPaths);
            co_await writing;
        } catch (const std::exception& error) {
            if (token)
                creationFailed(describe(error));
            co_return;
        }
        if (coordinator)
            coordinator->scan(records.library);
        if (token)
            accept();
    });
}

void NewLibrarySheet::creationFailed(const QString& message)
{
    m_creating = false;
    m_errorMessage = message;
    updateState();
}

void NewLibrarySheet::reject()
{
    if (m_creating)
        return;
    QDialog::reject();
}

void NewLibrarySheet::updateState()
{
    m_content->setEnabled(!m_creating);
    if (m_pickedFolder) {
        setColor(m_folder, palette().color(QPalette::WindowText));
    } else {
        m_folder->setText(tr("No folder selected"));
        m_folder->setToolTip({});
        setColor(m_folder, Appearance::secondary(palette()));
    }
    m_form->setRowVisible(m_storageRow, m_volumeInfo.has_value());
    if (m_volumeInfo) {
        PlainText::setLabel(m_storageLine, volumeLine(*m_volumeInfo));
        IconProvider::apply(m_storageSymbol, volumeSymbol(m_volumeInfo->kind), QSize(16, 16), Appearance::secondary(palette()));
    }
    m_errorRow->setVisible(m_errorMessage.has_value());
    PlainText::setLabel(m_errorLine, m_errorMessage.value_or(QString()));
    // A message of several lines gets their height: the sheet's width is fixed, its height follows.
    const int errorWidth = sheetWidth - 2 * 24 - 16 - 6;
    // An empty label has no height for a width (-1), which Qt refuses as a minimum.
    m_errorLine->setMinimumHeight(std::max(0, m_errorLine->heightForWidth(errorWidth)));
    m_create->setEnabled(canCreate());
}

} // namespace vt
