// Watcher: one inotify stream over the folders a read looks at, batched into quiet reads; and the folders it
// watches.
#include "app/model/Watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/platform/FileSystem.h"

namespace ostrelle {

namespace {

// What counts as a change. Access, open and close-without-writing are left out on purpose: reading the
// folders must never wake the watcher.
constexpr std::uint32_t changeEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                       IN_EXCL_UNLINK;
// What the parent of a missing folder is watched for: the folders made or moved into it, and its own end.
constexpr std::uint32_t arrivalEvents =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

bool isWithin(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
}

std::string child(const std::string& folder, std::string_view name) {
    return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders whose name makes them a bundle: watched at their top, never walked through.
bool isBundleName(std::string_view name) {
    static const std::set<std::string, std::less<>> extensions = {
        "app",     "appex",      "bundle", "component", "driver",      "framework",
        "kext",    "mdimporter", "plugin", "prefpane",  "qlgenerator", "saver",
        "service", "vst",        "vst3",   "xpc",       "aaxplugin",   "clap"};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extensions.contains(extension);
}

enum class Role { plain, bundle, contents, wrapper, leaf };

int deepestPlain(WatchShape shape) {
    return shape == WatchShape::apps ? 1 : 2;
}

// What a folder named `name` inside a folder of this role and depth is watched as, if at all.
std::optional<Role> childRole(Role parent, int depth, WatchShape shape, std::string_view name) {
    switch (parent) {
        case Role::plain:
            if (isBundleName(name)) return Role::bundle;
            if (depth + 1 <= deepestPlain(shape)) return Role::plain;
            return std::nullopt;
        case Role::bundle:
            if (name == "Contents") return Role::contents;
            if (name == "Wrapper") return Role::wrapper;
            return std::nullopt;
        case Role::contents:
            if (name == "MacOS") return Role::leaf;
            return std::nullopt;
        case Role::wrapper:
            if (isBundleName(name)) return Role::bundle;
            return std::nullopt;
        case Role::leaf:
            return std::nullopt;
    }
    return std::nullopt;
}

// The names of the sub-folders of `path`, symbolic links left out.
std::vector<std::string> subFolders(const std::string& path, bool followLink) {
    std::vector<std::string> found;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return found;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return found;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (folder) found.emplace_back(name);
    }
    ::closedir(dir);
    return found;
}

}  // namespace

// The watches of one stream: the descriptor, what each watch is, and the folders waited for. Filled on the
// set-up thread, then used on the main thread only.
class Watcher::Watches {
  public:
    struct Node {
        std::string path;
        Role role = Role::plain;
        int depth = 0;
        std::size_t root = 0;
    };

    Watches(int fd, std::vector<WatchRoot> roots, std::size_t cap)
        : fd(fd), roots(std::move(roots)), cap(cap) {}
    ~Watches() { ::close(fd); }
    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;

    const int fd;
    const std::vector<WatchRoot> roots;
    const std::size_t cap;
    std::atomic<bool> cancelled = false;
    std::size_t overCap = 0;  // folders left unwatched at the cap since the last warning
    std::size_t refused = 0;  // watches the system refused since the last warning

    std::size_t count() const { return nodes_.size() + arrivals_.size(); }

    const Node* node(int wd) const {
        auto it = nodes_.find(wd);
        return it == nodes_.end() ? nullptr : &it->second;
    }
    bool isArrival(int wd) const { return arrivals_.contains(wd); }
    void arrivalEnded(int wd) { arrivals_.erase(wd); }

    // The first walk: every root that is there, and a wait for each one that is not. The walk goes level by
    // level over all the roots at once, so that the folders and the bundles nearest the user are watched
    // first and the cap, if reached, leaves out only the deepest.
    void setUp() {
        std::vector<Step> seeds;
        std::vector<std::size_t> there;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (isFolder(roots[i].path)) {
                seeds.push_back({roots[i].path, Role::plain, 0, i, true});
                there.push_back(i);
            } else {
                pending_.insert(i);
            }
        }
        walk(std::move(seeds));
        for (std::size_t i : there) noteRoot(i);
    }

    // Watches a root and what lies below it by its shape; false when it is not there.
    bool watchRoot(std::size_t i) {
        if (!isFolder(roots[i].path)) return false;
        walk({{roots[i].path, Role::plain, 0, i, true}});
        return noteRoot(i);
    }

    // Watches `path` in this role and, by the rules of its root's shape, the folders below it.
    void walk(const std::string& path, Role role, int depth, std::size_t root) {
        walk({{path, role, depth, root, false}});
    }

