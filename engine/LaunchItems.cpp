// Launch agents and daemons: the program each one starts (itself, or through a shell, env or arch), the
// programs a starting script names, and the folding of launch items into the add-ons whose programs they
// start.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "engine/AddOnReader.h"
#include "engine/Parts.h"
#include "engine/platform/PropertyList.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle::AddOnReader {

namespace {

constexpr std::size_t kScriptHead = 65536;
constexpr std::uint32_t kMatchLimit = 1'000'000;

// An absolute path in double quotes, in single quotes, or bare where it does not follow a word character or
// "/".
constexpr std::string_view kPathPattern = R"re((?:"(/[^"\n]+)"|'(/[^'\n]+)'|(?<![\w/])(/[^\s;|&<>"'()]+)))re";

// The script's own folder as scripts write it, and the variables set from it. Group 1: the name of a variable
// being assigned the folder (NAME=, the value quoted or inside "$(cd ... && pwd)"); group 2: the folder
// itself, "$(dirname "$0")" with or without quotes, `dirname "$0"` in backquotes, or "${0%/*}"; groups 3 and
// 4: the use of a variable, $NAME or ${NAME}.
constexpr std::string_view kFolderPattern =
    R"re((?<![\w$])([A-Za-z_]\w*)="?(?:\$\(\s*cd\s+(?:-P\s+)?"?)?(?=\$\(\s*dirname|`\s*dirname|\$\{0%)|)re"
    R"re((\$\(\s*dirname\s+"?\$(?:0|\{0\})"?\s*\)|`\s*dirname\s+"?\$(?:0|\{0\})"?\s*`|\$\{0%/\*\})|)re"
    R"re(\$(?:([A-Za-z_]\w*)|\{([A-Za-z_]\w*)\}))re";

struct Pattern {
    pcre2_code* code = nullptr;
    explicit Pattern(std::string_view text) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), PCRE2_UTF | PCRE2_UCP,
                             &error, &offset, nullptr);
        if (code != nullptr) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    }
    ~Pattern() { pcre2_code_free(code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
};

const Pattern& pathPattern() {
    static const Pattern pattern(kPathPattern);
    return pattern;
}

const Pattern& folderPattern() {
    static const Pattern pattern(kFolderPattern);
    return pattern;
}

// One match: where it lies in the text, and the first of its groups that took part (0 when none did).
struct Match {
    std::size_t start = 0, end = 0;
    int group = 0;
    std::string_view text;  // that group's text
};

std::vector<Match> matches(const Pattern& pattern, std::string_view subject) {
    std::vector<Match> out;
    if (pattern.code == nullptr) return out;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(pattern.code, nullptr);
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE offset = 0;
    uint32_t options = 0;  // the text's UTF-8 is checked on the first match only
    while (offset <= subject.size()) {
        int rc = pcre2_match(pattern.code, bytes, subject.size(), offset, options, data, context);
        options = PCRE2_NO_UTF_CHECK;
        if (rc < 0) break;  // no further match, or the match limit was reached
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        Match m{ovector[0], ovector[1], 0, {}};
        for (int group = 1; group < rc; ++group) {
            if (ovector[2 * group] == PCRE2_UNSET) continue;
            m.group = group;
            m.text = subject.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
            break;
        }
        out.push_back(m);
        // A match that is empty (an assignment's lookahead never is) still moves the scan forward.
        offset = std::max(ovector[1], offset + 1);
    }
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    return out;
}

bool isComment(std::string_view line) {
    auto first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

// The script's lines without its comments (the interpreter line among them), joined by line breaks.
std::string withoutComments(std::string_view text) {
    std::string joined;
    std::size_t start = 0;
    bool first = true;
    // Lines end at LF, CRLF or a lone CR.
    while (start <= text.size()) {
        auto end = text.find_first_of("\r\n", start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!isComment(line)) {
            if (!first) joined += '\n';
            joined += line;
            first = false;
        }
        if (end == std::string_view::npos) break;
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return joined;
}

// The path with "." and ".." components taken out; ".." stops at "/", as it does on the Mac.
std::string normalized(std::string_view path) {
    std::vector<std::string_view> kept;
    for (auto part : paths::components(path)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (auto part : kept) out.append("/").append(part);
    return out.empty() ? "/" : out;
}

// The path written right after a folder expression that ends at `at`: inside the double quotes the
// expression opened, or bare after them. Empty when no "/" follows; `end` receives where the path stops.
std::string tailAt(std::string_view text, std::size_t at, bool quoted, std::size_t& end) {
    if (quoted && at < text.size() && text[at] == '"') {
        ++at;
        quoted = false;
    }
    end = at;
    if (at >= text.size() || text[at] != '/') return {};
    end = text.find_first_of(quoted ? std::string_view("\"\n") : std::string_view(" \t\n;|&<>\"'()`"), at);
    if (end == std::string_view::npos) end = text.size();
    return std::string(text.substr(at, end - at));
}

// The options of arch(1) from `at` on: whether the first architecture they name is Intel. `at` is left at
// the program arch starts.
template <class Word>
bool archIntel(std::span<const Word> args, std::size_t& at) {
    std::optional<bool> intel;
    while (at < args.size() && std::string_view(args[at]).starts_with('-')) {
        const std::string_view option = args[at++];
        if (option == "-arch" || option == "-d" || option == "-e") {
            if (at >= args.size()) break;
            const std::string_view value = args[at++];
            if (option == "-arch" && !intel) intel = value == "x86_64" || value == "i386";
        } else if (!intel && (option == "-x86_64" || option == "-i386")) {
            intel = true;
        } else if (!intel && (option == "-arm64" || option == "-arm64e")) {
            intel = false;
        }
    }
    return intel.value_or(false);
}

std::string_view unquoted(std::string_view word) {
    while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
    return word;
}

// How far before a path the words of its command are looked at: "arch" stands close to what it starts, and a
// long line full of paths must not be read once per path.
constexpr std::size_t kCommandWindow = 512;

// Whether the command in which a path is written at `at` runs through "arch" with an Intel architecture
// first: the words between the start of that command and the path.
bool runsThroughIntelArch(std::string_view text, std::size_t at) {
    std::size_t from = at > kCommandWindow ? at - kCommandWindow : 0;
    if (at > from) {
        auto separator = text.substr(from, at - from).find_last_of("\n;|&(`");
        if (separator != std::string_view::npos) from += separator + 1;
    }
    const std::string_view segment = text.substr(from, at - from);
    if (segment.find("arch") == std::string_view::npos) return false;
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < segment.size();) {
        auto begin = segment.find_first_not_of(" \t", i);
        if (begin == std::string_view::npos) break;
        auto stop = segment.find_first_of(" \t", begin);
        if (stop == std::string_view::npos) stop = segment.size();
        words.emplace_back(unquoted(segment.substr(begin, stop - begin)));
        i = stop;
    }
    for (std::size_t i = words.size(); i-- > 0;) {
        if (paths::lastComponent(words[i]) != "arch") continue;
        std::size_t next = i + 1;
        return archIntel(std::span<const std::string_view>(words), next);
    }
    return false;
}

struct NamedPath {
    std::string path;
    std::size_t at = 0;  // where it is written in the script
    bool asIntel = false;
};

// The paths of programs in a script without comments, in order: absolute ones, and, when the script's own
// folder is known, the ones written after it.
std::vector<NamedPath> namedPaths(const std::string& text, const std::optional<std::string>& folder) {
    std::vector<NamedPath> relative;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each relative path is written
    if (folder) {
        std::map<std::string, std::string, std::less<>> variables;
        // The variable being assigned, and where its value starts.
        std::optional<std::pair<std::string_view, std::size_t>> assigning;
        for (const Match& m : matches(folderPattern(), text)) {
            const bool quoted = m.start > 0 && text[m.start - 1] == '"';
            std::size_t end = m.end;
            if (m.group == 1) {
                assigning = {{m.text, m.end}};
                continue;
            }
            std::string base;
            if (m.group == 2) {
                base = *folder;
            } else if (auto found = variables.find(m.text); found != variables.end()) {
                base = found->second;
            } else {
                assigning.reset();
                continue;
            }
            const std::string tail = tailAt(text, m.end, quoted, end);
            const std::string path = normalized(base + tail);
            if (m.group == 2 && assigning && assigning->second == m.start)
                variables[std::string(assigning->first)] = path;
            assigning.reset();
            if (m.group == 2 && tail.empty()) continue;  // the folder itself
            relative.push_back({path, m.start, false});
            spans.emplace_back(m.start, end);
        }
    }

    std::vector<NamedPath> out;
    auto span = spans.begin();  // both in text order
    for (const Match& m : matches(pathPattern(), text)) {
        if (m.group == 0) continue;
        while (span != spans.end() && span->second <= m.start) ++span;
        // A path written after the folder expression is part of a relative path, not one of its own.
        if (span != spans.end() && span->first <= m.start) continue;
        out.push_back({std::string(m.text), m.start, false});
    }
    for (auto& r : relative) out.push_back(std::move(r));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (auto& named : out) named.asIntel = runsThroughIntelArch(text, named.at);
    return out;
}

// The Mach-O programs of a code type that a script's text names; see `scriptPrograms`.
std::vector<AddOnProgram> textPrograms(std::string_view text, const std::optional<std::string>& script,
                                       bool asIntel, const FileSystem& fs) {
    std::optional<std::string> folder;
    if (script) folder = std::string(paths::parent(*script));
    std::vector<AddOnProgram> out;
    std::set<std::string, std::less<>> tried;  // each path is looked at once, however often it is named
    for (const auto& named : namedPaths(withoutComments(text), folder)) {
        const std::string& path = named.path;
        const bool intel = asIntel || named.asIntel;
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.path == path; });
        if (same != out.end()) {
            same->asIntel = same->asIntel || intel;  // started as Intel code somewhere in the script
            continue;
        }
        if (!tried.insert(path).second) continue;
        if (script && path == *script) continue;
        if (std::any_of(skippedScriptPrefixes.begin(), skippedScriptPrefixes.end(),
                        [&](std::string_view prefix) { return path.starts_with(prefix); }))
            continue;
        auto info = MachO::read(path, fs);
        if (!info || !codeTypes().contains(info->fileType)) continue;
        if (info->isIntelOnly() && PartRules::hasTwin(path, "", fs)) continue;
        out.push_back({path, std::move(*info), intel});
    }
    return out;
}

std::vector<AddOnProgram> programsOfScript(const std::string& script, bool asIntel, const FileSystem& fs) {
    auto bytes = readHead(fs, script, kScriptHead);
    if (!bytes) return {};
    return textPrograms(unicode::decodeLossy(*bytes), script, asIntel, fs);
}

// What a launch item starts: the program, or the script that runs its programs.
struct Started {
    std::string path;
    std::vector<AddOnProgram> programs;
};

bool isShell(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kShells = {"sh",  "bash", "zsh", "dash",
                                                                "ksh", "csh",  "tcsh"};
    return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

// Where env(1) finds the program among its arguments: after its options and NAME=value settings.
std::size_t envProgram(std::span<const std::string> args) {
    std::size_t at = 0;
    while (at < args.size()) {
        const std::string& a = args[at];
        if (a == "-u" || a == "-P" || a == "-C" || a == "-S") {
            at += 2;  // the option's value
        } else if (a.starts_with('-') || (a.find('=') != std::string::npos && !a.starts_with('/'))) {
            ++at;
        } else {
            break;
        }
    }
    return std::min(at, args.size());
}

std::optional<Started> fromScript(const std::string& script, bool asIntel, const FileSystem& fs) {
    auto programs = programsOfScript(script, asIntel, fs);
    if (programs.empty()) return std::nullopt;
    return Started{script, std::move(programs)};
}

// A shell's arguments: the -c command text, else the script (the first argument that is not an option).
std::optional<Started> throughShell(std::span<const std::string> args, bool asIntel, const FileSystem& fs) {
    bool command = false;
    std::size_t at = 0;
    while (at < args.size()) {
        const std::string& a = args[at];
        if (a == "--" || a == "-") {
            ++at;
            break;
        }
        if (a.size() < 2 || (a[0] != '-' && a[0] != '+')) break;
        ++at;
        if (a.starts_with("--")) {
            if (a == "--rcfile" || a == "--init-file") ++at;
            continue;
        }
        for (char c : std::string_view(a).substr(1)) {
            if (c == 'c' && a[0] == '-') command = true;
            if (c == 'o' || c == 'O') ++at;  // the option's name follows
        }
    }
    if (at >= args.size()) return std::nullopt;
    if (command) {
        auto programs = textPrograms(args[at], std::nullopt, asIntel, fs);
        if (programs.empty()) return std::nullopt;
        std::string path = programs.front().path;
        return Started{std::move(path), std::move(programs)};
    }
    if (!args[at].starts_with('/')) return std::nullopt;
    return fromScript(args[at], asIntel, fs);
}

// The program an argument list starts, seen through env, arch and shells, which are known by their names
// and never read themselves (a Mac's data volume does not even hold them).
std::optional<Started> startedBy(std::span<const std::string> argv, bool asIntel, const FileSystem& fs) {
    if (argv.empty()) return std::nullopt;
    const std::string_view name = paths::lastComponent(argv.front());
    const auto args = argv.subspan(1);
    if (name == "env") return startedBy(args.subspan(envProgram(args)), asIntel, fs);
    if (name == "arch") {
        std::size_t at = 0;
        const bool intel = archIntel(args, at);
        return startedBy(args.subspan(at), asIntel || intel, fs);
    }
    if (isShell(name)) return throughShell(args, asIntel, fs);

    const std::string& program = argv.front();
    if (!program.starts_with('/')) return std::nullopt;
    if (auto info = MachO::read(program, fs)) return Started{program, {{program, std::move(*info), asIntel}}};
    return fromScript(program, asIntel, fs);
}

std::optional<std::string> ownerAppOf(std::string_view program) {
    auto at = program.find(".app/");
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(paths::stem(program.substr(0, at + 4)));
}

// "BundleProgram" inside its bundle: the app that holds the property list, else the first app named by
// "AssociatedBundleIdentifiers" that the lookup finds.
std::optional<std::string> bundleProgram(const std::string& plistPath, const PropertyList::Dictionary& plist,
                                         const AppLookup& apps) {
    auto relative = plist.text("BundleProgram");
    if (!relative) return std::nullopt;
    std::optional<std::string> bundle;
    if (auto at = plistPath.rfind(".app/"); at != std::string::npos) {
        bundle = plistPath.substr(0, at + 4);
    } else if (apps) {
        auto ids = plist.texts("AssociatedBundleIdentifiers");
        if (!ids) {
            if (auto id = plist.text("AssociatedBundleIdentifiers")) ids = std::vector<std::string>{*id};
        }
        for (const auto& id : ids.value_or(std::vector<std::string>{}))
            if ((bundle = apps(id))) break;
    }
    if (!bundle) return std::nullopt;
    return normalized(*bundle + "/" + *relative);
}

std::optional<AddOnRecord> readLaunchItem(const std::string& plistPath, AddOnKind kind, const FileSystem& fs,
                                          const AppLookup& apps) {
    const auto plist = PropertyList::readDictionary(fs, plistPath);
    // launchd runs "Program" (or the bundle's program) with "ProgramArguments" as its arguments, the first
    // of them standing for the program itself; without one it runs the first argument.
    const auto arguments = plist.texts("ProgramArguments").value_or(std::vector<std::string>{});
    std::vector<std::string> argv;
    auto program = plist.text("Program");
    if (!program) program = bundleProgram(plistPath, plist, apps);
    if (program) {
        argv.push_back(*program);
        if (!arguments.empty()) argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
    } else {
        argv = arguments;
    }
    auto start = startedBy(argv, false, fs);
    if (!start) return std::nullopt;

    AddOnRecord r;
    r.kind = kind;
    r.path = std::move(start->path);
    r.name = plist.text("Label").value_or(std::string(paths::stem(plistPath)));
    r.programs = std::move(start->programs);
    r.ownerApp = ownerAppOf(r.path);
    if (std::any_of(r.programs.begin(), r.programs.end(), [](const auto& p) { return p.asIntel; }))
        r.intelStartedBy.push_back(r.name);
    return r;
}

// The folders a record stands for, links resolved, each ending in "/": its own and the printer folders merged
// into it.
std::vector<std::string> rootsOf(const AddOnRecord& r, const FileSystem& fs) {
    auto withSlash = [](std::string root) { return root == "/" ? root : root + "/"; };
    std::vector<std::string> roots = {withSlash(fs.resolve(r.path))};
    for (const auto& name : r.includes)
        roots.push_back(withSlash(fs.resolve(paths::join(paths::parent(r.path), name))));
    return roots;
}

bool containsAny(const std::vector<std::string>& roots, const std::vector<std::string>& targets) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
        return std::any_of(targets.begin(), targets.end(),
                           [&](const std::string& t) { return t.starts_with(root); });
    });
}

