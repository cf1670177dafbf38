// Keyboard focus and deliberate acts: the focus ring on every control that takes the keys (high contrast
// included), clicks that do not take the keys, the wheel that scrolls the page past a pop-up it never
// changes, Ctrl+F into the all-apps search, and typed letters that move only within the sidebar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/model/AppModel.h"
#include "app/model/RatingRecord.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/screens/EntryDetail.h"
#include "app/ui/screens/SectionView.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/SettingsView.h"
#include "app/ui/shell/Sidebar.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

// Drives live widgets with focus changes, clicks, wheel turns and key presses, then reads the
// outcome from the focus widget, the model or a picture grabbed from the window. The picture
// checks go through isAccent, which accentAround and accentIn use to count accent points in a band
// or rectangle. tabTo has to come before a ring is looked for, because the ring belongs to a
// control in an active window. The look is shared by the whole process, so the fixture saves it
// when constructed and puts it back after the test.
class Focus : public ::testing::Test {
  protected:
    // Runs before each test, so install() is called many times in one process; the tests then
    // reach the ring through FocusRing::instance().
    void SetUp() override { FocusRing::install(); }
    // GoogleTest calls this even when a fatal assertion has ended the test body, so a switch to
    // high contrast or night does not leak into the next test.
    void TearDown() override { Appearance::current().setLook(before); }
    // Initialised with the fixture object, before SetUp and the test body, so it holds the look
    // from before any change.
    Look before = Appearance::current().look();
};

// Gives a control the keys as Tab does, in its active window.
void tabTo(QWidget* control) {
    QWidget* window = control->window();
    // In an inactive window setFocus is only remembered and hasFocus() stays false, so the window
    // is activated and waited for first.
    window->activateWindow();
    // A failed ASSERT returns from tabTo, not from the test that called it, so a caller that
    // depends on the focus has to check hasFocus() itself.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    control->setFocus(Qt::TabFocusReason);
    // Lets events queued by the focus change run before the caller looks at the ring or the
    // picture.
    QCoreApplication::processEvents();
}

// Whether a pixel of a picture, at a point in the picture's own coordinates, is the accent colour.
bool isAccent(const QImage& picture, int x, int y) {
    // Asked for anew at each call, so the comparison follows a change of look in the middle of a
    // test.
    const QColor accent = Theme::forest();
    // The picture holds device pixels while x and y are logical: at a ratio of 2, the point (10,
    // 4) reads the pixel (20, 8).
    const double ratio = picture.devicePixelRatio();
    const QColor pixel = picture.pixelColor(int(x * ratio), int(y * ratio));
    // The three channel differences are summed and must stay under 40: a pixel off by 10, 12 and
    // 15 (37) counts, one off by 15 in each channel (45) does not. The slack admits slightly
    // blended edge pixels.
    return std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
               std::abs(pixel.blue() - accent.blue()) <
           40;
}

// How many pixels of a band just around `control` (in its window's picture) are the accent colour.
int accentAround(QWidget* control, int outside, int inside) {
    QWidget* window = control->window();
    // The whole window is grabbed, not the control, because the ring lies outside the control's
    // own rectangle.
    const QImage picture = window->grab().toImage();
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    // `outside` widens the outer edge and `inside` shrinks the hole. With 4 and 0 the band is the
    // 4 pixels just beyond the control, and nothing of the control's own fill is counted.
    const QRect outer = rect.adjusted(-outside, -outside, outside, outside);
    const QRect inner = rect.adjusted(inside, inside, -inside, -inside);
    int count = 0;
    // The bounds are inclusive because QRect's bottom() and right() are the last row and column
    // inside: top 10 with height 5 gives bottom 14.
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y) && isAccent(picture, x, y)) ++count;
    return count;
}

// How many pixels of a rectangle of a picture are the accent colour.
int accentIn(const QImage& picture, const QRect& rect) {
    // Takes one sample for each logical point, so the count can be compared with widths and
    // heights whatever the screen's pixel ratio.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (isAccent(picture, x, y)) ++count;
    return count;
}

