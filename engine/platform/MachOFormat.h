// The numbers of the Mach-O file format that the readers of program files share: the magic words of thin
// and universal files, the largest slice count a universal header may give, the layout of a slice entry and
// of a thin header, and the load commands that name the libraries an image loads.
#pragma once

#include <cstdint>

namespace ostrelle::MachOFormat {

// Universal ("fat") header, always big-endian; the 64-bit form has 64-bit offsets and sizes in its entries.
inline constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
inline constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;

// Thin header, in the image's own byte order; the 64-bit form differs only in the low bit.
inline constexpr std::uint32_t kMagic = 0xFEEDFACE;
inline constexpr std::uint32_t kMagic64 = 0xFEEDFACF;

// Java class files share the universal magic and carry their version (45 or more) where the slice count
// would stand, so a larger count is not a universal file.
inline constexpr std::uint32_t kMaxSlices = 19;

// Whether the first four bytes, read big-endian, open a universal file (either width).
constexpr bool isFat(std::uint32_t magic) {
    return (magic & ~1u) == kFatMagic;
}

// Whether the first four bytes, read in one byte order, open a thin image (either width).
constexpr bool isThin(std::uint32_t magic) {
    return (magic & ~1u) == kMagic;
}

// The size of one slice entry after the 8-byte universal header.
constexpr std::uint64_t fatEntrySize(std::uint32_t magic) {
    return magic == kFatMagic64 ? 32 : 20;
}

// Within one slice entry: the CPU type at 0, the subtype at 4, then the slice's offset and size, 32-bit
// numbers at 8 and 12, or 64-bit numbers at 8 and 16 in the wide form.
constexpr std::uint64_t fatSliceSizeAt(std::uint32_t magic) {
    return magic == kFatMagic64 ? 16 : 12;
}

// A thin header: magic, CPU type, subtype, file type, command count, command bytes, flags, and in the 64-bit
// form one reserved word; the load commands follow it.
inline constexpr std::uint64_t kHeaderSize = 28, kHeaderSize64 = 32;
inline constexpr std::uint64_t kCommandCountAt = 16, kCommandBytesAt = 20;

// Load commands: every one starts with its type and its size in bytes (the size included). A library or a
// run path is named by a text inside the command, at the offset stored right after the size.
inline constexpr std::uint32_t kReqDyld = 0x80000000;
inline constexpr std::uint32_t kLoadDylib = 0xC;
inline constexpr std::uint32_t kLoadWeakDylib = 0x18 | kReqDyld;
inline constexpr std::uint32_t kRpath = 0x1C | kReqDyld;
inline constexpr std::uint32_t kReexportDylib = 0x1F | kReqDyld;
inline constexpr std::uint32_t kLazyLoadDylib = 0x20;
inline constexpr std::uint32_t kLoadUpwardDylib = 0x23 | kReqDyld;

// The CPU type of 64-bit ARM, whose slices run natively on Apple silicon.
inline constexpr std::uint32_t kCpuArm64 = 0x0100000C;

}  // namespace ostrelle::MachOFormat
