// The whole-Mac read: lists the application bundles of the configured folders, reads each one (on several
// threads, with progress reported once per app in reading order), orders the records, groups the copies of
// each app, judges every app and add-on and writes the answer sentence. Also the memory of the last read
// from which change lines are made.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/AddOnReader.h"
#include "engine/AppReader.h"
#include "engine/Assessor.h"
#include "engine/Coding.h"
#include "engine/Copies.h"
#include "engine/Known.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

struct InventoryConfig {
    std::vector<std::string> appFolders;  // read in this order
    std::string root = "/";               // where the add-on folders are read
    std::optional<std::string> home;      // the user's home, for the user's own plug-in folders
    bool signatures = true;
    // The platform's lookup of every bundle that carries a bundle identifier; none here.
    std::function<std::vector<std::string>(const std::string& bundleID)> otherCopies;
    std::set<std::string> runningIntel;  // bundle paths of apps running under translation now
    Date now = 0;

    // The standard application folders: /Applications, its Utilities, the home's Applications and, with
    // `includeApple`, Apple's own.
    static std::vector<std::string> standard(const std::optional<std::string>& home, bool includeApple);
};

struct AppItem {
    AppRecord record;
    Assessment assessment;
    const std::string& id() const { return record.path; }
    bool operator==(const AppItem&) const = default;
};

struct AddOnItem {
    AddOnRecord record;
    Assessment assessment;
    const std::string& id() const { return record.path; }
    bool operator==(const AddOnItem&) const = default;
};

struct InventoryResult {
    std::vector<AppItem> apps;
    std::vector<AddOnItem> addOns;
    std::vector<CopyGroup> copies;
    RosettaStatus rosetta;
    bool isAppleSilicon = true;
    std::string answer;
    double seconds = 0;

    // The apps, keeping only the first item of each bundle identifier (apps without one are all kept).
    std::vector<AppItem> distinctApps() const;
    // The same apps, pointing into `apps` instead of copying them; valid while `apps` is unchanged.
    std::vector<const AppItem*> distinctAppItems() const;
    // Distinct apps and add-ons whose level is needsYou.
    std::int64_t needsYou() const;
    std::int64_t needsYou(const std::vector<const AppItem*>& distinct) const;  // given the distinct apps
    // Distinct apps judged native.
    std::int64_t keepWorking() const;
    static std::int64_t keepWorking(const std::vector<const AppItem*>& distinct);

    bool operator==(const InventoryResult&) const = default;
};

// Copies of an app beyond the first, not counting developer builds.
std::int64_t extraCopies(const CopyGroup& group);

void to_json(Json& j, const AppItem& item);
void from_json(const Json& j, AppItem& item);
void to_json(Json& j, const AddOnItem& item);
void from_json(const Json& j, AddOnItem& item);
void to_json(Json& j, const InventoryResult& result);
void from_json(const Json& j, InventoryResult& result);

// What is remembered of one read, by entry id (path): each entry's verdict and name.
struct ReadMemory {
    std::map<std::string, std::string> verdicts;
    std::map<std::string, std::string> names;

    // The memory of a result: every app (each copy under its own path) and add-on, the first of two entries
    // with one id counting.
    static ReadMemory of(const InventoryResult& result);

    // This memory with the remembered apps of folders this read did not cover added back.
    ReadMemory keeping(const ReadMemory& old, const std::vector<std::string>& covered) const;
    // Ids of remembered entries that disappeared, in the file browser's order of their names.
    std::vector<std::string> gone(const ReadMemory& old, const std::vector<std::string>& covered) const;
    // Whether an app id lies outside every covered folder (add-ons never do).
    static bool outside(const std::string& id, const std::vector<std::string>& covered);

    bool operator==(const ReadMemory&) const = default;
};

void to_json(Json& j, const ReadMemory& memory);
void from_json(const Json& j, ReadMemory& memory);

namespace Inventory {

using Progress = std::function<void(int done, int total, const AppRecord& record)>;

// Reads and judges the whole Mac. `progress` is called once per app, in reading order, on the calling thread,
// before the result is returned. `threads` 0 uses every core; 1 reads on the calling thread alone.
InventoryResult read(const InventoryConfig& config, const Known& known, bool isAppleSilicon,
                     RosettaStatus rosetta, const Progress& progress = {},
                     const FileSystem& fs = FileSystem::standard(), unsigned threads = 0);

// The macOS version of the Mac whose "/" is `root` ("10.14.6"), from its SystemVersion.plist, when readable.
std::optional<std::string> macOSVersion(const std::string& root, const FileSystem& fs);

// The read's order of records: by name in the file browser's order, then fewer path components first; records
// equal in both keep their order.
void sortRecords(std::vector<AppRecord>& records);

// The one-sentence answer of a read; a read that found neither apps nor add-ons says so rather than give an
// all-clear.
std::string answer(const InventoryResult& result, const Known& known);

}  // namespace Inventory

}  // namespace ostrelle
