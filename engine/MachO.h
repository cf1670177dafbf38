// Mach-O header reader: from the first bytes of one file, whether it is a program file, which processor
// architectures it carries and its Mach-O file type. Everything later asks the derived answers of `MachOInfo`
// instead of looking at raw header values. It reads one head of at most 4096 bytes and, for a universal file,
// 16 bytes of the first slice; it never maps or runs the file. A universal file one of whose slices runs past
// the end of the file is damaged, and is no program file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Coding.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/ReadFailure.h"

namespace ostrelle {

enum class Arch { arm64, arm64e, x86_64, i386, ppc, ppc64, arm32, other };

inline constexpr std::array<std::string_view, 8> kArchNames = {"arm64", "arm64e", "x86_64", "i386",
                                                               "ppc",   "ppc64",  "arm32",  "other"};
constexpr std::span<const std::string_view> rawNames(Arch) {
    return kArchNames;
}

// Architectures order by their raw values as plain text (arm32 < arm64 < arm64e < i386 < ...).
inline bool archLess(Arch a, Arch b) {
    return rawValue(a) < rawValue(b);
}

struct MachOInfo {
    std::vector<Arch> archs;     // one per slice, in header order, duplicates kept
    std::uint32_t fileType = 0;  // of the (first) header; 0 when it could not be read

    bool hasAppleSilicon() const;
    bool isIntelOnly() const;   // no Apple silicon and some x86_64 (i386 alone is not Intel-only)
    bool isObsolete() const;    // not empty, and every entry is i386, ppc or ppc64
    bool isOtherOnly() const;   // empty, or none of the above kinds
    std::string label() const;  // the distinct architectures in raw-value order, joined by one space

    bool operator==(const MachOInfo&) const = default;
};

void to_json(Json& j, const MachOInfo& info);
void from_json(const Json& j, MachOInfo& info);

namespace MachO {

// Processor architecture from a CPU type and subtype; only the subtype's low byte counts.
Arch arch(std::uint32_t cpu, std::uint32_t sub);

// How much of a file's start the reading looks at.
inline constexpr std::size_t kHeadBytes = 4096;

using ReadAt = std::function<std::optional<std::string>(std::uint64_t, std::size_t)>;

// The architectures and file type of a program file, or no value when the file is not one.
std::optional<MachOInfo> read(std::string_view path, const FileSystem& fs);
// The same of a file already open.
std::optional<MachOInfo> read(const OpenFile& file);
// The same, or why there is none: the file could not be read, is not a program, or is cut short (a file too
// short for its header, or a universal file whose slice entries or slices run past its end).
Read<MachOInfo> examine(std::string_view path, const FileSystem& fs);

// The same reading over bytes already in hand: `head` is the file's first bytes (up to 4096), `fileSize` the
// whole file's length and `readAt(offset, 16)` reads the first slice's header of a universal file.
std::optional<MachOInfo> parse(std::string_view head, std::uint64_t fileSize, const ReadAt& readAt);
Read<MachOInfo> examine(std::string_view head, std::uint64_t fileSize, const ReadAt& readAt);

// Whether a file's first bytes open a thin or a universal Mach-O file, whether or not the rest can be read.
// The universal magic counts only with a slice count a universal header may give: Java class files begin
// with the same four bytes.
bool hasMagic(std::string_view head);

// Where the code that runs natively on Apple silicon lies in a file, from its head: the arm64 slice of a
// universal file, else its arm64e slice; a thin arm64 or arm64e file is the whole file. No value for a file
// without such code, or whose slice does not lie inside the file.
struct Span {
    std::uint64_t offset = 0, size = 0;
    bool operator==(const Span&) const = default;
};
std::optional<Span> nativeSlice(std::string_view head, std::uint64_t fileSize);

}  // namespace MachO

}  // namespace ostrelle
