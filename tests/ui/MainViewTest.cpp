// The main window's content: the sidebar's rows and selection, the toolbar across reads, one kept screen per
// section, the sheets bound to their flags, and the wait that settles the rating moment.
#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSplitter>
#include <QTest>

#include "app/model/AppModel.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/Pieces.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/Sidebar.h"
#include "support/Looks.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

// Drives the sidebar and the main window with real mouse and key events and with the model's
// setters, then reads back what each side made of the other's change. The model is the state both
// share: a click has to reach it, and a change made in it has to show in the widgets. Tests start
// from a demo that already has a result or from two apps not yet read, and declare the model
// before the view so that the view goes first. The sheet and rating tests hand the window their
// own callables, so no real sheet opens and the active state can be chosen.
constexpr Pane kAllPanes[] = {Pane::overview, Pane::allApps,  Pane::parts,  Pane::printers, Pane::audio,
                              Pane::helpers,  Pane::services, Pane::copies, Pane::checklist};

// Item rectangles are in viewport coordinates, so the event goes to the viewport and not to the
// list itself. The list needs a size that shows the row, or the point falls outside it.
void click(Sidebar& sidebar, QListWidgetItem* row) {
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, sidebar.visualItemRect(row).center());
}

// MARK: sidebar

TEST(Sidebar, RowsAreGroupedUnderTheirHeadingsWithTheModelsCountsAndDots) {
    TestModel demo;
    AppModel& model = demo.started();
    Sidebar sidebar(model);

    // Headings are items like the rows, so an index here is not a pane's number: nine panes and
    // three headings give twelve texts, and item 1 is the heading APPS. Rows are otherwise looked
    // up by pane with row().
    QStringList rows;
    for (int i = 0; i < sidebar.count(); ++i) rows << sidebar.item(i)->text();
    EXPECT_EQ(rows, (QStringList{"Overview", "APPS", "All apps", "Parts inside apps", "ADD-ONS",
                                 "Printers and scanners", "Audio plug-ins", "Helpers", "Background services",
                                 "ALSO", "Copies", "Checklist"}));

    bool someDot = false;
    // Expected values come from the model and not from fixed numbers, so the test holds whatever
    // the demo contains.
    for (Pane pane : kAllPanes) {
        SCOPED_TRACE(title(pane).toStdString());
        const QListWidgetItem* row = sidebar.row(pane);
        ASSERT_NE(row, nullptr);
        const auto count = model.count(pane);
        // A pane without a count must leave the role invalid, which is not the same as the text
        // "0". The count is compared as a string because the row stores it as one.
        EXPECT_EQ(row->data(Sidebar::countRole), count ? QVariant(QString::number(*count)) : QVariant());
        EXPECT_EQ(row->data(Sidebar::needsYouRole).toBool(), model.needsYou(pane));
        // A reader hears the title, the count shown and whether the section needs the user.
        QString heard = title(pane);
        if (count) heard += ", " + QString::number(*count);
        if (model.needsYou(pane)) heard += ", needs you";
        EXPECT_EQ(row->data(Qt::AccessibleTextRole).toString(), heard);
        someDot = someDot || model.needsYou(pane);
    }
    // Without one pane that needs the user, the comparisons in the loop would also pass for a
    // sidebar that ignores needsYou altogether.
    EXPECT_TRUE(someDot) << "the demo has sections that need the user";
    EXPECT_FALSE(sidebar.row(Pane::overview)->data(Sidebar::countRole).isValid());
    // The checklist counts what is left but never carries the dot.
    const QListWidgetItem* checklist = sidebar.row(Pane::checklist);
    // An item has to be left, since front() on an empty list below would be undefined and the
    // count could not go down by one.
    ASSERT_GT(checklist->data(Sidebar::countRole).toString().toInt(), 0);
    EXPECT_EQ(checklist->data(Qt::AccessibleTextRole).toString(),
              "Checklist, " + checklist->data(Sidebar::countRole).toString());

    // Settling an item lowers the checklist's count at once.
    const int left = checklist->data(Sidebar::countRole).toString().toInt();
    // No event loop runs between this call and the check, so the sidebar has to update within the
    // model's own notification. The row pointer taken before stays in use, so the row must be
    // updated in place and not made anew.
    model.settle(model.leftToDo().front(), QStringLiteral("keeping"));
    EXPECT_EQ(checklist->data(Sidebar::countRole).toString(), QString::number(left - 1));
}