// Checks that the ring around a control that has the keys is drawn on all four sides, outside the control.
void expectWholeRing(QWidget* control) {
    tabTo(control);
    // A failed wait inside tabTo does not end this function, so the focus is checked again before
    // pixels are read.
    ASSERT_TRUE(control->hasFocus());
    QCoreApplication::processEvents();
    QWidget* window = control->window();
    const QImage picture = window->grab().toImage();
    const QRect rect(control->mapTo(window, QPoint(0, 0)), control->size());
    const FocusRingShape shape = focusRingShape(control);
    const int offset = static_cast<int>(shape.offset);
    // A negative sideOffset means the sides use the same distance as the top and bottom; zero or
    // more is a distance of their own.
    const int side = shape.sideOffset < 0 ? offset : static_cast<int>(shape.sideOffset);
    ASSERT_GE(offset, 2) << "a ring outside the control";
    // Four strips just outside the control, without the corners. For a control at (100, 50) sized
    // 80 by 24 and offsets of 3, the left strip is x 97 to 99, the right x 180 to 182, the top y
    // 47 to 49 and the bottom y 74 to 76.
    const QRect left(rect.left() - side, rect.top(), side, rect.height());
    const QRect right(rect.right() + 1, rect.top(), side, rect.height());
    const QRect top(rect.left(), rect.top() - offset, rect.width(), offset);
    const QRect bottom(rect.left(), rect.bottom() + 1, rect.width(), offset);
    // The thresholds leave room for rounded corners and blended edges: a control 80 by 24 needs
    // more than 8 accent points on each side strip and more than 40 on the top and bottom ones.
    EXPECT_GT(accentIn(picture, left), rect.height() / 3) << "its left side";
    EXPECT_GT(accentIn(picture, right), rect.height() / 3) << "its right side";
    EXPECT_GT(accentIn(picture, top), rect.width() / 2) << "its top";
    EXPECT_GT(accentIn(picture, bottom), rect.width() / 2) << "its bottom";
    // The name carries just the control's class, so two controls of one class are given the same
    // name.
    shot(*window, QStringLiteral("focus-ring-") + control->metaObject()->className());
}

// MARK: the ring

TEST_F(Focus, EveryKindOfControlThatTakesTheKeysIsDrawnWithTheRing) {
    TestModel demo({"--demo", "--item=Wayfarer"});
    // The model is a reference obtained from demo, so demo is declared first and outlives the
    // views built on it.
    AppModel& model = demo.started();
    model.setSection(Pane::allApps);
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();

    auto* detail = view.findChild<EntryDetail*>();
    ASSERT_NE(detail, nullptr) << "the demo's Wayfarer is shown in its detail";
    // A second top-level window beside the main view. One check serves both, because tabTo
    // activates whichever window the control is in.
    SettingsView settings(model);
    settings.show();

    // Gives the first control of a kind on screen the keys, and checks the ring around it.
    const auto check = [](const char* what, QWidget* in, auto typed) {
        // `typed` is a null pointer that carries a type and nothing else; its value is never used.
        // The trace names the kind, since all kinds would fail at the same lines.
        SCOPED_TRACE(what);
        using Type = std::remove_pointer_t<decltype(typed)>;
        QWidget* control = nullptr;
        // findChildren also returns widgets that are hidden, which cannot take the keys, so the
        // first visible one is chosen.
        for (Type* candidate : in->findChildren<Type*>())
            if (candidate->isVisible()) {
                control = candidate;
                break;
            }
        // This leaves the lambda alone, so a kind that is missing does not keep the later kinds
        // from being checked.
        ASSERT_NE(control, nullptr) << "none on screen";
        EXPECT_TRUE(FocusRing::ringed(control));
        tabTo(control);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_EQ(FocusRing::instance()->target(), control);
        QWidget* ring = FocusRing::instance()->overlay();
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->isVisible());
        EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks go through it";
        EXPECT_TRUE(accessible::leftOut(ring)) << "no object for assistive technology";
        const FocusRingShape shape = focusRingShape(control);
        const int offset = static_cast<int>(shape.offset);
        const int side = shape.sideOffset < 0 ? offset : static_cast<int>(shape.sideOffset);
        // Both rectangles are mapped to window coordinates, since ring and control need not share
        // a parent. For a control at (100, 50) sized 80 by 24, side 2 and offset 3 require a ring
        // at (98, 47) sized 84 by 30.
        EXPECT_EQ(QRect(ring->mapTo(ring->window(), QPoint(0, 0)), ring->size()),
                  QRect(control->mapTo(control->window(), QPoint(0, 0)), control->size())
                      .adjusted(-side, -offset, side, offset));
        // A child widget is clipped to its parent, so a ring reaching past the parent's rectangle
        // would lose an edge even with the right geometry.
        EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry())) << "drawn whole";
    };
    // The checks inside the detail page come first, because the empty focus set below replaces
    // that page with the grid that the cell and the search field need.
    check("padded button", detail, static_cast<PaddedButton*>(nullptr));
    check("back link", detail, static_cast<LinkButton*>(nullptr));
    check("toolbar button", view.findChild<QWidget*>("toolbar"), static_cast<PaddedButton*>(nullptr));
    check("switch", &settings, static_cast<Toggle*>(nullptr));
    model.setFocus(QString());
    QCoreApplication::processEvents();
    check("all-apps cell", &view, static_cast<AppCell*>(nullptr));
    check("search field", &view, static_cast<QLineEdit*>(nullptr));
    model.setSection(Pane::helpers);
    // The new section's screen has to be in place before findChildren looks for its rows.
    QCoreApplication::processEvents();
    check("entry row", &view, static_cast<EntryRow*>(nullptr));
}

