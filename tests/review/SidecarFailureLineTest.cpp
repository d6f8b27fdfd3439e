// The failure line of the views where clips are tagged and rated, when only the clips'
// sidecars failed: it stays while a clip it spoke of is unwritten and goes once every one of
// them has been written, whichever view shows it.

#include "review/ReviewModeFixture.h"

#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarWriter.h"
#include "inspector/TagEditorView.h"
#include "support-ui/Screenshots.h"

#include <QSaveFile>
#include <QVBoxLayout>

#include <cerrno>
#include <functional>
#include <memory>

namespace vt {
namespace {

class SidecarFailureLineTest : public test::ReviewModeFixture {
protected:
    SidecarFailureLineTest()
    {
        // The application's writers share one backlog; its retry is writeAgain().
        catalogue.sidecars->backlog = backlog;
        catalogue.tags.sidecarWriter->backlog = backlog;
    }
    ~SidecarFailureLineTest() override
    {
        catalogue.sidecars->store.writeBytes = nullptr;
        catalogue.tags.sidecarWriter->store.writeBytes = nullptr;
    }

    void fillDrive(bool full)
    {
        std::function<bool(int, const QByteArray&)> write;
        if (full)
            write = [](int, const QByteArray&) {
                errno = ENOSPC;
                return false;
            };
        catalogue.sidecars->store.writeBytes = write;
        catalogue.tags.sidecarWriter->store.writeBytes = write;
    }

    void retry()
    {
        blockingWait(catalogue.sidecars->writeAgain(catalogue.repository.locator(), backlog->pending().keys()));
    }

    QString sidecarOf(const Asset& clip) const
    {
        return SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath);
    }

    // A sidecar another version wrote in a newer format: this build leaves it alone.
    void putNewerSidecar(const Asset& clip) const
    {
        QSaveFile file(sidecarOf(clip));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"schemaVersion":2,"updatedAt":"2026-08-14T16:05:09Z","fingerprint":"F"})");
        ASSERT_TRUE(file.commit());
    }

    // Lets every write and what it tells the views (queued) end.
    void settle()
    {
        letWorkEnd();
        QCoreApplication::processEvents();
        letWorkEnd();
        QCoreApplication::processEvents();
    }

    const std::shared_ptr<SidecarBacklog> backlog = std::make_shared<SidecarBacklog>();
};

// A view with its failure line, opened on the clips, and the edit that writes their sidecars.
struct OpenView {
    std::unique_ptr<QWidget> widget;
    std::function<void()> edit;
    WrappedText* line = nullptr;
};

TEST_F(SidecarFailureLineTest, ASidecarLineStaysUntilEveryClipItSpokeOfIsWritten)
{
    enum class View {
        tagEditor,
        reviewMode
    };
    struct Case {
        const char* name;
        View view;
        int clips;
        bool firstLeftAlone; // the first clip's sidecar is one this build must not replace
    };
    const Case cases[] = {
        {"tag editor, one clip", View::tagEditor, 1, false},
        {"tag editor, several clips", View::tagEditor, 3, false},
        {"tag editor, several clips, one of them left alone", View::tagEditor, 3, true},
        {"review mode", View::reviewMode, 1, false},
    };
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const std::optional<TagSuggestion> dogShown = blockingWait(catalogue.tags.tag(dog.id));
    ASSERT_TRUE(dogShown);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Asset> clips;
        QList<QUuid> ids;
        for (int i = 0; i < c.clips; ++i) {
            clips.append(addClip(QStringLiteral("clip%1.mov").arg(++n)));
            ids.append(clips.last().id);
        }
        if (c.firstLeftAlone)
            putNewerSidecar(clips.first());

        OpenView view;
        if (c.view == View::tagEditor) {
            TagEditorView::Services services;
            services.tags.emplace(catalogue.tags);
            services.thumbnails = &thumbnails;
            services.clock = &clock;
            auto* editor = new TagEditorView(ids, std::nullopt, services);
            view.widget = std::make_unique<QWidget>();
            (new QVBoxLayout(view.widget.get()))->addWidget(editor);
            view.widget->resize(320, 260);
            view.widget->show();
            view.edit = [editor, dogShown] { editor->apply(*dogShown); };
            view.line = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
        } else {
            auto review = open(clips);
            ReviewModeView* shown = review.get();
            view.widget = std::move(review);
            view.edit = [shown] { press(*shown, Qt::Key_3, Qt::AltModifier); };
            view.line = shown->findChild<WrappedText*>(QStringLiteral("reviewError"));
        }
        ASSERT_NE(view.line, nullptr);
        settle();

        fillDrive(true);
        view.edit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.line->isHidden(); }, 10000));
        if (c.clips == 1) {
            EXPECT_EQ(view.line->text(),
                      QStringLiteral("Vellumtrove can't write next to %1. There's no space left on the drive holding it.")
                          .arg(clips.first().filename));
        }
        if (c.view == View::reviewMode)
            test::keepScreenshot(*view.widget, QStringLiteral("review-mode-sidecar-failure.png"));
        else if (c.firstLeftAlone)
            test::keepScreenshot(*view.widget, QStringLiteral("tag-editor-sidecar-failure.png"));

        // A retry while the drive is still full writes nothing.
        retry();
        settle();
        EXPECT_FALSE(view.line->isHidden());

        // The retry writes every clip that waited; one whose file is left alone is never
        // written again by itself, so its failure, and the line, stand.
        fillDrive(false);
        retry();
        settle();
        EXPECT_TRUE(backlog->pending().isEmpty());
        EXPECT_EQ(view.line->isHidden(), !c.firstLeftAlone);

        if (c.firstLeftAlone) {
            // Once the newer file is taken away, a write of the clip from elsewhere writes it.
            ASSERT_TRUE(QFile::remove(sidecarOf(clips.first())));
            EXPECT_TRUE(blockingWait(catalogue.repository.setNotes(QStringLiteral("from the grid"), clips.first().id)).succeeded());
            settle();
            EXPECT_TRUE(view.line->isHidden());
        }
        for (const Asset& clip : std::as_const(clips))
            EXPECT_TRUE(QFile::exists(sidecarOf(clip))) << clip.filename.toStdString();
    }
}

} // namespace
} // namespace vt
