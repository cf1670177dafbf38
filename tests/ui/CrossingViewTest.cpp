// The crossing: each lane's words and button by verdict, rows that follow the report list and update in
// place, the header and lane geometry, one accessible group per row around its button, and the demo's
// colours in day and night.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/look/Controls.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/marks/CrossingView.h"
#include "support/Looks.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using test::LookScope;

// Builds an app entry without reading a disk. The path is made from the name, and the note is
// always "note of " plus the name, which the lane test below compares against. The level defaults
// to needsYou, so a case that needs another level has to say so.
Entry app(const std::string& name, VerdictID verdict, Level level = Level::needsYou) {
    AppItem item;
    item.record.path = "/Applications/" + name + ".app";
    item.record.name = name;
    item.assessment.verdict = verdict;
    item.assessment.level = level;
    item.assessment.laneNote = "note of " + name;
    return Entry(item);
}

// The add-on counterpart of `app`. It sets no lane note, so use it where the note does not matter;
// the kind is what picks the button's words when the verdict is addOnStops.
Entry addOn(const std::string& name, AddOnKind kind, VerdictID verdict, Level level = Level::needsYou) {
    AddOnItem item;
    item.record.kind = kind;
    item.record.path = "/Library/" + name;
    item.record.name = name;
    item.assessment.verdict = verdict;
    item.assessment.level = level;
    return Entry(item);
}

// Title and action are checked together because they vary separately: the addOnStops cases share
// Act::open while their words change with the kind of add-on, and wontOpen and game share both the
// "Open" wording and the action that starts the app.
TEST(CrossingView, ButtonTitleAndActionByVerdict) {
    using Act = CrossingView::Act;
    const struct {
        Entry entry;
        QString title;
        Act act;
    } cases[] = {
        {app("Vellum", VerdictID::partsStop), "See the parts", Act::open},
        {app("Quill", VerdictID::wontOpen), "Open Quill", Act::openApplication},
        {app("Ember Quest", VerdictID::game), "Open Ember Quest", Act::openApplication},
        {addOn("Inkjet", AddOnKind::printer, VerdictID::addOnStops), "Show the driver", Act::open},
        {addOn("Scan", AddOnKind::scanner, VerdictID::addOnStops), "Show the driver", Act::open},
        {addOn("Loop", AddOnKind::audioDriver, VerdictID::addOnStops), "Show the driver", Act::open},
        {addOn("Reverb", AddOnKind::audioUnit, VerdictID::addOnStops), "Show the plug-in", Act::open},
        {addOn("Agent", AddOnKind::launchAgent, VerdictID::addOnStops), "Show it", Act::open},
        {app("Odd", VerdictID::addOnStops), "Show it", Act::open},  // no add-on record
        {app("Relic", VerdictID::alreadyDead, Level::quiet), "Show in Folder", Act::reveal},
        // Lanes that exist only when a list makes these verdicts need the user: the button does what it says.
        {app("Plain", VerdictID::native), "Show in Folder", Act::reveal},
        {app("Murk", VerdictID::cantTell), "Show in Folder", Act::reveal},
    };
    // The entry's name goes into the failure message, since the line number is the same for all
    // the cases in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(CrossingView::actionTitle(c.entry), c.title) << c.entry.name.toStdString();
        EXPECT_EQ(CrossingView::action(c.entry), c.act) << c.entry.name.toStdString();
    }
}

