/*
 * Runs whole inventory reads over throwaway folder trees, then checks the rules for wording,
 * copies and remembered results on values built by hand. The read tests lay out bundles with
 * bundle(), choose folders with config() and go through readTree(), which supplies the same
 * machine facts and the tree's own file system, so nothing depends on the host. The answer tests
 * skip the disk: judged() fills in a result and Inventory::answer() turns it into a sentence. Both
 * kinds share the Known data from shipped(), so changing that resource can change the sentences
 * expected here.
 */
#include <gtest/gtest.h>

#include "engine/Inventory.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using namespace test;
using nlohmann::json;

// Decoded on first use and then shared by reference for the rest of the process. The result is
// dereferenced without a check, so the resource has to decode before any test that calls this can
// run.
const Known& shipped() {
    static const Known known = *Known::decode(fixtureBytes("../../resources/Known.json"));
    return known;
}

// Writes the least a readable app needs here: an Info.plist and one executable. CFBundleExecutable
// has to match the file name under Contents/MacOS, so change "Main" in both places. With a null id
// the identifier key is left out altogether rather than written empty.
void bundle(const TempTree& tree, const std::string& path, const std::optional<std::string>& id,
            const std::string& program = armProgram(), const std::string& version = "1.0") {
    json plist = {{"CFBundleExecutable", "Main"}, {"CFBundleShortVersionString", version}};
    if (id) plist["CFBundleIdentifier"] = *id;
    writePlist(tree, path + "/Contents/Info.plist", plist);
    tree.file(path + "/Contents/MacOS/Main", program, 0755);
}

// Keeps the order of r.apps, so comparing with this list checks the sorting as well as which apps
// were found.
std::vector<std::string> paths(const InventoryResult& r) {
    std::vector<std::string> out;
    for (const auto& item : r.apps) out.push_back(item.record.path);
    return out;
}

InventoryConfig config(std::vector<std::string> folders) {
    InventoryConfig c;
    c.appFolders = std::move(folders);
    // A fixed time keeps the results the same whatever day the tests run.
    c.now = 820'000'000;
    return c;
}

// Tests that don't care about threading leave threads at 0; the comparison test passes 1 and 8.
// The progress callback is optional, and the default is an empty function.
InventoryResult readTree(const TempTree& tree, const InventoryConfig& c, unsigned threads = 0,
                         const Inventory::Progress& progress = {}) {
    return Inventory::read(c, shipped(), true, RosettaStatus{true}, progress, tree.fs(), threads);
}

TEST(InventoryRead, OrdersByNameThenDepthAndReadsEachBundleOnce) {
    TempTree tree;
    bundle(tree, "/Applications/Zed.app", "com.z");
    bundle(tree, "/Applications/alpha.app", "com.a");
    bundle(tree, "/Applications/Tools/Alpha.app", "com.a2");
    bundle(tree, "/Applications/Utilities/Beta.app", "com.b");
    bundle(tree, "/Applications/App 10.app", std::nullopt);
    bundle(tree, "/Applications/App 9.app", std::nullopt);
    tree.link("/Linked", "/Applications");

    std::vector<std::pair<int, int>> calls;
    // The same bundles can be reached by four routes: the folder itself, its Utilities subfolder,
    // the folder listed again, and a link to it. Six bundles must still give six results, under
    // their /Applications paths.
    auto c = config({"/Applications", "/Applications/Utilities", "/Applications", "/Linked"});
    auto r =
        readTree(tree, c, 0, [&](int done, int total, const AppRecord&) { calls.emplace_back(done, total); });
    // Names compare without regard to case and with numbers by value: "alpha" comes before "App
    // 9", which comes before "App 10". The two apps called alpha tie on name, so the one nearer
    // the top, /Applications/alpha.app, goes first.
    EXPECT_EQ(paths(r),
              (std::vector<std::string>{"/Applications/alpha.app", "/Applications/Tools/Alpha.app",
                                        "/Applications/App 9.app", "/Applications/App 10.app",
                                        "/Applications/Utilities/Beta.app", "/Applications/Zed.app"}));
    // The total is already 6 on the first call, so the apps must be counted before the first one
    // is reported.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_TRUE(r.isAppleSilicon);
    EXPECT_EQ(r.rosetta, RosettaStatus{true});
    EXPECT_GE(r.seconds, 0);
}

