/*
 * Tests how the list of known texts and rows is decoded from JSON, searched, and found and loaded
 * from a bundle folder. The decoding and identifier tests edit a parsed copy of one complete
 * fixture, write it out again and pass the text to Known::decode, so a single difference decides
 * the outcome. Lookup tests that need special rows fill a Known by hand instead and skip decoding.
 * The loading tests lay out bundle folders in a TempTree and hand their host paths to Known, whose
 * load step joins the folder search, the decoder and the identifier check. Each test builds its
 * own data, so they need no order among themselves.
 */
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "engine/Known.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using test::TempTree;

// A list holding every identifier the program asks for, with texts that show their placeholders.
Json completeDocument() {
    // The fixture is parsed again on each call, so a test may edit its copy without touching
    // another's. Json::parse throws on malformed text, so a damaged fixture stops the test here.
    return Json::parse(test::fixtureBytes("known/complete.json"));
}

// Dereferences the result without a check, so the fixture must decode;
// CompleteListDecodesEverySection asserts that for the same bytes.
Known completeList() {
    return *Known::decode(test::fixtureBytes("known/complete.json"));
}

// Goes back through text instead of handing over the Json value, so an edited document takes the
// same path through the parser as the bytes of a file.
std::optional<Known> decoded(const Json& doc) {
    return Known::decode(doc.dump());
}

// ---- Decoding ---------------------------------------------------------------------------------------------

TEST(KnownDecoding, CompleteListDecodesEverySection) {
    auto known = Known::decode(test::fixtureBytes("known/complete.json"));
    ASSERT_TRUE(known);
    EXPECT_EQ(known->sources.size(), 2u);
    EXPECT_EQ(known->sources[1].url, "https://example.com/apple-dev-rosetta");
    EXPECT_EQ(known->appleLine, "apple line");
    // These sizes belong to the fixture. EveryAskedForIdentifierIsChecked adds up the same 2, 15
    // and 11, so a row added to the fixture needs both places changed.
    EXPECT_EQ(known->parts.size(), 15u);
    EXPECT_EQ(known->addOns.size(), 11u);
    EXPECT_EQ(known->verdicts[1].label, "LABEL PARTSSTOP {count} PARTS");
    EXPECT_EQ(known->verdicts[1].rule, "rule partsStop");
    EXPECT_EQ(known->sdkYears.at("10.15"), 2019);
    EXPECT_EQ(known->oldAfterYears, 6);
    // The fixture gives no serial: the field stays empty, while edition() turns that absence into
    // 0.
    EXPECT_FALSE(known->serial);
    EXPECT_EQ(known->edition(), 0);
    EXPECT_FALSE(known->published);
}

TEST(KnownDecoding, OptionalFieldsAndNestedRows) {
    Json doc = completeDocument();
    doc["serial"] = 12;
    doc["published"] = "2026-11-01T09:00:00Z";
    doc["parts"][0]["group"] = "app";
    // The first vendor fills both lists of its match and the second has an empty match object.
    // Lists left out of a match decode as empty vectors, whereas a missing match is refused in the
    // schema test below.
    doc["vendors"] = Json::parse(R"([
        {"id": "acme", "name": "Acme", "page": "https://acme.example/", "source": "https://acme.example/s",
         "kinds": ["printers"], "match": {"pathContains": ["Acme"], "bundleIdPrefix": ["com.acme."]}},
        {"id": "bare", "name": "Bare", "page": "https://bare.example/", "source": "https://bare.example/",
         "kinds": [], "match": {}}])");
    // The second app gives only the three required keys, so its page and separateDownloads must
    // come out as absent and not make the row fail.
    doc["apps"] = Json::parse(R"([
        {"bundleId": "com.acme.writer", "name": "Writer", "nativeSince": "5.1", "page": "https://acme.example/w",
         "source": "https://acme.example/w/notes", "separateDownloads": true},
        {"bundleId": "com.acme.other", "name": "Other", "source": "https://acme.example/o"}])");
    auto known = decoded(doc);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->edition(), 12);
    EXPECT_EQ(known->published, "2026-11-01T09:00:00Z");
    EXPECT_EQ(known->parts[0].group, "app");
    EXPECT_FALSE(known->parts[1].group);
    ASSERT_EQ(known->vendors.size(), 2u);
    EXPECT_EQ(known->vendors[0].match.bundleIdPrefix, std::vector<std::string>{"com.acme."});
    EXPECT_TRUE(known->vendors[1].match.pathContains.empty());
    EXPECT_TRUE(known->vendors[1].match.bundleIdPrefix.empty());
    ASSERT_EQ(known->apps.size(), 2u);
    EXPECT_EQ(known->apps[0].nativeSince, "5.1");
    EXPECT_EQ(known->apps[0].separateDownloads, true);
    EXPECT_FALSE(known->apps[1].page);
    EXPECT_FALSE(known->apps[1].separateDownloads);
}

