/*
 * Splits a caught failure into a full description for the log and one short line for the user.
 * Both report functions log first and then call userText, whose two forms end in
 * db::CatalogueFailure::userText and differ only in the catalogue sentence they pass on. An error
 * line leaves makeErrorLine hidden, and show then sets its text, accessible name and visibility
 * together.
 */
#include "ui/ActionOutcome.h"

#include "platform/Error.h"
#include "platform/db/CatalogueFailure.h"

#include "ui/Appearance.h"
#include "ui/PlainText.h"
#include "ui/WrappedText.h"

#include <QApplication>
#include <QLabel>

namespace vt {

QString ActionOutcome::sidecarsUnwrittenText()
{
    return QCoreApplication::translate("ActionOutcome",
                                       "The change is saved, but Vellumtrove can't update the metadata files next to your clips right now.");
}

QString ActionOutcome::userText(std::exception_ptr failure, Access access)
{
    return userText(failure, access == Access::read ? db::CatalogueFailure::unreadableText() : db::CatalogueFailure::unwritableText());
}

QString ActionOutcome::userText(std::exception_ptr failure, const QString& catalogueText)
{
    return db::CatalogueFailure::userText(failure, catalogueText);
}

QString ActionOutcome::report(QMessageLogger::CategoryFunction category, const char* action, std::exception_ptr failure, Access access)
{
    qCCritical(category, "%s failed: %s", action, qUtf8Printable(describe(failure)));
    return userText(failure, access);
}

std::optional<QString> ActionOutcome::report(QMessageLogger::CategoryFunction category, const char* action, const SidecarOutcome& outcome)
{
    // Success logs nothing and gives none, which show turns into a cleared, hidden line.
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
    // Works on a copy of the widget's palette, so the other colour roles keep their values when it
    // is set back.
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
    // An empty text hides the line just as none does, so a shown line has something to read.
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
