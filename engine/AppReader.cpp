#include "engine/AppReader.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <unordered_set>

#include "engine/AsciiText.h"
#include "engine/Loads.h"
#include "engine/WorkShare.h"
#include "engine/platform/CodeSignature.h"
#include "engine/platform/Collation.h"
#include "engine/platform/PropertyList.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

void to_json(Json& j, const AppRecord& r) {
    j = Json::object();
    j["path"] = r.path;
    j["name"] = r.name;
    coding::put(j, "bundleID", r.bundleID);
    coding::put(j, "version", r.version);
    coding::put(j, "build", r.build);
    coding::put(j, "minimumSystem", r.minimumSystem);
    coding::put(j, "sdk", r.sdk);
    j["isGame"] = r.isGame;
    j["isIPhoneApp"] = r.isIPhoneApp;
    j["source"] = r.source;
    coding::put(j, "teamID", r.teamID);
    coding::put(j, "built", r.built);
    coding::put(j, "builtFrom", r.builtFrom);
    j["hasOwnUpdater"] = r.hasOwnUpdater;
    coding::put(j, "updateFeedHost", r.updateFeedHost);
    coding::put(j, "main", r.main);
    coding::put(j, "scriptRuns", r.scriptRuns);
    j["parts"] = r.parts;
    j["readable"] = r.readable;
    j["mainLoadsIntelOnly"] = r.mainLoadsIntelOnly;
}

void from_json(const Json& j, AppRecord& r) {
    coding::get(j, "path", r.path);
    coding::get(j, "name", r.name);
    coding::get(j, "bundleID", r.bundleID);
    coding::get(j, "version", r.version);
    coding::get(j, "build", r.build);
    coding::get(j, "minimumSystem", r.minimumSystem);
    coding::get(j, "sdk", r.sdk);
    coding::get(j, "isGame", r.isGame);
    coding::get(j, "isIPhoneApp", r.isIPhoneApp);
    coding::get(j, "source", r.source);
    coding::get(j, "teamID", r.teamID);
    coding::get(j, "built", r.built);
    coding::get(j, "builtFrom", r.builtFrom);
    coding::get(j, "hasOwnUpdater", r.hasOwnUpdater);
    coding::get(j, "updateFeedHost", r.updateFeedHost);
    coding::get(j, "main", r.main);
    coding::get(j, "scriptRuns", r.scriptRuns);
    coding::get(j, "parts", r.parts);
    coding::get(j, "readable", r.readable);
    coding::get(j, "mainLoadsIntelOnly", r.mainLoadsIntelOnly);
}

