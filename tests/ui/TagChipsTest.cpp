/*
 * Drives the tag chip flow with real widgets and checks what a person would see: which chips
 * exist, in which group and order, how they look, and when they offer removal. The fixture tests
 * pass tag lists to setContent, look up the resulting chips, and send them enter events by hand
 * instead of moving a pointer. Chips are matched to tags by id and kept across updates, while
 * those that leave are deleted later, so tests that expect a chip to be gone first deliver the
 * deferred deletes. A separate test covers the static name-order insertion, which needs no widget.
 */
#include "support-ui/SampleTags.h"
#include "ui/Appearance.h"
#include "ui/BusyIndicator.h"
#include "ui/IconProvider.h"
#include "ui/PlainText.h"
#include "ui/TagChip.h"
#include "ui/TagChipFlow.h"
#include "ui/TagDot.h"
#include "ui/WrappingChips.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::sampleTag;

// A colour per key that tests can predict.
QColor keyColor(QStringView key)
{
    // The hash is unsigned, so the remainder is a valid hue from 0 to 359; a hash of 725 gives hue
    // 5. Two keys may share a hue.
    return QColor::fromHsv(int(qHash(key) % 360), 160, 220);
}

void hover(QWidget* widget)
{
    // sendEvent delivers before it returns, so the caller can check the hovered state on its next
    // line.
    QEnterEvent entering(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &entering);
}

void leave(QWidget* widget)
{
    QEvent leaving(QEvent::Leave);
    QApplication::sendEvent(widget, &leaving);
}

// Borrowed pointers into one chip, which owns the widgets; they dangle once that chip is deleted.
struct ChipParts {
    TagDot* dot;
    BusyIndicator* progress;
    QLabel* name;
    QToolButton* remove;
};

ChipParts parts(TagChip* chip)
{
    // Both the type and the object name must match, otherwise findChild gives null. The tests use
    // these pointers unchecked, so renaming a part in the chip crashes them here.
    return {chip->findChild<TagDot*>(QStringLiteral("tagChipDot")), chip->findChild<BusyIndicator*>(QStringLiteral("tagChipProgress")),
            chip->findChild<QLabel*>(QStringLiteral("tagChipName")), chip->findChild<QToolButton*>(QStringLiteral("tagChipRemove"))};
}

class TagChipFlowTest : public ::testing::Test {
protected:
    TagChipFlowTest()
    {
        IconProvider::installFallbackTheme();
        flow.resize(400, 200);
        // isVisible() is true only when the ancestors are shown too, so without this each check
        // for a visible part would fail.
        flow.show();
    }

    // Searches both groups by the raw display name, not the shown text. A chip that has left its
    // group is still found until its deferred delete is delivered.
    TagChip* chipNamed(const QString& name) const
    {
        for (TagChip* chip : flow.findChildren<TagChip*>())
            if (chip->tag().displayName == name)
                return chip;
        return nullptr;
    }

    // Reads the group's own list in its order, so unlike chipNamed it no longer sees a chip that
    // has been dropped but not yet deleted.
    static QStringList names(const WrappingChips* chips)
    {
        QStringList result;
        for (const TagChip* chip : chips->chips())
            result.append(chip->tag().displayName);
        return result;
    }

    // Passing keyColor lets a test compute the colour it expects from a tag's canonicalKey.
    TagChipFlow flow{&keyColor};
    TagSuggestion beach = sampleTag(QStringLiteral("Beach"));
    TagSuggestion dog = sampleTag(QStringLiteral("Dog"));
    TagSuggestion lake = sampleTag(QStringLiteral("Lake"), {QStringLiteral("nature"), QStringLiteral("water")});
};

TEST_F(TagChipFlowTest, HoveringAnEditableChipOffersRemovalOfItsTag)
{
    QSignalSpy removed(&flow, &TagChipFlow::removeRequested);
    // One tag is taken from each group below, since common and partial chips must both offer
    // removal.
    flow.setContent({beach, lake}, {dog}, {}, true, true);
    for (const QString& name : {QStringLiteral("Lake"), QStringLiteral("Dog")}) {
        TagChip* chip = chipNamed(name);
        ASSERT_TRUE(chip) << name.toStdString();
        const ChipParts p = parts(chip);
        EXPECT_FALSE(p.remove->isVisible());
        // Measured before hovering, because the remove button adds to the size hint once it shows.
        const int narrow = chip->sizeHint().width();
        hover(chip);
        ASSERT_TRUE(p.remove->isVisible());
        EXPECT_EQ(IconProvider::symbolOf(p.remove), QStringLiteral("xmark"));
        EXPECT_EQ(p.remove->focusPolicy(), Qt::NoFocus);
        // Among every chip's button, a screen reader says which tag each removes.
        EXPECT_EQ(p.remove->accessibleName(), QStringLiteral("Remove tag ") + name);
        EXPECT_GT(chip->sizeHint().width(), narrow); // wider by the button and its gap
        QTest::mouseClick(p.remove, Qt::LeftButton);
        leave(chip);
        EXPECT_FALSE(p.remove->isVisible());
    }
    // Nothing here answers the signal with new content, so both chips stay and each click is
    // counted exactly once, in loop order.
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[0][0].value<TagSuggestion>(), lake);
    EXPECT_EQ(removed[1][0].value<TagSuggestion>(), dog);
}

