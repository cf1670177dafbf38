// Runs a piece of a test in a child process of its own mount namespace, where a fresh tmpfs is mounted over a
// folder: a disk of its own that the test can fill, unmount and mount again, with nothing seen outside the
// child. The child's answer is the text it gives back.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrelle::test {

// In the child: mounts a new tmpfs over `folder` (which must exist), and unmounts it again; false when it
// cannot.
bool mountTmpfs(const std::string& folder);
bool unmount(const std::string& folder);

// Forks a child that enters a user and mount namespace of its own (or only a mount namespace, as root), runs
// `body` there and gives back what it returned. None, with `why` set, when no namespace can be made.
std::optional<std::string> inOwnMounts(const std::function<std::string()>& body, std::string& why);

}  // namespace ostrelle::test
