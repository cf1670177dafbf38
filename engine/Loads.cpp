#include "engine/Loads.h"

#include <deque>
#include <map>
#include <set>

#include "engine/MachO.h"
#include "engine/platform/Bytes.h"
#include "engine/platform/MachOFormat.h"

namespace ostrelle::Loads {

namespace {

using namespace MachOFormat;

constexpr std::size_t kHeadSize = 4096;
// Run paths tried for one name, the image's own first and then its loaders': enough for any real chain, and
// a bound on the lookups a crafted image can ask for.
constexpr std::size_t kMaxRunPaths = 64;

struct Header {
    bool bigEndian = false;
    std::uint64_t size = 0;  // of the header itself; the commands follow
    std::uint32_t count = 0, commandBytes = 0;
};

std::optional<Header> headerOf(const Bytes& b) {
    const auto le = b.le32(0), be = b.be32(0);
    if (!le || !be) return std::nullopt;
    Header h;
    if (isThin(*le)) {
        h.size = *le == kMagic64 ? kHeaderSize64 : kHeaderSize;
    } else if (isThin(*be)) {
        h.bigEndian = true;
        h.size = *be == kMagic64 ? kHeaderSize64 : kHeaderSize;
    } else {
        return std::nullopt;
    }
    const auto count = b.u32(kCommandCountAt, h.bigEndian), bytes = b.u32(kCommandBytesAt, h.bigEndian);
    if (!count || !bytes || !b.has(0, h.size)) return std::nullopt;
    h.count = *count;
    h.commandBytes = *bytes;
    return h;
}

// The text a command names: it starts at the offset stored after the command's size, lies inside the command
// and ends with a NUL there. Names are bytes as stored, made into Mac path text.
std::optional<std::string> nameIn(const Bytes& command, bool bigEndian) {
    const auto offset = command.u32(8, bigEndian);
    if (!offset || *offset < 12 || *offset >= command.size()) return std::nullopt;
    const std::string_view rest = command.data().substr(*offset);
    const auto end = rest.find('\0');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    return names::fromHost(rest.substr(0, end));
}

struct Scan {
    std::optional<MachOInfo> info;
    std::optional<Commands> commands;
};

// The load commands of the Apple silicon code of a file open, whose head holds `info`.
Scan scan(const OpenFile& file, std::string_view head, MachOInfo info) {
    Scan out;
    out.info = std::move(info);
    const auto slice = MachO::nativeSlice(head, file.size());
    if (!slice) return out;
    const auto headerBytes = file.read(slice->offset, kHeaderSize64);
    if (!headerBytes) return out;
    const auto header = headerOf(Bytes(*headerBytes));
    if (!header || header->commandBytes > kMaxCommandBytes ||
        !fitsWithin(0, header->size + header->commandBytes, slice->size))
        return out;
    const std::uint64_t length = header->size + header->commandBytes;
    const auto image = file.read(slice->offset, static_cast<std::size_t>(length));
    if (!image || image->size() < length) return out;
    out.commands = parse(*image);
    return out;
}

// The architectures and the load commands of the Apple silicon code of a file open, from its head.
Scan scan(const OpenFile& file, std::string_view head) {
    auto info = MachO::parse(head, file.size(), [&file](std::uint64_t offset, std::size_t count) {
        return file.read(offset, count);
    });
    if (!info) return {};
    return scan(file, head, std::move(*info));
}

// One open of a file: its architectures and the load commands of its Apple silicon code.
Scan scan(std::string_view path, const FileSystem& fs) {
    auto file = fs.open(path);
    if (!file) return {};
    auto head = file->read(0, kHeadSize);
    if (!head) return {};
    return scan(*file, *head);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// A name with @executable_path or @loader_path put in, or an absolute name as it is. Anything else (a
// relative name, another @ word) the loader would look for where the program was started from: no path.
std::optional<std::string> expand(std::string_view name, std::string_view loaderFolder,
                                  std::string_view programFolder) {
    constexpr std::string_view kProgram = "@executable_path/", kLoader = "@loader_path/";
    if (startsWith(name, kProgram)) return paths::join(programFolder, name.substr(kProgram.size()));
    if (startsWith(name, kLoader)) return paths::join(loaderFolder, name.substr(kLoader.size()));
    if (startsWith(name, "/")) return std::string(name);
    return std::nullopt;
}

struct Image {
    std::string path;                  // resolved
    std::optional<Commands> commands;  // of its Apple silicon code
    // The run paths searched for the libraries it names, expanded: once the image is taken up, its own first,
    // then its loaders', nearest first; until then only its loaders'.
    std::vector<std::string> runPaths;
    int depth = 0;
};

}  // namespace

std::optional<Commands> parse(std::string_view imageBytes) {
    const Bytes image(imageBytes);
    const auto header = headerOf(image);
    if (!header || header->commandBytes > kMaxCommandBytes) return std::nullopt;
    const auto commands = image.slice(header->size, header->commandBytes);
    if (!commands) return std::nullopt;
    const bool big = header->bigEndian;

    Commands out;
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < header->count; ++i) {
        const auto type = commands->u32(at, big), size = commands->u32(at + 4, big);
        if (!type || !size || *size < 8 || !commands->has(at, *size)) return std::nullopt;
        const Bytes command = *commands->slice(at, *size);
        at += *size;
        switch (*type) {
            case kLoadDylib:
            case kReexportDylib:
            case kLoadUpwardDylib:
                if (auto name = nameIn(command, big)) out.libraries.push_back(std::move(*name));
                break;
            case kRpath:
                if (auto name = nameIn(command, big)) out.runPaths.push_back(std::move(*name));
                break;
            default:  // weak and lazy loads among them: the program starts without those
                break;
        }
    }
    return out;
}

namespace {

// `root` and `main` are the bundle and its main program with their links resolved; `program` is what the
// main program holds.
std::vector<std::string> follow(const std::string& root, const std::string& main, Scan program,
                                const FileSystem& fs) {
    const std::string inside = root.ends_with('/') ? root : root + "/";
    const std::string programFolder(paths::parent(main));

    // Where the loader finds a library named by an image: the first candidate that exists. One inside the
    // bundle is followed; one outside is the system's, and ends the search without being followed.
    // An absolute name leads to the same place whoever names it, and most images name the same system
    // libraries: each is looked up once per program.
    std::map<std::string, std::optional<std::string>, std::less<>> absolute;
    auto locate = [&](const std::string& name, const Image& loader) -> std::optional<std::string> {
        std::vector<std::string> candidates;
        constexpr std::string_view kRunPath = "@rpath/";
        if (startsWith(name, kRunPath)) {
            for (const auto& runPath : loader.runPaths)
                candidates.push_back(paths::join(runPath, std::string_view(name).substr(kRunPath.size())));
        } else if (auto path = expand(name, paths::parent(loader.path), programFolder)) {
            candidates.push_back(std::move(*path));
        }
        const bool isAbsolute = startsWith(name, "/");
        if (isAbsolute)
            if (auto known = absolute.find(name); known != absolute.end()) return known->second;
        std::optional<std::string> located;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            std::string resolved = fs.resolve(candidates[i]);
            if (!startsWith(resolved, inside)) {
                // Whether the system's library is there only decides whether a later candidate is tried.
                if (i + 1 == candidates.size() || fs.exists(resolved)) break;
                continue;
            }
            if (auto info = fs.info(resolved); info && info->type == FileType::regular) {
                located = std::move(resolved);
                break;
            }
        }
        if (isAbsolute) absolute.emplace(name, located);
        return located;
    };

