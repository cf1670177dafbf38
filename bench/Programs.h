// Program files for the generated tree: Mach-O images laid out as a linker would leave them. A thin file is a
// header in its own byte order (little-endian for Intel and Apple processors, big-endian for PowerPC) with a
// handful of load commands; a universal file is a big-endian header with one entry per slice and each slice
// on a 16 KiB boundary. The rest of the file is a hole: the image says which pieces hold bytes and how long
// the file is, so that files of a realistic size cost the disk only their headers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrelle::bench {

enum class Cpu { x86_64, arm64, arm64e, i386, ppc };

// Mach-O file types.
enum class MachKind : std::uint32_t { execute = 2, dylib = 6, bundle = 8, kext = 11 };

struct Image {
    std::uint64_t size = 0;                                     // the file's length
    std::vector<std::pair<std::uint64_t, std::string>> pieces;  // (offset, bytes); everything else is zero
};

// Makes the signature blob of one slice whose code ends at `codeLimit`; the empty text for none.
using SliceSigner = std::function<std::string(Cpu cpu, std::uint64_t codeLimit)>;

// A program file with one slice per processor (one processor gives a thin file). `codeSize` is the length of
// each slice before its signature; `installName` names a library's own identity.
Image machO(const std::vector<Cpu>& cpus, MachKind kind, std::uint64_t codeSize,
            const std::string& installName, const SliceSigner& sign = {});

}  // namespace ostrelle::bench
