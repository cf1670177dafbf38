// The knowledge list: everything the program knows that is not read from the Mac itself. Apple's quoted
// words, one describing row per kind of part and add-on, the verdicts with their labels and sentences, every
// note, answer, step, lane note and change line (each addressed by a short identifier), the year of each SDK,
// the age from which a build counts as old, the makers and the apps whose status is known.
//
// The list is a JSON document shipped as "Known.json" in the resource bundle "Ostrelle_OstrelleCore.bundle".
// It is decoded strictly (every required key present with its JSON type; keys not in the schema ignored) and
// checked once for every identifier the program asks for; `Known::bundled()` holds the result for the life of
// the process. A `Known` is a plain value that never changes after it is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/AddOnReader.h"
#include "engine/Coding.h"
#include "engine/Wording.h"

namespace ostrelle {

struct LiveKnown;

struct Known {
    // One quoted page of Apple's, shown with its words.
    struct Source {
        std::string id, title, publisher, url, fetched, quote;
        bool operator==(const Source&) const = default;
    };

    // One row of `parts` (id a `PartKind` case name) or `addOns` (id an `AddOnKind` case name).
    struct Kind {
        std::string id;
        std::string noun;  // used inside sentences; with its first letter upper-cased, as a label
        std::optional<std::string> plural;  // for several of this kind; absent, the noun and an "s"
        std::string stops;                  // what stops working when this kind stops
        std::optional<std::string> group;   // for the list's authors only
        bool operator==(const Kind&) const = default;
    };

    struct Verdict {
        std::string id;  // a `VerdictID` case name
        std::string label;
        std::string
            level;  // a `Level` case name; any other text decodes and is judged by the reader's fallback
        std::string sentence;
        std::string rule;  // the rule in words, for the list's authors only
        bool operator==(const Verdict&) const = default;
    };

    // One row of `notes`, `answers`, `lanes` or `changes`.
    struct Line {
        std::string id, sentence;
        bool operator==(const Line&) const = default;
    };

    struct Step {
        std::string id, text;
        bool operator==(const Step&) const = default;
    };

    struct Vendor {
        // How the maker's files are recognised; an absent list reads as empty.
        struct Match {
            std::vector<std::string> pathContains;    // compared case-insensitively
            std::vector<std::string> bundleIdPrefix;  // compared exactly
            bool operator==(const Match&) const = default;
        };
        std::string id, name;
        std::string page;                // https address; the developer page of the maker's apps and add-ons
        std::string source;              // https address where the maker's status was found
        std::vector<std::string> kinds;  // for the list's authors only
        Match match;
        bool operator==(const Vendor&) const = default;
    };

    struct App {
        std::string bundleId, name;
        std::optional<std::string> nativeSince;
        std::optional<std::string> page;
        std::string source;
        std::optional<bool> separateDownloads;
        bool operator==(const App&) const = default;
    };

    using Values = wording::Values;

    std::vector<Source> sources;
    std::string appleLine;
    std::vector<Kind> parts;
    std::vector<Kind> addOns;
    std::vector<Verdict> verdicts;
    std::vector<Line> notes;
    std::vector<Line> answers;
    std::vector<Step> steps;
    std::vector<Line> lanes;
    std::vector<Line> changes;
    std::map<std::string, std::int64_t, std::less<>> sdkYears;  // "10.15", "11", ... to the year
    std::int64_t oldAfterYears = 0;
    std::vector<Vendor> vendors;
    std::vector<App> apps;
    std::optional<std::int64_t> serial;
    std::optional<std::string> published;  // ISO 8601 date-time text

    bool operator==(const Known&) const = default;

    // Lookups by identifier. Each answers the first row whose identifier equals the one asked for (plain,
    // case-sensitive equality). A validated list holds every identifier the program asks for; should one be
    // missing all the same, the answer is the empty text or an empty row rather than a fault.
    std::string note(std::string_view id) const;
    std::string lane(std::string_view id) const;
    std::string answer(std::string_view id) const;
    std::string step(std::string_view id) const;
    Verdict verdict(std::string_view id) const;
    Kind addOn(AddOnKind kind) const;
    // The noun of a kind for `count` items of it: its plural from the second on.
    static std::string noun(const Kind& kind, std::size_t count);