// The count goes by verdict, not by level. In the third case B, C and Q carry the default needsYou
// level and still count, giving A, B, C as 3 apps and Q, P as 2 add-ons; S has another verdict and
// is left out. The cases also cover zero, which takes the plural, and one, which takes the
// singular.
TEST(CrossingView, NativeLaneCountsNativeAppsAndAddOns) {
    const Entry native = app("A", VerdictID::native, Level::fine);
    const Entry nativeAddOn = addOn("P", AddOnKind::audioUnit, VerdictID::native, Level::fine);
    const Entry stops = app("S", VerdictID::wontOpen);
    const struct {
        std::vector<Entry> entries;
        QString name;
    } cases[] = {
        {{}, "0 apps, 0 add-ons"},
        {{native, nativeAddOn, stops}, "1 app, 1 add-on"},
        {{native, app("B", VerdictID::native), app("C", VerdictID::native), stops,
          addOn("Q", AddOnKind::printer, VerdictID::native), nativeAddOn},
         "3 apps, 2 add-ons"},
    };
    for (const auto& c : cases) {
        const CrossingLane lane = CrossingView::nativeLane(c.entries, Known::bundled());
        EXPECT_EQ(lane.name, c.name);
        EXPECT_EQ(lane.kind, "Run natively");
        // The native lane stands for a group and so has no assessment. Code that looks through the
        // rows by verdict must test the optional before reading it, as `rowOf` does further down.
        EXPECT_FALSE(lane.assessment.has_value());
        EXPECT_TRUE(lane.band);
        EXPECT_EQ(lane.note.toStdString(), Known::bundled().lane("native"));
        EXPECT_EQ(lane.actionTitle, "See all apps");
        EXPECT_EQ(lane.noteColor, &Theme::text3);
        EXPECT_EQ(lane.accessibleLabel(), c.name + ". " + lane.note);
    }
    // Guards the note comparison in the loop: were the bundled text missing, an empty note would
    // equal an empty line and the check would prove nothing.
    ASSERT_FALSE(Known::bundled().lane("native").empty());

    // Works on a copy, so the bundled data that other tests share stays as it is. With no "native"
    // line to take the note from, the lane must still be made, with an empty note.
    Known withoutNative = Known::bundled();
    std::erase_if(withoutNative.lanes, [](const Known::Line& line) { return line.id == "native"; });
    EXPECT_EQ(CrossingView::nativeLane({native}, withoutNative).note, QString());
}

TEST(CrossingView, EntryLanePlacesTheNoteByVerdictAndColoursItByLevel) {
    const struct {
        Entry entry;
        double start, span;
        // Compared as a pointer: the lane must refer to the theme's own colour object, which is
        // resolved for day or night later, and not hold a colour already resolved.
        const DynamicColor* color;
    } cases[] = {
        {app("Quill", VerdictID::wontOpen), 0.56, 0.42, &Theme::text},
        {app("Relic", VerdictID::alreadyDead, Level::quiet), 0.06, 0.9, &Theme::text3},
        {app("Vellum", VerdictID::partsStop, Level::fine), 0.56, 0.42, &Theme::text3},
    };
    for (const auto& c : cases) {
        const CrossingLane lane = CrossingView::entryLane(c.entry);
        EXPECT_EQ(lane.key, c.entry.id);
        EXPECT_EQ(lane.name, c.entry.name);
        EXPECT_EQ(lane.kind, c.entry.subtitle);
        EXPECT_EQ(lane.note, "note of " + c.entry.name);
        EXPECT_FALSE(lane.band);
        EXPECT_DOUBLE_EQ(lane.noteStart, c.start);
        EXPECT_DOUBLE_EQ(lane.noteSpan, c.span);
        EXPECT_EQ(lane.noteColor, c.color);
    }
}

// The demo model with a crossing shown on it at 900 by 600, for tests that need real rows and not
// single lanes.
struct DemoCrossing {
    DemoCrossing() : model(demo.started()), view(model) {
        view.resize(900, 600);
        view.show();
    }
    // The order of these members matters. `model` refers to what `demo` started and `view` is
    // built on `model`, so they must be initialised in this order; destruction runs backwards and
    // removes the view before the model it uses.
    test::TestModel demo;
    AppModel& model;
    CrossingView view;
};

