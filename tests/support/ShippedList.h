// The shipped knowledge list for the tests that check its words: resources/Known.json decoded once, an
// assessor over it on either kind of Mac at a date in December 2026, and the app and add-on records they
// judge.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Assessor.h"
#include "engine/Known.h"

namespace ostrelle::test {

// The bytes of a file of resources/.
inline std::string resourceBytes(std::string_view name) {
    std::ifstream in(std::filesystem::path(OSTRELLE_FIXTURES) / ".." / ".." / "resources" / name,
                     std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// resources/Known.json, decoded once; a list that does not decode fails the test and reads as an empty one.
inline const Known& shipped() {
    static const Known known = [] {
        auto decoded = Known::decode(resourceBytes("Known.json"));
        if (!decoded) ADD_FAILURE() << "resources/Known.json does not decode";
        return decoded.value_or(Known{});
    }();
    return known;
}

constexpr Date kNow = 820'000'000;  // December 2026
inline const MachOInfo kIntel{{Arch::x86_64}, 2}, kArm{{Arch::arm64}, 2},
    kUniversal{{Arch::x86_64, Arch::arm64}, 2};

inline Assessor judge(bool intelMac, std::optional<std::string> macOS = std::nullopt) {
    return Assessor(shipped(), kNow, {}, intelMac, std::move(macOS));
}

// A Developer ID app in /Applications, named `name`, with its bundle identifier made from the name.
inline AppRecord appOf(const std::string& name, MachOInfo main, std::vector<Part> parts = {}) {
    AppRecord r;
    r.path = "/Applications/" + name + ".app";
    r.name = name;
    r.bundleID = "com.example." + name;
    r.main = std::move(main);
    r.parts = std::move(parts);
    r.source = AppSource::developerID;
    return r;
}

// An add-on at `path`, named after its last component.
inline AddOnRecord addOnOf(AddOnKind kind, std::string path, std::vector<AddOnProgram> programs) {
    AddOnRecord r;
    r.kind = kind;
    r.name = std::string(paths::lastComponent(path));
    r.path = std::move(path);
    r.programs = std::move(programs);
    return r;
}

}  // namespace ostrelle::test
