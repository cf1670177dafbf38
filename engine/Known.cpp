/*
 * Decodes the JSON list of wording, vendors, apps and SDK years into a `Known` and answers lookups
 * on it. Loading runs from a list of folders to a bundle, to the list file in it, to its bytes,
 * and then through `decode` and `missingIdentifiers`. That last check refuses a list lacking a row
 * the identifier tables below name, which is why the sentence lookups can answer an unknown id
 * with empty text instead of an error. `bundled` performs the whole chain once per process and
 * ends the process when it fails, so its callers have no failure to handle.
 */
#include "engine/Known.h"

#include "engine/StrictJson.h"
#include "engine/Verdict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "engine/Parts.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

namespace {

using strict::flag, strict::integer, strict::rows, strict::text, strict::texts, strict::wrongType;

// A required key; `at` throws when it is missing or when `j` is not an object.
const Json& required(const Json& j, const char* key) {
    return j.at(key);
}

// Callers take a null pointer to mean that the key is absent, and test it before reading the
// value.
const Json* optional(const Json& j, const char* key) {
    return strict::member(j, key);
}

// Only an absent key gives no value; one that is present goes through the same `text` reader as a
// required key.
std::optional<std::string> optionalText(const Json& j, const char* key) {
    if (const Json* value = optional(j, key)) return text(*value);
    return std::nullopt;
}

// The caller can't tell an absent key from an empty array: both give an empty vector.
std::vector<std::string> optionalTexts(const Json& j, const char* key) {
    if (const Json* value = optional(j, key)) return texts(*value);
    return {};
}

// ---- Identifiers the program asks for ---------------------------------------------------------------------

constexpr auto& kVerdictIDs = kVerdictIDNames;

// Rows of `verdicts` that stand in for a verdict's row in particular cases, besides one row per verdict.
constexpr std::array<std::string_view, 7> kExtraVerdictIDs = {
    "partsStopLoaded", "wontOpenHere", "runs32Bit", "addOnWontRunHere",
    "printerStops",    "scannerStops", "kextIntel"};

// An id added to one of these tables makes `load` refuse each list without a matching row, so the
// row has to reach Known.json together with the id.
constexpr std::array<std::string_view, 22> kNoteIDs = {"intelMacItem",
                                                       "runningNow",
                                                       "runningNowUniversal",
                                                       "nativeVersionKnown",
                                                       "separateDownload",
                                                       "old",
                                                       "copies",
                                                       "devBuilds",
                                                       "scriptRuns",
                                                       "scriptRunsNothing",
                                                       "startedAsIntel",
                                                       "loadsIntelOnly",
                                                       "copiesNoVersions",
                                                       "copiesSeveral",
                                                       "nativeVersionInstalled",
                                                       "nativeVersionDownload",
                                                       "loadedOnlyWithRosetta",
                                                       "models",
                                                       "intelModel",
                                                       "intelModels",
                                                       "startedBy",
                                                       "startedBySeveral"};

// `Inventory::answer` picks among these and fills values such as "total" and "needs" into the
// sentence. The check at load covers only the presence of the row, not whether its sentence has a
// place for those values.
constexpr std::array<std::string_view, 7> kAnswerIDs = {
    "intelMac", "some", "appsFineAddOns", "allFine", "noRosetta", "nothingFound", "addOnsNoApps"};

constexpr std::array<std::string_view, 10> kStepIDs = {
    "appStore",    "checkForUpdates", "readAgain",
    "stayOn27",    "keepOrTrash",     "makerDriver",
    "makerUpdate", "makerIntel",      "appleSiliconDownload",
    "intelVersion"};

// Besides one lane per verdict.
constexpr std::array<std::string_view, 5> kExtraLaneIDs = {"partsStopOne", "kextIntel", "wontOpenHere",
                                                           "addOnWontRunHere", "runs32Bit"};

constexpr std::array<std::string_view, 3> kChangeIDs = {"nowNative", "nowNeedsYou", "gone"};

constexpr std::array<std::string_view, 2> kSourceIDs = {"apple-support-102527", "apple-dev-rosetta"};

// Scans in list order, so of two rows with one id the earlier counts. The key is a pointer to
// member, which lets the same scan serve rows keyed by `id` and apps keyed by `bundleId`. The
// result points into `section` and holds only while that vector is unchanged.
template <class Row, class Id>
const Row* first(const std::vector<Row>& section, std::string_view id, Id Row::*key) {
    for (const Row& row : section)
        if (row.*key == id) return &row;
    return nullptr;
}

// An id without a row gives empty text, the same as a row whose sentence is empty.
template <class Row>
std::string sentenceOf(const std::vector<Row>& section, std::string_view id) {
    const Row* row = first(section, id, &Row::id);
    return row != nullptr ? row->sentence : std::string();
}

// Appends one "section/id" entry, such as "notes/old", for each id without a row. Extra rows and
// duplicate rows are not reported.
template <class Row, class Ids>
void collectMissing(const std::vector<Row>& section, const Ids& ids, std::string_view name,
                    std::vector<std::string>& missing) {
    for (std::string_view id : ids)
        if (first(section, id, &Row::id) == nullptr)
            missing.push_back(std::string(name) + "/" + std::string(id));
}

// ---- Files ------------------------------------------------------------------------------------------------

constexpr std::size_t kListCap = 16 * 1024 * 1024;

}  // namespace