TEST_F(Focus, TheRingIsDrawnWholeOnLaneButtonsLinksSegmentsPopUpsAndCells) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Runs the event loop for a while after the change, so the new screen is laid out before it is
    // searched; each block below fetches its widgets afresh from currentScreen().
    const auto show = [&](Pane pane) {
        model.setSection(pane);
        pump(50);
    };

    show(Pane::overview);
    {
        SCOPED_TRACE("lane button");
        auto* crossing = view.currentScreen()->findChild<CrossingView*>();
        ASSERT_NE(crossing, nullptr);
        expectWholeRing(crossing->rows().front()->button());
    }
    {
        SCOPED_TRACE("Apple's own words");
        LinkButton* link = nullptr;
        // The text is matched with the curly apostrophe, U+2019; a straight one would find
        // nothing.
        for (LinkButton* candidate : view.currentScreen()->findChildren<LinkButton*>())
            if (candidate->text() == QString::fromUtf8("Apple’s own words")) link = candidate;
        ASSERT_NE(link, nullptr);
        auto* area = qobject_cast<QScrollArea*>(view.currentScreen());
        ASSERT_NE(area, nullptr);
        // A link outside the viewport would show none of its ring in the grabbed picture. The
        // vertical margin of 20 leaves room for the ring above and below it.
        area->ensureWidgetVisible(link, 0, 20);
        expectWholeRing(link);
    }
    show(Pane::checklist);
    {
        SCOPED_TRACE("segment");
        auto* checklist = qobject_cast<ChecklistView*>(view.currentScreen());
        ASSERT_NE(checklist, nullptr);
        // The first, the middle and the last of five segments: the two ends of the control, and
        // one with neighbours on both sides.
        for (int i : {0, 2, 4}) {
            QAbstractButton* segment =
                checklist->cards()[1]->picker()->segments()[static_cast<std::size_t>(i)];
            segment->click();  // the chosen segment is the one that takes the keys
            expectWholeRing(segment);
        }
    }
    show(Pane::allApps);
    {
        SCOPED_TRACE("all-apps cell");
        auto* allApps = qobject_cast<AllAppsView*>(view.currentScreen());
        ASSERT_NE(allApps, nullptr);
        const auto& cells = allApps->grid()->cells();
        // With three cells to a row these are the first and the last of the top row, so the ring
        // is tried at both outer sides of the grid.
        for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
            AppCell* cell = allApps->grid()->cellWidget(cells[i].id);
            ASSERT_NE(cell, nullptr);
            // One rectangle cuts both pictures, so a cell that moved when it got the keys would
            // also show up as a difference.
            const QRect rect(cell->mapTo(&view, QPoint(0, 0)), cell->size());
            // The picture without a ring needs the keys to be nowhere: on the second pass the
            // first cell still has them. The focus widget may be null, hence the check.
            if (QWidget* keys = QApplication::focusWidget()) keys->clearFocus();
            QCoreApplication::processEvents();
            const QImage without = view.grab().toImage().copy(rect);
            expectWholeRing(cell);
            // Only the ring's rounded corners reach into the cell's empty corners; its letters stay as they
            // were.
            const QImage with = view.grab().toImage().copy(rect);
            // Leaves out 4 rows at the top and bottom: in a cell 60 high, rows 4 to 55 are
            // compared.
            const QRect letters = QRect(QPoint(0, 0), rect.size()).adjusted(0, 4, 0, -4);
            EXPECT_EQ(with.copy(letters), without.copy(letters)) << "the ring leaves the letters clear";
            // The letters reach the cell's sides: the ring keeps a clear band beside them.
            const QImage whole = view.grab().toImage();
            // Looks at the 4 columns nearest the cell, from left - 4 to left - 1. expectWholeRing
            // has just found accent within the full side offset, so the two checks together put
            // the ring's sides more than 4 pixels out.
            EXPECT_EQ(accentIn(whole, QRect(rect.left() - 4, rect.top() + 4, 4, rect.height() - 8)), 0)
                << "the ring stands clear of the first letter";
            EXPECT_EQ(accentIn(whole, QRect(rect.right() + 1, rect.top() + 4, 4, rect.height() - 8)), 0)
                << "the ring stands clear of the last letter";
        }
    }

    // A pop-up, in a checklist too narrow for segments.
    ChecklistView narrow(model);
    narrow.resize(420, 500);
    narrow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&narrow));
    pump(20);
    SCOPED_TRACE("pop-up");
    QComboBox* popup = narrow.cards().front()->picker()->popup();
    ASSERT_TRUE(popup->isVisible());
    expectWholeRing(popup);
}

