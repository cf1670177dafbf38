#include "bench/Bundles.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ostrelle::bench {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

constexpr std::array<std::string_view, 48> kWords = {
    "alpha",  "amber",  "anchor", "arrow",  "aspen",   "badge",  "banner", "basin",  "beacon", "binder",
    "block",  "border", "branch", "bridge", "canvas",  "carbon", "cedar",  "chart",  "circle", "cloud",
    "column", "copper", "crane",  "delta",  "drift",   "ember",  "field",  "flint",  "frame",  "garnet",
    "glyph",  "harbor", "index",  "ivory",  "lantern", "ledger", "marble", "meadow", "north",  "orbit",
    "panel",  "pixel",  "quartz", "ridge",  "signal",  "summit", "tablet", "vector"};

constexpr std::array<std::string_view, 45> kLocales = {
    "Base",  "en",      "de",      "fr", "ja", "es", "it", "ko", "nl", "pt-BR", "pt-PT", "ru",
    "sv",    "zh-Hans", "zh-Hant", "da", "fi", "nb", "pl", "tr", "ar", "he",    "cs",    "hu",
    "ca",    "hr",      "el",      "ro", "sk", "th", "uk", "vi", "id", "ms",    "hi",    "en-GB",
    "en-AU", "es-419",  "fr-CA",   "sl", "lt", "lv", "et", "bg", "sr"};

struct ResourceKind {
    std::string_view extension;
    std::uint32_t low, high;
    bool text;
};

constexpr std::array<ResourceKind, 24> kResourceKinds = {{
    {"png", 150, 4300, false},   {"png", 150, 2150, false},   {"tiff", 512, 4300, false},
    {"icns", 2048, 5734, false}, {"nib", 400, 3584, false},   {"strings", 60, 2150, true},
    {"json", 50, 2867, true},    {"plist", 0, 0, true},       {"js", 80, 4300, true},
    {"css", 80, 2150, true},     {"html", 150, 2867, true},   {"txt", 40, 1433, true},
    {"wav", 1024, 4300, false},  {"aiff", 1024, 2867, false}, {"ttf", 2048, 8601, false},
    {"pdf", 600, 2867, false},   {"dat", 200, 2867, false},   {"svg", 150, 2150, true},
    {"xml", 80, 2150, true},     {"md", 80, 2150, true},      {"metallib", 1024, 4300, false},
    {"pak", 1024, 5734, false},  {"", 80, 1075, true},        {"mo", 150, 3584, false},
}};

std::string word(Random& r) {
    return std::string(kWords[static_cast<std::size_t>(r.range(0, kWords.size() - 1))]);
}

}  // namespace

std::vector<Cpu> cpusOf(Build build) {
    switch (build) {
        case Build::universal:
            return {Cpu::x86_64, Cpu::arm64};
        case Build::arm:
            return {Cpu::arm64};
        case Build::intel:
            return {Cpu::x86_64};
        case Build::legacy:
            return {Cpu::i386, Cpu::x86_64};
        case Build::ppc:
            return {Cpu::ppc};
        case Build::apple:
            return {Cpu::x86_64, Cpu::arm64e};
    }
    return {};
}

BundleWriter::BundleWriter(TreeOutput& out, Signer& signer, std::uint64_t seed) : out_(out), signer_(signer) {
    Random r(seed);
    noise_ = r.bytes(kBufferSize);
    text_.reserve(kBufferSize);
    while (text_.size() < kBufferSize) {
        text_ += word(r);
        text_ += r.chance(0.1) ? "\n" : " ";
    }
    text_.resize(kBufferSize);
}

void BundleWriter::plist(const std::string& path, const Plist& value, bool binary) {
    out_.file(path, binary ? toBinary(value) : toXml(value));
}

Build BundleWriter::partBuild(const BundleContext& c, Random& r) const {
    if (c.build != Build::intel && c.build != Build::legacy && c.build != Build::ppc &&
        r.chance(c.intelPartChance))
        return Build::intel;
    return c.build == Build::apple ? Build::universal : c.build;
}

void BundleWriter::program(const std::string& path, const BundleContext& c, Random& r, MachKind kind,
                           CodeSize size, std::optional<Build> build) {
    const std::string name(path.substr(path.rfind('/') + 1));
    const std::string installName = kind == MachKind::dylib ? "@rpath/" + name : name;
    out_.program(
        path,
        machO(cpusOf(build.value_or(partBuild(c, r))), kind, r.logRange(size.low, size.high), installName),
        c.modified);
}