TEST(CrossingView, RowsFollowTheReportListAndIgnoreSettling) {
    LookScope scope({false, false}, true);
    DemoCrossing c;
    // The first key is empty because the native lane, which heads the list, belongs to no single
    // entry. After it come the entries that need the user, then the quiet dead ones, in the
    // model's own order.
    std::vector<QString> expected{QString()};
    for (const auto& list : {c.model.needing(), c.model.quietDead()})
        for (const Entry& e : list) expected.push_back(e.id);
    // Requires at least two entries besides the native lane, so that the comparison below has an
    // order to check.
    ASSERT_GT(expected.size(), 2u);
    std::vector<QString> shown;
    for (CrossingRow* row : c.view.rows()) shown.push_back(row->lane().key);
    EXPECT_EQ(shown, expected);

    const Entry first = c.model.needing().front();
    // Settling an entry must not move or remove its lane: it stays at index 1, right after the
    // native lane.
    c.model.settle(first, QStringLiteral("keeping"));
    EXPECT_EQ(c.view.rows()[1]->lane().key, first.id);
}

TEST(CrossingView, ButtonsDoWhatTheySay) {
    LookScope scope({false, false}, true);
    DemoCrossing c;
    std::vector<std::string> opened;
    std::vector<QString> revealed;
    // Replaces the desktop's handlers with ones that record paths, so the clicks below start no
    // program and open no folder window. The lambdas hold references to the local vectors, which
    // is why the former handlers are kept and put back at the end.
    const auto previousDesktop =
        workspace::setHandlers({[](const QUrl&) {}, [&](const QString& path) { revealed.push_back(path); },
                                [&](const std::string& path) { opened.push_back(path); }});

    // Finds the first row with a given verdict, or null. The callers turn null into a failure with
    // a message, so a change in the demo's apps is reported plainly and does not crash the test.
    auto rowOf = [&](VerdictID verdict) -> CrossingRow* {
        for (CrossingRow* row : c.view.rows())
            if (row->lane().assessment && row->lane().assessment->verdict == verdict) return row;
        return nullptr;
    };

    for (CrossingRow* row : c.view.rows()) {
        EXPECT_EQ(row->button()->accessibleName(), row->lane().actionName());
        EXPECT_LE(row->button()->sizeHint().width(), 160) << "a long title is cut short to fit its column";
    }

    // Sets a focus that matches nothing first; otherwise the check that the native lane's button
    // clears the focus would pass on a focus that was empty all along.
    c.model.setFocus(QStringLiteral("/somewhere"));
    c.view.rows().front()->button()->click();
    EXPECT_EQ(c.model.section(), Pane::allApps);
    EXPECT_EQ(c.model.focus(), QString());

    if (CrossingRow* parts = rowOf(VerdictID::partsStop)) {
        // The key is copied before the click because the click changes the model's section and
        // focus, and the row is not relied on afterwards.
        const QString id = parts->lane().key;
        parts->button()->click();
        EXPECT_EQ(c.model.section(), Pane::parts);
        EXPECT_EQ(c.model.focus(), id);
    } else {
        ADD_FAILURE() << "the demo has an app whose parts stop";
    }
    if (CrossingRow* wontOpen = rowOf(VerdictID::wontOpen)) {
        EXPECT_EQ(wontOpen->button()->accessibleName(), "Open " + wontOpen->lane().name);
        wontOpen->button()->click();
        EXPECT_EQ(opened, std::vector<std::string>{wontOpen->lane().key.toStdString()});
    } else {
        ADD_FAILURE() << "the demo has an app that won't open";
    }
    // The revealed path is compared by its end, because it may have a folder in front of the
    // lane's key; the opened path above must equal the key exactly.
    if (CrossingRow* dead = rowOf(VerdictID::alreadyDead)) {
        EXPECT_EQ(dead->button()->text(), "Show in Folder");
        dead->button()->click();
        ASSERT_EQ(revealed.size(), 1u);
        EXPECT_TRUE(revealed.front().endsWith(dead->lane().key));
    } else {
        ADD_FAILURE() << "the demo has an app that is already dead";
    }

    workspace::setHandlers(previousDesktop);
}