TEST_F(Focus, AControlGivenTheKeysOutOfViewIsScrolledIntoViewOnce) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.resize(1240, 760);
    view.show();
    view.activateWindow();
    // The keys are set directly below, without tabTo, so the window has to be active already.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    pump(50);
    auto* page = qobject_cast<QScrollArea*>(view.currentScreen());
    ASSERT_NE(page, nullptr);
    // The lowest lane's button is the one most likely to lie out of view at this window height.
    QWidget* last = view.currentScreen()->findChild<CrossingView*>()->rows().back()->button();
    const auto inView = [&] {
        // Mapping into the viewport takes the scroll position into account, and contains() on the
        // whole rectangle refuses a button that is partly cut off.
        const QRect seen = page->viewport()->rect();
        return seen.contains(QRect(last->mapTo(page->viewport(), QPoint(0, 0)), last->size()));
    };
    ASSERT_FALSE(inView()) << "the last lane lies below the fold";
    // No events are processed between this and the next check, so the scrolling has to happen
    // within the focus change itself.
    last->setFocus(Qt::OtherFocusReason);  // as a reader gives the keys
    EXPECT_TRUE(inView());

    // Scrolled away with the wheel, the page stays there when the window gets its keys back.
    page->verticalScrollBar()->setValue(0);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
}

TEST_F(Focus, TheRingIsDrawnInTheAccentBesideTheButtonAndGoesWithTheKeys) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The margins and the spacing are wider than the bands of 4 and 5 points counted below, so a
    // band meets neither the window's edge nor the other button.
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);
    auto* first = new PaddedButton("Read this Mac", true);
    auto* second = new PaddedButton("Add a folder or disk", false);
    layout->addWidget(first);
    layout->addWidget(second);
    window.setAutoFillBackground(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(accentAround(second, 4, 0), 0) << "no ring before it has the keys";
    tabTo(second);
    const int plain = accentAround(second, 4, 0);
    // Twice the sum of width and height is the perimeter: a button 150 by 30 needs more than 360
    // accent points, which a ring missing a side or one faint line would not reach.
    EXPECT_GT(plain, 2 * (second->width() + second->height())) << "a ring all round, outside the button";
    // Around the prominent button, whose fill is the accent too, a gap keeps the ring apart from the fill.
    tabTo(first);
    EXPECT_EQ(accentAround(second, 4, 0), 0) << "the ring went with the keys";
    EXPECT_GT(accentAround(first, 4, 0), 2 * (first->width() + first->height()));

    // The first value turns on the night look and the second high contrast. The band grows from 4
    // to 5 here to take in the thicker ring.
    Appearance::current().setLook({false, true});
    tabTo(second);
    EXPECT_GT(accentAround(second, 5, 0), plain) << "thicker in high contrast";
    // The keys do not move after this change, so the ring already on screen has to follow the new
    // look.
    Appearance::current().setLook({true, true});
    EXPECT_GT(accentAround(second, 5, 0), plain) << "and in the night look, in its own accent";

    window.window()->activateWindow();
    // Activating another window takes the keys from the button without moving the focus inside its
    // own window, a different path from the tabTo calls above.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(FocusRing::instance()->overlay(), nullptr) << "no ring in a window that is not active";
}

