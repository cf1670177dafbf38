// The engine's view of a Mac's file tree.
//
// Every reader takes a `FileSystem` and speaks only in Mac paths ("/Applications/Foo.app"). The one
// implementation, `RootedFileSystem`, maps a Mac path P to HOSTROOT + P, where HOSTROOT is "/" or the folder
// named by OSTRELLE_MAC_ROOT (a mounted Mac disk or a test tree). Symbolic links met on the way are resolved
// inside that root, as the Mac itself would resolve them, so an absolute link in the tree never reaches the
// host's own files.
//
// Disks that cannot store links (FAT, exFAT, SMB shares) keep a Mac's symbolic link as a regular file of
// exactly 1067 bytes in the "XSym" format: "XSym\n", the target's length in 4 decimal digits, "\n", the MD5
// of the target in 32 lower-case hex digits, "\n", the target, "\n", padding. Such a file, when well formed,
// is a link everywhere this layer deals with links: followed where a link is followed, reported as a link by
// `info`, `readLink` and `walk`. Only `list`, which takes types from the folder listing, shows it as a
// regular file.
//
// Safety rules that hold for every call: files are opened only when they are regular files (a FIFO, a device
// or a socket gives no answer and never blocks, even behind a link), links are followed only inside the Mac
// tree and only where a call names a file to open or a folder to list, and walks never follow links at all.
//
// Names are looked up as a Mac volume looks them up: the exact entry first, and when there is none, the entry
// of that folder whose name is equal ignoring case and Unicode normalisation (the first such in name order).
// Every name the tree gives is valid UTF-8: a name's bytes that are not are shown as U+FFFD, followed by an
// invisible mark that keeps the byte (see `names`), so the path still reaches the real file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct stat;  // <sys/stat.h>

namespace ostrelle {

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of every stored file.
using Date = double;

// Seconds between the Unix epoch and the 2001 reference date.
inline constexpr double kReferenceDateOffset = 978307200.0;

enum class FileType { regular, directory, symlink, other };

// What one lstat-like query says of an entry: the entry's own type, never its link target's.
struct FileInfo {
    FileType type = FileType::other;
    std::uint64_t size = 0;
    Date modified = 0;
    bool executable = false;  // a regular file with any execute bit set
    // The file system that holds it: a disk mounted on a folder differs from its parent.
    std::uint64_t device = 0;
    // The file itself on `device`, so that two looks tell whether they met the same file; 0 when unknown.
    std::uint64_t inode = 0;
};

// One entry of a folder listing, typed as the listing gives it without a look at the entry itself: an XSym
// link shows as a regular file here, so a caller that cares whether an entry is a link asks `info` or
// `resolve`.
struct DirEntry {
    std::string name;
    FileType type = FileType::other;
};

// One entry met by a deep walk. `path` is the entry's Mac path.
struct WalkEntry {
    std::string path;
    FileInfo info;
};

class OpenFile;

// One entry met by a lean deep walk (`FileSystem::scan`): typed as its folder listing gives it, and looked at
// only when asked, so a walk that needs the attributes of few entries costs few lookups.
class ScanEntry {
  public:
    // `path` is the walk's own and outlives the entry.
    // `nameAt` is where the entry's own name starts in `path`, when the walk knows it.
    ScanEntry(const std::string& path, FileType listed, std::size_t nameAt = std::string::npos)
        : path_(&path), listed_(listed), nameAt_(nameAt) {}
    virtual ~ScanEntry() = default;
    ScanEntry(const ScanEntry&) = delete;
    ScanEntry& operator=(const ScanEntry&) = delete;

    const std::string& path() const { return *path_; }
    // The entry's own name: the last component of `path`.
    std::string_view name() const;
    // The type the listing gives: a folder and a link are what they say, but a regular file may still be an
    // XSym link, which `info` and `open` tell.
    FileType listed() const { return listed_; }
    // The entry's own attributes, as `FileSystem::info` gives them (an XSym link is a link); none when it is
    // gone.
    virtual std::optional<FileInfo> info() const = 0;
    // The entry opened for reading when it is a regular file; none for anything else, links (XSym or not)
    // included, which are never followed.
    virtual std::unique_ptr<OpenFile> open() const = 0;
    // Asks the walk not to go into this folder: what lies below it is the visitor's, which may scan it on its
    // own (`FileSystem::scan` with the depth its entries lie at). Means nothing for any other entry.
    void skipFolder() const { skipped_ = true; }
    bool skipped() const { return skipped_; }

  private:
    const std::string* path_;
    FileType listed_;
    std::size_t nameAt_;
    mutable bool skipped_ = false;
};

// A regular file opened for reading. Closed when destroyed.
class OpenFile {
  public:
    OpenFile(int fd, std::uint64_t size, Date modified = 0, std::uint64_t device = 0, std::uint64_t inode = 0)
        : fd_(fd), size_(size), modified_(modified), device_(device), inode_(inode) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Up to `count` bytes from `offset`; fewer at the end of the file, none past it. No value on a read
    // error.
    std::optional<std::string> read(std::uint64_t offset, std::size_t count) const;
    std::uint64_t size() const { return size_; }
    // When it was last modified, as it was opened (`FileInfo::modified`).
    Date modified() const { return modified_; }
    // Which file was opened, as `FileInfo::device` and `FileInfo::inode` give it; inode 0 when unknown.
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }

