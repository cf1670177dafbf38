// The Mac the program reads when no OSTRELLE_MAC_ROOT names one and this host's own "/" is not a Mac: the Mac
// disks this desktop has mounted, where it mounts them.
//
// A folder is a Mac when it holds a readable Applications folder and either the system's version file
// (System/Library/CoreServices/SystemVersion.plist: a system volume or a copy of a whole disk) or a Users
// folder (the data volume of a newer Mac). The folders looked at are the entries one level below
// /media/USER, /run/media/USER and /mnt (USER the account's name); an entry that is a link or not a folder is
// no disk. Nothing here follows a link out of a disk or opens anything but regular files.
//
// The choice is made once at start: the Mac to read is then given to `use`, which makes it the tree that
// `FileSystem::standard()` gives and its user's home the one `host::realHome()` gives. A program that offers
// the user a choice among several may call `use` again later, while nothing is being read.
//
// For tests, OSTRELLE_TEST_MOUNTS names a folder that stands for this host's "/" when the mount places are
// looked for (never the real /media).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/FileSystem.h"

namespace ostrelle::macdisks {

enum class Shape { none, system, data };

// A mounted Mac disk.
struct Disk {
    std::string root;  // its host folder, the bytes as on disk
    std::string name;  // that folder's name as text
    Shape shape = Shape::none;
    std::optional<std::string> version;  // macOS of its SystemVersion.plist ("14.5"), when readable
    std::vector<std::string> users;      // the user folders under Users, in name order

    bool operator==(const Disk&) const = default;
};

// What the host folder holds, by the rule above.
Shape shapeOf(const std::string& hostFolder);

// Every Mac disk mounted at base/media/USER/*, base/run/media/USER/*, base/mnt/*, in that order and each
// place in name order; `base` stands for this host's "/" ("" for the real one). Without a user name only
// /mnt is looked at. A disk reached twice (one place a link to another) is given once.
std::vector<Disk> find(std::string_view user, std::string_view base = {});

// "/media/USER, /run/media/USER or /mnt": where `find` looks, for messages.
std::string places(std::string_view user);

// "major.minor" of a ProductVersion text, or "major.minor.patch" when the patch is not 0; none unless it is
// one to three groups of digits with a major version above 0.
std::optional<std::string> versionText(const std::optional<std::string>& productVersion);

// One Mac that can be read: a disk with one of its users.
struct Mac {
    std::string root;                 // the host folder that stands for the Mac's "/"
    std::optional<std::string> home;  // the user's home as a Mac path ("/Users/ann"); none without a user
    std::string label;  // "Macintosh HD · macOS 14.5", with " · ann" when the disk has several

    bool operator==(const Mac&) const = default;
};

// The Macs of the disks: one per disk, its only user's home (none without users); a disk with several users
// gives one per user. A given `home` (OSTRELLE_MAC_HOME) is every disk's home instead, one Mac per disk.
std::vector<Mac> macsOf(const std::vector<Disk>& disks, const std::optional<std::string>& home);

// A Mac the user picked before: its root as text (`names::fromHost`) and its home.
struct Pick {
    std::string root;
    std::optional<std::string> home;
};

struct Choice {
    enum class Kind {
        given,    // OSTRELLE_MAC_ROOT names the tree
        host,     // this host's "/" is a Mac
        disk,     // `mac`: the only Mac found, or the one picked before among several
        none,     // no Mac disk is mounted
        several,  // several, and none of them picked before: the user has to choose
    };
    Kind kind = Kind::given;
    std::optional<Mac> mac;
    std::vector<Mac> found;  // every Mac found on the disks (none when the tree is given or the host's)

    bool operator==(const Choice&) const = default;
};

// The rule: a given root, then the host when it is a Mac, then the Macs found: the one picked before while it
// is among them (with the picked home when its disk gives one per user), else the only one.
Choice choose(bool rootGiven, bool hostIsMac, std::vector<Mac> found, const std::optional<Pick>& picked);

// The same for this process: OSTRELLE_MAC_ROOT, this host's "/", and the disks found for this account
// (OSTRELLE_MAC_HOME the home of each). `picked` is asked only when there are several to choose from.
Choice chooseHere(const std::function<std::optional<Pick>()>& picked);

// From now on `FileSystem::standard()` reads the Mac at `mac.root` and `host::realHome()` is `mac.home`.
// Trees and homes given out before stay valid for the rest of the run. Not while a read runs.
void use(const Mac& mac);

// The tree of the last `use`; none before the first.
const FileSystem* usedTree();

}  // namespace ostrelle::macdisks
