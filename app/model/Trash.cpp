// Trash rules on canonical Mac paths, and the move into the freedesktop Trash on descriptors.
#include "app/model/Trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "engine/platform/Beneath.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::trash {

namespace {

constexpr std::string_view kApplications = "/Applications/";
constexpr std::string_view kInfoSuffix = ".trashinfo";
// However many items of one name the Trash holds, finding a free name tries at most this many.
constexpr int kMaxNames = 1000;
// How far up from an item its disk's top may lie.
constexpr int kMaxDepth = 4096;

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    explicit operator bool() const { return fd >= 0; }
};

int openRetrying(int dirFd, const char* name, int flags) {
    int fd;
    do fd = ::openat(dirFd, name, flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The item of a canonical Mac path: its folder's descriptor and its name on disk.
struct Place {
    Fd folder;
    std::string name;  // host bytes
    int error = 0;
};

Place placeOf(const FileSystem& fs, const std::string& canonicalPath) {
    Place place;
    const std::string host = names::toHost(canonicalPath);
    place.name = std::string(paths::lastComponent(host));
    if (place.name.empty() || place.name == "." || place.name == "..") {
        place.error = EINVAL;
        return place;
    }
    // The tree's root is taken as the user gave it; below it nothing is followed.
    const Fd root(openRetrying(AT_FDCWD, fs.hostRoot().c_str(), O_PATH | O_DIRECTORY));
    if (!root) {
        place.error = errno;
        return place;
    }
    place.folder = Fd(beneath::openFolder(root.fd, paths::parent(host), O_PATH));
    if (!place.folder) place.error = errno;
    return place;
}

// The entry `name` of the folder, itself not followed.
std::optional<struct stat> entryOf(int folderFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

// A Trash folder `name` inside `parentFd`, made (0700) when missing: a real folder of this user's, never a
// link, on `device`. None, with errno set, otherwise.
Fd ownFolder(int parentFd, const char* name, dev_t device) {
    if (::mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) return Fd();
    Fd fd(openRetrying(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW));
    struct stat st {};
    if (!fd || ::fstat(fd.fd, &st) != 0) return Fd();
    if (st.st_uid != ::geteuid() || st.st_dev != device) {
        errno = EPERM;
        return Fd();
    }
    return fd;
}

// A Trash: its "files" and "info" folders, and how its info files name the item's place.
struct TrashFolders {
    Fd files;
    Fd info;
    std::string top;  // "": the info file holds the absolute path; else the folder the path is relative to
};

std::optional<TrashFolders> trashIn(Fd trash, dev_t device, std::string top) {
    if (!trash) return std::nullopt;
    TrashFolders folders{ownFolder(trash.fd, "files", device), ownFolder(trash.fd, "info", device),
                         std::move(top)};
    if (!folders.files || !folders.info) return std::nullopt;
    return folders;
}

// The disk's own top folder above the item's folder, and its host path, found by going up while the
// device stays the same.
std::optional<std::pair<Fd, std::string>> topOf(int folderFd, std::string folderPath, dev_t device) {
    Fd current(openRetrying(folderFd, ".", O_PATH | O_DIRECTORY));
    for (int depth = 0; current && depth < kMaxDepth; ++depth) {
        Fd up(openRetrying(current.fd, "..", O_PATH | O_DIRECTORY));
        struct stat here {
        }, above{};
        if (!up || ::fstat(current.fd, &here) != 0 || ::fstat(up.fd, &above) != 0) return std::nullopt;
        if (above.st_dev != device || (above.st_ino == here.st_ino && above.st_dev == here.st_dev))
            return std::make_pair(std::move(current), folderPath.empty() ? std::string("/") : folderPath);
        folderPath = std::string(paths::parent(folderPath));
        if (folderPath == "/") folderPath.clear();
        current = std::move(up);
    }
    return std::nullopt;
}

// The Trash an item on `device` goes to: the home Trash when the home lies on that device, else the disk's
// own, made where needed. None, with errno set to what stopped it, when there is none to trust; `onHome`
// tells whether it was the home Trash that failed.
std::optional<TrashFolders> trashFor(const std::string& dataHome, int folderFd, const std::string& folderPath,
                                     dev_t device, bool& onHome) {
    const std::string uid = std::to_string(::geteuid());
    onHome = true;
    if (dataHome.empty() || dataHome.front() != '/') {
        errno = ENOENT;
        return std::nullopt;
    }
    QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(dataHome)));
    const Fd data(openRetrying(AT_FDCWD, dataHome.c_str(), O_PATH | O_DIRECTORY));
    struct stat st {};
    // A data folder that cannot be made tells nothing of where the home lies: the move stops there rather
    // than writing to the top of a disk that may be the home's own.
    if (!data || ::fstat(data.fd, &st) != 0) return std::nullopt;
    if (st.st_dev == device) return trashIn(ownFolder(data.fd, "Trash", device), device, std::string());

    onHome = false;
    auto top = topOf(folderFd, folderPath, device);
    if (!top) return std::nullopt;
    auto& [topFd, topPath] = *top;
    // The administrator's sticky ".Trash" with one folder per user, when it is a real folder.
    const Fd shared(openRetrying(topFd.fd, ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (shared && ::fstat(shared.fd, &st) == 0 && (st.st_mode & S_ISVTX) != 0 && st.st_dev == device) {
        if (auto folders = trashIn(ownFolder(shared.fd, uid.c_str(), device), device, topPath))
            return folders;
    }
    return trashIn(ownFolder(topFd.fd, (".Trash-" + uid).c_str(), device), device, topPath);
}

// The name the item takes in the Trash: its own, or for a second item of that name a number before its
// extension; cut (at a character's start) so that its info file's name still fits.
std::string trashName(const std::string& name, int n, std::size_t nameMax) {
    std::string extension;
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
        extension = name.substr(dot);
    std::string stem = name.substr(0, name.size() - extension.size());
    const std::string number = n == 0 ? std::string() : " " + std::to_string(n + 1);
    const std::size_t room = nameMax - kInfoSuffix.size() - extension.size() - number.size();
    if (n == 0 && name.size() <= nameMax - kInfoSuffix.size()) return name;
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return stem + number + extension;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local));
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

int renameNoReplace(int fromFd, const char* from, int toFd, const char* to) {
    int r;
    do r = ::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE);
    while (r != 0 && errno == EINTR);
    // A file system without RENAME_NOREPLACE: the name is already reserved by its info file.
    if (r != 0 && errno == EINVAL) r = ::renameat(fromFd, from, toFd, to);
    return r;
}

MoveFailure causeOfError(int error) {
    switch (error) {
        case ENOENT:
            return MoveFailure::gone;
        case EROFS:
            return MoveFailure::readOnlyDisk;
        case EACCES:
        case EPERM:
            return MoveFailure::noPermission;
        case ELOOP:
        case ENOTDIR:
            return MoveFailure::changed;
        default:
            return MoveFailure::trashRefused;
    }
}

bool sameFile(const struct stat& st, const Asked& asked) {
    return static_cast<std::uint64_t>(st.st_dev) == asked.device &&
           static_cast<std::uint64_t>(st.st_ino) == asked.inode;
}

}  // namespace