// Each case makes one edit to the complete document and compares only whether decoding gives a
// value. The table runs from edits that are tolerated, through required keys taken away, to values
// of the wrong type.
TEST(KnownDecoding, SchemaIsStrictAboutRequiredKeysAndTypes) {
    // The smallest rows that decode. The cases use them as a base, so a refusal comes from the
    // edit and not from another gap in the row.
    const Json app = Json::parse(R"({"bundleId": "com.a", "name": "A", "source": "https://a.example/"})");
    const Json vendor = Json::parse(
        R"({"id": "v", "name": "V", "page": "https://v.example/", "source": "https://v.example/", "kinds": [],
            "match": {}})");
    // Writing through a JSON pointer creates a key that is absent, so the same helper adds
    // "/comment" and overwrites "/serial". The closure copies its captures because it runs later,
    // from the table, when the helper's parameters are gone.
    auto set = [](const char* pointer, Json value) {
        return [=](Json& doc) { doc[Json::json_pointer(pointer)] = value; };
    };
    // Parent and key are separate because the key is erased from the object that holds it:
    // erase("/addOns/2", "stops") leaves the rest of that row in place. Setting the key to null
    // would test something else, since a null serial still decodes.
    auto erase = [](const char* parent, const char* key) {
        return [=](Json& doc) { doc[Json::json_pointer(parent)].erase(key); };
    };
    // The change is applied to a copy of the row and not to the document, so its pointers start at
    // the row: set("/separateDownloads", 1) edits the app itself. The one-row list then replaces
    // the whole "apps" section.
    auto withApp = [&](std::function<void(Json&)> change) {
        return [=](Json& doc) {
            Json row = app;
            change(row);
            doc["apps"] = Json::array({row});
        };
    };
    // Does for "vendors" what withApp does for "apps". A pointer such as "/match/pathContains"
    // reaches into the row's empty match object and adds the list there.
    auto withVendor = [&](std::function<void(Json&)> change) {
        return [=](Json& doc) {
            Json row = vendor;
            change(row);
            doc["vendors"] = Json::array({row});
        };
    };
    // The rules behind the rows: unknown keys are ignored, a verdict's level may be any text, and
    // null counts as absent for the optional serial but is refused for the required appleLine.
    // Numbers must be whole and fit a signed 64-bit integer: 6.0 is written out with its fraction
    // and read back as floating point, and 1 << 63 is one more than the largest signed value, so
    // both are refused.
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool decodes;
    } cases[] = {
        {"extra top-level key", set("/comment", "for authors"), true},
        {"extra key in a row", set("/notes/0/extra", 1), true},
        {"extra key in a match", withVendor(set("/match/extra", true)), true},
        {"verdict level capitalised", set("/verdicts/0/level", "Fine"), true},
        {"verdict level empty", set("/verdicts/0/level", ""), true},
        {"empty sections", [](Json& doc) { doc["notes"] = Json::array(); }, true},
        {"serial null", set("/serial", nullptr), true},
        {"separateDownloads true", withApp(set("/separateDownloads", true)), true},
        {"only pathContains", withVendor(set("/match/pathContains", Json::array({"x"}))), true},

        {"oldAfterYears missing", erase("", "oldAfterYears"), false},
        {"appleLine missing", erase("", "appleLine"), false},
        {"vendors missing", erase("", "vendors"), false},
        {"apps missing", erase("", "apps"), false},
        {"sdkYears missing", erase("", "sdkYears"), false},
        {"source quote missing", erase("/sources/0", "quote"), false},
        {"verdict rule missing", erase("/verdicts/3", "rule"), false},
        {"kind stops missing", erase("/addOns/2", "stops"), false},
        {"step text missing", erase("/steps/0", "text"), false},
        {"line sentence missing", erase("/lanes/4", "sentence"), false},
        {"vendor kinds missing", withVendor([](Json& row) { row.erase("kinds"); }), false},
        {"vendor match missing", withVendor([](Json& row) { row.erase("match"); }), false},
        {"app source missing", withApp([](Json& row) { row.erase("source"); }), false},

        {"separateDownloads as text", withApp(set("/separateDownloads", "true")), false},
        {"separateDownloads as number", withApp(set("/separateDownloads", 1)), false},
        {"oldAfterYears as text", set("/oldAfterYears", "6"), false},
        {"oldAfterYears as fraction", set("/oldAfterYears", 6.0), false},
        {"oldAfterYears as flag", set("/oldAfterYears", true), false},
        {"oldAfterYears beyond 64 bits", set("/oldAfterYears", std::uint64_t{1} << 63), false},
        {"serial as text", set("/serial", "3"), false},
        {"sdk year as text", set("/sdkYears/11", "2020"), false},
        {"sdkYears as list", set("/sdkYears", Json::array({2020})), false},
        {"appleLine null", set("/appleLine", nullptr), false},
        {"note id as number", set("/notes/0/id", 7), false},
        {"verdict level as number", set("/verdicts/0/level", 1), false},
        {"group as number", set("/parts/0/group", 5), false},
        {"published as number", set("/published", 2026), false},
        {"notes as object", set("/notes", Json::object()), false},
        {"row that is not an object", set("/steps/0", "appStore"), false},
        {"pathContains as text", withVendor(set("/match/pathContains", "Acme")), false},
        {"kinds holding a number", withVendor(set("/kinds", Json::array({1}))), false},
    };
    // Each case starts from a fresh document, otherwise the edits would pile up and a later
    // refusal could come from an earlier row.
    for (const auto& c : cases) {
        Json doc = completeDocument();
        c.change(doc);
        EXPECT_EQ(decoded(doc).has_value(), c.decodes) << c.what;
    }
}