    // The `changes` line with that identifier, filled with the values.
    std::string change(std::string_view id, const Values& values) const;

    // The known app with that bundle identifier; nothing when none is given or none matches.
    std::optional<App> app(const std::optional<std::string>& bundleID) const;

    // The maker of a file: the first vendor, in list order, one of whose `pathContains` texts the path holds
    // (ignoring case) or, when a bundle identifier is given, one of whose `bundleIdPrefix` texts begins it.
    // Within one vendor the path texts are tried first. An empty match text never matches.
    std::optional<Vendor> vendor(std::string_view forPath, const std::optional<std::string>& bundleID) const;

    // The year of an SDK version: "10.15.7" looks up "10.15", "10" looks up "10", "14.2" looks up "14".
    std::optional<std::int64_t> sdkYear(const std::optional<std::string>& sdk) const;

    // The list's serial, or 0 when it has none.
    std::int64_t edition() const { return serial.value_or(0); }

    // This list with its downloadable part (sources, Apple's line, SDK years, makers, apps, serial and
    // publication) taken from a verified live list (LiveList.h); everything else stays.
    Known merging(const LiveKnown& live) const;

    // Which list is in use, in one line: "Built in" without a serial; "Version 12, updated 1 Nov" (the year
    // added when it is not the year of `now`, in the host's time zone) when `published` is an internet
    // date-time; else "Version 12".
    std::string listLine(Date now) const;

    // The template with its placeholders filled (see `wording::fill`).
    static std::string fill(std::string_view text, const Values& values) {
        return wording::fill(text, values);
    }

    // Decoding and checking.

    // The list a JSON document holds; nothing when it is not JSON or does not fit the schema.
    static std::optional<Known> decode(std::string_view json);

    // The identifiers the program asks for that the list lacks, each as "section/id" (for example
    // "notes/old"), in the order of the sections. Empty for a list the program can use.
    static std::vector<std::string> missingIdentifiers(const Known& known);

    // Loading the shipped list.

    static constexpr std::string_view kBundleName = "Ostrelle_OstrelleCore.bundle";

    enum class LoadError { noBundle, badList };

    // The folders searched for the resource bundle, in order, for the running program: the program's
    // resources folder in the install tree ("<folder of the executable>/../share/ostrelle"), the executable's
    // own folder, and the folder above it.
    static std::vector<std::filesystem::path> bundleFolders();

    // The bundle in the first of the folders that holds one.
    static std::optional<std::filesystem::path> findBundle(const std::vector<std::filesystem::path>& folders);

    // "Known.json" of a bundle: under "Contents/Resources", else at the bundle's top.
    static std::optional<std::filesystem::path> listFile(const std::filesystem::path& bundle);

    // The list of the first bundle in the folders, decoded and checked.
    static std::variant<Known, LoadError> load(const std::vector<std::filesystem::path>& folders);

    // As `load`, but a failure prints its message on standard error and ends the process with status 1:
    // "unable to find bundle named Ostrelle_OstrelleCore" or "Known.json is missing or malformed".
    static Known loadOrStop(const std::vector<std::filesystem::path>& folders);

    // The shipped list, loaded from `bundleFolders()` on first use and kept for the life of the process.
    static const Known& bundled();
};

void from_json(const Json& j, Known::Source& row);
void from_json(const Json& j, Known::Kind& row);
void from_json(const Json& j, Known::Verdict& row);
void from_json(const Json& j, Known::Line& row);
void from_json(const Json& j, Known::Step& row);
void from_json(const Json& j, Known::Vendor::Match& match);
void from_json(const Json& j, Known::Vendor& row);
void from_json(const Json& j, Known::App& row);
void from_json(const Json& j, Known& known);

}  // namespace ostrelle
