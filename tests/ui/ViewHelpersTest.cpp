// The view helpers' refresh of a screen after a change: at once where it shows, later for one put away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStackedWidget>

#include "app/ui/look/ViewHelpers.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

TEST(RefreshSoon, AScreenPutAwayCatchesUpInAnEventOfItsOwnOthersAtOnce) {
    QStackedWidget window;
    auto* shown = new QWidget;
    auto* away = new QWidget;
    window.addWidget(shown);
    window.addWidget(away);
    int shownRuns = 0, awayRuns = 0;
    auto* shownSoon = new RefreshSoon(shown, [&] { ++shownRuns; });
    auto* awaySoon = new RefreshSoon(away, [&] { ++awayRuns; });

    // A window not shown yet: every screen refreshes at once, as a screen made and asked before it shows.
    awaySoon->request();
    EXPECT_EQ(awayRuns, 1);

    window.show();
    QApplication::processEvents();
    shownSoon->request();
    EXPECT_EQ(shownRuns, 1) << "the screen shown follows within the change's own event";
    awaySoon->request();
    awaySoon->request();
    EXPECT_EQ(awayRuns, 1) << "the screen put away waits for the event loop";
    EXPECT_TRUE(awaySoon->due());
    ASSERT_TRUE(test::waitUntil([&] { return !awaySoon->due(); }, 5000));
    EXPECT_EQ(awayRuns, 2) << "two requests, one refresh";

    // Asked again and shown before the event loop came round: refreshed at once, and not again later.
    awaySoon->request();
    window.setCurrentWidget(away);
    awaySoon->request();
    EXPECT_EQ(awayRuns, 3);
    QApplication::processEvents();
    EXPECT_EQ(awayRuns, 3);
}

// Heights kept per width answer for the width asked, however the asks and the measuring interleave: a
// width asked before it had heights, a second width, a list that changed its length, and a reset.
TEST(KeptHeights, AnswersForTheWidthAskedWhateverWasAskedBefore) {
    KeptHeights heights;
    heights.reset(3);
    EXPECT_EQ(heights.known(100, 0), -1);
    EXPECT_EQ(heights.average(100, 7), 7);
    heights.at(100)[0] = 20;
    heights.at(100)[2] = 40;
    EXPECT_EQ(heights.known(100, 0), 20) << "asked before it had heights";
    EXPECT_EQ(heights.average(100, 7), 30);
    EXPECT_EQ(heights.known(200, 0), -1);
    heights.at(200)[0] = 10;
    EXPECT_EQ(heights.known(200, 0), 10);
    EXPECT_EQ(heights.known(100, 2), 40) << "back to the first width";
    EXPECT_TRUE(heights.unmeasured(100));

    heights.carry({std::size_t{2}, std::nullopt});  // two items now: the old third, and a new one
    EXPECT_EQ(heights.known(100, 0), 40);
    EXPECT_EQ(heights.known(100, 1), -1);
    EXPECT_EQ(heights.known(200, 0), -1);

    heights.reset(2);
    EXPECT_EQ(heights.known(100, 0), -1) << "forgotten";
    EXPECT_EQ(heights.average(100, 5), 5);
}

}  // namespace
}  // namespace ostrelle
