// The threads of a read lending themselves to each other: every piece handed out runs once, on a helper or on
// its owner, and its owner goes on only once it has run, however the pieces nest.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/WorkShare.h"

namespace ostrelle {
namespace {

// Nothing is handed out while every thread has work of its own; once one has none, pieces are, until the
// queue is long.
TEST(WorkShare, WantedOnceAThreadIsFreeUntilManyPiecesWait) {
    WorkShare share;
    EXPECT_FALSE(share.wanted());
    std::atomic<bool> over{false};
    std::atomic<bool> release{false}, running{false};
    std::jthread helper([&] { share.help([&] { return over.load(); }); });
    while (!share.wanted()) std::this_thread::yield();
    // The helper takes this piece and holds on to it: what is handed after it waits.
    std::vector<std::shared_ptr<WorkShare::Piece>> pieces;
    pieces.push_back(share.hand([&] {
        running = true;
        while (!release) std::this_thread::yield();
    }));
    while (!running) std::this_thread::yield();
    std::atomic<int> ran{0};
    while (share.wanted()) pieces.push_back(share.hand([&] { ++ran; }));
    EXPECT_GT(pieces.size(), 8u);
    EXPECT_LT(pieces.size(), 100u);
    release = true;
    for (const auto& piece : pieces) share.finish(piece);
    EXPECT_EQ(ran.load(), static_cast<int>(pieces.size()) - 1);
    over = true;
    share.wake();
}

TEST(WorkShare, EveryPieceRunsOnceWhoeverTakesItAndNestedPiecesGatherInPlace) {
    for (int helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        WorkShare share;
        std::atomic<bool> over{false};
        std::vector<std::jthread> threads;
        for (int i = 0; i < helpers; ++i)
            threads.emplace_back([&] { share.help([&] { return over.load(); }); });

        // Each piece hands out four more, two levels deep, and sums what they counted after finishing them.
        std::atomic<int> runs{0};
        std::function<int(int)> count = [&](int level) {
            ++runs;
            if (level == 2) return 1;
            std::vector<int> found(4, 0);
            std::vector<std::shared_ptr<WorkShare::Piece>> pieces;
            for (int& slot : found) pieces.push_back(share.hand([&, level] { slot = count(level + 1); }));
            for (const auto& piece : pieces) share.finish(piece);
            int sum = 1;
            for (int n : found) sum += n;
            return sum;
        };
        EXPECT_EQ(count(0), 1 + 4 + 16);
        EXPECT_EQ(runs.load(), 21);
        over = true;
        share.wake();
        threads.clear();  // every helper returns once `done` holds and nothing waits
    }
}

}  // namespace
}  // namespace ostrelle
