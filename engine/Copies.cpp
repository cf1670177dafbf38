// Copies, places and the translation layer's state.
#include "engine/Copies.h"

#include <array>

#include "engine/platform/HostFacts.h"

namespace ostrelle {

namespace {

// The folder that holds the translation layer's runtime; present without the runtime when it is not
// installed.
constexpr std::string_view kRosettaFolder = "/Library/Apple/usr/libexec/oah";

// Developer-build markers, any of which settles the question even under /Applications.
constexpr std::array<std::string_view, 4> kBuildMarkers = {"/DerivedData/", ".xcarchive/", "/Build/Products/",
                                                           "/.build/"};

struct HomePlace {
    std::string_view folder;  // below the home, with both slashes
    std::string_view words;
};

constexpr std::array<HomePlace, 5> kHomePlaces = {{
    {"/Library/", "your Library folder"},
    {"/Downloads/", "Downloads"},
    {"/Desktop/", "your Desktop"},
    {"/Documents/", "Documents"},
    {"/Applications/", "your own Applications folder"},
}};

// Whether `path` begins with `home` followed by `folder`.
bool isBelow(std::string_view path, std::string_view home, std::string_view folder) {
    return path.starts_with(home) && path.substr(home.size()).starts_with(folder);
}

}  // namespace

bool CopyLocation::isXcodeBuild(std::string_view path) {
    for (auto marker : kBuildMarkers)
        if (path.find(marker) != std::string_view::npos) return true;
    if (path.starts_with("/Applications/")) return false;
    for (auto component : paths::components(path))
        if (component == "build" || component == "Build") return true;
    return false;
}

std::string CopyLocation::place(std::string_view path, const std::optional<std::string>& home) {
    if (home) {
        for (const auto& row : kHomePlaces)
            if (isBelow(path, *home, row.folder)) return std::string(row.words);
    }
    if (path.starts_with("/Volumes/")) {
        auto components = paths::components(path);
        if (components.size() < 2) return "another disk";
        return "the disk " + std::string(components[1]);
    }
    auto parent = paths::parent(path);
    if (parent == "/") return "/";  // a bundle at the root of the disk
    return std::string(paths::lastComponent(parent));
}

std::string CopyLocation::place(std::string_view path) {
    return place(path, host::realHome());
}

std::string CopyLocation::folderName() const {
    return place(path);
}

RosettaStatus RosettaStatus::check(const FileSystem& fs) {
    if (fs.exists(runtimePath)) return {true};
    if (fs.exists(kRosettaFolder)) return {false};
    return {};
}

void to_json(Json& j, const CopyLocation& location) {
    j = Json::object();
    j["path"] = location.path;
    coding::put(j, "version", location.version);
    j["readable"] = location.readable;
    j["madeByXcode"] = location.madeByXcode;
}

void from_json(const Json& j, CopyLocation& location) {
    coding::get(j, "path", location.path);
    coding::get(j, "version", location.version);
    coding::get(j, "readable", location.readable);
    coding::get(j, "madeByXcode", location.madeByXcode);
}

void to_json(Json& j, const CopyGroup& group) {
    j = Json::object();
    j["bundleID"] = group.bundleID;
    j["name"] = group.name;
    j["copies"] = group.copies;
}

void from_json(const Json& j, CopyGroup& group) {
    coding::get(j, "bundleID", group.bundleID);
    coding::get(j, "name", group.name);
    coding::get(j, "copies", group.copies);
}

void to_json(Json& j, const RosettaStatus& status) {
    j = Json::object();
    coding::put(j, "installed", status.installed);
}

void from_json(const Json& j, RosettaStatus& status) {
    if (!j.is_object()) throw Json::type_error::create(302, "RosettaStatus must be an object", &j);
    coding::get(j, "installed", status.installed);
}

namespace Inventory {

bool isAppleSilicon() {
    return host::isAppleSilicon();
}

}  // namespace Inventory

}  // namespace ostrelle
