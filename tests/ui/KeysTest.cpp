// The keyboard alone: Tab in the reading order of each screen and never on the page itself, Return and Space
// on the focused button, the arrows in the all-apps grid, Escape and Ctrl+W on the settings, and a lazily
// built list that keeps the card with the keys when the page scrolls away from it.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/AppleWords.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/screens/EntryDetail.h"
#include "app/ui/screens/Pieces.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/SettingsView.h"
#include "app/ui/shell/Sidebar.h"
#include "support/DemoWindow.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

// Presses Tab, or Shift+Tab, where the keys are; gives where they are then.
QWidget* tab(bool forward = true) {
    // Gives null when nothing has the keys, so a walk that loses them fails its comparison instead
    // of sending a key to no widget.
    QWidget* at = QApplication::focusWidget();
    if (at == nullptr) return nullptr;
    // Qt delivers Shift+Tab as a key of its own, Key_Backtab, with Shift still held, so the way
    // back sends that.
    if (forward)
        QTest::keyClick(at, Qt::Key_Tab);
    else
        QTest::keyClick(at, Qt::Key_Backtab, Qt::ShiftModifier);
    return QApplication::focusWidget();
}

// A widget that is not a stop, or a null one, gives -1, which sorts before all real stops. A check
// that an index is greater than an earlier one therefore also proves that the widget is a stop.
std::ptrdiff_t indexOf(const std::vector<QWidget*>& stops, const QWidget* widget) {
    const auto at = std::find(stops.begin(), stops.end(), widget);
    return at == stops.end() ? -1 : at - stops.begin();
}

// The "Apple's own words" link shown inside a widget.
QWidget* appleLink(QWidget* in) {
    // Visibility is tested because hidden widgets are found too. The null given when there is no
    // match turns into -1 in indexOf.
    for (LinkButton* link : in->findChildren<LinkButton*>())
        if (link->isVisible() && link->text() == QString::fromUtf8("Apple’s own words")) return link;
    return nullptr;
}

// The base class supplies the model, the view and show() that the tests below use without
// declaring them.
class Keyboard : public DemoWindow {
  protected:
    Keyboard() : DemoWindow(true) {}
};

// MARK: Tab

TEST_F(Keyboard, TabGoesThroughAnAppsDetailInReadingOrderAndBack) {
    const Entry& app = model.needing().front();
    // The entry is opened from All apps, so it has to be an app.
    ASSERT_TRUE(app.app.has_value());
    show(Pane::allApps, app.id);
    EntryDetail* detail = nullptr;
    // A detail page that is hidden may be found as well, so the visible one is picked.
    for (EntryDetail* page : view.findChildren<EntryDetail*>())
        if (page->isVisible()) detail = page;
    ASSERT_NE(detail, nullptr);
    // With an empty list the loops below would pass without checking anything.
    ASSERT_FALSE(detail->pieces()->rowViews().empty());
    ASSERT_FALSE(detail->actionButtons().empty());

    // This list is the expected order. The comparisons below check it against the layout, and the
    // walk at the end checks real key presses against it.
    const std::vector<QWidget*> stops = tabStops(&view);
    const auto back = indexOf(stops, detail->backLink());
    const auto apple = indexOf(stops, appleLink(detail));
    EXPECT_EQ(indexOf(stops, view.sidebar()), 0) << "the sidebar first, at the window's left";
    EXPECT_LT(indexOf(stops, view.findChild<QWidget*>("Read again")), back) << "the toolbar over the page";
    ASSERT_GE(back, 0);
    // Carried through both loops, so the order is strict across the border between pieces and
    // actions too; a button that is not a stop gives -1 and fails.
    std::ptrdiff_t last = back;
    for (PieceRowView* row : detail->pieces()->rowViews()) {
        EXPECT_GT(indexOf(stops, row->button()), last) << "the pieces, top to bottom";
        last = indexOf(stops, row->button());
    }
    for (QAbstractButton* action : detail->actionButtons()) {
        EXPECT_GT(indexOf(stops, action), last) << "the actions, left to right, under the pieces";
        last = indexOf(stops, action);
    }
    EXPECT_GT(apple, last) << "Apple's line at the bottom comes last";

    // The keys go that way, one Tab after another, and Shift+Tab goes back.
    detail->backLink()->setFocus(Qt::TabFocusReason);
    // Signed, like the indexes it is combined with. The remainder wraps the walk: with 10 stops
    // and the back link at 4, step 1 expects stop 5, step 6 expects stop 0 and step 10 is at 4
    // again.
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    for (std::ptrdiff_t step = 1; step <= count; ++step)
        ASSERT_EQ(tab(), stops[static_cast<std::size_t>((back + step) % count)]) << "step " << step;
    EXPECT_EQ(QApplication::focusWidget(), detail->backLink()) << "round the window and back";
    // The sidebar and the toolbar stand before the back link, so there is a stop at back - 1.
    EXPECT_EQ(tab(false), stops[static_cast<std::size_t>(back - 1)]);
}

