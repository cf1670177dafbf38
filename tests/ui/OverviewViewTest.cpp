// The overview against the demo, small Mac trees and a read held half-way: its answer, the Rosetta sentence,
// the changes card, the roll's marks and slots, and when the crossing shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "app/ui/look/Theme.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/OverviewView.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

// The pointers belong to the view, so a Shown must not outlive it. Tests take it once and read the
// same widgets again after the model moves on, which also checks that the view updates them in
// place.
struct Shown {
    const TextBlock* answer;
    const TextBlock* rosetta;
    const RollView* roll;
    const CrossingView* crossing;
    const ChangesCard* changes;
};

// The two text blocks share a type and are told apart by object name; the other three are found by
// type alone. findChild gives null when nothing matches, and the tests dereference without
// checking.
Shown parts(const OverviewView& view) {
    return {view.findChild<TextBlock*>("answer"), view.findChild<TextBlock*>("rosetta"),
            view.findChild<RollView*>(), view.findChild<CrossingView*>(), view.findChild<ChangesCard*>()};
}

class OverviewViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Theme::registerFonts(); }
};

TEST_F(OverviewViewTest, TheDemoShowsItsAnswerChangesRollAndCrossing) {
    test::TestModel demo;
    AppModel& model = demo.started();
    OverviewView view(model);
    view.resize(800, 1500);
    view.show();
    // Lets the pending show and layout events run before any visibility or geometry is read.
    QCoreApplication::processEvents();
    const Shown shown = parts(view);

    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    EXPECT_FALSE(shown.answer->text().isEmpty());
    // Qt's accessibility query takes a non-const object, hence the cast. The heading role is what
    // assistive tools are told about the answer.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<TextBlock*>(shown.answer))->role(),
              QAccessible::Heading);
    EXPECT_FALSE(shown.rosetta->isVisible()) << "the demo Mac has Rosetta";
    EXPECT_TRUE(shown.changes->isVisible());
    EXPECT_EQ(shown.changes->lines(), model.changes());

    const auto distinct = model.result()->distinctApps();
    // Guards the next check: if the demo held no copies, a roll that failed to merge them would
    // have the same count and pass unnoticed.
    ASSERT_LT(distinct.size(), model.result()->apps.size()) << "the demo holds copies";
    ASSERT_EQ(shown.roll->apps().size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i)
        EXPECT_EQ(shown.roll->apps()[i].id.toStdString(), distinct[i].record.path);
    EXPECT_EQ(shown.roll->addOns(), model.addOnEntries());
    EXPECT_FALSE(shown.roll->addOns().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_TRUE(shown.crossing->isVisible());
    test::shotsInDayAndNight(view, "overview-demo");

    // Choosing an add-on's mark opens its section with it focused.
    const int printer =
        static_cast<int>(std::find_if(shown.roll->addOns().begin(), shown.roll->addOns().end(),
                                      [](const Entry& e) { return e.addOn->kind == AddOnKind::printer; }) -
                         shown.roll->addOns().begin());
    // When no printer exists, find_if stops at the end and the index equals the list's size, so
    // this fails before the list is indexed out of range.
    ASSERT_LT(printer, static_cast<int>(shown.roll->addOns().size()));
    // Copied before the click, so the focus check does not depend on what the roll holds
    // afterwards.
    const Entry chosen = shown.roll->addOns()[printer];
    // Marks are numbered through the apps first and then the add-ons: with 10 distinct apps, the
    // add-on at index 2 has mark 12.
    const QRectF mark = shown.roll->markRect(static_cast<int>(distinct.size()) + printer);
    QTest::mouseClick(const_cast<RollView*>(shown.roll), Qt::LeftButton, {}, mark.center().toPoint());
    EXPECT_EQ(model.section(), Pane::printers);
    EXPECT_EQ(model.focus(), chosen.id);
}

