// The shipped knowledge list, resources/Known.json, against the rules the program relies on.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/Known.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {
namespace {

std::string shippedBytes() {
    std::ifstream in(std::filesystem::path(OSTRELLE_FIXTURES) / ".." / ".." / "resources" / "Known.json",
                     std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const Known& shipped() {
    static const Known known = [] {
        auto decoded = Known::decode(shippedBytes());
        if (!decoded) ADD_FAILURE() << "resources/Known.json does not decode";
        return decoded.value_or(Known{});
    }();
    return known;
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
        const bool appOnly = v.id == "partsStop" || v.id == "wontOpen" || v.id == "game";
        const bool addOnOnly = v.id == "addOnStops";
        const Keys both = {"name"};
        out.push_back({"verdict " + v.id + " sentence", v.sentence,
                       appOnly     ? kAppPath
                       : addOnOnly ? kAddOnPath
                                   : both});
        out.push_back({"verdict " + v.id + " label", v.label, appOnly ? kAppPath : Keys{}});
    }
    const std::map<std::string, Keys> notes = {{"intelMacItem", {}},
                                               {"runningNow", {}},
                                               {"runningNowUniversal", {}},
                                               {"nativeVersionKnown", {"name", "version"}},
                                               {"separateDownload", {"name"}},
                                               {"old", {"built", "sdk"}},
                                               {"copies", {"version", "otherVersion", "there"}},
                                               {"devBuilds", {"builds", "name"}}};
    for (const auto& [id, keys] : notes) out.push_back({"note " + id, k.note(id), keys});
    const std::map<std::string, Keys> answers = {{"intelMac", {}},
                                                 {"some", {"keep", "total", "needs"}},
                                                 {"appsFineAddOns", {"total", "needs"}},
                                                 {"allFine", {"total"}},
                                                 {"noRosetta", {}}};
    for (const auto& [id, keys] : answers) out.push_back({"answer " + id, k.answer(id), keys});
    const std::map<std::string, Keys> steps = {
        {"appStore", {}},    {"checkForUpdates", {"name"}}, {"readAgain", {}},  {"stayOn27", {}},
        {"keepOrTrash", {}}, {"makerDriver", {}},           {"makerUpdate", {}}};
    for (const auto& [id, keys] : steps) out.push_back({"step " + id, k.step(id), keys});
    const std::map<std::string, Keys> lanes = {
        {"native", {}},          {"partsStop", {"parts"}}, {"partsStopOne", {"parts"}},
        {"wontOpen", {"parts"}}, {"game", {"parts"}},      {"addOnStops", {"noun"}},
        {"alreadyDead", {}},     {"cantTell", {}},         {"kextIntel", {}}};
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

// Once the build has placed the resource bundle beside the test program, the process-wide list is this file.
TEST(ShippedKnown, BundledIsTheShippedList) {
    if (!Known::findBundle(Known::bundleFolders()))
        GTEST_SKIP() << "no resource bundle beside the test program";
    EXPECT_EQ(Known::bundled(), shipped());
}

}  // namespace
}  // namespace ostrelle