TEST_F(Keyboard, AllAppsSearchComesBeforeTheToolbarButtonsToItsRight) {
    show(Pane::allApps);
    auto* allApps = qobject_cast<AllAppsView*>(view.currentScreen());
    ASSERT_NE(allApps, nullptr);
    ASSERT_TRUE(allApps->searchField()->isVisible());
    const std::vector<QWidget*> stops = tabStops(&view);
    const auto search = indexOf(stops, allApps->searchField());
    // Asserted first, because a search field that is not a stop would give -1 and pass as coming
    // before Report.
    ASSERT_GE(search, 0);
    EXPECT_LT(search, indexOf(stops, view.findChild<QWidget*>("Report")));
    EXPECT_LT(indexOf(stops, view.findChild<QWidget*>("Report")),
              indexOf(stops, view.findChild<QWidget*>("Read again")));
    allApps->searchField()->setFocus(Qt::TabFocusReason);
    // A real Tab shows that Report comes directly after the field, where the indexes alone show
    // that it comes somewhere later.
    EXPECT_EQ(tab(), view.findChild<QWidget*>("Report"));
}

TEST_F(Keyboard, TheOverviewsLanesComeBeforeApplesLineAndNoPageIsAStop) {
    show(Pane::overview);
    const std::vector<QWidget*> stops = tabStops(&view);
    const auto apple = indexOf(stops, appleLink(view.currentScreen()));
    ASSERT_GE(apple, 0);
    auto* crossing = view.currentScreen()->findChild<CrossingView*>();
    ASSERT_NE(crossing, nullptr);
    // Starting at -1 lets the first lane stand at any index, while a lane that is not a stop, also
    // -1, fails the strict comparison.
    std::ptrdiff_t last = -1;
    for (CrossingRow* row : crossing->rows()) {
        const auto at = indexOf(stops, row->button());
        EXPECT_GT(at, last) << "the lanes top to bottom";
        last = at;
    }
    EXPECT_LT(last, apple);

    for (Pane pane : {Pane::overview, Pane::allApps, Pane::audio, Pane::copies, Pane::checklist}) {
        show(pane);
        for (QWidget* stop : tabStops(&view)) {
            // The sidebar is exempt because it is a scroll area itself and a wanted stop. The
            // stops are collected again for each pane, since the screen changes with it.
            const bool page = qobject_cast<QAbstractScrollArea*>(stop) != nullptr && stop != view.sidebar();
            EXPECT_FALSE(page) << title(pane).toStdString() << ": a scroll area is a stop";
        }
    }
}

TEST(AppleWordsSheet, TabGoesThroughTheSourcesThenDone) {
    TestModel demo;
    AppModel& model = demo.started();
    AppleWordsSheet sheet(model);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    const std::vector<QWidget*> stops = tabStops(&sheet);
    // At least one source and Done, so the loop below presses Tab at least once.
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops.back(), sheet.findChild<QWidget*>("done")) << "Done at the bottom comes last";
    // The first stop is given the keys directly, which is why the loop starts at 1.
    stops.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i < stops.size(); ++i) EXPECT_EQ(tab(), stops[i]);
}

// MARK: Return and the arrows