// Only what the Mac opens as an app is read and counted: a copy's sidecars and broken links are not, and the
// apps of a linked folder and of a suite's deep folders are, each once.
TEST(InventoryRead, CountsOnlyTheAppsTheMacOpens) {
    TempTree tree;
    // Plain files of zero bytes. Some of their names end in .app, so the suffix alone must not
    // make something an app.
    const std::string sidecar(4096, '\0');
    bundle(tree, "/Applications/Foo.app", "com.foo");
    tree.file("/Applications/._Foo.app", sidecar);
    tree.file("/Applications/.DS_Store", sidecar);
    bundle(tree, "/Applications/Utilities/Bar.app", "com.bar");
    tree.file("/Applications/Utilities/._Bar.app", sidecar);
    tree.file("/Users/me/Applications/._Gone.app", sidecar);
    // The target is not created in the tree, which leaves the link broken.
    tree.link("/Applications/Gone.app", "/Volumes/Unplugged/Gone.app");
    bundle(tree, "/Opt/Suite/Suite Tool.app", "com.suite");
    // The suite is reached through this link and again through /Opt/Suite, added to the folders
    // below. The expected list has it once, under the link's path, whose folder comes earlier in
    // the configuration.
    tree.link("/Applications/Suite", "/Opt/Suite");
    // Four folders below /Applications, and the one Intel program among the four apps, which is
    // why the answer says one thing and 3 of 4.
    bundle(tree, "/Applications/Vendor/Hub/Editor/2021.3/Editor.app", "com.editor", intelProgram());

    std::vector<std::pair<int, int>> calls;
    auto c = config(InventoryConfig::standard(std::string("/Users/me"), false));
    c.appFolders.push_back("/Opt/Suite");
    auto r =
        readTree(tree, c, 0, [&](int done, int total, const AppRecord&) { calls.emplace_back(done, total); });
    EXPECT_EQ(paths(r),
              (std::vector<std::string>{"/Applications/Utilities/Bar.app",
                                        "/Applications/Vendor/Hub/Editor/2021.3/Editor.app",
                                        "/Applications/Foo.app", "/Applications/Suite/Suite Tool.app"}));
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(r.answer,
              "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 3 of 4.");
}

// An empty folder list turns off the search for apps but not the one for add-ons. Progress reports
// apps, so the add-on found here causes no call.
TEST(InventoryRead, NoFoldersStillReadsAddOns) {
    TempTree tree;
    tree.file("/Library/Printers/Acme/filter", intelProgram(), 0755);
    int calls = 0;
    auto r = readTree(tree, config({}), 0, [&](int, int, const AppRecord&) { ++calls; });
    EXPECT_TRUE(r.apps.empty());
    EXPECT_TRUE(r.copies.empty());
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(r.addOns.size(), 1u);
    EXPECT_EQ(r.addOns[0].assessment.verdict, VerdictID::addOnStops);
    EXPECT_EQ(r.answer,
              "One thing needs you before macOS 28, among the drivers, plug-ins and helpers. No apps were "
              "found where the program looked.");
}