TEST(Sidebar, BeforeAnyReadNoRowHasADotAndOnlyListedSectionsCount) {
    TwoApps mac;
    Sidebar sidebar(*mac.model);
    for (Pane pane : kAllPanes) EXPECT_FALSE(sidebar.row(pane)->data(Sidebar::needsYouRole).toBool());
    // Before a read these two sections already have a list, which is empty and shows "0"; the two
    // checked below have no count at all and leave the role invalid.
    EXPECT_EQ(sidebar.row(Pane::parts)->data(Sidebar::countRole).toString(), "0");
    EXPECT_EQ(sidebar.row(Pane::helpers)->data(Sidebar::countRole).toString(), "0");
    EXPECT_FALSE(sidebar.row(Pane::allApps)->data(Sidebar::countRole).isValid());
    EXPECT_FALSE(sidebar.row(Pane::copies)->data(Sidebar::countRole).isValid());
}

TEST(Sidebar, ChoosingAnotherRowOpensItsSectionWithoutFocusAndTheSameRowChangesNothing) {
    TestModel demo;
    AppModel& model = demo.started();
    Sidebar sidebar(model);
    sidebar.resize(220, 500);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));

    // The selection also follows the model when the section changes without a click. The focus is
    // set after the section so that the click below has something to clear.
    model.setSection(Pane::helpers);
    EXPECT_EQ(sidebar.selectedItems(), QList<QListWidgetItem*>{sidebar.row(Pane::helpers)});
    model.setFocus("/Library/Some.helper");

    click(sidebar, sidebar.row(Pane::copies));
    EXPECT_EQ(model.section(), Pane::copies);
    EXPECT_TRUE(model.focus().isEmpty());

    // A focus is set again on purpose: if a click on the selected row were handled as a change of
    // section, this path would be lost.
    model.setFocus("/Applications/Kept.app");
    click(sidebar, sidebar.row(Pane::copies));
    EXPECT_EQ(model.focus(), "/Applications/Kept.app") << "the selected row keeps the focused entry";

    // A heading is no row to choose, and a Control-click cannot leave the list without a selection.
    click(sidebar, sidebar.item(1));
    // In a Qt list a Control-click can toggle the selected row off, which would leave the model
    // with a section that no row shows.
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      sidebar.visualItemRect(sidebar.row(Pane::copies)).center());
    EXPECT_EQ(model.section(), Pane::copies);
    EXPECT_EQ(sidebar.selectedItems(), QList<QListWidgetItem*>{sidebar.row(Pane::copies)});
    EXPECT_EQ(model.focus(), "/Applications/Kept.app");

    // A real change of row still clears the focus after the ignored clicks, so those did not leave
    // the list deaf to later ones.
    click(sidebar, sidebar.row(Pane::helpers));
    EXPECT_EQ(model.section(), Pane::helpers);
    EXPECT_TRUE(model.focus().isEmpty());
}

// MARK: layout, toolbar and screens

TEST(MainView, KeepsItsMinimumSizeAndTheSidebarWithinItsWidths) {
    TestModel demo;
    MainView view(demo.started());
    view.resize(1240, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.sidebar()->width(), 220);

    view.resize(600, 400);
    // Qt clamps a resize to the widget's minimum, so asking for 600 by 400 ends at 1020 by 680 at
    // once.
    EXPECT_EQ(view.size(), QSize(1020, 680));
    EXPECT_GE(view.sidebar()->width(), 210);

    auto* split = view.findChild<QSplitter*>();
    ASSERT_NE(split, nullptr);
    // The sizes act as shares of the width there is: a third of 1020 would be about 340, and the
    // sidebar's maximum has to hold it at 260.
    split->setSizes({500, 1000});
    EXPECT_EQ(view.sidebar()->width(), 260);
}

