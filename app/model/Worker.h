// Worker: the model's background threads and the way back from them to the main thread.
//
// Jobs run on a fixed number of threads of the worker's own, in the order they are given, at a lower priority
// than the main thread's. A job hands work
// for the main thread to `toMain`, which runs it there, in the order handed, from the main thread's event
// loop, a few milliseconds of it per pass of the loop. The two threads meet only under this class's own
// mutex; a pipe wakes the main thread. Nothing of Qt is shared between them, so the whole hand-off is visible
// to the thread checker (Qt's own event queue and thread pool order threads through locks it cannot see).
//
// Destroying the worker, or `waitForDone()`, waits for every job given, running or not yet started; what
// they hand to the main thread after that is dropped.
#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QSocketNotifier;

namespace ostrelle {

class Worker : public QObject {
  public:
    // Made on the main thread, whose event loop then runs what jobs hand back.
    explicit Worker(int threads, QObject* parent = nullptr);
    ~Worker() override;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues a job for the next free thread.
    void start(std::function<void()> job);
    // Waits for every job given so far and stops the threads; jobs given later are not run.
    void waitForDone();
    // From any thread: runs the task on the main thread.
    void toMain(std::function<void()> task);

  private:
    void run();  // a worker thread: takes and runs jobs until stopped
    // The main thread: runs what was handed to it, for at most `kHandedSlice` at a time before it lets the
    // event loop go on.
    void runHanded();
    void wakeMain();  // has the main thread's event loop call `runHanded`
    // Lowers the calling worker thread's priority below the main thread's and the desktop's, so that the
    // windows (and the display server that shows them) draw and answer input first while jobs keep every
    // core busy.
    static void yieldToMain();
    static constexpr int kNicer = 10;                               // added to the thread's nice value
    static constexpr std::chrono::nanoseconds kMainSlice{500'000};  // asked for by the main thread
    static constexpr std::chrono::milliseconds kHandedSlice{6};
    std::mutex lock_;
    std::condition_variable jobWaiting_;
    std::deque<std::function<void()>> jobs_;    // under the lock
    std::vector<std::function<void()>> tasks_;  // for the main thread, under the lock
    // The main thread's own: the tasks taken from `tasks_`, to run from `nextTaken_` on.
    std::vector<std::function<void()>> taken_;
    std::size_t nextTaken_ = 0;
    bool stopping_ = false;   // under the lock
    int wake_[2] = {-1, -1};  // pipe: one byte when `tasks_` stops being empty
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::jthread> threads_;
};

}  // namespace ostrelle
