// The libraries an app's main program loads from inside its own bundle. The loader starts a program only when
// every library it loads without fail has code for the processor it runs on, so a main program with Apple
// silicon code that loads an Intel-only framework of its bundle opens on Apple silicon only through Rosetta.
//
// It reads the load commands of the slice that runs natively on Apple silicon, resolves the names of the
// libraries they load (@rpath, @executable_path, @loader_path) inside the bundle and follows what those
// libraries load in turn. Libraries outside the bundle (the system's) are not followed; weak and lazy loads
// do not count, and libraries opened by the program while it runs cannot be seen here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MachO.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::Loads {

// The load commands of one image that matter to the loader.
struct Commands {
    std::vector<std::string> libraries;  // names of the libraries it loads without fail, in command order
    std::vector<std::string> runPaths;   // its run paths (LC_RPATH), in command order
    bool operator==(const Commands&) const = default;
};

// Load-command bytes beyond this are refused: real images hold a few kilobytes of them.
inline constexpr std::uint64_t kMaxCommandBytes = 256 * 1024;
// How many libraries deep the loads are followed from the main program.
inline constexpr int kMaxDepth = 32;

// The load commands of a thin image: `image` starts with its Mach-O header (either width, either byte order)
// and holds at least the header and its command bytes. No value when the header is not one, its command bytes
// are absurd or do not fit, or a command runs past them. A command whose name text is malformed is skipped.
std::optional<Commands> parse(std::string_view image);

// The libraries of the bundle, loaded by its main program directly or through other libraries of the bundle,
// that are made only for Intel processors: their paths relative to the bundle ("Contents/..."), with links
// resolved, in the order they are met. Empty when the main program has no Apple silicon code to start from.
// Each file is opened once, for its head and at most `kMaxCommandBytes` of its Apple silicon slice's
// commands.
std::vector<std::string> intelOnlyLibraries(std::string_view bundle, std::string_view mainProgram,
                                            const FileSystem& fs);
// The same, with the bundle's links already resolved (`resolvedBundle`, as `FileSystem::resolve` gives it)
// and the main program already open (as `mainFile`), its first bytes (up to 4096) in hand and what they hold
// (`mainInfo`, as `MachO::parse` gives it) known.
std::vector<std::string> intelOnlyLibraries(std::string_view resolvedBundle, std::string_view mainProgram,
                                            const OpenFile& mainFile, std::string_view mainHead,
                                            const MachOInfo& mainInfo, const FileSystem& fs);

}  // namespace ostrelle::Loads