TEST(MainView, ToolbarFollowsAReadAndKeepsReportEnabledDuringTheNext) {
    TwoApps mac;
    AppModel& model = *mac.model;
    MainView view(model);
    view.show();
    auto* report = buttonNamed(&view, "Report");
    auto* readAgain = buttonNamed(&view, "Read again");
    // The label is found by its object name, so renaming it in the window makes this null and
    // stops the test at the next check.
    auto* reading = view.findChild<QLabel*>("readingText");
    ASSERT_TRUE(report && readAgain && reading);
    EXPECT_FALSE(report->isEnabled());
    EXPECT_TRUE(readAgain->isEnabled());
    EXPECT_FALSE(reading->isVisible());

    QStringList shown;
    // Qt calls slots in the order they were connected. This one is connected after the window was
    // built, so it records the label as the window's own handlers left it for that step. Using the
    // view as context ends the connection with it.
    QObject::connect(&model, &AppModel::progressChanged, &view,
                     [&] { shown << (reading->isVisible() ? reading->text() : QStringLiteral("hidden")); });
    readAgain->click();
    // Reading is already on when click() returns, before the event loop has run, so a second click
    // cannot start another read in between.
    EXPECT_TRUE(model.reading());
    EXPECT_FALSE(readAgain->isEnabled());
    EXPECT_FALSE(report->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
    // The exact list shows one progress change for each of the two apps, with the label visible
    // both times; a notice sent while it was hidden would appear as "hidden".
    EXPECT_EQ(shown, (QStringList{"Reading 1 of 2", "Reading 2 of 2"}));
    EXPECT_FALSE(reading->isVisible());
    EXPECT_TRUE(report->isEnabled());
    EXPECT_TRUE(readAgain->isEnabled());

    model.read(false);
    EXPECT_FALSE(readAgain->isEnabled());
    // What enables the button is a finished result, not the absence of a read: during the first
    // read there was none, during this one the earlier one remains.
    EXPECT_TRUE(report->isEnabled()) << "the previous read is still there";
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));

    report->click();
    EXPECT_TRUE(model.showReport());
}

TEST(MainView, TheAllAppsSearchSitsInTheToolbarWhileItsGridShows) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    model.setSection(Pane::allApps);
    // The search is limited to the toolbar's children, so a field placed in the screen itself
    // would not satisfy the test.
    auto* field = view.findChild<QWidget*>("toolbar")->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Find an app");
    EXPECT_TRUE(field->isVisible());
    // Text is typed first, or the empty field checked after leaving would prove nothing. The
    // field's pointer is used again after the change, so the field has to be hidden and not
    // deleted.
    QTest::keyClicks(field, "way");
    model.setSection(Pane::overview);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(field->text().isEmpty()) << "leaving the section clears the search";
}

TEST(MainView, EachSectionHasOneScreenKeptForItAndGivesItsTitle) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    QWidget* overview = view.currentScreen();
    EXPECT_EQ(view.windowTitle(), "Overview");

    model.setSection(Pane::helpers);
    QWidget* helpers = view.currentScreen();
    EXPECT_EQ(view.windowTitle(), "Helpers");
    model.setSection(Pane::copies);
    QWidget* copies = view.currentScreen();
    EXPECT_EQ(view.windowTitle(), "Copies");
    EXPECT_NE(helpers, overview);
    EXPECT_NE(copies, helpers);

    model.setSection(Pane::helpers);
    // All the screens are still alive here, so an equal address means the same widget and not a
    // new one at a reused place.
    EXPECT_EQ(view.currentScreen(), helpers) << "a screen is made once and kept";
    model.setSection(Pane::overview);
    EXPECT_EQ(view.currentScreen(), overview);
}

