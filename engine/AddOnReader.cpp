#include "engine/AddOnReader.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "engine/AsciiText.h"
#include "engine/Parts.h"
#include "engine/platform/PropertyList.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

bool AddOnProgram::runsIntelOnly() const {
    if (macho.isIntelOnly()) return true;
    return asIntel && std::find(macho.archs.begin(), macho.archs.end(), Arch::x86_64) != macho.archs.end();
}

bool AddOnProgram::runsAppleSilicon() const {
    return !asIntel && macho.hasAppleSilicon();
}

bool AddOnRecord::hasAppleSilicon() const {
    return std::any_of(programs.begin(), programs.end(), [](const auto& p) { return p.runsAppleSilicon(); });
}

bool AddOnRecord::isIntelOnly() const {
    return !programs.empty() &&
           std::all_of(programs.begin(), programs.end(), [](const auto& p) { return p.runsIntelOnly(); });
}

bool AddOnRecord::someIntelOnly() const {
    return std::any_of(programs.begin(), programs.end(), [](const auto& p) { return p.runsIntelOnly(); });
}

void to_json(Json& j, const AddOnProgram& program) {
    j = Json::object();
    j["path"] = program.path;
    j["macho"] = program.macho;
    if (program.asIntel) j["asIntel"] = true;
}

void from_json(const Json& j, AddOnProgram& program) {
    coding::get(j, "path", program.path);
    coding::get(j, "macho", program.macho);
    if (j.contains("asIntel")) coding::get(j, "asIntel", program.asIntel);
}

void to_json(Json& j, const AddOnRecord& r) {
    j = Json::object();
    j["kind"] = r.kind;
    j["path"] = r.path;
    j["name"] = r.name;
    j["programs"] = r.programs;
    j["startedBy"] = r.startedBy;
    coding::put(j, "ownerApp", r.ownerApp);
    j["includes"] = r.includes;
    j["readable"] = r.readable;
    if (!r.intelStartedBy.empty()) j["intelStartedBy"] = r.intelStartedBy;
}

void from_json(const Json& j, AddOnRecord& r) {
    coding::get(j, "kind", r.kind);
    coding::get(j, "path", r.path);
    coding::get(j, "name", r.name);
    coding::get(j, "programs", r.programs);
    coding::get(j, "startedBy", r.startedBy);
    coding::get(j, "ownerApp", r.ownerApp);
    if (j.contains("includes")) coding::get(j, "includes", r.includes);
    coding::get(j, "readable", r.readable);
    if (j.contains("intelStartedBy")) coding::get(j, "intelStartedBy", r.intelStartedBy);
}

