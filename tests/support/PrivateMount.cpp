// Mount namespaces for tests: fork, unshare, run, and hand the answer back through a pipe.
#include "support/PrivateMount.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrelle::test {

namespace {

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// In the child: a namespace of its own in which mounts stay private. The user keeps its own ids, mapped
// onto themselves.
bool enterOwnMounts() {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

bool mountTmpfs(const std::string& folder) {
    return ::mount("ostrelle-test", folder.c_str(), "tmpfs", 0, "mode=0755") == 0;
}

bool unmount(const std::string& folder) {
    return ::umount2(folder.c_str(), MNT_DETACH) == 0;
}

std::optional<std::string> inOwnMounts(const std::function<std::string()>& body, std::string& why) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        why = "no fork";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        // The first byte says whether the namespace was made; the answer follows.
        const bool entered = enterOwnMounts();
        const std::string answer = entered ? "+" + body() : "-" + std::string(std::strerror(errno));
        std::size_t done = 0;
        while (done < answer.size()) {
            const ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (answer.empty()) {
        why = "the child gave no answer";
        return std::nullopt;
    }
    if (answer.front() != '+') {
        why = "no mount namespace: " + answer.substr(1);
        return std::nullopt;
    }
    return answer.substr(1);
}

}  // namespace ostrelle::test
