#include <gtest/gtest.h>

#include "engine/Coding.h"
#include "engine/StudioList.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

// A list with the program's own product between two others.
Json document() {
    return Json::parse(R"({
        "studio": {"name": "Studio", "site": "https://studio.example/", "founded": 2019},
        "products": [
            {"id": "one", "name": "One", "subtitle": "First", "kicker": "Mac app",
             "site": "https://studio.example/one", "accent": "#FFB547", "badge": "new"},
            {"id": "ostrelle", "name": "Self", "subtitle": "Itself", "kicker": "Mac app",
             "site": "https://studio.example/self"},
            {"id": "two", "name": "Two", "subtitle": "Second", "kicker": "iPhone app",
             "site": "https://studio.example/two", "accent": null}
        ]})");
}

std::optional<StudioList> decoded(const Json& doc, std::string_view excluding = "ostrelle") {
    return StudioList::decode(doc.dump(), excluding);
}

TEST(StudioListDecoding, ReadsEveryFieldDropsTheExcludedProductAndIgnoresUnknownKeys) {
    auto list = decoded(document());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->studio, (StudioList::Studio{"Studio", "https://studio.example/"}));
    ASSERT_EQ(list->products.size(), 2u);
    EXPECT_EQ(list->products[0], (StudioList::Product{"one", "One", "First", "Mac app",
                                                      "https://studio.example/one", "#FFB547"}));
    EXPECT_EQ(list->products[1].id, "two");
    EXPECT_EQ(list->products[1].kicker, "iPhone app");
    EXPECT_FALSE(list->products[1].accent) << "a null accent is no accent";
}

TEST(StudioListDecoding, ExclusionIsExactAndKeepsTheOthersInOrder) {
    Json doc = document();
    doc["products"][2]["id"] = "ostrelle";  // two products with the excluded identifier
    doc["products"].push_back(doc["products"][0]);
    doc["products"].back()["id"] = "Ostrelle";  // another case is another identifier
    doc["products"].back()["name"] = "Last";
    auto list = decoded(doc);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->products.size(), 2u);
    EXPECT_EQ(list->products[0].id, "one");
    EXPECT_EQ(list->products[1].name, "Last");

    auto everything = decoded(document(), "");
    ASSERT_TRUE(everything);
    EXPECT_EQ(everything->products.size(), 3u);
}

TEST(StudioListDecoding, OnlyTheProgramItselfOrNothingIsAListWithoutProducts) {
    Json self = document();
    self["products"] = Json::array({document()["products"][1]});
    Json none = document();
    none["products"] = Json::array();
    for (const Json& doc : {self, none}) {
        auto list = decoded(doc);
        ASSERT_TRUE(list) << doc.dump();
        EXPECT_TRUE(list->products.empty());
        EXPECT_EQ(list->studio.site, "https://studio.example/");
    }
}

TEST(StudioListDecoding, AnyMissingKeyWrongTypeOrBadAddressFailsTheWholeList) {
    const struct {
        const char* change;
        std::function<void(Json&)> apply;
    } cases[] = {
        {"no studio", [](Json& d) { d.erase("studio"); }},
        {"no products", [](Json& d) { d.erase("products"); }},
        {"studio without name", [](Json& d) { d["studio"].erase("name"); }},
        {"studio without site", [](Json& d) { d["studio"].erase("site"); }},
        {"studio name null", [](Json& d) { d["studio"]["name"] = nullptr; }},
        {"studio is a text", [](Json& d) { d["studio"] = "Studio"; }},
        {"products is an object", [](Json& d) { d["products"] = Json::object(); }},
        {"a product is a text", [](Json& d) { d["products"][0] = "one"; }},
        {"product without id", [](Json& d) { d["products"][0].erase("id"); }},
        {"product without name", [](Json& d) { d["products"][0].erase("name"); }},
        {"product without subtitle", [](Json& d) { d["products"][0].erase("subtitle"); }},
        {"product without kicker", [](Json& d) { d["products"][0].erase("kicker"); }},
        {"product without site", [](Json& d) { d["products"][0].erase("site"); }},
        {"id is a number", [](Json& d) { d["products"][0]["id"] = 1; }},
        {"kicker is a list", [](Json& d) { d["products"][0]["kicker"] = Json::array({"Mac"}); }},
        {"accent is a number", [](Json& d) { d["products"][0]["accent"] = 0xFFB547; }},
        {"site of the excluded product is bad", [](Json& d) { d["products"][1]["site"] = "not an address"; }},
        {"studio site is bad", [](Json& d) { d["studio"]["site"] = "https://studio example/"; }},
        {"site is empty", [](Json& d) { d["products"][2]["site"] = ""; }},
        {"document is a list", [](Json& d) { d = Json::array({d}); }},
    };
    for (const auto& c : cases) {
        Json doc = document();
        c.apply(doc);
        EXPECT_FALSE(decoded(doc)) << c.change;
    }
    for (const char* text : {"", "{", "null", "{\"studio\": {\"name\": \"S\", \"site\": \"https://s/\"}} x"})
        EXPECT_FALSE(StudioList::decode(text, "ostrelle")) << text;
}

