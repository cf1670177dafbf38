// WorkShare: the threads of one read lend themselves to each other. A thread that meets more work than the
// rest of the read gives (a bundle of thousands of files near its end) hands pieces of it to the threads that
// have nothing left to do, and gathers what they found in its own order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ostrelle {

class WorkShare {
  public:
    class Piece;

    // Whether to hand out a piece now: once a thread of the read has nothing of its own left, while few
    // pieces wait. Pieces then go to every thread that frees itself, and a walk that hands out its folders
    // as it meets them is done with its own part at once.
    bool wanted() const;
    // Offers `work` to the idle threads. It runs once, on whichever thread takes it first; it must not throw.
    std::shared_ptr<Piece> hand(std::function<void()> work);
    // Returns once the piece has run: runs it here when no thread has taken it yet, and otherwise runs other
    // waiting pieces until it is done.
    void finish(const std::shared_ptr<Piece>& piece);

    // For a thread of the read with nothing of its own left: runs the pieces handed out until `done`, asked
    // under the share's lock, says that no more can come. `done` must turn true only before a `wake`.
    void help(const std::function<bool()>& done);
    // Has the helping threads ask `done` again.
    void wake();

  private:
    // Runs the piece when no thread has taken it; true when this call ran it.
    bool run(Piece& piece);
    // With `lock` held on `mutex_`: runs waiting pieces, and waits for more, until `over`, asked under the
    // lock, holds.
    void runWaitingUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& over);

    mutable std::mutex mutex_;
    std::condition_variable changed_;             // a piece was handed or finished, or `wake`
    std::deque<std::shared_ptr<Piece>> waiting_;  // under mutex_; some may have been run by their owner since
    // At most this many pieces wait: past it, a walk goes into its folders itself.
    static constexpr int kMaxWaiting = 32;
    std::atomic<bool> ending_{false};  // a thread has come to `help`
    std::atomic<int> queued_{0};       // the size of `waiting_`
};

class WorkShare::Piece {
  public:
    explicit Piece(std::function<void()> work) : work_(std::move(work)) {}

  private:
    friend class WorkShare;
    std::function<void()> work_;
    std::atomic<bool> taken_{false};
    bool done_ = false;  // under the share's mutex
};

}  // namespace ostrelle
