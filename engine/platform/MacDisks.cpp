// Mac disks in this desktop's mount places, the choice of the Mac to read, and the tree chosen for the run.
#include "engine/platform/MacDisks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "engine/platform/HostFacts.h"
#include "engine/platform/PropertyList.h"

namespace ostrelle::macdisks {

namespace {

constexpr char kSystemVersion[] = "/System/Library/CoreServices/SystemVersion.plist";

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string_view(value);
}

Shape shapeIn(const FileSystem& fs) {
    if (!fs.list("/Applications")) return Shape::none;
    if (fs.open(kSystemVersion)) return Shape::system;
    if (fs.list("/Users")) return Shape::data;
    return Shape::none;
}

// The user folders of a Mac: the real folders under Users, without the shared one and hidden ones.
std::vector<std::string> usersIn(const FileSystem& fs) {
    std::vector<std::string> users;
    for (const DirEntry& entry : fs.list("/Users").value_or(std::vector<DirEntry>()))
        if (entry.type == FileType::directory && !entry.name.starts_with('.') && entry.name != "Shared")
            users.push_back(entry.name);
    std::sort(users.begin(), users.end());
    return users;
}

// The names in a folder of the host, in byte order; none when it cannot be listed.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> placesUnder(std::string_view user, std::string_view base) {
    std::vector<std::string> places;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    const std::string root(base);
    if (!user.empty()) {
        places.push_back(root + "/media/" + std::string(user));
        places.push_back(root + "/run/media/" + std::string(user));
    }
    places.push_back(root + "/mnt");
    return places;
}

// The tree of the last `use`.
std::atomic<const FileSystem*> usedTree_{nullptr};

}  // namespace

Shape shapeOf(const std::string& hostFolder) {
    const RootedFileSystem fs(hostFolder);
    return shapeIn(fs);
}

std::vector<Disk> find(std::string_view user, std::string_view base) {
    std::vector<Disk> disks;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& place : placesUnder(user, base)) {
        for (const std::string& name : namesIn(place)) {
            const std::string root = place + "/" + name;
            struct stat st {};
            // The entry itself: a link is not a mount, and is never followed out of the place.
            if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
            const RootedFileSystem fs(root);
            const Shape shape = shapeIn(fs);
            if (shape == Shape::none) continue;
            Disk disk{root, names::fromHost(name), shape, std::nullopt, usersIn(fs)};
            if (shape == Shape::system)
                disk.version =
                    versionText(PropertyList::readDictionary(fs, kSystemVersion).text("ProductVersion"));
            disks.push_back(std::move(disk));
        }
    }
    return disks;
}

std::string places(std::string_view user) {
    if (user.empty()) return "/mnt";
    const std::string name(user);
    return "/media/" + name + ", /run/media/" + name + " or /mnt";
}

std::optional<std::string> versionText(const std::optional<std::string>& productVersion) {
    if (!productVersion || productVersion->empty() || productVersion->size() > 32) return std::nullopt;
    int numbers[3] = {0, 0, 0};
    std::size_t count = 0;
    std::string_view rest = *productVersion;
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        if (count == 3 || part.empty() || part.size() > 4) return std::nullopt;
        for (const char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        std::from_chars(part.data(), part.data() + part.size(), numbers[count++]);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (numbers[0] == 0) return std::nullopt;
    std::string version = std::to_string(numbers[0]) + '.' + std::to_string(numbers[1]);
    if (numbers[2] != 0) version += '.' + std::to_string(numbers[2]);
    return version;
}

std::vector<Mac> macsOf(const std::vector<Disk>& disks, const std::optional<std::string>& home) {
    std::vector<Mac> macs;
    for (const Disk& disk : disks) {
        const std::string label = disk.version ? disk.name + " · macOS " + *disk.version : disk.name;
        if (home || disk.users.size() <= 1) {
            std::optional<std::string> its = home;
            if (!its && !disk.users.empty()) its = "/Users/" + disk.users.front();
            macs.push_back({disk.root, its, label});
            continue;
        }
        for (const std::string& user : disk.users)
            macs.push_back({disk.root, "/Users/" + user, label + " · " + user});
    }
    return macs;
}

Choice choose(bool rootGiven, bool hostIsMac, std::vector<Mac> found, const std::optional<Pick>& picked) {
    if (rootGiven) return {Choice::Kind::given, std::nullopt, {}};
    if (hostIsMac) return {Choice::Kind::host, std::nullopt, {}};
    Choice choice{Choice::Kind::none, std::nullopt, std::move(found)};
    if (choice.found.empty()) return choice;
    if (picked) {
        std::vector<const Mac*> onDisk;
        for (const Mac& mac : choice.found)
            if (names::fromHost(mac.root) == picked->root) onDisk.push_back(&mac);
        const Mac* chosen = onDisk.size() == 1 ? onDisk.front() : nullptr;
        for (const Mac* mac : onDisk)
            if (onDisk.size() > 1 && mac->home == picked->home) chosen = mac;
        if (chosen) {
            choice.kind = Choice::Kind::disk;
            choice.mac = *chosen;
            return choice;
        }
    }
    if (choice.found.size() == 1) {
        choice.kind = Choice::Kind::disk;
        choice.mac = choice.found.front();
    } else {
        choice.kind = Choice::Kind::several;
    }
    return choice;
}

Choice chooseHere(const std::function<std::optional<Pick>()>& picked) {
    if (environment("OSTRELLE_MAC_ROOT")) return choose(true, false, {}, std::nullopt);
    if (shapeOf("/") == Shape::system) return choose(false, true, {}, std::nullopt);
    const std::string user = host::accountName().value_or(std::string());
    const auto home = environment("OSTRELLE_MAC_HOME");
    const std::optional<std::string> givenHome = home ? host::realHomeFrom(home, std::nullopt) : std::nullopt;
    const auto base = environment("OSTRELLE_TEST_MOUNTS");
    std::vector<Mac> found = macsOf(find(user, base.value_or(std::string_view())), givenHome);
    const std::optional<Pick> pick = found.size() > 1 && picked ? picked() : std::nullopt;
    return choose(false, false, std::move(found), pick);
}

void use(const Mac& mac) {
    // Every tree made, by root, is kept for the whole run: references to it may be held anywhere.
    static std::mutex lock;
    static auto* trees = new std::map<std::string, std::unique_ptr<const RootedFileSystem>>();
    {
        const std::lock_guard<std::mutex> hold(lock);
        auto& tree = (*trees)[mac.root];
        if (!tree) tree = std::make_unique<const RootedFileSystem>(mac.root);
        usedTree_.store(tree.get(), std::memory_order_release);
    }
    host::useHome(mac.home);
}

const FileSystem* usedTree() {
    return usedTree_.load(std::memory_order_acquire);
}

}  // namespace ostrelle::macdisks
