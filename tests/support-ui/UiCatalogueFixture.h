#pragma once

#include "platform/FollowUpWork.h"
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

    // The edits a window let go of end while their catalogue and folders are there,
    // and so do the reads it let go of (a search, a page): a read still running on
    // one of the pool's threads when the process ends would decode its rows with
    // the record tables already destroyed. The application's environment waits
    // for both the same way.
    ~UiCatalogueFixture() override
    {
        FollowUpWork::waitForAll(QDeadlineTimer(10000));
        database.pool->waitForIdle();
    }

    ScratchDataHome home;
    QTemporaryDir folders;
    AppDatabase database{home.makeCatalogueFolder()};
    CatalogueBuilder catalogue;
};

} // namespace vt::test
