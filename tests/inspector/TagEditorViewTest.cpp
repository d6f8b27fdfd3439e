/*
 * Drives a TagEditorView in a real window over a test catalogue and compares three results of each
 * action: the chips and texts on screen, the tag links in the database, and the tags listed in the
 * sidecar files. A typical test prepares clips and tags, opens an editor, types or clicks, checks
 * what shows at once, then settles and checks what was stored. Time comes from a fake clock, so a
 * search or a repeated read starts once the test advances it. Everything the editor is built from
 * is collected when it is opened, so a test sets the classifier and the mapping file before that.
 * The last group places the editor inside an InspectorView, which then owns it.
 */
#include "inspector/TagEditorView.h"

#include "catalogue/ReadOnlyFolder.h"
#include "sidecars/SidecarBacklog.h"
#include "sidecars/SidecarDocument.h"
#include "sidecars/SidecarStore.h"
#include "sidecars/SidecarWriter.h"
#include "inspector/InspectorView.h"
#include "inspector/SingleClipInspector.h"
#include "inspector/VisionSuggestionChip.h"
#include "platform/Coro.h"
#include "platform/LogCapture.h"
#include "scanning/LibraryAvailability.h"
#include "support-ui/FakeClock.h"
#include "support-ui/FakeDialogs.h"
#include "support-ui/FakeMediaPlayer.h"
#include "support-ui/TypingSpeeds.h"
#include "support-ui/FakeThumbnailCatalog.h"
#include "support-ui/SampleTags.h"
#include "support-ui/Screenshots.h"
#include "support-ui/UiCatalogueFixture.h"
#include "ui/WrappedText.h"
#include "ui/ActionOutcome.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptView.h"
#include "ui/PlainText.h"
#include "ui/SuggestionRow.h"
#include "ui/TagChip.h"
#include "ui/TagChipFlow.h"
#include "ui/WrappingChips.h"
#include "support/ScriptedBackends.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

using namespace std::chrono_literals;

using test::notConnected;

using test::displayNames;

// Keeps one window and at most one editor at a time, with helpers that find the editor's widgets
// and read back what the catalogue and the sidecars hold. The widget helpers dereference `editor`,
// so a test calls open() first, or sets the pointer to the editor it found in an inspector.
class TagEditorTest : public test::UiCatalogueFixture {
protected:
    TagEditorTest()
        : library(catalogue.addLibrary(QStringLiteral("Shoot")))
    {
        IconProvider::installFallbackTheme();
        window.resize(340, 640);
        auto* layout = new QVBoxLayout(&window);
        // A second field that can take the keyboard, so a test can move the focus out of the
        // editor while a change is still running.
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        layout->addWidget(elsewhere);
        // open() puts the editor into this inner layout, below the other field; the stretch added
        // after it takes up the height that is left over.
        host = new QVBoxLayout;
        layout->addLayout(host);
        layout->addStretch(1);

        // Labels under 0.3 are meant to drop out, so the weakest one scripted in these tests,
        // "sand" at 0.4, still counts. "beach" and "sand" both lead to the key "beach", which
        // gives two suggestions for one tag, while "golden_hour" and "kite" stand for tags that do
        // not exist yet.
        mapping.minimumConfidence = 0.3;
        mapping.ignore = {QStringLiteral("structure")};
        mapping.map = {{QStringLiteral("beach"), QStringLiteral("beach")},
                       {QStringLiteral("sand"), QStringLiteral("beach")},
                       {QStringLiteral("dog"), QStringLiteral("dog")}};
        mapping.newTagCandidates.labels = {QStringLiteral("golden_hour"), QStringLiteral("kite")};
    }

    ~TagEditorTest() override
    {
        // Runs before any member is destroyed, so the editor goes while the clock, the thumbnails
        // and the mapping it was given still exist. A test whose editor belongs to an inspector
        // must have set the pointer to null by now, or the view would be deleted twice; deleting
        // null does nothing.
        delete editor;
        // A change outlives the editor that asked for it, so database work may still be running
        // here and has to end before the fixture's members go.
        database.pool->waitForIdle();
    }

    Asset addClip(const QString& path)
    {
        test::CatalogueBuilder::Clip clip;
        clip.relativePath = path;
        return catalogue.addClip(library, clip);
    }

    QList<Asset> addClips(int count)
    {
        // The counter belongs to the fixture and keeps rising between calls, so paths do not
        // repeat within a test: addClips(3) followed by addClips(1) gives clip-1 to clip-3 and
        // then clip-4.
        QList<Asset> clips;
        for (int i = 0; i < count; ++i)
            clips.append(addClip(QStringLiteral("clip-%1.mov").arg(++clipCount)));
        return clips;
    }

    // The inspector's services around an editor made from services(), on this fixture's clock.
    InspectorServices inInspector(LibraryAvailability& availability, test::FakeDialogs& dialogs)
    {
        InspectorServices inspectorServices;
        inspectorServices.availability = &availability;
        inspectorServices.thumbnails = &thumbnails;
        inspectorServices.dialogs = &dialogs;
        inspectorServices.clock = &clock;
        // services() is evaluated here, once, and the factory keeps its result. A classifier or
        // mapping file chosen after this call would not reach the editors the inspector makes.
        inspectorServices.makeTagEditor = TagEditorView::factory(services());
        return inspectorServices;
    }
    TagEditorView::Services services()
    {
        TagEditorView::Services services;
        services.tags.emplace(catalogue.tags);
        services.thumbnails = &thumbnails;
        services.clock = &clock;
        // The pointer is copied at this moment, so a test that swaps the classifier has to do it
        // before open().
        services.classifier = classifier;
        // With a path set, the mapping is loaded from that file each time it is asked for, and the
        // lambda holds its own copy of the path. Otherwise it reads the fixture's `mapping`
        // through `this`, so a change to that field is seen even by an editor that is already
        // open.
        if (mappingFile) {
            const QString path = *mappingFile;
            services.mapping = [path] { return VisionTagSuggester::loadMapping(path); };
        } else {
            services.mapping = [this] { return mapping; };
        }
        return services;
    }

    /// Shows an editor for the clips in the test window, with the keyboard in its entry.
    TagEditorView* open(const QList<Asset>& clips, std::optional<QString> blocked = std::nullopt)
    {
        QList<QUuid> ids;
        for (const Asset& clip : clips)
            ids.append(clip.id);
        // The earlier editor is deleted before its successor is built, which also takes it out of
        // the layout. Pointers a test kept to its child widgets are dangling from here on and must
        // be looked up again.
        delete editor;
        editor = new TagEditorView(ids, std::move(blocked), services());
        host->addWidget(editor);
        window.show();
        // A widget has the keyboard focus only while its window is active. Without this wait, the
        // setFocus() below would not show in hasFocus(), and the focus checks would depend on
        // timing.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Lets the first read of the tags end, so a test can check the chips as soon as open()
        // returns.
        settle();
        // A blocked editor hides its entry, so there is nothing to put the keyboard into.
        if (!editor->blockedReason())
            entry()->setFocus();
        return editor;
    }

