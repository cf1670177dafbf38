// Opening below a folder descriptor with nothing followed: the one opener that the tree's scans and the move
// to the Trash use for a folder path inside a folder they hold, and the retrying that every open of the tree
// shares.
#pragma once

#include <linux/openat2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace ostrelle::beneath {

// Runs an open (a call giving a descriptor, or -1 and errno) until it gives an answer. Running out of
// descriptors is a passing state of a busy read, never an answer about the file: the open waits and tries
// again, for up to a minute.
template <class Open>
int retrying(Open&& attempt) {
    using namespace std::chrono;
    auto pause = microseconds(100);
    auto waited = microseconds(0);
    for (;;) {
        const int fd = attempt();
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if ((errno != EMFILE && errno != ENFILE) || waited > seconds(60)) return -1;
        std::this_thread::sleep_for(pause);
        waited += pause;
        pause = std::min(pause * 2, microseconds(20000));
        errno = EMFILE;
    }
}

// openat2, retrying, and tried again on EAGAIN (a rename raced the lookup) a few times; ENOSYS where the
// kernel has none.
int openat2Retrying(int dirFd, const std::string& rel, const open_how& how);

// The folder at `rel` ("/"-separated; "" is `dirFd` itself) below the folder `dirFd`, opened with `flags`
// (O_PATH or O_RDONLY; O_DIRECTORY, O_NOFOLLOW and O_CLOEXEC are added) without following a link anywhere on
// the way and without leaving `dirFd`: a ".." is refused with ELOOP. openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS when `tryOpenat2` and the kernel has it, else one O_NOFOLLOW component at a time.
// -1 and errno otherwise: ENOENT for a missing component, ELOOP or ENOTDIR for a link or a non-folder.
int openFolder(int dirFd, std::string_view rel, int flags, bool tryOpenat2 = true);

}  // namespace ostrelle::beneath