MoveFailure causeOf(const FailureFacts& facts) {
    if (!facts.exists) return MoveFailure::gone;
    if (facts.readOnlyVolume) return MoveFailure::readOnlyDisk;
    if (!facts.folderWritable || facts.foreignInSticky) return MoveFailure::noPermission;
    return MoveFailure::trashRefused;
}

FailureFacts factsOf(const QString& hostPath) {
    FailureFacts facts;
    const QByteArray item = QFile::encodeName(hostPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(hostPath).absolutePath());
    struct stat own {};
    facts.exists = ::lstat(item.constData(), &own) == 0;
    if (!facts.exists) return facts;
    facts.readOnlyVolume = QStorageInfo(QFileInfo(hostPath).absolutePath()).isReadOnly();
    if (::access(folder.constData(), W_OK | X_OK) != 0) {
        if (errno == EROFS)
            facts.readOnlyVolume = true;
        else
            facts.folderWritable = false;
    }
    struct stat holder {};
    const uid_t me = ::geteuid();
    if (::stat(folder.constData(), &holder) == 0 && (holder.st_mode & S_ISVTX) != 0 && me != 0)
        facts.foreignInSticky = own.st_uid != me && holder.st_uid != me;
    return facts;
}

bool allowed(std::string_view canonicalPath, std::optional<AppSource> source) {
    if (canonicalPath.starts_with("/System/") || source == AppSource::apple) return false;
    return canonicalPath.find(".app/Contents/") == std::string_view::npos;
}

bool inApplications(std::string_view path) {
    return path.starts_with(kApplications);
}

std::string canonical(const FileSystem& fs, std::string_view path) {
    return fs.resolve(path);
}

bool canTrash(const FileSystem& fs, std::string_view path, std::optional<AppSource> source) {
    const std::string real = canonical(fs, path);
    if (inApplications(path) && !inApplications(real)) return false;
    return allowed(real, source);
}

std::string dataHome() {
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .toStdString();
}

Asked ask(const FileSystem& fs, std::string_view path) {
    Asked asked;
    asked.path = canonical(fs, path);
    asked.host = names::fromHost(fs.hostPath(asked.path));
    asked.offered = canTrash(fs, path, std::nullopt);
    const Place place = placeOf(fs, asked.path);
    if (!place.folder) return asked;
    const auto st = entryOf(place.folder.fd, place.name);
    if (!st || !S_ISDIR(st->st_mode)) return asked;  // only a folder is an app
    asked.found = true;
    asked.device = static_cast<std::uint64_t>(st->st_dev);
    asked.inode = static_cast<std::uint64_t>(st->st_ino);
    return asked;
}