    // A folder made or moved into a watched one.
    void arrived(int parentWd, std::string_view name) {
        const Node* parent = node(parentWd);
        if (!parent) return;
        const Node copy = *parent;
        if (auto r = childRole(copy.role, copy.depth, roots[copy.root].shape, name))
            walk(child(copy.path, name), *r, copy.depth + 1, copy.root);
    }

    // Forgets the watches on `path` and below it.
    void forgetTree(const std::string& path) {
        auto it = byPath_.lower_bound(path);
        while (it != byPath_.end() && isWithin(it->first, path)) {
            ::inotify_rm_watch(fd, it->second);
            nodes_.erase(it->second);
            it = byPath_.erase(it);
        }
    }

    // A watch the kernel ended. True when it was a root's, which is then waited for again.
    bool ended(int wd) {
        auto it = nodes_.find(wd);
        if (it == nodes_.end()) return false;
        const Node gone = it->second;
        if (auto back = byPath_.find(gone.path); back != byPath_.end() && back->second == wd)
            byPath_.erase(back);
        nodes_.erase(it);
        return loseRoot(gone.path);
    }

    // A watched folder moved away: its watches are no longer ours. True when it was a root.
    bool movedAway(const std::string& path) {
        forgetTree(path);
        return loseRoot(path);
    }

    // Watches the roots that have appeared; the paths of those that have.
    std::vector<std::string> retryPending() {
        std::vector<std::string> appeared;
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (watchRoot(*it)) {
                appeared.push_back(roots[*it].path);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        return appeared;
    }

    // Roots whose path now leads to another folder (a disk mounted over it, a folder put in its place) are
    // walked afresh; true when there was one.
    bool rewalkReplacedRoots() {
        bool replaced = false;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (pending_.contains(i)) continue;
            struct stat st {};
            const bool there = ::stat(roots[i].path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            const auto id = std::pair{st.st_dev, st.st_ino};
            if (there && rootIds_[i] == id) continue;
            replaced = true;
            forgetTree(roots[i].path);
            if (!watchRoot(i)) pending_.insert(i);
        }
        return replaced;
    }

    // Walks every root again, for folders made while events were lost.
    void rewalk() {
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (!pending_.contains(i)) walk({{roots[i].path, Role::plain, 0, i, true}});
    }

    // Watches the nearest existing parent of every root that is not there, for the folders that lead to it.
    void watchArrivals() {
        for (auto it = arrivals_.begin(); it != arrivals_.end(); it = arrivals_.erase(it))
            if (!nodes_.contains(it->first)) ::inotify_rm_watch(fd, it->first);
        std::set<std::string> parents;
        for (std::size_t i : pending_) {
            std::string parent = parentOf(roots[i].path);
            while (parent != "/" && !isFolder(parent)) parent = parentOf(parent);
            parents.insert(parent);
        }
        for (const std::string& parent : parents) {
            if (byPath_.contains(parent)) continue;  // watched already, for everything
            if (count() >= cap) {
                ++overCap;
                continue;
            }
            const int wd = ::inotify_add_watch(fd, parent.c_str(), arrivalEvents);
            if (wd < 0) {
                if (errno == ENOSPC) ++refused;
                continue;
            }
            if (!nodes_.contains(wd)) arrivals_[wd] = parent;
        }
    }

  private:
    struct Step {
        std::string path;
        Role role;
        int depth;
        std::size_t root;
        bool follow;  // a root may be reached through a link
    };

    // Watches the folders of `steps` and, breadth first, what lies below them.
    void walk(std::vector<Step> steps) {
        std::deque<Step> toVisit(std::make_move_iterator(steps.begin()),
                                 std::make_move_iterator(steps.end()));
        while (!toVisit.empty() && !cancelled) {
            Step step = std::move(toVisit.front());
            toVisit.pop_front();
            if (!add(step.path, {step.path, step.role, step.depth, step.root}, step.follow)) continue;
            const WatchShape shape = roots[step.root].shape;
            if (step.role == Role::bundle || step.role == Role::contents) {
                // Only fixed names matter inside a bundle: no listing needed.
                for (const char* name : {"Contents", "Wrapper", "MacOS"})
                    if (auto r = childRole(step.role, step.depth, shape, name))
                        toVisit.push_back({child(step.path, name), *r, step.depth + 1, step.root, false});
                continue;
            }
            if (step.role == Role::leaf) continue;
            for (const std::string& name : subFolders(step.path, step.follow))
                if (auto r = childRole(step.role, step.depth, shape, name))
                    toVisit.push_back({child(step.path, name), *r, step.depth + 1, step.root, false});
        }
    }

    // Remembers which folder a root is, to see it replaced; false when it could not be watched, and it is
    // then waited for.
    bool noteRoot(std::size_t i) {
        struct stat st {};
        if (::stat(roots[i].path.c_str(), &st) == 0) rootIds_[i] = {st.st_dev, st.st_ino};
        if (byPath_.contains(roots[i].path)) return true;
        pending_.insert(i);
        return false;
    }

    // Adds one watch; false when there is none or its folder needs no further walk.
    bool add(const std::string& path, const Node& node, bool followLink) {
        if (auto same = byPath_.find(path); same != byPath_.end()) {
            Node& known = nodes_.at(same->second);
            if (node.depth < known.depth) known = node;
            return true;  // walked again for what may be new below it
        }
        if (count() >= cap) {
            if (isFolder(path)) ++overCap;  // a bundle's fixed names are tried whether they are there or not
            return false;
        }
        const int wd =
            ::inotify_add_watch(fd, path.c_str(), changeEvents | (followLink ? 0 : IN_DONT_FOLLOW));
        if (wd < 0) {
            if (errno == ENOSPC) ++refused;
            return false;  // gone, not a folder, not readable, or no watches left
        }
        arrivals_.erase(wd);  // a parent waited on is now watched for everything
        if (auto known = nodes_.find(wd); known != nodes_.end()) {
            // The same folder under another name: after a move, or through a mount that loops back into the
            // tree. Only the first is followed further.
            if (isWithin(path, known->second.path)) return false;
            byPath_.erase(known->second.path);
        }
        nodes_[wd] = node;
        byPath_[path] = wd;
        return true;
    }

    bool loseRoot(const std::string& path) {
        bool lost = false;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            if (roots[i].path != path || pending_.contains(i)) continue;
            forgetTree(path);
            pending_.insert(i);
            lost = true;
        }
        return lost;
    }