TEST(InventoryRead, GroupsCopiesAndAddsTheOnesThePlatformKnows) {
    TempTree tree;
    bundle(tree, "/Applications/Foo.app", "com.foo", intelProgram(), "2.0");
    bundle(tree, "/Applications/Old/Foo.app", "com.foo", intelProgram(), "1.0");
    bundle(tree, "/Applications/Solo.app", "com.solo");
    bundle(tree, "/Applications/NoID.app", std::nullopt);
    bundle(tree, "/Users/me/Downloads/Solo.app", "com.solo", armProgram(), "3.0");
    tree.folder("/Volumes/Backup/Solo.app");  // no Info.plist: not readable

    auto c = config({"/Applications"});
    // Stands in for the platform's lookup by bundle id. The expected groups add just two of these
    // paths, the Solo copies in Downloads and on Backup. Foo's own path comes back too and must
    // not be listed twice, and the paths under /System, in a trash folder or inside another bundle
    // must not appear.
    c.otherCopies = [](const std::string& id) -> std::vector<std::string> {
        if (id == "com.foo") return {"/Applications/Foo.app", "/System/Foo.app", "/Users/me/.Trash/Foo.app"};
        if (id == "com.solo")
            return {"/Users/me/Downloads/Solo.app", "/Volumes/Backup/Solo.app",
                    "/Applications/Big.app/Contents/Solo.app", "/Volumes/Disk/.Trashes/501/Solo.app"};
        return {};
    };
    auto r = readTree(tree, c);
    // Foo forms a group from two apps that were read; Solo was read once and becomes a group
    // through the copies the platform adds. NoID has no identifier to match on, so it joins no
    // group.
    ASSERT_EQ(r.copies.size(), 2u);
    EXPECT_EQ(r.copies[0].name, "Foo");
    EXPECT_EQ(r.copies[0].copies,
              (std::vector<CopyLocation>{{"/Applications/Foo.app", "2.0", true, false},
                                         {"/Applications/Old/Foo.app", "1.0", true, false}}));
    // A copy that can't be read stays in the list, with no version and its third field false.
    EXPECT_EQ(r.copies[1].copies,
              (std::vector<CopyLocation>{{"/Applications/Solo.app", "1.0", true, false},
                                         {"/Users/me/Downloads/Solo.app", "3.0", true, false},
                                         {"/Volumes/Backup/Solo.app", std::nullopt, false, false}}));
    // The copies note reaches the assessment of each copy.
    const auto& foo = r.apps[0];
    ASSERT_EQ(foo.record.path, "/Applications/Foo.app");
    EXPECT_FALSE(foo.assessment.notes.empty());
    // Four apps were read, and the two Foos merge into one: Foo, NoID and Solo. The extra Solo
    // copies from the platform lookup are listed as copies but don't raise this count.
    EXPECT_EQ(r.distinctApps().size(), 3u);
    EXPECT_EQ(r.keepWorking(), 2);
    EXPECT_EQ(r.needsYou(), 1);  // the two copies of Foo count once
    EXPECT_EQ(r.answer,
              "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 2 of 3.");
}

TEST(InventoryRead, ParallelReadEqualsTheOneThreadRead) {
    TempTree tree;
    // Enough apps that the judging, too, is shared out between threads.
    for (int i = 0; i < 130; ++i) {
        const std::string name =
            "/Applications/App" + std::to_string(i % 7) + "-" + std::to_string(i) + ".app";
        // The 130 apps share 20 identifiers, so each identifier has six or seven copies and
        // grouping is compared too. The remainders vary the work per app: number 13 is App6-13
        // with com.example.13, an ARM program and three Intel libraries.
        bundle(tree, name, "com.example." + std::to_string(i % 20), i % 3 ? armProgram() : intelProgram());
        for (int f = 0; f < i % 5; ++f)
            tree.file(name + "/Contents/Frameworks/lib" + std::to_string(f) + ".dylib", intelProgram(kDylib),
                      0755);
    }
    std::vector<std::string> serialOrder, parallelOrder;
    auto c = config({"/Applications"});
    auto serial = readTree(tree, c, 1, [&](int done, int, const AppRecord& r) {
        // Calls must arrive one at a time and in counting order, even with eight threads. The
        // vector is filled without a lock and relies on that.
        EXPECT_EQ(done, static_cast<int>(serialOrder.size()) + 1);
        serialOrder.push_back(r.path);
    });
    auto parallel = readTree(tree, c, 8, [&](int done, int, const AppRecord& r) {
        EXPECT_EQ(done, static_cast<int>(parallelOrder.size()) + 1);
        parallelOrder.push_back(r.path);
    });
    EXPECT_EQ(serialOrder, parallelOrder);
    // Elapsed time differs between runs, so it is cleared before the two results are compared as a
    // whole.
    serial.seconds = parallel.seconds = 0;
    EXPECT_EQ(serial, parallel);
    EXPECT_EQ(serial.apps.size(), 130u);
}

