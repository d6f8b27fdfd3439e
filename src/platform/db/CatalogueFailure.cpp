#include "platform/db/CatalogueFailure.h"

#include "platform/db/DatabaseError.h"

#include <QCoreApplication>

namespace vt::db {

namespace {

/// Whether `failure` is a read of the catalogue that failed: on a read-only connection, or
/// of a row that could not be decoded.
bool isFailedRead(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        return error.access() == DatabaseError::Access::read;
    } catch (const DecodingError&) {
        return true;
    } catch (...) {
        // Any other failure (a refused write, one of our errors, anything else) is no failed
        // read: userText() words it as a change that could not be saved, unless it has words
        // of its own.
        return false;
    }
}

} // namespace

QString CatalogueFailure::unwritableText()
{
    return QCoreApplication::translate("CatalogueFailure", "Vellumtrove can't save changes to its catalogue right now.");
}

QString CatalogueFailure::unreadableText()
{
    return QCoreApplication::translate("CatalogueFailure", "Vellumtrove can't read its catalogue right now.");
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
    return userText(failure, isFailedRead(failure) ? unreadableText() : unwritableText());
}

} // namespace vt::db