  private:
    int fd_;
    std::uint64_t size_;
    Date modified_;
    std::uint64_t device_, inode_;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens a regular file, following links as the Mac would. No value for anything else (a folder, a FIFO, a
    // device, a dangling link) and for a missing or unreadable file.
    virtual std::unique_ptr<OpenFile> open(std::string_view path) const = 0;

    // The entry's own attributes (a link is reported as a link). No value when it does not exist.
    virtual std::optional<FileInfo> info(std::string_view path) const = 0;

    // Whether something exists at the path, following links (a dangling link is absent).
    virtual bool exists(std::string_view path) const = 0;

    // Whether the path names something this process may read, following links.
    virtual bool isReadable(std::string_view path) const = 0;

    // The folder's entries in the order the file system gives them; no value when it cannot be listed. Types
    // come from the listing alone (see `DirEntry`): an XSym link is a regular file there.
    virtual std::optional<std::vector<DirEntry>> list(std::string_view path) const = 0;

    // The destination text of a symbolic link (or XSym link), as stored; no value when the path is not a
    // readable link.
    virtual std::optional<std::string> readLink(std::string_view path) const = 0;

    // The path with every symbolic link resolved and "." and ".." removed. Links resolve inside the Mac tree;
    // the part after the first component that does not exist is kept as written, and so is the part from a
    // link met after too many hops (a loop), as if that link did not exist.
    virtual std::string resolve(std::string_view path) const = 0;

    // Visits everything below `path` depth first, siblings in name order, never following links. Unreadable
    // folders are skipped and the walk goes on.
    virtual void walk(std::string_view path, const std::function<void(const WalkEntry&)>& visit) const = 0;

    // The same walk, in the same order, with entries typed by the folder listing and looked at only when the
    // visitor asks (see `ScanEntry`), and never into a folder the visitor skips. `depth` continues a scan
    // that skipped `path`: it is the depth that path's entries lie at there (those of its start lie at 0),
    // and this scan goes no deeper than that one would have. The default goes through `walk`, `info` and
    // `open`.
    virtual void scan(std::string_view path, const std::function<void(const ScanEntry&)>& visit,
                      int depth = 0) const;

    // Whether the file system that holds the path keeps Unix modes. FAT, exFAT, NTFS and SMB shares without
    // Unix extensions do not: there every file shows the same execute bits (none, or all), set by the mount.
    virtual bool keepsModes(std::string_view path) const = 0;

    // The host folder that stands for the Mac's "/", as the tree was given it.
    virtual std::string hostRoot() const = 0;

    // Where a Mac path lies on the host: the host root without trailing slashes followed by the path, and
    // for "/" (or "") the host root itself, which is "/" when the tree is the host's own. Links are not
    // resolved; a caller that needs the place a path leads to resolves it first. Names keep their bytes on
    // disk (see `names::toHost`).
    virtual std::string hostPath(std::string_view macPath) const = 0;

    // Keeps what every lookup opens first (the tree's root) open for as long as the returned token lives, so
    // a read of many files opens it once. Tokens taken together share one hold; when the last goes, nothing
    // is held any more. None when there is nothing to hold.
    [[nodiscard]] virtual std::shared_ptr<const void> hold() const { return nullptr; }

    // The tree the program reads: OSTRELLE_MAC_ROOT when set, else the Mac disk chosen at start
    // (`macdisks::use`), else the host's own "/".
    static const FileSystem& standard();
};

// Up to `max` bytes from the start of a regular file.
std::optional<std::string> readHead(const FileSystem& fs, std::string_view path, std::size_t max);

// The whole of a regular file when it holds at most `cap` bytes; no value when larger.
std::optional<std::string> readCapped(const FileSystem& fs, std::string_view path, std::size_t cap);
// The same of a file already open.
std::optional<std::string> readCapped(const OpenFile& file, std::size_t cap);

// The whole of a regular file of this host (not of the Mac tree) no longer than `cap` bytes: the program's
// own resources and stored files. A FIFO or device is refused without blocking.
std::optional<std::string> readHostFile(const std::filesystem::path& path, std::size_t cap);

// File names between the host's bytes and the Mac paths the readers speak. A byte that is not part of valid
// UTF-8 becomes U+FFFD followed by the code point U+E0000 + the byte (U+E0080 to U+E00FF, invisible), so a
// path is always valid UTF-8, reads as U+FFFD, and turns back into the same bytes. A valid name that already
// holds U+FFFD followed by such a code point has that U+FFFD escaped the same way, byte by byte, so every
// host name has exactly one Mac text. `toHost` turns back only names in the form `fromHost` gives; any other
// name is taken as written.
namespace names {
std::string fromHost(std::string_view bytes);
// The same, appended to `out`.
void appendFromHost(std::string& out, std::string_view bytes);
std::string toHost(std::string_view macPath);
// A name as the Mac's own file browser shows it: a ":" in a name on disk is a "/" there (the Mac's file
// system and its POSIX paths swap the two).
std::string shown(std::string_view name);
// Whether an entry is bookkeeping that a Mac never runs or shows: the "._" AppleDouble sidecars that FAT,
// exFAT and SMB copies carry beside every file, .DS_Store and the volume's own hidden folders.
bool isSidecar(std::string_view name);
}  // namespace names

// Raises this process's soft limit on open descriptors to its hard limit; called once at start.
void raiseDescriptorLimit();

// Path text helpers shared by the readers. Paths are "/"-separated Mac paths.
namespace paths {
std::string join(std::string_view base, std::string_view rel);
std::string_view lastComponent(std::string_view path);  // "" for "/"
std::string_view parent(std::string_view path);         // without the last component, no trailing "/"
std::string_view extension(std::string_view path);      // after the last "." of the last component
std::string_view stem(std::string_view path);           // last component without its extension
std::vector<std::string_view> components(std::string_view path);  // empty pieces dropped
// The Mac path of a host path inside the host folder `root` that stands for the Mac's "/" (the inverse of
// `FileSystem::hostPath`): "/" for the folder itself, none for a path outside it. Both are taken as written.
std::optional<std::string> insideRoot(std::string_view root, std::string_view hostPath);
}  // namespace paths

class RootedFileSystem final : public FileSystem {
  public:
    // How `keepsModes` answers: as the file system holding the path says, or "no" for every path, so that an
    // ordinary folder reads as a FAT or SMB disk would (for tests).
    enum class Modes { asMounted, neverKept };