    /// Waits until every task the editor started has ended.
    void settle()
    {
        // Events are delivered first so that work already queued gets started, and once more at
        // the end so that results posted by the database threads arrive. A null editor counts as
        // finished, which allows a call after the editor was deleted. The ASSERT leaves only this
        // function when it fails: the calling test goes on and reports its own mismatches too.
        QCoreApplication::processEvents();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor || !editor->isWorking(); }, 5000));
        database.pool->waitForIdle();
        QCoreApplication::processEvents();
    }

    // The widgets are looked up by object name on each call rather than stored, because open()
    // replaces the whole editor. The names must match those set in the view, and a widget that is
    // not there comes back as null.
    QLineEdit* entry() const { return editor->findChild<QLineEdit*>(QStringLiteral("tagEntry")); }
    QPushButton* createRow() const { return editor->findChild<QPushButton*>(QStringLiteral("createTagRow")); }
    QPushButton* suggestButton() const { return editor->findChild<QPushButton*>(QStringLiteral("suggestTagsButton")); }
    QList<SuggestionRow*> rows() const
    {
        // findChildren() returns hidden rows as well. isVisible() is also false when a parent is
        // hidden, so a closed suggestion box gives an empty list even while suggestions() is still
        // filled.
        QList<SuggestionRow*> shown;
        for (SuggestionRow* row : editor->findChildren<SuggestionRow*>())
            if (row->isVisible())
                shown.append(row);
        return shown;
    }
    QList<VisionSuggestionChip*> visionChips() const
    {
        // The chips come in the order findChildren() gives, and the tests index into that as the
        // order on screen. Each call builds a new list, so a list taken before a click can hold a
        // chip that has since gone.
        QList<VisionSuggestionChip*> shown;
        for (VisionSuggestionChip* chip : editor->findChildren<VisionSuggestionChip*>())
            if (chip->isVisible())
                shown.append(chip);
        return shown;
    }
    bool shown(const char* name) const
    {
        // False both for a hidden widget and for a name that no child has, so a check for "not
        // shown" also holds when the view never made the widget.
        auto* widget = editor->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }

    /// Types into the entry and lets the search pause pass.
    void type(const QString& text)
    {
        // The keys go in at the cursor and add to what the entry already holds. The search waits
        // for a pause measured on the fake clock: without the advance none would start, and
        // settle() would return with the old list.
        QTest::keyClicks(entry(), text);
        clock.advance(TagEditorView::searchDelay);
        settle();
    }
    // The key goes straight to the entry, whichever widget has the focus.
    void press(Qt::Key key) { QTest::keyClick(entry(), key); }

    Tag tagNamed(const QString& name) const
    {
        // Finds a tag by its name in any case and by an alias too, which the tests use to prove
        // that a word became one. A missing tag fails the check and gives an empty Tag, so the
        // test carries on instead of reading an empty optional.
        const auto tag = blockingWait(catalogue.tags.existingTagNamed(name));
        EXPECT_TRUE(tag) << name.toStdString();
        return tag.value_or(Tag{});
    }
    bool tagExists(const QString& name) const { return blockingWait(catalogue.tags.existingTagNamed(name)).has_value(); }
    qint64 links(const QUuid& tagID) const
    {
        // Counts the tag's links over the whole catalogue, not just over the clips in the editor,
        // so links made by an earlier part of a test are included.
        return database.pool->readSync([&](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM asset_tag WHERE tag_id = ?"), db::args(tagID)).value_or(0);
        });
    }
    qint64 usage(const QUuid& tagID) const
    {
        // Reads the count stored with the tag, which is kept apart from the links themselves. The
        // -1 for a missing tag cannot be confused with a tag that is on no clip.
        return database.pool->readSync([&](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT usage_count FROM tag WHERE id = ?"), db::args(tagID)).value_or(-1);
        });
    }
    QStringList sidecarTags(const Asset& clip) const
    {
        // Decodes the file on disk, so it shows what was really written. A clip without a sidecar
        // and one whose sidecar lists no tags both give an empty list.
        QFile file(SidecarStore::sidecarPath(folders.filePath(library.name) + QLatin1Char('/') + clip.relativePath));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return SidecarDocument::decode(file.readAll()).tags;
    }
    /// The keys of the tags the catalogue links to the clip, in key order.
    QStringList tagKeys(const Asset& clip) const
    {
        return database.pool->readSync([&](db::Connection& c) {
            QStringList keys;
            c.forEachRow(QStringLiteral("SELECT t.canonical_key FROM asset_tag l JOIN tag t ON t.id = l.tag_id WHERE l.asset_id = ? "
                                        "ORDER BY t.canonical_key"),
                         db::args(clip.id), [&](const db::Row& row) { keys.append(row.at<QString>(0)); });
            return keys;
        });
    }

    /// A clip whose stored thumbnail has `size`, which the scripted classifier tells apart.
    void thumbnailFor(const Asset& clip, const QSize& size)
    {
        // The size is what matters here, not the picture: scripted answers are registered by image
        // size, so clips that need different answers need thumbnails of different sizes.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        thumbnails.store().writeThumbnail(image, clip.id);
    }

    Library library;
    test::FakeThumbnailCatalog thumbnails;
    test::FakeClock clock;
    std::shared_ptr<ScriptedImageClassifier> classifier = std::make_shared<ScriptedImageClassifier>();
    VisionTagSuggester::Mapping mapping;
    std::optional<QString> mappingFile; ///< read instead of `mapping` when set
    // Declared after the clock, the thumbnails and the mapping, so it is destroyed before them
    // together with the widgets it holds. `elsewhere` and `host` point into it and are not deleted
    // separately.
    QWidget window;
    QLineEdit* elsewhere;
    QVBoxLayout* host;
    // Set by open(), or by a test to a view found inside an InspectorView. In the second case the
    // inspector deletes the view, and the test sets this back to null before it ends.
    TagEditorView* editor = nullptr;
    int clipCount = 0;
};

// ---- loading ----

TEST_F(TagEditorTest, ChipsSplitIntoTagsOfEveryClipAndOfSomeInPlainNameOrder)
{
    const Asset single = addClip(QStringLiteral("single.mov"));
    for (const QString& name : {QStringLiteral("Zebra"), QStringLiteral("apple"), QStringLiteral("Beach")})
        catalogue.tagClips(catalogue.addTag(name), {single});
    open({single});
    // The order is by character code, so capitals come before small letters: "Z" (90) sorts ahead
    // of "a" (97), which puts Zebra before apple.
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Zebra"), QStringLiteral("apple")}));
    EXPECT_TRUE(editor->partial().isEmpty());
    EXPECT_FALSE(shown("partialTagGroup"));

    const QList<Asset> three = addClips(3);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {three[1]});
    // The lower-case name finds the Beach tag made above. Beach now lies on all three clips and
    // Dog on just one, so one chip lands in each group.
    catalogue.tagClips(tagNamed(QStringLiteral("beach")), three);
    open(three);
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Beach")});
    EXPECT_EQ(displayNames(editor->partial()), QStringList{QStringLiteral("Dog")});
    EXPECT_TRUE(shown("partialTagGroup"));

    // Clips without tags: no chip area, the entry comes first.
    open(addClips(1));
    EXPECT_FALSE(shown("tagEditorChips"));
    EXPECT_TRUE(entry()->isVisible());
}

// Tags that cannot be read are not shown as none: the chips shown stay (also one just
// applied), the error line says why, and the read is tried again shortly until it works.
TEST_F(TagEditorTest, TagsThatCannotBeReadStayShownAndAreReadAgainShortly)
{
    const QList<Asset> clips = addClips(2);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    catalogue.tagClips(beach, clips);
    catalogue.tagClips(dog, {clips[0]});
    // Fetched while the names can still be read. apply() needs the tag as it is displayed, and the
    // test uses it later, when the table of names is away.
    const std::optional<TagSuggestion> seaShown = blockingWait(catalogue.tags.tag(sea.id));
    ASSERT_TRUE(seaShown);
    // Renaming the table makes every query for names fail while links can still be written.
    // Renaming it back restores the rows as they were.
    const auto namesAway = [&](bool away) {
        database.pool->writeSync([&](db::Connection& c) {
            c.execute(away ? QStringLiteral("ALTER TABLE tag_localization RENAME TO tag_localization_away")
                           : QStringLiteral("ALTER TABLE tag_localization_away RENAME TO tag_localization"));
        });
    };
    // Each failed read writes one log line, so the number of lines is the number of tries made so
    // far.
    const auto failedReads = [](const log::LogCapture& logs) {
        return logs.messages(QStringLiteral("inspector")).filter(QStringLiteral("Reading the clips' tags failed")).size();
    };
    const QString unread = QStringLiteral("Vellumtrove can't read these clips' tags right now.");

    open(clips);
    auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
    ASSERT_TRUE(error);
    ASSERT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Beach")});
    ASSERT_EQ(displayNames(editor->partial()), QStringList{QStringLiteral("Dog")});
    EXPECT_TRUE(error->isHidden());

    log::LogCapture logs;
    namesAway(true);
    editor->reloadTags();
    settle();
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Beach")});
    EXPECT_EQ(displayNames(editor->partial()), QStringList{QStringLiteral("Dog")});
    EXPECT_TRUE(shown("tagEditorChips"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), unread);
    EXPECT_EQ(failedReads(logs), 1);
    test::keepScreenshot(window, QStringLiteral("tag-editor-tags-unread.png"));

    // Tried again shortly, on its own, as long as the read fails.
    clock.advance(TagEditorView::retryDelay);
    settle();
    EXPECT_EQ(failedReads(logs), 2);
    EXPECT_EQ(error->text(), unread);
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Beach")});

    // Readable again, and changed meanwhile: the next try shows what the catalogue holds.
    namesAway(false);
    // Dog was on the first clip only. With the second one linked it is on both, so the next read
    // that succeeds has to move its chip from the partial group to the common one.
    catalogue.tagClips(dog, {clips[1]});
    clock.advance(TagEditorView::retryDelay);
    settle();
    EXPECT_FALSE(error->isVisible());
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog")}));
    EXPECT_TRUE(editor->partial().isEmpty());
    // One more full pause after a successful read: the count of failures stays at 2 and no further
    // try is due.
    clock.advance(TagEditorView::retryDelay);
    settle();
    EXPECT_EQ(failedReads(logs), 2) << "no more tries once read";

    // A tag applied while the names cannot be read: the link and the sidecars land (they need
    // no names); the chip stays although the reload after it fails, and the line tells of the
    // read until it works again.
    namesAway(true);
    // Applied directly and not through the entry, since finding the tag by typing would need the
    // names that are away.
    editor->apply(*seaShown);
    settle();
    EXPECT_EQ(links(sea.id), 2);
    EXPECT_EQ(sidecarTags(clips[1]), (QStringList{QStringLiteral("beach"), QStringLiteral("dog"), QStringLiteral("sea")}));
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog"), QStringLiteral("Sea")}));
    EXPECT_TRUE(editor->pendingIDs().isEmpty());
    EXPECT_EQ(error->text(), unread);
    EXPECT_EQ(failedReads(logs), 3);
    namesAway(false);
    clock.advance(TagEditorView::retryDelay);
    settle();
    EXPECT_EQ(failedReads(logs), 3);
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog"), QStringLiteral("Sea")}));
    EXPECT_FALSE(error->isVisible());

    // One clip: the line speaks of it alone.
    open({clips[0]});
    namesAway(true);
    editor->reloadTags();
    settle();
    // open() deleted the editor the earlier pointer belonged to, so the line has to be found again
    // in the new one.
    error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
    EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't read this clip's tags right now."));
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog"), QStringLiteral("Sea")}));
    namesAway(false);
}

