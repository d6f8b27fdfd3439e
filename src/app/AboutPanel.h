#pragma once

#include <QPointer>
#include <QDialog>
#include <QTextDocument>

#include <memory>

class QPalette;
class QTextBrowser;

namespace vt {

class Dialogs;

/// The "About Vellumtrove" panel: name, version, the credits and a footer line.
/// There is one: `showAboutPanel()` opens it or brings it forward; whoever
/// opens it holds it (the application).
class AboutPanel : public QDialog {
    Q_OBJECT
public:
    /// Opens the panel into `open` with freshly built credits, or brings the one
    /// `open` still holds forward with them; the maker's link opens through
    /// `dialogs`. The panel deletes itself when closed, which empties `open`.
    static AboutPanel* showAboutPanel(Dialogs& dialogs, QPointer<AboutPanel>& open);

    /// The credits as one centred paragraph (2 points between lines) of four runs:
    /// the description (11 pt semibold, label colour), the purpose (11 pt,
    /// secondary colour), the maker credit (10 pt, secondary colour) and the
    /// maker's web address (10 pt, the link colour, the only run with a link).
    /// Translated for the current locale at each call.
    static std::unique_ptr<QTextDocument> makeAboutCredits(const QPalette& palette);

    /// The bottom line: the year and the maker, then "Vellumtrove never uploads
    /// your footage.". Translated once, at the first call.
    static const QString& aboutFooterLine();

private:
    explicit AboutPanel(Dialogs& dialogs);
    void setCredits(std::unique_ptr<QTextDocument> credits);

    Dialogs& m_dialogs;
    QTextBrowser* m_credits;
    std::unique_ptr<QTextDocument> m_document;
};

} // namespace vt