TEST(KnownDecoding, NotAListDocument) {
    // The texts fail at different stages: some are not complete JSON, "[]" and "null" are valid
    // JSON with the wrong outer type, and "{}" is an object without the required sections.
    for (const char* text : {"", "[]", "null", "{}", "{\"sources\": []", "not json"})
        EXPECT_FALSE(Known::decode(text)) << text;
    // A second value after a valid list must spoil it. A decoder that stopped at the end of the
    // first value would accept this text.
    std::string trailing = test::fixtureBytes("known/complete.json") + " {}";
    EXPECT_FALSE(Known::decode(trailing));
}

// ---- Identifiers the program asks for ---------------------------------------------------------------------

TEST(KnownIdentifiers, CompleteListLacksNothing) {
    // Compared with an empty vector, not tested with empty(), so a failure prints the identifiers
    // that are lacking.
    EXPECT_EQ(Known::missingIdentifiers(completeList()), std::vector<std::string>{});
}

// The fixture holds exactly the identifiers the program asks for: removing any one of them is noticed.
TEST(KnownIdentifiers, EveryAskedForIdentifierIsChecked) {
    const Json doc = completeDocument();
    int checked = 0;
    // The section's key is also the first half of the reported name, as in "lanes/native", so the
    // loop can build the expected text from it.
    for (const char* section :
         {"sources", "parts", "addOns", "verdicts", "notes", "answers", "steps", "lanes", "changes"}) {
        // Row i is erased from a new copy each round, so the indexes into doc stay valid and just
        // one row is lacking at a time.
        for (std::size_t i = 0; i < doc[section].size(); ++i) {
            Json changed = doc;
            const std::string id = changed[section][i]["id"];
            changed[section].erase(i);
            auto known = decoded(changed);
            // Decoding does not look at which identifiers are present, so a list short of one row
            // still decodes; the gap is reported by missingIdentifiers.
            ASSERT_TRUE(known);
            // An exact match on one entry shows two things: the removed identifier is asked for,
            // and no second row in the fixture carried it, since that row would have hidden the
            // loss.
            EXPECT_EQ(Known::missingIdentifiers(*known),
                      std::vector<std::string>{std::string(section) + "/" + id});
            ++checked;
        }
    }
    // One term for each section in the loop's order, 96 in all. Without this count a section that
    // was empty in the fixture would pass with no round run.
    EXPECT_EQ(checked, 2 + 15 + 11 + 14 + 22 + 7 + 10 + 12 + 3);
}

