// What the shipped list's words say of one item, judged by the real assessor and answer code, must be true
// of that item on the Mac that was read: at every count of parts, copies and apps, at every installed
// version, and on both kinds of Mac.
#include <gtest/gtest.h>

#include "engine/Assessor.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "support/AppBundle.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/ShippedList.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using namespace test;

const MachOInfo kI386{{Arch::i386}, 2};

Part part(PartKind kind, int i) {
    return {"Contents/Part" + std::to_string(i), kind, kIntel, false};
}

std::string joined(const Assessment& a) {
    std::string all = a.label + "\n" + a.sentence + "\n" + a.laneNote;
    for (const auto& note : a.notes) all += "\n" + note;
    for (const auto& step : a.steps) all += "\n" + step;
    return all;
}

bool has(const std::string& text, const std::string& words) {
    return text.find(words) != std::string::npos;
}

// Code this Mac's processor cannot run at all: an app or add-on made only for Apple silicon on an Intel Mac.
TEST(TrueWords, NoCodeForThisMacsProcessorIsNotNative) {
    AddOnRecord plugIn;
    plugIn.kind = AddOnKind::audioUnit;
    plugIn.name = "Verb";
    plugIn.path = "/Library/Audio/Plug-Ins/Components/Verb.component";
    plugIn.programs = {{plugIn.path + "/Contents/MacOS/Verb", kArm}};
    for (bool intelMac : {false, true}) {
        SCOPED_TRACE(intelMac ? "Intel Mac" : "Apple silicon");
        const Assessment app = judge(intelMac).assess(appOf("Arm", kArm), std::nullopt);
        const Assessment addOn = judge(intelMac).assess(plugIn);
        for (const Assessment* a : {&app, &addOn}) {
            SCOPED_TRACE(joined(*a));
            EXPECT_EQ(a->level, intelMac ? Level::needsYou : Level::fine);
            EXPECT_EQ(a->verdict != VerdictID::native, intelMac);
            EXPECT_EQ(has(a->sentence, "can’t"), intelMac);
            EXPECT_EQ(has(a->laneNote, "Can’t"), intelMac);
            EXPECT_FALSE(has(joined(*a), "Rosetta") && intelMac);
        }
        if (intelMac) {
            EXPECT_EQ(app.label, "WON’T OPEN ON THIS MAC");
            EXPECT_TRUE(
                has(app.sentence, "Arm is made only for Apple silicon, so it can’t open on this Mac"));
        }
        // Counted among the things that need the user.
        InventoryResult r;
        r.isAppleSilicon = !intelMac;
        r.apps = {{appOf("Arm", kArm), app}};
        r.addOns = {{plugIn, addOn}};
        EXPECT_EQ(r.needsYou(), intelMac ? 2 : 0);
        EXPECT_EQ(r.keepWorking(), intelMac ? 0 : 1);
    }
    // A universal app opens on both.
    EXPECT_EQ(judge(true).assess(appOf("Both", kUniversal), std::nullopt).verdict, VerdictID::native);
}

