// The no-follow opener below a folder descriptor.
#include "engine/platform/Beneath.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "engine/platform/FileSystem.h"

namespace ostrelle::beneath {

int openat2Retrying(int dirFd, const std::string& rel, const open_how& how) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = retrying(
            [&] { return static_cast<int>(::syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how)); });
        if (fd >= 0 || errno != EAGAIN) return fd;
    }
    return -1;
}

int openFolder(int dirFd, std::string_view rel, int flags, bool tryOpenat2) {
    const std::vector<std::string_view> pieces = paths::components(rel);
    std::string path;
    for (const std::string_view piece : pieces) {
        if (piece == "..") {
            errno = ELOOP;
            return -1;
        }
        if (!path.empty()) path += '/';
        path += piece;
    }
    const int last = flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (tryOpenat2) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(last);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const int fd = openat2Retrying(dirFd, path.empty() ? std::string(".") : path, how);
        // A kernel without openat2, or a filter that forbids it: the walk below gives the same answer. A
        // lookup that kept racing renames gets it there too.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) return fd;
    }
    if (pieces.empty()) return retrying([&] { return ::openat(dirFd, ".", last); });
    int current = dirFd;
    int held = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string name(pieces[i]);
        const int flagsHere = i + 1 == pieces.size() ? last : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        const int next = retrying([&] { return ::openat(current, name.c_str(), flagsHere); });
        const int error = errno;
        if (held >= 0) ::close(held);
        if (next < 0) {
            errno = error;
            return -1;
        }
        held = current = next;
    }
    return held;
}

}  // namespace ostrelle::beneath