TrashResult moveToTrash(const FileSystem& fs, std::string_view path) {
    return moveToTrash(fs, ask(fs, path), dataHome());
}

TrashResult moveToTrash(const FileSystem& fs, const Asked& asked, const std::string& dataHome) {
    TrashResult result;
    result.path = asked.path;
    if (!canTrash(fs, asked.path, std::nullopt)) {
        result.outcome = TrashOutcome::refused;
        return result;
    }
    result.outcome = TrashOutcome::failed;
    // Bytes of a name that are not UTF-8 travel as marks (see names::fromHost) until the move itself.
    const std::string hostPath = fs.hostPath(asked.path);
    result.reveal = QString::fromStdString(names::fromHost(hostPath));
    auto fail = [&](MoveFailure cause) {
        result.cause = cause;
        return result;
    };

    if (!asked.found) return fail(MoveFailure::gone);
    const Place place = placeOf(fs, asked.path);
    if (!place.folder) return fail(place.error == ENOENT ? MoveFailure::gone : MoveFailure::changed);
    const auto item = entryOf(place.folder.fd, place.name);
    if (!item) return fail(MoveFailure::gone);
    if (!S_ISDIR(item->st_mode) || !sameFile(*item, asked)) return fail(MoveFailure::changed);

    // The item's real place on the host, for the info file: the tree's root as the host resolves it.
    std::string folderPath;
    if (char* real = ::realpath(fs.hostRoot().c_str(), nullptr)) {
        folderPath = real;
        std::free(real);
    }
    if (folderPath == "/") folderPath.clear();
    folderPath += std::string(paths::parent(names::toHost(asked.path)));
    if (folderPath.size() > 1 && folderPath.back() == '/') folderPath.pop_back();
    if (folderPath.empty()) folderPath = "/";

    bool onHome = true;
    auto trash = trashFor(dataHome, place.folder.fd, folderPath, item->st_dev, onHome);
    if (!trash) {
        if (errno == EROFS) return fail(MoveFailure::readOnlyDisk);
        const MoveFailure cause = causeOf(factsOf(result.reveal));
        return fail(cause != MoveFailure::trashRefused ? cause
                    : onHome                           ? MoveFailure::trashRefused
                                                       : MoveFailure::noTrashOnDisk);
    }

    std::string placeText = paths::join(folderPath, place.name);
    if (!trash->top.empty()) {
        if (auto inside = paths::insideRoot(trash->top, placeText)) placeText = inside->substr(1);
    }
    const std::string info =
        "[Trash Info]\nPath=" + QByteArray::fromStdString(placeText).toPercentEncoding("/").toStdString() +
        "\nDeletionDate=" + deletionDate() + "\n";
    long nameMax = ::fpathconf(trash->info.fd, _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    // O_PATH descriptors do not answer fpathconf on every kernel: 255 is the limit of every Linux file
    // system.
    nameMax = std::min<long>(std::max<long>(nameMax, 64), NAME_MAX);

    for (int n = 0; n < kMaxNames; ++n) {
        const std::string name = trashName(place.name, n, static_cast<std::size_t>(nameMax));
        const std::string infoName = name + std::string(kInfoSuffix);
        Fd infoFile(openRetrying(trash->info.fd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW));
        if (!infoFile) {
            if (errno == EEXIST) continue;
            return fail(causeOfError(errno));
        }
        auto forget = [&] { ::unlinkat(trash->info.fd, infoName.c_str(), 0); };
        if (!writeAll(infoFile.fd, info)) {
            forget();
            return fail(MoveFailure::trashRefused);
        }
        // The item may have been replaced since it was looked at: what lands in the Trash is checked too,
        // and put back when it is not the confirmed item.
        const auto now = entryOf(place.folder.fd, place.name);
        if (!now || !sameFile(*now, asked)) {
            forget();
            return fail(now ? MoveFailure::changed : MoveFailure::gone);
        }
        if (renameNoReplace(place.folder.fd, place.name.c_str(), trash->files.fd, name.c_str()) != 0) {
            const int error = errno;
            forget();
            if (error == EEXIST || error == ENOTEMPTY) continue;  // a file without its info file
            return fail(error == EXDEV ? MoveFailure::noTrashOnDisk : causeOfError(error));
        }
        const auto moved = entryOf(trash->files.fd, name);
        if (!moved || !sameFile(*moved, asked)) {
            renameNoReplace(trash->files.fd, name.c_str(), place.folder.fd, place.name.c_str());
            forget();
            return fail(MoveFailure::changed);
        }
        result.outcome = TrashOutcome::moved;
        result.reveal.clear();
        return result;
    }
    return fail(MoveFailure::trashRefused);
}

}  // namespace ostrelle::trash
