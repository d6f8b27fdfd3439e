#include "platform/db/CatalogueFailure.h"

#include "platform/db/DatabaseError.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vt::db {
namespace {

// The sentence a failure shows when the work both reads and writes the catalogue: a
// failed read says the catalogue can't be read, our own errors say their own words, and
// everything else says the change could not be saved.
TEST(CatalogueFailure, EachFailureGetsTheSentenceForWhatFailed)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        QString shown;
    };
    const Case cases[] = {
        {"no failure", nullptr, QString()},
        {"a refused write", std::make_exception_ptr(DatabaseError(8, 8, QStringLiteral("attempt to write a readonly database"))),
         CatalogueFailure::unwritableText()},
        {"a failed read", std::make_exception_ptr(DatabaseError(11, 11, QStringLiteral("database disk image is malformed"), {}, DatabaseError::Access::read)),
         CatalogueFailure::unreadableText()},
        {"an undecodable row", std::make_exception_ptr(DecodingError(QStringLiteral("no column id"))), CatalogueFailure::unreadableText()},
        {"a missing record", std::make_exception_ptr(RecordNotFound(QStringLiteral("asset"))), CatalogueFailure::unwritableText()},
        {"our own words", std::make_exception_ptr(Error(QStringLiteral("The folder can't be opened again."))),
         QStringLiteral("The folder can't be opened again.")},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad")), CatalogueFailure::unwritableText()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CatalogueFailure::userText(test.failure), test.shown);
    }
}

} // namespace
} // namespace vt::db