    // `hostRoot` is the host folder that stands for the Mac's "/".
    explicit RootedFileSystem(std::string hostRoot, Modes modes = Modes::asMounted);
    ~RootedFileSystem() override;
    RootedFileSystem(const RootedFileSystem&) = delete;
    RootedFileSystem& operator=(const RootedFileSystem&) = delete;

    std::unique_ptr<OpenFile> open(std::string_view path) const override;
    std::optional<FileInfo> info(std::string_view path) const override;
    bool exists(std::string_view path) const override;
    bool isReadable(std::string_view path) const override;
    std::optional<std::vector<DirEntry>> list(std::string_view path) const override;
    std::optional<std::string> readLink(std::string_view path) const override;
    std::string resolve(std::string_view path) const override;
    void walk(std::string_view path, const std::function<void(const WalkEntry&)>& visit) const override;
    void scan(std::string_view path, const std::function<void(const ScanEntry&)>& visit,
              int depth = 0) const override;
    bool keepsModes(std::string_view path) const override;
    std::string hostRoot() const override { return hostRoot_; }
    std::string hostPath(std::string_view macPath) const override;
    std::shared_ptr<const void> hold() const override;

    // Turns openat2 off for every rooted file system of this process, as on a kernel without it; lookups then
    // go component by component. For tests.
    static void setOpenat2Disabled(bool disabled);

  private:
    struct Names;
    struct Walk;
    struct Root;
    struct HeldRoot;

    // A descriptor for the path resolved inside the root, opened with `flags`; -1 on failure. `st`, when
    // given, receives the descriptor's attributes.
    int openInRoot(std::string_view path, int flags, bool followLast, struct ::stat* st = nullptr) const;
    // The same, one component at a time with no link followed by the kernel, and with the Mac's name rules.
    int openByComponents(int root, const std::string& rel, int flags, bool followLast) const;
    // A descriptor (O_PATH) of the host root, for one lookup or walk; -1 when it cannot be opened.
    int openRoot() const;
    // The held root when there is one, else the root opened for one lookup or walk.
    Root root() const;
    // Walks `walk`'s components one at a time below the root, following links and XSym links (the last one
    // only when `followLast`), with the Mac's name rules. The one walk behind opening and resolving.
    void follow(Walk& walk, bool followLast) const;
    // Sets `walk` going from the deepest of the first `most` components of `pieces` (host bytes) that the
    // kernel reaches below the root with no link on the way, with the rest queued; from the root when there
    // is none. Saves a walk one lookup per component it skips.
    void start(Walk& walk, const std::vector<std::string_view>& pieces, std::size_t most) const;
    // The target of the XSym link at the path, the path's last component not followed; none for anything
    // else.
    std::optional<std::string> xsymTarget(std::string_view path) const;
    // A descriptor (O_PATH, never following a link) for the entry of the folder `dirFd` that the Mac would
    // find under `name`; `real` receives its name on disk. -1 when there is none.
    int openEntry(int dirFd, const std::string& name, std::string& real) const;

    std::string hostRoot_;
    Modes modes_;
    std::unique_ptr<Names> names_;
    std::unique_ptr<std::mutex> heldMutex_;
    mutable std::weak_ptr<HeldRoot> held_;  // under `heldMutex_`
};

}  // namespace ostrelle