TEST(KnownIdentifiers, IdentifiersCompareCaseSensitively) {
    Json doc = completeDocument();
    // The row is still there, but "Native" does not stand in for "native". The unknown spelling
    // itself is not reported, only the one that is lacking.
    doc["lanes"][0]["id"] = "Native";
    auto known = decoded(doc);
    ASSERT_TRUE(known);
    EXPECT_EQ(Known::missingIdentifiers(*known), std::vector<std::string>{"lanes/native"});
}

// ---- Lookups ----------------------------------------------------------------------------------------------

TEST(KnownLookups, ByIdentifier) {
    const Known known = completeList();
    EXPECT_EQ(known.note("runningNow"), "note runningNow");
    // Sentences come back with their placeholders unfilled; of the lookups here only change()
    // takes values and fills them in.
    EXPECT_EQ(known.lane("partsStopOne"), "lane partsStopOne {parts}.");
    EXPECT_EQ(known.answer("allFine"), "answer allFine {total}");
    EXPECT_EQ(known.step("checkForUpdates"), "step checkForUpdates {name}");
    EXPECT_EQ(known.verdict("game").label, "LABEL GAME");
    EXPECT_EQ(known.verdict("alreadyDead").level, "quiet");
    EXPECT_EQ(known.addOn(AddOnKind::audioDriver).noun, "noun audioDriver");
    EXPECT_EQ(known.addOn(AddOnKind::inputMethod).stops, "stops inputMethod");
    EXPECT_EQ(known.change("nowNative", {{"name", "Copperleaf"}, {"version", "1.9"}}),
              "change nowNative Copperleaf 1.9");
    // With no value for its placeholder the sentence keeps the space before it and puts nothing in
    // its place.
    EXPECT_EQ(known.change("gone", {}), "change gone ");
}

// Duplicates are added on both sides of the fixture's rows: one put at the end must lose to the
// fixture's row, and one put at the front must win over it. Testing one side alone would not tell
// "first wins" from "the fixture's row wins".
TEST(KnownLookups, FirstRowWins) {
    Json doc = completeDocument();
    doc["notes"].push_back({{"id", "old"}, {"sentence", "later old"}});
    // Json is named here so that the braces make one object; a bare braced list could be taken as
    // several elements to insert.
    doc["notes"].insert(doc["notes"].begin(), Json{{"id", "copies"}, {"sentence", "earlier copies"}});
    doc["verdicts"].push_back(
        {{"id", "native"}, {"label", "LATER"}, {"level", "quiet"}, {"sentence", ""}, {"rule", ""}});
    doc["addOns"].insert(doc["addOns"].begin(),
                         Json{{"id", "printer"}, {"noun", "first printer"}, {"stops", ""}});
    doc["changes"].push_back({{"id", "gone"}, {"sentence", "later gone"}});
    auto known = decoded(doc);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->note("old"), "Built in {built} against {sdk}.");
    EXPECT_EQ(known->note("copies"), "earlier copies");
    EXPECT_EQ(known->verdict("native").label, "LABEL NATIVE");
    EXPECT_EQ(known->addOn(AddOnKind::printer).noun, "first printer");
    EXPECT_EQ(known->change("gone", {{"name", "X"}}), "change gone X");
}

// A list made by hand (a test's, or one that skipped the check) answers a missing identifier with nothing.
TEST(KnownLookups, MissingIdentifierGivesEmptyAnswers) {
    // A default Known has no rows at all, so each lookup must fall back to an empty text or a
    // default row, without throwing.
    const Known empty;
    EXPECT_EQ(empty.note("old"), "");
    EXPECT_EQ(empty.lane("native"), "");
    EXPECT_EQ(empty.answer("noRosetta"), "");
    EXPECT_EQ(empty.step("appStore"), "");
    EXPECT_EQ(empty.verdict("native"), Known::Verdict{});
    EXPECT_EQ(empty.addOn(AddOnKind::printer), Known::Kind{});
    EXPECT_EQ(empty.change("gone", {{"name", "X"}}), "");
    // A full list answers in the same way when only the case of the identifier differs.
    EXPECT_EQ(completeList().note("Old"), "");
}