// ---- entry and changes ----

TEST_F(TagEditorTest, ReturnAppliesTheHighlightedTagToEveryClipWithSidecarsAndCounts)
{
    // Beach is on all three clips and Dog on the first alone, so applying Dog has to add two links
    // and leave the existing one as it is.
    const QList<Asset> clips = addClips(3);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(beach, clips);
    catalogue.tagClips(dog, {clips[0]});
    open(clips);

    type(QStringLiteral("do"));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0]->suggestion().displayName, QStringLiteral("Dog"));
    EXPECT_TRUE(rows()[0]->isHighlighted());
    EXPECT_FALSE(rows()[0]->isApplied()); // only some clips carry it

    press(Qt::Key_Return);
    // At once: the chip among the tags of every clip, pending, and the entry empty.
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Dog")}));
    // Checked before settle(), because the pending mark is cleared once the write has ended and
    // the tags have been read again.
    EXPECT_TRUE(editor->pendingIDs().contains(dog.id));
    EXPECT_TRUE(entry()->text().isEmpty());

    settle();
    EXPECT_EQ(links(dog.id), 3);
    // The stored count has to rise from 1 to 3. Counting the clip that already carried Dog a
    // second time would give 4.
    EXPECT_EQ(usage(dog.id), 3);
    for (const Asset& clip : clips)
        EXPECT_EQ(sidecarTags(clip), (QStringList{QStringLiteral("beach"), QStringLiteral("dog")})) << clip.relativePath.toStdString();
    EXPECT_TRUE(editor->partial().isEmpty());
    EXPECT_FALSE(shown("partialTagGroup"));
    EXPECT_TRUE(editor->pendingIDs().isEmpty());
    EXPECT_TRUE(entry()->hasFocus());
}

// The rule is checked first on the static function with plain values, then in a live editor. The
// text is compared trimmed and without regard to case or accents: "BEACH " and "Béach" both name
// the listed Beach and get no row, "  a  " shrinks to a single character and is too short, while
// "be" is long enough and only the beginning of a tag's name.
TEST_F(TagEditorTest, TheCreateRowIsOfferedForTwoCharactersThatNameNoListedTag)
{
    const TagSuggestion beach = test::sampleTag(QStringLiteral("Beach"));
    const struct {
        QString query;
        QList<TagSuggestion> suggestions;
        bool offered;
    } cases[] = {
        {QStringLiteral("be"), {beach}, true},
        {QStringLiteral("BEACH "), {beach}, false},
        {QStringLiteral("Béach"), {beach}, false},
        {QStringLiteral("a"), {}, false},
        {QStringLiteral(" "), {}, false},
        {QStringLiteral("  a  "), {}, false},
        {QStringLiteral("ab"), {}, true},
        {QStringLiteral("beach house"), {beach}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagEditorView::showsCreateRow(c.query, c.suggestions), c.offered) << c.query.toStdString();

    const QList<Asset> clips = addClips(2);
    catalogue.addTag(QStringLiteral("Beach"));
    open(clips);
    // A single blank opens the box with nothing in it.
    type(QStringLiteral(" "));
    EXPECT_TRUE(shown("tagSuggestionBox"));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(createRow()->isVisible());

    // Clears the blank first; the text typed next would otherwise be added to it and read " be".
    press(Qt::Key_Escape);
    type(QStringLiteral("be"));
    ASSERT_EQ(rows().size(), 1);
    ASSERT_TRUE(createRow()->isVisible());
    EXPECT_TRUE(shown("createRowDivider"));
    // On screen the name stands between two direction marks (U+2068 and U+2069), which keep a
    // right-to-left name from reordering the quotes around it. The accessible name below goes
    // without them.
    EXPECT_EQ(createRow()->text(), QStringLiteral("Create “\u2068be\u2069”"));
    EXPECT_EQ(createRow()->accessibleName(), QStringLiteral("Create “be”"));

    // Clicking it creates "be" (no prompt for two letters) and applies it.
    QTest::mouseClick(createRow(), Qt::LeftButton);
    settle();
    const Tag created = tagNamed(QStringLiteral("be"));
    EXPECT_EQ(created.kind, TagKind::subject);
    EXPECT_EQ(links(created.id), 2);
    EXPECT_FALSE(editor->mergeCandidate());
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("be")});
}

TEST_F(TagEditorTest, ReturnCreatesAnUnknownWordWithoutAPrompt)
{
    // The list for "xy" is empty, so Return has no highlighted row to apply and the typed word
    // itself becomes the tag. No existing name comes close to it, so no question is asked.
    const QList<Asset> clips = addClips(2);
    open(clips);
    type(QStringLiteral("xy"));
    EXPECT_TRUE(rows().isEmpty());
    press(Qt::Key_Return);
    settle();
    EXPECT_FALSE(editor->mergeCandidate());
    EXPECT_EQ(links(tagNamed(QStringLiteral("xy")).id), 2);
    EXPECT_TRUE(entry()->text().isEmpty());

    // A word that is a tag's alias applies that tag.
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    blockingWait(catalogue.tags.addAlias(QStringLiteral("ocean"), sea.id));
    // Leaves the editor with an empty list that belongs to "zz". The text is then replaced without
    // advancing the clock, so list and text no longer match when Return is pressed; the last check
    // shows that the older word was not the one used.
    type(QStringLiteral("zz"));
    entry()->setText(QStringLiteral("ocean"));
    // Return before the search pause acts on the list as it is (none): the exact lookup finds Sea.
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(links(sea.id), 2);
    EXPECT_FALSE(tagExists(QStringLiteral("zz")));
}

TEST_F(TagEditorTest, ANearNameAsksFirstAndEachAnswerDoesItsPart)
{
    // Beach is on two clips and the editor is open on the third, which gives the prompt its "2
    // clips" and lets each answer show as exactly one new link.
    const QList<Asset> clips = addClips(3);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, {clips[0], clips[1]});
    open({clips[2]});

    entry()->setText(QStringLiteral("beachh"));
    press(Qt::Key_Return); // before any list: the typed word goes to the lookup
    settle();
    ASSERT_TRUE(editor->mergeCandidate());
    auto* prompt = editor->findChild<MergePromptView*>();
    ASSERT_TRUE(prompt && prompt->isVisible());
    EXPECT_EQ(prompt->message(), QStringLiteral("“\u2068beachh\u2069” looks a lot like “\u2068Beach\u2069”, which is on 2 clips."));
    EXPECT_EQ(entry()->text(), QStringLiteral("beachh"));
    EXPECT_FALSE(tagExists(QStringLiteral("beachh")));
    // Until the prompt is answered nothing is stored: no tag "beachh", no new link, and the word
    // stays in the entry.
    EXPECT_EQ(links(beach.id), 2);

    // Use the existing tag: it is applied and the word becomes its alias.
    prompt->findChild<QPushButton*>(QStringLiteral("mergePromptUseExisting"))->click();
    settle();
    EXPECT_FALSE(editor->mergeCandidate());
    EXPECT_TRUE(entry()->text().isEmpty());
    EXPECT_EQ(links(beach.id), 3);
    // Looking up "beachh" now leads to Beach itself, so the word became an alias and not a second
    // tag.
    EXPECT_EQ(tagNamed(QStringLiteral("beachh")).id, beach.id);

    // Create anyway: the typed word becomes a tag of its own.
    entry()->setText(QStringLiteral("beech"));
    press(Qt::Key_Return);
    settle();
    ASSERT_TRUE(editor->mergeCandidate());
    editor->findChild<MergePromptView*>()->findChild<QPushButton*>(QStringLiteral("mergePromptCreateAnyway"))->click();
    settle();
    const Tag beech = tagNamed(QStringLiteral("beech"));
    EXPECT_NE(beech.id, beach.id);
    // One link, on the clip in the editor. The two clips that carry Beach are left alone.
    EXPECT_EQ(links(beech.id), 1);
    EXPECT_FALSE(editor->mergeCandidate());
    // The prompt widget is gone altogether and not just hidden, which is why it was looked up anew
    // for the second question.
    EXPECT_FALSE(editor->findChild<MergePromptView*>());
}

