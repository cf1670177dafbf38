// The no-follow opener below a folder descriptor, with openat2 and with the component walk a kernel without
// it takes: the folder it opens is the one at the path, and a link, a non-folder, a missing name or a ".." on
// the way opens nothing.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/Beneath.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using test::TempTree;

// The device and inode of a descriptor, or of a host path (not followed).
std::optional<std::pair<dev_t, ino_t>> idOf(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}
std::optional<std::pair<dev_t, ino_t>> idOf(const std::filesystem::path& host) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

TEST(Beneath, OpensTheFolderAtThePathAndNothingThroughALink) {
    TempTree tree;
    tree.file("/Top/Mid/Low/file", "x");
    tree.file("/Top/Other/file", "x");
    tree.link("/Top/ToMid", "Mid");
    tree.link("/Top/Mid/ToLow", "Low");
    tree.link("/Top/Out", "/");
    const int top = ::open(tree.host("/Top").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(top, 0);

    struct Case {
        const char* rel;
        const char* opens;  // the Mac path of the folder it opens; none when it opens nothing
        std::vector<int> errors;
    };
    const Case cases[] = {
        {"", "/Top", {}},
        {"Mid", "/Top/Mid", {}},
        {"Mid/Low", "/Top/Mid/Low", {}},
        {"/Mid//Low/", "/Top/Mid/Low", {}},  // as components, never from the host's "/"
        {"./Mid/./Low", "/Top/Mid/Low", {}},
        {"ToMid/Low", nullptr, {ELOOP, ENOTDIR}},
        {"Mid/ToLow", nullptr, {ELOOP, ENOTDIR}},
        {"Out/Top", nullptr, {ELOOP, ENOTDIR}},
        {"Mid/Low/file", nullptr, {ENOTDIR}},
        {"Mid/Low/file/x", nullptr, {ENOTDIR}},
        {"Mid/Gone", nullptr, {ENOENT}},
        {"Gone/Low", nullptr, {ENOENT}},
        {"Mid/../Other", nullptr, {ELOOP}},
        {"..", nullptr, {ELOOP}},
        {"Mid/Low/..", nullptr, {ELOOP}},
    };
    for (const bool openat2 : {true, false}) {
        for (const int flags : {O_PATH, O_RDONLY}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.rel) + (openat2 ? " with openat2" : " without openat2") +
                             (flags == O_PATH ? ", O_PATH" : ", O_RDONLY"));
                errno = 0;
                const int fd = beneath::openFolder(top, c.rel, flags, openat2);
                const int error = errno;
                if (c.opens != nullptr) {
                    ASSERT_GE(fd, 0) << std::strerror(error);
                    EXPECT_EQ(idOf(fd), idOf(tree.host(c.opens)));
                    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
                    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_PATH, flags & O_PATH);
                    ::close(fd);
                } else {
                    EXPECT_EQ(fd, -1);
                    EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end())
                        << std::strerror(error);
                }
            }
        }
    }
    ::close(top);
}

// Opened for reading, the folder lists; the walk holds nothing open after it answers.
TEST(Beneath, AReadableFolderListsAndTheWalkLeavesNoDescriptorBehind) {
    TempTree tree;
    tree.file("/a/b/c/d/file", "x");
    tree.file("/a/b/c/d/other", "x");
    const int root = ::open(tree.host("/").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    for (const bool openat2 : {true, false}) {
        SCOPED_TRACE(openat2 ? "with openat2" : "without openat2");
        const int probe = ::dup(root);
        ::close(probe);
        const int fd = beneath::openFolder(root, "a/b/c/d", O_RDONLY, openat2);
        ASSERT_GE(fd, 0);
        int names = 0;
        alignas(8) char buffer[4096];
        for (long n; (n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
            for (long at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += e->d_reclen;
                if (e->d_name[0] != '.') ++names;
            }
        }
        EXPECT_EQ(names, 2);
        ::close(fd);
        // The lowest free descriptor is the one free before: nothing of the walk stayed open.
        EXPECT_EQ(beneath::openFolder(root, "a/b/c/missing", O_PATH, openat2), -1);
        const int after = ::dup(root);
        EXPECT_EQ(after, probe);
        ::close(after);
    }
    ::close(root);
}

}  // namespace
}  // namespace ostrelle
