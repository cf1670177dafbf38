// Where the tree generator writes: Mac paths ("/Applications/Foo.app/...") under a host folder, with folders
// made on demand, program files written sparsely, and a count of what was written. The first failure stops
// every later write and is kept as the generator's answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "bench/Programs.h"

namespace ostrelle::bench {

struct TreeSummary {
    int apps = 0;               // bundles in the application folders, links to bundles included
    std::int64_t files = 0;     // regular files
    std::int64_t programs = 0;  // Mach-O files among them
    std::int64_t links = 0;
    std::int64_t folders = 0;
    std::uint64_t bytes = 0;  // the files' lengths, holes included
};

class TreeOutput {
  public:
    explicit TreeOutput(std::string hostRoot) : root_(std::move(hostRoot)) {}

    // A file with `bytes`; `mode` as for chmod. Its modification time is fixed.
    void file(std::string_view macPath, std::string_view bytes, unsigned mode = 0644);
    // A program file (mode 0755 unless told) whose modification time is `modified` (Unix seconds).
    void program(std::string_view macPath, const Image& image, std::int64_t modified, unsigned mode = 0755);
    // A symbolic link holding `target` as written.
    void link(std::string_view macPath, std::string_view target);
    void folder(std::string_view macPath);

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    TreeSummary& summary() { return summary_; }

  private:
    std::string host(std::string_view macPath) const;
    void parentOf(std::string_view macPath);
    void fail(const std::string& what, std::string_view macPath);

    std::string root_;
    std::unordered_set<std::string> made_;  // folders known to exist
    TreeSummary summary_;
    std::string error_;
};

}  // namespace ostrelle::bench