TEST_F(TagEditorTest, RemovingAChipTakesTheTagOffEveryClip)
{
    // The tag is on one of three clips, so this removes a chip of the partial group; the clips
    // that never had the tag must not make the removal fail.
    const QList<Asset> clips = addClips(3);
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(dog, {clips[0]});
    open(clips);
    ASSERT_EQ(displayNames(editor->partial()), QStringList{QStringLiteral("Dog")});

    TagChip* chip = editor->findChild<TagChipFlow*>()->partialChips()->chips().value(0);
    ASSERT_TRUE(chip);
    chip->findChild<QToolButton*>(QStringLiteral("tagChipRemove"))->click();
    EXPECT_TRUE(editor->partial().isEmpty()); // at once
    settle();
    EXPECT_EQ(links(dog.id), 0);
    // Dog was the clip's only tag, so nothing is left for its sidecar to list.
    EXPECT_TRUE(sidecarTags(clips[0]).isEmpty());
    EXPECT_TRUE(editor->partial().isEmpty());
}

TEST_F(TagEditorTest, KeysMoveTheHighlightWithinTheRowsAndEscapeOnlyClears)
{
    // Two rows are enough to test both ends. Up from row 0 stays at 0, and two presses of Down go
    // to 1 and stay there, so the highlight neither wraps round nor leaves the list.
    const QList<Asset> clips = addClips(1);
    catalogue.addTag(QStringLiteral("Sand"));
    catalogue.addTag(QStringLiteral("Sandbank"));
    open(clips);
    type(QStringLiteral("san"));
    ASSERT_EQ(rows().size(), 2);
    press(Qt::Key_Up);
    EXPECT_EQ(editor->highlightedIndex(), 0);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(editor->highlightedIndex(), 1);
    EXPECT_TRUE(rows()[1]->isHighlighted());

    press(Qt::Key_Escape);
    EXPECT_TRUE(entry()->text().isEmpty());
    EXPECT_TRUE(entry()->hasFocus());
    EXPECT_FALSE(shown("tagSuggestionBox"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(entry()->hasFocus());

    // The list is hidden but still filled: Return on the empty entry applies nothing.
    ASSERT_FALSE(editor->suggestions().isEmpty());
    press(Qt::Key_Return);
    settle();
    EXPECT_TRUE(editor->common().isEmpty());
    // "san" had matched this tag and its row is still in the hidden list; a Return that trusted
    // the list instead of the text would have linked it here.
    EXPECT_EQ(links(tagNamed(QStringLiteral("sand")).id), 0);
}

TEST_F(TagEditorTest, AnEmptiedEntryNeverCreatesATag)
{
    open(addClips(2));
    // "xy" would be created if the lookup ran to its end undisturbed. No events are processed
    // between the two key presses, so the entry is already empty when the answer arrives, and the
    // answer must then be dropped.
    entry()->setText(QStringLiteral("xy"));
    press(Qt::Key_Return);
    press(Qt::Key_Escape); // while the lookup runs
    settle();
    EXPECT_FALSE(tagExists(QStringLiteral("xy")));
    EXPECT_TRUE(editor->common().isEmpty());

    // Punctuation alone names nothing.
    entry()->setText(QStringLiteral("??"));
    press(Qt::Key_Return);
    settle();
    EXPECT_TRUE(editor->common().isEmpty());
    // The text stays in the entry, so the user can correct it.
    EXPECT_EQ(entry()->text(), QStringLiteral("??"));
}

// Tags typed one after another as fast as the keys go, each begun right after Return (as a
// user entering a list of words does): every Return applies the word typed before it, on
// every clip and in their sidecars; the keys typed after it stay for the next word, so no
// word is lost and none runs into the next.
TEST_F(TagEditorTest, EveryReturnAppliesItsWordHoweverFastTheTyping)
{
    for (const test::TypingSpeed& speed : test::typingSpeeds()) {
        SCOPED_TRACE(speed.name);
        const QList<Asset> clips = addClips(2);
        // Counted afresh for each speed, because tags made in an earlier round stay in the
        // catalogue. The sum checked below therefore needs words that no earlier round has used.
        const qint64 tagsBefore = database.pool->readSync([](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM tag")).value_or(-1);
        });
        open(clips);
        test::typeEachWordWithReturn(entry(), speed);
        // Called once after the last word, not between words, so that later words are typed while
        // earlier ones are still being saved.
        settle();

        // Both sides are sorted before they are compared, so the order in which the words were
        // saved does not matter. The same words are compared with keys, sidecar entries and
        // displayed names, so each word has to be its own key.
        const std::string expected = test::sortedWords(speed.words);
        for (const Asset& clip : clips) {
            EXPECT_EQ(test::sortedWords(tagKeys(clip)), expected);
            EXPECT_EQ(test::sortedWords(sidecarTags(clip)), expected);
        }
        const qint64 tagsAfter = database.pool->readSync([](db::Connection& c) {
            return c.fetchValue<qint64>(QStringLiteral("SELECT count(*) FROM tag")).value_or(-1);
        });
        EXPECT_EQ(tagsAfter, tagsBefore + speed.words.size()) << "no word merged into another";
        EXPECT_EQ(test::sortedWords(displayNames(editor->common())), expected);
        EXPECT_TRUE(entry()->text().isEmpty());
        EXPECT_FALSE(editor->mergeCandidate());
    }
}

TEST_F(TagEditorTest, ALateListForAnOlderTextIsDropped)
{
    // Holds a search back until its text is out of date, then checks that its answer is not shown.
    // "do" matches Dog and Dolphin but "dol" matches Dolphin alone, so a list taken from the wrong
    // search can be told from the right one.
    open(addClips(1));
    catalogue.addTag(QStringLiteral("Dog"));
    catalogue.addTag(QStringLiteral("Dolphin"));

    // Every reader of the catalogue is kept busy, so the search for "do" waits for one.
    constexpr int readers = 5;
    QSemaphore gate;
    // The tasks are kept so that the test can wait for them. Their functions use `gate` by
    // reference, so it is declared first and outlives them.
    std::vector<QCoro::Task<int>> held;
    for (int i = 0; i < readers; ++i)
        held.push_back(database.pool->read([&gate](db::Connection&) {
            // Each of these reads occupies its connection until the gate opens. The number must
            // cover all of the pool's readers; with one left free the search would answer before
            // the text changes.
            gate.acquire();
            return 0;
        }));
    QTest::keyClicks(entry(), QStringLiteral("do"));
    clock.advance(TagEditorView::searchDelay); // the search for "do" starts
    entry()->insert(QStringLiteral("l"));      // and the text moves on before it answers
    // One permit for each blocked read, which frees them all and lets the waiting search for "do"
    // run at last.
    gate.release(readers);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::all_of(held.begin(), held.end(), [](const auto& t) { return t.isReady(); }); }, 5000));
    // No list at all is expected here: the answer for "do" was dropped, and the search for "dol"
    // has not started because its pause has not passed on the clock.
    EXPECT_TRUE(editor->suggestions().isEmpty()) << displayNames(editor->suggestions()).join(u',').toStdString();

    clock.advance(TagEditorView::searchDelay);
    settle();
    EXPECT_EQ(displayNames(editor->suggestions()), QStringList{QStringLiteral("Dolphin")});
}

TEST_F(TagEditorTest, FocusStaysWhereTheUserMovedItMeanwhile)
{
    // Once a change ends, the editor could put the keyboard back into its entry. The focus moves
    // away right after Return, before any result has arrived, and must stay there although the
    // change itself is completed.
    const QList<Asset> clips = addClips(2);
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    open(clips);
    type(QStringLiteral("do"));
    press(Qt::Key_Return);
    elsewhere->setFocus();
    settle();
    EXPECT_EQ(links(dog.id), 2);
    EXPECT_TRUE(elsewhere->hasFocus());
    EXPECT_FALSE(entry()->hasFocus());
}