namespace AppReader {

namespace {

void removeAll(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// "macosx14.2" gives "14.2"; a name that is empty once the markers are gone gives none.
std::optional<std::string> sdkVersion(std::optional<std::string> name) {
    if (!name) return std::nullopt;
    removeAll(*name, "macosx");
    removeAll(*name, ".internal");
    if (name->empty()) return std::nullopt;
    return name;
}

// The host of an address that parses as a URL with a scheme and a host. An address without an authority, or
// with an empty one ("https:///path"), has none.
std::optional<std::string> hostOf(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos || address.compare(colon + 1, 2, "//") != 0) return std::nullopt;
    const auto authority = address.substr(colon + 3, address.find_first_of("/?#", colon + 3) - (colon + 3));
    const auto at = authority.rfind('@');
    if (authority.empty() || (at != std::string::npos && at + 1 == authority.size())) return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
        return std::nullopt;
    std::string out(host);
    curl_free(host);
    if (out.empty()) return std::nullopt;
    return out;
}

bool hasAppExtension(std::string_view name) {
    return ascii::lowercased(paths::extension(name)) == "app";
}

// Whether any component of a path is bookkeeping that the Mac never runs ("._tool", ".DS_Store").
bool inSidecar(std::string_view rel) {
    // Every such name starts with a dot: most paths have no component that does.
    if (!rel.starts_with('.') && rel.find("/.") == std::string_view::npos) return false;
    for (std::size_t start = 0; start <= rel.size();) {
        auto end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        if (names::isSidecar(rel.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

// The folder an app path leads to, links followed inside the tree; none when it is not an app (see `isApp`).
std::optional<std::string> appFolder(std::string_view path, const FileSystem& fs) {
    const auto name = paths::lastComponent(path);
    if (names::isSidecar(name) || !hasAppExtension(name)) return std::nullopt;
    std::string resolved = fs.resolve(path);
    const auto info = fs.info(resolved);
    if (!info || info->type != FileType::directory) return std::nullopt;
    return resolved;
}

// Extensions of the folders that the Mac opens as one item; it never looks for apps inside them.
constexpr std::array<std::string_view, 18> kBundleExtensions = {
    "aaxplugin",       "app",  "appex",      "bundle", "component", "dext",        "driver",
    "framework",       "kext", "mdimporter", "plugin", "prefpane",  "qlgenerator", "saver",
    "systemextension", "vst",  "vst3",       "xpc"};

bool hasBundleExtension(std::string_view path) {
    const std::string extension = ascii::lowercased(paths::extension(path));
    return std::find(kBundleExtensions.begin(), kBundleExtensions.end(), extension) !=
           kBundleExtensions.end();
}

// The apps below one application folder, found the way the Mac registers them: every plain folder is entered,
// a link to a folder as that folder, each folder once however many links lead to it. A plain folder of the
// listing is taken as it is listed: only links are looked at.
struct AppSearch {
    const FileSystem& fs;
    std::unordered_set<std::string> entered;  // resolved folders already read
    std::vector<FoundApp> found;

    // The folder a listed entry leads to (`resolved` when it is a plain folder), when it is a folder to
    // search: a plain folder, or a link (a symbolic link, or a file that the file system reports as one) to a
    // folder that is not a bundle.
    std::optional<std::string> folderToSearch(const DirEntry& entry, const std::string& path,
                                              std::string resolved) const {
        if (entry.type == FileType::regular) {
            const auto info = fs.info(path);
            if (!info || info->type != FileType::symlink) return std::nullopt;
        } else if (entry.type != FileType::directory && entry.type != FileType::symlink) {
            return std::nullopt;
        }
        if (entry.type != FileType::directory) {
            resolved = fs.resolve(path);
            const auto info = fs.info(resolved);
            if (!info || info->type != FileType::directory) return std::nullopt;
        }
        if (hasBundleExtension(path) || hasBundleExtension(resolved) ||
            fs.exists(paths::join(resolved, "Contents/Info.plist")))
            return std::nullopt;
        return resolved;
    }

    // Reads `folder`, which leads to `resolvedFolder`.
    void read(const std::string& folder, const std::string& resolvedFolder, int depth) {
        // "/Applications/Utilities" is read as a folder of its own, so the listing of "/Applications" leaves
        // it out.
        const bool utilitiesApart =
            depth == 0 && (folder == "/Applications" || folder == "/System/Applications");
        for (const auto& entry : fs.list(folder).value_or(std::vector<DirEntry>{})) {
            if (names::isSidecar(entry.name)) continue;
            std::string path = paths::join(folder, entry.name);
            // A plain folder's path with its links resolved is its folder's, resolved, and its own name.
            std::string listedResolved = paths::join(resolvedFolder, entry.name);
            if (hasAppExtension(entry.name)) {
                std::optional<std::string> resolved;
                if (entry.type == FileType::directory)
                    resolved = std::move(listedResolved);
                else
                    resolved = appFolder(path, fs);
                if (!resolved) continue;
                if (depth == 0)
                    found.push_back({*resolved, *resolved});
                else
                    found.push_back({std::move(path), std::move(*resolved)});
                continue;
            }
            if (depth == kFolderDepth || (utilitiesApart && entry.name == "Utilities")) continue;
            auto inner = folderToSearch(entry, path, std::move(listedResolved));
            if (!inner || !entered.insert(*inner).second) continue;
            read(path, *inner, depth + 1);
        }
    }
};

// The main program's name: "CFBundleExecutable", or without it the bundle's own name, as the Mac falls back.
// `resolved` is the bundle with its links resolved.
std::string mainProgramName(const PropertyList::Dictionary& plist, const std::string& resolved) {
    if (auto name = plist.text("CFBundleExecutable")) return *name;
    return std::string(paths::stem(resolved));
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

AppSource sourceOfSummary(std::string_view summary) {
    if (startsWith(summary, "Developer ID Application")) return AppSource::developerID;
    if (startsWith(summary, "Apple Mac OS Application Signing")) return AppSource::appStore;
    if (summary == "Software Signing") return AppSource::apple;
    if (startsWith(summary, "Apple Code Signing")) return AppSource::apple;
    return AppSource::unknown;
}

// Fills team, build date and source from the main program's signature (`program`, that file when it opened,
// whose first bytes are `head`); returns the source it found.
AppSource readSignature(AppRecord& r, const std::optional<std::string>& mainFile, const OpenFile* program,
                        std::string_view head) {
    std::optional<SigningInfo> info = !mainFile ? SigningInfo{}
                                      : program ? CodeSignature::read(*program, head)
                                                : std::nullopt;
    if (!info) return AppSource::unknown;
    r.teamID = info->teamID;
    if (info->timestamp) {
        r.built = info->timestamp;
        r.builtFrom = BuiltFrom::signature;
    }
    if (info->leafSummary) return sourceOfSummary(*info->leafSummary);
    return info->flags && (*info->flags & CodeSignature::kAdHocFlag) ? AppSource::adHoc
                                                                     : AppSource::unsigned_;
}

// An iPhone or iPad app wrapped for the Mac: identity from the inner app, no parts and no signature.
void readWrapper(AppRecord& r, const std::string& bundle, const FileSystem& fs) {
    r.isIPhoneApp = true;
    r.source = AppSource::appStore;
    const std::string wrapper = paths::join(bundle, "Wrapper");
    auto entries = fs.list(wrapper);
    if (!entries) return;
    // Sorted, so that a wrapper holding several apps gives the same answer on every read.
    std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    auto inner = std::find_if(entries->begin(), entries->end(),
                              [&](const auto& e) { return isApp(paths::join(wrapper, e.name), fs); });
    if (inner == entries->end()) return;
    const std::string innerPath = paths::join(wrapper, inner->name);
    const auto plist = PropertyList::readDictionary(fs, paths::join(innerPath, "Info.plist"));
    if (!r.bundleID) r.bundleID = plist.text("CFBundleIdentifier");
    if (!r.version) r.version = plist.text("CFBundleShortVersionString");
    if (auto executable = plist.text("CFBundleExecutable"))
        r.main = MachO::read(paths::join(innerPath, *executable), fs);
}

// `PartRules::isCurrentVersion`, kept per version folder ("…/Versions/B") for the rest of one bundle's read.
bool isCurrentVersion(std::string_view rel, const std::string& bundle,
                      std::map<std::string, bool, std::less<>>& kept, const FileSystem& fs) {
    const auto c = paths::components(rel);
    const auto versions = std::find(c.begin(), c.end(), std::string_view("Versions"));
    if (versions == c.end() || versions + 1 == c.end()) return true;
    const std::string_view last = *(versions + 1);
    const std::string folder(rel.data(), static_cast<std::size_t>(last.data() + last.size() - rel.data()));
    if (const auto found = kept.find(folder); found != kept.end()) return found->second;
    const bool current = PartRules::isCurrentVersion(rel, bundle, fs);
    kept.emplace(folder, current);
    return current;
}

// Whether a path names an updater framework that a bundle carries.
bool namesUpdater(std::string_view path) {
    return path.find("Sparkle.framework") != std::string_view::npos ||
           path.find("Squirrel.framework") != std::string_view::npos;
}

// What a folder inside a bundle says of the files in it. Neither name holds a "/", so a path holds one of
// them when its folder or its last component does.
struct FolderFacts {
    std::string path = "/";    // bundle-relative; "/" before the first folder, which no relative path is
    bool bookkeeping = false;  // a component of it is bookkeeping (`inSidecar`)
    bool updater = false;      // it lies in an updater framework (`namesUpdater`)

    static FolderFacts of(std::string_view folder) {
        return {std::string(folder), inSidecar(folder), namesUpdater(folder)};
    }
};

// What the walk of a bundle's Contents saw besides its parts.
struct ContentsSeen {
    bool anything = false;       // an entry at all: the folder could be listed
    bool receiptFolder = false;  // an entry the Mac would find as "Contents/_MASReceipt"
};

// A walk of a bundle's Contents, or of one folder in it that a walk handed out: every program file in it, as
// parts in walk order, and what else it saw. Once a thread of the read has nothing of its own left, a walk
// hands the folders it meets to the read's threads and puts what they find where the folder's parts would
// have come.
class PartsWalk {
  public:
    // What every walk of one bundle shares.
    struct Bundle {
        const std::string& bundle;
        const std::string& resolved;  // the bundle with its links resolved, where the walk runs
        const std::optional<std::string>& mainExecutable;
        std::optional<std::string> mainRel;
        bool byBytes;  // execute bits say nothing: every file is judged by its first bytes
        const FileSystem& fs;
        WorkShare* share;
        // The main program as the read opened it by its path, and what it holds when it is a program; the
        // walk takes that for the main program's entry when the entry is the very file opened.
        const OpenFile* program;
        const std::optional<MachOInfo>& main;

        bool isOpenedMain(std::string_view rel, const FileInfo& info) const {
            return main && program && rel == mainRel && info.inode != 0 && info.inode == program->inode() &&
                   info.device == program->device();
        }
    };

    PartsWalk(const Bundle& bundle, bool updater) : b_(bundle), updater_(updater) {}

    // Walks `path`, whose entries lie `depth` folders below Contents, and gathers what the folders it handed
    // out found.
    void run(const std::string& path, int depth) {
        b_.fs.scan(
            path, [this](const ScanEntry& entry) { visit(entry); }, depth);
        gather();
    }

    std::vector<Part> parts;
    ContentsSeen seen;
    bool mainSeen = false;
    bool updater() const { return updater_; }

  private:
    void visit(const ScanEntry& entry) {
        // The walk starts inside the resolved bundle, so the bundle-relative path follows its prefix.
        const std::string_view rel = std::string_view(entry.path()).substr(b_.resolved.size() + 1);
        const std::string_view name = entry.name();
        // The folder it lies in, relative to the bundle: "Contents" for an entry directly in it, where the
        // walk starts.
        const std::string_view folder = rel.substr(0, rel.size() - std::min(rel.size(), name.size() + 1));
        seen.anything = true;
        if (folder.size() == 8 && unicode::nameKey(name) == "_masreceipt") seen.receiptFolder = true;
        if (rel == b_.mainRel) mainSeen = true;
        if (entry.listed() == FileType::directory && b_.share && b_.share->wanted()) {
            handOut(entry, rel);
            return;
        }
        // A listing takes an XSym link for a regular file: `info` and `open` tell it apart.
        if (entry.listed() != FileType::regular) return;
        if (folder != folderSeen_.path) folderSeen_ = FolderFacts::of(folder);
        if (folderSeen_.bookkeeping || names::isSidecar(name)) return;
        if (!updater_ && (folderSeen_.updater || namesUpdater(name))) {
            const auto info = entry.info();
            if (info && info->type == FileType::regular) updater_ = true;
        }
        std::optional<MachOInfo> macho;
        if (!b_.byBytes && !hasCodeExtension(name)) {
            const auto info = entry.info();
            if (!info || !info->executable) return;
            if (b_.isOpenedMain(rel, *info)) macho = *b_.main;
        }
        if (!macho) {
            const auto file = entry.open();
            if (!file) return;
            macho = MachO::read(*file);
            if (!macho) return;
        }

        std::optional<std::string> point;
        if (auto at = rel.find(".appex/"); at != std::string::npos) {
            const std::string appex(rel.substr(0, at + std::string_view(".appex").size()));
            auto cached = extensionPoints_.find(appex);
            if (cached == extensionPoints_.end()) {
                const auto plist = PropertyList::readDictionary(
                    b_.fs, paths::join(b_.bundle, appex + "/Contents/Info.plist"));
                auto value = plist.dictionary("NSExtension").text("NSExtensionPointIdentifier").value_or("");
                cached = extensionPoints_.emplace(appex, std::move(value)).first;
            }
            point = cached->second;
        }

        PartKind kind = PartRules::kind(rel, b_.mainExecutable, point);
        const bool versioned = kind == PartKind::framework ||
                               (kind == PartKind::service && rel.find(".framework/") != std::string::npos);
        if (versioned && !isCurrentVersion(rel, b_.resolved, currentVersions_, b_.fs))
            kind = PartKind::resource;
        const bool twin = macho->isIntelOnly() && PartRules::hasTwin(entry.path(), b_.resolved, b_.fs);
        parts.push_back(Part{std::string(rel), kind, std::move(*macho), twin});
    }

    // The folder is walked by whichever thread takes it; its parts come where the walk is now.
    void handOut(const ScanEntry& folder, std::string_view rel) {
        folder.skipFolder();
        auto walk = std::make_unique<PartsWalk>(b_, updater_);
        PartsWalk* const inner = walk.get();
        // Its entries lie one folder deeper than the folder itself, which is as deep as its slashes.
        const int depth = static_cast<int>(std::count(rel.begin(), rel.end(), '/'));
        auto piece = b_.share->hand([inner, path = folder.path(), depth] { inner->run(path, depth); });
        handed_.push_back({parts.size(), std::move(walk), std::move(piece)});
    }

    // Waits for every folder handed out and puts its parts in place.
    void gather() {
        if (handed_.empty()) return;
        for (auto& h : handed_) b_.share->finish(h.piece);
        std::vector<Part> all;
        std::size_t from = 0;
        for (auto& h : handed_) {
            std::move(parts.begin() + static_cast<std::ptrdiff_t>(from),
                      parts.begin() + static_cast<std::ptrdiff_t>(h.at), std::back_inserter(all));
            from = h.at;
            std::move(h.walk->parts.begin(), h.walk->parts.end(), std::back_inserter(all));
            seen.anything = seen.anything || h.walk->seen.anything;
            seen.receiptFolder = seen.receiptFolder || h.walk->seen.receiptFolder;
            mainSeen = mainSeen || h.walk->mainSeen;
            updater_ = updater_ || h.walk->updater_;
        }
        std::move(parts.begin() + static_cast<std::ptrdiff_t>(from), parts.end(), std::back_inserter(all));
        parts = std::move(all);
        handed_.clear();
    }

    struct Handed {
        std::size_t at;  // how many of our parts come before its own
        std::unique_ptr<PartsWalk> walk;
        std::shared_ptr<WorkShare::Piece> piece;
    };

    const Bundle& b_;
    bool updater_;  // an updater framework's file was met (or the bundle was known to carry one)
    std::vector<Handed> handed_;
    // Frameworks hold many program files in one version folder: whether it is the current one is asked once.
    std::map<std::string, bool, std::less<>> currentVersions_;
    std::map<std::string, std::string, std::less<>> extensionPoints_;
    // What an entry's folder says of it is worked out once per folder, not once per file.
    FolderFacts folderSeen_;
};

// Every program file inside the bundle (`resolved` is the bundle with its links resolved), as parts; also
// notes an updater framework anywhere inside.
ContentsSeen readParts(AppRecord& r, const std::string& bundle, const std::string& resolved,
                       const std::optional<std::string>& mainExecutable, const OpenFile* program,
                       const FileSystem& fs, WorkShare* share) {
    const std::string contents = paths::join(resolved, "Contents");
    const PartsWalk::Bundle setting{
        bundle,
        resolved,
        mainExecutable,
        mainExecutable ? std::optional("Contents/MacOS/" + *mainExecutable) : std::nullopt,
        !fs.keepsModes(contents),
        fs,
        share,
        program,
        r.main};
    // The walk takes types from the folder listings; an entry is looked at (or opened) only when a rule
    // needs it.
    PartsWalk walk(setting, r.hasOwnUpdater);
    walk.run(contents, 0);
    r.parts = std::move(walk.parts);
    r.hasOwnUpdater = walk.updater();

    // The main program is found as the Mac finds it: by its exact name, else by the first name in the folder
    // that is equal ignoring case and normalisation.
    if (!setting.mainRel || walk.mainSeen) return walk.seen;
    const std::string key = unicode::nameKey(paths::lastComponent(*setting.mainRel));
    for (auto& part : r.parts) {
        if (paths::parent(part.path) != "Contents/MacOS" ||
            unicode::nameKey(paths::lastComponent(part.path)) != key)
            continue;
        part.kind = PartKind::main;
        break;
    }
    return walk.seen;
}

}  // namespace

// Lower-case, and each 2 to 6 ASCII letters.
constexpr std::array<std::string_view, 5> kCodeExtensions = {"dylib", "so", "node", "bundle", "plugin"};

const std::set<std::string, std::less<>>& codeExtensions() {
    static const std::set<std::string, std::less<>> extensions(kCodeExtensions.begin(),
                                                               kCodeExtensions.end());
    return extensions;
}

bool hasCodeExtension(std::string_view path) {
    const std::string_view extension = paths::extension(path);
    // A plain ASCII extension is compared ignoring ASCII case, without a lowered copy; any other is lowered
    // in full first.
    if (extension.size() < 2 || extension.size() > 6) return false;
    if (std::any_of(extension.begin(), extension.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return codeExtensions().contains(unicode::lowercased(extension));
    return std::any_of(kCodeExtensions.begin(), kCodeExtensions.end(), [&](std::string_view code) {
        return code.size() == extension.size() &&
               std::equal(code.begin(), code.end(), extension.begin(),
                          [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b); });
    });
}

bool isApp(std::string_view path, const FileSystem& fs) {
    return appFolder(path, fs).has_value();
}

std::vector<FoundApp> appsResolved(std::string_view folder, const FileSystem& fs) {
    AppSearch search{fs, {}, {}};
    const std::string top(folder);
    const std::string resolvedTop = fs.resolve(top);
    search.entered.insert(resolvedTop);
    search.read(top, resolvedTop, 0);
    std::vector<FoundApp> out = std::move(search.found);
    std::stable_sort(out.begin(), out.end(), [](const FoundApp& a, const FoundApp& b) {
        return localizedStandardLess(paths::lastComponent(a.path), paths::lastComponent(b.path));
    });
    return out;
}

std::vector<std::string> apps(std::string_view folder, const FileSystem& fs) {
    std::vector<std::string> out;
    for (auto& app : appsResolved(folder, fs)) out.push_back(std::move(app.path));
    return out;
}

AppRecord read(std::string_view bundle, bool signatures, const FileSystem& fs) {
    return readInPool(bundle, signatures, fs);
}

AppRecord readInPool(std::string_view bundlePath, bool signatures, const FileSystem& fs, WorkShare* share,
                     std::optional<std::string_view> resolvedPath) {
    const std::string bundle(bundlePath);
    AppRecord r;
    r.path = bundle;
    r.name = names::shown(paths::stem(bundle));

    const bool hasWrapper = fs.info(paths::join(bundle, "Wrapper")).has_value();
    const std::string infoPlist = paths::join(bundle, "Contents/Info.plist");
    // Opened once: a file that opens is readable, and one that does not may still be (a folder, a FIFO).
    const auto plistFile = fs.open(infoPlist);
    if (!hasWrapper && !plistFile && !fs.isReadable(infoPlist)) {
        r.readable = false;
        return r;
    }
    const auto plist = plistFile ? PropertyList::readDictionary(*plistFile) : PropertyList::Dictionary();
    r.bundleID = plist.text("CFBundleIdentifier");
    r.version = plist.text("CFBundleShortVersionString");
    r.build = plist.text("CFBundleVersion");
    r.minimumSystem = plist.text("LSMinimumSystemVersion");
    r.sdk = sdkVersion(plist.text("DTSDKName"));
    r.isGame = plist.text("LSApplicationCategoryType").value_or("").ends_with("-games");
    if (auto feed = plist.text("SUFeedURL")) {
        if (auto host = hostOf(*feed)) {
            r.updateFeedHost = host;
            r.hasOwnUpdater = true;
        }
    }

    if (hasWrapper) {
        readWrapper(r, bundle, fs);
        return r;
    }

    // Resolved once for the whole read of the bundle, or as the listing that found it resolved it.
    const std::string resolved = resolvedPath ? std::string(*resolvedPath) : fs.resolve(bundle);
    const std::optional<std::string> mainExecutable = mainProgramName(plist, resolved);
    std::optional<std::string> mainFile;
    std::optional<Date> mainModified;
    // The main program is opened once, and its head read once, for its header, its loads, its signature and
    // whether it is a script.
    std::unique_ptr<OpenFile> program;
    std::optional<std::string> head;
    if (mainExecutable) {
        mainFile = paths::join(bundle, "Contents/MacOS/" + *mainExecutable);
        program = fs.open(*mainFile);
        if (program) head = program->read(0, MachO::kHeadBytes);
        if (head)
            r.main = MachO::parse(*head, program->size(), [&](std::uint64_t offset, std::size_t count) {
                return program->read(offset, count);
            });
        // The open file's own date: it is the file the name leads to, as `info` would give it.
        if (program)
            mainModified = program->modified();
        else if (auto info = fs.info(*mainFile))
            mainModified = info->modified;
        // A program file that cannot be read, or whose Mach-O header is damaged, leaves nothing to judge.
        if (!r.main &&
            (program ? MachO::hasMagic(head.value_or("").substr(0, 8)) : !fs.isReadable(*mainFile)))
            r.readable = false;
        if (r.main && r.main->hasAppleSilicon())
            r.mainLoadsIntelOnly =
                Loads::intelOnlyLibraries(resolved, *mainFile, *program, *head, *r.main, fs);
    }

    if (mainFile && !r.main && program && head && head->starts_with("#!"))
        r.scriptRuns = AddOnReader::scriptPrograms(*mainFile, fs);

    const ContentsSeen seen = readParts(r, bundle, resolved, mainExecutable, program.get(), fs, share);
    // The receipt is looked for only where the walk of Contents met its folder, or could list nothing.
    const bool hasReceipt = (seen.receiptFolder || !seen.anything) &&
                            fs.exists(paths::join(bundle, "Contents/_MASReceipt/receipt"));

    const AppSource signed_ =
        signatures ? readSignature(r, mainFile, program.get(), head.value_or("")) : AppSource::unknown;
    r.source = hasReceipt ? AppSource::appStore : signed_;
    if (!r.built && mainModified) {
        r.built = mainModified;
        r.builtFrom = BuiltFrom::programFile;
    }
    return r;
}

}  // namespace AppReader

}  // namespace ostrelle
