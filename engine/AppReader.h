// Application reader: finds the application bundles of a folder and reads one bundle into an `AppRecord`:
// identity and version from its property list, game and iPhone-app flags, where it came from (its signature
// or App Store receipt), its team and build date, its own updater, its main program's architectures and every
// program file inside it as a `Part`. The record is plain data; judging it is the assessor's work.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AddOnReader.h"
#include "engine/Coding.h"
#include "engine/MachO.h"
#include "engine/Parts.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

enum class AppSource { appStore, developerID, apple, adHoc, unsigned_, unknown };
inline constexpr std::array<std::string_view, 6> kAppSourceNames = {"appStore", "developerID", "apple",
                                                                    "adHoc",    "unsigned",    "unknown"};
constexpr std::span<const std::string_view> rawNames(AppSource) {
    return kAppSourceNames;
}

enum class BuiltFrom { signature, programFile, sdk };
inline constexpr std::array<std::string_view, 3> kBuiltFromNames = {"signature", "programFile", "sdk"};
constexpr std::span<const std::string_view> rawNames(BuiltFrom) {
    return kBuiltFromNames;
}

struct AppRecord {
    std::string path;  // the bundle path as given to the reader, not resolved
    std::string name;  // the bundle's folder name without its extension, as the Mac shows it ("/" for ":")
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::optional<std::string> minimumSystem;
    std::optional<std::string> sdk;
    bool isGame = false;
    bool isIPhoneApp = false;
    AppSource source = AppSource::unknown;
    std::optional<std::string> teamID;
    std::optional<Date> built;
    std::optional<BuiltFrom> builtFrom;
    bool hasOwnUpdater = false;
    std::optional<std::string> updateFeedHost;
    std::optional<MachOInfo> main;
    // Set when the main program is a shell script: the programs it runs, each once, in the order it names
    // them (empty when it names none that can be read).
    std::optional<std::vector<AddOnProgram>> scriptRuns;
    std::vector<Part> parts;  // in walk order
    bool readable = true;
    // Libraries of the bundle that the main program's Apple silicon code loads, directly or through other
    // libraries, and that are made only for Intel processors ("Contents/..."): natively it cannot start.
    std::vector<std::string> mainLoadsIntelOnly;

    const std::string& id() const { return path; }
    bool operator==(const AppRecord&) const = default;
};

void to_json(Json& j, const AppRecord& record);
void from_json(const Json& j, AppRecord& record);

class WorkShare;

namespace AppReader {

// Lower-case extensions that make a file that is not executable a candidate program file.
const std::set<std::string, std::less<>>& codeExtensions();
// Whether the last component of the path ends in one of them, in any case.
bool hasCodeExtension(std::string_view path);

// Whether the path names an application bundle that the Mac would open: a name ending in ".app" in any case
// that is not bookkeeping (`names::isSidecar`), leading (links followed inside the tree) to a folder.
bool isApp(std::string_view path, const FileSystem& fs);

// The application bundles of a folder and of the plain folders below it (never inside a bundle, at most
// `kFolderDepth` levels down), in the file browser's name order. An app directly in the folder is given with
// its links resolved, a deeper one as found. "Utilities" directly in "/Applications" is left out: it is read
// as a folder of its own.
inline constexpr int kFolderDepth = 8;
std::vector<std::string> apps(std::string_view folder, const FileSystem& fs);
// The same apps, each with its path and the path it leads to, links resolved.
struct FoundApp {
    std::string path;
    std::string resolved;
};
std::vector<FoundApp> appsResolved(std::string_view folder, const FileSystem& fs);

// Reads one bundle. `signatures` false skips the code signature.
AppRecord read(std::string_view bundle, bool signatures, const FileSystem& fs);

// The same read, for a caller that reads many bundles on several threads: with `share`, the walk of a large
// bundle hands folders to the threads of `share` that are idle. The record is the same either way.
// `resolved`, when given, is the bundle with its links resolved, as `appsResolved` found it; it is resolved
// here otherwise.
AppRecord readInPool(std::string_view bundle, bool signatures, const FileSystem& fs,
                     WorkShare* share = nullptr, std::optional<std::string_view> resolved = std::nullopt);

}  // namespace AppReader

}  // namespace ostrelle