TEST_F(TagEditorTest, AFailedWriteDropsTheOptimisticChip)
{
    const QList<Asset> clips = addClips(2);
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    // The trigger aborts any insert into the link table, so reads work as usual and the failure
    // comes at the moment the tag is linked.
    database.pool->writeSync([](db::Connection& c) {
        c.execute(QStringLiteral("CREATE TRIGGER refuse_links BEFORE INSERT ON asset_tag BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    open(clips);
    type(QStringLiteral("do"));
    press(Qt::Key_Return);
    // Before settle() the write has not reported back and the chip is there; afterwards the
    // refusal has taken it away again.
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Dog")});
    settle();
    EXPECT_TRUE(editor->common().isEmpty());
    EXPECT_EQ(links(dog.id), 0);
    EXPECT_TRUE(entry()->text().isEmpty());
    EXPECT_TRUE(entry()->hasFocus());
}

// A tag change the catalogue refuses says so under the editor, in the plain
// sentence, with the database's own words in the log only.
TEST_F(TagEditorTest, ARefusedTagChangeShowsThePlainSentence)
{
    const QList<Asset> clips = addClips(2);
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    catalogue.tagClips(sea, clips);
    struct Case {
        const char* name;
        const char* trigger;
        std::function<void()> act;
        const char* logged;
    };
    // Each case has its own trigger, one for inserts and one for deletes, with its own message.
    // The logged line can therefore be matched to the statement that was refused.
    const QList<Case> cases{
        {"applying", "CREATE TRIGGER refuse BEFORE INSERT ON asset_tag BEGIN SELECT RAISE(ABORT, 'links refused'); END",
         [&] {
             type(QStringLiteral("do"));
             press(Qt::Key_Return);
         },
         "Applying a tag failed: links refused"},
        {"removing", "CREATE TRIGGER refuse BEFORE DELETE ON asset_tag BEGIN SELECT RAISE(ABORT, 'unlinking refused'); END",
         [&] {
             const QList<TagSuggestion> common = editor->common();
             // A failure here leaves only the lambda. The checks in the loop below still run and
             // then fail as well.
             ASSERT_EQ(common.size(), 1);
             editor->remove(common[0]);
         },
         "Removing a tag failed: unlinking refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(clips);
        auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isHidden());
        // Added after open(), so the editor starts with its chips read and its error line hidden.
        database.pool->writeSync([&](db::Connection& db) { db.execute(QString::fromLatin1(c.trigger)); });
        log::LogCapture logs;
        c.act();
        settle();
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't save changes to its catalogue right now."));
        EXPECT_TRUE(logs.messages(QStringLiteral("inspector")).contains(QString::fromLatin1(c.logged)))
            << logs.messages(QStringLiteral("inspector")).join(QLatin1Char('\n')).toStdString();
        // Both cases end with the same chips from opposite directions: the Dog that was added goes
        // away, and the Sea that was removed comes back.
        EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Sea")});
        // Both triggers carry the name "refuse", so this one has to go before the next case can
        // create its own.
        database.pool->writeSync([](db::Connection& db) { db.execute(QStringLiteral("DROP TRIGGER refuse")); });
    }
    EXPECT_EQ(links(dog.id), 0);
}

// A tag change whose sidecar cannot be written stands in the catalogue, waits
// in the backlog, and the editor's error line says why.
TEST_F(TagEditorTest, ATagChangeWhoseSidecarCannotBeWrittenShowsOnTheErrorLine)
{
    // Gives the writer a backlog, so the test can see which clips are waiting for their sidecar to
    // be written again.
    catalogue.tags.sidecarWriter->backlog = std::make_shared<SidecarBacklog>();
    const SidecarBacklog& backlog = *catalogue.tags.sidecarWriter->backlog;
    const Asset clip = addClip(QStringLiteral("a.mov"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    catalogue.tagClips(sea, {clip});
    // Makes sure there is an older sidecar before the folder is closed to writes; later checks
    // rely on it staying unchanged.
    ASSERT_EQ(sidecarTags(clip), QStringList{QStringLiteral("sea")});
    const QString notWritable = QStringLiteral("Vellumtrove can't write next to a.mov. The location may be read-only.");
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* logged;
        QStringList chips;            // the editor's tags afterwards
        std::function<bool()> stands; // the catalogue holds the change
    };
    // The order of the cases matters. Applying leaves Dog and Sea on the clip, and removing then
    // expects exactly these two, with Sea at index 1.
    const QList<Case> cases{
        {"applying",
         [&] {
             type(QStringLiteral("do"));
             press(Qt::Key_Return);
         },
         "Applying a tag failed: ",
         {QStringLiteral("Dog"), QStringLiteral("Sea")},
         [&] { return links(dog.id) == 1; }},
        {"removing",
         [&] {
             const QList<TagSuggestion> common = editor->common();
             ASSERT_EQ(common.size(), 2);
             editor->remove(common[1]);
         },
         "Removing a tag failed: ",
         {QStringLiteral("Dog")},
         [&] { return links(sea.id) == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open({clip});
        auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isHidden());
        {
            // The folder refuses writes until the end of this block. If the system does not
            // enforce that for the user running the tests, the assertion stops the test here,
            // since the failure it needs could not happen.
            const test::ReadOnlyFolder readOnly(folders.filePath(library.name));
            ASSERT_TRUE(readOnly.active());
            log::LogCapture logs;
            c.act();
            settle();
            EXPECT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), notWritable);
            const QStringList lines = logs.messages(QStringLiteral("inspector"));
            // Exactly one line: the failure is logged a single time, with the same sentence the
            // user sees.
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QString::fromLatin1(c.logged))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(notWritable)) << lines[0].toStdString();
        }
        EXPECT_TRUE(c.stands());
        EXPECT_EQ(displayNames(editor->common()), c.chips);
        EXPECT_TRUE(backlog.pending().contains(clip.id));
        EXPECT_EQ(sidecarTags(clip), QStringList{QStringLiteral("sea")}); // the old file stays as it was
    }

    // Once the folder takes writes again, the next change writes the sidecar and clears the line.
    auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
    // Dog is the one tag left after both cases. Taking it off leaves the clip without tags, so a
    // successful write ends with nothing listed, and that same write also settles what was still
    // waiting in the backlog.
    editor->remove(editor->common().value(0));
    settle();
    EXPECT_TRUE(error->isHidden());
    EXPECT_TRUE(sidecarTags(clip).isEmpty());
    EXPECT_TRUE(backlog.isEmpty());
}

// A tag the catalogue has stored stays when the clip's tags cannot be read back for its
// sidecar afterwards: the line speaks of the files next to the clips, never of a change that
// could not be saved, and the clip waits to be written again.
TEST_F(TagEditorTest, ATagStoredWhoseSidecarCannotBeRefreshedStaysAndSaysSo)
{
    catalogue.tags.sidecarWriter->backlog = std::make_shared<SidecarBacklog>();
    const Asset clip = addClip(QStringLiteral("a.mov"));
    const Tag sea = catalogue.addTag(QStringLiteral("Sea"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(sea, {clip});
    // Read before the damage below, so that apply() can be called without a search.
    const std::optional<TagSuggestion> dogShown = blockingWait(catalogue.tags.tag(dog.id));
    ASSERT_TRUE(dogShown);
    open({clip});
    auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
    ASSERT_TRUE(error);
    ASSERT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Sea")});

    // The clip's other tag is damaged once the editor has shown it: no reader decodes its key.
    database.pool->writeSync([&](db::Connection& db) {
        // The key keeps its bytes but is stored as a BLOB instead of text. Linking Dog does not
        // touch this row, so the link succeeds; collecting all the clip's tags for the sidecar
        // reads it and fails. Done before open(), it would already have disturbed the editor's
        // first read.
        db.execute(QStringLiteral("UPDATE tag SET canonical_key = CAST(canonical_key AS BLOB) WHERE id = ?"), db::args(sea.id));
    });
    log::LogCapture logs;
    editor->apply(*dogShown);
    settle();

    EXPECT_EQ(links(dog.id), 1) << "the catalogue holds the tag";
    // Both chips stay, although the damaged tag means the clip's tags cannot be read again at this
    // point.
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Dog"), QStringLiteral("Sea")}));
    EXPECT_TRUE(editor->pendingIDs().isEmpty());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), ActionOutcome::sidecarsUnwrittenText());
    EXPECT_TRUE(catalogue.tags.sidecarWriter->backlog->pending().contains(clip.id));
    EXPECT_EQ(sidecarTags(clip), QStringList{QStringLiteral("sea")}); // the old file stays as it was
    EXPECT_EQ(logs.messages(QStringLiteral("inspector")).filter(QStringLiteral("Applying a tag failed: ")).size(), 1);
}

// A line that says only the clips' sidecars failed (the catalogue holds the tag) goes once
// they have been written by the backlog's retry; a line that another took the place of stays.
TEST_F(TagEditorTest, ASidecarFailureLineGoesOnceTheClipsSidecarIsWritten)
{
    const auto backlog = std::make_shared<SidecarBacklog>();
    catalogue.tags.sidecarWriter->backlog = backlog;
    // A reference to the writer's own store, so replacing its write function below takes effect
    // for the editor's changes and for the retry alike.
    SidecarStore& store = catalogue.tags.sidecarWriter->store;
    // Writes every waiting clip again, as the backlog's retry does. It settles twice with events
    // delivered in between, so that anything the editor starts on hearing of the written clip has
    // ended too before the line is checked.
    const auto retry = [&] {
        blockingWait(catalogue.tags.sidecarWriter->writeAgain(ClipLocator(database), backlog->pending().keys()));
        settle();
        QCoreApplication::processEvents();
        settle();
    };
    const Asset clip = addClip(QStringLiteral("a.mov"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    const std::optional<TagSuggestion> dogShown = blockingWait(catalogue.tags.tag(dog.id));
    ASSERT_TRUE(dogShown);
    open({clip});
    auto* error = editor->findChild<WrappedText*>(QStringLiteral("tagEditorError"));
    ASSERT_TRUE(error);

    // Stands in for a full drive. The function reports failure and leaves the reason in errno,
    // from which the sentence about missing space is made; another errno value would lead to
    // another sentence.
    store.writeBytes = [](int, const QByteArray&) {
        errno = ENOSPC;
        return false;
    };
    editor->apply(*dogShown);
    settle();
    EXPECT_EQ(links(dog.id), 1);
    ASSERT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Vellumtrove can't write next to a.mov. There's no space left on the drive holding it."));
    EXPECT_EQ(backlog->pending().keys(), QList<QUuid>{clip.id});

    // A retry while the drive is still full leaves the line.
    retry();
    // The clip is still in the backlog, so the line still tells the truth.
    EXPECT_TRUE(error->isVisible());

    // Without a replacement the store writes by itself again, and the next retry reaches the disk.
    store.writeBytes = nullptr;
    retry();
    EXPECT_TRUE(backlog->isEmpty());
    EXPECT_EQ(sidecarTags(clip), QStringList{QStringLiteral("dog")});
    EXPECT_TRUE(error->isHidden());
}

TEST_F(TagEditorTest, ABlockedEditorShowsItsReasonAndChipsWithoutEditing)
{
    // The editor is opened blocked and then released in place. The same `chip` pointer is used
    // before and after, so lifting the reason has to update the existing chips and not build new
    // ones.
    const QList<Asset> clips = addClips(2);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Beach")), clips);
    open(clips, notConnected);
    auto* reason = editor->findChild<QLabel*>(QStringLiteral("tagEditorBlockedReason"));
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), notConnected);
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_FALSE(shown("visionSection"));
    TagChip* chip = editor->findChild<TagChipFlow*>()->commonChips()->chips().value(0);
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isEditable());

    editor->setBlockedReason(std::nullopt);
    EXPECT_FALSE(reason->isVisible());
    EXPECT_TRUE(entry()->isVisible());
    EXPECT_TRUE(shown("visionSection"));
    EXPECT_TRUE(chip->isEditable());
}

// ---- classifier suggestions ----

TEST_F(TagEditorTest, TheClassifierSectionShowsOnlyWhileAClassifierIsAvailable)
{
    const QList<Asset> clips = addClips(1);
    const struct {
        const char* what;
        std::shared_ptr<ImageClassifier> classifier; // null: the process's, which this platform lacks
        bool shownSection;
    } cases[] = {
        {"scripted and available", std::make_shared<ScriptedImageClassifier>(true), true},
        {"scripted and unavailable", std::make_shared<ScriptedImageClassifier>(false), false},
        {"the shipped one", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first, so that the last case really hands over no classifier. The cast holds
        // because each case with a pointer made it as a ScriptedImageClassifier; the field has
        // that type so that other tests can script answers.
        classifier.reset();
        if (c.classifier)
            classifier = std::static_pointer_cast<ScriptedImageClassifier>(c.classifier);
        open(clips);
        EXPECT_EQ(shown("visionSection"), c.shownSection);
        EXPECT_EQ(suggestButton()->isVisible(), c.shownSection) << "no button that spins and finds nothing";
        EXPECT_TRUE(entry()->isVisible()) << "the rest of the editor stays";
    }
}

TEST_F(TagEditorTest, SuggestionsFromEveryClipAreMergedSortedAndShownWithTheirConfidence)
{
    // The clips have thumbnails of different sizes, so each gets its own scripted labels, and the
    // result must combine both answers into one list.
    const QList<Asset> clips = addClips(2);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    catalogue.tagClips(dog, clips); // on every clip: not suggested
    thumbnailFor(clips[0], QSize(64, 36));
    thumbnailFor(clips[1], QSize(48, 48));
    classifier->answer(QSize(64, 36),
                       {
                           {QStringLiteral("beach"), 0.876F},
                           {QStringLiteral("kite"), 0.6F},
                           {QStringLiteral("dog"), 0.9F},
                           {QStringLiteral("golden_hour"), 0.5F},
                       });
    classifier->answer(QSize(48, 48), {{QStringLiteral("kite"), 0.8F}, {QStringLiteral("sand"), 0.4F}});
    open(clips);
    EXPECT_EQ(suggestButton()->text(), QStringLiteral("Suggest tags"));

    suggestButton()->click();
    // These checks come before settle(), while the analysis is still running: the button is
    // disabled and the progress shows.
    EXPECT_TRUE(editor->isAnalysing());
    EXPECT_FALSE(suggestButton()->isEnabled());
    EXPECT_TRUE(editor->findChild<BusyIndicator*>(QStringLiteral("visionProgress"))->isVisible());
    settle();
    EXPECT_TRUE(suggestButton()->isEnabled());
    EXPECT_FALSE(editor->findChild<BusyIndicator*>(QStringLiteral("visionProgress"))->isVisible());

    const QList<VisionSuggestionChip*> chips = visionChips();
    // Six labels come in and four chips remain. "dog" is left out despite its 0.9 because both
    // clips carry that tag, and the two results for "kite" become one; "beach" and "sand" keep a
    // chip each, since results are merged by label and not by the tag they lead to.
    ASSERT_EQ(chips.size(), 4);
    QStringList labels;
    for (const VisionSuggestionChip* chip : chips)
        labels.append(chip->suggestion().label);
    // The kite of the second clip (0.8) wins over the first's; two labels lead to Beach.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("beach"), QStringLiteral("kite"), QStringLiteral("golden_hour"), QStringLiteral("sand")}));
    // The script gives a float and the suggestion holds a double, so the value is compared as a
    // float again.
    EXPECT_FLOAT_EQ(float(chips[1]->suggestion().confidence), 0.8F);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Beach"));
    EXPECT_EQ(chips[2]->text(), QStringLiteral("Golden Hour"));
    EXPECT_EQ(chips[0]->toolTip(), PlainText::toolTip(QStringLiteral("Recognised “beach” (87%). Click to apply.")));
    EXPECT_EQ(chips[2]->toolTip(),
              PlainText::toolTip(QStringLiteral("Recognised “golden_hour” (50%). Click to create this tag and apply it.")));
    EXPECT_EQ(suggestButton()->text(), QStringLiteral("Suggest again"));

    // Applying one of the two Beach chips removes only that one and tags both clips.
    chips[3]->click();
    settle();
    EXPECT_EQ(links(beach.id), 2);
    // Chip 3 was "sand", the weaker of the two for Beach. "beach", "kite" and "golden_hour" are
    // left, in that order, which makes index 2 the new name clicked next.
    ASSERT_EQ(visionChips().size(), 3);
    EXPECT_EQ(visionChips()[0]->suggestion().label, QStringLiteral("beach"));

    // A new name is created and applied; after the last chip the button starts afresh.
    visionChips()[2]->click();
    settle();
    EXPECT_EQ(links(tagNamed(QStringLiteral("Golden Hour")).id), 2);
    // The chips are fetched again each time, since every click takes one away. The "beach" chip is
    // still among them although its tag is on both clips by now; clicking it has to remove it all
    // the same.
    while (!visionChips().isEmpty()) {
        visionChips()[0]->click();
        settle();
    }
    EXPECT_FALSE(shown("visionChips"));
    EXPECT_EQ(suggestButton()->text(), QStringLiteral("Suggest tags"));
    EXPECT_EQ(links(tagNamed(QStringLiteral("Kite")).id), 2);
    EXPECT_TRUE(entry()->hasFocus()); // a chip neither moves nor takes the keyboard
}

TEST_F(TagEditorTest, ANewNameThatMeanwhileExistsAppliesTheExistingTag)
{
    const QList<Asset> clips = addClips(1);
    thumbnailFor(clips[0], QSize(64, 36));
    classifier->answer(QSize(64, 36), {{QStringLiteral("kite"), 0.7F}});
    open(clips);
    suggestButton()->click();
    settle();
    ASSERT_EQ(visionChips().size(), 1);
    // The suggestion was made while no Kite existed, so it still asks for a new tag when it is
    // clicked. The tag added in between must be found and used, without a second one or an error.
    ASSERT_TRUE(visionChips()[0]->suggestion().createsNewTag());
    const Tag kite = catalogue.addTag(QStringLiteral("Kite"));
    visionChips()[0]->click();
    settle();
    EXPECT_EQ(links(kite.id), 1);
    EXPECT_EQ(displayNames(editor->common()), QStringList{QStringLiteral("Kite")});
}

TEST_F(TagEditorTest, TwelveClipsCanBeAnalysedThirteenCannot)
{
    // Checks both sides of the limit: the first 12 clips leave the button enabled and no hint
    // shown, and the thirteenth disables it and brings up the hint.
    const QList<Asset> clips = addClips(13);
    open(clips.mid(0, 12));
    EXPECT_TRUE(suggestButton()->isEnabled());
    EXPECT_FALSE(shown("visionLimit"));
    open(clips);
    EXPECT_FALSE(suggestButton()->isEnabled());
    ASSERT_TRUE(shown("visionLimit"));
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("visionLimit"))->text(), QStringLiteral("Select 12 clips or fewer"));
}