// The header's label and the lanes' lines are worked out in different places and must agree at any
// width. The two widths tried are a narrow and a wide one, so a fixed offset that happens to fit
// one of them fails at the other.
TEST(CrossingView, HeaderLabelStandsSixPointsAfterEveryLanesLine) {
    LookScope scope({false, false}, true);
    DemoCrossing c;
    for (int width : {760, 1180}) {
        c.view.resize(width, 900);
        QApplication::processEvents();  // the rows follow the new width
        for (CrossingRow* row : c.view.rows()) {
            // Activates the outer layout before the inner one: the middle gets its size from the
            // row, and only then can it place its note and track. Without this the positions read
            // below could be those of the former width.
            row->layout()->activate();
            row->middle()->layout()->activate();
        }
        // What is left between the 190 wide name column and the 160 wide button column. At 760
        // that is 410, so the label stands at 190 + 229.6 + 6 = 425.6; at 1180 it is 830 and the
        // label stands at 660.8.
        const double middle = width - 190 - 160;
        EXPECT_DOUBLE_EQ(c.view.line28LabelX(), 190 + middle * 0.56 + 6);
        for (CrossingRow* row : c.view.rows()) {
            EXPECT_EQ(row->middle()->width(), middle);
            EXPECT_EQ(row->middle()->mapTo(&c.view, QPoint(0, 0)).x(), 190);
            // Computes the line again from the track's own verdict, band, position and size, so
            // the check covers the geometry the lane really has and not just the header's formula.
            const LaneGeometry g = LaneGeometry::of(row->track()->verdict(), row->track()->band(),
                                                    row->track()->at(), false, row->track()->size());
            EXPECT_DOUBLE_EQ(190 + g.line + 6, c.view.line28LabelX());
            // The note has 6 above it and 30 below, with 70 as the least height: a note 34 high or
            // less gives 70, one 40 high gives 76.
            EXPECT_EQ(row->middle()->height(), std::max(70, 6 + row->noteText()->height() + 30))
                << "a lane is as high as its note needs, whatever room is left over";
            EXPECT_EQ(row->track()->geometry(), row->middle()->rect()) << "the track fills the middle";
            // The note starts 8 after its fraction of the middle, rounded to a whole pixel. At
            // width 760 a start of 0.56 gives 229.6 + 8 = 237.6, so x is 238.
            EXPECT_EQ(row->noteText()->x(), std::lround(row->lane().noteStart * middle + 8));
            EXPECT_EQ(row->noteText()->y(), 6);
            // QRect's bottom() is the last row of pixels inside the rectangle, hence the + 1
            // before the 30 kept free under the note.
            EXPECT_LE(row->noteText()->geometry().bottom() + 1 + 30, row->middle()->height());
        }
        test::shot(c.view, QStringLiteral("crossing-%1").arg(width));
    }
}

TEST(CrossingView, UpdatesRowsInPlaceKeepingDrawnLanes) {
    LookScope scope({false, false}, false);
    DemoCrossing c;
    // Keeps the row pointers themselves. Comparing them later proves that the widgets were reused,
    // which equal lane keys would not.
    const std::vector<CrossingRow*> before = c.view.rows();
    // Lets the drawing finish first. Progress must stand at 1 before the update, so that a lower
    // value afterwards can only come from drawing the lane in again.
    ASSERT_TRUE(test::waitUntil([&] { return before.back()->track()->progress() == 1; }, 3000));

    // The signal is sent by hand with nothing changed in the model, which leaves the view no
    // reason to replace a row.
    emit c.model.resultChanged();
    EXPECT_EQ(c.view.rows(), before) << "the same rows, not new ones";
    for (CrossingRow* row : c.view.rows()) {
        EXPECT_TRUE(row->track()->drawn());
        EXPECT_DOUBLE_EQ(row->track()->progress(), 1) << "already drawn lanes are not drawn in again";
    }
}