TEST(MainView, AllAppsIsMadeWhileIdleOnceThereIsAResultSoItsFirstOpenOnlyShowsIt) {
    TestModel demo;
    AppModel& model = demo.started();
    ASSERT_TRUE(model.result());
    MainView view(model);
    view.resize(1240, 760);
    // A read is run to its end while the window is hidden. The pump that follows gives idle work
    // its chance, so finding no screen means that none was scheduled and not merely that it was
    // early.
    model.read(false);
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 10000));
    pump(50);
    EXPECT_EQ(view.findChild<AllAppsView*>(), nullptr) << "nothing is made ahead for a window not shown";
    view.show();
    EXPECT_EQ(view.findChild<AllAppsView*>(), nullptr) << "nothing is made ahead at once";

    AllAppsView* allApps = nullptr;
    // Finding the screen is not enough, as it may exist before its grid is filled; the wait ends
    // when both are there. The pointer is kept for the checks below.
    const auto made = [&] {
        allApps = view.findChild<AllAppsView*>();
        return allApps != nullptr && !allApps->grid()->cells().empty();
    };
    ASSERT_TRUE(waitUntil(made, 10000));
    EXPECT_EQ(view.windowTitle(), "Overview");
    EXPECT_FALSE(allApps->isVisible());
    EXPECT_EQ(allApps->size(), view.currentScreen()->size()) << "made at the size it shows at";
    // The cells are copied before the section opens, so the last check can tell whether opening it
    // rebuilt them with other content.
    const std::vector<AppCellContent> cells = allApps->grid()->cells();
    EXPECT_EQ(cells.size(), AllAppsView::cells(model, QString()).size()) << "every cell, made while idle";

    model.setSection(Pane::allApps);
    EXPECT_EQ(view.currentScreen(), allApps) << "the screen made ahead is the one shown";
    EXPECT_EQ(allApps->grid()->cells(), cells);
}

// What the window shows on screen now: its backing store, as painted so far.
QImage onScreen(QWidget& view) {
    pump(60);
    return view.screen()->grabWindow(view.winId()).toImage();
}

TEST(MainView, TheInspectorsGroundReachesUpUnderTheToolbar) {
    TestModel demo;
    AppModel& model = demo.started();
    // The look is set before the window is built, because the colours read from the screen are
    // compared with values resolved for kDay.
    InLook day(false);
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QWidget* toolbar = view.findChild<QWidget*>("toolbar");
    ASSERT_NE(toolbar, nullptr);
    const QColor ground = Theme::ground.resolve(kDay);

    model.setSection(Pane::allApps);
    // An entry in focus is what brings up the inspector; without it the section shows its grid.
    model.setFocus(model.appEntries().front().id);
    for (const QSize size : {QSize(1240, 760), QSize(1020, 680)}) {
        SCOPED_TRACE(size.width());
        view.resize(size);
        const QImage image = onScreen(view);
        auto* inspector = view.currentScreen()->findChild<Inspector*>();
        ASSERT_NE(inspector, nullptr);
        ASSERT_TRUE(inspector->isVisible());
        // Both rectangles are mapped to the window's coordinates, the ones the grabbed image is
        // read in.
        const QRect at(inspector->mapTo(&view, QPoint(0, 0)), inspector->size());
        const QRect bar(toolbar->mapTo(&view, QPoint(0, 0)), toolbar->size());
        // QRect::bottom() is the last row inside the rectangle, so the widget right below starts
        // at bottom() + 1.
        ASSERT_EQ(at.top(), bar.bottom() + 1) << "the inspector stands right under the toolbar";
        // Thirty points in is clear of the hairline, which is the inspector's leftmost column.
        const QColor tint = image.pixelColor(at.left() + 30, at.top() + 4);
        const QColor hairline = image.pixelColor(at.left(), at.top() + 4);
        // If the tint equalled the ground, the comparisons under the toolbar would pass with
        // nothing drawn there.
        ASSERT_NE(tint, ground);
        for (const int y : {bar.top(), bar.center().y(), bar.bottom()}) {
            SCOPED_TRACE(y);
            EXPECT_EQ(image.pixelColor(at.left() + 30, y), tint) << "the tint goes on under the toolbar";
            EXPECT_EQ(image.pixelColor(at.left(), y), hairline) << "and so does its hairline";
            EXPECT_EQ(image.pixelColor(at.left() - 30, y), ground) << "only over the inspector's column";
        }
    }

    // Back on the grid, the toolbar stands on the ground alone.
    const int x = view.width() - 240;
    // Clearing the focus closes the inspector. The window is still 1020 wide from the last pass,
    // so x is 780, and row 2 lies within the toolbar.
    model.setFocus(QString());
    EXPECT_EQ(onScreen(view).pixelColor(x, 2), ground);
    // So it does over an add-on's page, which has no inspector.
    ASSERT_FALSE(model.addOnEntries().empty());
    model.open(model.addOnEntries().front());
    EXPECT_EQ(view.currentScreen()->findChild<Inspector*>(), nullptr);
    EXPECT_EQ(onScreen(view).pixelColor(x, 2), ground);
}