// Notes in `into` that the launch item starts it, and which of its programs the item starts as Intel code.
// With `addMissing` the item's programs that `into` lacks are added.
void absorb(AddOnRecord& into, const AddOnRecord& item, bool addMissing, const FileSystem& fs) {
    into.startedBy.push_back(item.name);
    bool intel = false;
    for (const auto& p : item.programs) {
        intel = intel || p.asIntel;
        auto same = std::find_if(into.programs.begin(), into.programs.end(),
                                 [&](const auto& q) { return q.path == p.path && q.macho == p.macho; });
        if (same != into.programs.end()) {
            same->asIntel = same->asIntel || p.asIntel;
        } else if (addMissing) {
            into.programs.push_back(p);
        } else if (p.asIntel) {
            // The item reaches the program through another path, a link say.
            const std::string target = fs.resolve(p.path);
            for (auto& q : into.programs)
                if (q.macho == p.macho && fs.resolve(q.path) == target) q.asIntel = true;
        }
    }
    if (intel) into.intelStartedBy.push_back(item.name);
}

}  // namespace

std::vector<std::string> scriptPaths(std::string_view text) {
    const std::string joined = withoutComments(text);
    std::vector<std::string> out;
    for (const Match& m : matches(pathPattern(), joined))
        if (m.group != 0) out.emplace_back(m.text);
    return out;
}

