// The small facts a whole read gathers besides its records: the copies of one app and where each lies, told
// in plain words; whether a copy looks like a developer build; whether the Intel translation layer (Rosetta)
// is installed; and whether the Mac has an Apple processor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Coding.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

// One copy of an app.
struct CopyLocation {
    std::string path;  // the bundle's path
    std::optional<std::string> version;
    bool readable = true;  // always on for copies the read found itself
    bool madeByXcode = false;

    // Where the copy lies, in words (`place` of its path).
    std::string folderName() const;

    // Whether the path looks like a developer build: inside DerivedData, an archive, a build products folder
    // or a folder named "build" or "Build" anywhere but under /Applications.
    static bool isXcodeBuild(std::string_view path);

    // The folder of a path in words ("your Desktop", "the disk Backup", "Applications"), judged on the text
    // alone, with the user's real home folder.
    static std::string place(std::string_view path);

    // The same with the home given, as a path without a trailing "/"; without one the home's own folders are
    // not told apart.
    static std::string place(std::string_view path, const std::optional<std::string>& home);

    bool operator==(const CopyLocation&) const = default;
};

// The copies of one app, all with the same bundle identifier.
struct CopyGroup {
    std::string bundleID;
    std::string name;  // the name of the first copy the read met
    std::vector<CopyLocation> copies;

    bool operator==(const CopyGroup&) const = default;
};

// Whether the translation layer is installed: on, off, or no value when it cannot be told.
struct RosettaStatus {
    std::optional<bool> installed;

    static constexpr std::string_view runtimePath = "/Library/Apple/usr/libexec/oah/libRosettaRuntime";

    // Installed when the runtime file exists; not installed when only its folder does; undetermined when
    // neither does.
    static RosettaStatus check(const FileSystem& fs);

    bool operator==(const RosettaStatus&) const = default;
};

void to_json(Json& j, const CopyLocation& location);
void from_json(const Json& j, CopyLocation& location);
void to_json(Json& j, const CopyGroup& group);
void from_json(const Json& j, CopyGroup& group);
void to_json(Json& j, const RosettaStatus& status);
void from_json(const Json& j, RosettaStatus& status);

namespace Inventory {

// Whether the Mac being read has an Apple processor; asked afresh on every call.
bool isAppleSilicon();

}  // namespace Inventory

}  // namespace ostrelle
