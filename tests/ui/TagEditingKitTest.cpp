/*
 * Puts the tag-editing widgets side by side and checks that they agree: a tag has the same colour
 * in its chip and in its suggestion row, and its name reads the same in chip, row and merge
 * prompt. The first two tests build the widgets for each sample tag and inspect the named child
 * widgets. The last one fills a whole window with typical content, hovers one chip, and takes a
 * picture for a person to look at; its only assertion is that the picture is not null.
 */
#include "support-ui/Screenshots.h"
#include "support-ui/SampleTags.h"
#include "ui/IconProvider.h"
#include "ui/MergePromptView.h"
#include "ui/PlainText.h"
#include "ui/SuggestionRow.h"
#include "ui/TagChip.h"
#include "ui/TagChipFlow.h"
#include "ui/TagDot.h"
#include "ui/TagPalette.h"
#include "ui/WrappedText.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

// Neither widget is given a colour function here, so both must reach the palette on their own from
// the canonical key.
TEST(TagEditingKit, ATagHasOnePaletteColourInItsChipAndItsRow)
{
    // Keys with known slots: "abc" the fourth colour, the empty key the sixth.
    for (const auto& [key, slot] : {std::pair{QStringLiteral("abc"), 3}, std::pair{QString(), 5}}) {
        TagSuggestion t = test::sampleTag(QStringLiteral("Name"));
        // Overwrites the key made from the name, so that the key alone decides the slot. Slots
        // count from zero, so 3 is the fourth colour.
        t.canonicalKey = key;
        TagChipFlow flow;
        flow.setContent({}, {t}, {}, true, true);
        SuggestionRow row(t, false, false);
        const QColor expected = tagPalette()[slot];
        EXPECT_EQ(flow.findChild<TagDot*>(QStringLiteral("tagChipDot"))->color(), expected) << slot;
        EXPECT_EQ(row.findChild<TagDot*>(QStringLiteral("suggestionRowDot"))->color(), expected) << slot;
    }
}

TEST(TagEditingKit, ShowsNamesWithMarkupAmpersandsAndTabsLiterally)
{
    IconProvider::installFallbackTheme();
    for (const QString& name : {QStringLiteral("R&D"), QStringLiteral("<b>bold</b>"), QStringLiteral("a\tb"),
                                QStringLiteral("<img src=\"x.png\">&amp;")}) {
        const std::string what = name.toStdString();
        // The name doubles as the alias and the ancestors carry markup too, so each label of the
        // row gets text that could be misread.
        const TagSuggestion t = sampleTag(name, {QStringLiteral("<i>up</i>"), QStringLiteral("x&y")}, 4, name);

        TagChipFlow flow;
        flow.setContent({t}, {}, {}, false, true);
        auto* chip = flow.findChild<TagChip*>();
        auto* chipName = chip->findChild<QLabel*>(QStringLiteral("tagChipName"));
        // Shown literally, isolated for direction on one line.
        const QString shown = PlainText::name(name);
        EXPECT_EQ(chipName->text(), shown) << what;
        // A QLabel left on its default format guesses, and would render <b>bold</b> as a bold word
        // without its tags.
        EXPECT_EQ(chipName->textFormat(), Qt::PlainText) << what;
        EXPECT_EQ(chip->toolTip(), PlainText::toolTip(PlainText::path({QStringLiteral("<i>up</i>"), QStringLiteral("x&y"), name}, QStringLiteral(" \u203A "))))
            << what;
        EXPECT_FALSE(chip->toolTip().contains(QStringLiteral("<i>"))) << what;

        SuggestionRow row(t, false, false);
        for (const char* part : {"suggestionRowName", "suggestionRowAlias", "suggestionRowPath"}) {
            auto* label = row.findChild<QLabel*>(QLatin1String(part));
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << what << " " << part;
        }
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("suggestionRowName"))->text(), shown) << what;
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("suggestionRowAlias"))->text(), QStringLiteral("· ") + shown) << what;
        // The row's path holds only the ancestors, not the tag itself, and isolates each of them
        // separately so that the separators keep their place between right-to-left names.
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("suggestionRowPath"))->text(), QStringLiteral("\u2068<i>up</i>\u2069 \u203A \u2068x&y\u2069"))
            << what;

        MergePrompt p;
        p.typed = name;
        p.candidate.tag = t;
        MergePromptView view(p);
        view.resize(view.sizeHint().width() + 200, view.sizeHint().height());
        view.show();
        auto* message = view.findChild<WrappedText*>(QStringLiteral("mergePromptMessage"));
        // Shown as plain text: nothing of the markup is taken out.
        EXPECT_EQ(message->toPlainText(), message->text()) << what;
        // Giving both names to one arg() call fills the places in a single pass, so a name that
        // contained %2 would not itself be filled in.
        EXPECT_EQ(message->text(), QStringLiteral("“%1” looks a lot like “%2”, which is on 4 clips.").arg(shown, shown)) << what;
        // `&` doubled, so the button shows it instead of taking it as a shortcut mark.
        auto* useExisting = view.findChild<QPushButton*>(QStringLiteral("mergePromptUseExisting"));
        // For R&D the button text holds R&&D, which Qt draws as R&D. With a single ampersand it
        // would underline the D and claim Alt+D, which the next check rules out.
        EXPECT_EQ(useExisting->text(), PlainText::escapeMnemonic(QStringLiteral("Use “%1”").arg(shown))) << what;
        EXPECT_TRUE(useExisting->shortcut().isEmpty()) << what;
    }
}