std::vector<AddOnProgram> scriptPrograms(const std::string& script, const FileSystem& fs) {
    return programsOfScript(script, false, fs);
}

std::vector<AddOnRecord> launchd(std::string_view folder, AddOnKind kind, const FileSystem& fs,
                                 const AppLookup& apps) {
    auto entries = fs.list(folder);
    if (!entries) return {};
    std::vector<std::string> plists;
    for (const auto& e : *entries)
        if (paths::extension(e.name) == "plist" && !names::isSidecar(e.name))
            plists.push_back(paths::join(folder, e.name));
    std::sort(plists.begin(), plists.end());
    std::vector<AddOnRecord> out;
    for (const auto& plist : plists)
        if (auto item = readLaunchItem(plist, kind, fs, apps)) out.push_back(std::move(*item));
    return out;
}

std::vector<AddOnRecord> merge(std::vector<AddOnRecord> list, const std::vector<AddOnRecord>& launchItems,
                               const FileSystem& fs) {
    // Each record's folders, or a helper's own path, are resolved once, not once per launch item.
    std::vector<std::vector<std::string>> roots;
    std::vector<std::string> resolvedPaths;
    auto remember = [&](const AddOnRecord& r) {
        const bool helper = r.kind == AddOnKind::privilegedHelper;
        roots.push_back(helper ? std::vector<std::string>{} : rootsOf(r, fs));
        resolvedPaths.push_back(helper ? fs.resolve(r.path) : std::string());
    };
    for (const auto& r : list) remember(r);

    for (const auto& item : launchItems) {
        std::vector<std::string> targets;
        for (const auto& p : item.programs) targets.push_back(fs.resolve(p.path));
        targets.push_back(fs.resolve(item.path));

        auto found = [&](auto&& matches) -> AddOnRecord* {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (matches(i)) return &list[i];
            return nullptr;
        };
        if (AddOnRecord* owner = found([&](std::size_t i) {
                return list[i].kind != AddOnKind::privilegedHelper && containsAny(roots[i], targets);
            })) {
            absorb(*owner, item, true, fs);
            continue;
        }
        AddOnRecord* helper = found([&](std::size_t i) {
            return list[i].kind == AddOnKind::privilegedHelper &&
                   std::find(targets.begin(), targets.end(), resolvedPaths[i]) != targets.end();
        });
        if (helper == nullptr) helper = found([&](std::size_t i) { return list[i].path == item.path; });
        if (helper != nullptr) {
            absorb(*helper, item, false, fs);
            continue;
        }
        list.push_back(item);
        remember(item);
    }
    return list;
}

}  // namespace ostrelle::AddOnReader