void BundleWriter::mainProgram(const std::string& path, const BundleContext& c, Random& r, Signing signing,
                               const Maker& maker, CodeSize size) {
    const bool stamped =
        (signing == Signing::developerID && r.chance(0.8)) || (signing == Signing::apple && r.chance(0.5));
    const std::optional<std::int64_t> timestamp =
        stamped ? std::optional(c.modified + r.range(60, 7200)) : std::nullopt;
    const bool emptyCms = r.chance(0.5);
    SliceSigner sign;
    switch (signing) {
        case Signing::developerID:
            sign = [&](Cpu, std::uint64_t limit) {
                return signer_.signedBy(c.identifier, maker.team,
                                        "Developer ID Application: " + maker.name + " (" + maker.team + ")",
                                        0x10000, limit, timestamp);
            };
            break;
        case Signing::appStore:
            sign = [&](Cpu, std::uint64_t limit) {
                return signer_.signedBy(c.identifier, maker.team, "Apple Mac OS Application Signing", 0,
                                        limit, std::nullopt);
            };
            break;
        case Signing::apple:
            sign = [&](Cpu, std::uint64_t limit) {
                return signer_.signedBy(c.identifier, "", "Software Signing", 0, limit, timestamp);
            };
            break;
        case Signing::adHoc:
            sign = [&](Cpu, std::uint64_t limit) { return signer_.adHoc(c.identifier, limit, emptyCms); };
            break;
        case Signing::none:
            break;
    }
    const std::string name(path.substr(path.rfind('/') + 1));
    out_.program(path, machO(cpusOf(c.build), MachKind::execute, r.logRange(size.low, size.high), name, sign),
                 c.modified);
}

std::string BundleWriter::text(Random& r, std::size_t size) const {
    size = std::min(size, kBufferSize);
    return text_.substr(static_cast<std::size_t>(r.range(0, static_cast<std::int64_t>(kBufferSize - size))),
                        size);
}

std::string BundleWriter::noise(Random& r, std::size_t size) const {
    size = std::min(size, kBufferSize);
    return noise_.substr(static_cast<std::size_t>(r.range(0, static_cast<std::int64_t>(kBufferSize - size))),
                         size);
}

void BundleWriter::resources(const std::string& folder, int count, Random& r) {
    std::string sub = folder;
    for (int i = 0; i < count; ++i) {
        // Now and then the files move on to a subfolder, as images and scripts gather in their own.
        if (i > 0 && r.chance(0.04)) sub = folder + "/" + word(r) + std::to_string(i);
        const ResourceKind& kind =
            kResourceKinds[static_cast<std::size_t>(r.range(0, kResourceKinds.size() - 1))];
        std::string name = word(r) + "-" + std::to_string(i);
        if (!kind.extension.empty()) name += "." + std::string(kind.extension);
        const std::string path = sub + "/" + name;
        if (kind.extension == "plist") {
            Plist p = Plist::dictionary();
            for (int k = r.range(2, 12); k > 0; --k)
                p.set(word(r) + std::to_string(k), Plist::text(text(r, 12)));
            plist(path, p, r.chance(0.3));
            continue;
        }
        const std::size_t size = r.logRange(kind.low, kind.high);
        out_.file(path, kind.text ? text(r, size) : noise(r, size));
    }
}

void BundleWriter::localizations(const std::string& folder, int locales, int perLocale, Random& r) {
    static constexpr std::array<std::string_view, 6> kNames = {"Localizable.strings", "InfoPlist.strings",
                                                               "MainMenu.nib",        "Main.strings",
                                                               "Preferences.nib",     "Errors.strings"};
    locales = std::min<int>(locales, kLocales.size());
    for (int l = 0; l < locales; ++l) {
        const std::string lproj =
            folder + "/" + std::string(kLocales[static_cast<std::size_t>(l)]) + ".lproj";
        for (int f = 0; f < perLocale; ++f) {
            std::string name = f < static_cast<int>(kNames.size())
                                   ? std::string(kNames[static_cast<std::size_t>(f)])
                                   : word(r) + std::to_string(f) + ".strings";
            const bool nib = name.ends_with(".nib");
            const std::size_t size = r.logRange(nib ? 600 : 100, nib ? 5120 : 4096);
            out_.file(lproj + "/" + name, nib ? noise(r, size) : text(r, size));
        }
    }
}

