// Discard: what is let go of on the main thread is deleted on the discarding thread, in the order let go.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/model/Discard.h"

namespace ostrelle {
namespace {

struct Deletions {
    std::mutex lock;
    std::vector<std::pair<int, std::thread::id>> seen;  // which object, on which thread
};

struct Probe {
    Probe(int id, Deletions& deletions) : id(id), deletions(deletions) {}
    ~Probe() {
        std::lock_guard hold(deletions.lock);
        deletions.seen.emplace_back(id, std::this_thread::get_id());
    }
    int id;
    Deletions& deletions;
};

TEST(Discard, TheLastOwnerLettingGoHandsTheObjectToItsOwnThread) {
    Deletions deletions;
    std::shared_ptr<Probe> first = discard::owned(new Probe(1, deletions));
    std::shared_ptr<const Probe> second = discard::owned(new Probe(2, deletions));
    std::shared_ptr<const Probe> alsoFirst = first;

    first.reset();
    discard::wait();
    {
        std::lock_guard hold(deletions.lock);
        EXPECT_TRUE(deletions.seen.empty()) << "an owner is left";
    }
    alsoFirst.reset();
    second.reset();
    discard::wait();
    std::lock_guard hold(deletions.lock);
    ASSERT_EQ(deletions.seen.size(), 2u) << "waiting returns once everything handed over is deleted";
    EXPECT_EQ(deletions.seen[0].first, 1);
    EXPECT_EQ(deletions.seen[1].first, 2);
    for (const auto& [id, thread] : deletions.seen) EXPECT_NE(thread, std::this_thread::get_id()) << id;
}

TEST(Discard, AnObjectLetGoOfOnAnotherThreadIsDeletedAllTheSame) {
    Deletions deletions;
    std::shared_ptr<Probe> probe = discard::owned(new Probe(3, deletions));
    std::thread([held = std::move(probe)]() mutable { held.reset(); }).join();
    discard::wait();
    std::lock_guard hold(deletions.lock);
    ASSERT_EQ(deletions.seen.size(), 1u);
    EXPECT_EQ(deletions.seen[0].first, 3);
}

}  // namespace
}  // namespace ostrelle
