#include "bench/TreeOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrelle::bench {

namespace {

// The modification time of every file that is not a program, so that one seed gives the same tree.
constexpr std::int64_t kFileTime = 1717200000;  // 2024-06-01

bool writeAll(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace

std::string TreeOutput::host(std::string_view macPath) const {
    return root_ + std::string(macPath);
}

void TreeOutput::fail(const std::string& what, std::string_view macPath) {
    if (error_.empty()) error_ = what + " " + host(macPath) + ": " + std::strerror(errno);
}

void TreeOutput::folder(std::string_view macPath) {
    if (failed() || macPath.empty() || macPath == "/") return;
    std::string path(macPath);
    if (made_.contains(path)) return;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) folder(std::string_view(path).substr(0, slash));
    if (failed()) return;
    if (::mkdir(host(path).c_str(), 0755) != 0) {
        if (errno != EEXIST) return fail("cannot make the folder", path);
    } else {
        ++summary_.folders;
    }
    made_.insert(std::move(path));
}

void TreeOutput::parentOf(std::string_view macPath) {
    const auto slash = macPath.rfind('/');
    if (slash != std::string_view::npos && slash > 0) folder(macPath.substr(0, slash));
}

void TreeOutput::file(std::string_view macPath, std::string_view bytes, unsigned mode) {
    parentOf(macPath);
    if (failed()) return;
    const int fd = ::open(host(macPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create", macPath);
    const struct timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
    const bool ok = writeAll(fd, bytes, 0) && ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0;
    if (!ok) fail("cannot write", macPath);
    ::close(fd);
    ++summary_.files;
    summary_.bytes += bytes.size();
}

void TreeOutput::program(std::string_view macPath, const Image& image, std::int64_t modified, unsigned mode) {
    parentOf(macPath);
    if (failed()) return;
    const int fd = ::open(host(macPath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create", macPath);
    bool ok = ::ftruncate(fd, static_cast<off_t>(image.size)) == 0;
    for (const auto& [offset, bytes] : image.pieces) ok = ok && writeAll(fd, bytes, offset);
    const struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ok = ok && ::fchmod(fd, mode) == 0 && ::futimens(fd, times) == 0;
    if (!ok) fail("cannot write", macPath);
    ::close(fd);
    ++summary_.files;
    ++summary_.programs;
    summary_.bytes += image.size;
}

void TreeOutput::link(std::string_view macPath, std::string_view target) {
    parentOf(macPath);
    if (failed()) return;
    if (::symlink(std::string(target).c_str(), host(macPath).c_str()) != 0)
        return fail("cannot link", macPath);
    ++summary_.links;
}

}  // namespace ostrelle::bench