TEST(KnownLookups, AppByBundleIdentifier) {
    Known known;
    // The first row has an empty identifier, to tell "no identifier" from "an empty one":
    // std::nullopt finds nothing, while an empty string is compared like any other text and finds
    // "Nameless". The two "com.acme.writer" rows show that the earlier one is returned.
    known.apps = {{"", "Nameless", {}, {}, "https://a.example/", {}},
                  {"com.acme.writer", "Writer", "5.1", {}, "https://a.example/1", {}},
                  {"com.acme.writer", "Writer again", {}, {}, "https://a.example/2", {}}};
    EXPECT_FALSE(known.app(std::nullopt));
    ASSERT_TRUE(known.app(std::string()));
    EXPECT_EQ(known.app(std::string())->name, "Nameless");
    ASSERT_TRUE(known.app("com.acme.writer"));
    EXPECT_EQ(known.app("com.acme.writer")->name, "Writer");
    EXPECT_FALSE(known.app("com.acme.Writer"));
    // Identifiers are compared whole, so the beginning of a row's identifier does not find it.
    EXPECT_FALSE(known.app("com.acme"));
}

TEST(KnownLookups, VendorForPathAndBundleIdentifier) {
    // Fills only the identifier and the two match lists, which are all the search and the checks
    // below need.
    auto maker = [](std::string id, std::vector<std::string> paths, std::vector<std::string> prefixes) {
        Known::Vendor v;
        v.id = std::move(id);
        v.match.pathContains = std::move(paths);
        v.match.bundleIdPrefix = std::move(prefixes);
        return v;
    };
    Known known;
    // The order is part of the test. "prefixOnly" stands before "ridgeway", so it can win by
    // prefix over a later path match, and "empty" stands before "acme", so an empty text that
    // matched everything would take the cases expected for "acme".
    known.vendors = {
        maker("prefixOnly", {}, {"com.ridgeway."}),
        maker("ridgeway", {"ridgeway"}, {}),
        maker("umlaut", {"Öland Audio"}, {}),
        maker("empty", {""}, {""}),
        maker("acme", {"/Library/Printers/Acme"}, {"com.acme."}),
    };
    const std::optional<std::string> none;
    // The two "Öland" rows need case folding beyond ASCII, since "Ö" and "ö" are different bytes
    // in UTF-8. For "/Applications/Acme.app" the path text does not match, and the vendor is found
    // by its "com.acme." prefix.
    struct Case {
        const char* path;
        std::optional<std::string> bundleID;
        const char* expected;  // nullptr: no maker
    } cases[] = {
        {"/Library/Printers/RIDGEWAY/Filter", none, "ridgeway"},          // path text ignores case
        {"/Applications/Label.app", "com.ridgeway.label", "prefixOnly"},  // earlier vendor by prefix wins...
        {"/Applications/Ridgeway.app", "com.ridgeway.label",
         "prefixOnly"},                                              // ...even over a later path match
        {"/Applications/Label.app", "com.Ridgeway.label", nullptr},  // prefixes compare exactly
        {"/Applications/Label.app", "com.ridgeway", nullptr},        // a prefix longer than the identifier
        {"/Library/Audio/Plug-Ins/HAL/ÖLAND AUDIO.driver", none, "umlaut"},
        {"/Library/Audio/Plug-Ins/HAL/öland audio.driver", none, "umlaut"},
        {"/Library/Printers/acme/x", none, "acme"},
        {"/Applications/Acme.app", "com.acme.paint", "acme"},
        {"/Library/PrivilegedHelperTools/com.acme.helper", none, nullptr},  // add-ons: paths only
        {"/Library/Printers/Other", none, nullptr},                         // empty texts never match
        {"", "anything", nullptr},
    };
    for (const auto& c : cases) {
        auto vendor = known.vendor(c.path, c.bundleID);
        if (c.expected == nullptr) {
            // The message is built only when the expectation fails, which is when vendor holds a
            // value to dereference.
            EXPECT_FALSE(vendor) << c.path << " is " << vendor->id;
        } else {
            // Stops the test when nothing was found, because the next line dereferences the
            // result.
            ASSERT_TRUE(vendor) << c.path;
            EXPECT_EQ(vendor->id, c.expected) << c.path;
        }
    }
}