TEST(StudioListDecoding, WebAddresses) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"https://studio.example/", true},
        {"https://studio.example:8443/a/b?c=d&e=f#top", true},
        {"https://user@studio.example/%E2%9C%93", true},
        {"https://[2001:db8::1]/", true},
        {"mailto:hello@studio.example", true},
        {"studio.example/page", true},  // a relative reference is an address all the same
        {"/page?x=1", true},
        {"", false},
        {"https://studio example/", false},
        {"https://studio.example/a b", false},
        {"https://studio.example/\"quoted\"", false},
        {"https://studio.example/%E2%9", false},
        {"https://studio.example/%zz", false},
        {"https://studio.example/a#b#c", false},
        {"https://studio.example:80a/", false},
        {"https://studio.example/[x]", false},
        {"https://[2001:db8::1/", false},
        {"1https://studio.example/", false},
        {":studio", false},
        {"https://studio.example/caf\xC3\xA9", false},
        {"https://studio.example/a|b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(StudioList::isWebAddress(c.text), c.valid) << c.text;
}

TEST(StudioListAccent, ReadsSixHexDigitsAfterTheNumberSign) {
    const struct {
        std::optional<std::string> accent;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"#FFB547", 0xFFB547},        {"#ffb547", 0xFFB547},     {"#000000", 0},
        {"#+FFB54", 0x0FFB54},  // a sign in place of the first digit, as a number reading allows
        {std::nullopt, std::nullopt}, {"FFB547", std::nullopt},  {"#FFB54", std::nullopt},
        {"#FFB5470", std::nullopt},   {"#FFB54G", std::nullopt}, {"#-FFB54", std::nullopt},
        {"#++FFB5", std::nullopt},    {"# FFB54", std::nullopt}, {"#0xFFB5", std::nullopt},
        {"", std::nullopt},           {"FFB547#", std::nullopt},
    };
    for (const auto& c : cases) {
        StudioList::Product product;
        product.accent = c.accent;
        EXPECT_EQ(product.accentHex(), c.value) << c.accent.value_or("(none)");
    }
    StudioList::Product amber;
    amber.accent = "#FFB547";
    const auto rgb = *amber.accentHex();
    EXPECT_EQ((rgb >> 16) & 0xFF, 255u);
    EXPECT_EQ((rgb >> 8) & 0xFF, 181u);
    EXPECT_EQ(rgb & 0xFF, 71u);
}

TEST(StudioListLoading, ReadsAFileAndFailsQuietlyOnAnythingElse) {
    test::TempTree tree;
    tree.file("/studio.json", document().dump());
    tree.file("/broken.json", "{\"studio\":");
    tree.folder("/folder.json");
    tree.fifo("/fifo.json");

    auto list = StudioList::load(tree.host("/studio.json"), "ostrelle");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->products.size(), 2u);
    EXPECT_EQ(list, decoded(document()));

    for (const char* path : {"/missing.json", "/broken.json", "/folder.json", "/fifo.json"})
        EXPECT_FALSE(StudioList::load(tree.host(path), "ostrelle")) << path;
}

}  // namespace
}  // namespace ostrelle