TEST_F(Focus, AClickPressesAButtonWithoutTakingTheKeys) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* button = new PaddedButton("Read again", false);
    layout->addWidget(field);
    layout->addWidget(button);
    window.show();
    // The field gets the keys first, so that a button taking them on a click would show as the
    // field losing them.
    tabTo(field);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(field->hasFocus()) << "typing goes on where it was";
}

// MARK: the wheel

TEST_F(Focus, TheWheelScrollsThePagePastAPopUpAndNeverTurnsIt) {
    QScrollArea page;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* field = new QLineEdit;  // where the keys are
    column->addWidget(field);
    auto* popup = new QComboBox;
    popup->addItems({"Not yet", "Updated", "Replaced"});
    // By default a QComboBox has the WheelFocus policy and steps its choice on a turn. The checks
    // below need both undone, so this comes before the first turn.
    guardWheel(popup);
    column->addWidget(popup);
    // Makes the content far taller than the 300-pixel page, so the page is one that can scroll.
    column->addSpacing(2000);
    page.setWidget(content);
    page.resize(300, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    tabTo(field);
    // WheelFocus is several bits, StrongFocus plus one more, so the masked value is compared with
    // the whole of it: StrongFocus alone leaves 0xb, which is not zero but is not 0xf either.
    EXPECT_NE(popup->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus) << "the wheel alone gives it no keys";

    // Sent here, not from the window system, the turn is not passed on by the application itself: that it
    // comes back unaccepted is what makes the application offer it to the page.
    const auto turn = [&] {
        const QPointF at(popup->width() / 2.0, popup->height() / 2.0);
        // A delta of -120 is one notch downwards. Down matters: the pop-up stands at index 0, so a
        // turn upwards could change nothing, while this one would lead an unguarded pop-up to
        // index 1.
        QWheelEvent wheel(at, popup->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(popup, &wheel);
        return wheel.isAccepted();
    };
    EXPECT_FALSE(turn()) << "left for what holds the pop-up";
    EXPECT_EQ(popup->currentIndex(), 0) << "not changed by a turn meant for the page";

    // The second case: the result must not depend on whether the pop-up has the keys.
    tabTo(popup);
    EXPECT_FALSE(turn()) << "with the keys too, the turn scrolls the page";
    EXPECT_EQ(popup->currentIndex(), 0) << "a turn is never a choice";
}

TEST_F(Focus, ScrollingTheChecklistOverAPopUpSettlesNothing) {
    // An empty argument list in place of the default ones; the apps come from the two written into
    // the tree, which has to happen before started().
    TestModel mac{QStringList{}};
    writeApp(mac.tree, "/Applications/Intel.app", "com.example.intel", intelProgram());
    writeApp(mac.tree, "/Applications/Other.app", "com.example.other", intelProgram());
    AppModel& model = mac.started();
    // Taken before the view exists, so the count at the end is compared with one no widget could
    // have touched.
    const int good = RatingRecord::load(model.settings()).goodResults;
    ChecklistView view(model);
    view.resize(500, 300);  // narrow: the pickers are pop-ups, and the page scrolls
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    ASSERT_FALSE(view.cards().empty());
    QComboBox* popup = view.cards().front()->picker()->popup();
    ASSERT_TRUE(popup->isVisible());

    const QPointF at(popup->width() / 2.0, popup->height() / 2.0);
    QWheelEvent wheel(at, popup->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent straight to the pop-up. If the turn got through, it would choose the next entry just as
    // a reader's choice does, and that could settle the card.
    QApplication::sendEvent(popup, &wheel);
    EXPECT_TRUE(model.settled().empty()) << "nothing settled";
    // The record is loaded again from the settings, so a result that had been stored would show
    // here.
    EXPECT_EQ(RatingRecord::load(model.settings()).goodResults, good) << "no good result counted";
    EXPECT_EQ(popup->currentIndex(), 0);
}

// MARK: Ctrl+F and typing

TEST_F(Focus, CtrlFPutsTheKeysInTheAllAppsSearchFromAnySection) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // Three starting points: another section, a detail page open in All apps, and the grid already
    // on screen. They must all end in the same state.
    for (const auto& [section, focus] : {std::pair<Pane, QString>{Pane::helpers, {}},
                                         {Pane::allApps, model.appEntries().front().id},
                                         {Pane::allApps, {}}}) {
        SCOPED_TRACE(title(section).toStdString());
        model.setSection(section);
        model.setFocus(focus);
        // The keys go back to the sidebar on each pass; otherwise the later passes would begin in
        // the search field where the one before left them.
        view.sidebar()->setFocus();
        QTest::keyClick(view.sidebar(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(model.section(), Pane::allApps);
        EXPECT_TRUE(model.focus().isEmpty()) << "the grid, not a detail page";
        // The cast gives null both when nothing has the keys and when something other than a line
        // edit has them, so one assertion covers both.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisible());
        EXPECT_EQ(field->placeholderText(), "Find an app");
    }
    // The last pass left the keys in the search field. Letters go to whatever has the keys, so
    // query() also shows that the field is really typed into.
    QTest::keyClicks(QApplication::focusWidget(), "way");
    auto* allApps = qobject_cast<AllAppsView*>(view.currentScreen());
    ASSERT_NE(allApps, nullptr);
    EXPECT_EQ(allApps->query(), "way");
    EXPECT_EQ(model.section(), Pane::allApps) << "letters typed there stay there";
}

TEST_F(Focus, LettersTypedInTheSidebarMoveWithinItAndReturnOpensTheRow) {
    TestModel demo;
    AppModel& model = demo.started();
    Sidebar sidebar(model);
    sidebar.resize(220, 500);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    // All apps is none of the rows reached below, so a section that followed the typing would
    // show.
    model.setSection(Pane::allApps);
    sidebar.setFocus(Qt::TabFocusReason);

    // The two letters come without a pause, so they form one word, "he".
    QTest::keyClicks(&sidebar, "he");
    EXPECT_EQ(sidebar.currentItem(), sidebar.row(Pane::helpers)) << "the keys moved to Helpers";
    EXPECT_EQ(model.section(), Pane::allApps) << "but the section stayed";
    // Waits past the time within which keys join into one word, with 100 ms to spare; otherwise
    // the next letter would make "hec".
    pump(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(&sidebar, "c");
    EXPECT_EQ(sidebar.currentItem(), sidebar.row(Pane::copies));
    // Sent at once, this continues the word as "cc" and the row stays. The same key after the
    // pause below starts a new word and moves on to the next row with that letter.
    QTest::keyClicks(&sidebar, "c");
    EXPECT_EQ(sidebar.currentItem(), sidebar.row(Pane::copies)) << "a word that goes on stays on its row";
    pump(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(&sidebar, "c");
    EXPECT_EQ(sidebar.currentItem(), sidebar.row(Pane::checklist)) << "a new word looks further down";
    EXPECT_EQ(model.section(), Pane::allApps);

    // Gives the model a focused app first, so Return has a focus to clear as well as a section to
    // change.
    model.setFocus("/Applications/Wayfarer.app");
    QTest::keyClick(&sidebar, Qt::Key_Return);
    EXPECT_EQ(model.section(), Pane::checklist);
    EXPECT_TRUE(model.focus().isEmpty());
}

}  // namespace
}  // namespace ostrelle
