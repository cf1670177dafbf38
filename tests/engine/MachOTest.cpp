// Mach-O headers written by hand: the forms no tool here makes (PowerPC, arm64e subtypes, 64-bit universal
// headers) and truncated or malformed heads.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "engine/MachO.h"
#include "support/MachOBytes.h"
#include "support/Printing.h"
#include "support/SaysWhy.h"
#include "support/TempTree.h"

namespace ostrelle {

namespace {

using test::TempTree;

constexpr std::uint32_t kX86_64 = test::kCpuX86_64, kArm64 = test::kCpuArm64, kPpc = test::kCpuPpc,
                        kI386 = test::kCpuI386, kPpc64 = test::kCpuPpc64;
using test::be32, test::le32, test::thinLE, test::thinBE, test::fat, test::withSliceAt, test::Slice;

class MachOTest : public ::testing::Test {
  protected:
    std::optional<MachOInfo> readBytes(const std::string& bytes) {
        tree.file("/f", bytes);
        return MachO::read("/f", tree.fs());
    }
    TempTree tree;
};

TEST(MachOArch, MapsCpuTypesAndLooksOnlyAtTheSubtypesLowByte) {
    struct Case {
        std::uint32_t cpu, sub;
        Arch expected;
    } cases[] = {
        {7, 3, Arch::i386},
        {12, 9, Arch::arm32},
        {18, 0, Arch::ppc},
        {kX86_64, 0x80000003, Arch::x86_64},
        {kArm64, 0, Arch::arm64},
        {kArm64, 2, Arch::arm64e},
        {kArm64, 0x80000002, Arch::arm64e},
        {kArm64, 0x102, Arch::arm64e},
        {kArm64, 1, Arch::arm64},
        {kPpc64, 0, Arch::ppc64},
        {0x01000000, 0, Arch::other},
        {0, 0, Arch::other},
    };
    for (const auto& c : cases) EXPECT_EQ(MachO::arch(c.cpu, c.sub), c.expected) << c.cpu << "/" << c.sub;
}

TEST(MachOInfoAnswers, DerivedAnswersAndLabel) {
    using A = Arch;
    struct Case {
        std::vector<Arch> archs;
        bool silicon, intelOnly, obsolete, otherOnly;
        std::string label;
    } cases[] = {
        {{}, false, false, false, true, ""},
        {{A::i386}, false, false, true, false, "i386"},
        {{A::arm32}, false, false, false, true, "arm32"},
        {{A::x86_64, A::i386}, false, true, false, false, "i386 x86_64"},
        {{A::arm64, A::x86_64}, true, false, false, false, "arm64 x86_64"},
        {{A::x86_64, A::arm64, A::x86_64}, true, false, false, false, "arm64 x86_64"},
        {{A::x86_64, A::x86_64}, false, true, false, false, "x86_64"},
        {{A::ppc, A::ppc64, A::i386}, false, false, true, false, "i386 ppc ppc64"},
        {{A::arm64e}, true, false, false, false, "arm64e"},
        {{A::other, A::ppc}, false, false, false, true, "other ppc"},
    };
    for (const auto& c : cases) {
        MachOInfo info{c.archs, 2};
        SCOPED_TRACE(c.label);
        EXPECT_EQ(info.hasAppleSilicon(), c.silicon);
        EXPECT_EQ(info.isIntelOnly(), c.intelOnly);
        EXPECT_EQ(info.isObsolete(), c.obsolete);
        EXPECT_EQ(info.isOtherOnly(), c.otherOnly);
        EXPECT_EQ(info.label(), c.label);
    }
}

TEST(MachOInfoAnswers, ArchOrdersByRawText) {
    std::vector<Arch> all = allCases<Arch>();
    std::sort(all.begin(), all.end(), archLess);
    std::string joined;
    for (Arch a : all) joined += std::string(rawValue(a)) + " ";
    EXPECT_EQ(joined, "arm32 arm64 arm64e i386 other ppc ppc64 x86_64 ");
}

TEST_F(MachOTest, ThinHeadersInBothByteOrders) {
    EXPECT_EQ(readBytes(thinLE(kX86_64, 3, 2)), (MachOInfo{{Arch::x86_64}, 2}));
    EXPECT_EQ(readBytes(thinLE(kArm64, 0x80000002, 6)), (MachOInfo{{Arch::arm64e}, 6}));
    EXPECT_EQ(readBytes(thinBE(kPpc, 0, 2)), (MachOInfo{{Arch::ppc}, 2}));
    EXPECT_EQ(readBytes(be32(0xFEEDFACF) + be32(kPpc64) + be32(0) + be32(8)), (MachOInfo{{Arch::ppc64}, 8}));
    // The 32-bit little-endian magic (CE FA ED FE) counts as well.
    EXPECT_EQ(readBytes(le32(0xFEEDFACE) + le32(kI386) + le32(3) + le32(1)), (MachOInfo{{Arch::i386}, 1}));
}

TEST_F(MachOTest, ShortThinHeadsKeepWhatTheyHold) {
    std::string full = thinLE(kArm64, 2, 2, 0);
    EXPECT_EQ(readBytes(full.substr(0, 12)), (MachOInfo{{Arch::arm64e}, 0}));
    EXPECT_EQ(readBytes(full.substr(0, 8)), (MachOInfo{{Arch::arm64}, 0}));  // no subtype: plain arm64
    EXPECT_EQ(readBytes(full.substr(0, 7)), std::nullopt);
    EXPECT_EQ(readBytes(""), std::nullopt);
}

TEST_F(MachOTest, UniversalSliceCountLimits) {
    auto slices = [](int n) { return std::vector<Slice>(std::size_t(n), Slice{kX86_64, 3, 0x1000}); };
    auto withSlice = [](std::string header) { return withSliceAt(header, 0x1000, thinLE(kX86_64, 3, 2)); };
    EXPECT_EQ(readBytes(fat({}, 0) + std::string(64, '\0')), std::nullopt);
    EXPECT_EQ(readBytes(withSlice(fat(slices(20), 20))), std::nullopt);
    auto nineteen = readBytes(withSlice(fat(slices(19), 19)));
    ASSERT_TRUE(nineteen);
    EXPECT_EQ(nineteen->archs.size(), 19u);
    // A Java class file starts with the same magic, then a version number far above 19.
    EXPECT_EQ(readBytes(be32(0xCAFEBABE) + be32(0x00000034) + std::string(64, '\0')), std::nullopt);
    // A byte-swapped universal header is not a program file.
    EXPECT_EQ(readBytes(le32(0xCAFEBABE) + le32(1) + std::string(64, '\0')), std::nullopt);
}

TEST_F(MachOTest, UniversalEntriesStopAtTheEndOfTheHead) {
    // Three 20-byte entries in a 40-byte file: the second entry's CPU fields end at byte 36, the third's
    // at 56.
    std::string header = fat({{kX86_64, 3, 0}, {kArm64, 0, 0}, {kPpc, 0, 0}}, 3).substr(0, 40);
    auto info = readBytes(header);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->archs, (std::vector<Arch>{Arch::x86_64, Arch::arm64}));
    // Offset 0 points at the universal header itself, read little-endian: BE BA FE CA ... gives a nonsense
    // type, but the head holds only 40 bytes, so 16 bytes at offset 0 are read and taken as they are.
    EXPECT_EQ(info->fileType, 0x03000000u);
    // Not even the first entry complete: nothing.
    EXPECT_EQ(readBytes(header.substr(0, 15)), std::nullopt);
}

TEST_F(MachOTest, UniversalFileTypeComesFromTheFirstSlice) {
    auto file = [](const std::string& first) {
        auto header = fat({{kPpc, 0, 0x1000}, {kI386, 3, 0x2000}}, 2);
        return withSliceAt(withSliceAt(header, 0x1000, first), 0x2000, thinLE(kI386, 3, 6));
    };
    EXPECT_EQ(readBytes(file(thinBE(kPpc, 0, 2))), (MachOInfo{{Arch::ppc, Arch::i386}, 2}));
    EXPECT_EQ(readBytes(file(thinLE(kPpc, 0, 2))), (MachOInfo{{Arch::ppc, Arch::i386}, 2}));
    // Any magic other than the big-endian ones is read little-endian without a check.
    EXPECT_EQ(readBytes(file("JUNKJUNKJUNK" + le32(6) + std::string(16, '\0'))),
              (MachOInfo{{Arch::ppc, Arch::i386}, 6}));
}

TEST_F(MachOTest, UniversalFileTypeIsZeroWhenTheSliceHeaderIsShort) {
    // A slice of 15 bytes, inside the file, holds no whole header.
    auto shortSlice = withSliceAt(fat({{kX86_64, 3, 64, 15}}, 1), 64, thinLE(kX86_64, 3, 2).substr(0, 15));
    EXPECT_EQ(readBytes(shortSlice), (MachOInfo{{Arch::x86_64}, 0}));
}

// A universal file one of whose slices runs past the end of the file (a cut-off copy or download) cannot
// start: its architectures are not taken at their word.
TEST_F(MachOTest, SlicesPastTheEndOfTheFileMakeItNoProgram) {
    const std::string x86 = thinLE(kX86_64, 3, 2), arm = thinLE(kArm64, 0, 2);
    auto two = [&](Slice first, Slice second, std::size_t length, bool wide = false) {
        std::string bytes = withSliceAt(withSliceAt(fat({first, second}, 2, wide), 128, x86), 192, arm);
        bytes.resize(length, '\0');
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::optional<MachOInfo> expected;
    } cases[] = {
        {"both slices inside, the last ending with the file", two({kX86_64, 3, 128}, {kArm64, 0, 192}, 224),
         MachOInfo{{Arch::x86_64, Arch::arm64}, 2}},
        {"arm64 slice cut off by one byte", two({kX86_64, 3, 128}, {kArm64, 0, 192}, 223), std::nullopt},
        {"arm64 slice declared longer than the file", two({kX86_64, 3, 128}, {kArm64, 0, 192, 0x1000}, 224),
         std::nullopt},
        {"arm64 slice starting past the end", two({kX86_64, 3, 128}, {kArm64, 0, 0x200000}, 224),
         std::nullopt},
        {"Intel slice cut off", two({kX86_64, 3, 128, 0x1000}, {kArm64, 0, 192}, 224), std::nullopt},
        {"wide: offset with its high half set",
         two({kX86_64, 3, 128}, {kArm64, 0, 0xFFFFFFFF00000000ull}, 224, true), std::nullopt},
        {"wide: offset and size wrapping around",
         two({kX86_64, 3, 128}, {kArm64, 0, 192, ~0ull - 100}, 224, true), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readBytes(c.bytes), c.expected);
    }
}

TEST_F(MachOTest, WideUniversalHeaders) {
    auto header = fat({{kArm64, 2, 0x4000}, {kX86_64, 3, 0x8000}}, 2, true);
    ASSERT_EQ(header.size(), 8u + 2 * 32);
    EXPECT_EQ(readBytes(withSliceAt(withSliceAt(header, 0x4000, thinLE(kArm64, 2, 2)), 0x8000,
                                    thinLE(kX86_64, 3, 2))),
              (MachOInfo{{Arch::arm64e, Arch::x86_64}, 2}));
    // A head of 22 bytes holds the high half of the offset but not the low half (0x10), which counts as 0:
    // the 16 bytes at offset 0 end with the subtype 00 00 00 02, read little-endian.
    auto cut = fat({{kArm64, 2, 0x10}}, 1, true).substr(0, 22);
    EXPECT_EQ(readBytes(cut), (MachOInfo{{Arch::arm64e}, 0x02000000u}));
}

// The magic alone tells a damaged program file from a file that is no program at all.
TEST(MachOMagic, ProgramMagicFromTheFirstBytes) {
    const struct {
        const char* what;
        std::string head;
        bool expected;
    } cases[] = {
        {"thin 64-bit little-endian", thinLE(kArm64, 0, 2), true},
        {"thin 32-bit little-endian, magic alone", le32(0xFEEDFACE), true},
        {"thin big-endian", thinBE(kPpc, 0, 2), true},
        {"universal, one slice", be32(0xCAFEBABE) + be32(1), true},
        {"wide universal, nineteen slices", be32(0xCAFEBABF) + be32(19), true},
        {"universal magic with twenty slices", be32(0xCAFEBABE) + be32(20), false},
        {"Java class file (version 52)", be32(0xCAFEBABE) + be32(0x00000034) + std::string(16, '\0'), false},
        {"universal magic without a count", be32(0xCAFEBABE), false},
        {"byte-swapped universal header", le32(0xCAFEBABE) + le32(1), false},
        {"script", "#!/bin/sh\n", false},
        {"three bytes", "\xCF\xFA\xED", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MachO::hasMagic(c.head), c.expected) << c.what;
}

TEST(MachONativeSlice, TheSliceThatRunsOnAppleSilicon) {
    using Span = MachO::Span;
    const std::string x86 = thinLE(kX86_64, 3, 2), arm = thinLE(kArm64, 0, 2), arme = thinLE(kArm64, 2, 2);
    auto two = [](Slice a, Slice b, const std::string& first, const std::string& second) {
        return withSliceAt(withSliceAt(fat({a, b}, 2), 64, first), 128, second);
    };
    const struct {
        const char* what;
        std::string bytes;
        std::optional<Span> expected;
    } cases[] = {
        {"thin arm64: the whole file", arm, Span{0, 32}},
        {"thin arm64e: the whole file", arme, Span{0, 32}},
        {"thin Intel", x86, std::nullopt},
        {"universal Intel and arm64", two({kX86_64, 3, 64}, {kArm64, 0, 128}, x86, arm), Span{128, 32}},
        {"arm64 before an arm64e slice met first", two({kArm64, 2, 64}, {kArm64, 0, 128}, arme, arm),
         Span{128, 32}},
        {"arm64e when there is no arm64", two({kX86_64, 3, 64}, {kArm64, 2, 128}, x86, arme), Span{128, 32}},
        {"universal Intel only", two({kX86_64, 3, 64}, {kI386, 3, 128}, x86, x86), std::nullopt},
        {"arm64 slice past the end", two({kX86_64, 3, 64}, {kArm64, 0, 128, 33}, x86, arm), std::nullopt},
        {"Java class file", be32(0xCAFEBABE) + be32(0x34) + std::string(64, '\0'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MachO::nativeSlice(c.bytes, c.bytes.size()), c.expected) << c.what;
}

TEST_F(MachOTest, NonProgramFilesGiveNothingAndNeverBlock) {
    tree.folder("/dir");
    tree.fifo("/pipe");
    tree.file("/script", "#!/bin/sh\necho hello\n", 0755);
    tree.link("/link", "script");
    EXPECT_EQ(MachO::read("/dir", tree.fs()), std::nullopt);
    EXPECT_EQ(MachO::read("/missing", tree.fs()), std::nullopt);
    EXPECT_EQ(MachO::read("/script", tree.fs()), std::nullopt);
    EXPECT_EQ(MachO::read("/link", tree.fs()), std::nullopt);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MachO::read("/pipe", tree.fs()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A file that gives no reading says why: it could not be read, is not a program, or is cut short.
TEST_F(MachOTest, EachFileWithoutAReadingSaysWhy) {
    tree.folder("/dir");
    tree.fifo("/pipe");
    tree.link("/link", "dir");
    const std::string x86 = thinLE(kX86_64, 3, 2);
    const test::SaysWhyCase cases[] = {
        {"a thin program", x86, "/f", std::nullopt},
        {"missing", std::nullopt, "/missing", ReadFailure::couldNotRead},
        {"a folder", std::nullopt, "/dir", ReadFailure::couldNotRead},
        {"a FIFO", std::nullopt, "/pipe", ReadFailure::couldNotRead},
        {"a link", std::nullopt, "/link", ReadFailure::couldNotRead},
        {"a script", "#!/bin/sh\necho hello\n", "/f", ReadFailure::notAProgram},
        {"empty", "", "/f", ReadFailure::notAProgram},
        {"a Java class", be32(0xCAFEBABE) + be32(0x3D) + std::string(64, '\0'), "/f",
         ReadFailure::notAProgram},
        {"a thin magic alone", le32(0xFEEDFACF), "/f", ReadFailure::cutShort},
        {"a universal header without its entries", be32(0xCAFEBABE) + be32(2), "/f", ReadFailure::cutShort},
        {"a slice past the end", withSliceAt(fat({{kX86_64, 3, 128, 0x1000}}, 1), 128, x86), "/f",
         ReadFailure::cutShort},
    };
    test::expectEachSaysWhy(
        tree, cases, 0644, [&](const char* path) { return MachO::examine(path, tree.fs()); },
        [&](const char* path) { return MachO::read(path, tree.fs()); });
    EXPECT_EQ(describe(ReadFailure::cutShort), "cut short");
}

// The bytes this thread has had from the kernel's reads so far ("rchar" of /proc/thread-self/io).
std::optional<long long> bytesReadSoFar() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

TEST_F(MachOTest, ReadsOnlyTheHead) {
    // Files of 8 MiB: the reader answers from the head and, for a universal file, the first slice's header
    // far along, and reads nothing else.
    constexpr std::size_t big = 8 << 20, slice = 6 << 20;
    const struct {
        const char* what;
        std::string bytes;
        MachOInfo expected;
    } cases[] = {
        {"thin", thinLE(kArm64, 0, 2) + std::string(big, 'x'), {{Arch::arm64}, 2}},
        {"universal",
         withSliceAt(fat({{kX86_64, 3, slice}}, 1), slice, thinLE(kX86_64, 3, 6)) +
             std::string(big - slice, 'x'),
         {{Arch::x86_64}, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tree.file("/big", c.bytes);
        const auto before = bytesReadSoFar();
        ASSERT_TRUE(before) << "this system counts no bytes read";
        EXPECT_EQ(MachO::read("/big", tree.fs()), c.expected);
        const auto after = bytesReadSoFar();
        ASSERT_TRUE(after);
        // The head and 16 bytes of a slice header, with room for the counter's own read of /proc.
        EXPECT_LE(*after - *before, 4096 + 16 + 1024) << "bytes read for one answer";
    }
}

TEST(MachOCoding, JsonUsesFieldNamesAndCaseNames) {
    MachOInfo info{{Arch::x86_64, Arch::arm64e}, 6};
    Json j = info;
    EXPECT_EQ(j, Json::parse(R"({"archs":["x86_64","arm64e"],"fileType":6})"));
    EXPECT_EQ(decode<MachOInfo>(j), info);
    EXPECT_EQ(decode<MachOInfo>(Json::parse(R"({"archs":["m68k"],"fileType":6})")), std::nullopt);
    EXPECT_EQ(decode<MachOInfo>(Json::parse(R"({"archs":["arm64"]})")), std::nullopt);
}

}  // namespace
}  // namespace ostrelle