TEST(CrossingView, EachRowIsAGroupNamedWithItsLaneHoldingItsButton) {
    LookScope scope({false, false}, true);
    DemoCrossing c;
    for (CrossingRow* row : c.view.rows()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Grouping);
        EXPECT_EQ(iface->text(QAccessible::Name), row->lane().name + ". " + row->lane().note);
        // The button is in the tree under its row, at the index its parent gives it.
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(row->button());
        // Walks the tree upwards, from the button to its column to the row, then down again by
        // index. Assistive technologies go both ways, and the two directions have to agree;
        // indexOfChild gives -1 for an interface that is not a child.
        QAccessibleInterface* column = button->parent();
        EXPECT_EQ(column->child(column->indexOfChild(button)), button);
        EXPECT_EQ(column->parent(), iface);
        EXPECT_GE(iface->indexOfChild(column), 0);
    }
    // Presses the button through its accessible action, with no mouse or key event. It must raise
    // the same clicked signal and lead to the same section as a real click.
    bool pressed = false;
    QObject::connect(c.view.rows().front()->button(), &QAbstractButton::clicked, [&] { pressed = true; });
    QAccessible::queryAccessibleInterface(c.view.rows().front()->button())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(c.model.section(), Pane::allApps);
}

// The text block of `parent` that shows `text`.
TextBlock* textBlock(const QWidget* parent, const QString& text) {
    // Looks through all descendants and takes the first whose whole text matches; null if there is
    // none, so callers check before use.
    for (TextBlock* block : parent->findChildren<TextBlock*>())
        if (block->text() == text) return block;
    return nullptr;
}

TEST(CrossingView, DemoInDayAndNight) {
    for (const Look look : {test::kDay, test::kNight}) {
        SCOPED_TRACE(look.dark ? "night" : "day");
        LookScope scope(look, true);
        test::TestModel demo;
        AppModel& model = demo.started();
        QWidget page;
        // The page is painted in the look's ground colour, because the ink of a text is told apart
        // from exactly that colour. A page left in the default palette would spoil the
        // measurement.
        QPalette palette;
        palette.setColor(QPalette::Window, Theme::ground.resolve(look));
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        auto* crossing = new CrossingView(model, &page);
        // heightForWidth gives a negative number for a widget whose height does not depend on its
        // width; the size hint stands in then.
        page.resize(900, crossing->heightForWidth(900) > 0 ? crossing->heightForWidth(900)
                                                           : crossing->sizeHint().height());
        crossing->resize(page.size());
        page.show();
        // 20 for the header and at least 70 for each lane: three rows need 230 or more.
        EXPECT_GE(crossing->height(), 20 + 70 * int(crossing->rows().size()));

        const QImage image = page.grab().toImage();
        const QColor ground = Theme::ground.resolve(look);
        EXPECT_EQ(image.pixelColor(4, 4), ground) << "left of the header";
        // Each lane's name, kind and note in the look's own colours.
        const auto inkOf = [&](const TextBlock* block) {
            // The picture is of the whole page, so the block's rectangle is mapped to the page's
            // coordinates before its ink is read.
            return test::inkIn(image, QRect(block->mapTo(&page, QPoint(0, 0)), block->size()), ground);
        };
        ASSERT_GT(crossing->rows().size(), 2u);
        for (const CrossingRow* row : crossing->rows()) {
            SCOPED_TRACE(row->lane().name.toStdString());
            const TextBlock* name = textBlock(row, row->lane().name);
            const TextBlock* kind = textBlock(row, row->lane().kind);
            ASSERT_TRUE(name && kind);
            const QColor nameInk = inkOf(name), kindInk = inkOf(kind), noteInk = inkOf(row->noteText());
            EXPECT_TRUE(test::near(nameInk, Theme::text.resolve(look), 24))
                << "name, " << nameInk.name().toStdString();
            EXPECT_TRUE(test::near(kindInk, Theme::text2.resolve(look), 24))
                << "kind, " << kindInk.name().toStdString();
            EXPECT_TRUE(test::near(noteInk, row->lane().noteColor->resolve(look), 24))
                << "note, " << noteInk.name().toStdString();
        }
        test::shot(page, look.dark ? "crossing-night" : "crossing-day");
    }
}

