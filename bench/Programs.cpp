#include "bench/Programs.h"

#include <algorithm>

namespace ostrelle::bench {

namespace {

constexpr std::uint64_t kSliceAlign = 0x4000;
constexpr std::uint32_t kCpuArch64 = 0x01000000;

struct CpuCode {
    std::uint32_t type, subtype;
    bool is64, bigEndian;
};

CpuCode codeOf(Cpu cpu) {
    switch (cpu) {
        case Cpu::x86_64:
            return {7 | kCpuArch64, 3, true, false};
        case Cpu::arm64:
            return {12 | kCpuArch64, 0, true, false};
        case Cpu::arm64e:
            return {12 | kCpuArch64, 0x80000002, true, false};
        case Cpu::i386:
            return {7, 3, false, false};
        case Cpu::ppc:
            return {18, 0, false, true};
    }
    return {0, 0, false, false};
}

// Bytes in one byte order.
class Writer {
  public:
    explicit Writer(bool bigEndian) : big_(bigEndian) {}

    void u32(std::uint32_t v) { put(v, 4); }
    void u64(std::uint64_t v) { put(v, 8); }
    void name16(const std::string& name) {
        std::string field = name.substr(0, 16);
        field.resize(16, '\0');
        out_ += field;
    }
    // A text ending a load command that starts `before` bytes earlier, padded with NULs (at least one) so
    // that the command's size is a multiple of 8.
    void paddedText(const std::string& text, std::size_t before) {
        out_ += text;
        out_ += '\0';
        out_.append((8 - (before + text.size() + 1) % 8) % 8, '\0');
    }
    std::size_t size() const { return out_.size(); }
    std::string& bytes() { return out_; }