TEST(KnownLookups, SdkYear) {
    Known known;
    // The plain "10" entry is there to show that "10.9" does not fall back to it. For 10 the
    // second number is part of the key, so "10.15.7" is looked up as "10.15", while from 11 on the
    // first number is enough and "14.2" gives the year of "14". Empty pieces between dots are
    // dropped: "..11" is read as "11", and "10." as "10".
    known.sdkYears = {{"10", 1999}, {"10.15", 2019}, {"11", 2020}, {"14", 2023}, {"26", 2025}};
    struct Case {
        std::optional<std::string> sdk;
        std::optional<std::int64_t> year;
    } cases[] = {
        {"10.15", 2019}, {"10.15.7", 2019}, {"10.15.4", 2019},  {"10..15", 2019}, {"10", 1999}, {"10.", 1999},
        {"14.2", 2023},  {"26.0", 2025},    {"..11", 2020},     {"15", {}},       {"10.9", {}}, {"", {}},
        {".", {}},       {"...", {}},       {std::nullopt, {}}, {"macosx11", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(known.sdkYear(c.sdk), c.year) << c.sdk.value_or("(none)");
}

TEST(KnownLookups, Edition) {
    Known known;
    EXPECT_EQ(known.edition(), 0);
    known.serial = 12;
    EXPECT_EQ(known.edition(), 12);
}

// ---- Finding and loading the shipped list -----------------------------------------------------------------

TEST(KnownLoading, BundleFoldersFollowTheExecutable) {
    auto folders = Known::bundleFolders();
    ASSERT_EQ(folders.size(), 3u);
    // On Linux this link points to the running program, here the test binary, so the expected
    // folders are worked out from wherever it was built.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // For a program at /opt/x/bin/prog the three folders are /opt/x/share/ostrelle, /opt/x/bin and
    // /opt/x, in that order. lexically_normal removes the "bin/.." pair, which would otherwise
    // make the comparison of paths fail.
    EXPECT_EQ(folders[0], (exe.parent_path() / ".." / "share" / "ostrelle").lexically_normal());
    EXPECT_EQ(folders[1], exe.parent_path());
    EXPECT_EQ(folders[2], exe.parent_path().parent_path());
}

TEST(KnownLoading, FirstFolderHoldingTheBundleWins) {
    TempTree tree;
    tree.folder("/empty");
    // A plain file with the bundle's name must be passed over; only a folder counts as the bundle.
    tree.file("/plain/Ostrelle_OstrelleCore.bundle", "not a folder");
    tree.folder("/second/Ostrelle_OstrelleCore.bundle");
    tree.folder("/third/Ostrelle_OstrelleCore.bundle");
    tree.folder("/other/Ostrelle_Other.bundle");
    // Four folders that cannot serve come first: one missing, one empty, one with a file in the
    // bundle's place and one with a bundle of another name. The search has to go past all four to
    // reach "/second".
    const std::vector<std::filesystem::path> folders = {tree.host("/missing"), tree.host("/empty"),
                                                        tree.host("/plain"),   tree.host("/other"),
                                                        tree.host("/second"),  tree.host("/third")};
    EXPECT_EQ(Known::findBundle(folders), tree.host("/second/Ostrelle_OstrelleCore.bundle"));
    // The same two folders the other way round give the other answer, so the order of the list
    // decides and not the names.
    EXPECT_EQ(Known::findBundle({tree.host("/third"), tree.host("/second")}),
              tree.host("/third/Ostrelle_OstrelleCore.bundle"));
    EXPECT_FALSE(Known::findBundle({tree.host("/empty"), tree.host("/plain")}));
    EXPECT_FALSE(Known::findBundle({}));
}

TEST(KnownLoading, ListFileInResourcesThenAtTheTop) {
    TempTree tree;
    // The first bundle has the file in both places, so only the order of the search decides. The
    // third has the Resources folder without the file, which must not count as a find.
    tree.file("/a.bundle/Contents/Resources/Known.json", "{}");
    tree.file("/a.bundle/Known.json", "{}");
    tree.file("/b.bundle/Known.json", "{}");
    tree.folder("/c.bundle/Contents/Resources");
    EXPECT_EQ(Known::listFile(tree.host("/a.bundle")), tree.host("/a.bundle/Contents/Resources/Known.json"));
    EXPECT_EQ(Known::listFile(tree.host("/b.bundle")), tree.host("/b.bundle/Known.json"));
    EXPECT_FALSE(Known::listFile(tree.host("/c.bundle")));
}

TEST(KnownLoading, LoadDecodesAndChecksTheList) {
    const std::string complete = test::fixtureBytes("known/complete.json");
    Json lacking = completeDocument();
    // This list still decodes, so only the identifier check inside load can refuse it.
    lacking["steps"].erase(0);

    TempTree tree;
    tree.file("/good/Ostrelle_OstrelleCore.bundle/Contents/Resources/Known.json", complete);
    tree.folder("/none/Ostrelle_OstrelleCore.bundle/Contents/Resources");
    // Half of the text cannot be complete JSON, so this one fails in the decoder.
    tree.file("/broken/Ostrelle_OstrelleCore.bundle/Known.json", complete.substr(0, complete.size() / 2));
    tree.file("/lacking/Ostrelle_OstrelleCore.bundle/Known.json", lacking.dump());
    tree.file("/unreadable/Ostrelle_OstrelleCore.bundle/Known.json", complete, 0);
    tree.folder("/folder/Ostrelle_OstrelleCore.bundle/Known.json");
    // Opening a fifo for reading normally blocks until something opens it for writing, so a loader
    // that opened whatever bears the name would hang here.
    tree.fifo("/fifo/Ostrelle_OstrelleCore.bundle/Known.json");

    auto loaded = Known::load({tree.host("/nowhere"), tree.host("/good")});
    ASSERT_TRUE(std::holds_alternative<Known>(loaded));
    // Loading must add nothing to the list and lose nothing from it, compared with decoding the
    // same bytes directly.
    EXPECT_EQ(std::get<Known>(loaded), *Known::decode(complete));

    using Error = Known::LoadError;
    // Gives nullopt when the load succeeds, so an unexpected success shows up as a failed
    // comparison and not as an exception from std::get.
    auto errorOf = [&](const char* folder) {
        auto result = Known::load({tree.host(folder)});
        return std::holds_alternative<Error>(result) ? std::optional<Error>(std::get<Error>(result))
                                                     : std::nullopt;
    };
    EXPECT_EQ(errorOf("/nowhere"), Error::noBundle);
    // The bundle is found here and only its list is lacking, so the answer is badList; noBundle is
    // kept for the case where no folder holds the bundle.
    EXPECT_EQ(errorOf("/none"), Error::badList);
    EXPECT_EQ(errorOf("/broken"), Error::badList);
    EXPECT_EQ(errorOf("/lacking"), Error::badList);
    if (::geteuid() != 0) {  // root reads any file
        EXPECT_EQ(errorOf("/unreadable"), Error::badList);
    }
    EXPECT_EQ(errorOf("/folder"), Error::badList);
    EXPECT_EQ(errorOf("/fifo"), Error::badList);  // refused without waiting for a writer
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and matches
// the pattern against what the child wrote to stderr. GoogleTest runs suites whose names end in
// "DeathTest" before the others.
TEST(KnownLoadingDeathTest, StopsWithTheMessages) {
    Json missingKey = completeDocument();
    missingKey["verdicts"][2].erase("sentence");
    Json flagAsText = completeDocument();
    flagAsText["apps"] = Json::parse(
        R"([{"bundleId": "com.a", "name": "A", "source": "https://a.example/", "separateDownloads": "true"}])");
    Json missingIdentifier = completeDocument();
    // Unlike the two lists above, this one decodes and is refused only for the identifier it
    // lacks.
    missingIdentifier["lanes"].erase(8);

    TempTree tree;
    tree.file("/key/Ostrelle_OstrelleCore.bundle/Known.json", missingKey.dump());
    tree.file("/flag/Ostrelle_OstrelleCore.bundle/Known.json", flagAsText.dump());
    tree.file("/id/Ostrelle_OstrelleCore.bundle/Known.json", missingIdentifier.dump());
    tree.folder("/list/Ostrelle_OstrelleCore.bundle");

    // The pattern is anchored at both ends and includes the line break, so more output on stderr
    // would fail the test as well.
    EXPECT_EXIT(Known::loadOrStop({tree.host("/nowhere")}), testing::ExitedWithCode(1),
                "^unable to find bundle named Ostrelle_OstrelleCore\n$");
    // A missing key, a wrong type, a missing identifier and a missing file all end with the same
    // message and exit code.
    for (const char* folder : {"/key", "/flag", "/id", "/list"})
        EXPECT_EXIT(Known::loadOrStop({tree.host(folder)}), testing::ExitedWithCode(1),
                    "^Known.json is missing or malformed\n$")
            << folder;
}

}  // namespace
}  // namespace ostrelle