    std::unordered_map<int, Node> nodes_;
    std::map<std::string, int> byPath_;
    std::map<int, std::string> arrivals_;  // parents of missing roots, watched for arrivals only
    std::set<std::size_t> pending_;        // roots that are not there
    std::map<std::size_t, std::pair<dev_t, ino_t>> rootIds_;
};

Watcher::Watcher(std::chrono::milliseconds latency, std::chrono::milliseconds quietWait, QObject* parent)
    : QObject(parent) {
    latency_.setSingleShot(true);
    latency_.setInterval(latency);
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::PreciseTimer);  // a wait measured from the last batch, not rounded by seconds
    quiet_.setInterval(quietWait);
    connect(&latency_, &QTimer::timeout, this, [this] { quiet_.start(); });
    connect(&quiet_, &QTimer::timeout, this, &Watcher::quietReadDue);
    warn_ = [](const std::string& line) {
        std::fprintf(stderr, "Ostrelle: %s\n", line.c_str());
        std::fflush(stderr);
    };
}

Watcher::~Watcher() {
    stop();
    setUp_.waitForDone();
}

void Watcher::start(std::vector<WatchRoot> roots) {
    stop();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    auto watches = std::make_shared<Watches>(fd, std::move(roots), maxWatches_);
    watches_ = watches;
    // Walking the folders reads the disk; it must not hold up the windows.
    setUp_.start([this, watches] {
        watches->setUp();
        setUp_.toMain([this, watches] { install(watches); });
    });
}

void Watcher::install(const std::shared_ptr<Watches>& watches) {
    if (watches != watches_) return;  // stopped or started again meanwhile
    watches->watchArrivals();
    notifier_ = std::make_unique<QSocketNotifier>(watches->fd, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Watcher::readEvents);
    // The mount table reports a change as an exceptional condition; no reading is needed to clear it.
    mountsFd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (mountsFd_ >= 0) {
        mountsNotifier_ = std::make_unique<QSocketNotifier>(mountsFd_, QSocketNotifier::Exception);
        connect(mountsNotifier_.get(), &QSocketNotifier::activated, this, &Watcher::mountsChanged);
    }
    ready_ = true;
    warnIfRefused();
    emit ready();
}

void Watcher::stop() {
    latency_.stop();  // a batch not yet delivered goes with the stream
    notifier_.reset();
    mountsNotifier_.reset();
    if (mountsFd_ >= 0) ::close(mountsFd_);
    mountsFd_ = -1;
    if (watches_) watches_->cancelled = true;
    watches_.reset();
    ready_ = false;
}

std::size_t Watcher::watchCount() const {
    return ready_ ? watches_->count() : 0;
}

