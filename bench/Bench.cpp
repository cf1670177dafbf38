// ostrelle-bench: times the whole read on one warm tree against a bare walk-and-read-heads baseline.
//
// In one run, after an untimed warm-up pass that walks the whole tree and reads every file (so that every
// measurement meets the same warm page and inode caches), it times, each several times:
//   (a) Inventory::read on every core,
//   (b) Inventory::read on one thread,
//   (c) the baseline: the bundles the read lists, each walked bare (the kernel's listing and its file types,
//       no Mac name rules), the first 4 KiB of every candidate program file (executable, or with a code
//       extension) read; bundles spread over one thread per core.
// It prints the median of each, the two ratios and the peak resident memory. It also checks that the
// parallel read gives the same result as the one-thread read and reports progress once per app in order;
// either failing ends the run with status 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/TreeMaker.h"
#include "bench/Windows.h"
#include "engine/Inventory.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/UnicodeText.h"

namespace {

using namespace ostrelle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadSize = 4096;
constexpr Date kNow = 772934400;  // 2025-06-30, in seconds since 2001

struct Options {
    std::string tree;  // empty: generate one
    int repeat = 5;
    bench::TreeOptions generate;
    bool keep = false;
    bool windows = false;  // time the main window instead of the engine's read
    std::string only;      // "read", "serial" or "baseline": that measurement alone, no warm-up or checks
};

int usage() {
    std::fputs(
        "usage: ostrelle-bench [--repeat N] [--apps N] [--seed N] [--keep] [--only read|serial|baseline] [TREE]\n"
        "       ostrelle-bench --windows [--apps N] [--seed N] [--keep] [TREE]\n"
        "  Times the whole read of TREE (a folder standing for a Mac's \"/\", as ostrelle-make-tree writes\n"
        "  it) against a bare walk-and-read-heads baseline. Without TREE a tree is generated in a\n"
        "  temporary folder (--apps and --seed as for ostrelle-make-tree) and removed afterwards unless\n"
        "  --keep is given.\n"
        "  --repeat N  runs of each measurement; the median is reported (default 5)\n"
        "  --only W    runs only W (read: the read on all cores; serial: on one thread; baseline: the\n"
        "              bare walk), without the warm-up or the checks, for a system-call count or a profile\n"
        "  --windows   times the main window instead: a read, All apps, the Checklist and one settle,\n"
        "              against the print read of the same tree\n",
        stderr);
    return 2;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--keep") {
            o.keep = true;
            continue;
        }
        if (arg == "--windows") {
            o.windows = true;
            continue;
        }
        if (arg == "--only") {
            if (i + 1 >= argc) return false;
            o.only = argv[++i];
            if (o.only != "read" && o.only != "serial" && o.only != "baseline") return false;
            continue;
        }
        if (arg == "--repeat" || arg == "--apps" || arg == "--seed") {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const unsigned long long value = std::strtoull(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0') return false;
            if (arg == "--repeat") {
                if (value < 1 || value > 1000) return false;
                o.repeat = static_cast<int>(value);
            } else if (arg == "--apps") {
                if (value < 1 || value > 100000) return false;
                o.generate.apps = static_cast<int>(value);
            } else {
                o.generate.seed = value;
            }
            continue;
        }
        if (arg.starts_with("-") || !o.tree.empty()) return false;
        o.tree = arg;
    }
    return true;
}

// The processor time this process has spent so far, user and system, in seconds: a figure that other
// programs on a busy machine disturb less than wall time.
double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The bundles the read lists: those of every configured folder, each once by its resolved path.
std::vector<std::string> bundlesOf(const InventoryConfig& config, const FileSystem& fs) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& folder : config.appFolders)
        for (auto& app : AppReader::appsResolved(folder, fs))
            if (seen.insert(std::move(app.resolved)).second) out.push_back(std::move(app.path));
    return out;
}

struct Tally {
    std::uint64_t files = 0, candidates = 0, bytes = 0;
};

// Reads the first 4 KiB of the file `name` of the folder `dirFd`; false when it cannot be opened.
bool readHeadAt(int dirFd, const char* name, Tally& tally) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char head[kHeadSize];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n < 0) return false;
    ++tally.candidates;
    tally.bytes += static_cast<std::uint64_t>(n);
    return true;
}