// Sets just the fields these answer tests need and leaves the rest at their defaults. An add-on
// gets a level but no verdict.
InventoryResult judged(std::vector<std::tuple<std::optional<std::string>, VerdictID, Level>> apps,
                       std::vector<Level> addOns, bool appleSilicon = true) {
    InventoryResult r;
    r.isAppleSilicon = appleSilicon;
    for (auto& [id, verdict, level] : apps) {
        AppItem item;
        item.record.bundleID = id;
        item.assessment.verdict = verdict;
        item.assessment.level = level;
        r.apps.push_back(item);
    }
    for (Level level : addOns) {
        AddOnItem item;
        item.assessment.level = level;
        r.addOns.push_back(item);
    }
    return r;
}

// In the copies case, the two "a" entries count once, the two without an id count separately, and
// "c" makes four apps. Two of them are native, giving 2 of 4. The things to do are a, c and the
// add-on, hence three.
TEST(InventoryAnswer, SentencesForEachCase) {
    using V = VerdictID;
    using L = Level;
    struct Case {
        const char* what;
        InventoryResult result;
        // The Intel Mac and nothing-found rows take their text from the shipped data, and the
        // others spell it out. Finding nothing wins over being an Intel Mac, and an Intel Mac gets
        // its fixed answer even when an app needs something.
        std::string answer;
    } cases[] = {
        {"Intel Mac", judged({{"a", V::wontOpen, L::needsYou}}, {}, false), shipped().answer("intelMac")},
        {"nothing found", judged({}, {}), shipped().answer("nothingFound")},
        {"nothing found on an Intel Mac", judged({}, {}, false), shipped().answer("nothingFound")},
        {"one app, nothing to do", judged({{"a", V::native, L::fine}}, {}),
         "Nothing needs you before macOS 28 (apps read: 1)."},
        {"one app of two", judged({{"a", V::wontOpen, L::needsYou}, {"b", V::native, L::fine}}, {}),
         "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after macOS "
         "27: 1 of 2."},
        {"copies count once, apps without id always",
         judged({{"a", V::wontOpen, L::needsYou},
                 {"a", V::wontOpen, L::needsYou},
                 {std::nullopt, V::native, L::fine},
                 {std::nullopt, V::native, L::fine},
                 {"c", V::partsStop, L::needsYou}},
                {L::needsYou}),
         "Three things need you before macOS 28. Apps that run natively, with nothing that stops after macOS "
         "27: 2 of 4."},
        {"only add-ons", judged({{"a", V::alreadyDead, L::quiet}}, {L::needsYou, L::needsYou}),
         "Two things need you before macOS 28, among the drivers, plug-ins and helpers. No app needs "
         "anything done (apps read: 1)."},
    };
    for (const auto& c : cases) EXPECT_EQ(Inventory::answer(c.result, shipped()), c.answer) << c.what;

    // Each app gets its own id so that they don't merge as copies. Small counts are written as
    // words, while twelve appears in digits.
    std::vector<std::tuple<std::optional<std::string>, VerdictID, Level>> twelve;
    for (int i = 0; i < 12; ++i) twelve.emplace_back(std::to_string(i), V::wontOpen, L::needsYou);
    EXPECT_EQ(Inventory::answer(judged(twelve, {}), shipped()),
              "12 things need you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 0 of 12.");
}

TEST(InventoryCopies, ExtraCopiesLeaveOutDeveloperBuilds) {
    // Three copies less one developer build leaves two; one of those is the copy to keep, so one
    // is extra.
    EXPECT_EQ(
        extraCopies({"id", "A", {{"/a", {}, true, false}, {"/b", {}, true, false}, {"/c", {}, true, true}}}),
        1);
    // With nothing but developer builds the result stops at 0 and doesn't go to -1.
    EXPECT_EQ(extraCopies({"id", "A", {{"/a", {}, true, true}, {"/b", {}, true, true}}}), 0);
}