namespace AddOnReader {

namespace {

bool isCode(const MachOInfo& info) {
    return codeTypes().contains(info.fileType);
}

// The folder's entries as full paths, sorted by path in plain text order.
std::vector<DirEntry> sortedEntries(std::string_view folder, const FileSystem& fs) {
    auto entries = fs.list(folder);
    if (!entries) return {};
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return std::move(*entries);
}

AddOnRecord makeRecord(AddOnKind kind, std::string path, std::string name,
                       std::vector<AddOnProgram> programs) {
    AddOnRecord r;
    r.kind = kind;
    r.path = std::move(path);
    r.name = std::move(name);
    r.programs = std::move(programs);
    return r;
}

std::vector<std::string_view> words(std::string_view name) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto space = name.find(' ', start);
        auto end = space == std::string_view::npos ? name.size() : space;
        if (end > start) out.push_back(name.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return out;
}

std::string makerKey(std::string_view name) {
    auto w = words(name);
    return unicode::lowercased(w.empty() ? name : w.front());
}

// The words two names share from the start, spelled as in the first.
std::string commonName(std::string_view kept, std::string_view other) {
    auto a = words(kept), b = words(other);
    std::string out;
    for (std::size_t i = 0; i < a.size() && i < b.size() && unicode::equalIgnoringCase(a[i], b[i]); ++i) {
        if (!out.empty()) out += ' ';
        out += a[i];
    }
    if (out.empty() && !a.empty()) out = a.front();
    return out;
}

// What a folder's entry stands for: its own type, or for a link (a symbolic link, or an entry the file system
// reports as one) the type of what it leads to inside the tree. No value for a dangling link.
std::optional<FileType> entryType(const std::string& path, FileType listed, const FileSystem& fs) {
    if (listed == FileType::directory) return listed;
    if (listed != FileType::symlink) {
        auto own = fs.info(path);
        if (!own || own->type != FileType::symlink) return listed;
    }
    auto target = fs.info(fs.resolve(path));
    if (!target || target->type == FileType::symlink) return std::nullopt;
    return target->type;
}

// Whether a folder in a plug-in folder is a plug-in itself rather than a maker's folder of plug-ins.
bool isPlugInBundle(const std::string& path, const FileSystem& fs) {
    static constexpr std::array<std::string_view, 7> kBundleExtensions = {
        "component", "vst", "vst3", "clap", "aaxplugin", "bundle", "plugin"};
    const std::string extension = ascii::lowercased(paths::extension(path));
    if (std::find(kBundleExtensions.begin(), kBundleExtensions.end(), extension) != kBundleExtensions.end())
        return true;
    auto contents = fs.info(fs.resolve(paths::join(path, "Contents")));
    return contents && contents->type == FileType::directory;
}

// The records of one folder's entries, entering folders that are not bundles while `depth` allows. A folder
// already entered (through a link, say) is not entered again.
void readBundles(std::string_view folder, AddOnKind kind, int depth, std::set<std::string>& entered,
                 const FileSystem& fs, std::vector<AddOnRecord>& out) {
    for (const auto& entry : sortedEntries(folder, fs)) {
        if (entry.name.starts_with('.')) continue;  // hidden entries, "._" sidecars among them
        const std::string path = paths::join(folder, entry.name);
        const auto type = entryType(path, entry.type, fs);
        if (!type) continue;
        std::vector<AddOnProgram> programs;
        if (*type == FileType::directory) {
            if (depth > 0 && !isPlugInBundle(path, fs)) {
                if (entered.insert(fs.resolve(path)).second)
                    readBundles(path, kind, depth - 1, entered, fs, out);
                continue;
            }
            programs = machOFiles(path, fs);
        } else if (auto info = MachO::read(path, fs)) {
            programs.push_back({path, std::move(*info)});  // any file type counts for a loose file
        }
        if (programs.empty()) continue;
        out.push_back(makeRecord(kind, path, std::string(paths::stem(path)), std::move(programs)));
    }
}

void foldPrinter(AddOnRecord& into, AddOnRecord&& other) {
    if (into.includes.empty()) into.includes.emplace_back(paths::lastComponent(into.path));
    into.includes.emplace_back(paths::lastComponent(other.path));
    for (auto& p : other.programs) into.programs.push_back(std::move(p));
    into.name = commonName(into.name, other.name);
}

}  // namespace

const std::set<std::uint32_t>& codeTypes() {
    static const std::set<std::uint32_t> types = {0, 2, 6, 8, 11};
    return types;
}

std::vector<AddOnProgram> machOFiles(std::string_view folder, const FileSystem& fs) {
    // The walk goes through the folder's resolved path, so a folder reached through a link is read as what it
    // leads to; programs keep paths below the folder as given.
    const std::string root = fs.resolve(folder);
    std::vector<AddOnProgram> out;
    // Every regular file is judged by its bytes: each is opened where the walk lists it, never by its path.
    fs.scan(root, [&](const ScanEntry& entry) {
        if (entry.listed() != FileType::regular) return;
        const std::string_view below =
            std::string_view(entry.path()).substr(std::min(root.size(), entry.path().size()));
        const auto parts = paths::components(below);
        if (std::any_of(parts.begin(), parts.end(), names::isSidecar)) return;
        const auto file = entry.open();  // none for an XSym link, which the listing shows as a file
        if (!file) return;
        auto info = MachO::read(*file);
        if (!info || !isCode(*info)) return;
        if (info->isIntelOnly() && PartRules::hasTwin(entry.path(), root, fs)) return;
        out.push_back({paths::join(folder, below), std::move(*info)});
    });
    return out;
}

std::vector<AddOnRecord> bundles(std::string_view folder, AddOnKind kind, const FileSystem& fs, bool nested) {
    std::vector<AddOnRecord> out;
    std::set<std::string> entered = {fs.resolve(folder)};
    readBundles(folder, kind, nested ? kPlugInFolderDepth : 0, entered, fs, out);
    return out;
}

std::vector<AddOnRecord> helpers(std::string_view folder, const FileSystem& fs) {
    std::vector<AddOnRecord> out;
    for (const auto& entry : sortedEntries(folder, fs)) {
        if (names::isSidecar(entry.name)) continue;  // hidden helpers count, "._" sidecars do not
        const std::string path = paths::join(folder, entry.name);
        auto info = MachO::read(path, fs);
        if (!info || !isCode(*info)) continue;
        out.push_back(makeRecord(AddOnKind::privilegedHelper, path, entry.name, {{path, std::move(*info)}}));
    }
    return out;
}

std::vector<AddOnRecord> printers(std::string_view folder, const FileSystem& fs) {
    std::vector<AddOnRecord> kept;
    for (const auto& entry : sortedEntries(folder, fs)) {
        if (entry.name == "PPDs" || names::isSidecar(entry.name)) continue;
        const std::string path = paths::join(folder, entry.name);
        if (entryType(path, entry.type, fs) != FileType::directory) continue;
        auto programs = machOFiles(path, fs);
        if (programs.empty()) continue;
        AddOnRecord record =
            makeRecord(AddOnKind::printer, path, displayName(entry.name), std::move(programs));
        const std::string key = makerKey(record.name);
        auto maker =
            std::find_if(kept.begin(), kept.end(), [&](const auto& m) { return makerKey(m.name) == key; });
        if (maker == kept.end()) {
            kept.push_back(std::move(record));
        } else {
            foldPrinter(*maker, std::move(record));
        }
    }
    return kept;
}

std::string displayName(std::string_view folderName) {
    if (folderName.find('.') != std::string_view::npos) return std::string(folderName);
    const auto input = unicode::codePoints(folderName);
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const char32_t c = input[i];
        if (i > 0) {
            const char32_t previous = input[i - 1];
            if (unicode::isUppercase(c) && unicode::isLowercase(previous)) {
                out.push_back(U' ');
            } else if (unicode::isNumber(c) && unicode::isLetter(previous)) {
                out.push_back(U' ');
            }
        }
        out.push_back(c == U'_' ? U' ' : c);
    }
    return unicode::utf8(out);
}