// ---- Decoding ---------------------------------------------------------------------------------------------

void from_json(const Json& j, Known::Source& row) {
    row.id = text(required(j, "id"));
    row.title = text(required(j, "title"));
    row.publisher = text(required(j, "publisher"));
    row.url = text(required(j, "url"));
    row.fetched = text(required(j, "fetched"));
    row.quote = text(required(j, "quote"));
}

void from_json(const Json& j, Known::Kind& row) {
    row.id = text(required(j, "id"));
    row.noun = text(required(j, "noun"));
    // May be left out when the plural is the noun with an "s" added; `noun` builds it then.
    row.plural = optionalText(j, "plural");
    row.stops = text(required(j, "stops"));
    row.group = optionalText(j, "group");
}

void from_json(const Json& j, Known::Verdict& row) {
    row.id = text(required(j, "id"));
    row.label = text(required(j, "label"));
    row.level = text(required(j, "level"));
    row.sentence = text(required(j, "sentence"));
    row.rule = text(required(j, "rule"));
}

void from_json(const Json& j, Known::Line& row) {
    row.id = text(required(j, "id"));
    row.sentence = text(required(j, "sentence"));
}

void from_json(const Json& j, Known::Step& row) {
    row.id = text(required(j, "id"));
    row.text = text(required(j, "text"));
}

// Either list may be absent. With both empty the vendor matches nothing in `Known::vendor`.
void from_json(const Json& j, Known::Vendor::Match& match) {
    match.pathContains = optionalTexts(j, "pathContains");
    match.bundleIdPrefix = optionalTexts(j, "bundleIdPrefix");
}

void from_json(const Json& j, Known::Vendor& row) {
    row.id = text(required(j, "id"));
    row.name = text(required(j, "name"));
    row.page = text(required(j, "page"));
    row.source = text(required(j, "source"));
    row.kinds = texts(required(j, "kinds"));
    // `get` finds the `from_json` for `Match` above by the argument's type. The key itself is
    // required, though the object under it may be empty.
    row.match = required(j, "match").get<Known::Vendor::Match>();
}

void from_json(const Json& j, Known::App& row) {
    row.bundleId = text(required(j, "bundleId"));
    row.name = text(required(j, "name"));
    row.nativeSince = optionalText(j, "nativeSince");
    row.page = optionalText(j, "page");
    row.source = text(required(j, "source"));
    // Keeps three states apart: true, false and not stated. The reset matters when `row` already
    // held a value.
    if (const Json* value = optional(j, "separateDownloads"))
        row.separateDownloads = flag(*value);
    else
        row.separateDownloads.reset();
}

// Sections are assigned one after another, so an exception midway leaves `known` partly
// overwritten; decode into a fresh object, not into one in use.
void from_json(const Json& j, Known& known) {
    known.sources = rows<Known::Source>(j, "sources");
    known.appleLine = text(required(j, "appleLine"));
    known.parts = rows<Known::Kind>(j, "parts");
    known.addOns = rows<Known::Kind>(j, "addOns");
    known.verdicts = rows<Known::Verdict>(j, "verdicts");
    known.notes = rows<Known::Line>(j, "notes");
    known.answers = rows<Known::Line>(j, "answers");
    known.steps = rows<Known::Step>(j, "steps");
    known.lanes = rows<Known::Line>(j, "lanes");
    known.changes = rows<Known::Line>(j, "changes");

    const Json& years = required(j, "sdkYears");
    // Tested before the loop because `items()` walks arrays too, with the indices as keys: [2019,
    // 2020] would be read as years for the versions "0" and "1".
    if (!years.is_object()) wrongType(years, "an object of years");
    // The loop below only adds or replaces entries, so years from an earlier content would
    // otherwise remain.
    known.sdkYears.clear();
    for (const auto& [version, year] : years.items()) known.sdkYears[version] = integer(year);

    known.oldAfterYears = integer(required(j, "oldAfterYears"));
    known.vendors = rows<Known::Vendor>(j, "vendors");
    known.apps = rows<Known::App>(j, "apps");
    if (const Json* value = optional(j, "serial"))
        known.serial = integer(*value);
    else
        known.serial.reset();
    known.published = optionalText(j, "published");
}

