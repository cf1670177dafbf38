// Discard: one thread that deletes what is handed to it and then gives the freed memory back.
#include "app/model/Discard.h"

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ostrelle::discard {

namespace {

// The allocator gives the free top of a thread's arena back to the system only once it exceeds this
// threshold, and a trim never does. Left to itself it raises the threshold to twice the largest block it has
// mapped and freed, so the tops of a read's threads, megabytes each, stayed with the program, and as every
// later read parted them differently, memory grew read after read. Fixed at the allocator's default, the
// tops go back as they are freed; a read is no slower for it. Set when the program starts, before any read.
[[maybe_unused]] const bool kTopsGoBack = ::mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
// A small block freed into a fast bin is not merged with its neighbours until a later trim merges it, and
// that merge never gives a thread's free top back; so the last small frees beside a thread's top left
// megabytes resident in each of a read's arenas. Without fast bins every free merges at once and a top that
// grows past the threshold goes back then. The per-thread cache still serves small blocks, and a read is
// no slower for it.
[[maybe_unused]] const bool kSmallFreesMerge = ::mallopt(M_MXFAST, 0) == 1;

// Made on first use and never destroyed: things may be let go of while the program's statics are destroyed,
// and a detached thread needs no joining at exit. Whatever is still queued then goes with the process.
class Discarder {
  public:
    Discarder() { std::thread([this] { run(); }).detach(); }

    void add(std::function<void()> task) {
        {
            std::lock_guard lock(lock_);
            ++given_;
            tasks_.push_back(std::move(task));
        }
        waiting_.notify_all();
    }

    void wait() {
        std::unique_lock lock(lock_);
        const long until = given_;
        ++waiters_;
        waiting_.notify_all();  // a trim put off for more deletions comes at once
        done_.wait(lock, [&] { return trimmed_ >= until; });
        --waiters_;
    }

  private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            waiting_.wait(lock, [this] { return !tasks_.empty(); });
            // A read's end lets go of its lists and views in a burst of hand-overs: the trim waits until the
            // burst is over. It holds each arena of the allocator for as long as that arena takes, and a
            // thread that frees into it meanwhile waits, the main thread too.
            do {
                while (!tasks_.empty()) {
                    std::function<void()> task = std::move(tasks_.front());
                    tasks_.pop_front();
                    lock.unlock();
                    task();
                    task = nullptr;  // what the task held goes here too, not under the lock
                    lock.lock();
                    ++finished_;
                }
            } while (waiting_.wait_for(lock, kBurst, [this] { return !tasks_.empty() || waiters_ > 0; }) &&
                     !tasks_.empty());
            // Nothing is left to delete: the memory freed goes back to the system before anyone is told.
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
            trimmed_ = finished_;
            done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable waiting_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;  // under the lock
    long given_ = 0;                           // under the lock
    long finished_ = 0;                        // under the lock
    long trimmed_ = 0;                         // tasks finished before the last trim, under the lock
    int waiters_ = 0;                          // callers of `wait()`, under the lock
    // How long the thread waits for more to delete before it trims.
    static constexpr std::chrono::milliseconds kBurst{60};
};

Discarder& discarder() {
    static Discarder* const one = new Discarder;
    return *one;
}

}  // namespace

void handOver(std::function<void()> deletion) {
    discarder().add(std::move(deletion));
}

void trimSoon() {
    discarder().add([] {});
}

void wait() {
    discarder().wait();
}

}  // namespace ostrelle::discard
