// RootedFileSystem: Mac paths resolved inside a host folder with openat2(RESOLVE_IN_ROOT), so that absolute
// links and ".." in the tree stay inside it, and reads that refuse anything but regular files. A lookup that
// misses, and every lookup where openat2 is not available, goes one component at a time under the root with
// O_NOFOLLOW, following links itself and matching names as a Mac volume does. That walk is also the one that
// knows XSym links, which the kernel sees as regular files: a lookup through one, and one that ends on a
// regular file of an XSym's size, goes that way too.
#include "engine/platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/platform/Beneath.h"
#include "engine/platform/MacDisks.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

namespace {

using beneath::retrying;

constexpr int kMaxLinkHops = 40;
constexpr int kMaxWalkDepth = 128;
// A walk keeps the descriptors of this many levels below its start open, which covers the folders of any real
// bundle; deeper folders are opened again from the start, so a walk holds a bounded number of descriptors
// however deep the tree.
constexpr int kHeldLevels = 16;

std::atomic<bool> openat2Disabled = false;
std::atomic<bool> openat2Missing = false;

bool openat2Usable() {
    return !openat2Disabled.load(std::memory_order_relaxed) &&
           !openat2Missing.load(std::memory_order_relaxed);
}

// openat2 as the shared opener runs it; ENOSYS marks it missing for good.
int openat2Retrying(int dirFd, const std::string& rel, const open_how& how) {
    const int fd = beneath::openat2Retrying(dirFd, rel, how);
    if (fd < 0 && errno == ENOSYS) openat2Missing.store(true);
    return fd;
}

Date toDate(const struct timespec& ts) {
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9 - kReferenceDateOffset;
}

FileType typeOf(mode_t mode) {
    if (S_ISREG(mode)) return FileType::regular;
    if (S_ISDIR(mode)) return FileType::directory;
    if (S_ISLNK(mode)) return FileType::symlink;
    return FileType::other;
}

FileInfo infoOf(const struct stat& st) {
    FileInfo info;
    info.type = typeOf(st.st_mode);
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.modified = toDate(st.st_mtim);
    info.executable = info.type == FileType::regular && (st.st_mode & 0111) != 0;
    info.device = static_cast<std::uint64_t>(st.st_dev);
    info.inode = static_cast<std::uint64_t>(st.st_ino);
    return info;
}

// The regular file open as `fd`, whose attributes are `st`.
std::unique_ptr<OpenFile> openFileOf(int fd, const struct stat& st) {
    return std::make_unique<OpenFile>(fd, static_cast<std::uint64_t>(st.st_size), toDate(st.st_mtim),
                                      static_cast<std::uint64_t>(st.st_dev),
                                      static_cast<std::uint64_t>(st.st_ino));
}

FileType typeOfDirent(unsigned char dtype) {
    switch (dtype) {
        case DT_REG:
            return FileType::regular;
        case DT_DIR:
            return FileType::directory;
        case DT_LNK:
            return FileType::symlink;
        default:
            return FileType::other;
    }
}

// The path relative to the root, as openat2 wants it: no leading "/", "." for the root itself.
std::string relativeToRoot(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path.empty() ? std::string(".") : std::string(path);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() { reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    explicit operator bool() const { return fd >= 0; }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
    int release() { return std::exchange(fd, -1); }
};

// The folder at `rel` below the walk's start, opened without following any link on the way.
int openBelow(int startFd, const std::string& rel) {
    return beneath::openFolder(startFd, rel, O_RDONLY, openat2Usable());
}

// Calls `visit(name, d_type)` for every entry of the folder open for reading as `fd`, "." and ".." left out,
// in the order the file system gives them. Read with getdents64 straight into a buffer: no stream is set up
// on the descriptor, and it stays the caller's.
template <class Visit>
void eachEntry(int fd, Visit&& visit) {
    alignas(8) char buffer[16 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += e->d_reclen;
            const std::string_view name = e->d_name;
            if (name != "." && name != "..") visit(name, e->d_type);
        }
    }
}

// The target of the link open as `fd` (O_PATH, not followed); none when it cannot be read.
std::optional<std::string> linkTarget(int fd) {
    std::string buf(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// MARK: XSym links

// "XSym\n", four digits and "\n", 32 hex digits and "\n": the target starts here.
constexpr std::size_t kXSymTargetOffset = 5 + 5 + 33;
constexpr std::size_t kXSymSize = 1067;
constexpr std::size_t kXSymMaxTarget = kXSymSize - kXSymTargetOffset;

// Whether an entry may be an XSym link: only these are ever read to find out.
bool xsymSized(const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == kXSymSize;
}

// The target of a well-formed XSym file's bytes: the magic, a length field that gives where the target ends
// (at a "\n", or at the end of the file), and the MD5 of the target. None for anything else.
std::optional<std::string> parseXSym(std::string_view bytes) {
    if (bytes.size() != kXSymSize || !bytes.starts_with("XSym\n") || bytes[9] != '\n' || bytes[42] != '\n')
        return std::nullopt;
    std::size_t length = 0;
    for (char c : bytes.substr(5, 4)) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length == 0 || length > kXSymMaxTarget) return std::nullopt;
    const std::size_t end = kXSymTargetOffset + length;
    if (end < kXSymSize && bytes[end] != '\n') return std::nullopt;
    const std::string_view target = bytes.substr(kXSymTargetOffset, length);
    if (target.find('\0') != std::string_view::npos) return std::nullopt;  // no path holds one

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(target.data(), target.size(), digest, &digestSize, EVP_md5(), nullptr) != 1 ||
        digestSize != 16)
        return std::nullopt;
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestSize; ++i) {
        if (bytes[10 + 2 * i] != kHex[digest[i] >> 4] || bytes[11 + 2 * i] != kHex[digest[i] & 0xF])
            return std::nullopt;
    }
    return std::string(target);
}