  private:
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            const int shift = big_ ? 8 * (n - 1 - i) : 8 * i;
            out_ += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    bool big_;
    std::string out_;
};

constexpr std::uint32_t LC_SEGMENT = 0x1, LC_SEGMENT_64 = 0x19, LC_LOAD_DYLIB = 0xC, LC_ID_DYLIB = 0xD,
                        LC_LOAD_DYLINKER = 0xE, LC_UUID = 0x1B, LC_CODE_SIGNATURE = 0x1D,
                        LC_BUILD_VERSION = 0x32, LC_MAIN = 0x80000028;

struct Segment {
    std::string name;
    std::uint64_t vmaddr, vmsize, fileoff, filesize;
    std::uint32_t prot;
};

void segment(Writer& w, bool is64, const Segment& s) {
    if (is64) {
        w.u32(LC_SEGMENT_64);
        w.u32(72);
        w.name16(s.name);
        w.u64(s.vmaddr);
        w.u64(s.vmsize);
        w.u64(s.fileoff);
        w.u64(s.filesize);
    } else {
        w.u32(LC_SEGMENT);
        w.u32(56);
        w.name16(s.name);
        w.u32(static_cast<std::uint32_t>(s.vmaddr));
        w.u32(static_cast<std::uint32_t>(s.vmsize));
        w.u32(static_cast<std::uint32_t>(s.fileoff));
        w.u32(static_cast<std::uint32_t>(s.filesize));
    }
    w.u32(s.prot);  // maximum protection
    w.u32(s.prot);  // initial protection
    w.u32(0);       // sections
    w.u32(0);       // flags
}

void dylibCommand(Writer& w, std::uint32_t cmd, const std::string& name) {
    Writer text(false);
    text.paddedText(name, 24);
    w.u32(cmd);
    w.u32(static_cast<std::uint32_t>(24 + text.size()));
    w.u32(24);          // the name follows the command
    w.u32(2);           // time stamp
    w.u32(0x00010000);  // current version 1.0.0
    w.u32(0x00010000);  // compatibility version
    w.bytes() += text.bytes();
}

// The header and load commands of one slice whose file offsets are relative to the slice.
std::string sliceHead(Cpu cpu, MachKind kind, std::uint64_t codeSize, std::uint64_t signatureSize,
                      const std::string& installName, std::uint32_t salt) {
    const CpuCode code = codeOf(cpu);
    const std::uint64_t text = codeSize / 2, linkedit = codeSize / 4;
    const std::uint64_t data = codeSize - text - linkedit;
    const std::uint64_t base = kind == MachKind::execute && code.is64 ? 0x100000000 : 0;

    Writer c(code.bigEndian);
    std::uint32_t count = 0;
    if (kind == MachKind::execute && code.is64) {
        segment(c, true, {"__PAGEZERO", 0, 0x100000000, 0, 0, 0});
        ++count;
    }
    segment(c, code.is64, {"__TEXT", base, text, 0, text, 5});
    segment(c, code.is64, {"__DATA", base + text, data, text, data, 3});
    segment(c, code.is64,
            {"__LINKEDIT", base + text + data, linkedit + signatureSize, text + data,
             linkedit + signatureSize, 1});
    count += 3;
    if (kind == MachKind::dylib) {
        dylibCommand(c, LC_ID_DYLIB, installName);
        ++count;
    }
    if (kind == MachKind::execute) {
        Writer name(code.bigEndian);
        name.paddedText("/usr/lib/dyld", 12);
        c.u32(LC_LOAD_DYLINKER);
        c.u32(static_cast<std::uint32_t>(12 + name.size()));
        c.u32(12);
        c.bytes() += name.bytes();
        ++count;
    }
    c.u32(LC_UUID);
    c.u32(24);
    for (int i = 0; i < 4; ++i) c.u32(salt * 2654435761u + static_cast<std::uint32_t>(i) * 40503u);
    ++count;
    if (code.is64) {
        c.u32(LC_BUILD_VERSION);
        c.u32(24);
        c.u32(1);           // macOS
        c.u32(0x000B0000);  // minimum system 11.0
        c.u32(0x000E0200);  // SDK 14.2
        c.u32(0);           // tools
        ++count;
    }
    if (kind == MachKind::execute && code.is64) {
        c.u32(LC_MAIN);
        c.u32(24);
        c.u64(0x1000);  // entry offset
        c.u64(0);       // stack size
        ++count;
    }
    dylibCommand(c, LC_LOAD_DYLIB, "/usr/lib/libSystem.B.dylib");
    ++count;
    if (signatureSize > 0) {
        c.u32(LC_CODE_SIGNATURE);
        c.u32(16);
        c.u32(static_cast<std::uint32_t>(codeSize));
        c.u32(static_cast<std::uint32_t>(signatureSize));
        ++count;
    }

    Writer h(code.bigEndian);
    h.u32(code.is64 ? 0xFEEDFACF : 0xFEEDFACE);
    h.u32(code.type);
    h.u32(code.subtype);
    h.u32(static_cast<std::uint32_t>(kind));
    h.u32(count);
    h.u32(static_cast<std::uint32_t>(c.size()));
    h.u32(kind == MachKind::execute ? 0x00200085 : 0x00100085);  // dyld-linked, two-level, PIE or app-safe
    if (code.is64) h.u32(0);                                     // reserved
    return h.bytes() + c.bytes();
}

std::uint32_t saltOf(const std::string& name, Cpu cpu) {
    std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(cpu);
    for (char ch : name) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
    return h;
}

}  // namespace

Image machO(const std::vector<Cpu>& cpus, MachKind kind, std::uint64_t codeSize,
            const std::string& installName, const SliceSigner& sign) {
    codeSize = std::max<std::uint64_t>(codeSize, 0x4000) / 0x1000 * 0x1000;
    Image image;
    struct Slice {
        Cpu cpu;
        std::uint64_t offset, size;
    };
    std::vector<Slice> slices;
    std::uint64_t at = cpus.size() > 1 ? kSliceAlign : 0;
    for (Cpu cpu : cpus) {
        const std::string signature = sign ? sign(cpu, codeSize) : std::string();
        image.pieces.emplace_back(
            at, sliceHead(cpu, kind, codeSize, signature.size(), installName, saltOf(installName, cpu)));
        if (!signature.empty()) image.pieces.emplace_back(at + codeSize, signature);
        const std::uint64_t size = codeSize + signature.size();
        slices.push_back({cpu, at, size});
        image.size = at + size;
        at = (at + size + kSliceAlign - 1) / kSliceAlign * kSliceAlign;
    }
    if (cpus.size() > 1) {
        Writer fat(true);
        fat.u32(0xCAFEBABE);
        fat.u32(static_cast<std::uint32_t>(slices.size()));
        for (const Slice& s : slices) {
            const CpuCode code = codeOf(s.cpu);
            fat.u32(code.type);
            fat.u32(code.subtype);
            fat.u32(static_cast<std::uint32_t>(s.offset));
            fat.u32(static_cast<std::uint32_t>(s.size));
            fat.u32(14);  // alignment, as a power of two
        }
        image.pieces.insert(image.pieces.begin(), {0, fat.bytes()});
    }
    return image;
}

}  // namespace ostrelle::bench
