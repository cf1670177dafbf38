// The synthetic Mac tree of the benchmark. It is shaped like a real Mac's disk: application folders
// (/Applications, its Utilities, subfolders of apps and the user's own Applications folder) holding a few
// giant bundles with deep versioned frameworks, helper apps, XPC services, app extensions and thousands of
// resources, a crowd of medium and small ones, iPhone apps in wrappers, links to bundles; and the add-on
// folders of /Library (printer drivers, audio plug-ins, kernel extensions, preference panes, privileged
// helpers, launch agents and daemons). Program files are universal, Apple-silicon-only or Intel-only
// Mach-O files; main programs carry code signatures. The same options write the same tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "bench/TreeOutput.h"

namespace ostrelle::bench {

struct TreeOptions {
    int apps = 400;  // about 375 files per app: 400 apps make about 150,000 files
    std::uint64_t seed = 1;
};

// The Mac path of the user's home folder in the tree.
inline constexpr std::string_view kTreeHome = "/Users/bench";

// Writes the tree into the host folder `folder`, which must be missing or empty. The summary of what was
// written, or the message of the first failure.
std::variant<TreeSummary, std::string> makeTree(const std::string& folder, const TreeOptions& options);

}  // namespace ostrelle::bench