TEST_F(TagChipFlowTest, PendingChipsSpinAndCannotBeRemovedUntilTheirWriteEnds)
{
    // The third argument holds the ids of tags whose write is still running.
    flow.setContent({beach}, {}, {beach.id}, false, true);
    TagChip* chip = chipNamed(QStringLiteral("Beach"));
    ASSERT_TRUE(chip);
    const ChipParts p = parts(chip);
    hover(chip);
    EXPECT_TRUE(p.progress->isVisible());
    EXPECT_FALSE(p.dot->isVisible());
    EXPECT_FALSE(p.remove->isVisible());
    EXPECT_EQ(p.progress->size(), QSize(7, 7));

    // The write ends while the pointer is still there: the same chip gets its dot back
    // and, being hovered, its remove button.
    flow.setContent({beach}, {}, {}, false, true);
    // The pointer has to be the same: no second enter event is sent, so a newly made chip would
    // not know that it is hovered and would hide its button.
    EXPECT_EQ(chipNamed(QStringLiteral("Beach")), chip);
    EXPECT_FALSE(p.progress->isVisible());
    EXPECT_TRUE(p.dot->isVisible());
    EXPECT_TRUE(p.remove->isVisible());
}

TEST_F(TagChipFlowTest, BlockedChipsNeverOfferRemovalButKeepTheirPathTooltip)
{
    // The last argument is false here, and that alone keeps the button hidden under the pointer;
    // the pending test hovers with the same fourth argument and does get it.
    flow.setContent({lake}, {beach}, {}, false, false);
    for (TagChip* chip : flow.findChildren<TagChip*>()) {
        hover(chip);
        EXPECT_FALSE(parts(chip).remove->isVisible()) << chip->tag().displayName.toStdString();
    }
    // The path lists the ancestors first and the tag last, giving nature › water › Lake. A tag
    // without ancestors shows just its name.
    EXPECT_EQ(chipNamed(QStringLiteral("Lake"))->toolTip(),
              PlainText::toolTip(PlainText::path({QStringLiteral("nature"), QStringLiteral("water"), QStringLiteral("Lake")}, QStringLiteral(" \u203A "))));
    EXPECT_EQ(chipNamed(QStringLiteral("Beach"))->toolTip(), PlainText::toolTip(PlainText::name(QStringLiteral("Beach"))));
}

TEST_F(TagChipFlowTest, PartialChipsAreFaintAndDashedCommonOnesAreTinted)
{
    // The same tag in both groups (two flows) so that only the group differs.
    TagChipFlow other(&keyColor);
    flow.setContent({beach}, {}, {}, true, true);
    other.setContent({}, {beach}, {}, true, true);
    TagChip* common = flow.findChild<TagChip*>();
    TagChip* partial = other.findChild<TagChip*>();
    ASSERT_TRUE(common && partial);
    const QColor color = keyColor(beach.canonicalKey);

    EXPECT_EQ(parts(common).dot->color(), color);
    EXPECT_EQ(parts(common).dot->opacity(), 1.0);
    // A common chip is filled with its tag's own colour at 16% opacity, while a partial one takes
    // a neutral fill from the palette and leaves the colour to its dot.
    EXPECT_EQ(common->fillColor(), Appearance::withOpacity(color, 0.16));
    EXPECT_FALSE(common->borderPen());

    EXPECT_EQ(parts(partial).dot->color(), color);
    EXPECT_EQ(parts(partial).dot->opacity(), 0.5);
    EXPECT_EQ(partial->fillColor(), Appearance::quaternary(partial->palette()));
    const auto border = partial->borderPen();
    // The pen is optional, so this must hold before it is dereferenced below.
    ASSERT_TRUE(border);
    EXPECT_EQ(border->widthF(), 1.0);
    // Dash lengths count in pen widths, so at width 1 this means 3 pixels drawn and 2 left open.
    // The flat cap keeps that true: a square cap would add half a width at each end and turn it
    // into 4 and 1.
    EXPECT_EQ(border->dashPattern(), QList<qreal>({3, 2}));
    EXPECT_EQ(border->dashOffset(), 0.0);
    EXPECT_EQ(border->capStyle(), Qt::FlatCap);
    EXPECT_EQ(border->joinStyle(), Qt::MiterJoin);
    EXPECT_EQ(border->miterLimit(), 10.0);
    EXPECT_EQ(border->color(), Appearance::tertiary(partial->palette()));
}

