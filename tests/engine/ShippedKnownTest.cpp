// The shipped knowledge list, resources/Known.json, against the rules the program relies on.
#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "engine/Assessor.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "engine/platform/UnicodeText.h"
#include "support/ShippedList.h"

namespace ostrelle {
namespace {

using namespace test;

std::string shippedBytes() {
    return resourceBytes("Known.json");
}

// The keys between braces in a text, whatever they hold.
std::set<std::string> placeholders(std::string_view text) {
    std::set<std::string> keys;
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        auto close = text.find('}', open);
        if (close == std::string_view::npos) break;
        keys.insert(std::string(text.substr(open + 1, close - open - 1)));
    }
    return keys;
}

using Keys = std::set<std::string>;
const Keys kAppPath = {"name", "parts", "areIs", "thosePart", "count"};
const Keys kAddOnPath = {"noun", "stops", "name"};

std::string lineOf(const std::vector<Known::Line>& section, std::string_view id) {
    for (const auto& row : section)
        if (row.id == id) return row.sentence;
    return {};
}

struct Text {
    std::string where;
    std::string text;
    Keys allowed;  // the placeholders this text receives; none for a text shown as stored
};

// Every text of the list that the program shows, with the placeholders it is given.
std::vector<Text> shownTexts(const Known& k) {
    std::vector<Text> out;
    for (const auto& v : k.verdicts) {
        // Native, already-dead and can't-tell sentences serve both paths, so only {name} fills on each.
        const bool appOnly = v.id == "partsStop" || v.id == "wontOpen" || v.id == "game" ||
                             v.id == "partsStopLoaded" || v.id == "wontOpenHere";
        const bool addOnOnly = v.id == "addOnStops" || v.id == "printerStops" || v.id == "scannerStops" ||
                               v.id == "kextIntel" || v.id == "addOnWontRunHere";
        const Keys both = v.id == "runs32Bit" ? Keys{"name", "macOS"} : Keys{"name"};
        out.push_back({"verdict " + v.id + " sentence", v.sentence,
                       appOnly     ? kAppPath
                       : addOnOnly ? kAddOnPath
                                   : both});
        out.push_back({"verdict " + v.id + " label", v.label, appOnly ? kAppPath : Keys{}});
    }
    const std::map<std::string, Keys> notes = {{"intelMacItem", {"name"}},
                                               {"runningNow", {}},
                                               {"runningNowUniversal", {}},
                                               {"nativeVersionKnown", {"name", "version"}},
                                               {"separateDownload", {"name"}},
                                               {"old", {"built", "sdk"}},
                                               {"copies", {"version", "otherVersion", "there"}},
                                               {"devBuilds", {"builds", "name"}},
                                               {"scriptRuns", {"name", "programs"}},
                                               {"scriptRunsNothing", {"name"}},
                                               {"startedAsIntel", {"services"}},
                                               {"loadsIntelOnly", {"name", "libraries"}},
                                               {"copiesNoVersions", {"there"}},
                                               {"copiesSeveral", {"count", "there"}},
                                               {"nativeVersionInstalled", {"name", "version", "installed"}},
                                               {"nativeVersionDownload", {"name", "version", "installed"}},
                                               {"loadedOnlyWithRosetta", {"name", "loaded"}},
                                               {"models", {"count", "models"}},
                                               {"intelModel", {"models"}},
                                               {"intelModels", {"models"}},
                                               {"startedBy", {"services"}},
                                               {"startedBySeveral", {"services"}}};
    for (const auto& [id, keys] : notes) out.push_back({"note " + id, k.note(id), keys});
    const std::map<std::string, Keys> answers = {{"intelMac", {}},
                                                 {"some", {"keep", "total", "needs"}},
                                                 {"appsFineAddOns", {"total", "needs"}},
                                                 {"allFine", {"total"}},
                                                 {"noRosetta", {}},
                                                 {"nothingFound", {}},
                                                 {"addOnsNoApps", {"needs"}}};
    for (const auto& [id, keys] : answers) out.push_back({"answer " + id, k.answer(id), keys});
    const std::map<std::string, Keys> steps = {{"appStore", {}},
                                               {"checkForUpdates", {"name"}},
                                               {"readAgain", {}},
                                               {"stayOn27", {}},
                                               {"keepOrTrash", {}},
                                               {"makerDriver", {}},
                                               {"makerUpdate", {}},
                                               {"makerIntel", {}},
                                               {"appleSiliconDownload", {"name"}},
                                               {"intelVersion", {"name"}}};
    for (const auto& [id, keys] : steps) out.push_back({"step " + id, k.step(id), keys});
    const std::map<std::string, Keys> lanes = {
        {"native", {}},      {"partsStop", {"parts"}}, {"partsStopOne", {"parts"}}, {"wontOpen", {"parts"}},
        {"game", {"parts"}}, {"addOnStops", {"noun"}}, {"alreadyDead", {}},         {"cantTell", {}},
        {"kextIntel", {}},   {"wontOpenHere", {}},     {"addOnWontRunHere", {}},    {"runs32Bit", {}}};
    for (const auto& [id, keys] : lanes) out.push_back({"lane " + id, k.lane(id), keys});
    const std::map<std::string, Keys> changes = {
        {"nowNative", {"name", "version"}}, {"nowNeedsYou", {"name", "needs"}}, {"gone", {"name"}}};
    for (const auto& [id, keys] : changes) out.push_back({"change " + id, lineOf(k.changes, id), keys});
    // Nouns and stops texts are values put into other texts, and are shown as stored in views.
    for (const auto* section : {&k.parts, &k.addOns}) {
        for (const auto& kind : *section) {
            out.push_back({"kind " + kind.id + " noun", kind.noun, {}});
            out.push_back({"kind " + kind.id + " stops", kind.stops, {}});
        }
    }
    out.push_back({"appleLine", k.appleLine, {}});
    for (const auto& s : k.sources) {
        for (const auto* field : {&s.title, &s.publisher, &s.fetched, &s.quote})
            out.push_back({"source " + s.id, *field, {}});
    }
    for (const auto& v : k.vendors) out.push_back({"vendor " + v.id + " name", v.name, {}});
    for (const auto& a : k.apps) out.push_back({"app " + a.bundleId + " name", a.name, {}});
    return out;
}

bool isPunctuation(char32_t c) {
    static const std::u32string kMarks = U".,;:!?…’”“‘)(–—-";
    return kMarks.find(c) != std::u32string::npos;
}

TEST(ShippedKnown, DecodesWithEveryIdentifier) {
    ASSERT_TRUE(Known::decode(shippedBytes()));
    EXPECT_EQ(Known::missingIdentifiers(shipped()), std::vector<std::string>{});
}

TEST(ShippedKnown, TextsUseOnlyThePlaceholdersTheyReceive) {
    for (const auto& t : shownTexts(shipped())) {
        EXPECT_FALSE(t.text.empty()) << t.where;
        for (const auto& key : placeholders(t.text))
            EXPECT_TRUE(t.allowed.contains(key)) << t.where << " holds {" << key << "}: " << t.text;
    }
}

TEST(ShippedKnown, PlainTypographicText) {
    for (const auto& t : shownTexts(shipped())) {
        EXPECT_EQ(t.text.find('\''), std::string::npos)
            << t.where << " has a straight apostrophe: " << t.text;
        EXPECT_EQ(t.text.find('"'), std::string::npos) << t.where << " has a straight quote: " << t.text;
        EXPECT_EQ(t.text.find("  "), std::string::npos) << t.where << " has a double blank: " << t.text;
        EXPECT_EQ(t.text, unicode::decodeLossy(t.text)) << t.where;
    }
}

TEST(ShippedKnown, VerdictLabelsAndLevels) {
    const Known& k = shipped();
    for (const auto& v : k.verdicts) {
        // Capitals throughout, apart from the placeholders and the name macOS.
        std::string bare = v.label;
        for (const auto& key : placeholders(bare)) bare.erase(bare.find("{" + key + "}"), key.size() + 2);
        for (auto at = bare.find("macOS"); at != std::string::npos; at = bare.find("macOS"))
            bare.erase(at, 5);
        for (char32_t c : unicode::codePoints(bare))
            EXPECT_FALSE(unicode::isLowercase(c)) << v.id << " label is not in capitals: " << v.label;
        EXPECT_TRUE(v.level == "fine" || v.level == "needsYou" || v.level == "quiet")
            << v.id << ": " << v.level;
    }
    EXPECT_NE(k.verdict("partsStop").label.find("{count} PARTS"), std::string::npos)
        << k.verdict("partsStop").label;
    EXPECT_NE(k.verdict("alreadyDead").level, "needsYou");
    EXPECT_EQ(k.verdict("native").level, "fine");
    for (const char* id : {"partsStop", "wontOpen", "addOnStops", "game"})
        EXPECT_EQ(k.verdict(id).level, "needsYou") << id;
}

TEST(ShippedKnown, OldBuildNote) {
    const std::string old = shipped().note("old");
    EXPECT_TRUE(old.starts_with("Built in")) << old;
    EXPECT_NE(old.find(" against {sdk}."), std::string::npos) << old;
}

// The change line "nowNeedsYou" takes a lane note without its last character.
TEST(ShippedKnown, EachLaneEndsInOnePunctuationMark) {
    for (const auto& lane : shipped().lanes) {
        auto points = unicode::codePoints(lane.sentence);
        ASSERT_GE(points.size(), 2u) << lane.id;
        EXPECT_LT(points.back(), 0x80u) << lane.id << ": the last mark must be one byte";
        EXPECT_TRUE(isPunctuation(points.back())) << lane.id << ": " << lane.sentence;
        EXPECT_FALSE(isPunctuation(points[points.size() - 2])) << lane.id << ": " << lane.sentence;
    }
}

TEST(ShippedKnown, SecureAddressesAndQuotedSources) {
    const Known& k = shipped();
    auto secure = [](const std::string& url) { return url.starts_with("https://") && url.size() > 8; };
    for (const auto& s : k.sources) {
        EXPECT_TRUE(secure(s.url)) << s.id << ": " << s.url;
        EXPECT_FALSE(s.quote.empty()) << s.id;
    }
    for (const auto& v : k.vendors) {
        EXPECT_TRUE(secure(v.page)) << v.id << ": " << v.page;
        EXPECT_TRUE(secure(v.source)) << v.id << ": " << v.source;
    }
    for (const auto& a : k.apps) {
        EXPECT_TRUE(secure(a.source)) << a.bundleId << ": " << a.source;
        if (a.page) {
            EXPECT_TRUE(secure(*a.page)) << a.bundleId << ": " << *a.page;
        }
    }
}

TEST(ShippedKnown, YearsAndEdition) {
    const Known& k = shipped();
    EXPECT_GT(k.oldAfterYears, 0);
    EXPECT_EQ(k.edition(), 0);  // the shipped list reads "Built in"
    for (const auto& [key, year] : k.sdkYears) {
        const bool macOS10 = key.starts_with("10.") && key.size() > 3;
        const bool major = !key.empty() && key.find('.') == std::string::npos;
        EXPECT_TRUE(macOS10 || major) << key;
        EXPECT_GE(year, 2001) << key;
    }
    EXPECT_EQ(k.sdkYear("10.15.7"), 2019);
    EXPECT_EQ(k.sdkYear("11.0"), 2020);
    EXPECT_EQ(k.sdkYear("26.0"), 2025);
}

// MARK: every sentence true, on every kind of Mac

// An add-on judged addOnStops may be Intel-only in part: its sentence and label must not say the whole of it
// is made only for Intel processors, since the models note beside it may say the others run natively.
TEST(ShippedKnown, APartlyIntelAddOnIsNotCalledIntelOnly) {
    const std::string p = "/Library/Printers/Zeta/";
    auto printer = addOnOf(AddOnKind::printer, p + "Zeta One",
                           {{p + "Zeta One/filter", kArm},
                            {p + "Zeta Two/filter", kIntel},
                            {p + "Zeta Three/filter", kUniversal}});
    printer.includes = {"Zeta One", "Zeta Two", "Zeta Three"};
    const auto scanner = addOnOf(AddOnKind::scanner, "/Library/Image Capture/Devices/Scan.app",
                                 {{"/x/Scan", kUniversal}, {"/x/libold.dylib", kIntel}});
    const auto plugIn = addOnOf(AddOnKind::audioUnit, "/Library/Audio/Plug-Ins/Components/Verb.component",
                                {{"/x/Verb", kUniversal}, {"/x/Helper", kIntel}});
    for (const AddOnRecord* record : std::initializer_list<const AddOnRecord*>{&printer, &scanner, &plugIn}) {
        const Assessment a = judge(false).assess(*record);
        SCOPED_TRACE(record->name + ": " + a.sentence);
        ASSERT_EQ(a.verdict, VerdictID::addOnStops);
        const std::string noun = shipped().addOn(record->kind).noun;
        EXPECT_EQ(a.sentence.find(noun + " is made only for"), std::string::npos);
        EXPECT_EQ(a.sentence.find("so it works only through Rosetta"), std::string::npos);
        EXPECT_EQ(a.laneNote.find("This " + noun + " stops"), std::string::npos) << a.laneNote;
        // "WON’T WORK" would be false of a plug-in that only loses a helper; the printer and scanner labels
        // are the program's own.
        if (record == &plugIn) {
            EXPECT_EQ(a.label.find("WON’T WORK"), std::string::npos) << a.label;
        }
    }
    const Assessment zeta = judge(false).assess(printer);
    EXPECT_NE(std::find(zeta.notes.begin(), zeta.notes.end(),
                        "Only the driver for Zeta Two is made only for Intel processors; the others run "
                        "natively."),
              zeta.notes.end());
}

// Place words come as a bare noun phrase ("the disk Backup", "Downloads", "your Desktop"), so no preposition
// can stand before them that suits them all.
TEST(ShippedKnown, TheCopiesNoteReadsRightForEveryPlaceWord) {
    const std::string home = "/Users/ann";
    const std::vector<std::string> paths = {home + "/Library/Application Support/Foo.app",
                                            home + "/Downloads/Foo.app",
                                            home + "/Desktop/Foo.app",
                                            home + "/Documents/Foo.app",
                                            home + "/Applications/Foo.app",
                                            "/Volumes/Backup/Apps/Foo.app",
                                            "/Volumes/",
                                            "/Applications/Foo.app",
                                            "/Foo.app",
                                            "/opt/Old versions/Foo.app"};
    const std::regex preposition(R"((^|\s)(in|on|at|inside|from|to)$)", std::regex::icase);
    for (const auto& path : paths) {
        const std::string place = CopyLocation::place(path, home);
        for (const auto& [version, other] :
             {std::pair<std::string, std::string>{"2.0", "1.9"}, {"this one", "another"}}) {
            const std::string note = Known::fill(
                shipped().note("copies"), {{"version", version}, {"otherVersion", other}, {"there", place}});
            SCOPED_TRACE(path + " gives “" + place + "”: " + note);
            const auto at = note.find(place);
            ASSERT_NE(at, std::string::npos);
            std::string before = note.substr(0, at);
            while (!before.empty() && before.back() == ' ') before.pop_back();
            EXPECT_FALSE(std::regex_search(before, preposition));
            EXPECT_EQ(note.find("  "), std::string::npos);
        }
    }
}

InventoryResult resultOf(int native, int needing, int addOnsNeeding, bool appleSilicon) {
    InventoryResult r;
    r.isAppleSilicon = appleSilicon;
    for (int i = 0; i < native + needing; ++i) {
        AppItem item;
        item.record.bundleID = "com.example." + std::to_string(i);
        item.assessment.verdict = i < native ? VerdictID::native : VerdictID::wontOpen;
        item.assessment.level = i < native ? Level::fine : Level::needsYou;
        r.apps.push_back(item);
    }
    for (int i = 0; i < addOnsNeeding; ++i) {
        AddOnItem item;
        item.assessment.verdict = VerdictID::addOnStops;
        item.assessment.level = Level::needsYou;
        r.addOns.push_back(item);
    }
    return r;
}

// The answer at small counts on both kinds of Mac: no "1 apps", no "none of your 0", no all-clear when
// nothing was found, and on an Intel Mac no claim that every app runs natively.
TEST(ShippedKnown, TheAnswerReadsRightAtSmallCounts) {
    const std::regex wrong(R"(\b1 apps\b|\b0 apps\b|of your [01]\b|\b1 of \d+ apps run\b|\b1 things\b)");
    for (bool appleSilicon : {true, false}) {
        for (int native = 0; native <= 2; ++native) {
            for (int needing = 0; needing + native <= 2; ++needing) {
                for (int addOns = 0; addOns <= 1; ++addOns) {
                    const auto r = resultOf(native, needing, addOns, appleSilicon);
                    const std::string answer = Inventory::answer(r, shipped());
                    SCOPED_TRACE(std::to_string(native) + " native, " + std::to_string(needing) +
                                 " needing, " + std::to_string(addOns) + " add-ons, " +
                                 (appleSilicon ? "Apple silicon: " : "Intel: ") + answer);
                    EXPECT_FALSE(std::regex_search(answer, wrong));
                    EXPECT_EQ(answer.find("{"), std::string::npos);
                    if (r.apps.empty() && r.addOns.empty()) {
                        EXPECT_EQ(answer, shipped().answer("nothingFound"));
                        EXPECT_EQ(answer.find("Nothing needs you"), std::string::npos);
                    } else if (!appleSilicon) {
                        EXPECT_EQ(answer.find("apps run natively"), std::string::npos);
                    } else if (r.needsYou() == 0) {
                        EXPECT_TRUE(answer.starts_with("Nothing needs you")) << answer;
                    } else {
                        EXPECT_EQ(answer.find("Nothing needs you"), std::string::npos);
                    }
                }
            }
        }
    }
}

// An Intel Mac never runs macOS 27, and it runs 32-bit and PowerPC apps no more than Apple silicon does: what
// it shows of the native row, the native lane and the Intel-Mac note must be true there as well.
TEST(ShippedKnown, TextsShownOnAnIntelMacAreTrueThere) {
    const std::vector<std::string> falseOnIntel = {"eeps working after macOS 27",
                                                   "runs natively on Apple silicon", "its apps run natively",
                                                   "runs natively here"};
    auto check = [&](const std::string& where, const std::string& text) {
        for (const auto& claim : falseOnIntel)
            EXPECT_EQ(text.find(claim), std::string::npos) << where << ": " << text;
    };
    check("answer intelMac", shipped().answer("intelMac"));
    const Part loginItem{"Contents/Library/LoginItems/H.app/Contents/MacOS/H", PartKind::loginItem, kIntel,
                         false};
    const std::vector<AppRecord> apps = {appOf("Intel", kIntel), appOf("Universal", kUniversal),
                                         appOf("Parts", kUniversal, {loginItem}), appOf("Arm", kArm)};
    for (const auto& r : apps) {
        const Assessment a = judge(true).assess(r, std::nullopt);
        // An app made only for Apple silicon is the one that does not open there.
        EXPECT_EQ(a.verdict, r.name == "Arm" ? VerdictID::wontOpen : VerdictID::native) << r.name;
        check(r.name + " sentence", a.sentence);
        check(r.name + " lane", a.laneNote);
        check(r.name + " label", a.label);
    }
    const Assessment printer =
        judge(true).assess(addOnOf(AddOnKind::printer, "/Library/Printers/P", {{"/f", kIntel}}));
    check("printer sentence", printer.sentence);
    check("printer lane", printer.laneNote);
}

// For an app whose parts stop, the app itself already runs natively: the step asks whether its parts do.
TEST(ShippedKnown, TheReadAgainStepFitsAppsWhosePartsStop) {
    const Part loginItem{"Contents/Library/LoginItems/H.app/Contents/MacOS/H", PartKind::loginItem, kIntel,
                         false};
    const Assessment a = judge(false).assess(appOf("Fieldnote", kUniversal, {loginItem}), std::nullopt);
    ASSERT_EQ(a.verdict, VerdictID::partsStop);
    ASSERT_EQ(a.steps.size(), 2u);
    EXPECT_EQ(a.steps[1], shipped().step("readAgain"));
    EXPECT_EQ(a.steps[1].find("whether it now runs natively"), std::string::npos) << a.steps[1];
}

// "nowNeedsYou" takes a lane note without its last mark: every lane of a verdict that needs the user must
// fit, with no capital letter straight after a colon.
TEST(ShippedKnown, ChangeLinesTakeEveryLaneThatNeedsYou) {
    const std::regex capitalAfterColon(R"(:\s+[A-Z])");
    for (const char* id : {"partsStop", "partsStopOne", "wontOpen", "game", "addOnStops"}) {
        std::string lane =
            Known::fill(shipped().lane(id), {{"parts", "login item"}, {"noun", "printer driver"}});
        lane.pop_back();
        const std::string line = shipped().change("nowNeedsYou", {{"name", "Plain"}, {"needs", lane}});
        EXPECT_FALSE(std::regex_search(line, capitalAfterColon)) << id << ": " << line;
        EXPECT_TRUE(line.starts_with("Plain ")) << line;
    }
}

// The two quoted sources hold only words checked against the pages, and say when.
TEST(ShippedKnown, QuotedSourcesHoldOnlySureWords) {
    const std::string developerPage =
        "Rosetta was designed to make the transition to Apple silicon easier, and will be available through "
        "macOS 27 — as a general-purpose tool for Intel apps to help developers complete the migration of "
        "their "
        "apps. Beyond this timeframe, we will keep a subset of Rosetta functionality aimed at supporting "
        "older "
        "unmaintained gaming titles, that rely on Intel-based frameworks.";
    const Known& k = shipped();
    std::map<std::string, Known::Source> byId;
    for (const auto& source : k.sources) byId.emplace(source.id, source);
    ASSERT_TRUE(byId.contains("apple-dev-rosetta"));
    ASSERT_TRUE(byId.contains("apple-support-102527"));
    const auto& dev = byId.at("apple-dev-rosetta");
    std::string quote = dev.quote;
    if (quote.starts_with("…")) quote.erase(0, std::string("…").size());
    EXPECT_NE(developerPage.find(quote), std::string::npos) << quote;
    // Only the support page's title is sure.
    const auto& support = byId.at("apple-support-102527");
    EXPECT_EQ(support.quote, support.title);
    for (const auto& source : {dev, support}) EXPECT_EQ(source.fetched, "December 2026") << source.id;
    // Apple's line quotes the developer page word for word.
    const auto open = k.appleLine.find("“"), close = k.appleLine.find("”");
    ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
    std::string inner =
        k.appleLine.substr(open + std::string("“").size(), close - open - std::string("“").size());
    if (inner.ends_with(".")) inner.pop_back();
    EXPECT_NE(developerPage.find(inner), std::string::npos) << inner;
}

// Every maker and app row names its page in resources/known-sources.md, with the row's source address.
TEST(ShippedKnown, EveryMakerAndAppRowIsBacked) {
    const std::string notes = resourceBytes("known-sources.md");
    ASSERT_FALSE(notes.empty());
    auto section = [&](const std::string& heading) -> std::string {
        const auto at = notes.find("\n### " + heading + "\n");
        if (at == std::string::npos) return {};
        const auto end = notes.find("\n### ", at + 1);
        return notes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    for (const auto& v : shipped().vendors) {
        const std::string text = section("vendor " + v.id);
        ASSERT_FALSE(text.empty()) << "no section for vendor " << v.id;
        EXPECT_NE(text.find(v.source), std::string::npos) << v.id;
        EXPECT_NE(text.find(v.page), std::string::npos) << v.id;
        for (const auto& piece : v.match.pathContains)
            EXPECT_NE(text.find(piece), std::string::npos) << piece;
        for (const auto& prefix : v.match.bundleIdPrefix)
            EXPECT_NE(text.find(prefix), std::string::npos) << prefix;
    }
    for (const auto& a : shipped().apps) {
        const std::string text = section("app " + a.bundleId);
        ASSERT_FALSE(text.empty()) << "no section for app " << a.bundleId;
        EXPECT_NE(text.find(a.source), std::string::npos) << a.bundleId;
        if (a.page) {
            EXPECT_NE(text.find(*a.page), std::string::npos) << a.bundleId;
        }
        if (a.nativeSince) {
            EXPECT_NE(text.find(*a.nativeSince), std::string::npos) << a.bundleId;
        }
    }
}

// Lookups answer the first row that matches, so a second row for the same maker or app, or a maker whose
// texts an earlier maker already claims, is never used; a maker without match texts recognises nothing.
TEST(ShippedKnown, EveryMakerAndAppRowCanBeReached) {
    const Known& k = shipped();
    std::set<std::string> vendorIds, bundleIds;
    for (const auto& v : k.vendors) {
        EXPECT_TRUE(vendorIds.insert(v.id).second) << "vendor " << v.id << " is listed twice";
        EXPECT_FALSE(v.match.pathContains.empty() && v.match.bundleIdPrefix.empty()) << v.id;
        for (const auto& piece : v.match.pathContains) {
            ASSERT_FALSE(piece.empty()) << v.id;
            const auto found = k.vendor("/Volumes/Mac" + piece + "Tool", std::nullopt);
            EXPECT_EQ(found ? found->id : "", v.id) << piece;
        }
        for (const auto& prefix : v.match.bundleIdPrefix) {
            ASSERT_FALSE(prefix.empty()) << v.id;
            const auto found = k.vendor("/Applications/Plain.app", prefix + "Plain");
            EXPECT_EQ(found ? found->id : "", v.id) << prefix;
        }
    }
    for (const auto& a : k.apps)
        EXPECT_TRUE(bundleIds.insert(a.bundleId).second) << "app " << a.bundleId << " is listed twice";
}

// Once the build has placed the resource bundle beside the test program, the process-wide list is this file.
TEST(ShippedKnown, BundledIsTheShippedList) {
    if (!Known::findBundle(Known::bundleFolders()))
        GTEST_SKIP() << "no resource bundle beside the test program";
    EXPECT_EQ(Known::bundled(), shipped());
}

}  // namespace
}  // namespace ostrelle
