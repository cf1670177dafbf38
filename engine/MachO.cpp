#include "engine/MachO.h"

#include <algorithm>

#include "engine/platform/Bytes.h"
#include "engine/platform/MachOFormat.h"

namespace ostrelle {

namespace {

using namespace MachOFormat;

constexpr std::size_t kHeadSize = 4096;

bool isAny(Arch a, std::initializer_list<Arch> set) {
    return std::find(set.begin(), set.end(), a) != set.end();
}

// The offset and size of the universal file's slice entry at `at`, when both lie inside the head.
std::optional<MachO::Span> sliceSpan(const Bytes& head, std::uint32_t magic, std::uint64_t at) {
    auto number = [&](std::uint64_t offset) -> std::optional<std::uint64_t> {
        if (magic == kFatMagic64) return head.be64(offset);
        return head.be32(offset);
    };
    const auto offset = number(at + 8), size = number(at + fatSliceSizeAt(magic));
    if (!offset || !size) return std::nullopt;
    return MachO::Span{*offset, *size};
}

Read<MachOInfo> parseFat(const Bytes& head, std::uint32_t magic, std::uint64_t fileSize,
                         const MachO::ReadAt& readAt) {
    using Result = Read<MachOInfo>;
    const std::uint32_t count = *head.be32(4);
    if (count < 1 || count > kMaxSlices) return Result::failed(ReadFailure::notAProgram);
    const std::uint64_t entrySize = fatEntrySize(magic);
    const std::uint64_t n = head.size();

    MachOInfo info;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (n < i * entrySize + 16) break;
        const std::uint64_t at = 8 + i * entrySize;
        // A slice that runs past the end of the file is cut off: the loader refuses the whole file.
        if (auto span = sliceSpan(head, magic, at); span && !fitsWithin(span->offset, span->size, fileSize))
            return Result::failed(ReadFailure::cutShort);
        info.archs.push_back(MachO::arch(*head.be32(at), *head.be32(at + 4)));
    }
    if (info.archs.empty()) return Result::failed(ReadFailure::cutShort);  // not even one whole entry

    // The first slice's offset; bytes of it beyond the head count as zero.
    std::uint64_t offset = 0;
    if (magic == kFatMagic64) {
        const std::uint64_t high = head.be32(16).value_or(0);
        const std::uint64_t low = head.be32(20).value_or(0);
        offset = high << 32 | low;
    } else {
        offset = head.be32(16).value_or(0);
    }
    if (auto slice = readAt(offset, 16); slice && slice->size() >= 16) {
        const Bytes s(*slice);
        const bool bigEndian = isThin(*s.be32(0));
        info.fileType = *s.u32(12, bigEndian);
    }
    return Result::of(std::move(info));
}

MachOInfo parseThin(const Bytes& head, bool bigEndian) {
    const std::uint32_t cpu = *head.u32(4, bigEndian);
    const std::uint32_t sub = head.u32(8, bigEndian).value_or(0);
    return MachOInfo{{MachO::arch(cpu, sub)}, head.u32(12, bigEndian).value_or(0)};
}

}  // namespace

bool MachOInfo::hasAppleSilicon() const {
    return std::any_of(archs.begin(), archs.end(), [](Arch a) {
        return isAny(a, {Arch::arm64, Arch::arm64e});
    });
}

bool MachOInfo::isIntelOnly() const {
    return !hasAppleSilicon() && std::find(archs.begin(), archs.end(), Arch::x86_64) != archs.end();
}

bool MachOInfo::isObsolete() const {
    return !archs.empty() && std::all_of(archs.begin(), archs.end(), [](Arch a) {
        return isAny(a, {Arch::i386, Arch::ppc, Arch::ppc64});
    });
}

bool MachOInfo::isOtherOnly() const {
    if (archs.empty()) return true;
    return !hasAppleSilicon() && std::find(archs.begin(), archs.end(), Arch::x86_64) == archs.end() &&
           !isObsolete();
}

std::string MachOInfo::label() const {
    std::vector<Arch> distinct = archs;
    std::sort(distinct.begin(), distinct.end(), archLess);
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::string out;
    for (Arch a : distinct) {
        if (!out.empty()) out += ' ';
        out += rawValue(a);
    }
    return out;
}

void to_json(Json& j, const MachOInfo& info) {
    j = Json::object();
    j["archs"] = info.archs;
    j["fileType"] = info.fileType;
}

