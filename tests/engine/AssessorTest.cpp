// Judgements of records built here, against the shipped knowledge list, on an Apple-silicon and an Intel Mac.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Assessor.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

const Known& shipped() {
    static const Known known = *Known::decode(test::fixtureBytes("../../resources/Known.json"));
    return known;
}

constexpr Date kNow = 820'000'000;  // December 2026
const MachOInfo kIntel{{Arch::x86_64}, 2}, kArm{{Arch::arm64}, 2}, kUniversal{{Arch::x86_64, Arch::arm64}, 2},
    kI386{{Arch::i386}, 2}, kArm32{{Arch::arm32}, 2};

AppRecord app(const std::string& name, std::optional<MachOInfo> main) {
    AppRecord r;
    r.path = "/Applications/" + name + ".app";
    r.name = name;
    r.main = std::move(main);
    r.source = AppSource::developerID;
    return r;
}

Part part(const std::string& path, PartKind kind, MachOInfo macho, bool twin = false) {
    return Part{path, kind, std::move(macho), twin};
}

Assessor assessor(bool intelMac = false, std::set<std::string> running = {}, Known known = shipped()) {
    return Assessor(std::move(known), kNow, std::move(running), intelMac);
}

const std::string kCheckFoo =
    "Look for a newer version of Foo: try Check for Updates in its menus, or visit its maker’s website.";
const std::string kReadAgain =
    "After updating, read this Mac again to see whether everything in it now runs natively.";
const std::string kStayOn27 =
    "If no version for Apple silicon comes, you can keep using it by staying on macOS 27, where Rosetta "
    "still works fully.";
const std::string kKeepOrTrash =
    "Nothing can make it work on this Mac. Keep it if you have a reason to, or remove it to tidy up.";

