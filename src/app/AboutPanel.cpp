/*
 * Builds the About dialog and the styled text inside it. showAboutPanel() is the way in: it
 * creates the dialog when the caller's pointer is empty, has makeAboutCredits() write a new
 * document in the panel's colours, and passes that to setCredits(), which measures it and gives
 * the browser its height. The panel owns the document; the browser only displays it. Clicked links
 * go out through Dialogs if InlineMarkdown finds them openable.
 */
#include "app/AboutPanel.h"

#include "app/InlineMarkdown.h"
#include "ui/Dialogs.h"
#include "ui/PlainText.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vt {
namespace {

constexpr int kCreditsWidth = 300;

QTextCharFormat runFormat(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    QTextCharFormat format;
    format.setFont(font);
    return format;
}

} // namespace

// Works without a panel. The colours are taken from `palette` now and stored in the runs, so a
// finished document does not follow a later palette change; it has to be built again.
std::unique_ptr<QTextDocument> AboutPanel::makeAboutCredits(const QPalette& palette)
{
    auto document = std::make_unique<QTextDocument>();
    // The default margin would narrow the lines and add to the height that setCredits() measures.
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    QTextBlockFormat paragraph;
    paragraph.setAlignment(Qt::AlignHCenter);
    paragraph.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(paragraph);

    // Line breaks inside the one paragraph, so every line keeps its style.
    const QString lineBreak(QChar::LineSeparator);

    QTextCharFormat description = runFormat(11, QFont::DemiBold);
    description.setForeground(palette.color(QPalette::WindowText));
    //: About panel: one-line description of the app.
    cursor.insertText(tr("A catalogue for raw footage, B-roll and stock."), description);

    QTextCharFormat purpose = runFormat(11, QFont::Normal);
    purpose.setForeground(palette.color(QPalette::PlaceholderText));
    // The leading break ends the description's line; the two at the end finish this text and leave
    // one empty line before the maker.
    cursor.insertText(lineBreak
                          //: About panel: what the app is for.
                          + tr("Find the clip you forgot you had — by what is in it, not what it is called. Your tags stay beside "
                               "your files, and nothing leaves your computer.")
                          + lineBreak + lineBreak,
                      purpose);

    QTextCharFormat maker = runFormat(10, QFont::Normal);
    maker.setForeground(palette.color(QPalette::PlaceholderText));
    //: About panel: who developed the app.
    cursor.insertText(tr("Made by %1.").arg(QStringLiteral(VT_MAKER_NAME)) + lineBreak, maker);

    // The address is no translatable text; it is the maker's.
    QTextCharFormat link = runFormat(10, QFont::Normal);
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral(VT_MAKER_URL));
    // Qt gives links no colour of their own; the palette's link colour is what a link looks like here.
    link.setForeground(palette.color(QPalette::Link));
    link.setFontUnderline(true);
    cursor.insertText(QUrl(QStringLiteral(VT_MAKER_URL)).host(), link);
    return document;
}

const QString& AboutPanel::aboutFooterLine()
{
    //: Shown at the bottom of the About panel.
    static const QString line = tr("© %1 %2. Vellumtrove never uploads your footage.")
                                    .arg(QStringLiteral(VT_COPYRIGHT_YEAR), QStringLiteral(VT_MAKER_NAME));
    return line;
}

// Sets up all but the credits: the browser has neither text nor its final height until
// setCredits() runs, so a new panel needs that call before it is shown.
AboutPanel::AboutPanel(Dialogs& dialogs)
    : m_dialogs(dialogs)
    , m_credits(new QTextBrowser(this))
{
    setWindowTitle(tr("About Vellumtrove"));
    setObjectName(QStringLiteral("aboutPanel"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    icon->setVisible(!QApplication::windowIcon().isNull());

    auto* name = PlainText::label(QApplication::applicationDisplayName(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    nameFont.setBold(true);
    name->setFont(nameFont);

    auto* version = PlainText::label(tr("Version %1").arg(QApplication::applicationVersion()), this);
    version->setObjectName(QStringLiteral("aboutVersion"));

    m_credits->setObjectName(QStringLiteral("aboutCredits"));
    m_credits->setFrameShape(QFrame::NoFrame);
    // With link handling off, the browser does not try to load the address in place of the
    // credits, but it still emits anchorClicked, which is handled below.
    m_credits->setOpenLinks(false);
    m_credits->setOpenExternalLinks(false);
    m_credits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_credits->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_credits->viewport()->setAutoFillBackground(false);
    m_credits->setFixedWidth(kCreditsWidth);
    connect(m_credits, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (const auto link = InlineMarkdown::openableLink(url.toString()))
            m_dialogs.openUrl(*link);
    });

    auto* footer = PlainText::label(aboutFooterLine(), this);
    footer->setObjectName(QStringLiteral("aboutFooter"));
    footer->setWordWrap(true);
    footer->setAlignment(Qt::AlignHCenter);
    footer->setForegroundRole(QPalette::PlaceholderText);
    QFont footerFont = footer->font();
    footerFont.setPointSizeF(10);
    footer->setFont(footerFont);
    footer->setFixedWidth(kCreditsWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addWidget(version, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_credits, 0, Qt::AlignHCenter);
    layout->addWidget(footer, 0, Qt::AlignHCenter);
    // Keeps the window at the layout's size hint: it cannot be resized by hand, and it grows or
    // shrinks when setCredits() changes the browser's height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutPanel::setCredits(std::unique_ptr<QTextDocument> credits)
{
    // Wrapping comes first, as the height read below depends on it.
    credits->setTextWidth(kCreditsWidth);
    m_credits->setDocument(credits.get());
    // Rounded up with 2 pixels to spare, since without scroll bars a line cut off could not be
    // reached: a height of 118.4 gives 121.
    m_credits->setFixedHeight(int(std::ceil(credits->size().height())) + 2);
    // A document from an earlier call is freed only here, once the browser has let go of it.
    m_document = std::move(credits);
}

AboutPanel* AboutPanel::showAboutPanel(Dialogs& dialogs, QPointer<AboutPanel>& panel)
{
    if (!panel) {
        panel = new AboutPanel(dialogs);
        panel->setAttribute(Qt::WA_DeleteOnClose);
    }
    panel->setCredits(makeAboutCredits(panel->palette()));
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

} // namespace vt