TEST(Keys, ReturnAndSpacePressTheFocusedButton) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* padded = new PaddedButton("Read again", false);
    auto* link = new LinkButton("Apple’s own words", Theme::system(12.5));
    auto* toggle = new Toggle("Open at login");
    // The casts give the braced list a single element type, without which the loop could not
    // deduce one.
    for (QWidget* button :
         {static_cast<QWidget*>(padded), static_cast<QWidget*>(link), static_cast<QWidget*>(toggle)})
        layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(padded), static_cast<QAbstractButton*>(link),
          static_cast<QAbstractButton*>(toggle)}) {
        SCOPED_TRACE(button->text().toStdString());
        int clicks = 0;
        QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_EQ(clicks, 1);
        // The keypad's Enter is a different key from Return and arrives with the keypad modifier,
        // so a button that refused all modifiers would miss it.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 2);
        // keyClick sends the press and the release; a button answers Space on the release.
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks, 3);
        QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks, 3) << "Ctrl+Return is not a press";
    }
    // Return, Enter and Space turn the switch on, off and on again, and Ctrl+Return leaves it
    // there.
    EXPECT_TRUE(toggle->isChecked()) << "three presses turn the switch on";
}

TEST_F(Keyboard, ReturnOnAnAllAppsCellOpensItsApp) {
    show(Pane::allApps);
    auto* allApps = qobject_cast<AllAppsView*>(view.currentScreen());
    ASSERT_NE(allApps, nullptr);
    // A copy, since its id is still needed after the press has replaced the grid with the detail
    // page.
    const AppCellContent first = allApps->grid()->cells().front();
    AppCell* cell = allApps->grid()->cellWidget(first.id);
    ASSERT_NE(cell, nullptr);
    cell->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cell, Qt::Key_Return);
    EXPECT_EQ(model.focus(), first.id);
    EXPECT_TRUE(allApps->showsDetail());
}

TEST(AppGrid, TheArrowsLeadByRowsAndColumns) {
    // Eight cells: rows 0-2, 3-5 and 6-7.
    const struct {
        // `at` is the starting cell and `to` the expected one. Where they are equal the arrow has
        // nowhere to go, as with Down from 6 or Up from 1.
        int at;
        Qt::Key key;
        int to;
    } cases[] = {
        {0, Qt::Key_Down, 3},  {3, Qt::Key_Down, 6},  {4, Qt::Key_Down, 7}, {5, Qt::Key_Down, 7},
        {6, Qt::Key_Down, 6},  {7, Qt::Key_Up, 4},    {1, Qt::Key_Up, 1},   {4, Qt::Key_Right, 5},
        {5, Qt::Key_Right, 6}, {7, Qt::Key_Right, 7}, {3, Qt::Key_Left, 2}, {0, Qt::Key_Left, 0},
    };
    // Down adds a row of three, 4 to 7. From 5 the sum, 8, is past the end, but a lower row
    // exists, so the last cell, 7, is taken; 6 is in the last row already and stays. Right and
    // Left run on across row ends, 5 to 6 and 3 to 2.
    for (const auto& c : cases)
        EXPECT_EQ(AppGrid::neighbour(c.at, c.key, 8), c.to) << c.at << " key " << c.key;
    // No value means that the key is not one the grid moves by, as distinct from an arrow that
    // gives back its own cell.
    EXPECT_EQ(AppGrid::neighbour(0, Qt::Key_Home, 8), std::nullopt);
}