    // The main program is judged by its own architectures; only Apple silicon code is followed.
    if (!program.info || !program.info->hasAppleSilicon()) return {};

    std::vector<std::string> found;
    std::set<std::string, std::less<>> visited = {main};
    std::deque<Image> todo;
    todo.push_back(Image{main, std::move(program.commands), {}, 0});
    while (!todo.empty()) {
        Image image = std::move(todo.front());
        todo.pop_front();
        if (!image.commands) continue;

        // The loader looks through the image's own run paths first, then those of the images that loaded it.
        std::vector<std::string> runPaths;
        for (const auto& runPath : image.commands->runPaths)
            if (auto path = expand(runPath, paths::parent(image.path), programFolder))
                runPaths.push_back(std::move(*path));
        runPaths.insert(runPaths.end(), image.runPaths.begin(), image.runPaths.end());
        if (runPaths.size() > kMaxRunPaths) runPaths.resize(kMaxRunPaths);
        image.runPaths = std::move(runPaths);

        for (const auto& name : image.commands->libraries) {
            auto library = locate(name, image);
            if (!library || !visited.insert(*library).second) continue;
            Scan s = scan(*library, fs);
            if (s.info && s.info->isIntelOnly()) {
                found.push_back(library->substr(inside.size()));
                continue;
            }
            if (image.depth + 1 < kMaxDepth)
                todo.push_back(Image{*library, std::move(s.commands), image.runPaths, image.depth + 1});
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> intelOnlyLibraries(std::string_view bundle, std::string_view mainProgram,
                                            const FileSystem& fs) {
    const std::string main = fs.resolve(mainProgram);
    return follow(fs.resolve(bundle), main, scan(main, fs), fs);
}

std::vector<std::string> intelOnlyLibraries(std::string_view resolvedBundle, std::string_view mainProgram,
                                            const OpenFile& mainFile, std::string_view mainHead,
                                            const MachOInfo& mainInfo, const FileSystem& fs) {
    return follow(std::string(resolvedBundle), fs.resolve(mainProgram),
                  scan(mainFile, mainHead.substr(0, kHeadSize), mainInfo), fs);
}

}  // namespace ostrelle::Loads
