#include "engine/WorkShare.h"

namespace ostrelle {

bool WorkShare::wanted() const {
    return ending_.load(std::memory_order_relaxed) && queued_.load(std::memory_order_relaxed) < kMaxWaiting;
}

std::shared_ptr<WorkShare::Piece> WorkShare::hand(std::function<void()> work) {
    auto piece = std::make_shared<Piece>(std::move(work));
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(piece);
        queued_.fetch_add(1, std::memory_order_relaxed);
    }
    changed_.notify_one();
    return piece;
}

bool WorkShare::run(Piece& piece) {
    if (piece.taken_.exchange(true)) return false;
    piece.work_();
    piece.work_ = nullptr;  // what it held goes with it
    {
        std::lock_guard lock(mutex_);
        piece.done_ = true;
    }
    changed_.notify_all();
    return true;
}

void WorkShare::finish(const std::shared_ptr<Piece>& piece) {
    if (run(*piece)) return;
    std::unique_lock lock(mutex_);
    runWaitingUntil(lock, [&] { return piece->done_; });
}

void WorkShare::help(const std::function<bool()>& done) {
    ending_.store(true, std::memory_order_relaxed);
    std::unique_lock lock(mutex_);
    runWaitingUntil(lock, [&] { return waiting_.empty() && done(); });
}

void WorkShare::runWaitingUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& over) {
    while (!over()) {
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        std::shared_ptr<Piece> piece = std::move(waiting_.front());
        waiting_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
        lock.unlock();
        run(*piece);
        lock.lock();
    }
}

void WorkShare::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace ostrelle