// A Mac with many apps that need the user, its crossing in a scroll area the way the overview holds it.
struct LongCrossing {
    // Far more lanes than a 500 high window can show. With the native lane in front, the crossing
    // has 151 keys.
    static constexpr int kApps = 150;
    LongCrossing() : mac(QStringList{}) {
        for (int i = 0; i < kApps; ++i) {
            // Counting from 1000 keeps the names equally long, Intel1000 to Intel1149, so that
            // sorting them as text and as numbers gives the same order.
            const std::string name = "Intel" + std::to_string(1000 + i);
            test::writeApp(mac.tree, "/Applications/" + name + ".app", "com.example." + name,
                           test::intelProgram());
        }
        AppModel& m = mac.started();
        // Made without a parent: the scroll area takes ownership of the page in setWidget, and the
        // layout makes the crossing a child of the page.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        crossing = new CrossingView(m);
        column->addWidget(crossing);
        column->addStretch(1);
        scrollVertically(area);
        area.setWidget(page);
        area.resize(900, 500);
        area.show();
        QApplication::processEvents();
        // The keys stay out of the lanes: a row that holds them is kept wherever the page goes.
        if (QWidget* keys = QApplication::focusWidget()) keys->clearFocus();
    }
    QScrollBar* bar() { return area.verticalScrollBar(); }
    // Declared before the scroll area so that it is destroyed after it: the crossing inside the
    // area uses this model to the end.
    test::TestModel mac;
    QScrollArea area;
    CrossingView* crossing = nullptr;
};

TEST(CrossingView, ALongListBuildsOnlyTheRowsNearTheViewAndScrollingBuildsTheRest) {
    LookScope scope({false, false}, true);
    LongCrossing c;
    const std::vector<QString> keys = c.crossing->laneKeys();
    ASSERT_EQ(keys.size(), std::size_t(LongCrossing::kApps + 1));
    EXPECT_GT(c.crossing->rows().size(), 1u);
    // Half of 151 is 75, so fewer than 75 rows may exist at once. The bound is loose on purpose:
    // it tells a band of rows from a full list without fixing the band's size.
    EXPECT_LT(c.crossing->rows().size(), keys.size() / 2) << "rows far below the view are not built";
    ASSERT_NE(c.crossing->row(keys.front()), nullptr);
    EXPECT_EQ(c.crossing->row(keys.back()), nullptr);
    // The height must count lanes without a row too, here at least 20 + 70 * 151 = 10590;
    // otherwise the scroll bar could not reach them.
    EXPECT_GE(c.crossing->height(), 20 + 70 * int(keys.size())) << "the crossing is as high as every lane";

    // Heights become exact as lanes are measured; the end of the list is reached all the same.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Reads the maximum anew on each try. Measuring lanes changes the crossing's height,
            // so the end moves and one jump to the first maximum may stop short of it.
            c.bar()->setValue(c.bar()->maximum());
            QApplication::processEvents();
            CrossingRow* last = c.crossing->row(keys.back());
            return last != nullptr && last->isVisible() &&
                   last->mapTo(&c.area, QPoint(0, last->height())).y() <= c.area.height() + 1 &&
                   c.crossing->bandBuilt();
        },
        5000))
        << "the last lane is built and in view once scrolled to, and the rows around it";
    EXPECT_EQ(c.crossing->row(keys.front()), nullptr) << "rows far above the view are let go";
    EXPECT_LT(c.crossing->rows().size(), keys.size() / 2);

    // The rows built stand in the lanes' order, one under the other, with nothing between them.
    const std::vector<CrossingRow*> rows = c.crossing->rows();
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Finds each row's place among the keys and asks for neighbours, so a lane missing from
        // the middle of the band is caught as well as a wrong order.
        const auto before = std::find(keys.begin(), keys.end(), rows[i - 1]->lane().key);
        EXPECT_EQ(before + 1, std::find(keys.begin(), keys.end(), rows[i]->lane().key));
        EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1);
    }

    c.bar()->setValue(0);
    QApplication::processEvents();
    ASSERT_NE(c.crossing->row(keys.front()), nullptr) << "scrolling back builds the first rows again";
    // The first row stands directly under the 20 high header again, so letting rows go and
    // building them anew has not shifted the lanes.
    EXPECT_EQ(c.crossing->row(keys.front())->y(), 20);
}

