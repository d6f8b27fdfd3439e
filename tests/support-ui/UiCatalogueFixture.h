#pragma once

#include "support-ui/CatalogueBuilder.h"
#include "support/ScratchEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vt::test {

/// A window test over a real catalogue in a scratch data home, filled with
/// `catalogue` (see CatalogueBuilder); library folders live in `folders`.
class UiCatalogueFixture : public ::testing::Test {
protected:
    UiCatalogueFixture()
        : catalogue(database, folders.path())
    {
    }

    ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    CatalogueBuilder catalogue;
};

} // namespace vt::test