TEST_F(Keyboard, TheArrowsMoveTheKeysInTheAllAppsGrid) {
    show(Pane::allApps);
    auto* allApps = qobject_cast<AllAppsView*>(view.currentScreen());
    ASSERT_NE(allApps, nullptr);
    const std::vector<AppCellContent>& cells = allApps->grid()->cells();
    // Nine cells make three full rows, so the moves below, which reach index 7, do not meet a
    // short last row.
    ASSERT_GE(cells.size(), 9u);
    const auto focused = [&] {
        // Gives an empty id when the keys are not on a cell, so a lost focus fails the comparison
        // instead of crashing.
        auto* cell = qobject_cast<AppCell*>(QApplication::focusWidget());
        return cell != nullptr ? cell->content().id : QString();
    };
    allApps->grid()->cellWidget(cells[0].id)->setFocus(Qt::TabFocusReason);
    // Read after the first cell has the keys, since giving them may itself scroll the page.
    const int scroll = allApps->scrollArea()->verticalScrollBar()->value();
    for (const auto& [key, to] : std::vector<std::pair<Qt::Key, std::size_t>>{
             {Qt::Key_Down, 3}, {Qt::Key_Down, 6}, {Qt::Key_Right, 7}, {Qt::Key_Up, 4}, {Qt::Key_Left, 3}}) {
        // Each press goes to the cell reached by the one before, so the keys travel 0, 3, 6, 7, 4,
        // 3.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(focused(), cells[to].id) << "after key " << key;
    }
    // From 3 the first Up reaches 0 and the second has nowhere to go. It still has to be consumed
    // by the grid: a key left unaccepted passes on to the scroll area, which scrolls on arrows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focused(), cells[0].id);
    EXPECT_EQ(allApps->scrollArea()->verticalScrollBar()->value(), scroll)
        << "an arrow at the top scrolls nothing";

    // The last cell, far down, is built and shown when the keys go to it.
    allApps->grid()->focusCell(static_cast<int>(cells.size()) - 1);
    // Checked without waiting, so the cell has to exist and hold the keys by the time focusCell
    // returns.
    EXPECT_EQ(focused(), cells.back().id);
    QWidget* last = QApplication::focusWidget();
    const QRect seen = allApps->scrollArea()->viewport()->rect();
    EXPECT_TRUE(
        seen.contains(QRect(last->mapTo(allApps->scrollArea()->viewport(), QPoint(0, 0)), last->size())));
}

// MARK: the settings and a long list

TEST(Keys, EscapeAndCtrlWCloseTheSettings) {
    TestModel demo;
    AppModel& model = demo.started();
    // The form sits inside a plain top-level window, and it is this window, not the form alone,
    // that the keys must close.
    QWidget window(nullptr, Qt::Window);
    auto* layout = new QVBoxLayout(&window);
    auto* form = new SettingsView(model, &window);
    layout->addWidget(form);
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // The same window is shown again for the second key, so closing has to hide it and not
        // delete it or the form.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The keys are put on a switch inside the form, where a reader's would be when pressing
        // Escape.
        form->findChild<Toggle*>()->setFocus(Qt::TabFocusReason);
        QTest::keySequence(&window, keys);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(Keys, TheCardWithTheKeysStaysWhenThePageScrollsAwayFromIt) {
    TestModel mac{QStringList{}};
    // Sixty apps make a list far longer than the 700-pixel page. Adding 100 keeps the numbers at
    // three digits, Intel100 to Intel159, so order by name is also order by number.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "Intel" + std::to_string(100 + i);
        writeApp(mac.tree, "/Applications/" + name + ".app", "com.example." + name, intelProgram());
    }
    AppModel& model = mac.started();
    ChecklistView view(model);
    view.resize(1100, 700);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    pump(20);
    // The pointer is kept to be compared at the end: a card torn down and built again would not
    // carry the keys over.
    ChecklistCard* first = view.cards().front();
    QAbstractButton* chosen = first->picker()->segments().front();
    chosen->setFocus(Qt::TabFocusReason);

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // The maximum can grow while cards are built and the list takes its new height, so the scroll
    // to the bottom is repeated until the last item has a card, for at most 5000 ms.
    ASSERT_TRUE(waitUntil(
        [&] {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            return view.card(view.shownItems().back().id) != nullptr;
        },
        5000));
    // card() gives null for an item without a built card, so this equality shows both that the
    // first item still has one and that it is the same object.
    EXPECT_EQ(view.card(view.shownItems().front().id), first) << "kept, far above the view";
    EXPECT_TRUE(chosen->hasFocus());
    // The focused card is out of view, so anything that scrolled back to it would leave a value
    // below the maximum.
    EXPECT_EQ(bar->value(), bar->maximum()) << "the page stays where it was scrolled";
}

}  // namespace
}  // namespace ostrelle
