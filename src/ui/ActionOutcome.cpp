#include "ui/ActionOutcome.h"

#include "platform/Error.h"
#include "platform/db/DatabaseError.h"

#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"

#include <QApplication>
#include <QLabel>

namespace vt {

QString ActionOutcome::catalogueUnavailableText()
{
    return QCoreApplication::translate("ActionOutcome", "Vellumtrove can't save changes to its library right now.");
}

QString ActionOutcome::catalogueUnreadableText()
{
    return QCoreApplication::translate("ActionOutcome", "Vellumtrove can't read its library right now.");
}

QString ActionOutcome::sidecarsUnwrittenText()
{
    return QCoreApplication::translate("ActionOutcome",
                                       "The change is saved, but Vellumtrove can't update the metadata files next to your clips right now.");
}

QString ActionOutcome::userText(std::exception_ptr failure, Access access)
{
    return userText(failure, access == Access::read ? catalogueUnreadableText() : catalogueUnavailableText());
}

QString ActionOutcome::userText(std::exception_ptr failure, const QString& catalogueText)
{
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        // The catalogue's own failures speak SQLite's words ("attempt to write a readonly
        // database"), which mean nothing to the user.
        const bool catalogueFailure = dynamic_cast<const db::DatabaseError*>(&error) || dynamic_cast<const db::DecodingError*>(&error)
                                      || dynamic_cast<const db::RecordNotFound*>(&error);
        if (!catalogueFailure && !error.description().isEmpty())
            return error.description();
        return catalogueText;
    } catch (...) {
        // Nor has anything that is not one of our errors words for the user.
        return catalogueText;
    }
}

QString ActionOutcome::report(QMessageLogger::CategoryFunction category, const char* action, std::exception_ptr failure, Access access)
{
    qCCritical(category, "%s failed: %s", action, qUtf8Printable(describe(failure)));
    return userText(failure, access);
}

std::optional<QString> ActionOutcome::report(QMessageLogger::CategoryFunction category, const char* action, const SidecarOutcome& outcome)
{
    if (outcome.succeeded())
        return std::nullopt;
    qCCritical(category, "%s failed: %s", action, qUtf8Printable(describe(outcome.failure)));
    return userText(outcome.failure, sidecarsUnwrittenText());
}

WrappedText* ActionOutcome::makeErrorLine(const QString& objectName, QWidget* parent)
{
    auto* line = new WrappedText(parent);
    line->setObjectName(objectName);
    line->setFont(Appearance::font(Appearance::TextStyle::caption, QApplication::font()));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Text, Appearance::color(Appearance::Hue::orange));
    line->setPalette(palette);
    line->hide();
    return line;
}

void ActionOutcome::show(WrappedText* line, const std::optional<QString>& text)
{
    if (!line)
        return;
    line->setText(text.value_or(QString()));
    line->setAccessibleName(text.value_or(QString()));
    line->setVisible(text.has_value() && !text->isEmpty());
}

void ActionOutcome::show(QLabel* line, const std::optional<QString>& text)
{
    if (!line)
        return;
    line->setText(text.value_or(QString()));
    PlainText::setAccessibleName(line, text.value_or(QString()));
    line->setVisible(text.has_value() && !text->isEmpty());
}

} // namespace vt