// Checks the form of the list only. Whether it has every row the program asks for is a separate
// step, which `load` takes through `missingIdentifiers`.
std::optional<Known> Known::decode(std::string_view json) {
    return decodeText<Known>(json);
}

// Verdicts and lanes are each checked against two tables: one row per verdict, then the extra
// cases. Vendors, apps and SDK years are left out, since their lookups return an optional and a
// lookup that finds nothing is an ordinary result.
std::vector<std::string> Known::missingIdentifiers(const Known& known) {
    std::vector<std::string> missing;
    collectMissing(known.sources, kSourceIDs, "sources", missing);
    collectMissing(known.parts, kPartKindNames, "parts", missing);
    collectMissing(known.addOns, kAddOnKindNames, "addOns", missing);
    collectMissing(known.verdicts, kVerdictIDs, "verdicts", missing);
    collectMissing(known.verdicts, kExtraVerdictIDs, "verdicts", missing);
    collectMissing(known.notes, kNoteIDs, "notes", missing);
    collectMissing(known.answers, kAnswerIDs, "answers", missing);
    collectMissing(known.steps, kStepIDs, "steps", missing);
    collectMissing(known.lanes, kVerdictIDs, "lanes", missing);
    collectMissing(known.lanes, kExtraLaneIDs, "lanes", missing);
    collectMissing(known.changes, kChangeIDs, "changes", missing);
    return missing;
}

// ---- Lookups ----------------------------------------------------------------------------------------------

std::string Known::note(std::string_view id) const {
    return sentenceOf(notes, id);
}
std::string Known::lane(std::string_view id) const {
    return sentenceOf(lanes, id);
}
std::string Known::answer(std::string_view id) const {
    return sentenceOf(answers, id);
}

// Step rows keep their wording in `text` rather than `sentence`, so `sentenceOf` can't serve them.
std::string Known::step(std::string_view id) const {
    const Step* row = first(steps, id, &Step::id);
    return row != nullptr ? row->text : std::string();
}

// Returns a copy, or a default-constructed row when the id is unknown.
Known::Verdict Known::verdict(std::string_view id) const {
    const Verdict* row = first(verdicts, id, &Verdict::id);
    return row != nullptr ? *row : Verdict{};
}

// The raw value of the kind is the row's id; `missingIdentifiers` checks the same section against
// `kAddOnKindNames`.
Known::Kind Known::addOn(AddOnKind kind) const {
    const Kind* row = first(addOns, rawValue(kind), &Kind::id);
    return row != nullptr ? *row : Kind{};
}

// A count of 0 takes the singular, like 1. For 2 or more, a noun "driver" without its own plural
// becomes "drivers".
std::string Known::noun(const Kind& kind, std::size_t count) {
    if (count <= 1) return kind.noun;
    return kind.plural.value_or(kind.noun + "s");
}

std::string Known::change(std::string_view id, const Values& values) const {
    return fill(sentenceOf(changes, id), values);
}

// The identifier must match in full and in case, unlike the prefixes `vendor` accepts.
std::optional<Known::App> Known::app(const std::optional<std::string>& bundleID) const {
    if (!bundleID) return std::nullopt;
    const App* row = first(apps, *bundleID, &App::bundleId);
    return row != nullptr ? std::optional<App>(*row) : std::nullopt;
}

// The order of the vendors decides: each is tried by path and then by identifier before the next
// one, so an earlier vendor's prefix wins over a later vendor's path piece. Paths are compared
// without regard to case, identifier prefixes with it.
std::optional<Known::Vendor> Known::vendor(std::string_view forPath,
                                           const std::optional<std::string>& bundleID) const {
    const std::string path = unicode::lowercased(forPath);
    for (const Vendor& vendor : vendors) {
        for (const std::string& piece : vendor.match.pathContains) {
            const std::string needle = unicode::lowercased(piece);
            // An empty piece is found in any path and would give every item to this vendor; the
            // empty prefix below is skipped for the same reason.
            if (!needle.empty() && path.find(needle) != std::string::npos) return vendor;
        }
        if (!bundleID) continue;
        for (const std::string& prefix : vendor.match.bundleIdPrefix)
            if (!prefix.empty() && bundleID->starts_with(prefix)) return vendor;
    }
    return std::nullopt;
}