TEST_F(TagEditorTest, WithoutAMappingFileTheAnalysisFindsNothingQuietly)
{
    // The classifier does recognise something here, so the empty result comes from the missing
    // mapping alone.
    const QList<Asset> clips = addClips(1);
    thumbnailFor(clips[0], QSize(64, 36));
    classifier->answer(QSize(64, 36), {{QStringLiteral("kite"), 0.7F}});
    QTemporaryDir empty;
    // A path inside a new, empty folder, so no such file exists. It is set before open(), because
    // services() decides there whether the mapping comes from a file.
    mappingFile = empty.filePath(QStringLiteral("vision-tag-mapping.json"));
    log::LogCapture capture;
    open(clips);
    suggestButton()->click();
    settle();
    EXPECT_TRUE(visionChips().isEmpty());
    EXPECT_EQ(suggestButton()->text(), QStringLiteral("Suggest tags"));
    // The missing file leaves one line in the log and none of it on screen; the button keeps its
    // first text as if nothing had been tried.
    EXPECT_EQ(capture.messages(QStringLiteral("vision-tags")), QStringList{QStringLiteral("vision-tag-mapping.json missing or unreadable")});
}

TEST(VisionSuggestionChipText, PercentagesAreCutTowardZero)
{
    // 0.876 becomes 87 and 0.999 becomes 99, so nothing short of certainty reads as 100%. The 0.29
    // is there because 0.29 * 100 comes out just below 29 in floating point, where a plain cut
    // would give 28. Values outside 0 to 1 are held at the ends, and NaN counts as 0.
    const struct {
        double confidence;
        int percent;
    } cases[] = {{0.876, 87}, {0.999, 99}, {1.0, 100}, {0.5, 50}, {0.29, 29}, {0.0, 0}, {std::nan(""), 0}, {-0.2, 0}, {1.5, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(VisionSuggestionChip::percentage(c.confidence), c.percent) << c.confidence;

    // The label is shown as it stands, a "%2" in it included.
    VisionSuggestion odd;
    // Filling the sentence one placeholder at a time would treat the "%2" of the label as the
    // place for the percentage. All values have to go in together.
    odd.label = QStringLiteral("50%2");
    odd.confidence = 0.4;
    odd.newTagName = QStringLiteral("Odd");
    EXPECT_EQ(VisionSuggestionChip::help(odd), QStringLiteral("Recognised “50%2” (40%). Click to create this tag and apply it."));
}

// ---- in the inspector ----

TEST_F(TagEditorTest, TheInspectorShowsTheEditorWithBothGroupsAndAnOpenList)
{
    // Beach and Sunset are on every clip, Bear and Dog on one each, and Bee on none. Typing "be"
    // later finds Beach, Bear and Bee, which makes the three rows.
    const QList<Asset> clips = addClips(3);
    const Tag beach = catalogue.addTag(QStringLiteral("Beach"));
    catalogue.tagClips(beach, clips);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Sunset")), clips);
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Dog")), {clips[0]});
    catalogue.tagClips(catalogue.addTag(QStringLiteral("Bear")), {clips[1]});
    catalogue.addTag(QStringLiteral("Bee"));
    LibraryAvailability availability{catalogue.repository, nullptr};
    // Looks at the library's folder before the inspector is built, so the editor starts out
    // connected and not blocked.
    blockingWait(availability.refresh());
    test::FakeDialogs dialogs;

    const InspectorServices inspectorServices = inInspector(availability, dialogs);
    InspectorView inspector(catalogue.repository, inspectorServices);
    inspector.resize(340, 760);
    const QList<AssetListItem> all = database.pool->readSync(
        [](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1000); });
    inspector.setItems(all);
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));

    // With the pointer set, the fixture's helpers work on this editor as on one made by open().
    editor = inspector.findChild<TagEditorView*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->assetIDs().size(), 3);
    settle();
    EXPECT_EQ(displayNames(editor->common()), (QStringList{QStringLiteral("Beach"), QStringLiteral("Sunset")}));
    EXPECT_EQ(displayNames(editor->partial()), (QStringList{QStringLiteral("Bear"), QStringLiteral("Dog")}));

    entry()->setFocus();
    QTest::keyClicks(entry(), QStringLiteral("be"));
    clock.advance(TagEditorView::searchDelay);
    settle();
    EXPECT_EQ(rows().size(), 3);
    EXPECT_TRUE(createRow()->isVisible());
    // Real time for the window to paint before the picture is taken; the fake clock has no
    // influence on that.
    QTest::qWait(50);
    test::keepScreenshot(inspector, QStringLiteral("tag-editor.png"));

    // The library goes offline: the same editor shows why and offers no editing.
    const QString stash = folders.filePath(QStringLiteral("stash"));
    // Moving the folder away makes the library look disconnected. The state changes with the next
    // refresh, not with the move itself.
    ASSERT_TRUE(QDir().rename(folders.filePath(library.name), stash));
    blockingWait(availability.refresh());
    QCoreApplication::processEvents();
    // The same object must still be there: the editor gets its blocked reason in place and is not
    // replaced by a new one.
    ASSERT_EQ(inspector.findChild<TagEditorView*>(), editor);
    EXPECT_EQ(editor->blockedReason(), notConnected);
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("tagEditorBlockedReason"))->text(), notConnected);
    EXPECT_FALSE(entry()->isVisible());
    EXPECT_FALSE(shown("visionSection"));
    ASSERT_TRUE(QDir().rename(stash, folders.filePath(library.name)));
    editor = nullptr; // the inspector owns it
}

