// The model's worker threads: jobs run off the main thread, what they hand back runs on it in order, and the
// worker waits for every job it was given.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/model/Worker.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

using namespace std::chrono_literals;

TEST(Worker, JobsRunOffTheMainThreadAndWhatTheyHandBackRunsOnItInOrder) {
    const auto mainThread = std::this_thread::get_id();
    constexpr int perJob = 300;
    Worker worker(2);
    std::mutex lock;
    std::vector<std::thread::id> jobThreads;
    std::vector<int> handed[2];  // by job, in the order the main thread ran them
    bool allOnMain = true;
    for (int job = 0; job < 2; ++job) {
        worker.start([&, job] {
            {
                std::lock_guard guard(lock);
                jobThreads.push_back(std::this_thread::get_id());
            }
            for (int i = 0; i < perJob; ++i)
                worker.toMain([&, job, i] {
                    allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                    handed[job].push_back(i);
                });
        });
    }
    // Until everything has come back; the main thread is kept busy now and then, so tasks pile up.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::this_thread::sleep_for(1ms);
            return handed[0].size() + handed[1].size() == 2 * perJob;
        },
        10000));
    std::vector<int> inOrder(perJob);
    for (int i = 0; i < perJob; ++i) inOrder[i] = i;
    EXPECT_EQ(handed[0], inOrder);
    EXPECT_EQ(handed[1], inOrder);
    EXPECT_TRUE(allOnMain);
    std::lock_guard guard(lock);
    for (const auto& id : jobThreads) EXPECT_NE(id, mainThread);
}

TEST(Worker, ManyHandedTasksLetTheEventLoopGoOnBetweenThem) {
    constexpr int tasks = 40;
    Worker worker(1);
    std::mutex lock;
    std::condition_variable changed;
    bool queued = false;
    int ran = 0;
    std::optional<int> ranWhenPostedRan;  // how many tasks had run when an event posted by the first one ran
    worker.start([&] {
        for (int i = 0; i < tasks; ++i)
            worker.toMain([&, i] {
                if (i == 0)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [&] { ranWhenPostedRan = ran; }, Qt::QueuedConnection);
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
        std::lock_guard guard(lock);
        queued = true;
        changed.notify_all();
    });
    {
        // Every task is waiting before the main thread takes the first.
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return queued; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return ran == tasks && ranWhenPostedRan; }, 10000));
    EXPECT_LT(*ranWhenPostedRan, tasks / 2) << "the event waited for every task handed";
}

// A task that runs the event loop itself (a question asked at a read's end) while more is handed lets the
// tasks after it run meanwhile; each task runs once, and all in the order handed.
TEST(Worker, ATaskThatRunsTheEventLoopLetsTheNextOnesRunEachOnceInOrder) {
    Worker worker(1);
    std::vector<int> order;
    bool ranMeanwhile = false;
    std::atomic<bool> handedAll = false;
    worker.start([&] {
        worker.toMain([&] {
            // 1 and 2 are handed before 3, however soon the main thread takes this task.
            while (!handedAll) std::this_thread::sleep_for(1ms);
            order.push_back(0);
            worker.toMain([&] { order.push_back(3); });
            ranMeanwhile = test::waitUntil([&] { return order.size() == 4; }, 5000);
        });
        worker.toMain([&] { order.push_back(1); });
        worker.toMain([&] { order.push_back(2); });
        handedAll = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return order.size() >= 4; }, 10000));
    test::pump(50);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(ranMeanwhile);
}

// The calling thread's slice of a core, in nanoseconds, where the kernel tells it.
std::optional<long long> sliceNow() {
    std::ifstream sched("/proc/thread-self/sched");
    for (std::string line; std::getline(sched, line);) {
        if (!line.starts_with("se.slice")) continue;
        const auto colon = line.find(':');
        if (colon != std::string::npos) return std::stoll(line.substr(colon + 1));
    }
    return std::nullopt;
}

// A read keeps every core busy from the worker's threads and the threads they start: the main thread must
// come first, or it waits for a core in the middle of an event. Where the kernel keeps a slice per thread,
// the main thread's is the shorter, so that it takes a core as soon as it wakes; the jobs' is not.
TEST(Worker, JobsAndTheThreadsTheyStartYieldToTheMainThread) {
    errno = 0;
    const int mainNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    ASSERT_EQ(errno, 0);
    if (mainNice > 19 - 1) GTEST_SKIP() << "the test runs at the lowest priority already";
    Worker earlier(1);  // a worker's threads made after another's start from the main thread as it is then
    Worker worker(1);
    std::atomic<int> jobNice{-100}, startedNice{-100};
    std::optional<long long> jobSlice, startedSlice;
    worker.start([&] {
        jobNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        jobSlice = sliceNow();
        std::thread([&] {
            startedNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            startedSlice = sliceNow();
        }).join();
    });
    worker.waitForDone();
    if (const std::optional<long long> mainSlice = sliceNow()) {
        ASSERT_TRUE(jobSlice && startedSlice);
        EXPECT_LT(*mainSlice, *jobSlice);
        EXPECT_EQ(*startedSlice, *jobSlice);
    }
    EXPECT_GT(jobNice.load(), mainNice);
    EXPECT_EQ(startedNice.load(), jobNice.load()) << "a thread a job starts inherits the job's priority";
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), mainNice)
        << "the main thread's stays";
}

TEST(Worker, GoingAwayWaitsForRunningAndQueuedJobs) {
    constexpr int threads = 2;
    constexpr int jobs = 24;
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    bool open = false;
    std::vector<int> finished;
    {
        Worker worker(threads);
        // Opened only as the worker goes: declared after it, this goes first.
        struct Gate {
            std::mutex& lock;
            std::condition_variable& changed;
            bool& open;
            ~Gate() {
                std::lock_guard guard(lock);
                open = true;
                changed.notify_all();
            }
        } gate{lock, changed, open};
        // Each job holds its thread until the gate opens, so once every thread holds one the rest are queued.
        for (int job = 0; job < jobs; ++job)
            worker.start([&, job] {
                std::unique_lock guard(lock);
                ++started;
                changed.notify_all();
                changed.wait(guard, [&] { return open; });
                finished.push_back(job);
            });
        {
            std::unique_lock guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return started == threads; }));
        }
    }
    std::sort(finished.begin(), finished.end());
    std::vector<int> all(jobs);
    for (int job = 0; job < jobs; ++job) all[job] = job;
    EXPECT_EQ(finished, all);
}

}  // namespace
}  // namespace ostrelle
