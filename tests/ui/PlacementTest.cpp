// Where the windows open: inside the screen's available area at any scale, and no smaller than their
// minimum. The screen of these tests is the one users met: 1400 by 900 pixels at a scale of 1.25, which
// leaves 1120 by 720 for the windows, less the desktop's panel.
#include <gtest/gtest.h>

#include <QDialog>
#include <QMainWindow>
#include <QTest>

#include "app/model/AppModel.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/OstrelleApp.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

// 1400 by 900 at 1.25, less a panel 30 pixels (24 at that scale) high along the bottom.
const QRect kScaledScreen(0, 0, 1120, 720 - 24);

// The position check uses the outer frame, title bar and borders included, while the minimum is
// compared with the size inside the frame, because that is what Qt's minimum size limits. Nothing
// here is fatal, so a window wrong in both ways reports both.
void expectInside(const QWidget& window, const QRect& area) {
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(area.contains(frame))
        << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
        << " outside " << area.width() << "x" << area.height();
    EXPECT_GE(window.width(), window.minimumWidth());
    EXPECT_GE(window.height(), window.minimumHeight());
}

TEST(Placement, AFrameTooLargeForTheAreaGivesWayDownToItsLeastSize) {
    // The area starts 24 down, so its bottom lies at 720. A result measured from the screen's
    // origin instead of the area's would show up as 24 too high.
    const QRect area(0, 24, 1120, 696);
    struct Case {
        const char* what;
        QRect frame;
        QSize least;
        QRect expected;
    };
    // In the second case 1240 by 782 is cut to the area's 1120 by 696, still above the least 1020
    // by 680. In the third only the position changes: the bottom would be at 900, so the top
    // becomes 720 - 400 = 320. In the fourth the height fills the area, which leaves 24 as the one
    // possible top, while the width of 900 fits and x stays 200. In the last the least size wins
    // over the area, and 1200 by 750 runs past its right and bottom.
    const Case cases[] = {
        {"one that fits stays", QRect(100, 100, 800, 500), QSize(400, 300), QRect(100, 100, 800, 500)},
        {"a centred one too large shrinks to the area", QRect(-60, -31, 1240, 782), QSize(1020, 680),
         QRect(0, 24, 1120, 696)},
        {"one partly off the left and bottom moves in", QRect(-50, 500, 600, 400), QSize(400, 300),
         QRect(0, 320, 600, 400)},
        {"one that shrinks keeps its centre", QRect(200, 0, 900, 800), QSize(300, 300),
         QRect(200, 24, 900, 696)},
        {"one whose least is larger than the area starts at its top left", QRect(-100, -100, 1400, 900),
         QSize(1200, 750), QRect(0, 24, 1200, 750)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(placement::fitted(c.frame, c.least, area), c.expected);
    }
    // A null area leaves the frame as it was, and the invalid least size next to it must not be
    // taken for a real limit.
    EXPECT_EQ(placement::fitted(QRect(5, 5, 3000, 3000), QSize(), QRect()), QRect(5, 5, 3000, 3000))
        << "without an area nothing is known to fit";
}

TEST(Placement, TheMainWindowOpensInsideAScaledScreenNoSmallerThanItsMinimum) {
    const ScreenArea screen(kScaledScreen);
    for (const char* option : {"--demo", "--film"}) {
        SCOPED_TRACE(option);
        TestModel demo({option});
        // The delegate takes the model over here, so from now on it is reached only through the
        // delegate.
        AppDelegate delegate(std::move(demo.model));
        delegate.didFinishLaunching();
        QMainWindow* window = delegate.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        expectInside(*window, kScaledScreen);
        // These figures pin the view itself, not the window around it. With 696 available and 680
        // kept for the view, at most 16 are left for the title bar and whatever else surrounds it.
        EXPECT_GE(delegate.mainView()->width(), 1020);
        EXPECT_GE(delegate.mainView()->height(), 680);
        EXPECT_EQ(window->frameGeometry().center().x(), kScaledScreen.center().x()) << "still centred";
    }
}

TEST(Placement, AFrameSavedOnALargerScreenComesBackInsideThisOne) {
    QByteArray frame;
    {
        // The block ends the first delegate and the large screen before the second pair is made,
        // so the two runs share nothing but the saved bytes.
        const ScreenArea large(QRect(0, 0, 1920, 1080));
        TestModel first;
        AppDelegate delegate(std::move(first.model));
        delegate.didFinishLaunching();
        delegate.window()->resize(1600, 1000);
        delegate.window()->hide();
        // The frame is read after the window was hidden, so it has to be in the settings by then.
        // A missing entry becomes an empty array, which the assertion below stops on; without it
        // the second launch would open at its usual place and pass for the wrong reason.
        frame = delegate.model().settings().data(AppDelegate::frameKey).value_or(QByteArray());
    }
    ASSERT_FALSE(frame.isEmpty());

    const ScreenArea screen(kScaledScreen);
    TestModel second;
    // The frame has to be stored before the launch that is to restore it, and before the model is
    // moved away.
    second.model->settings().setData(AppDelegate::frameKey, frame);
    AppDelegate delegate(std::move(second.model));
    delegate.didFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate.window()));
    expectInside(*delegate.window(), kScaledScreen);
}

