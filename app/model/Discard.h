// Discard: lets go of large things off the main thread. The records of a whole read take the allocator tens
// of milliseconds to free, and the last view to let go of a read is often on the main thread, which must
// never wait for that. What is handed over is deleted on a thread of its own, in the order handed; once
// nothing more has come to delete for a moment, the memory freed goes back to the system, which the allocator
// would otherwise keep for good.
#pragma once

#include <functional>
#include <memory>

namespace ostrelle::discard {

// Runs `deletion` on the discarding thread.
void handOver(std::function<void()> deletion);

// A shared pointer that owns `object`; whichever thread lets go of it last, the object is deleted on the
// discarding thread.
template <class T>
std::shared_ptr<T> owned(T* object) {
    return std::shared_ptr<T>(object, [](T* gone) { handOver([gone] { delete gone; }); });
}

// Gives the memory that is free back to the system, on the discarding thread after what was handed before.
void trimSoon();

// Waits until everything handed over so far is deleted and the memory given back.
void wait();

}  // namespace ostrelle::discard