// The bare walk of one folder open as `dirFd` (closed here): the kernel's listing with the types it gives,
// a stat only for a regular file whose name does not already make it a candidate, and the head of every
// candidate (executable, or with a code extension) read. Links are not followed.
void bareWalk(int dirFd, Tally& tally, int depth) {
    alignas(8) char buffer[32 * 1024];
    std::vector<std::pair<std::string, unsigned char>> entries;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") entries.emplace_back(name, e->d_type);
        }
    }
    for (auto& [name, type] : entries) {
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            if (depth >= 128) continue;
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) bareWalk(child, tally, depth + 1);
            continue;
        }
        if (type != DT_REG) continue;
        ++tally.files;
        if (!AppReader::hasCodeExtension(name)) {
            struct stat st {};
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || (st.st_mode & 0111) == 0)
                continue;
        }
        readHeadAt(dirFd, name.c_str(), tally);
    }
    ::close(dirFd);
}

// The baseline: every bundle walked bare and the head of each candidate read, the bundles handed out to
// `threads` workers. It lists the bundles' host folders straight from the kernel, without the Mac tree's
// name rules, XSym links or the read's own walker, so it shows what the walk costs the disk and no more.
Tally baseline(const std::vector<std::string>& bundles, const FileSystem& fs, unsigned threads) {
    std::vector<std::string> folders;
    folders.reserve(bundles.size());
    for (const auto& bundle : bundles) folders.push_back(fs.hostPath(paths::join(fs.resolve(bundle), "Contents")));
    std::atomic<std::size_t> next{0};
    std::vector<Tally> tallies(threads);
    auto work = [&](unsigned t) {
        Tally& tally = tallies[t];
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < folders.size();) {
            const int fd = ::open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) bareWalk(fd, tally, 0);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
    work(0);
    for (auto& w : workers) w.join();
    Tally total;
    for (const Tally& t : tallies) {
        total.files += t.files;
        total.candidates += t.candidates;
        total.bytes += t.bytes;
    }
    return total;
}

// Reads every file of the tree once, so that the timed runs all start from warm caches.
std::uint64_t warmUp(const FileSystem& fs) {
    std::uint64_t files = 0;
    fs.walk("/", [&](const WalkEntry& entry) {
        if (entry.info.type != FileType::regular) return;
        ++files;
        (void)readCapped(fs, entry.path, std::max<std::uint64_t>(entry.info.size, 1));
    });
    return files;
}

// Checks the progress contract of one read: (1, n), (2, n) ... (n, n), on the calling thread.
struct ProgressCheck {
    int calls = 0, total = -1;
    bool inOrder = true;
    std::thread::id caller = std::this_thread::get_id();

    Inventory::Progress callback() {
        return [this](int done, int n, const AppRecord&) {
            if (done != calls + 1 || (total >= 0 && n != total) || std::this_thread::get_id() != caller)
                inOrder = false;
            total = n;
            ++calls;
        };
    }
    bool ok() const { return inOrder && calls == std::max(total, 0); }
};

