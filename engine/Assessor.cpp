#include "engine/Assessor.h"

#include <algorithm>
#include <map>

#include "engine/AsciiText.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

namespace {

constexpr double kSecondsPerYear = 31'557'600;  // 365.25 days

Level levelOr(std::string_view name, Level fallback) {
    return fromRaw<Level>(name).value_or(fallback);
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::string thosePart(std::size_t n) {
    if (n == 1) return "that part";
    if (n == 2) return "those two parts";
    return "those " + wording::number(static_cast<std::int64_t>(n)) + " parts";
}

// Code an app loads into its own process: it runs only when the app's own code runs as the same kind.
bool loadedIntoApp(PartKind kind) {
    return kind == PartKind::plugin || kind == PartKind::framework;
}

// The parts that stop, by kind in PartKind order: each kind's noun (its plural for several parts of it), how
// many parts stop in all, and the nouns of the kinds the app loads into itself.
struct Stopping {
    std::vector<std::string> nouns;
    std::vector<std::string> loaded;
    std::size_t count = 0;
};

Stopping stoppingParts(const AppRecord& record, const Known& known) {
    std::map<PartKind, std::size_t> kinds;  // ordered by declaration order
    for (const auto& part : record.parts)
        if (part.stops()) ++kinds[part.kind];
    Stopping out;
    for (const auto& [kind, count] : kinds) {
        const auto id = rawValue(kind);  // a lambda may not capture a structured binding
        auto row = std::find_if(known.parts.begin(), known.parts.end(),
                                [&](const Known::Kind& k) { return k.id == id; });
        if (row == known.parts.end()) continue;
        out.nouns.push_back(Known::noun(*row, count));
        if (loadedIntoApp(kind)) out.loaded.push_back(out.nouns.back());
        out.count += count;
    }
    return out;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool holds(const MachOInfo& macho, Arch arch) {
    return std::find(macho.archs.begin(), macho.archs.end(), arch) != macho.archs.end();
}

// Compares two versions piece by piece ("3.10" after "3.9"; a missing piece counts as 0). No answer when a
// piece does not begin with a digit; digits after the first other character of a piece are not compared.
std::optional<int> compareVersions(std::string_view a, std::string_view b) {
    auto pieces = [](std::string_view v) -> std::optional<std::vector<std::uint64_t>> {
        std::vector<std::uint64_t> out;
        while (true) {
            const auto dot = v.find('.');
            const std::string_view piece = v.substr(0, dot);
            if (piece.empty() || !isDigit(piece.front())) return std::nullopt;
            std::uint64_t value = 0;
            for (char c : piece) {
                if (!isDigit(c)) break;
                value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1ULL << 60);
            }
            out.push_back(value);
            if (dot == std::string_view::npos) return out;
            v.remove_prefix(dot + 1);
        }
    };
    auto left = pieces(a), right = pieces(b);
    if (!left || !right) return std::nullopt;
    for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        const std::uint64_t x = i < left->size() ? (*left)[i] : 0, y = i < right->size() ? (*right)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// What an app's main program runs as. A shell script runs as the programs it runs: Intel code when any of
// them runs only as Intel code, Apple silicon code when all of them run natively.
enum class MainCode { none, otherOnly, obsolete, intelOnly, appleSilicon };

MainCode mainCode(const AppRecord& r) {
    if (r.scriptRuns) {
        const auto& programs = *r.scriptRuns;
        if (programs.empty()) return MainCode::none;
        if (std::any_of(programs.begin(), programs.end(), [](const auto& p) { return p.runsIntelOnly(); }))
            return MainCode::intelOnly;
        if (std::all_of(programs.begin(), programs.end(), [](const auto& p) { return p.runsAppleSilicon(); }))
            return MainCode::appleSilicon;
        if (std::all_of(programs.begin(), programs.end(), [](const auto& p) { return p.macho.isObsolete(); }))
            return MainCode::obsolete;
        return MainCode::otherOnly;
    }
    if (!r.main) return MainCode::none;
    if (r.main->isOtherOnly()) return MainCode::otherOnly;
    if (r.main->isObsolete()) return MainCode::obsolete;
    if (r.main->isIntelOnly()) return MainCode::intelOnly;
    return MainCode::appleSilicon;
}

// The file names of the programs a script runs, as a list in words.
std::string programNames(const std::vector<AddOnProgram>& programs) {
    std::vector<std::string> names;
    for (const auto& p : programs) names.push_back(names::shown(paths::lastComponent(p.path)));
    return wording::list(names);
}

// The file names of libraries, each once, in the order given, as a list in words.
std::string libraryNames(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) {
        std::string name(paths::lastComponent(path));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return wording::list(names);
}

}  // namespace

void to_json(Json& j, const Assessment& a) {
    j = Json::object();
    j["verdict"] = a.verdict;
    j["level"] = a.level;
    j["label"] = a.label;
    j["sentence"] = a.sentence;
    j["notes"] = a.notes;
    j["steps"] = a.steps;
    j["stoppingParts"] = a.stoppingParts;
    coding::put(j, "carriesOn", a.carriesOn);
    coding::put(j, "developerPage", a.developerPage);
    j["laneNote"] = a.laneNote;
}

void from_json(const Json& j, Assessment& a) {
    coding::get(j, "verdict", a.verdict);
    coding::get(j, "level", a.level);
    coding::get(j, "label", a.label);
    coding::get(j, "sentence", a.sentence);
    coding::get(j, "notes", a.notes);
    coding::get(j, "steps", a.steps);
    coding::get(j, "stoppingParts", a.stoppingParts);
    coding::get(j, "carriesOn", a.carriesOn);
    coding::get(j, "developerPage", a.developerPage);
    coding::get(j, "laneNote", a.laneNote);
}

// MARK: apps

Assessment Assessor::assess(const AppRecord& r, const std::optional<CopyGroup>& copies) const {
    const auto app = known_.app(r.bundleID);
    Assessment a;
    a.carriesOn = true;
    if (app && app->page) {
        a.developerPage = app->page;
    } else if (auto vendor = known_.vendor(r.path, r.bundleID)) {
        a.developerPage = vendor->page;
    } else if (r.updateFeedHost) {
        a.developerPage = "https://" + *r.updateFeedHost + "/";
    }

    const MainCode main = mainCode(r);
    // What the main program (or a script's programs) holds, beyond the kind of code it runs as.
    auto mainHolds = [&](auto test) {
        if (r.scriptRuns)
            return std::any_of(r.scriptRuns->begin(), r.scriptRuns->end(),
                               [&](const AddOnProgram& p) { return test(p.macho); });
        return r.main && test(*r.main);
    };
    const bool cannotOpenHere =
        main == MainCode::appleSilicon && mainHolds([&](const MachOInfo& m) { return noCodeHere(m); });
    const bool runs32Bit = main == MainCode::obsolete && runs32BitHere() &&
                           mainHolds([](const MachOInfo& m) { return holds(m, Arch::i386); });
    std::string rowId;  // the verdicts row whose texts are used, when not the verdict's own
    std::string lane;   // the lane row, when not the verdict's own
    Stopping stopping;
    if (!r.readable || (main == MainCode::none && !r.isIPhoneApp) || main == MainCode::otherOnly) {
        a.verdict = VerdictID::cantTell;
        a.carriesOn.reset();
    } else if (main == MainCode::none) {
        a.verdict = VerdictID::native;
    } else if (cannotOpenHere) {
        // Made only for Apple silicon, on an Intel Mac: it does not open here at all, Rosetta or not.
        a.verdict = VerdictID::wontOpen;
        rowId = lane = "wontOpenHere";
        a.carriesOn.reset();
        a.steps = {known_.fill(known_.step("intelVersion"), {{"name", r.name}})};
    } else if (r.isIPhoneApp) {
        a.verdict = VerdictID::native;
    } else if (runs32Bit) {
        a.verdict = VerdictID::native;
        rowId = lane = "runs32Bit";
    } else if (main == MainCode::obsolete) {
        a.verdict = VerdictID::alreadyDead;
        a.carriesOn.reset();
        a.steps = {known_.step("keepOrTrash")};
    } else if (main == MainCode::intelOnly ||
               (main == MainCode::appleSilicon && !r.mainLoadsIntelOnly.empty())) {
        a.verdict = r.isGame ? VerdictID::game : VerdictID::wontOpen;
        a.carriesOn = false;
        a.steps = updateSteps(r);
        a.steps.push_back(known_.step("readAgain"));
        a.steps.push_back(known_.step("stayOn27"));
        // Its own code is native, but a library it cannot start without is not; on an Intel Mac that library
        // runs as it is, so the note would not be true there.
        if (main != MainCode::intelOnly && !intelMac_)
            a.notes.push_back(
                known_.fill(known_.note("loadsIntelOnly"),
                            {{"name", r.name}, {"libraries", libraryNames(r.mainLoadsIntelOnly)}}));
        // How to get the Apple silicon version, told by what is installed. On an Intel Mac none of it
        // applies: the Intel code runs there as it is.
        const bool separate = app && app->separateDownloads.value_or(false);
        const bool past = app && app->nativeSince && r.version &&
                          compareVersions(*r.version, *app->nativeSince).value_or(-1) >= 0;
        if (app && app->nativeSince && !intelMac_) {
            const wording::Values values = {
                {"name", r.name}, {"version", *app->nativeSince}, {"installed", r.version.value_or("")}};
            if (!past) {
                a.notes.push_back(known_.fill(known_.note("nativeVersionKnown"), values));
            } else if (main == MainCode::intelOnly) {
                a.notes.push_back(known_.fill(
                    known_.note(separate ? "nativeVersionDownload" : "nativeVersionInstalled"), values));
                if (separate)
                    a.steps.front() = known_.fill(known_.step("appleSiliconDownload"), {{"name", r.name}});
            }
        }
        if (separate && !intelMac_ && !(past && main == MainCode::intelOnly))
            a.notes.push_back(known_.fill(known_.note("separateDownload"), {{"name", r.name}}));
    } else if (std::any_of(r.parts.begin(), r.parts.end(), [](const Part& p) { return p.stops(); })) {
        a.verdict = VerdictID::partsStop;
        stopping = stoppingParts(r, known_);
        a.stoppingParts = stopping.nouns;
        a.steps = updateSteps(r);
        a.steps.push_back(known_.step("readAgain"));
        // Plug-ins and frameworks load into the app, so today they load only when the app runs as Intel code.
        if (!stopping.loaded.empty() && stopping.loaded.size() == stopping.nouns.size()) {
            rowId = "partsStopLoaded";
        } else if (!stopping.loaded.empty() && !intelMac_) {
            a.notes.push_back(known_.fill(known_.note("loadedOnlyWithRosetta"),
                                          {{"name", r.name}, {"loaded", wording::list(stopping.loaded)}}));
        }
    }

    // Counts go by parts, one by one, not by kinds.
    const std::size_t n = stopping.count;
    wording::Values values = {
        {"name", r.name},
        {"parts", wording::list(a.stoppingParts)},
        {"areIs", n == 1 ? "is" : "are"},
        {"thosePart", thosePart(n)},
        {"count", ascii::uppercased(wording::number(static_cast<std::int64_t>(n)))},
    };
    if (macOS_) values["macOS"] = *macOS_;
    const auto row = known_.verdict(rowId.empty() ? rawValue(a.verdict) : rowId);
    a.level = levelOr(row.level, Level::quiet);
    a.label = known_.fill(row.label, values);
    replaceAll(a.label, "ONE PARTS", "ONE PART");
    a.sentence = known_.fill(row.sentence, values);
    // A script that runs nothing readable is no missing program: say what was found instead.
    if (r.readable && r.scriptRuns && r.scriptRuns->empty())
        a.sentence = known_.fill(known_.note("scriptRunsNothing"), {{"name", r.name}});
    if (lane.empty())
        lane = a.verdict == VerdictID::partsStop && n == 1 ? "partsStopOne" : rawValue(a.verdict);
    a.laneNote = known_.fill(known_.lane(lane), {{"parts", values.at("parts")}});

    if (r.scriptRuns && !r.scriptRuns->empty())
        a.notes.push_back(known_.fill(known_.note("scriptRuns"),
                                      {{"name", r.name}, {"programs", programNames(*r.scriptRuns)}}));
    if (auto old = oldBuild(r)) a.notes.push_back(*old);
    if (copies)
        if (auto note = copyNote(r, *copies)) a.notes.push_back(*note);
    // Switching Rosetta off helps only an app that can start without it.
    if (runningIntel_.contains(r.path))
        a.notes.push_back(known_.note(main == MainCode::appleSilicon && r.mainLoadsIntelOnly.empty()
                                          ? "runningNowUniversal"
                                          : "runningNow"));

    if (!cannotOpenHere) onIntelMac(a, r.name);
    return a;
}

void Assessor::onIntelMac(Assessment& a, const std::string& name) const {
    const bool stopsOnlyForRosetta = a.verdict == VerdictID::partsStop || a.verdict == VerdictID::wontOpen ||
                                     a.verdict == VerdictID::addOnStops || a.verdict == VerdictID::game;
    if (!intelMac_ || !stopsOnlyForRosetta) return;
    const auto native = known_.verdict(rawValue(VerdictID::native));
    a.verdict = VerdictID::native;
    a.level = levelOr(native.level, Level::fine);
    a.label = native.label;
    a.carriesOn = true;
    a.sentence = known_.fill(known_.note("intelMacItem"), {{"name", name}});
    a.steps.clear();
    a.stoppingParts.clear();
    a.laneNote = known_.lane(rawValue(VerdictID::native));
    const std::string running = known_.note("runningNow"),
                      runningUniversal = known_.note("runningNowUniversal");
    std::erase_if(a.notes,
                  [&](const std::string& note) { return note == running || note == runningUniversal; });
}

bool Assessor::noCodeHere(const MachOInfo& m) const {
    if (!intelMac_ || !m.hasAppleSilicon()) return false;
    return !holds(m, Arch::x86_64) && !(holds(m, Arch::i386) && runs32BitHere());
}

bool Assessor::runs32BitHere() const {
    if (!intelMac_ || !macOS_) return false;
    // macOS 10.15 was the first without 32-bit apps.
    const auto before = compareVersions(*macOS_, "10.15");
    return before && *before < 0;
}

std::vector<std::string> Assessor::updateSteps(const AppRecord& r) const {
    if (r.source == AppSource::appStore) return {known_.step("appStore")};
    return {known_.fill(known_.step("checkForUpdates"), {{"name", r.name}})};
}

std::optional<std::string> Assessor::oldBuild(const AppRecord& r) const {
    std::string built;
    double age = 0;
    // A date before the year of the SDK the app was built against is no build date (a copied file's
    // modification time, say): the SDK's year stands in for it.
    std::optional<Date> date = r.built;
    if (date) {
        const auto year = wording::localYear(*date);
        const auto sdkYear = known_.sdkYear(r.sdk);
        if (year && sdkYear && *year < *sdkYear) date.reset();
    }
    if (!date) {
        const auto year = known_.sdkYear(r.sdk);
        if (!year) return std::nullopt;
        const auto thisYear = wording::localYear(now_);
        if (!thisYear) return std::nullopt;
        built = std::to_string(*year);
        age = static_cast<double>(*thisYear - *year);
    } else {
        built = wording::monthYear(*date);
        age = (now_ - *date) / kSecondsPerYear;
    }
    if (age < static_cast<double>(known_.oldAfterYears)) return std::nullopt;

    std::string sdk;
    if (r.sdk) {
        sdk = *r.sdk;
        if (sdk.ends_with(".0")) sdk.resize(sdk.size() - 2);
        sdk = "macOS " + sdk;
    }
    std::string note = known_.fill(known_.note("old"), {{"built", built}, {"sdk", sdk}});
    if (!r.sdk) replaceAll(note, " against .", ".");
    return note;
}

std::optional<std::string> Assessor::copyNote(const AppRecord& r, const CopyGroup& group) const {
    std::vector<const CopyLocation*> others, builds;
    for (const auto& copy : group.copies) {
        if (copy.madeByXcode) {
            builds.push_back(&copy);
        } else if (copy.path != r.path) {
            others.push_back(&copy);
        }
    }
    if (others.size() == 1) {
        const CopyLocation& other = *others.front();
        const std::string there = CopyLocation::place(other.path);
        // Versions are compared only when both are known.
        if (!r.version || !other.version)
            return known_.fill(known_.note("copiesNoVersions"), {{"there", there}});
        return known_.fill(known_.note("copies"),
                           {{"version", *r.version}, {"otherVersion", *other.version}, {"there", there}});
    }
    if (others.size() > 1) {
        std::vector<std::string> places;
        for (const CopyLocation* other : others)
            places.push_back(CopyLocation::place(other->path) +
                             (other->version ? " (" + *other->version + ")" : std::string()));
        return known_.fill(known_.note("copiesSeveral"),
                           {{"count", wording::number(static_cast<std::int64_t>(others.size()))},
                            {"there", wording::list(places)}});
    }
    if (!builds.empty()) {
        const std::string count = builds.size() == 1
                                      ? "one build"
                                      : wording::number(static_cast<std::int64_t>(builds.size())) + " builds";
        return known_.fill(known_.note("devBuilds"), {{"builds", count}, {"name", r.name}});
    }
    return std::nullopt;
}

// MARK: add-ons

Assessment Assessor::assess(const AddOnRecord& r) const {
    const Known::Kind kind = known_.addOn(r.kind);
    Assessment a;
    a.carriesOn = true;
    if (auto vendor = known_.vendor(r.path, std::nullopt)) a.developerPage = vendor->page;

    const bool allObsolete =
        !r.programs.empty() && std::all_of(r.programs.begin(), r.programs.end(),
                                           [](const AddOnProgram& p) { return p.macho.isObsolete(); });
    // Nothing of it can run on a Mac: no Apple silicon code anywhere, and some program made only for another
    // processor (ARMv7, say); an app with such a program is judged the same way. A program with no
    // architecture read is not enough on its own.
    const bool otherOnly =
        !r.hasAppleSilicon() && std::any_of(r.programs.begin(), r.programs.end(), [](const AddOnProgram& p) {
            return !p.macho.archs.empty() && p.macho.isOtherOnly();
        });
    const bool cannotRunHere = std::any_of(r.programs.begin(), r.programs.end(),
                                           [&](const AddOnProgram& p) { return noCodeHere(p.macho); });
    const bool runs32Bit = allObsolete && runs32BitHere() &&
                           std::any_of(r.programs.begin(), r.programs.end(),
                                       [](const AddOnProgram& p) { return holds(p.macho, Arch::i386); });
    std::string rowId;  // the verdicts row whose texts are used, when not the verdict's own
    std::string lane;   // the lane row, when not the verdict's own
    if (!r.readable) {
        a.verdict = VerdictID::cantTell;
        a.carriesOn.reset();
    } else if (cannotRunHere) {
        // Code made only for Apple silicon, on an Intel Mac: it does not run here at all.
        a.verdict = VerdictID::addOnStops;
        rowId = lane = "addOnWontRunHere";
        a.carriesOn.reset();
        a.steps = {known_.step("makerIntel")};
    } else if (r.someIntelOnly()) {
        a.verdict = VerdictID::addOnStops;
        a.carriesOn = false;
        const bool driver =
            r.kind == AddOnKind::printer || r.kind == AddOnKind::scanner || r.kind == AddOnKind::audioDriver;
        a.steps = {known_.step(driver ? "makerDriver" : "makerUpdate"), known_.step("readAgain"),
                   known_.step("stayOn27")};
        if (r.kind == AddOnKind::printer) {
            rowId = "printerStops";
        } else if (r.kind == AddOnKind::scanner) {
            rowId = "scannerStops";
        } else if (r.kind == AddOnKind::kernelExtension && !intelMac_) {
            // Apple silicon loads no Intel kernel code, Rosetta or not: it does not work today.
            a.verdict = VerdictID::alreadyDead;
            rowId = lane = "kextIntel";
            a.carriesOn.reset();
            a.steps = {known_.step("keepOrTrash")};
        }
    } else if (runs32Bit) {
        rowId = lane = "runs32Bit";
    } else if (allObsolete) {
        a.verdict = VerdictID::alreadyDead;
        a.carriesOn.reset();
    } else if (otherOnly) {
        a.verdict = VerdictID::cantTell;
        a.carriesOn.reset();
    }

    const auto row = known_.verdict(rowId.empty() ? rawValue(a.verdict) : rowId);
    a.level = levelOr(row.level, Level::quiet);
    a.label = row.label;
    wording::Values values = {{"noun", kind.noun}, {"stops", kind.stops}, {"name", r.name}};
    if (macOS_) values["macOS"] = *macOS_;
    a.sentence = known_.fill(row.sentence, values);
    a.laneNote = known_.fill(known_.lane(lane.empty() ? rawValue(a.verdict) : lane), {{"noun", kind.noun}});

    if (r.includes.size() >= 2)
        a.notes.push_back(known_.fill(
            known_.note("models"), {{"count", wording::number(static_cast<std::int64_t>(r.includes.size()))},
                                    {"models", wording::list(r.includes)}}));
    if (a.verdict == VerdictID::addOnStops && !cannotRunHere) {
        const std::string folder(paths::parent(r.path));
        std::vector<std::string> intelModels;
        for (const auto& model : r.includes) {
            const std::string prefix = folder + "/" + model + "/";
            if (std::any_of(r.programs.begin(), r.programs.end(), [&](const AddOnProgram& p) {
                    return p.runsIntelOnly() && p.path.starts_with(prefix);
                }))
                intelModels.push_back(model);
        }
        if (!intelModels.empty() && intelModels.size() < r.includes.size())
            a.notes.push_back(known_.fill(known_.note(intelModels.size() == 1 ? "intelModel" : "intelModels"),
                                          {{"models", wording::list(intelModels)}}));
        if (!r.startedBy.empty())
            a.notes.push_back(
                known_.fill(known_.note(r.startedBy.size() == 1 ? "startedBy" : "startedBySeveral"),
                            {{"services", wording::list(r.startedBy)}}));
        // Code for Apple silicon that a launch item keeps from running ("arch -x86_64"); an Intel Mac runs
        // Intel code natively, so there it is no news.
        const bool keptFromAppleSilicon =
            std::any_of(r.programs.begin(), r.programs.end(), [](const AddOnProgram& p) {
                return p.asIntel && p.macho.hasAppleSilicon() && p.runsIntelOnly();
            });
        const std::string startedAsIntel = known_.note("startedAsIntel");
        if (keptFromAppleSilicon && !intelMac_ && !r.intelStartedBy.empty() && !startedAsIntel.empty())
            a.notes.push_back(known_.fill(startedAsIntel, {{"services", wording::list(r.intelStartedBy)}}));
    }

    if (!cannotRunHere) onIntelMac(a, r.name);
    return a;
}

}  // namespace ostrelle