// Parts of one kind are counted one by one and named in the plural; kinds stay in PartKind order; plug-ins
// and frameworks load today only into the app opened using Rosetta.
TEST(TrueWords, StoppingPartsAtEveryCount) {
    struct Case {
        int plugIns, helpers;
        const char* label;
        const char* words;  // in the sentence
        const char* lane;
    } cases[] = {
        {1, 0, "ONE PART WON’T RUN AFTER macOS 27",
         "its plug-in is made only for Intel processors. Today Fieldnote loads that part only when it is "
         "opened "
         "using Rosetta, and after macOS 27 not at all",
         "Its plug-in stops after macOS 27."},
        {2, 0, "TWO PARTS WON’T RUN AFTER macOS 27",
         "its plug-ins are made only for Intel processors. Today Fieldnote loads those two parts only when "
         "it "
         "is opened using Rosetta, and after macOS 27 not at all",
         "Its plug-ins stop after macOS 27."},
        {3, 0, "THREE PARTS WON’T RUN AFTER macOS 27",
         "its plug-ins are made only for Intel processors. Today Fieldnote loads those three parts only",
         "Its plug-ins stop after macOS 27."},
        {0, 1, "ONE PART WON’T RUN AFTER macOS 27",
         "its helper is made only for Intel processors. After macOS 27 that part will stop working",
         "Its helper stops after macOS 27."},
        {2, 1, "THREE PARTS WON’T RUN AFTER macOS 27",
         "its plug-ins and helper are made only for Intel processors. After macOS 27 those three parts will "
         "stop working",
         "Its plug-ins and helper stop after macOS 27."},
    };
    for (const auto& c : cases) {
        std::vector<Part> parts;
        for (int i = 0; i < c.helpers; ++i)
            parts.push_back(part(PartKind::helper, i));  // before, out of order
        for (int i = 0; i < c.plugIns; ++i) parts.push_back(part(PartKind::plugin, 10 + i));
        const AppRecord r = appOf("Fieldnote", kUniversal, parts);
        for (bool intelMac : {false, true}) {
            const Assessment a = judge(intelMac).assess(r, std::nullopt);
            SCOPED_TRACE(std::to_string(c.plugIns) + " plug-ins, " + std::to_string(c.helpers) +
                         " helpers, " + (intelMac ? "Intel Mac: " : "Apple silicon: ") + joined(a));
            if (intelMac) {
                EXPECT_EQ(a.verdict, VerdictID::native);
                EXPECT_TRUE(
                    a.sentence.starts_with("This Mac has an Intel processor, so Fieldnote’s Intel code"));
                EXPECT_FALSE(has(joined(a), "opened using Rosetta"));
                continue;
            }
            EXPECT_EQ(a.label, c.label);
            EXPECT_TRUE(has(a.sentence, c.words));
            EXPECT_EQ(a.laneNote, c.lane);
            // Where some parts load into the app and others run on their own, a note says which load.
            const bool mixed = c.plugIns > 0 && c.helpers > 0;
            const std::string loaded =
                "Fieldnote loads its " + std::string(c.plugIns == 1 ? "plug-in" : "plug-ins") +
                " only when it is opened using Rosetta, and after macOS 27 not at all.";
            EXPECT_EQ(std::find(a.notes.begin(), a.notes.end(), loaded) != a.notes.end(), mixed);
        }
    }
}

// A known app's advice goes by the version installed; on an Intel Mac none of it applies.
TEST(TrueWords, KnownAppAdviceByInstalledVersion) {
    struct Case {
        const char* bundleID;
        std::optional<std::string> version;
        const char* note;  // the note about the Apple silicon version, on Apple silicon
        bool download;     // whether the first step is to get the maker's Apple silicon download
    } cases[] = {
        {"org.audacityteam.audacity", std::nullopt, "so updating keeps it working", false},
        {"org.audacityteam.audacity", "3.1.3", "so updating keeps it working", false},
        {"org.audacityteam.audacity", "3.2.0",
         "yet this copy, version 3.2.0, holds only Intel code: its maker", true},
        {"org.audacityteam.audacity", "3.7.3",
         "yet this copy, version 3.7.3, holds only Intel code: its maker", true},
        {"com.bitgapp.eqmac", "1.0", "yet this copy, version 1.0, holds only Intel code.", false},
        {"com.obsproject.obs-studio", "30.0", "Its maker offers the Apple silicon version of", false},
    };
    for (const auto& c : cases) {
        AppRecord r = appOf("Tool", kIntel);
        r.bundleID = c.bundleID;
        r.version = c.version;
        for (bool intelMac : {false, true}) {
            const Assessment a = judge(intelMac).assess(r, std::nullopt);
            const std::string all = joined(a);
            SCOPED_TRACE(std::string(c.bundleID) + " " + c.version.value_or("(no version)") +
                         (intelMac ? ", Intel Mac: " : ", Apple silicon: ") + all);
            EXPECT_FALSE(has(all, "may not switch you over"));
            if (intelMac) {
                EXPECT_FALSE(has(all, "Apple silicon version"));
                EXPECT_FALSE(has(all, "run natively on Apple silicon"));
                continue;
            }
            EXPECT_TRUE(has(all, c.note));
            const bool past = c.version && std::string(c.note).starts_with("yet");
            EXPECT_EQ(has(all, "updating keeps it working"), !past && has(c.note, "updating keeps"));
            ASSERT_FALSE(a.steps.empty());
            EXPECT_EQ(a.steps.front().starts_with("Get the Apple silicon download of Tool"), c.download);
        }
    }
}