// Every chip of a clip with many tags is shown whole, in rows above the tag field and
// inside the editor, however wide the inspector, for one clip and for a selection.
TEST_F(TagEditorTest, ManyChipsWrapIntoRowsAboveTheTagFieldAtEveryWidth)
{
    const QStringList names{QStringLiteral("Beach"), QStringLiteral("Sunset"), QStringLiteral("Golden hour"),
                            QStringLiteral("Drone"), QStringLiteral("Harbour wall"), QStringLiteral("Fishing boats"),
                            QStringLiteral("Dog"), QStringLiteral("Crowd"), QStringLiteral("Interview"),
                            QStringLiteral("Slow motion")};
    const QList<Asset> clips = addClips(2);
    // The first seven tags go on both clips and the last three on the first clip only. One clip
    // therefore shows ten chips in one group, and the selection of two shows seven and three, so
    // the same total is expected in both rounds.
    for (int i = 0; i < names.size(); ++i)
        catalogue.tagClips(catalogue.addTag(names[i]), i < 7 ? clips : QList<Asset>{clips[0]});
    LibraryAvailability availability{catalogue.repository, nullptr};
    blockingWait(availability.refresh());
    test::FakeDialogs dialogs;
    InspectorServices inspectorServices = inInspector(availability, dialogs);
    // One of the two rounds selects a single clip, whose inspector takes a player; the fake one
    // keeps real playback out of a layout test.
    inspectorServices.makePlayer = test::FakeMediaPlayer::factory(std::make_shared<test::FakeMediaPlayer::Log>());
    const QList<AssetListItem> items = database.pool->readSync([&](db::Connection& c) {
        QList<AssetListItem> all = LibraryRepository::assets(c, std::nullopt, 1000);
        // The first clip, with all ten tags, first.
        std::stable_partition(all.begin(), all.end(), [&](const AssetListItem& item) { return item.id() == clips[0].id; });
        return all;
    });
    ASSERT_EQ(items.size(), 2);

    const struct {
        const char* what;
        QList<AssetListItem> selection;
    } selections[] = {{"one clip", {items[0]}}, {"two clips", items}};
    for (const auto& s : selections) {
        SCOPED_TRACE(s.what);
        // Built anew for each selection and destroyed at the end of the round together with its
        // editor, so `editor` is set again from the new inspector before it is used.
        InspectorView inspector(catalogue.repository, inspectorServices);
        inspector.resize(320, 900);
        inspector.setItems(s.selection);
        inspector.show();
        QApplication::setActiveWindow(&inspector);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
        editor = inspector.findChild<TagEditorView*>();
        ASSERT_TRUE(editor);
        settle();
        auto* field = editor->findChild<QWidget*>(QStringLiteral("tagEntryRow"));
        ASSERT_TRUE(field);

        // Narrower and wider than the pane the browser gives, and back: the rows follow each width.
        for (int width : {320, 260, 420, 640, 320}) {
            SCOPED_TRACE(width);
            // The width is fixed and not just requested, so a wide row of chips cannot push the
            // inspector wider and hide a missing line break. The events and the short wait after
            // it let the layout follow.
            inspector.setFixedWidth(width);
            QCoreApplication::processEvents();
            QTest::qWait(20);
            test::keepScreenshot(inspector, QStringLiteral("tag-editor-many-chips-%1-%2.png").arg(QString::fromLatin1(s.what).replace(QLatin1Char(' '), QLatin1Char('-'))).arg(width));
            QList<TagChip*> chips;
            for (TagChip* chip : editor->findChildren<TagChip*>())
                if (chip->isVisibleTo(&inspector))
                    chips.append(chip);
            ASSERT_EQ(chips.size(), names.size());
            // Chips and field have different parents, so their positions can be compared only
            // after both are mapped into the editor's coordinates.
            const QRect fieldRect(field->mapTo(editor, QPoint(0, 0)), field->size());
            QList<QRect> placed;
            for (TagChip* chip : std::as_const(chips)) {
                SCOPED_TRACE(chip->tag().displayName.toStdString());
                const QRect rect(chip->mapTo(editor, QPoint(0, 0)), chip->size());
                EXPECT_TRUE(editor->rect().contains(rect)) << "outside the editor";
                EXPECT_LE(rect.bottom(), fieldRect.top()) << "not above the tag field";
                // Nothing around the chip cuts it: it is seen whole.
                EXPECT_EQ(chip->visibleRegion(), QRegion(chip->rect())) << "cut by what holds it";
                // Each chip is compared with those placed before it, so every pair is checked
                // once: 45 pairs for ten chips.
                for (const QRect& other : std::as_const(placed))
                    EXPECT_FALSE(rect.intersects(other)) << "overlaps another chip";
                placed.append(rect);
            }
            const QRect editorRect(editor->mapTo(&inspector, QPoint(0, 0)), editor->size());
            EXPECT_TRUE(inspector.rect().contains(editorRect)) << "the editor is not on screen";
        }
    }
    editor = nullptr; // the inspector owns it
}