// The tag-editing pieces as a person sees them. Set VT_SCREENSHOT_DIR (and run under
// xvfb-run) to keep the pictures.
TEST(TagEditingKitGallery, GrabsChipsRowsAndPrompts)
{
    // Runs before the widgets are built, so that their icons can be found on a machine without an
    // icon theme.
    IconProvider::installFallbackTheme();
    QWidget gallery;
    gallery.setObjectName(QStringLiteral("tagEditingGallery"));
    gallery.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&gallery);
    column->setSpacing(16);
    gallery.setFixedWidth(380);

    // A selection of three clips: two tags on all, five on some, one being written, one hovered.
    auto* flow = new TagChipFlow;
    const TagSuggestion lake = sampleTag(QStringLiteral("Lake"), {QStringLiteral("nature"), QStringLiteral("water")});
    const TagSuggestion pending = sampleTag(QStringLiteral("Golden Hour"));
    flow->setContent({sampleTag(QStringLiteral("Beach")), pending, lake},
                     {sampleTag(QStringLiteral("Dog")), sampleTag(QStringLiteral("R&D <b>crew</b>")), sampleTag(QStringLiteral("Sunset")),
                      sampleTag(QStringLiteral("Drone")), sampleTag(QStringLiteral("A rather long tag name for the second line"))},
                     {pending.id}, true, true);
    // Adding a widget to the layout makes the gallery its parent, so the widgets created with new
    // are deleted along with the gallery on the stack.
    column->addWidget(flow);

    // A suggestion list for "la": highlighted first row, an alias, a path, an applied tag.
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addWidget(new SuggestionRow(lake, true, true));
    // A four-digit count shows how the row copes with a wide number; Lamp below covers a count of
    // zero.
    const TagSuggestion lagoon = sampleTag(QStringLiteral("Lagoon"), {QStringLiteral("nature"), QStringLiteral("water")}, 1234);
    rows->addWidget(new SuggestionRow(lagoon, false, false));
    const TagSuggestion landscape = sampleTag(QStringLiteral("Landscape"), {}, 7, QStringLiteral("landschaft"));
    rows->addWidget(new SuggestionRow(landscape, false, false));
    const TagSuggestion lamp = sampleTag(QStringLiteral("Lamp"), {}, 0);
    rows->addWidget(new SuggestionRow(lamp, false, false));
    column->addWidget(list);

    MergePrompt translation;
    translation.typed = QStringLiteral("Strand");
    // The two prompts differ in reason, translation here and spelling below, and the second has a
    // long name to show the message wrapping.
    translation.candidate.tag = sampleTag(QStringLiteral("Beach"), {}, 12);
    translation.candidate.reason = TagSimilarity::Candidate::Reason::translation;
    translation.candidate.similarity = 1;
    column->addWidget(new MergePromptView(translation));
    MergePrompt spelling;
    spelling.typed = QStringLiteral("sunsett");
    spelling.candidate.tag = sampleTag(QStringLiteral("Sunset, the long golden kind over open water"), {}, 0);
    spelling.candidate.reason = TagSimilarity::Candidate::Reason::spelling;
    column->addWidget(new MergePromptView(spelling));
    column->addStretch();

    gallery.show();
    // heightForWidth() gives -1 when the layout's height does not depend on its width, and then
    // the size hint is used instead.
    gallery.resize(380, gallery.heightForWidth(380) > 0 ? gallery.heightForWidth(380) : gallery.sizeHint().height());
    column->activate();
    // Dog is in the partial group, so the picture shows a dashed chip with its remove button.
    for (TagChip* chip : flow->findChildren<TagChip*>()) {
        if (chip->tag().displayName == QStringLiteral("Dog")) {
            QEnterEvent entering(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(chip, &entering);
        }
    }
    // Hovering widened the Dog chip by its button, so the chips have to be laid out again before
    // the picture is taken.
    column->activate();
    // Lets queued layout and paint events run, so that the picture shows the settled state.
    QApplication::processEvents();
    const QPixmap picture = test::keepScreenshot(gallery, QStringLiteral("tag-editing-kit.png"));
    EXPECT_FALSE(picture.isNull());
}

} // namespace
} // namespace vt