TEST(CrossingView, AScrollBuildsOnlyTheRowsInViewAndTheRestOfTheBandWhileIdle) {
    LookScope scope({false, false}, true);
    LongCrossing c;
    const std::vector<QString> keys = c.crossing->laneKeys();
    QWidget* viewport = c.area.viewport();
    // Counts the visible rows that begin at or under the viewport's lower edge, which are the ones
    // built ahead of the scrolling.
    const auto builtBelowTheView = [&] {
        int below = 0;
        for (CrossingRow* row : c.crossing->rows())
            if (row->isVisible() && row->mapTo(viewport, QPoint(0, 0)).y() >= viewport->height()) ++below;
        return below;
    };
    const std::vector<CrossingRow*> before = c.crossing->rows();

    // The scroll's own pass builds what comes into view and nothing around it: that is left to the idle passes.
    c.bar()->setValue(c.bar()->maximum() / 2);
    // No events are processed between the scroll and these checks. Running the event loop here
    // would let the idle passes build more rows, and the two stages could not be told apart.
    std::vector<CrossingRow*> made;
    for (CrossingRow* row : c.crossing->rows())
        if (std::find(before.begin(), before.end(), row) == before.end()) made.push_back(row);
    ASSERT_FALSE(made.empty()) << "the lanes that came into view are built at once";
    for (CrossingRow* row : made) {
        // A row is in view when its top is above the viewport's lower edge and its bottom is below
        // the upper one; a row cut by either edge counts.
        const int top = row->mapTo(viewport, QPoint(0, 0)).y();
        EXPECT_LT(top, viewport->height()) << "a row under the view waits for the program to be idle";
        EXPECT_GT(top + row->height(), 0);
    }
    EXPECT_EQ(builtBelowTheView(), 0);
    // waitUntil lets events run, which gives the idle passes their turn.
    ASSERT_TRUE(test::waitUntil([&] { return builtBelowTheView() > 0; }, 3000))
        << "the rest of the band is built while the program is idle";
}

TEST(CrossingView, TheKeysAndAssistiveTechnologiesReachEveryLane) {
    LookScope scope({false, false}, true);
    LongCrossing c;
    const std::vector<QString> keys = c.crossing->laneKeys();
    c.area.activateWindow();
    // A widget has the keyboard focus only while its window is the active one, so the window is
    // made active before the first button takes the focus.
    QApplication::setActiveWindow(&c.area);
    CrossingRow* first = c.crossing->row(keys.front());
    ASSERT_NE(first, nullptr);
    first->button()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->button()->hasFocus());

    // Tab goes from lane to lane in order, scrolling and building rows as it goes, down to the last one.
    std::size_t reached = 0;
    // The limit of 3 * 151 = 453 presses only keeps a failing run from going on for ever. The
    // check inside asks for the next lane at every press, so a good run needs 150.
    for (int presses = 0; presses < 3 * int(keys.size()) && reached + 1 < keys.size(); ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        CrossingRow* row = nullptr;
        // The focus is on a button inside the row, so this climbs through the parents until it
        // meets the row; null means the focus has left the lanes.
        for (QWidget* at = QApplication::focusWidget(); at != nullptr && row == nullptr;
             at = at->parentWidget())
            row = qobject_cast<CrossingRow*>(at);
        ASSERT_NE(row, nullptr) << "the keys stay on the lanes' buttons";
        const auto at = std::size_t(std::find(keys.begin(), keys.end(), row->lane().key) - keys.begin());
        ASSERT_EQ(at, reached + 1) << "the next lane, in order";
        reached = at;
        const QPoint top = row->mapTo(&c.area, QPoint(0, 0));
        EXPECT_TRUE(c.area.rect().intersects(QRect(top, row->size()))) << "the focused lane is in view";
    }
    EXPECT_EQ(reached + 1, keys.size());

    // The lane the keys reached is one element for assistive technologies, and a lane not built yet is built
    // when it is asked for.
    CrossingRow* last = c.crossing->row(keys.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(last)->text(QAccessible::Name),
              last->lane().accessibleLabel());
    // Scrolls to the end first, so that the second lane is far outside the view when it is asked
    // for. No events are processed after `reveal`: the row must be built and visible when the call
    // returns.
    c.bar()->setValue(c.bar()->maximum());
    QApplication::processEvents();
    CrossingRow* revealed = c.crossing->reveal(keys[1]);
    ASSERT_NE(revealed, nullptr);
    EXPECT_EQ(revealed->lane().key, keys[1]);
    EXPECT_TRUE(revealed->isVisible());
}