// Looks up the year by release, not by full version: "10.15.4" is looked up as "10.15", "14.2" as
// "14" and a bare "10" as "10". Empty pieces are dropped, so "10..15" also gives "10.15", and text
// made only of dots gives no year.
std::optional<std::int64_t> Known::sdkYear(const std::optional<std::string>& sdk) const {
    if (!sdk) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = *sdk;
    while (!rest.empty()) {
        auto dot = rest.find('.');
        auto piece = rest.substr(0, dot);
        if (!piece.empty()) pieces.push_back(piece);
        // Must come before the removal below: `npos + 1` wraps to 0, nothing would be removed and
        // the loop would not end.
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (pieces.empty()) return std::nullopt;
    std::string key(pieces[0]);
    // Up to 10.15 the second number tells macOS releases apart; from 11 on the first one does.
    if (pieces[0] == "10" && pieces.size() > 1) key = "10." + std::string(pieces[1]);
    auto found = sdkYears.find(key);
    return found != sdkYears.end() ? std::optional<std::int64_t>(found->second) : std::nullopt;
}

// ---- Loading ----------------------------------------------------------------------------------------------

std::vector<std::filesystem::path> Known::bundleFolders() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // With no folders to search, `load` reports `noBundle`.
    if (error || executable.empty()) return {};
    const std::filesystem::path folder = executable.parent_path();
    // For an executable /opt/x/bin/app these are /opt/x/share/ostrelle, /opt/x/bin and /opt/x,
    // searched in that order. The ".." is folded in the text of the path, without asking the file
    // system.
    return {(folder / ".." / "share" / "ostrelle").lexically_normal(), folder, folder.parent_path()};
}

// The first folder with the bundle ends the search, even if the list inside turns out to be
// unusable. A folder that can't be examined counts as one without the bundle, because the error
// goes into `error` instead of being thrown.
std::optional<std::filesystem::path> Known::findBundle(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code error;
        auto bundle = folder / kBundleName;
        if (std::filesystem::is_directory(bundle, error)) return bundle;
    }
    return std::nullopt;
}

// The nested layout is preferred to the flat one when a bundle has both.
std::optional<std::filesystem::path> Known::listFile(const std::filesystem::path& bundle) {
    for (auto file : {bundle / "Contents" / "Resources" / "Known.json", bundle / "Known.json"}) {
        std::error_code error;
        if (std::filesystem::exists(file, error)) return file;
    }
    return std::nullopt;
}

// `noBundle` means that no folder had the bundle; each failure after that point is `badList`,
// whether the file is absent, unread, undecodable or short of a row.
std::variant<Known, Known::LoadError> Known::load(const std::vector<std::filesystem::path>& folders) {
    auto bundle = findBundle(folders);
    if (!bundle) return LoadError::noBundle;
    auto file = listFile(*bundle);
    if (!file) return LoadError::badList;
    // The read is given a limit of 16 MiB.
    auto bytes = readHostFile(*file, kListCap);
    if (!bytes) return LoadError::badList;
    auto known = decode(*bytes);
    if (!known || !missingIdentifiers(*known).empty()) return LoadError::badList;
    return std::move(*known);
}

// Returns only on success; on failure it writes one line to stderr and ends the process.
Known Known::loadOrStop(const std::vector<std::filesystem::path>& folders) {
    auto loaded = load(folders);
    if (auto* known = std::get_if<Known>(&loaded)) return std::move(*known);
    const char* message = std::get<LoadError>(loaded) == LoadError::noBundle
                              ? "unable to find bundle named Ostrelle_OstrelleCore\n"
                              : "Known.json is missing or malformed\n";
    std::fputs(message, stderr);
    // `_Exit` need not flush open streams, so the message is flushed by hand first.
    std::fflush(stderr);
    // No exit handlers or static destructors: this can happen on any thread, inside the one-time
    // initialisation of the shipped list.
    std::_Exit(EXIT_FAILURE);
}

// The first call loads the list, and threads that call meanwhile wait for it, as the language
// guarantees for a local static. Later calls return the same object without touching the disk, so
// a changed file is seen only by a new process.
const Known& Known::bundled() {
    static const Known known = loadOrStop(bundleFolders());
    return known;
}

}  // namespace ostrelle