// The copies note names every other copy, and compares versions only when both are known.
TEST(TrueWords, CopiesAtEveryCount) {
    AppRecord r = appOf("Foo", kArm);
    const std::vector<CopyLocation> others = {{"/Volumes/Backup/Apps/Foo.app", "1.9", true, false},
                                              {"/opt/Old/Foo.app", std::nullopt, true, false},
                                              {"/srv/Keep/Foo.app", "2.1", true, false}};
    struct Case {
        std::size_t copies;
        std::optional<std::string> version;
        std::optional<std::string> note;
    } cases[] = {
        {0, "2.0", std::nullopt},
        {1, "2.0",
         "There’s another copy of it. Where it is: the disk Backup. You have 2.0 here and 1.9 there."},
        {1, std::nullopt, "There’s another copy of it. Where it is: the disk Backup."},
        {2, "2.0", "There are two other copies of it. Where they are: the disk Backup (1.9) and Old."},
        {3, std::nullopt,
         "There are three other copies of it. Where they are: the disk Backup (1.9), Old and Keep "
         "(2.1)."},
    };
    for (const auto& c : cases) {
        r.version = c.version;
        std::vector<CopyLocation> copies = {{r.path, c.version, true, false}};
        copies.insert(copies.end(), others.begin(), others.begin() + static_cast<std::ptrdiff_t>(c.copies));
        const Assessment a = judge(false).assess(r, CopyGroup{*r.bundleID, r.name, copies});
        SCOPED_TRACE(std::to_string(c.copies) + " others");
        if (c.note) {
            EXPECT_EQ(a.notes, std::vector<std::string>{*c.note});
        } else {
            EXPECT_TRUE(a.notes.empty());
        }
    }
    // The copies without versions: the one other gives no "this one" or "another".
    r.version.reset();
    const Assessment a = judge(true).assess(
        r, CopyGroup{*r.bundleID,
                     r.name,
                     {{r.path, std::nullopt, true, false}, {"/opt/Old/Foo.app", std::nullopt, true, false}}});
    EXPECT_EQ(a.notes, std::vector<std::string>{"There’s another copy of it. Where it is: Old."});
}

// A modification time copied from an older file is no build date: a date before the SDK's year is not used.
TEST(TrueWords, ABuildDateBeforeItsSdkIsNotUsed) {
    AppRecord r = appOf("Old", kUniversal);
    r.sdk = "10.13";        // 2017
    r.built = 448'000'000;  // March 2015
    EXPECT_EQ(
        judge(false).oldBuild(r),
        "Built in 2017 against macOS 10.13. An app this old may no longer be looked after by its maker.");
    r.built = 543'000'000;  // March 2018
    EXPECT_EQ(judge(false).oldBuild(r),
              "Built in March 2018 against macOS 10.13. An app this old may no longer "
              "be looked after by its maker.");
}