TEST(Placement, OnAScreenSmallerThanTheMinimumTheWindowKeepsItAndShowsItsTitleBar) {
    // Both sides are below the view's 1020 by 680. The top at 20 tells a window placed at the
    // area's corner from one placed at the screen's origin.
    const QRect small(0, 20, 900, 600);
    const ScreenArea screen(small);
    TestModel demo;
    AppDelegate delegate(std::move(demo.model));
    delegate.didFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_EQ(window->frameGeometry().topLeft(), small.topLeft());
}

// Every window the program shows, its sheets first, opens inside the screen when it can and keeps its
// minimum when it cannot.
TEST(Placement, SheetsAndOtherWindowsOpenInsideTheScreen) {
    const ScreenArea screen(kScaledScreen);
    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    QMainWindow* window = shell.delegate().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // Each sheet is opened and closed through a setter of the model, and the main view is then
    // asked for the sheet that resulted.
    for (const auto& [name, show] : std::vector<std::pair<const char*, void (AppModel::*)(bool)>>{
             {"report", &AppModel::setShowReport}, {"Apple's words", &AppModel::setShowAppleWords}}) {
        SCOPED_TRACE(name);
        (shell.model().*show)(true);
        QDialog* sheet = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (sheet = shell.delegate().mainView()->sheet()) != nullptr; }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Only the height decides which rule applies. A sheet whose minimum is too tall has to
        // start at the top edge, so that what is cut off is its foot.
        if (sheet->minimumHeight() <= kScaledScreen.height()) {
            expectInside(*sheet, kScaledScreen);
        } else {
            EXPECT_EQ(sheet->frameGeometry().top(), kScaledScreen.top()) << "its title bar on screen";
            EXPECT_TRUE(kScaledScreen.contains(sheet->frameGeometry().topLeft()));
        }
        (shell.model().*show)(false);
        // The next round must not begin while this sheet is still there, or its wait for a sheet
        // would be met at once by the old one.
        ASSERT_TRUE(waitUntil([&] { return shell.delegate().mainView()->sheet() == nullptr; }, 5000));
    }

    // A window that was made larger than the screen.
    QWidget wide(nullptr, Qt::Window);
    // The small minimum leaves room to shrink from 1600 by 1000 to the area, so the strict check
    // applies. The test itself asks for no placement of this window.
    wide.setMinimumSize(400, 300);
    wide.resize(1600, 1000);
    wide.move(-200, -100);
    wide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wide));
    expectInside(wide, kScaledScreen);
}

}  // namespace
}  // namespace ostrelle
