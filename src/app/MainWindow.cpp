#include "app/MainWindow.h"

#include "app/AppEnvironment.h"
#include "app/WindowChromeConfigurator.h"
#include "catalogue/LibraryRepository.h"
#include "ui/AppCommandBus.h"
#include "ui/EmptyStateView.h"
#include "ui/PlainText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

MainWindow::MainWindow(AppEnvironment& environment, AppCommandBus& bus, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent)
    , m_environment(environment)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Vellumtrove"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);

    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("rootView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    if (environment.repository())
        layout->addWidget(makeRootView());
    else
        layout->addWidget(makeFailureView(environment.startupError().value_or(QString())));
    m_chrome = new WindowChromeConfigurator(content);
    setCentralWidget(content);

    connect(&bus, &AppCommandBus::posted, this, &MainWindow::receive);
}

MainWindow::~MainWindow() = default;

QWidget* MainWindow::makeFailureView(const QString& detail)
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("failureView"));
    auto* title = PlainText::heading(tr("Vellumtrove can't open its library"), 1.4);
    title->setObjectName(QStringLiteral("failureTitle"));
    auto* text = PlainText::label(detail.isEmpty() ? tr("The library database could not be opened.") : detail);
    text->setObjectName(QStringLiteral("failureDetail"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return view;
}

QWidget* MainWindow::makeRootView()
{
    // The columns the browser, the inspector and the sidebar fill.
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("rootSplit"));
    split->setChildrenCollapsible(false);

    auto* sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("sidebarColumn"));
    sidebar->setProperty(WindowChromeConfigurator::sidebarProperty, true);
    sidebar->setMinimumWidth(200);
    sidebar->setMaximumWidth(320);
    sidebar->setBackgroundRole(QPalette::AlternateBase);
    sidebar->setAutoFillBackground(true);

    auto* clips = new QWidget;
    clips->setObjectName(QStringLiteral("clipColumn"));
    auto* clipsLayout = new QVBoxLayout(clips);
    auto* title = PlainText::heading(tr("All Libraries"));
    title->setObjectName(QStringLiteral("headerTitle"));
    m_clipCount = PlainText::label({});
    m_clipCount->setObjectName(QStringLiteral("headerSubtitle"));
    m_clipCount->setForegroundRole(QPalette::PlaceholderText);
    clipsLayout->addWidget(title);
    clipsLayout->addWidget(m_clipCount);
    auto* empty = new EmptyStateView(QStringLiteral("film"), tr("No Clips"), tr("Add a library to see its clips here."));
    empty->setObjectName(QStringLiteral("noClipsView"));
    empty->hide();
    clipsLayout->addWidget(empty, 1);
    clipsLayout->addStretch(1);

    auto* inspector = new QWidget;
    inspector->setObjectName(QStringLiteral("inspectorColumn"));
    inspector->setMinimumWidth(260);

    split->addWidget(sidebar);
    split->addWidget(clips);
    split->addWidget(inspector);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 900, 300});

    m_clipCountQuery.start(
        m_environment.database()->writer, [](db::Connection& c) { return LibraryRepository::clipCount(c, std::nullopt); },
        [this, empty](const qint64& count) {
            PlainText::setLabel(m_clipCount, tr("%1 clips").arg(QLocale().toString(count)));
            empty->setVisible(count == 0);
        });
    return split;
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::Paint && !m_painted) {
        m_painted = true;
        // After this turn the painted frame has reached the screen.
        QTimer::singleShot(0, this, &MainWindow::firstPainted);
    }
    return handled;
}

void MainWindow::receive(const QString& command)
{
    // Without a catalogue the failure view is all there is: no sheet opens.
    if (!m_environment.repository())
        return;
    if (command == AppCommand::requestNewLibrary)
        presentNewLibrarySheet();
}

void MainWindow::presentNewLibrarySheet()
{
    // Sheets replace each other.
    if (m_sheet)
        m_sheet->close();
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("newLibrarySheet"));
    sheet->setWindowTitle(tr("New Library"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->addWidget(PlainText::label(tr("New Library")));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    m_sheet = sheet;
    sheet->open();
}

} // namespace vt