void from_json(const Json& j, MachOInfo& info) {
    coding::get(j, "archs", info.archs);
    coding::get(j, "fileType", info.fileType);
}

namespace MachO {

Arch arch(std::uint32_t cpu, std::uint32_t sub) {
    switch (cpu) {
        case 7:
            return Arch::i386;
        case 12:
            return Arch::arm32;
        case 18:
            return Arch::ppc;
        case 0x01000007:
            return Arch::x86_64;
        case 0x0100000C:
            return (sub & 0xFF) == 2 ? Arch::arm64e : Arch::arm64;
        case 0x01000012:
            return Arch::ppc64;
        default:
            return Arch::other;
    }
}

Read<MachOInfo> examine(std::string_view headBytes, std::uint64_t fileSize, const ReadAt& readAt) {
    using Result = Read<MachOInfo>;
    const Bytes head(headBytes.substr(0, std::min(headBytes.size(), kHeadSize)));
    if (head.size() < 8) {
        // Four bytes of a magic word and no more is a program cut short; anything else shorter is none.
        const auto m = head.be32(0);
        const bool magic = m && (isFat(*m) || isThin(*m) || isThin(*head.le32(0)));
        return Result::failed(magic ? ReadFailure::cutShort : ReadFailure::notAProgram);
    }
    const std::uint32_t m = *head.be32(0);
    if (isFat(m)) return parseFat(head, m, fileSize, readAt);
    if (isThin(*head.le32(0))) return Result::of(parseThin(head, false));
    if (isThin(m)) return Result::of(parseThin(head, true));
    return Result::failed(ReadFailure::notAProgram);
}

std::optional<MachOInfo> parse(std::string_view headBytes, std::uint64_t fileSize, const ReadAt& readAt) {
    return examine(headBytes, fileSize, readAt).value;
}

Read<MachOInfo> examine(std::string_view path, const FileSystem& fs) {
    auto file = fs.open(path);
    if (!file) return Read<MachOInfo>::failed(ReadFailure::couldNotRead);
    auto head = file->read(0, kHeadSize);
    if (!head) return Read<MachOInfo>::failed(ReadFailure::couldNotRead);
    return examine(*head, file->size(),
                   [&file](std::uint64_t offset, std::size_t count) { return file->read(offset, count); });
}

std::optional<MachOInfo> read(std::string_view path, const FileSystem& fs) {
    return examine(path, fs).value;
}

std::optional<MachOInfo> read(const OpenFile& file) {
    auto head = file.read(0, kHeadSize);
    if (!head) return std::nullopt;
    return parse(*head, file.size(),
                 [&file](std::uint64_t offset, std::size_t count) { return file.read(offset, count); });
}

bool hasMagic(std::string_view headBytes) {
    const Bytes head(headBytes);
    const auto m = head.be32(0);
    if (!m) return false;
    if (isThin(*m) || isThin(*head.le32(0))) return true;
    const auto count = head.be32(4);
    return isFat(*m) && count && *count >= 1 && *count <= kMaxSlices;
}

std::optional<Span> nativeSlice(std::string_view headBytes, std::uint64_t fileSize) {
    const Bytes head(headBytes.substr(0, std::min(headBytes.size(), kHeadSize)));
    const auto m = head.be32(0);
    if (!m || !hasMagic(headBytes)) return std::nullopt;
    if (!isFat(*m)) {
        const bool bigEndian = !isThin(*head.le32(0));
        const auto cpu = head.u32(4, bigEndian);
        if (!cpu || *cpu != kCpuArm64) return std::nullopt;
        return Span{0, fileSize};
    }
    std::optional<Span> arm64, arm64e;
    const std::uint32_t count = *head.be32(4);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 8 + i * fatEntrySize(*m);
        const auto cpu = head.be32(at), sub = head.be32(at + 4);
        const auto span = sliceSpan(head, *m, at);
        if (!cpu || !sub || !span) break;
        if (!fitsWithin(span->offset, span->size, fileSize)) return std::nullopt;
        const Arch a = arch(*cpu, *sub);
        if (a == Arch::arm64 && !arm64) arm64 = span;
        if (a == Arch::arm64e && !arm64e) arm64e = span;
    }
    return arm64 ? arm64 : arm64e;
}

}  // namespace MachO

}  // namespace ostrelle
