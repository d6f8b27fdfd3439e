#include "platform/db/CatalogueFailure.h"

#include "platform/db/DatabaseError.h"

#include <QCoreApplication>

namespace vt::db {

QString CatalogueFailure::unwritableText()
{
    return QCoreApplication::translate("CatalogueFailure", "Vellumtrove can't save changes to its library right now.");
}

QString CatalogueFailure::unreadableText()
{
    return QCoreApplication::translate("CatalogueFailure", "Vellumtrove can't read its library right now.");
}

QString CatalogueFailure::userText(std::exception_ptr failure, const QString& catalogueText)
{
    if (!failure)
        return QString();
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        const bool catalogueFailure =
            dynamic_cast<const DatabaseError*>(&error) || dynamic_cast<const DecodingError*>(&error) || dynamic_cast<const RecordNotFound*>(&error);
        if (!catalogueFailure && !error.description().isEmpty())
            return error.description();
        return catalogueText;
    } catch (...) {
        // Nor has anything that is not one of our errors words for the user.
        return catalogueText;
    }
}

QString CatalogueFailure::userText(std::exception_ptr failure)
{
    bool failedRead = false;
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        failedRead = error.access() == DatabaseError::Access::read;
    } catch (const DecodingError&) {
        failedRead = true;
    } catch (...) {
    }
    return userText(failure, failedRead ? unreadableText() : unwritableText());
}

} // namespace vt::db