std::string format(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string spread(const std::vector<double>& runs) {
    if (runs.size() < 2) return "";
    const auto [low, high] = std::minmax_element(runs.begin(), runs.end());
    char text[96];
    std::snprintf(text, sizeof text, "  (min %.3f, max %.3f)", *low, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]).starts_with("--windows-")) {
        const int status = bench::windowsChild(argc, argv);
        return status < 0 ? usage() : status;
    }
    Options o;
    if (!parse(argc, argv, o)) return usage();

    std::string tree = o.tree;
    bool generated = false;
    if (tree.empty()) {
        std::error_code error;
        const auto base = std::filesystem::temp_directory_path(error);
        std::string pattern =
            (error ? std::filesystem::path("/tmp") : base).string() + "/ostrelle-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("ostrelle-bench: cannot make a temporary folder");
            return 1;
        }
        tree = pattern;
        generated = true;
        const auto start = Clock::now();
        const auto made = bench::makeTree(tree, o.generate);
        if (const auto* message = std::get_if<std::string>(&made)) {
            std::fprintf(stderr, "ostrelle-bench: %s\n", message->c_str());
            std::filesystem::remove_all(tree, error);
            return 1;
        }
        const auto& s = std::get<bench::TreeSummary>(made);
        std::printf("generated %s: %d app bundles, %lld files, %.1f MB (%.1f s)\n", tree.c_str(), s.apps,
                    static_cast<long long>(s.files), static_cast<double>(s.bytes) / 1e6, secondsSince(start));
    }

    // A generated tree is removed at the end unless it is to be kept.
    auto finish = [&](int status) {
        if (generated && !o.keep) {
            std::error_code error;
            std::filesystem::remove_all(tree, error);
        } else if (generated) {
            std::printf("kept the tree at %s\n", tree.c_str());
        }
        return status;
    };

    if (o.windows) return finish(bench::windows(tree));

    const RootedFileSystem fs(tree);
    const Known& known = Known::bundled();
    InventoryConfig config;
    config.home = std::string(bench::kTreeHome);
    config.appFolders = InventoryConfig::standard(config.home, false);
    config.root = "/";
    config.signatures = true;
    config.otherCopies = [](const std::string&) { return std::vector<std::string>{}; };
    config.now = kNow;
    const RosettaStatus rosetta{true};
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    if (!o.only.empty()) {
        const std::vector<std::string> bundles = bundlesOf(config, fs);
        std::vector<double> runs;
        for (int run = 0; run < o.repeat; ++run) {
            const auto start = Clock::now();
            if (o.only != "baseline")
                (void)Inventory::read(config, known, true, rosetta, {}, fs, o.only == "read" ? 0 : 1);
            else
                (void)baseline(bundles, fs, cores);
            runs.push_back(secondsSince(start));
        }
        std::printf("%s: %s%s\n", o.only.c_str(), format(median(runs)).c_str(), spread(runs).c_str());
        return finish(0);
    }

    auto start = Clock::now();
    const std::uint64_t treeFiles = warmUp(fs);
    std::printf("warm-up: read %llu files of the tree (%.2f s)\n", static_cast<unsigned long long>(treeFiles),
                secondsSince(start));
    const std::vector<std::string> bundles = bundlesOf(config, fs);

    std::vector<double> parallelRuns, serialRuns, baselineRuns, parallelCpu, baselineCpu;
    InventoryResult parallelResult, serialResult;
    Tally tally;
    bool same = true, progressOk = true;
    for (int run = 0; run < o.repeat; ++run) {
        ProgressCheck parallelProgress, serialProgress;
        start = Clock::now();
        double cpu = cpuSeconds();
        InventoryResult a = Inventory::read(config, known, true, rosetta, parallelProgress.callback(), fs, 0);
        parallelRuns.push_back(secondsSince(start));
        parallelCpu.push_back(cpuSeconds() - cpu);

        start = Clock::now();
        InventoryResult b = Inventory::read(config, known, true, rosetta, serialProgress.callback(), fs, 1);
        serialRuns.push_back(secondsSince(start));

        start = Clock::now();
        cpu = cpuSeconds();
        tally = baseline(bundles, fs, cores);
        baselineRuns.push_back(secondsSince(start));
        baselineCpu.push_back(cpuSeconds() - cpu);

        progressOk = progressOk && parallelProgress.ok() && serialProgress.ok() &&
                     parallelProgress.calls == static_cast<int>(a.apps.size());
        a.seconds = b.seconds = 0;
        same = same && a == b;
        parallelResult = std::move(a);
        serialResult = std::move(b);
    }

    std::size_t parts = 0, intelOnly = 0;
    for (const auto& item : parallelResult.apps) {
        parts += item.record.parts.size();
        intelOnly += item.record.main && item.record.main->isIntelOnly() ? 1 : 0;
    }
    const double parallel = median(parallelRuns), serial = median(serialRuns), bare = median(baselineRuns);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);

    std::printf("tree: %s\n", tree.c_str());
    std::printf("bundles: %zu, files in them: %llu, candidates: %llu (%.1f MB of heads read)\n",
                bundles.size(), static_cast<unsigned long long>(tally.files),
                static_cast<unsigned long long>(tally.candidates), static_cast<double>(tally.bytes) / 1e6);
    std::printf("read found: %zu apps (%zu parts, %zu with an Intel-only main program), %zu add-ons\n",
                parallelResult.apps.size(), parts, intelOnly, parallelResult.addOns.size());
    std::printf("cores: %u; each time is the median of %d run%s\n", cores, o.repeat,
                o.repeat == 1 ? "" : "s");
    std::printf("read, all cores:        %s%s\n", format(parallel).c_str(), spread(parallelRuns).c_str());
    std::printf("read, one thread:       %s%s\n", format(serial).c_str(), spread(serialRuns).c_str());
    std::printf("baseline, all cores:    %s%s\n", format(bare).c_str(), spread(baselineRuns).c_str());
    std::printf("read / baseline:        %.2f\n", bare > 0 ? parallel / bare : 0.0);
    const double readCpu = median(parallelCpu), bareCpu = median(baselineCpu);
    std::printf("processor time:         read %.3f s, baseline %.3f s, read / baseline %.2f\n", readCpu, bareCpu,
                bareCpu > 0 ? readCpu / bareCpu : 0.0);
    std::printf("one thread / all cores: %.2f\n", parallel > 0 ? serial / parallel : 0.0);
    std::printf("peak memory:            %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("parallel result equals one-thread result: %s\n", same ? "yes" : "NO");
    std::printf("progress once per app, in order: %s\n", progressOk ? "yes" : "NO");

    return finish(same && progressOk ? 0 : 1);
}