TEST_F(TagEditorTest, ALongNewNameIsCutInTheCreateRowAndNeverWidensTheInspector)
{
    const QString word = QString(100, QLatin1Char('W')); // the longest name a tag takes
    // Each text is different trouble for a button's label: sheer width, characters with a meaning
    // of their own, a line break, a reversed reading direction. All of them stay within the 100
    // characters, for example 13 + 80 = 93 for the ampersand and 3 + 90 + 4 = 97 for the markup.
    const struct {
        const char* what;
        QString typed;
    } cases[] = {
        {"a 100-character word", word},
        {"a long name with spaces", QStringLiteral("golden hour over the old harbour wall with fishing boats coming home at dusk")},
        {"an ampersand", QStringLiteral("Fish & Chips ") + word.left(80)},
        {"markup", QStringLiteral("<b>") + word.left(90) + QStringLiteral("</b>")},
        {"a line break", QStringLiteral("first\n") + word.left(90)},
        {"a right-to-left override", QStringLiteral("ab\u202E") + word.left(90)},
    };

    const QList<Asset> clips = addClips(1);
    LibraryAvailability availability{catalogue.repository, nullptr};
    blockingWait(availability.refresh());
    test::FakeDialogs dialogs;
    InspectorServices inspectorServices = inInspector(availability, dialogs);
    inspectorServices.makePlayer = test::FakeMediaPlayer::factory(std::make_shared<test::FakeMediaPlayer::Log>());
    InspectorView inspector(catalogue.repository, inspectorServices);
    // The browser gives the inspector a pane of this fixed width.
    inspector.setFixedWidth(320);
    inspector.resize(320, 900);
    inspector.setItems(database.pool->readSync([](db::Connection& c) { return LibraryRepository::assets(c, std::nullopt, 1000); }));
    inspector.show();
    QApplication::setActiveWindow(&inspector);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&inspector));
    auto* single = inspector.findChild<SingleClipInspector*>();
    ASSERT_TRUE(single);
    // The content of the scroll area. A label that demanded its full width would make this wider
    // than the viewport, which is what the loop measures.
    QWidget* column = single->scrollArea()->widget();
    editor = inspector.findChild<TagEditorView*>();
    ASSERT_TRUE(editor);
    settle();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry()->setFocus();
        entry()->setText(c.typed);
        clock.advance(TagEditorView::searchDelay);
        settle();
        ASSERT_TRUE(createRow()->isVisible());
        QCoreApplication::processEvents();
        // The complete label as it would read without a cut. The shown text has to be a beginning
        // of it, and the tooltip has to carry all of it.
        const QString whole = QStringLiteral("Create “") + PlainText::name(c.typed) + QStringLiteral("”");
        test::keepScreenshot(inspector, QStringLiteral("tag-editor-create-row-%1.png").arg(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('-'))));

        EXPECT_LE(column->width(), single->scrollArea()->viewport()->width()) << "the column asks for no more than its pane";
        // The row's right edge, measured in the editor's coordinates; the next line does the same
        // for the editor within the column.
        EXPECT_LE(createRow()->mapTo(editor, QPoint(createRow()->width(), 0)).x(), editor->width());
        EXPECT_LE(editor->mapTo(column, QPoint(editor->width(), 0)).x(), column->width());

        // Cut at its end, shown literally: every "&" doubled so none becomes a shortcut mark.
        const QString shown = createRow()->text();
        // Undoes the doubling and escapes the result again, which must give the shown text back.
        // "Fish && Chips" becomes "Fish & Chips" and returns to the same. A single "&" left in the
        // label would pass the first step unchanged, be doubled by the second, and so differ.
        QString literal = shown;
        literal.replace(QLatin1String("&&"), QLatin1String("&"));
        EXPECT_EQ(PlainText::escapeMnemonic(literal), shown);
        // The cut keeps the name's direction isolate closed.
        QString cut = literal;
        // Takes off the closing direction mark, which stands after the ellipsis, so that the
        // ellipsis is last and can be checked. Without it the remainder must be the beginning of
        // the whole label.
        if (cut.endsWith(QChar(0x2069)))
            cut.chop(1);
        ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << "an ellipsis shows where the name was cut";
        EXPECT_TRUE(whole.startsWith(cut.chopped(1)));
        EXPECT_FALSE(literal.contains(QLatin1Char('\n')));
        EXPECT_EQ(createRow()->toolTip(), PlainText::toolTip(whole)) << "the whole name on hover";
        // The accessible name is neither cut nor escaped, but direction controls typed by the
        // user, such as the U+202E in the last case, are taken out.
        EXPECT_EQ(createRow()->accessibleName(), QStringLiteral("Create “") + PlainText::withoutBidiControls(c.typed) + QStringLiteral("”"));
        // Empties the entry, so the next case starts with the box closed.
        press(Qt::Key_Escape);
        settle();
    }
    editor = nullptr; // the inspector owns it
}

TEST_F(TagEditorTest, AChangeRunsToItsEndWhenTheEditorGoesAway)
{
    const QList<Asset> clips = addClips(2);
    const Tag dog = catalogue.addTag(QStringLiteral("Dog"));
    open(clips);
    type(QStringLiteral("do"));
    press(Qt::Key_Return);
    // No settle() before this: the editor goes while the change has only just been started. The
    // pointer is then cleared, since the fixture's destructor deletes it too.
    delete editor;
    editor = nullptr;
    // There is no editor left whose isWorking() could be asked, so the result itself is polled.
    // Links and sidecar are both waited for, because the files are written after the catalogue has
    // changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return links(dog.id) == 2 && sidecarTags(clips[1]) == QStringList{QStringLiteral("dog")}; }, 5000));
}

} // namespace
} // namespace vt