void Watcher::warnIfRefused() {
    if (!watches_ || (watches_->refused == 0 && watches_->overCap == 0)) return;
    if (!warned_ && warn_) {
        const std::size_t left = watches_->refused + watches_->overCap;
        const std::string folders = std::to_string(left) + (left == 1 ? " folder" : " folders");
        if (watches_->refused == 0) {
            warn_("folder watching stops at " + std::to_string(watches_->cap) +
                  " folders, the most this program takes: " + folders +
                  " farther down, and what is in them, are not watched, so changes there show at the next "
                  "read.");
        } else {
            warn_("the system allowed no more folder watches after " + std::to_string(watches_->count()) +
                  " folders: " + folders + " are not watched, so changes in them show at the next read.");
        }
    }
    warned_ = true;
    watches_->refused = watches_->overCap = 0;
}

bool Watcher::retryPending(Watches& watches) {
    const std::vector<std::string> appeared = watches.retryPending();
    if (eventLog_)
        for (const std::string& path : appeared) eventLog_(path);
    return !appeared.empty();
}

void Watcher::changed() {
    if (!latency_.isActive()) latency_.start();
}

void Watcher::mountsChanged() {
    if (!watches_ || !ready_) return;
    const bool replaced = watches_->rewalkReplacedRoots();
    const bool appeared = retryPending(*watches_);
    watches_->watchArrivals();
    warnIfRefused();
    if (replaced || appeared) changed();
}

void Watcher::readEvents() {
    const std::shared_ptr<Watches> watches = watches_;  // kept while its events are handled
    if (!watches) return;
    bool change = false, overflowed = false, lookAgain = false;
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
        const ssize_t length = ::read(watches->fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;  // drained (EAGAIN)
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                change = overflowed = true;
                continue;
            }
            if (watches->isArrival(event->wd)) {
                // Something appeared on the way to a missing folder, or the parent itself went.
                if (event->mask & IN_IGNORED) watches->arrivalEnded(event->wd);
                lookAgain = true;
                continue;
            }
            const Watches::Node* node = watches->node(event->wd);
            if (!node) continue;  // left over from a watch already dropped
            if (event->mask & IN_IGNORED) {
                // Deleted, or its disk unmounted. A root is waited for again.
                if (eventLog_) eventLog_(node->path);
                if (watches->ended(event->wd)) lookAgain = true;
                change = true;
                continue;
            }
            change = true;
            const std::string folder = node->path;
            if (eventLog_) eventLog_(event->len > 0 ? child(folder, event->name) : folder);
            if ((event->mask & IN_ISDIR) && event->len > 0) {
                const std::string name = event->name;
                if (event->mask & (IN_MOVED_FROM | IN_DELETE)) watches->forgetTree(child(folder, name));
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    watches->arrived(event->wd, name);
                    lookAgain = true;  // it may lead to a folder that is waited for
                }
            }
            // A watched folder moved away keeps its watch on the kernel's side; its events are no longer
            // ours.
            if (event->mask & IN_MOVE_SELF)
                if (watches->movedAway(folder)) lookAgain = true;
        }
    }
    if (watches != watches_) return;  // stopped meanwhile
    if (overflowed) {
        watches->rewalk();
        lookAgain = true;
    }
    if (lookAgain && retryPending(*watches)) change = true;
    if (lookAgain) watches->watchArrivals();
    warnIfRefused();
    if (change) changed();
}

std::vector<WatchRoot> Watcher::watchedFolders(const std::optional<std::string>& realHome,
                                               const std::vector<std::string>& grantedFolders) {
    std::vector<WatchRoot> folders{{"/Applications", WatchShape::apps},
                                   {"/Applications/Utilities", WatchShape::apps}};
    if (realHome) folders.push_back({*realHome + "/Applications", WatchShape::apps});
    folders.push_back({"/Library/Printers", WatchShape::addOns});
    folders.push_back({"/Library/Audio/Plug-Ins", WatchShape::addOns});
    if (realHome) folders.push_back({*realHome + "/Library/Audio/Plug-Ins", WatchShape::addOns});
    for (const std::string& folder : grantedFolders) folders.push_back({folder, WatchShape::apps});
    return folders;
}

std::vector<WatchRoot> Watcher::hostFolders(const FileSystem& fs, const std::vector<WatchRoot>& macFolders) {
    std::vector<WatchRoot> folders;
    folders.reserve(macFolders.size());
    for (const WatchRoot& folder : macFolders)
        folders.push_back({fs.hostPath(fs.resolve(folder.path)), folder.shape});
    return folders;
}

}  // namespace ostrelle
