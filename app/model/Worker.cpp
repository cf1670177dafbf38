// Worker: background threads of the model's own and the hand-off of their results to the main thread.
#include "app/model/Worker.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "app/model/Discard.h"

namespace ostrelle {

namespace {

// Asks the scheduler for the calling thread's slice of a core: `nanoseconds` (0: the scheduler's own), at
// the nice value the thread has. Kernels that set no slice per thread take it and go on as before; where the
// call is refused, nothing changes.
void askForSlice(std::uint64_t nanoseconds) {
    // The system call's parameters (the first version of its layout), which the C library does not declare.
    struct {
        std::uint32_t size = 0;
        std::uint32_t policy = 0;
        std::uint64_t flags = 0x08;  // the thread keeps its policy
        std::int32_t nice = 0;
        std::uint32_t priority = 0;
        std::uint64_t runtime = 0;
        std::uint64_t deadline = 0;
        std::uint64_t period = 0;
    } attributes;
    attributes.size = sizeof attributes;
    errno = 0;
    attributes.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno != 0) return;
    attributes.runtime = nanoseconds;
    ::syscall(SYS_sched_setattr, 0, &attributes, 0);
}

}  // namespace

Worker::Worker(int threads, QObject* parent) : QObject(parent) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(wake_[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { runHanded(); });
    } else {
        wake_[0] = wake_[1] = -1;
    }
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    // A woken thread with a shorter slice takes a core at once from one with a longer slice, where the
    // scheduler keeps slices per thread; otherwise it waits until that thread's slice is used up, several
    // milliseconds in the middle of an event while a read keeps every core busy.
    askForSlice(kMainSlice.count());
}

Worker::~Worker() {
    waitForDone();
    delete notifier_;
    if (wake_[0] >= 0) {
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
}

void Worker::start(std::function<void()> job) {
    {
        std::lock_guard lock(lock_);
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    jobWaiting_.notify_one();
}

void Worker::waitForDone() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    jobWaiting_.notify_all();
    threads_.clear();  // joins each thread once the queue is empty
}

void Worker::run() {
    yieldToMain();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(lock_);
            jobWaiting_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and every job given has been taken
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void Worker::yieldToMain() {
    // On Linux a nice value belongs to one thread, and the threads it starts (a read's own) inherit it. A
    // read keeps every core busy: without this the main thread waits for a core in the middle of an event.
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(19, now + kNicer));
    askForSlice(0);  // not the short slice of the main thread, which made this one
}

void Worker::toMain(std::function<void()> task) {
    bool wake;
    {
        std::lock_guard lock(lock_);
        wake = tasks_.empty();
        tasks_.push_back(std::move(task));
    }
    if (!wake) return;  // the main thread has been woken for the tasks before and takes this one with them
    wakeMain();
}

void Worker::runHanded() {
    if (wake_[0] >= 0) {
        char bytes[64];
        while (::read(wake_[0], bytes, sizeof bytes) > 0) {
        }
    }
    // A read hands back thousands of small tasks: they run a few milliseconds at a time, and what is left
    // waits for the next pass of the event loop, so that input and drawing are not held up behind them. A
    // task may run the event loop and so come back here: nothing of the list is held across a task.
    //
    // What a thread hands over was made from that thread's allocator arena. Freeing it here would take that
    // arena's lock, which a busy worker thread, at its lower priority, may hold while it waits for a core. So
    // the main thread frees none of it: it takes the whole list of tasks at once and gives its own emptied
    // list back to be filled (a list only ever grows on the worker's side), and the tasks it has run go to
    // the discarding thread to be freed.
    const auto until = std::chrono::steady_clock::now() + kHandedSlice;
    std::vector<std::function<void()>> ran;
    bool more = false;
    for (;;) {
        if (nextTaken_ == taken_.size()) {
            taken_.clear();  // tasks moved from: nothing to free
            nextTaken_ = 0;
            std::lock_guard lock(lock_);
            if (tasks_.empty()) break;
            std::swap(taken_, tasks_);
        }
        if (std::chrono::steady_clock::now() >= until) {
            more = true;
            break;
        }
        std::function<void()> task = std::move(taken_[nextTaken_++]);
        task();
        ran.push_back(std::move(task));
    }
    if (!ran.empty()) discard::handOver([ran = std::move(ran)] {});
    if (more) wakeMain();
}

void Worker::wakeMain() {
    if (wake_[1] >= 0) {
        // A failed write can only be a full pipe, which wakes the main thread all the same.
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    } else {
        QMetaObject::invokeMethod(this, &Worker::runHanded, Qt::QueuedConnection);
    }
}

}  // namespace ostrelle