TEST(AppAssessment, VerdictRulesInTheirOrder) {
    struct Case {
        const char* what;
        AppRecord record;
        VerdictID verdict;
        Level level;
        std::optional<bool> carriesOn;
        std::string label;
        std::vector<std::string> steps;
        std::string lane;
    };
    auto unreadable = app("Foo", kIntel);
    unreadable.readable = false;
    auto phone = app("Foo", std::nullopt);
    phone.isIPhoneApp = true;
    auto phoneOther = app("Foo", kArm32);
    phoneOther.isIPhoneApp = true;
    auto oldGame = app("Foo", kI386);
    oldGame.isGame = true;
    auto game = app("Foo", kIntel);
    game.isGame = true;
    auto store = app("Foo", kIntel);
    store.source = AppSource::appStore;
    auto twin = app("Foo", kUniversal);
    twin.parts = {part("Contents/MacOS/Foo", PartKind::main, kUniversal),
                  part("Contents/Helpers/x64/tool", PartKind::helper, kIntel, true)};

    const Case cases[] = {
        {"unreadable before Intel-only",
         unreadable,
         VerdictID::cantTell,
         Level::quiet,
         std::nullopt,
         "CAN’T TELL",
         {},
         "Couldn’t be judged."},
        {"iPhone app without main",
         phone,
         VerdictID::native,
         Level::fine,
         true,
         "RUNS NATIVELY",
         {},
         "Doesn’t need Rosetta."},
        {"iPhone app for other processors",
         phoneOther,
         VerdictID::cantTell,
         Level::quiet,
         std::nullopt,
         "CAN’T TELL",
         {},
         "Couldn’t be judged."},
        {"no main",
         app("Foo", std::nullopt),
         VerdictID::cantTell,
         Level::quiet,
         std::nullopt,
         "CAN’T TELL",
         {},
         "Couldn’t be judged."},
        {"32-bit game",
         oldGame,
         VerdictID::alreadyDead,
         Level::quiet,
         std::nullopt,
         "DOESN’T WORK TODAY",
         {kKeepOrTrash},
         "Doesn’t work on this Mac today."},
        {"Intel-only game",
         game,
         VerdictID::game,
         Level::needsYou,
         false,
         "GAME: MAY NOT RUN AFTER macOS 27",
         {kCheckFoo, kReadAgain, kStayOn27},
         "May not run after macOS 27."},
        {"Intel-only from the App Store",
         store,
         VerdictID::wontOpen,
         Level::needsYou,
         false,
         "WON’T OPEN AFTER macOS 27",
         {"Open the App Store, choose Updates and install any update for it.", kReadAgain, kStayOn27},
         "Won’t open after macOS 27."},
        {"helper with a twin",
         twin,
         VerdictID::native,
         Level::fine,
         true,
         "RUNS NATIVELY",
         {},
         "Doesn’t need Rosetta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = assessor().assess(c.record, std::nullopt);
        EXPECT_EQ(a.verdict, c.verdict);
        EXPECT_EQ(a.level, c.level);
        EXPECT_EQ(a.carriesOn, c.carriesOn);
        EXPECT_EQ(a.label, c.label);
        EXPECT_EQ(a.steps, c.steps);
        EXPECT_EQ(a.laneNote, c.lane);
        EXPECT_TRUE(a.stoppingParts.empty());
    }
}

// Kinds are listed once each, in PartKind order, while the count goes by parts: two login items are two.
TEST(AppAssessment, StoppingPartsAreListedByKindAndCountedOneByOne) {
    auto r = app("Foo", kUniversal);
    r.parts = {part("Contents/PlugIns/W.appex/Contents/MacOS/W", PartKind::widget, kIntel),
               part("Contents/Library/LoginItems/A.app/Contents/MacOS/A", PartKind::loginItem, kIntel),
               part("Contents/Library/LoginItems/B.app/Contents/MacOS/B", PartKind::loginItem, kIntel),
               part("Contents/Resources/tool", PartKind::resource, kIntel)};
    auto a = assessor().assess(r, std::nullopt);
    EXPECT_EQ(a.verdict, VerdictID::partsStop);
    EXPECT_EQ(a.stoppingParts, (std::vector<std::string>{"login items", "widget"}));
    EXPECT_EQ(a.label, "THREE PARTS WON’T RUN AFTER macOS 27");
    EXPECT_EQ(
        a.sentence,
        "Foo itself runs natively, but its login items and widget are made only for Intel processors. After "
        "macOS 27 those three parts will stop working, while the rest of the app carries on.");
    EXPECT_EQ(a.laneNote, "Its login items and widget stop after macOS 27.");
    EXPECT_EQ(a.steps, (std::vector<std::string>{kCheckFoo, kReadAgain}));
    EXPECT_EQ(a.carriesOn, true);

    r.parts = {part("Contents/Helpers/tool", PartKind::helper, kIntel)};
    a = assessor().assess(r, std::nullopt);
    EXPECT_EQ(a.label, "ONE PART WON’T RUN AFTER macOS 27");
    EXPECT_EQ(a.laneNote, "Its helper stops after macOS 27.");
    EXPECT_NE(a.sentence.find("its helper is made only"), std::string::npos);
    EXPECT_NE(a.sentence.find("that part will stop"), std::string::npos);

    // A kind of part without a row in the list adds no noun: still partsStop, with no nouns.
    Known sparse = shipped();
    std::erase_if(sparse.parts, [](const Known::Kind& k) { return k.id == "helper"; });
    a = assessor(false, {}, sparse).assess(r, std::nullopt);
    EXPECT_EQ(a.verdict, VerdictID::partsStop);
    EXPECT_TRUE(a.stoppingParts.empty());
    EXPECT_EQ(a.label, "NO PARTS WON’T RUN AFTER macOS 27");
    EXPECT_NE(a.sentence.find("those no parts"), std::string::npos);
}

TEST(AppAssessment, DeveloperPageSources) {
    Known known = shipped();
    known.apps.push_back(
        {"com.example.known", "Known", std::nullopt, "https://known.example/", "https://src", {}});
    known.apps.push_back({"com.example.bare", "Bare", "2.0", std::nullopt, "https://src", true});
    known.vendors.insert(
        known.vendors.begin(),
        {"ex", "Example", "https://vendor.example/", "https://src", {}, {{}, {"com.example."}}});
    auto r = app("Foo", kIntel);
    auto page = [&](std::optional<std::string> id, std::optional<std::string> host) {
        r.bundleID = std::move(id);
        r.updateFeedHost = std::move(host);
        return assessor(false, {}, known).assess(r, std::nullopt).developerPage;
    };
    EXPECT_EQ(page("com.example.known", "feed.example"), "https://known.example/");
    EXPECT_EQ(page("com.example.bare", "feed.example"), "https://vendor.example/");
    EXPECT_EQ(page("org.other", "feed.example"), "https://feed.example/");
    EXPECT_EQ(page("org.other", std::nullopt), std::nullopt);

    // Known facts about an Intel-only app become notes.
    r.bundleID = "com.example.bare";
    auto a = assessor(false, {}, known).assess(r, std::nullopt);
    EXPECT_EQ(a.notes,
              (std::vector<std::string>{"Version 2.0 and later of Foo run natively on Apple silicon, "
                                        "so updating keeps it working on such a Mac after macOS 27.",
                                        "Its maker offers the Apple silicon version of Foo as a "
                                        "separate download."}));
}

TEST(AppAssessment, OldBuilds) {
    const double sixYears = 6 * 31'557'600.0;
    auto r = app("Foo", kUniversal);
    r.sdk = "11.0";
    r.built = kNow - sixYears;
    auto old = assessor().oldBuild(r);
    ASSERT_TRUE(old);
    EXPECT_EQ(*old,
              "Built in December 2020 against macOS 11. An app this old may no longer be looked after by its "
              "maker.");
    r.built = kNow - sixYears + 1;
    EXPECT_EQ(assessor().oldBuild(r), std::nullopt);

    r.built = 574'000'000;  // March 2019
    r.sdk.reset();
    EXPECT_EQ(assessor().oldBuild(r),
              "Built in March 2019. An app this old may no longer be looked after by its maker.");

    // Without a build date the SDK's year counts, in calendar years of the user's time zone.
    r.built.reset();
    r.sdk = "10.15";
    EXPECT_EQ(
        assessor().oldBuild(r),
        "Built in 2019 against macOS 10.15. An app this old may no longer be looked after by its maker.");
    r.sdk = "26.1";
    EXPECT_EQ(assessor().oldBuild(r), std::nullopt);
    r.sdk = "9.9";
    EXPECT_EQ(assessor().oldBuild(r), std::nullopt);

    // The note goes with every verdict, after the verdict's own notes.
    r.sdk = "10.15";
    r.readable = false;
    EXPECT_EQ(assessor().assess(r, std::nullopt).notes.size(), 1u);
}

TEST(AppAssessment, CopiesAndDeveloperBuilds) {
    auto r = app("Foo", kArm);
    r.version = "2.0";
    const CopyLocation self{r.path, "2.0", true, false};
    auto note = [&](std::vector<CopyLocation> copies) {
        return assessor().copyNote(r, CopyGroup{"com.example.foo", "Foo", std::move(copies)});
    };
    EXPECT_EQ(note({self, {"/Volumes/Backup/Apps/Foo.app", std::nullopt, true, false}}),
              "There’s another copy of it. Where it is: the disk Backup.");
    EXPECT_EQ(note({self}), std::nullopt);
    EXPECT_EQ(
        note({self, {"/Users/me/Build/Products/Debug/Foo.app", "3", true, true}}),
        "Developer tools also made one build of Foo on this Mac; developer builds don’t count as copies.");
    r.path = "/Users/me/DerivedData/Foo.app";
    r.version.reset();
    EXPECT_EQ(
        note({{r.path, std::nullopt, true, true}, {"/Users/me/build/Foo.app", std::nullopt, true, true}}),
        "Developer tools also made two builds of Foo on this Mac; developer builds don’t count as copies.");
    EXPECT_EQ(note({{r.path, std::nullopt, true, true}, {"/Applications/Foo.app", "1.0", true, false}}),
              "There’s another copy of it. Where it is: Applications.");
}

TEST(AppAssessment, RunningUnderTranslationNow) {
    auto intel = app("Foo", kIntel);
    auto universal = app("Bar", kUniversal);
    auto judge = assessor(false, {intel.path, universal.path});
    EXPECT_EQ(judge.assess(intel, std::nullopt).notes,
              (std::vector<std::string>{"It’s running right now through Rosetta."}));
    EXPECT_TRUE(
        judge.assess(universal, std::nullopt)
            .notes.at(0)
            .starts_with("It’s running right now through Rosetta, although it has Apple silicon code."));
}

TEST(AppAssessment, OnAnIntelMac) {
    auto r = app("Foo", kIntel);
    r.sdk = "10.13";  // old: its note stays
    auto a = assessor(true, {r.path}).assess(r, std::nullopt);
    EXPECT_EQ(a.verdict, VerdictID::native);
    EXPECT_EQ(a.level, Level::fine);
    EXPECT_EQ(a.label, "RUNS NATIVELY");
    EXPECT_EQ(a.sentence, Known::fill(shipped().note("intelMacItem"), {{"name", "Foo"}}));
    EXPECT_TRUE(a.steps.empty());
    EXPECT_EQ(a.carriesOn, true);
    EXPECT_EQ(a.laneNote, shipped().lane("native"));
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_TRUE(a.notes[0].starts_with("Built in 2017"));

    auto dead = assessor(true).assess(app("Old", kI386), std::nullopt);
    EXPECT_EQ(dead.verdict, VerdictID::alreadyDead);
    EXPECT_EQ(assessor(true).assess(app("None", std::nullopt), std::nullopt).verdict, VerdictID::cantTell);

    // Level names the list does not know: fine on an Intel Mac, quiet otherwise.
    Known odd = shipped();
    for (auto& v : odd.verdicts) v.level = "Fine";
    EXPECT_EQ(assessor(true, {}, odd).assess(r, std::nullopt).level, Level::fine);
    EXPECT_EQ(assessor(false, {}, odd).assess(r, std::nullopt).level, Level::quiet);
}

// A main program with Apple silicon code cannot start natively while it loads an Intel-only library of its
// bundle: the app opens only through Rosetta today, as an Intel-only app does.
TEST(AppAssessment, ANativeMainThatLoadsAnIntelOnlyLibrary) {
    const std::string electron =
        "Contents/Frameworks/Electron Framework.framework/Versions/A/Electron Framework";
    auto loading = [&](MachOInfo main, std::vector<std::string> libraries) {
        auto r = app("Foo", std::move(main));
        r.mainLoadsIntelOnly = std::move(libraries);
        return r;
    };
    auto game = loading(kUniversal, {electron});
    game.isGame = true;
    auto withPart = loading(kArm, {"Contents/Java/libjvm.dylib"});
    withPart.parts = {part("Contents/Helpers/tool", PartKind::helper, kIntel)};
    const std::string note =
        "Foo has Apple silicon code of its own, but it loads Electron Framework from inside the "
        "app, made only for Intel processors. So today it opens only using Rosetta, and it "
        "won’t open after macOS 27.";
    const struct {
        const char* what;
        AppRecord record;
        bool intelMac;
        VerdictID verdict;
        std::optional<bool> carriesOn;
        std::vector<std::string> steps;
        std::vector<std::string> notes;
    } cases[] = {
        {"universal main, Intel-only framework",
         loading(kUniversal, {electron}),
         false,
         VerdictID::wontOpen,
         false,
         {kCheckFoo, kReadAgain, kStayOn27},
         {note}},
        {"a game", game, false, VerdictID::game, false, {kCheckFoo, kReadAgain, kStayOn27}, {note}},
        {"before its Intel-only parts",
         withPart,
         false,
         VerdictID::wontOpen,
         false,
         {kCheckFoo, kReadAgain, kStayOn27},
         {"Foo has Apple silicon code of its own, but it loads libjvm.dylib from inside the app, made only "
          "for "
          "Intel processors. So today it opens only using Rosetta, and it won’t open after macOS 27."}},
        {"each library named once",
         loading(kArm,
                 {"Contents/A/libx.dylib", "Contents/B/libx.dylib", "Contents/Frameworks/Y.framework/Y"}),
         false,
         VerdictID::wontOpen,
         false,
         {kCheckFoo, kReadAgain, kStayOn27},
         {"Foo has Apple silicon code of its own, but it loads libx.dylib and Y from inside the app, made "
          "only "
          "for Intel processors. So today it opens only using Rosetta, and it won’t open after macOS 27."}},
        {"on an Intel Mac", loading(kUniversal, {electron}), true, VerdictID::native, true, {}, {}},
        {"nothing Intel-only loaded", loading(kUniversal, {}), false, VerdictID::native, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = assessor(c.intelMac).assess(c.record, std::nullopt);
        EXPECT_EQ(a.verdict, c.verdict);
        EXPECT_EQ(a.carriesOn, c.carriesOn);
        EXPECT_EQ(a.steps, c.steps);
        EXPECT_EQ(a.notes, c.notes);
        EXPECT_TRUE(a.stoppingParts.empty());
    }

    // Running through Rosetta now, it cannot be switched to native: the plain note, not the one that says
    // how.
    const auto running = loading(kUniversal, {electron});
    EXPECT_EQ(assessor(false, {running.path}).assess(running, std::nullopt).notes,
              (std::vector<std::string>{note, "It’s running right now through Rosetta."}));
}

AddOnRecord addOn(AddOnKind kind, std::vector<AddOnProgram> programs,
                  std::string path = "/Library/Add-ons/Thing") {
    AddOnRecord r;
    r.kind = kind;
    r.path = std::move(path);
    r.name = std::string(paths::lastComponent(r.path));
    r.programs = std::move(programs);
    return r;
}

TEST(AddOnAssessment, VerdictsLabelsAndSteps) {
    const std::string makerDriver =
        "Look on the maker’s website for a driver made for Apple silicon, or a Universal one.";
    const std::string makerUpdate =
        "Look on the maker’s website for an update that runs natively on Apple silicon.";
    struct Case {
        const char* what;
        AddOnRecord record;
        VerdictID verdict;
        std::string label;
        std::vector<std::string> steps;
        std::string lane;
    } cases[] = {
        {"printer",
         addOn(AddOnKind::printer, {{"/f", kIntel}}),
         VerdictID::addOnStops,
         "WON’T PRINT AFTER macOS 27",
         {makerDriver, kReadAgain, kStayOn27},
         "Its Intel code stops after macOS 27."},
        {"scanner with one Intel program",
         addOn(AddOnKind::scanner, {{"/a", kUniversal}, {"/b", kIntel}}),
         VerdictID::addOnStops,
         "WON’T SCAN AFTER macOS 27",
         {makerDriver, kReadAgain, kStayOn27},
         "Its Intel code stops after macOS 27."},
        {"audio unit",
         addOn(AddOnKind::audioUnit, {{"/a", kIntel}}),
         VerdictID::addOnStops,
         "INTEL CODE STOPS AFTER macOS 27",
         {makerUpdate, kReadAgain, kStayOn27},
         "Its Intel code stops after macOS 27."},
        {"audio driver",
         addOn(AddOnKind::audioDriver, {{"/a", kIntel}}),
         VerdictID::addOnStops,
         "INTEL CODE STOPS AFTER macOS 27",
         {makerDriver, kReadAgain, kStayOn27},
         "Its Intel code stops after macOS 27."},
        {"Intel kext",
         addOn(AddOnKind::kernelExtension, {{"/k", kIntel}}),
         VerdictID::alreadyDead,
         "DOESN’T WORK TODAY",
         {kKeepOrTrash},
         "Can’t load on Apple silicon."},
        {"32-bit kext",
         addOn(AddOnKind::kernelExtension, {{"/k", kI386}}),
         VerdictID::alreadyDead,
         "DOESN’T WORK TODAY",
         {},
         "Doesn’t work on this Mac today."},
        {"no programs",
         addOn(AddOnKind::inputMethod, {}),
         VerdictID::native,
         "RUNS NATIVELY",
         {},
         "Doesn’t need Rosetta."},
        {"no architectures",
         addOn(AddOnKind::inputMethod, {{"/a", {{}, 0}}}),
         VerdictID::native,
         "RUNS NATIVELY",
         {},
         "Doesn’t need Rosetta."},
        {"i386 and ppc",
         addOn(AddOnKind::privilegedHelper, {{"/a", {{Arch::i386, Arch::ppc}, 2}}}),
         VerdictID::alreadyDead,
         "DOESN’T WORK TODAY",
         {},
         "Doesn’t work on this Mac today."},
        {"i386 and arm64",
         addOn(AddOnKind::privilegedHelper, {{"/a", {{Arch::i386, Arch::arm64}, 2}}}),
         VerdictID::native,
         "RUNS NATIVELY",
         {},
         "Doesn’t need Rosetta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = assessor().assess(c.record);
        EXPECT_EQ(a.verdict, c.verdict);
        EXPECT_EQ(a.label, c.label);
        EXPECT_EQ(a.steps, c.steps);
        EXPECT_EQ(a.laneNote, c.lane);
    }
}

// An add-on none of whose code can run on a Mac is not judged native: no Apple silicon code anywhere and a
// program for another processor, as an app with such a main program would be.
TEST(AddOnAssessment, ProgramsOnlyForOtherProcessors) {
    const MachOInfo ppc{{Arch::ppc}, 2}, noArchs{{}, 0};
    struct Case {
        const char* what;
        std::vector<AddOnProgram> programs;
        VerdictID verdict;
        std::optional<bool> carriesOn;
        VerdictID onIntelMac = VerdictID::native;  // where the verdict above is addOnStops or native
    } cases[] = {
        {"ARMv7 only", {{"/a", kArm32}}, VerdictID::cantTell, std::nullopt},
        {"ARMv7 and PowerPC", {{"/a", kArm32}, {"/b", ppc}}, VerdictID::cantTell, std::nullopt},
        {"ARMv7 beside an unknown program",
         {{"/a", kArm32}, {"/b", noArchs}},
         VerdictID::cantTell,
         std::nullopt},
        // An Intel Mac runs no Apple silicon code.
        {"ARMv7 beside Apple silicon",
         {{"/a", kArm32}, {"/b", kArm}},
         VerdictID::native,
         true,
         VerdictID::addOnStops},
        {"ARMv7 beside Intel-only", {{"/a", kArm32}, {"/b", kIntel}}, VerdictID::addOnStops, false},
        {"PowerPC only", {{"/a", ppc}}, VerdictID::alreadyDead, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool intelMac : {false, true}) {
            auto a = assessor(intelMac).assess(addOn(AddOnKind::audioUnit, c.programs));
            const bool runs = c.verdict == VerdictID::addOnStops || c.verdict == VerdictID::native;
            const VerdictID expected = intelMac && runs ? c.onIntelMac : c.verdict;
            EXPECT_EQ(a.verdict, expected) << "intelMac " << intelMac;
            if (expected == VerdictID::cantTell) {
                EXPECT_EQ(a.carriesOn, std::nullopt);
                EXPECT_EQ(a.label, "CAN’T TELL");
                EXPECT_EQ(a.laneNote, shipped().lane("cantTell"));
                EXPECT_TRUE(a.steps.empty());
            } else if (!intelMac) {
                EXPECT_EQ(a.carriesOn, c.carriesOn);
            }
        }
    }
}

TEST(AddOnAssessment, KernelExtensionRule) {
    auto kext = addOn(AddOnKind::kernelExtension, {{"/k", kIntel}});
    kext.startedBy = {"com.example.loader"};
    auto a = assessor().assess(kext);
    EXPECT_EQ(a.level, Level::quiet);
    EXPECT_EQ(a.carriesOn, std::nullopt);
    EXPECT_EQ(
        a.sentence,
        "This kernel extension is made only for Intel processors. A Mac with Apple silicon can’t load it, so "
        "what it adds to macOS, such as support for a device, doesn’t work.");
    EXPECT_TRUE(a.notes.empty());
    auto onIntel = assessor(true).assess(kext);
    EXPECT_EQ(onIntel.verdict, VerdictID::native);
    EXPECT_EQ(onIntel.notes,
              (std::vector<std::string>{"A background service starts it: com.example.loader."}));
}

TEST(AddOnAssessment, PrinterModelsAndServices) {
    const std::string p = "/Library/Printers/";
    auto printer = addOn(AddOnKind::printer,
                         {{p + "Acme One/filter", kUniversal},
                          {p + "Acme Two/filter", kIntel},
                          {p + "Acme Three/filter", kArm}},
                         p + "Acme One");
    printer.includes = {"Acme One", "Acme Two", "Acme Three"};
    printer.startedBy = {"com.acme.a", "com.acme.b"};
    auto a = assessor().assess(printer);
    EXPECT_EQ(a.notes,
              (std::vector<std::string>{
                  "Drivers for three models: Acme One, Acme Two and Acme Three.",
                  "Only the driver for Acme Two is made only for Intel processors; the others run natively.",
                  "Background services start it: com.acme.a and com.acme.b."}));

    printer.programs = {
        {p + "Acme One/filter", kIntel}, {p + "Acme Two/filter", kIntel}, {p + "Acme Three/f", kIntel}};
    EXPECT_EQ(assessor().assess(printer).notes.size(), 2u);  // every model is Intel-only: no models note
    printer.programs = {{"/Library/Elsewhere/filter", kIntel}};
    EXPECT_EQ(assessor().assess(printer).notes.size(), 2u);  // none is

    auto fine = addOn(AddOnKind::printer, {{p + "Zeta/f", kArm}}, p + "Zeta");
    fine.includes = {"Zeta", "Zeta Plus"};
    EXPECT_EQ(assessor().assess(fine).notes,
              (std::vector<std::string>{"Drivers for two models: Zeta and Zeta Plus."}));
}

TEST(AddOnAssessment, ProgramsStartedAsIntelCode) {
    const std::string note =
        "It has Apple silicon code, but it’s started as Intel code by com.maker.a and com.maker.b, so it "
        "needs "
        "Rosetta.";
    const std::string services = "Background services start it: com.maker.a and com.maker.b.";
    struct Case {
        const char* what;
        AddOnProgram program;
        bool intelMac;
        VerdictID verdict;
        std::vector<std::string> notes;
    } cases[] = {
        {"universal, started as Intel",
         {"/d", kUniversal, true},
         false,
         VerdictID::addOnStops,
         {services, note}},
        {"Intel-only whatever starts it", {"/d", kIntel, true}, false, VerdictID::addOnStops, {services}},
        {"Apple silicon only: arch cannot pick Intel", {"/d", kArm, true}, false, VerdictID::native, {}},
        {"universal, started natively", {"/d", kUniversal, false}, false, VerdictID::native, {}},
        {"on an Intel Mac", {"/d", kUniversal, true}, true, VerdictID::native, {services}},
    };
    for (const auto& c : cases) {
        auto daemon = addOn(AddOnKind::audioDriver, {c.program}, "/Library/Audio/MIDI Drivers/Keys.plugin");
        daemon.startedBy = {"com.maker.a", "com.maker.b"};
        daemon.intelStartedBy = {"com.maker.a", "com.maker.b"};
        auto a = assessor(c.intelMac).assess(daemon);
        EXPECT_EQ(a.verdict, c.verdict) << c.what;
        EXPECT_EQ(a.notes, c.notes) << c.what;
    }
    // A list without the note says nothing of it.
    Known sparse = shipped();
    std::erase_if(sparse.notes, [](const Known::Line& l) { return l.id == "startedAsIntel"; });
    auto item = addOn(AddOnKind::launchAgent, {{"/d", kUniversal, true}});
    item.intelStartedBy = {"com.maker.a"};
    EXPECT_TRUE(assessor(false, {}, sparse).assess(item).notes.empty());
}

TEST(AddOnAssessment, MakerPageByPathOnly) {
    Known known = shipped();
    known.vendors = {{"ex", "Example", "https://vendor.example/", "https://src", {}, {{"/acme/"}, {"Acme"}}}};
    auto judge = assessor(false, {}, known);
    EXPECT_EQ(judge.assess(addOn(AddOnKind::audioUnit, {}, "/Library/ACME/Synth")).developerPage,
              "https://vendor.example/");
    EXPECT_EQ(judge.assess(addOn(AddOnKind::audioUnit, {}, "/Library/Other/AcmeSynth")).developerPage,
              std::nullopt);
}

TEST(AssessmentCoding, LeavesOutAbsentFields) {
    auto a = assessor().assess(app("Foo", std::nullopt), std::nullopt);
    Json j = a;
    EXPECT_FALSE(j.contains("carriesOn"));
    EXPECT_FALSE(j.contains("developerPage"));
    EXPECT_EQ(j["verdict"], "cantTell");
    EXPECT_EQ(decode<Assessment>(j), a);
}

}  // namespace
}  // namespace ostrelle