void BundleWriter::codeResources(const std::string& contents, Random& r) {
    Plist files = Plist::dictionary();
    for (int i = r.range(4, 40); i > 0; --i)
        files.set("Resources/" + word(r) + std::to_string(i), Plist::text(text(r, 28)));
    Plist root = Plist::dictionary();
    root.set("files", files);
    root.set("files2", Plist::dictionary());
    root.set("rules", Plist::dictionary().set("^Resources/", Plist::boolean(true)));
    plist(contents + "/_CodeSignature/CodeResources", root, false);
}

Plist BundleWriter::bundleInfo(const std::string& name, const std::string& identifier,
                               const std::string& executable, const std::string& packageType,
                               Random& r) const {
    Plist p = Plist::dictionary();
    p.set("BuildMachineOSBuild", Plist::text("23C" + std::to_string(r.range(10, 80))));
    p.set("CFBundleDevelopmentRegion", Plist::text("en"));
    p.set("CFBundleExecutable", Plist::text(executable));
    p.set("CFBundleIdentifier", Plist::text(identifier));
    p.set("CFBundleInfoDictionaryVersion", Plist::text("6.0"));
    p.set("CFBundleName", Plist::text(name));
    p.set("CFBundlePackageType", Plist::text(packageType));
    p.set("CFBundleShortVersionString",
          Plist::text(std::to_string(r.range(1, 24)) + "." + std::to_string(r.range(0, 12)) + "." +
                      std::to_string(r.range(0, 9))));
    p.set("CFBundleSupportedPlatforms", Plist::array({Plist::text("MacOSX")}));
    p.set("CFBundleVersion", Plist::text(std::to_string(r.range(1, 40000))));
    p.set("DTCompiler", Plist::text("com.apple.compilers.llvm.clang.1_0"));
    p.set("DTSDKName",
          Plist::text("macosx" + std::to_string(r.range(11, 15)) + "." + std::to_string(r.range(0, 3))));
    p.set("LSMinimumSystemVersion",
          Plist::text(std::to_string(r.range(10, 14)) + "." + std::to_string(r.range(0, 15))));
    return p;
}

void BundleWriter::framework(const std::string& frameworks, const FrameworkShape& s, const BundleContext& c,
                             Random& r) {
    const std::string top = frameworks + "/" + s.name + ".framework";
    const std::string version = top + "/Versions/" + std::string(1, s.current);
    const BundleContext inner{c.identifier + "." + s.name, s.build, c.modified, c.binaryPlists,
                              c.intelPartChance};

    program(version + "/" + s.name, inner, r, MachKind::dylib, kLibrarySize, s.build);
    plist(version + "/Resources/Info.plist", bundleInfo(s.name, inner.identifier, s.name, "FMWK", r),
          c.binaryPlists);
    resources(version + "/Resources", s.resources, r);
    localizations(version + "/Resources", s.locales, 2, r);
    for (int i = 0; i < s.headers; ++i)
        out_.file(version + "/Headers/" + s.name + word(r) + std::to_string(i) + ".h",
                  text(r, r.logRange(200, 6000)));
    for (int i = 0; i < s.libraries; ++i)
        program(version + "/Libraries/lib" + word(r) + std::to_string(i) + ".dylib", inner, r,
                MachKind::dylib, kLibrarySize);
    for (int i = 0; i < s.helperApps; ++i)
        nestedBundle(version + "/Helpers", s.name + " Helper" + (i ? " " + std::to_string(i + 1) : ""), "app",
                     "APPL", MachKind::execute, inner, r, 3);
    for (int i = 0; i < s.services; ++i)
        nestedBundle(version + "/XPCServices", "com." + word(r) + "." + s.name + ".xpc" + std::to_string(i),
                     "xpc", "XPC!", MachKind::execute, inner, r, 0);

    out_.link(top + "/Versions/Current", std::string(1, s.current));
    out_.link(top + "/" + s.name, "Versions/Current/" + s.name);
    out_.link(top + "/Resources", "Versions/Current/Resources");
    if (s.headers > 0) out_.link(top + "/Headers", "Versions/Current/Headers");
    if (s.helperApps > 0) out_.link(top + "/Helpers", "Versions/Current/Helpers");
    if (s.services > 0) out_.link(top + "/XPCServices", "Versions/Current/XPCServices");
    if (s.leftover) {
        // A version the framework no longer uses, left Intel-only.
        const std::string old = top + "/Versions/" + (s.current == 'A' ? "B" : "A");
        program(old + "/" + s.name, inner, r, MachKind::dylib, kLibrarySize, Build::intel);
        plist(old + "/Resources/Info.plist", bundleInfo(s.name, inner.identifier, s.name, "FMWK", r),
              c.binaryPlists);
    }
}