// The target of the XSym link open for reading as `fd`; none when it is not one.
std::optional<std::string> xsymOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !xsymSized(st)) return std::nullopt;
    std::string bytes(kXSymSize + 1, '\0');  // one byte more tells a file that grew since the fstat
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return parseXSym(bytes);
}

// The target of the XSym link named `name` in the folder `dirFd`, the name itself not followed.
std::optional<std::string> xsymAt(int dirFd, const char* name) {
    const int fd = retrying(
        [&] { return ::openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return std::nullopt;
    auto target = xsymOf(fd);
    ::close(fd);
    return target;
}

// The entries of the folder open as `fd`, "." and ".." left out, in byte order, with the types the listing
// gives; an entry the listing leaves untyped is looked at. The names lie one after another in one buffer,
// each ended by a NUL, so a listing costs a few allocations however many entries it has.
struct Listing {
    struct Entry {
        // The name's first eight bytes as a big-endian number, zeros after its end: names that differ there
        // are ordered by it alone.
        std::uint64_t key;
        std::uint32_t at, size;
        FileType type;
    };
    std::string names;
    std::vector<Entry> entries;

    std::string_view name(const Entry& e) const { return std::string_view(names).substr(e.at, e.size); }
    const char* cName(const Entry& e) const { return names.c_str() + e.at; }
};

// Fills `out` (emptied first, its buffers kept) with the listing.
void listingOf(int fd, Listing& out) {
    out.names.clear();
    out.entries.clear();
    eachEntry(fd, [&](std::string_view name, unsigned char dtype) {
        FileType type = typeOfDirent(dtype);
        if (dtype == DT_UNKNOWN) {
            struct stat st {};  // the name is the listing's own, NUL-terminated
            if (::fstatat(fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            type = typeOf(st.st_mode);
        }
        std::uint64_t key = 0;
        std::memcpy(&key, name.data(), std::min<std::size_t>(name.size(), 8));
        if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
        out.entries.push_back({key, static_cast<std::uint32_t>(out.names.size()),
                               static_cast<std::uint32_t>(name.size()), type});
        out.names += name;
        out.names += '\0';
    });
    // Byte order: a name holds no NUL, so the keys order names as their bytes do wherever they differ.
    std::sort(out.entries.begin(), out.entries.end(), [&](const Listing::Entry& a, const Listing::Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        return out.name(a) < out.name(b);
    });
}

// The descriptor of a folder being scanned. Deep folders give it back before their children are scanned, so
// a scan holds a handful of descriptors however deep the tree; it is opened again (without following any
// link) when an entry after a child needs it.
struct ScannedFolder {
    int startFd;
    const std::string& rel;  // below the scan's start
    int fd;
    bool owned;

    ScannedFolder(int startFd, const std::string& rel, int fd, bool owned)
        : startFd(startFd), rel(rel), fd(fd), owned(owned) {}
    ~ScannedFolder() { drop(); }
    ScannedFolder(const ScannedFolder&) = delete;
    ScannedFolder& operator=(const ScannedFolder&) = delete;

    int get() {
        if (fd < 0) {
            fd = openBelow(startFd, rel);
            owned = true;
        }
        return fd;
    }
    void drop() {
        if (fd >= 0 && owned) ::close(fd);
        fd = -1;
    }
};

class RootedScanEntry final : public ScanEntry {
  public:
    RootedScanEntry(const std::string& path, FileType listed, std::size_t nameAt, ScannedFolder& folder,
                    const char* name)
        : ScanEntry(path, listed, nameAt), folder_(folder), name_(name) {}

    std::optional<FileInfo> info() const override {
        const int dirFd = folder_.get();
        struct stat st {};
        if (dirFd < 0 || ::fstatat(dirFd, name_, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        FileInfo info = infoOf(st);
        if (xsymSized(st) && xsymAt(dirFd, name_)) {
            info.type = FileType::symlink;
            info.executable = false;
        }
        return info;
    }

    std::unique_ptr<OpenFile> open() const override {
        if (listed() != FileType::regular) return nullptr;
        const int dirFd = folder_.get();
        if (dirFd < 0) return nullptr;
        const int fd = retrying([&] {
            return ::openat(dirFd, name_, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        });
        if (fd < 0) return nullptr;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (xsymSized(st) && xsymOf(fd))) {
            ::close(fd);
            return nullptr;
        }
        return openFileOf(fd, st);
    }

  private:
    ScannedFolder& folder_;
    const char* name_;
};

// Scans the folder `folder`, whose Mac path `path` holds: each entry visited, then, for a folder, its own
// entries. Every entry's path is made in `path` itself, which is as it was when the scan returns. `listings`
// keeps one listing per level, reused from folder to folder. Folders at `maxDepth` are not gone into.
void scanFolder(ScannedFolder& folder, std::string& path, int depth, int maxDepth,
                std::deque<Listing>& listings, const std::function<void(const ScanEntry&)>& visit) {
    if (listings.size() <= static_cast<std::size_t>(depth))
        listings.resize(static_cast<std::size_t>(depth) + 1);
    Listing& listing = listings[static_cast<std::size_t>(depth)];
    listingOf(folder.fd, listing);
    const bool held = depth < kHeldLevels;
    const std::size_t original = path.size();
    if (path != "/") path += '/';
    const std::size_t prefix = path.size();
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const Listing::Entry& e = listing.entries[i];
        const std::string_view name = listing.name(e);
        path.resize(prefix);
        names::appendFromHost(path, name);
        const RootedScanEntry entry(path, e.type, prefix, folder, listing.cName(e));
        visit(entry);
        if (e.type != FileType::directory || depth >= maxDepth || entry.skipped()) continue;
        const int dirFd = folder.get();
        if (dirFd < 0) continue;
        const char* const childName = listing.cName(e);
        const int child = retrying(
            [&] { return ::openat(dirFd, childName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (child < 0) continue;
        // Past the held levels, or when nothing of the folder is left after this child, the folder's own
        // descriptor is given back before the child is scanned. The start stays: deep folders reopen from it.
        if (depth > 0 && (!held || i + 1 == listing.entries.size())) folder.drop();
        std::string childRel = folder.rel;
        if (!childRel.empty()) childRel += '/';
        childRel += name;
        ScannedFolder inner(folder.startFd, childRel, child, true);
        scanFolder(inner, path, depth + 1, maxDepth, listings, visit);
    }
    path.resize(original);
}

}  // namespace

std::string_view ScanEntry::name() const {
    return nameAt_ == std::string::npos ? paths::lastComponent(*path_)
                                        : std::string_view(*path_).substr(nameAt_);
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> OpenFile::read(std::uint64_t offset, std::size_t count) const {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const auto at = static_cast<off_t>(offset + got);
        if (at < 0) break;  // offset + got overflowed off_t: nothing lies there
        const std::size_t wanted = count - got;
        ssize_t r = ::pread(fd_, out.data() + got, wanted, at);
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        // A short read that reached the size the file had when opened is its end: asking again would only
        // be told so. A file that grew since gives more at once.
        if (static_cast<std::size_t>(r) < wanted && offset + got >= size_) break;
    }
    out.resize(got);
    return out;
}

std::optional<std::string> readHead(const FileSystem& fs, std::string_view path, std::size_t max) {
    auto file = fs.open(path);
    if (!file) return std::nullopt;
    return file->read(0, max);
}

std::optional<std::string> readCapped(const FileSystem& fs, std::string_view path, std::size_t cap) {
    auto file = fs.open(path);
    if (!file) return std::nullopt;
    return readCapped(*file, cap);
}

std::optional<std::string> readCapped(const OpenFile& file, std::size_t cap) {
    if (file.size() > cap) return std::nullopt;
    // One byte more than the size tells a file that grew past the cap since it was opened.
    auto bytes = file.read(0, static_cast<std::size_t>(file.size()) + 1);
    if (!bytes || bytes->size() > cap) return std::nullopt;
    return bytes;
}

// MARK: host files

std::optional<std::string> readHostFile(const std::filesystem::path& path, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= cap) {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > cap) break;
            if (n == 0) {
                out = std::move(bytes);
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

void raiseDescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// MARK: RootedFileSystem

// The listings of folders in which a name was looked up and missed, each with the folder's modification time,
// so that a listing is made once and made again as soon as the folder changes.
struct RootedFileSystem::Names {
    struct Listing {
        struct timespec modified {};
        struct timespec changed {};
        std::vector<std::pair<std::string, std::string>> entries;  // (name key, name), in name order
    };
    // Room for the folders of every bundle of a large Mac (each bundle's own folder is one), so that a second
    // read finds them listed; most such listings hold one or two names.
    static constexpr std::size_t kMaxListings = 16384;

    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::shared_ptr<const Listing>> listings;
};

struct RootedFileSystem::HeldRoot {
    explicit HeldRoot(int fd) : fd(fd) {}
    ~HeldRoot() { ::close(fd); }
    HeldRoot(const HeldRoot&) = delete;
    HeldRoot& operator=(const HeldRoot&) = delete;
    const int fd;
};

// The root for one lookup or walk: the held one, or a descriptor of its own that it closes.
struct RootedFileSystem::Root {
    std::shared_ptr<HeldRoot> held;
    Fd own{-1};
    int fd() const { return held ? held->fd : own.fd; }
    explicit operator bool() const { return fd() >= 0; }
};

RootedFileSystem::RootedFileSystem(std::string hostRoot, Modes modes)
    : hostRoot_(std::move(hostRoot)),
      modes_(modes),
      names_(std::make_unique<Names>()),
      heldMutex_(std::make_unique<std::mutex>()) {
    // assign(1, '/') rather than = "/": g++ 12 wrongly warns (-Wrestrict) on a literal assigned here.
    if (hostRoot_.empty()) hostRoot_.assign(1, '/');
}

RootedFileSystem::~RootedFileSystem() = default;

// The root is opened for each lookup and walk, or held only while a reader asks (`hold`), never between
// reads, so that a Mac disk read through it can be unmounted while the program runs, and a disk mounted there
// again is the one read.
int RootedFileSystem::openRoot() const {
    return retrying([&] { return ::open(hostRoot_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

RootedFileSystem::Root RootedFileSystem::root() const {
    {
        const std::lock_guard lock(*heldMutex_);
        if (auto held = held_.lock()) return Root{std::move(held)};
    }
    return Root{nullptr, Fd(openRoot())};
}

std::shared_ptr<const void> RootedFileSystem::hold() const {
    const std::lock_guard lock(*heldMutex_);
    if (auto held = held_.lock()) return held;
    const int fd = openRoot();
    if (fd < 0) return nullptr;
    auto held = std::make_shared<HeldRoot>(fd);
    held_ = held;
    return held;
}

const FileSystem& FileSystem::standard() {
    if (const FileSystem* disk = macdisks::usedTree()) return *disk;  // a mounted Mac disk chosen at start
    static const RootedFileSystem fs([] {
        const char* root = std::getenv("OSTRELLE_MAC_ROOT");
        return std::string(root != nullptr && *root != '\0' ? root : "/");
    }());
    return fs;
}

void RootedFileSystem::setOpenat2Disabled(bool disabled) {
    openat2Disabled.store(disabled);
}

int RootedFileSystem::openEntry(int dirFd, const std::string& name, std::string& real) const {
    real = name;
    const int fd = retrying([&] { return ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (fd >= 0 || errno != ENOENT) return fd;

    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOENT;
        return -1;
    }
    auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    std::shared_ptr<const Names::Listing> listing;
    {
        const std::lock_guard lock(names_->mutex);
        auto it = names_->listings.find(id);
        if (it != names_->listings.end() && same(it->second->modified, st.st_mtim) &&
            same(it->second->changed, st.st_ctim))
            listing = it->second;
    }
    if (!listing) {
        auto made = std::make_shared<Names::Listing>();
        made->modified = st.st_mtim;
        made->changed = st.st_ctim;
        const Fd listFd(retrying([&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (!listFd) return -1;
        std::vector<std::string> entries;
        eachEntry(listFd.fd, [&](std::string_view entry, unsigned char) { entries.emplace_back(entry); });
        std::sort(entries.begin(), entries.end());
        for (auto& entry : entries) made->entries.emplace_back(unicode::nameKey(entry), std::move(entry));
        listing = made;
        const std::lock_guard lock(names_->mutex);
        if (names_->listings.size() >= Names::kMaxListings) names_->listings.clear();
        names_->listings[id] = listing;
    }
    const std::string key = unicode::nameKey(name);
    for (const auto& [entryKey, entry] : listing->entries) {
        if (entryKey != key) continue;
        const char* const entryName = entry.c_str();  // a lambda may not capture a structured binding
        const int found =
            retrying([&] { return ::openat(dirFd, entryName, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
        if (found >= 0) {
            real = entry;
            return found;
        }
    }
    errno = ENOENT;
    return -1;
}

// One walk of a path below the root, component by component. A strict walk (opening) stops at the first
// component that is missing, a non-folder met on the way or one link hop too many, and leaves `error` set. A
// lenient walk (resolving) keeps such a component as written, goes on with the components after it as text,
// and walks again for real once ".." brings it back to components that exist.
struct RootedFileSystem::Walk {
    Walk(bool lenient, int root) : lenient(lenient), root(root), current(root) {}

    const bool lenient;
    const int root;                 // the tree's root, open for the walk's length
    std::deque<std::string> todo;   // the components still to walk, as host bytes
    std::vector<std::string> done;  // the components walked: names on disk, then (lenient) names as written
    std::size_t existing = 0;       // how many leading components of `done` exist
    Fd held{-1};
    int current = -1;  // the entry of `done[existing - 1]`, or the root
    std::string last;  // strict: the final entry inside `current`, by its name on disk; empty: `current`
    int error = 0;     // strict: the errno that stopped the walk
};

void RootedFileSystem::start(Walk& w, const std::vector<std::string_view>& pieces, std::size_t most) const {
    // Tried longest first, and only a few times: most lookups that miss, miss at their last component or two.
    constexpr std::size_t kTries = 3;
    std::size_t reached = 0;
    const bool plain =
        std::none_of(pieces.begin(), pieces.end(), [](std::string_view p) { return p == "." || p == ".."; });
    if (plain && openat2Usable()) {
        std::string rel;
        for (std::size_t n = most, tries = 0; n > 0 && tries < kTries; --n, ++tries) {
            rel.assign(pieces[0]);
            for (std::size_t i = 1; i < n; ++i) {
                rel += '/';
                rel += pieces[i];
            }
            // A folder on the way (O_DIRECTORY refuses a link not followed), or the whole path's own entry
            // when it is no link: a link, XSym or not, is one that `follow` takes.
            const bool whole = n == pieces.size();
            open_how how{};
            how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC | (whole ? 0 : O_DIRECTORY);
            how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
            Fd fd(openat2Retrying(w.root, rel, how));
            if (!fd) {
                if (errno == ENOSYS || errno == EPERM) break;
                continue;
            }
            struct stat st {};
            if (whole && (::fstat(fd.fd, &st) != 0 || S_ISLNK(st.st_mode) || xsymSized(st))) continue;
            reached = n;
            w.held.reset(fd.release());
            w.current = w.held.fd;
            break;
        }
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i < reached)
            w.done.emplace_back(pieces[i]);
        else
            w.todo.emplace_back(pieces[i]);
    }
    w.existing = reached;
}

void RootedFileSystem::follow(Walk& w, bool followLast) const {
    int hops = 0;
    // After "..": the entry is found again from the root, along names already known to exist.
    auto reopen = [&] {
        w.held.reset(-1);
        w.current = w.root;
        for (std::size_t i = 0; i < w.existing; ++i) {
            w.held.reset(retrying(
                [&] { return ::openat(w.current, w.done[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
            if (!w.held) {
                w.existing = i;
                return false;
            }
            w.current = w.held.fd;
        }
        return true;
    };
    // A component that is not there (or loops): a strict walk ends, a lenient one keeps it as written.
    auto missing = [&](std::string c, int error) {
        if (!w.lenient) {
            w.error = error;
            return false;
        }
        w.done.push_back(std::move(c));
        return true;
    };

    while (!w.todo.empty()) {
        std::string c = std::move(w.todo.front());
        w.todo.pop_front();
        if (c == ".") continue;
        if (c == "..") {
            if (!w.done.empty()) w.done.pop_back();
            if (w.existing > w.done.size()) {
                w.existing = w.done.size();
                if (!reopen() && !w.lenient) {
                    w.error = errno;
                    return;
                }
            }
            continue;
        }
        if (w.existing != w.done.size() || w.current < 0) {  // below a missing component: kept as written
            w.done.push_back(std::move(c));
            continue;
        }
        std::string real;
        Fd entry(openEntry(w.current, c, real));
        struct stat st {};
        if (!entry || ::fstat(entry.fd, &st) != 0) {
            if (!missing(std::move(c), errno)) return;
            continue;
        }
        const bool isLast = w.todo.empty();
        std::optional<std::string> target;
        if (!isLast || followLast) {
            if (S_ISLNK(st.st_mode))
                target = linkTarget(entry.fd);
            else if (xsymSized(st))
                target = xsymAt(w.current, real.c_str());
        }
        if (S_ISLNK(st.st_mode) && (!isLast || followLast) && (!target || target->empty())) {
            if (!missing(std::move(c), ENOENT)) return;
            continue;
        }
        if (target) {
            if (++hops > kMaxLinkHops) {
                if (!missing(std::move(c), ELOOP)) return;
                continue;
            }
            if (target->front() == '/') {
                w.done.clear();
                w.existing = 0;
                w.held.reset(-1);
                w.current = w.root;
            }
            const auto pieces = paths::components(*target);
            w.todo.insert(w.todo.begin(), pieces.begin(), pieces.end());
            continue;
        }
        if (!w.lenient) {
            if (isLast) {
                w.last = std::move(real);
                return;
            }
            if (!S_ISDIR(st.st_mode)) {
                w.error = ENOTDIR;
                return;
            }
        }
        // A lenient walk passes a non-folder too: the component after it is then missing.
        w.done.push_back(std::move(real));
        ++w.existing;
        w.held.reset(entry.release());
        w.current = w.held.fd;
    }
}

int RootedFileSystem::openByComponents(int root, const std::string& rel, int flags, bool followLast) const {
    Walk w(false, root);
    // The whole path is what missed: the walk starts at a folder above it.
    const auto pieces = paths::components(rel);
    start(w, pieces, pieces.empty() ? 0 : pieces.size() - 1);
    follow(w, followLast);
    if (w.error != 0) {
        errno = w.error;
        return -1;
    }
    if (w.last.empty()) return retrying([&] { return ::openat(w.current, ".", flags | O_CLOEXEC); });
    return retrying([&] { return ::openat(w.current, w.last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC); });
}

int RootedFileSystem::openInRoot(std::string_view path, int flags, bool followLast, struct ::stat* st) const {
    const Root root = this->root();
    if (!root) return -1;
    const std::string rel = relativeToRoot(names::toHost(path));
    if (openat2Usable()) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW));
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        const int fd = openat2Retrying(root.fd(), rel, how);
        if (fd >= 0) {
            // The kernel takes an XSym link for a regular file of its size: only such a file is looked at
            // again.
            const bool mayBeXSym = followLast && (flags & O_DIRECTORY) == 0;
            if (st == nullptr && !mayBeXSym) return fd;
            struct stat own {};
            struct stat& attributes = st != nullptr ? *st : own;
            if (::fstat(fd, &attributes) != 0) {
                ::close(fd);
                return -1;
            }
            if (!mayBeXSym || !xsymSized(attributes)) return fd;
            ::close(fd);
        } else if (errno != ENOENT && errno != ENOTDIR && errno != ENOSYS && errno != EPERM) {
            // A name that is missing as written may still be there under the Mac's rules, and a "not a
            // folder" on the way may be an XSym link; anything else is the answer. Without openat2 every
            // lookup goes component by component.
            return -1;
        }
    }
    const int fd = openByComponents(root.fd(), rel, flags, followLast);
    if (fd >= 0 && st != nullptr && ::fstat(fd, st) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> RootedFileSystem::xsymTarget(std::string_view path) const {
    Fd fd(openInRoot(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, false));
    if (!fd) return std::nullopt;
    return xsymOf(fd.fd);
}

std::unique_ptr<OpenFile> RootedFileSystem::open(std::string_view path) const {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check then refuses it.
    struct stat st {};
    int fd = openInRoot(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, true, &st);
    if (fd < 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return openFileOf(fd, st);
}

std::optional<FileInfo> RootedFileSystem::info(std::string_view path) const {
    Fd fd(openInRoot(path, O_PATH, false));
    struct stat st {};
    if (!fd || ::fstat(fd.fd, &st) != 0) return std::nullopt;
    FileInfo out = infoOf(st);
    if (xsymSized(st) && xsymTarget(path)) {
        out.type = FileType::symlink;
        out.executable = false;
    }
    return out;
}

bool RootedFileSystem::exists(std::string_view path) const {
    return static_cast<bool>(Fd(openInRoot(path, O_PATH, true)));
}

bool RootedFileSystem::isReadable(std::string_view path) const {
    return static_cast<bool>(Fd(openInRoot(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, true)));
}

std::optional<std::vector<DirEntry>> RootedFileSystem::list(std::string_view path) const {
    const Fd fd(openInRoot(path, O_RDONLY | O_DIRECTORY, true));
    if (!fd) return std::nullopt;
    std::vector<DirEntry> out;
    eachEntry(fd.fd, [&](std::string_view name, unsigned char dtype) {
        FileType type = typeOfDirent(dtype);
        if (dtype == DT_UNKNOWN) {
            struct stat st {};  // the name is the listing's own, NUL-terminated
            if (::fstatat(fd.fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) type = typeOf(st.st_mode);
        }
        out.push_back({names::fromHost(name), type});
    });
    return out;
}

std::optional<std::string> RootedFileSystem::readLink(std::string_view path) const {
    Fd fd(openInRoot(path, O_PATH, false));
    if (!fd) return std::nullopt;
    // Most entries asked about are symbolic links: their target is read first, and only an entry that is
    // none is looked at, for an XSym link.
    if (auto target = linkTarget(fd.fd)) return names::fromHost(*target);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !xsymSized(st)) return std::nullopt;
    const auto target = xsymTarget(path);
    if (!target) return std::nullopt;
    return names::fromHost(*target);
}

std::string RootedFileSystem::resolve(std::string_view path) const {
    const Root root = this->root();
    Walk w(true, root.fd());
    const std::string host = names::toHost(path);
    const auto pieces = paths::components(host);
    start(w, pieces, pieces.size());
    follow(w, true);
    std::string out;
    for (const auto& c : w.done) out += "/" + names::fromHost(c);
    return out.empty() ? std::string("/") : out;
}

std::string RootedFileSystem::hostPath(std::string_view macPath) const {
    std::string_view root = hostRoot_;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (macPath.empty() || macPath == "/") return std::string(root);
    if (root == "/") root = {};
    std::string host(root);
    host += names::toHost(macPath);
    return host;
}

bool RootedFileSystem::keepsModes(std::string_view path) const {
    // Magic numbers of statfs(2): file systems whose files have no modes of their own.
    constexpr std::array<unsigned long, 9> kModeless = {
        0x4d44,      // FAT (msdos, vfat)
        0x2011BAB0,  // exFAT
        0x5346544e,  // NTFS (the kernel's old driver)
        0x7366746e,  // NTFS (ntfs3)
        0x65735546,  // FUSE block devices (ntfs-3g, exfat-fuse)
        0x517B,      // SMB
        0xFE534D42,  // SMB2
        0xFF534D42,  // CIFS
        0x564c,      // NCP
    };
    if (modes_ == Modes::neverKept) return false;
    Fd fd(openInRoot(path, O_PATH, true));
    struct statfs st {};
    if (!fd || ::fstatfs(fd.fd, &st) != 0) return true;
    const auto type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
    return std::find(kModeless.begin(), kModeless.end(), type) == kModeless.end();
}

void RootedFileSystem::walk(std::string_view path, const std::function<void(const WalkEntry&)>& visit) const {
    scan(path, [&](const ScanEntry& entry) {
        if (auto info = entry.info()) visit(WalkEntry{entry.path(), *info});
    });
}

void RootedFileSystem::scan(std::string_view path, const std::function<void(const ScanEntry&)>& visit,
                            int depth) const {
    if (depth > kMaxWalkDepth) return;
    // The folder is opened once, for listing, and stays the start that deep folders are opened again from.
    const int start = openInRoot(path, O_RDONLY | O_DIRECTORY, true);
    if (start < 0) return;
    std::string from(path);
    while (from.size() > 1 && from.back() == '/') from.pop_back();
    const std::string top;
    ScannedFolder folder(start, top, start, true);
    std::deque<Listing> listings;  // a deque: a deeper level added never moves the levels in use
    scanFolder(folder, from, 0, kMaxWalkDepth - depth, listings, visit);
}

void FileSystem::scan(std::string_view path, const std::function<void(const ScanEntry&)>& visit,
                      int depth) const {
    class Entry final : public ScanEntry {
      public:
        Entry(const WalkEntry& walked, const FileSystem& fs)
            : ScanEntry(walked.path, walked.info.type), info_(walked.info), fs_(fs) {}
        std::optional<FileInfo> info() const override { return info_; }
        std::unique_ptr<OpenFile> open() const override {
            return info_.type == FileType::regular ? fs_.open(path()) : nullptr;
        }

      private:
        FileInfo info_;
        const FileSystem& fs_;
    };
    std::string top(path);
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    const std::size_t from = top == "/" ? 1 : top.size() + 1;  // where an entry's path below the start begins
    std::string skipped;  // what lies below a folder the visitor skipped: "…/folder/"
    walk(path, [&](const WalkEntry& walked) {
        if (!skipped.empty()) {
            if (walked.path.starts_with(skipped)) return;
            skipped.clear();
        }
        // The entry's depth: how many folders lie between it and the start.
        const std::string_view below =
            std::string_view(walked.path).substr(std::min(walked.path.size(), from));
        if (depth + std::count(below.begin(), below.end(), '/') > kMaxWalkDepth) return;
        const Entry entry(walked, *this);
        visit(entry);
        if (entry.skipped() && walked.info.type == FileType::directory) skipped = walked.path + "/";
    });
}

}  // namespace ostrelle
