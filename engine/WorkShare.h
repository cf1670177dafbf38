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

    // Whether a piece handed out now would soon be taken: more threads are idle than pieces wait.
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

    mutable std::mutex mutex_;
    std::condition_variable changed_;             // a piece was handed or finished, or `wake`
    std::deque<std::shared_ptr<Piece>> waiting_;  // under mutex_; some may have been run by their owner since
    std::atomic<int> idle_{0};                    // threads in `help` or `finish` with nothing to run
    std::atomic<int> queued_{0};                  // the size of `waiting_`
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