TEST_F(TagChipFlowTest, ShowsOnlyTheGroupsThatHoldTags)
{
    // Looked up before any content is set: the group and its label exist from the start and are
    // only shown or hidden later.
    auto* partialGroup = flow.findChild<QWidget*>(QStringLiteral("partialTagGroup"));
    auto* label = flow.findChild<QLabel*>(QStringLiteral("partialTagLabel"));
    ASSERT_TRUE(partialGroup && label);

    flow.setContent({}, {dog, beach}, {}, true, true);
    // Applies the new geometry now; otherwise the positions below would be stale until the event
    // loop handled the layout request.
    flow.layout()->activate();
    EXPECT_FALSE(flow.commonChips()->isVisible());
    EXPECT_TRUE(partialGroup->isVisible());
    EXPECT_EQ(partialGroup->y(), 0); // no room kept for the empty group
    EXPECT_EQ(label->text(), QStringLiteral("On some clips"));
    EXPECT_EQ(label->y(), 0);
    // Dog stays before Beach, so the flow shows tags in the order given and leaves sorting to its
    // caller.
    EXPECT_EQ(names(flow.partialChips()), QStringList({QStringLiteral("Dog"), QStringLiteral("Beach")}));

    flow.setContent({beach}, {dog}, {}, true, true);
    flow.layout()->activate();
    EXPECT_TRUE(flow.commonChips()->isVisible());
    EXPECT_EQ(flow.commonChips()->y(), 0);
    // bottom() is y + height - 1, the last row inside the widget, so a greater y means that the
    // groups do not overlap.
    EXPECT_GT(partialGroup->y(), flow.commonChips()->geometry().bottom());

    flow.setContent({beach}, {}, {}, false, true);
    EXPECT_FALSE(partialGroup->isVisible());

    flow.setContent({}, {}, {}, false, true);
    EXPECT_FALSE(flow.commonChips()->isVisible());
    EXPECT_FALSE(partialGroup->isVisible());
    EXPECT_TRUE(flow.commonChips()->chips().isEmpty());
    EXPECT_TRUE(flow.partialChips()->chips().isEmpty());
    // The null receiver delivers pending deletes for all objects. processEvents() would not do, as
    // it leaves deferred deletes alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(flow.findChildren<TagChip*>().isEmpty());
}