void BundleWriter::nestedBundle(const std::string& folder, const std::string& name,
                                const std::string& extension, const std::string& packageType, MachKind kind,
                                const BundleContext& c, Random& r, int resourceCount,
                                std::optional<Build> build) {
    const std::string contents = folder + "/" + name + "." + extension + "/Contents";
    std::string identifier = c.identifier + ".";
    for (char ch : name) identifier += ch == ' ' || ch == '(' || ch == ')' ? '-' : ch;
    plist(contents + "/Info.plist", bundleInfo(name, identifier, name, packageType, r), c.binaryPlists);
    program(contents + "/MacOS/" + name, c, r, kind, kToolSize, build);
    if (packageType == "APPL") out_.file(contents + "/PkgInfo", "APPL????");
    if (resourceCount > 0) resources(contents + "/Resources", resourceCount, r);
    codeResources(contents, r);
}

void BundleWriter::appExtension(const std::string& plugIns, const std::string& name,
                                const std::optional<std::string>& point, const BundleContext& c, Random& r) {
    const std::string contents = plugIns + "/" + name + ".appex/Contents";
    Plist info = bundleInfo(name, c.identifier + "." + name, name, "XPC!", r);
    if (point) {
        Plist extension = Plist::dictionary();
        extension.set("NSExtensionPointIdentifier", Plist::text(*point));
        extension.set("NSExtensionPrincipalClass", Plist::text(name + "Controller"));
        extension.set("NSExtensionAttributes",
                      Plist::dictionary().set("NSExtensionActivationRule", Plist::text("TRUEPREDICATE")));
        info.set("NSExtension", extension);
    }
    plist(contents + "/Info.plist", info, c.binaryPlists);
    program(contents + "/MacOS/" + name, c, r, MachKind::execute, kToolSize);
    resources(contents + "/Resources", static_cast<int>(r.range(1, 8)), r);
    codeResources(contents, r);
}

void BundleWriter::updater(const std::string& frameworks, const BundleContext& c, Random& r) {
    const std::string top = frameworks + "/Sparkle.framework";
    const std::string version = top + "/Versions/B";
    const BundleContext inner{"org.sparkle-project.Sparkle",
                              c.build == Build::apple ? Build::universal : c.build, c.modified,
                              c.binaryPlists, 0};
    program(version + "/Sparkle", inner, r, MachKind::dylib, kLibrarySize);
    program(version + "/Autoupdate", inner, r, MachKind::execute, kToolSize);
    plist(version + "/Resources/Info.plist", bundleInfo("Sparkle", inner.identifier, "Sparkle", "FMWK", r),
          false);
    resources(version + "/Resources", static_cast<int>(r.range(4, 12)), r);
    localizations(version + "/Resources", static_cast<int>(r.range(10, 30)), 1, r);
    nestedBundle(version, "Updater", "app", "APPL", MachKind::execute, inner, r, 4);
    nestedBundle(version + "/XPCServices", "Installer", "xpc", "XPC!", MachKind::execute, inner, r, 0);
    nestedBundle(version + "/XPCServices", "Downloader", "xpc", "XPC!", MachKind::execute, inner, r, 0);
    out_.link(top + "/Versions/Current", "B");
    out_.link(top + "/Sparkle", "Versions/Current/Sparkle");
    out_.link(top + "/Autoupdate", "Versions/Current/Autoupdate");
    out_.link(top + "/Updater.app", "Versions/Current/Updater.app");
    out_.link(top + "/Resources", "Versions/Current/Resources");
    out_.link(top + "/XPCServices", "Versions/Current/XPCServices");
}

}  // namespace ostrelle::bench