// MARK: sheets

// Plain dialogs in place of the real sheets, remembering which were asked for.
struct TestSheets {
    // Kept in the order asked for, so a test can tell both which sheet came and that no other was
    // requested.
    std::vector<Sheet> made;
    MainView::SheetMaker maker() {
        // The callable holds a pointer to this object, so the object must outlive the window that
        // keeps the callable. Each dialog gets the window as parent, which then owns it.
        return [this](Sheet sheet, AppModel&, QWidget* parent) -> QDialog* {
            made.push_back(sheet);
            auto* dialog = new QDialog(parent);
            dialog->resize(300, 200);
            return dialog;
        };
    }
};

// The window is made by show() and not in the set-up, so a test can raise flags before the window
// exists or after. Members go in reverse order, and TearDown drops the window earlier still, while
// the model and the maker it uses are alive.
class MainViewSheets : public ::testing::Test {
  protected:
    void show() {
        view = std::make_unique<MainView>(model, nullptr, sheets.maker());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();  // a sheet asked for comes once the window is on screen
    }
    void TearDown() override { view.reset(); }

    TestModel demo;
    AppModel& model = demo.started();
    TestSheets sheets;
    std::unique_ptr<MainView> view;
};

TEST_F(MainViewSheets, TheWelcomeIgnoresEscapeAndItsCloseButtonAndClosesWithItsFlag) {
    model.setShowWelcome(true);
    show();
    QDialog* welcome = view->sheet();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(sheets.made, std::vector<Sheet>{Sheet::welcome});
    EXPECT_EQ(welcome->windowModality(), Qt::WindowModal);
    // A QPointer turns null when its dialog is deleted, so it can be asked about after the plain
    // pointer has gone stale.
    QPointer<QDialog> alive = welcome;

    QTest::keyClick(welcome, Qt::Key_Escape);
    // Escape and close() are separate ways out of a dialog and both have to be refused; the pump
    // lets a delayed close show itself.
    welcome->close();
    pump(50);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_TRUE(model.showWelcome());

    model.finishWelcome();
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(view->sheet(), nullptr);
    // An object given to deleteLater() goes only when its event is delivered, and no event loop
    // has run since the close, so the event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull()) << "a closed sheet is not kept";
}

TEST_F(MainViewSheets, ClosingASheetTurnsItsFlagOffAndTheFlagClosesTheSheet) {
    show();
    model.setShowReport(true);
    QDialog* report = view->sheet();
    ASSERT_NE(report, nullptr);
    // The link runs both ways: here the dialog is closed and the flag must follow, while below the
    // flag is cleared and the dialog must follow.
    QTest::keyClick(report, Qt::Key_Escape);
    EXPECT_FALSE(model.showReport());
    EXPECT_EQ(view->sheet(), nullptr);

    model.setShowAppleWords(true);
    QDialog* words = view->sheet();
    ASSERT_NE(words, nullptr);
    model.setShowAppleWords(false);
    EXPECT_FALSE(words->isVisible());
    EXPECT_EQ(sheets.made, (std::vector<Sheet>{Sheet::report, Sheet::appleWords}));
}