TEST_F(TagChipFlowTest, ChipsFollowTheirTagsByIdAcrossUpdates)
{
    flow.setContent({beach, dog}, {}, {}, false, true);
    TagChip* dogChip = chipNamed(QStringLiteral("Dog"));
    hover(dogChip);
    // The copy keeps the id, so only the name differs and the flow has to treat it as the same
    // tag.
    TagSuggestion renamed = dog;
    renamed.displayName = QStringLiteral("Dogs");
    // One update does three things: Dog is renamed and moves from second to first, Beach leaves,
    // and Lake arrives.
    flow.setContent({renamed, lake}, {}, {}, false, true);
    EXPECT_EQ(names(flow.commonChips()), QStringList({QStringLiteral("Dogs"), QStringLiteral("Lake")}));
    EXPECT_EQ(chipNamed(QStringLiteral("Dogs")), dogChip);
    EXPECT_TRUE(dogChip->isHovering());
    EXPECT_TRUE(parts(dogChip).remove->isVisible());
    EXPECT_EQ(parts(dogChip).name->text(), PlainText::name(QStringLiteral("Dogs")));
    EXPECT_EQ(parts(dogChip).remove->accessibleName(), QStringLiteral("Remove tag Dogs"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chipNamed(QStringLiteral("Beach")));
}

TEST_F(TagChipFlowTest, AChipMayLeaveWhileItsOwnRemoveClickIsHandled)
{
    // The editor drops a removed tag at once, from inside the click.
    flow.setContent({beach, dog}, {}, {}, false, true);
    // The connection is direct, so setContent drops the chip while its button's click is still on
    // the call stack; deleting it at once would destroy an object in use. Had the wrong tag been
    // sent, the list would become empty and the names check would fail.
    QObject::connect(&flow, &TagChipFlow::removeRequested, &flow, [this](const TagSuggestion& removed) {
        flow.setContent(removed.id == dog.id ? QList<TagSuggestion>{beach} : QList<TagSuggestion>{}, {}, {}, false, true);
    });
    TagChip* chip = chipNamed(QStringLiteral("Dog"));
    hover(chip);
    QTest::mouseClick(parts(chip).remove, Qt::LeftButton);
    EXPECT_EQ(names(flow.commonChips()), QStringList({QStringLiteral("Beach")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chipNamed(QStringLiteral("Dog")));
}

TEST_F(TagChipFlowTest, WrapsChipsAndGivesAnOverWideChipALineOfItsOwn)
{
    const TagSuggestion a = sampleTag(QStringLiteral("A"));
    const TagSuggestion b = sampleTag(QStringLiteral("B"));
    const TagSuggestion longName = sampleTag(QString(80, QLatin1Char('w')));
    flow.setFixedWidth(200);
    flow.setContent({a, longName, b}, {}, {}, false, true);
    flow.resize(200, flow.heightForWidth(200));
    flow.layout()->activate();
    // The inner layout comes second, because it wraps chips within the width that the outer one
    // has just assigned.
    flow.commonChips()->layout()->activate();
    const QList<TagChip*> chips = flow.commonChips()->chips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0]->pos(), QPoint(0, 0));
    EXPECT_EQ(chips[1]->x(), 0);
    // Lines are 6 pixels apart: with chips of height h the second line starts at h + 6 and the
    // third at 2h + 12.
    EXPECT_EQ(chips[1]->y(), chips[0]->height() + 6);
    EXPECT_EQ(chips[1]->width(), chips[1]->sizeHint().width()); // never squeezed
    EXPECT_GT(chips[1]->width(), 200);
    EXPECT_EQ(chips[2]->x(), 0);
    EXPECT_EQ(chips[2]->y(), chips[1]->y() + chips[1]->height() + 6);
    // The long name is cut in its middle to the chip's widest, so it fits an inspector.
    const QString shown = parts(chips[1]).name->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // U+2068 and U+2069 isolate the name's text direction, and they must still enclose the name
    // after it has been shortened.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\u2068w")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("w\u2069")));
    EXPECT_LE(parts(chips[1]).name->sizeHint().width(), TagChip::maximumNameWidth + 4);
    EXPECT_LT(chips[1]->sizeHint().width(), 288) << "wider than the inspector's column";
    // Only the visible text is cut; a screen reader still gets all 80 letters.
    EXPECT_EQ(chips[1]->accessibleName(), longName.displayName);
}

TEST(TagChipOrder, InsertsByPlainNameOrderKeepingEqualNamesInPlace)
{
    const TagSuggestion first = sampleTag(QStringLiteral("Beach"));
    const TagSuggestion second = sampleTag(QStringLiteral("Beach"));
    // The same word in two encodings: é as one code point, and as e followed by a combining
    // accent. A comparison of raw code units would put them in a fixed order instead of treating
    // them as equal.
    const TagSuggestion composed = sampleTag(QStringLiteral("Caf\u00e9"));
    const TagSuggestion decomposed = sampleTag(QStringLiteral("Cafe\u0301"));
    const struct {
        QList<TagSuggestion> before;
        TagSuggestion added;
        QList<TagSuggestion> after;
    } cases[] = {
        {{sampleTag(QStringLiteral("apple")), sampleTag(QStringLiteral("Zebra"))}, first, {}},
        {{first}, second, {first, second}},
        {{decomposed}, composed, {decomposed, composed}}, // canonically equal names
        {{}, first, {first}},
    };
    // The first case by names: Beach, Zebra, apple (capitals first, no locale).
    {
        QList<TagSuggestion> tags = cases[0].before;
        TagChipFlow::insertInNameOrder(tags, cases[0].added);
        QStringList shown;
        for (const TagSuggestion& t : tags)
            shown.append(t.displayName);
        // Code points decide: B is 66, Z is 90 and a is 97.
        EXPECT_EQ(shown, QStringList({QStringLiteral("Beach"), QStringLiteral("Zebra"), QStringLiteral("apple")}));
    }
    // Starts at 1 because case 0 has no expected list; its tags are built inline and were checked
    // by name above.
    for (std::size_t i = 1; i < std::size(cases); ++i) {
        QList<TagSuggestion> tags = cases[i].before;
        TagChipFlow::insertInNameOrder(tags, cases[i].added);
        EXPECT_EQ(tags, cases[i].after) << "case " << i;
    }
    // An unsorted list (as a reload may leave it) comes out sorted, stably.
    QList<TagSuggestion> tags{sampleTag(QStringLiteral("b")), first, sampleTag(QStringLiteral("\u00c9t\u00e9"))};
    // É is code point 201 and so sorts after b at 98. The added tag goes behind the equal name
    // already there, which the last two checks confirm.
    TagChipFlow::insertInNameOrder(tags, second);
    QStringList shown;
    for (const TagSuggestion& t : tags)
        shown.append(t.displayName);
    EXPECT_EQ(shown, QStringList({QStringLiteral("Beach"), QStringLiteral("Beach"), QStringLiteral("b"), QStringLiteral("\u00c9t\u00e9")}));
    EXPECT_EQ(tags[0], first);
    EXPECT_EQ(tags[1], second);
}

} // namespace
} // namespace vt
