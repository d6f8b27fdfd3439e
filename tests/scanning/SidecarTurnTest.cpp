// The turn every program on a catalogue takes at a clip's sidecar: one clip's
// at a time, and never skipped.
#include "ClipWork.h"
#include "ScannerFixture.h"

#include "catalogue/LibraryRepository.h"
#include "platform/LogCapture.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarSync.h"
#include "sidecars/SidecarWriter.h"

#include <QTest>

#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace vt::test {
namespace {

class SidecarTurnTest : public ScannerFixture {
protected:
    SidecarTurnTest() { writer->backlog = backlog; }

    /// A library with the given clips, catalogued by a scan.
    Library libraryWith(const QStringList& names)
    {
        for (const QString& name : names)
            writeClip(name);
        const Library library = addLibrary();
        EXPECT_EQ(scan(library).summary()->added, names.size());
        return library;
    }
    std::optional<SidecarDocument> sidecar(const Asset& clip) const { return SidecarStore().read(pathOf(clip.relativePath)); }

    std::shared_ptr<SidecarBacklog> backlog = std::make_shared<SidecarBacklog>();
    std::shared_ptr<SidecarWriter> writer = std::make_shared<SidecarWriter>();
    LibraryRepository edits{database, writer};
};

// A program stuck at one clip's sidecar (its drive stopped answering) holds
// up that clip's next write only: another clip's edit reaches its sidecar
// meanwhile, and the held clip's once the turn is let go.
TEST_F(SidecarTurnTest, AClipsTurnHeldElsewhereHoldsUpThatClipOnly)
{
    const Library library = libraryWith({QStringLiteral("A001.mov"), QStringLiteral("A002.mov")});
    const Asset held = clips(library).value(QStringLiteral("A001.mov"));
    const Asset free = clips(library).value(QStringLiteral("A002.mov"));
    ASSERT_NE(SidecarTurn::byteOf(held.id), SidecarTurn::byteOf(free.id));

    auto elsewhere = std::make_unique<SidecarTurn>(database.folder, held.id);
    QCoro::Task<SidecarOutcome> waiting = edits.setRating(4, {held.id});
    QCoro::Task<SidecarOutcome> other = edits.setRating(5, {free.id});
    EXPECT_TRUE(QTest::qWaitFor([&] { return sidecar(free) && sidecar(free)->rating == 5; }, 5000));
    EXPECT_FALSE(sidecar(held));

    elsewhere.reset();
    const SidecarOutcome written = blockingWait(std::move(waiting));
    EXPECT_TRUE(written.succeeded()) << qPrintable(describe(written.failure));
    ASSERT_TRUE(sidecar(held));
    EXPECT_EQ(sidecar(held)->rating, 4);
    EXPECT_TRUE(blockingWait(std::move(other)).succeeded());
}

// A turn that cannot be taken is never skipped: the edit stands in the
// catalogue, its sidecar is not written and the clip waits to be written
// again, and a scan leaves a changed sidecar for the next scan; each with one
// line in the log. Once the turn can be taken, both are done.
TEST_F(SidecarTurnTest, ATurnThatCannotBeTakenFailsTheWriteAndTheImport)
{
    const QString lock = SidecarTurn::lockPath(database.folder);
    struct Case {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
        QString reason;
    };
    const Case cases[] = {
        {"a folder in the lock file's place", [&] { QDir().mkpath(lock); }, [&] { QDir().rmdir(lock); }, QStringLiteral("Is a directory")},
        // One made under another user's name, mode 0600: not ours to open.
        {"a lock file that may not be opened",
         [&] {
             QFile(lock).open(QIODevice::WriteOnly);
             ::chmod(QFile::encodeName(lock).constData(), 0);
         },
         [&] { QFile::remove(lock); }, QStringLiteral("Permission denied")},
    };
    int round = 0;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (row.reason == QStringLiteral("Permission denied") && ::geteuid() == 0) {
            std::cout << "Not tried as root, who opens any file: " << row.name << '\n';
            continue;
        }
        root = tree.path() + QStringLiteral("/Round %1").arg(++round);
        const QString edited = QStringLiteral("Edited.mov");
        const QString changed = QStringLiteral("Changed.mov");
        const Library library = libraryWith({edited, changed});
        const Asset clip = clips(library).value(edited);
        const Asset other = clips(library).value(changed);
        // Another computer's work in the other clip's sidecar.
        SidecarDocument elsewhere;
        elsewhere.updatedAt = QDateTime::currentDateTimeUtc();
        elsewhere.fingerprint = other.fingerprint;
        elsewhere.filename = other.filename;
        elsewhere.rating = 2;
        SidecarStore().write(elsewhere, pathOf(other.relativePath));

        row.block();
        const QString refused = QStringLiteral("Could not open the sidecar lock %1: %2").arg(lock, row.reason);
        log::LogCapture logs;
        const SidecarOutcome outcome = blockingWait(edits.setRating(4, {clip.id}));
        EXPECT_FALSE(outcome.succeeded());
        EXPECT_EQ(describe(outcome.failure), refused);
        EXPECT_EQ(logs.messages(QStringLiteral("sidecar-writer")),
                  QStringList{QStringLiteral("Rewriting the sidecar of %1 failed: %2").arg(edited, refused)});
        EXPECT_EQ(catalogueWork(database, clip.id).rating, 4);
        EXPECT_FALSE(sidecar(clip));
        EXPECT_EQ(backlog->pending().keys(), QList<QUuid>{clip.id});

        scan(library);
        EXPECT_EQ(logs.messages(QStringLiteral("scanner")).filter(QStringLiteral("sidecar")),
                  QStringList{QStringLiteral("Skipped the sidecar of %1: %2").arg(changed, refused)});
        EXPECT_FALSE(catalogueWork(database, other.id).rating);

        row.unblock();
        EXPECT_EQ(blockingWait(writer->writeAgain(ClipLocator(database), {clip.id})), 1);
        ASSERT_TRUE(sidecar(clip));
        EXPECT_EQ(sidecar(clip)->rating, 4);
        EXPECT_TRUE(backlog->isEmpty());
        scan(library);
        EXPECT_EQ(catalogueWork(database, other.id).rating, 2);
    }
}

} // namespace
} // namespace vt::test