TEST_F(MainViewSheets, OneSheetAtATimeAndTheWelcomeFirst) {
    model.setShowReport(true);
    model.setShowWelcome(true);
    // Both flags are already on when the window is built, and the report was raised first, so the
    // welcome comes by rank and not by order.
    show();
    EXPECT_EQ(sheets.made, std::vector<Sheet>{Sheet::welcome});
    model.setShowAppleWords(true);
    EXPECT_EQ(sheets.made, std::vector<Sheet>{Sheet::welcome}) << "asked for while the welcome shows";

    model.finishWelcome();
    // The next sheet comes through the event loop after the previous one has closed, hence the
    // wait. The report flag stayed on while it waited its turn.
    ASSERT_TRUE(waitUntil([&] { return sheets.made.size() == 2; }, 2000));
    EXPECT_EQ(sheets.made.back(), Sheet::report);
    // Rejecting the report clears its own flag only, which lets the third sheet, asked for during
    // the welcome, come up.
    view->sheet()->reject();
    ASSERT_TRUE(waitUntil([&] { return sheets.made.size() == 3; }, 2000));
    EXPECT_EQ(sheets.made.back(), Sheet::appleWords);
    EXPECT_FALSE(model.showReport());
    EXPECT_TRUE(model.showAppleWords());
}

// MARK: rating

// A rating wait short enough for tests and long beside the event loop's steps.
constexpr int kRatingWait = 400;

TEST(MainViewRating, ThePendingRatingMomentSettlesAfterTheWaitOnlyWhenActiveWithNoSheet) {
    struct Case {
        const char* name;
        bool reportOpen;
        bool active;
        bool pendingAfter;
    };
    const Case cases[] = {
        {"active, no sheet", false, true, false},
        {"report open", true, true, true},
        {"in the background", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel demo;
        AppModel& model = demo.started();
        // The maker returns no dialog, so in the "report open" case it is the model's flag alone
        // that holds the rating back. The last argument stands in for the application's active
        // state.
        MainView view(
            model, nullptr, [](Sheet, AppModel&, QWidget*) -> QDialog* { return nullptr; },
            [&] { return c.active; });
        EXPECT_EQ(view.ratingWait(), 2000) << "two seconds unless a test shortens it";
        view.setRatingWait(kRatingWait);
        view.show();
        model.setShowReport(c.reportOpen);
        // The clock starts before the flag is set, so it reads at least as long as the window has
        // waited. If a slow machine passes 400 ms, the early check is left out and not failed.
        QElapsedTimer since;
        since.start();
        model.setRatingPending(true);
        pump(kRatingWait / 2);
        if (since.elapsed() < kRatingWait) {
            EXPECT_TRUE(model.ratingPending()) << "not before the wait";
        }
        if (c.pendingAfter) {
            // Half the wait has passed, so this brings the total to about 1000 ms, well over the
            // 400 after which the moment would have settled.
            pump(2 * kRatingWait);
            EXPECT_TRUE(model.ratingPending());
        } else {
            EXPECT_TRUE(waitUntil([&] { return !model.ratingPending(); }, 20 * kRatingWait));
        }
    }
}

TEST(MainViewRating, AChangeOfTheFlagStartsTheWaitAgain) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.setRatingWait(kRatingWait);
    view.show();
    // No callable for the active state is given here, so the window uses the application's real
    // one and has to be active for the moment to settle.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(MainView::applicationActive());
    model.setRatingPending(true);
    pump(kRatingWait * 3 / 4);
    QElapsedTimer sinceChange;
    sinceChange.start();
    // At about 300 of 400 ms the flag goes off and on. After 200 more the first wait would be at
    // 500 and over, while the new one is only half done.
    model.setRatingPending(false);
    model.setRatingPending(true);
    pump(kRatingWait / 2);
    // The first wait would have run out by now; the second has not unless the machine stalled.
    if (sinceChange.elapsed() < kRatingWait) {
        EXPECT_TRUE(model.ratingPending()) << "the first wait was cancelled";
    }
    EXPECT_TRUE(waitUntil([&] { return !model.ratingPending(); }, 20 * kRatingWait));
}

}  // namespace
}  // namespace ostrelle