TEST(ReadMemoryRules, OutsideKeepingAndGone) {
    const std::vector<std::string> covered = {"/Applications"};
    EXPECT_FALSE(ReadMemory::outside("/Applications/Foo.app", covered));
    // A trailing slash on a covered folder makes no difference.
    EXPECT_FALSE(ReadMemory::outside("/Applications/Foo.app", {"/Applications/"}));
    // The match ends at a folder boundary, so a longer name that merely starts the same is not
    // covered.
    EXPECT_TRUE(ReadMemory::outside("/ApplicationsOld/Foo.app", covered));
    // Paths that aren't apps don't depend on the app folders, so an add-on counts as covered even
    // when the list is empty.
    EXPECT_FALSE(ReadMemory::outside("/Library/Printers/Acme", {}));
    EXPECT_TRUE(ReadMemory::outside("/Applications/Foo.app", {}));
    EXPECT_TRUE(ReadMemory::outside("/Volumes/D/LEGACY.APP", covered));  // the read lists it as an app

    // The first map holds verdicts by path and the second holds names. NoVerdict.app has a name
    // but no verdict.
    const ReadMemory old{{{"/Volumes/D/Far.app", "wontOpen"},
                          {"/Applications/Gone.app", "native"},
                          {"/Library/Printers/Acme", "addOnStops"},
                          {"/Applications/Kept.app", "native"}},
                         {{"/Volumes/D/Far.app", "Far"},
                          {"/Applications/Gone.app", "gone"},
                          {"/Library/Printers/Acme", "Acme"},
                          {"/Applications/Kept.app", "Kept"},
                          {"/Volumes/D/NoVerdict.app", "NoVerdict"}}};
    // NoVerdict.app is the other way round here: a verdict without a name. The merged memory is
    // expected to drop that "x".
    const ReadMemory now{{{"/Applications/Kept.app", "partsStop"}, {"/Volumes/D/NoVerdict.app", "x"}},
                         {{"/Applications/Kept.app", "Kept"}}};
    // Far.app lies outside the folders just read, so its absence proves nothing and the old entry
    // is carried over. Gone.app lies inside them and was not found, so it is let go.
    auto kept = now.keeping(old, covered);
    EXPECT_EQ(kept.names.at("/Volumes/D/Far.app"), "Far");
    EXPECT_EQ(kept.verdicts.at("/Volumes/D/Far.app"), "wontOpen");
    EXPECT_EQ(kept.verdicts.at("/Applications/Kept.app"), "partsStop");  // never overwritten
    EXPECT_FALSE(kept.verdicts.contains("/Volumes/D/NoVerdict.app"));  // the old memory had no verdict for it
    EXPECT_FALSE(kept.names.contains("/Applications/Gone.app"));
    // Far.app is not reported, because this read did not look there. The order follows the names,
    // Acme before gone; by path, /Applications would come first.
    EXPECT_EQ(now.gone(old, covered),
              (std::vector<std::string>{"/Library/Printers/Acme", "/Applications/Gone.app"}));
    // With no app folders covered, a missing app can't be called gone, which leaves the add-on.
    EXPECT_EQ(now.gone(old, {}), (std::vector<std::string>{"/Library/Printers/Acme"}));
}

TEST(ReadMemoryRules, JsonFormNeedsBothMaps) {
    ReadMemory m{{{"/a.app", "native"}}, {{"/a.app", "A"}}};
    Json j = m;
    EXPECT_EQ(j, Json::parse(R"({"verdicts":{"/a.app":"native"},"names":{"/a.app":"A"}})"));
    EXPECT_EQ(decode<ReadMemory>(j), m);
    // A missing map or a verdict that isn't a string fails the whole decode, rather than giving a
    // partly filled memory.
    EXPECT_EQ(decode<ReadMemory>(Json::parse(R"({"verdicts":{}})")), std::nullopt);
    EXPECT_EQ(decode<ReadMemory>(Json::parse(R"({"verdicts":{"/a":1},"names":{}})")), std::nullopt);
}

TEST(InventoryConfigStandard, Folders) {
    // Without a home folder no personal Applications folder is added. Utilities is listed even
    // though it lies inside /Applications; overlap like this is harmless because a read takes each
    // bundle once.
    EXPECT_EQ(InventoryConfig::standard(std::nullopt, false),
              (std::vector<std::string>{"/Applications", "/Applications/Utilities"}));
    // The flag adds the two system folders, and they go after the home folder's entry.
    EXPECT_EQ(InventoryConfig::standard(std::string("/Users/me"), true),
              (std::vector<std::string>{"/Applications", "/Applications/Utilities", "/Users/me/Applications",
                                        "/System/Applications", "/System/Applications/Utilities"}));
}

}  // namespace
}  // namespace ostrelle