// A 32-bit Intel app still runs on an Intel Mac with macOS 10.14 or older; the read takes that version from
// the Mac's SystemVersion.plist.
TEST(TrueWords, ThirtyTwoBitCodeOnTheMacsOwnVersion) {
    struct Case {
        bool intelMac;
        std::optional<std::string> productVersion;
        bool runs;
    } cases[] = {
        {true, "10.14.6", true},     {true, "10.13", true},     {true, "10.15", false},
        {true, std::nullopt, false}, {false, "10.14.6", false}, {false, "26.1", false},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        test::writeApp(tree, "/Applications/Old.app", "com.example.old",
                       test::thinLE(test::kCpuI386, 3, test::kExecute));
        if (c.productVersion)
            test::writePlist(tree, "/System/Library/CoreServices/SystemVersion.plist",
                             {{"ProductVersion", *c.productVersion}});
        InventoryConfig config;
        config.appFolders = {"/Applications"};
        config.now = kNow;
        const InventoryResult r =
            Inventory::read(config, shipped(), !c.intelMac, RosettaStatus{true}, {}, tree.fs(), 1);
        ASSERT_EQ(r.apps.size(), 1u);
        const Assessment& a = r.apps[0].assessment;
        SCOPED_TRACE(c.productVersion.value_or("(no version)") + (c.intelMac ? ", Intel Mac: " : ": ") +
                     a.sentence);
        EXPECT_EQ(has(a.sentence, "already doesn’t work"), !c.runs);
        EXPECT_EQ(a.verdict, c.runs ? VerdictID::native : VerdictID::alreadyDead);
        if (c.runs) {
            EXPECT_TRUE(has(a.sentence, "This Mac has macOS " + *c.productVersion + ", which still runs it"));
        }
    }
}

// The answer when add-ons need the user, at every count of apps.
TEST(TrueWords, TheAnswerAtEveryCountOfApps) {
    const AddOnRecord printer =
        addOnOf(AddOnKind::printer, "/Library/Printers/Acme", {{"/Library/Printers/Acme/filter", kIntel}});
    for (bool appleSilicon : {true, false}) {
        for (int apps = 0; apps <= 3; ++apps) {
            InventoryResult r;
            r.isAppleSilicon = appleSilicon;
            const Assessor assessor = judge(!appleSilicon);
            for (int i = 0; i < apps; ++i) {
                const AppRecord record = appOf("App" + std::to_string(i), kUniversal);
                r.apps.push_back({record, assessor.assess(record, std::nullopt)});
            }
            r.addOns = {{printer, assessor.assess(printer)}};
            const std::string answer = Inventory::answer(r, shipped());
            SCOPED_TRACE(std::to_string(apps) + " apps, " + (appleSilicon ? "Apple silicon: " : "Intel: ") +
                         answer);
            if (!appleSilicon) {
                EXPECT_EQ(answer, shipped().answer("intelMac"));
                continue;
            }
            EXPECT_TRUE(answer.starts_with("One thing needs you before macOS 28"));
            EXPECT_EQ(has(answer, "No app needs anything done (apps read: " + std::to_string(apps) + ")."),
                      apps > 0);
            EXPECT_EQ(has(answer, "No apps were found"), apps == 0);
        }
    }
}

// Add-on notes in the singular and the plural.
TEST(TrueWords, AddOnNotesAtEveryCount) {
    const MachOInfo arm = kArm;
    for (int models = 2; models <= 3; ++models) {
        for (int intel = 1; intel < models; ++intel) {
            for (int services = 0; services <= 2; ++services) {
                AddOnRecord printer = addOnOf(AddOnKind::printer, "/Library/Printers/Acme/M0", {});
                for (int m = 0; m < models; ++m) {
                    const std::string model = "M" + std::to_string(m);
                    printer.includes.push_back(model);
                    // The last `intel` models are Intel-only.
                    printer.programs.push_back(
                        {"/Library/Printers/Acme/" + model + "/filter", m >= models - intel ? kIntel : arm});
                }
                for (int s = 0; s < services; ++s)
                    printer.startedBy.push_back("com.acme.s" + std::to_string(s));
                const Assessment a = judge(false).assess(printer);
                std::string all;
                for (const auto& note : a.notes) all += note + "\n";
                SCOPED_TRACE(all);
                EXPECT_EQ(a.label, "WON’T PRINT AFTER macOS 27");
                EXPECT_TRUE(has(all, "Drivers for " + Assessor::number(models) + " models: "));
                EXPECT_TRUE(has(all, intel == 1
                                         ? "Only the driver for M" + std::to_string(models - 1) + " is made"
                                         : "Only the drivers for M1 and M2 are made"));
                EXPECT_EQ(has(all, "A background service starts it: com.acme.s0."), services == 1);
                EXPECT_EQ(has(all, "Background services start it: com.acme.s0 and com.acme.s1."),
                          services == 2);
            }
        }
    }
}

}  // namespace
}  // namespace ostrelle
