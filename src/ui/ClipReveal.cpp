#include "ui/ClipReveal.h"

#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/SecurityScopedAccess.h"
#include "ui/ActionOutcome.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace vt {

QCoro::Task<void> revealClipFile(ClipLocator locator, Asset asset, Dialogs* dialogs, QMessageLogger::CategoryFunction category)
{
    std::optional<QString> path;
    QString refusal;
    const auto refuse = [&](const Error& error) {
        refusal = describe(error);
        qCWarning(log::app, "Could not show %s in the file manager: %s", qUtf8Printable(asset.filename), qUtf8Printable(refusal));
    };
    try {
        QCoro::Task<std::optional<QString>> locating = locator.filePath(asset);
        path = co_await locating;
    } catch (const ClipPathError& error) {
        refuse(error);
    } catch (const SecurityScopedAccess::AccessError& error) {
        refuse(error);
    } catch (...) {
        // A catalogue that cannot be read is told in one plain sentence; the
        // database's own words go to the log only.
        refusal = ActionOutcome::report(category, "Locating a clip to show", std::current_exception(), ActionOutcome::Access::read);
    }
    if (!dialogs)
        co_return;
    if (refusal.isEmpty() && path) {
        const SecurityScopedAccess::Scope access(QFileInfo(*path).absolutePath());
        QCoro::Task<bool> revealing = dialogs->reveal(*path);
        if (co_await revealing)
            co_return;
        // The desktop has logged why; the user learns that nothing will open.
        refusal = unrevealedText();
    }
    if (refusal.isEmpty())
        co_return;
    // The user is told why nothing opened.
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.title = QCoreApplication::translate("ClipReveal", "Vellumtrove can't show this clip");
    alert.message = refusal;
    alert.buttons = {QCoreApplication::translate("ClipReveal", "OK")};
    QCoro::Task<int> showing = dialogs->alert(nullptr, alert);
    co_await showing;
}

QString unrevealedText()
{
    return QCoreApplication::translate("ClipReveal", "No file manager answered, and no program could open the folder that holds it.");
}

} // namespace vt