AppLookup appsByIdentifier(std::vector<std::string> bundles, const FileSystem& fs) {
    struct Index {
        std::vector<std::string> bundles;
        std::optional<std::unordered_map<std::string, std::string>> byID;
    };
    auto index = std::make_shared<Index>(Index{std::move(bundles), std::nullopt});
    return [index, &fs](std::string_view bundleID) -> std::optional<std::string> {
        if (!index->byID) {
            index->byID.emplace();
            for (const auto& bundle : index->bundles) {
                auto info = PropertyList::readDictionary(fs, paths::join(bundle, "Contents/Info.plist"));
                if (auto id = info.text("CFBundleIdentifier")) index->byID->emplace(*id, bundle);
            }
        }
        auto found = index->byID->find(std::string(bundleID));
        if (found == index->byID->end()) return std::nullopt;
        return found->second;
    };
}

std::vector<AddOnRecord> read(std::string_view root, const std::optional<std::string>& home,
                              const FileSystem& fs, const AppLookup& apps) {
    std::vector<AddOnRecord> list = printers(paths::join(root, "Library/Printers"), fs);
    auto append = [](std::vector<AddOnRecord>& to, std::vector<AddOnRecord> more) {
        for (auto& r : more) to.push_back(std::move(r));
    };
    for (const auto& row : systemFolders)
        append(list, bundles(paths::join(root, row.folder), row.kind, fs, row.nested));
    if (home)
        for (const auto& row : userFolders)
            append(list, bundles(paths::join(*home, row.folder), row.kind, fs, row.nested));
    append(list, helpers(paths::join(root, "Library/PrivilegedHelperTools"), fs));

    auto launchItems = launchd(paths::join(root, "Library/LaunchAgents"), AddOnKind::launchAgent, fs, apps);
    if (home)
        append(launchItems,
               launchd(paths::join(*home, "Library/LaunchAgents"), AddOnKind::launchAgent, fs, apps));
    append(launchItems,
           launchd(paths::join(root, "Library/LaunchDaemons"), AddOnKind::launchDaemon, fs, apps));
    return merge(std::move(list), launchItems, fs);
}

}  // namespace AddOnReader

}  // namespace ostrelle