// A title too long for the button column is cut, and the whole title is the tooltip and begins the accessible
// name; a title that fits is shown whole, with no tooltip.
TEST(CrossingView, ALongButtonTitleIsCutWithTheWholeTitleAsItsTooltip) {
    LookScope scope({false, false}, true);
    const struct {
        Entry entry;
        bool cut;
    } cases[] = {
        {app("Lantern Keeper Deluxe Edition", VerdictID::wontOpen), true},
        {app("Campion Tabulator", VerdictID::game), true},
        {app("Quill", VerdictID::wontOpen), false},
        {app("Vellum", VerdictID::partsStop), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.name.toStdString());
        // A row can stand alone, without a crossing or a model, as long as it is given a lane.
        CrossingRow row(CrossingView::entryLane(c.entry));
        const QString title = CrossingView::actionTitle(c.entry);
        PaddedButton* button = row.button();
        EXPECT_LE(button->sizeHint().width(), 160);
        // The accessible name holds the whole title, and the entry when the title does not name it.
        EXPECT_EQ(button->accessibleName(),
                  title.endsWith(c.entry.name) ? title : title + QStringLiteral(": ") + c.entry.name);
        if (c.cut) {
            EXPECT_NE(button->text(), title);
            // 0x2026 is the single ellipsis character, not three full stops.
            EXPECT_TRUE(button->text().endsWith(QChar(0x2026)));
            EXPECT_EQ(button->toolTip(), title);
        } else {
            EXPECT_EQ(button->text(), title);
            EXPECT_TRUE(button->toolTip().isEmpty());
        }
    }
}

// A name longer than its column wraps over as many lines as it needs and is never cut: the row is as high
// as the name's lines.
TEST(CrossingView, ALongNameWrapsAndIsNeverCut) {
    LookScope scope({false, false}, true);
    const Entry entry =
        app("Northwind Office Suite Professional Deluxe Edition for Teams and Studios", VerdictID::wontOpen);
    QWidget page;
    auto* row = new CrossingRow(CrossingView::entryLane(entry), &page);
    // The row's height is asked for at the same 900 it is then given. A height taken for another
    // width would not match the lines the name wraps into.
    page.resize(900, row->heightForWidth(900));
    row->setGeometry(0, 0, 900, row->heightForWidth(900));
    page.show();
    row->layout()->activate();
    const TextBlock* name = textBlock(row, entry.name);
    ASSERT_NE(name, nullptr);
    // The block must be at least as high as its text needs at its real width, or its last lines
    // would be cut.
    EXPECT_GE(name->height(), name->heightForWidth(name->width()));
    EXPECT_GT(name->height(), 2 * QFontMetrics(Theme::system(14, QFont::DemiBold)).height()) << "it wraps";
    EXPECT_LE(name->mapTo(row, QPoint(0, name->height())).y(), row->height()) << "within the row";
    // The name column is 190 wide with 14 kept free, which leaves 176 for the text; a wider block
    // would mean the name ran on beyond its column and did not wrap within it.
    EXPECT_LE(name->width(), 190 - 14);
}

}  // namespace
}  // namespace ostrelle