TEST_F(OverviewViewTest, AnEmptyMacHasItsAnswerAnEmptyRollAndOnlyTheNativeLane) {
    test::TestModel empty{QStringList{}};
    AppModel& model = empty.started();
    OverviewView view(model);
    view.resize(800, 900);
    view.show();
    QCoreApplication::processEvents();
    const Shown shown = parts(view);

    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    // Holds the finished answer apart from the waiting sentence, which the view shows before a
    // result exists.
    EXPECT_NE(shown.answer->text(), "Reading your apps.");
    EXPECT_FALSE(shown.rosetta->isVisible()) << "without Rosetta's folder its state is undetermined";
    EXPECT_FALSE(shown.changes->isVisible());
    EXPECT_TRUE(shown.roll->apps().empty());
    EXPECT_TRUE(shown.roll->addOns().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_TRUE(shown.crossing->isVisible());
    EXPECT_EQ(shown.crossing->rows().size(), 1u);
    test::shotsInDayAndNight(view, "overview-empty");
}

TEST_F(OverviewViewTest, TheRosettaSentenceShowsOnlyWhenRosettaIsCertainlyMissing) {
    // A missing runtime proves nothing by itself. It counts as missing for certain when the folder
    // that would hold it is there; without the folder the state stays undetermined and no sentence
    // shows.
    const struct {
        bool folder, runtime, shown;
    } cases[] = {
        {false, false, false},  // undetermined
        {true, false, true},    // not installed
        {true, true, false},    // installed
    };
    for (const auto& c : cases) {
        // Each case gets its own tree, and the files go in before started() so that the read finds
        // them.
        test::TestModel mac{QStringList{}};
        if (c.folder) mac.tree.folder("/Library/Apple/usr/libexec/oah");
        if (c.runtime) mac.tree.file(std::string(RosettaStatus::runtimePath), test::armProgram());
        AppModel& model = mac.started();
        OverviewView view(model);
        view.show();
        const TextBlock* rosetta = parts(view).rosetta;
        // isVisible also depends on the ancestors, so it could not be true here without
        // view.show() above.
        EXPECT_EQ(rosetta->isVisible(), c.shown) << c.folder << c.runtime;
        EXPECT_EQ(OverviewView::rosettaLine(model).has_value(), c.shown) << c.folder << c.runtime;
        if (c.shown) {
            EXPECT_EQ(rosetta->text(), QString::fromStdString(Known::bundled().answer("noRosetta")));
            EXPECT_TRUE(rosetta->text().startsWith(QStringLiteral("Rosetta isn’t installed")));
        }
    }
}

TEST_F(OverviewViewTest, AReadOfOneAppCountsItInTheSingular) {
    test::HeldAfterOneApp mac;
    AppModel& model = mac.model();
    OverviewView view(model);
    view.show();
    model.finishWelcome();
    // The read is held after its one app, so this count stays put long enough to be checked.
    ASSERT_TRUE(test::waitUntil([&] { return model.progress().done == 1; }, 10000));
    QCoreApplication::processEvents();
    // If the read had already ended, the answer would be the result's and the count below would
    // mean nothing.
    ASSERT_TRUE(model.reading());
    EXPECT_EQ(parts(view).answer->text(), "Reading 1 of 1 app.");
}

TEST_F(OverviewViewTest, BeforeAnyReadItWaitsAndDuringTheFirstItCountsCopiesAndPendingSlots) {
    test::HeldMac mac(true);  // with Rosetta's folder but not its runtime
    AppModel& model = mac.model();
    OverviewView view(model);
    view.resize(800, 900);
    view.show();
    QCoreApplication::processEvents();
    Shown shown = parts(view);

    // The welcome is showing: nothing read yet.
    EXPECT_EQ(shown.answer->text(), "Reading your apps.");
    EXPECT_FALSE(shown.rosetta->isVisible());
    EXPECT_TRUE(shown.roll->apps().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_FALSE(shown.crossing->isVisible());

    model.finishWelcome();
    // The gate holds back the third app, so the read rests at two of three.
    ASSERT_TRUE(test::waitUntil([&] { return model.partial().size() == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), "Reading 2 of 3 apps.");
    EXPECT_EQ(shown.roll->apps().size(), 2u) << "both copies have a mark while reading";
    // Three apps expected less two read leaves one empty slot.
    EXPECT_EQ(shown.roll->pending(), 1);
    EXPECT_TRUE(shown.roll->addOns().empty());
    EXPECT_FALSE(shown.crossing->isVisible());
    test::shotsInDayAndNight(view, "overview-reading");

    mac.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    // Again two marks, but for another reason: three apps are now read, and the two copies share
    // one mark, 3 - 1 = 2.
    EXPECT_EQ(shown.roll->apps().size(), 2u) << "one mark per bundle identifier once read";
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_EQ(shown.roll->addOns(), model.addOnEntries());
    EXPECT_TRUE(shown.crossing->isVisible());
    // The tree lacked the runtime from the start, yet the sentence had to wait for a finished
    // result.
    EXPECT_TRUE(shown.rosetta->isVisible());
    test::shotsInDayAndNight(view, "overview-read");
}

TEST_F(OverviewViewTest, ALaterReadHidesTheCrossingAndKeepsTheHeldRosettaSentence) {
    test::HeldMac mac(true);  // with Rosetta's folder but not its runtime
    AppModel& model = mac.model();
    // Opened before the welcome ends, so the first read runs through without stopping.
    mac.gate.release();
    model.finishWelcome();
    // Not reading is also true before the read begins, so the result is asked for as well.
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading() && model.result(); }, 10000));
    OverviewView view(model);
    view.show();
    Shown shown = parts(view);
    ASSERT_TRUE(shown.rosetta->isVisible());

    // The gate must close before the new read starts, or that read could finish before its
    // half-way state is seen.
    mac.gate.hold();
    model.read(false);
    ASSERT_TRUE(test::waitUntil([&] { return model.partial().size() == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), "Reading 2 of 3 apps.");
    EXPECT_EQ(shown.roll->apps().size(), 2u);
    EXPECT_EQ(shown.roll->pending(), 1);
    EXPECT_TRUE(shown.roll->addOns().empty()) << "no add-ons while a read runs";
    EXPECT_FALSE(shown.crossing->isVisible()) << "the earlier result's crossing is hidden";
    EXPECT_TRUE(shown.rosetta->isVisible()) << "the sentence follows the held result";
}

}  // namespace
}  // namespace ostrelle
