#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "engine/AppReader.h"
#include "engine/WorkShare.h"
#include "support/DelegatingFileSystem.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using namespace test;
using nlohmann::json;

// Counts the files opened through it, to show what a read touches.
class CountingFileSystem : public DelegatingFileSystem {
  public:
    using DelegatingFileSystem::DelegatingFileSystem;
    mutable std::map<std::string, int> opened;

    std::unique_ptr<OpenFile> open(std::string_view path) const override {
        ++opened[std::string(path)];
        return inner_.open(path);
    }
};

// A modeless disk that counts what it opens.
class CountingModelessFileSystem final : public CountingFileSystem {
  public:
    using CountingFileSystem::CountingFileSystem;
    bool keepsModes(std::string_view) const override { return false; }
};

// A tree where one regular file stands for a link to a folder, as a copy's "XSym" link files do once the file
// system follows them: `info` reports it as a link and paths through it lead to the target.
class FileLinkFileSystem final : public DelegatingFileSystem {
  public:
    FileLinkFileSystem(const FileSystem& inner, std::string link, std::string target)
        : DelegatingFileSystem(inner), link_(std::move(link)), target_(std::move(target)) {}

    std::optional<FileInfo> info(std::string_view p) const override {
        if (p == link_) return FileInfo{FileType::symlink};
        return inner_.info(through(p));
    }
    std::optional<std::vector<DirEntry>> list(std::string_view p) const override {
        return inner_.list(through(p));
    }
    std::string resolve(std::string_view p) const override { return inner_.resolve(through(p)); }

  private:
    std::string through(std::string_view p) const {
        if (p == link_) return target_;
        if (p.starts_with(link_ + "/")) return target_ + std::string(p.substr(link_.size()));
        return std::string(p);
    }
    std::string link_, target_;
};

void setModified(const TempTree& tree, std::string_view mac, std::time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, tree.host(mac).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::vector<std::string> kindsAndPaths(const AppRecord& r) {
    std::vector<std::string> out;
    for (const auto& p : r.parts) out.push_back(std::string(rawValue(p.kind)) + " " + p.path);
    return out;
}

class AppReaderTest : public ::testing::Test {
  protected:
    // A bundle with an Info.plist and, when `program` is not empty, its main program "Contents/MacOS/<name>".
    std::string app(const std::string& path, json plist, const std::string& program = armProgram(),
                    PlistFormat format = PlistFormat::xml) {
        if (!plist.contains("CFBundleExecutable") && !program.empty()) plist["CFBundleExecutable"] = "Main";
        writePlist(tree, path + "/Contents/Info.plist", plist, format);
        if (!program.empty())
            tree.file(path + "/Contents/MacOS/" + plist["CFBundleExecutable"].get<std::string>(), program,
                      0755);
        return path;
    }
    AppRecord read(const std::string& path, bool signatures = true) {
        return AppReader::read(path, signatures, tree.fs());
    }
    TempTree tree;
};

TEST_F(AppReaderTest, ListsBundlesOfAFolderAndItsSubfolders) {
    tree.folder("/Applications/Foo.app");
    tree.folder("/Elsewhere/Other.app");
    tree.link("/Applications/Bar.app", "/Elsewhere/Other.app");
    tree.folder("/Applications/Games/Baz.app");
    tree.folder("/Applications/Games/Deeper/Hidden.app");
    tree.folder("/Applications/Utilities/Terminal.app");
    tree.folder("/Applications/app 10.app");
    tree.folder("/Applications/App 9.app");
    tree.file("/Applications/notes.txt");
    tree.link("/Applications/LinkedFolder", "/Elsewhere");

    EXPECT_EQ(AppReader::apps("/Applications", tree.fs()),
              (std::vector<std::string>{"/Applications/App 9.app", "/Applications/app 10.app",
                                        "/Applications/Games/Baz.app", "/Applications/Foo.app",
                                        "/Applications/Games/Deeper/Hidden.app", "/Elsewhere/Other.app",
                                        "/Applications/LinkedFolder/Other.app"}));
    EXPECT_TRUE(AppReader::apps("/Missing", tree.fs()).empty());
}

// What a folder lists is what the Mac would open as an app: never a copy's bookkeeping, a broken link or a
// file, and every app in the plain folders below, however deep a suite keeps it.
TEST(AppListing, ListsWhatTheMacOpensAsApps) {
    const std::string sidecar(4096, '\0');  // an AppleDouble file as FAT, exFAT and SMB copies write them
    struct Case {
        const char* what;
        std::function<void(const TempTree&)> make;
        std::vector<std::string> apps;
    };
    const std::vector<Case> cases = {
        {"sidecars beside apps and folders",
         [&](const TempTree& t) {
             t.folder("/Applications/Foo.app/Contents");
             t.file("/Applications/._Foo.app", sidecar);
             t.file("/Applications/.DS_Store", sidecar);
             t.folder("/Applications/Games/Baz.app");
             t.file("/Applications/Games/._Baz.app", sidecar);
             t.file("/Applications/._Games", sidecar);
             t.folder("/Applications/.Trashes/501/Old.app");
         },
         {"/Applications/Games/Baz.app", "/Applications/Foo.app"}},
        {"a broken link and a file are no apps",
         [](const TempTree& t) {
             t.link("/Applications/Gone.app", "/Volumes/Unplugged/Gone.app");
             t.file("/Applications/Plain.app", "not a bundle");
             t.link("/Applications/Games/Gone Too.app", "Nowhere.app");
             t.folder("/Applications/Real.app");
         },
         {"/Applications/Real.app"}},
        {"a link to a folder of apps",
         [](const TempTree& t) {
             t.folder("/Opt/Suite/Alpha.app");
             t.folder("/Opt/Suite/Tools/Beta.app");
             t.link("/Applications/Suite", "/Opt/Suite");
         },
         {"/Applications/Suite/Alpha.app", "/Applications/Suite/Tools/Beta.app"}},
        {"a suite's deep layout and a capital extension",
         [](const TempTree& t) {
             t.folder("/Applications/Vendor/Hub/Editor/2021.3/Editor.app/Contents");
             t.folder("/Applications/Vendor/Hub/Editor/2021.3/Playback/Player.app");
             t.folder("/Applications/LEGACY.APP");
         },
         {"/Applications/Vendor/Hub/Editor/2021.3/Editor.app", "/Applications/LEGACY.APP",
          "/Applications/Vendor/Hub/Editor/2021.3/Playback/Player.app"}},
        {"bundles are not entered",
         [](const TempTree& t) {
             t.folder("/Applications/Kit.framework/Versions/A/Resources/Inner.app");
             t.folder("/Applications/Sound.Component/Inner.app");
             t.file("/Applications/Package/Contents/Info.plist", "<plist/>");
             t.folder("/Applications/Package/Contents/Inner.app");
             t.folder("/Applications/Outer.app/Contents/Helpers/Inner.app");
             t.link("/Applications/KitLink", "/Applications/Kit.framework");
         },
         {"/Applications/Outer.app"}},
        {"a link back up is read once, and depth is bounded",
         [](const TempTree& t) {
             t.folder("/Applications/Top.app");
             t.link("/Applications/Sub/Back", "/Applications");
             t.link("/Applications/Sub/Self", ".");
             t.folder("/Applications/1/2/3/4/5/6/7/8/Deep.app");
             t.folder("/Applications/1/2/3/4/5/6/7/8/9/Deeper.app");
         },
         {"/Applications/1/2/3/4/5/6/7/8/Deep.app", "/Applications/Top.app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        c.make(tree);
        EXPECT_EQ(AppReader::apps("/Applications", tree.fs()), c.apps);
    }
}

// A copy's link file that the file system reports as a link, to a folder of apps, is read as that folder.
TEST(AppListing, AFileThatIsALinkToAFolderIsReadAsThatFolder) {
    TempTree tree;
    tree.folder("/Opt/Suite/Alpha.app");
    tree.file("/Applications/Suite", "XSym\n0010\n");
    tree.file("/Applications/Notes", "a plain file");
    const FileLinkFileSystem fs(tree.fs(), "/Applications/Suite", "/Opt/Suite");
    EXPECT_EQ(AppReader::apps("/Applications", fs),
              std::vector<std::string>{"/Applications/Suite/Alpha.app"});
}

TEST(AppListing, AnAppIsAFolderNamedDotAppThatIsNoSidecar) {
    TempTree tree;
    tree.folder("/A/Foo.app");
    tree.folder("/A/LEGACY.APP");
    tree.link("/A/Linked.app", "/A/Foo.app");
    tree.folder("/A/._Odd.app");
    tree.file("/A/File.app");
    tree.link("/A/Gone.app", "/A/Nowhere.app");
    tree.folder("/A/Folder");
    for (const auto& [path, isApp] : std::vector<std::pair<std::string, bool>>{{"/A/Foo.app", true},
                                                                               {"/A/LEGACY.APP", true},
                                                                               {"/A/Linked.app", true},
                                                                               {"/A/._Odd.app", false},
                                                                               {"/A/File.app", false},
                                                                               {"/A/Gone.app", false},
                                                                               {"/A/Folder", false}})
        EXPECT_EQ(AppReader::isApp(path, tree.fs()), isApp) << path;
}

TEST_F(AppReaderTest, UtilitiesIsSkippedOnlyWhereItIsReadOnItsOwn) {
    tree.folder("/Users/me/Applications/Utilities/Tool.app");
    tree.folder("/Volumes/Disk/Applications/Utilities/Disk Tool.app");
    EXPECT_EQ(AppReader::apps("/Users/me/Applications", tree.fs()),
              (std::vector<std::string>{"/Users/me/Applications/Utilities/Tool.app"}));
    EXPECT_EQ(AppReader::apps("/Volumes/Disk/Applications", tree.fs()).size(), 1u);
}

TEST_F(AppReaderTest, PropertyListFieldsInBothFormats) {
    for (auto format : {PlistFormat::xml, PlistFormat::binary}) {
        const json plist = {{"CFBundleIdentifier", "com.example.foo"},
                            {"CFBundleShortVersionString", "2.1"},
                            {"CFBundleVersion", "210"},
                            {"LSMinimumSystemVersion", "11.0"},
                            {"DTSDKName", "macosx15.0.internal"},
                            {"LSApplicationCategoryType", "public.app-category.action-games"},
                            {"SUFeedURL", "https://updates.example.com/appcast.xml"}};
        auto r = read(app("/Applications/Foo.app", plist, armProgram(), format));
        EXPECT_EQ(r.path, "/Applications/Foo.app");
        EXPECT_EQ(r.name, "Foo");
        EXPECT_EQ(r.bundleID, "com.example.foo");
        EXPECT_EQ(r.version, "2.1");
        EXPECT_EQ(r.build, "210");
        EXPECT_EQ(r.minimumSystem, "11.0");
        EXPECT_EQ(r.sdk, "15.0");
        EXPECT_TRUE(r.isGame);
        EXPECT_TRUE(r.hasOwnUpdater);
        EXPECT_EQ(r.updateFeedHost, "updates.example.com");
        EXPECT_EQ(r.main, (MachOInfo{{Arch::arm64}, kExecute}));
        EXPECT_TRUE(r.readable);
    }
}

TEST_F(AppReaderTest, PropertyListValueRules) {
    struct Case {
        json plist;
        std::optional<std::string> sdk;
        bool game, updater;
        std::optional<std::string> bundleID;
    } cases[] = {
        {{{"DTSDKName", "iphoneos17.0"}}, "iphoneos17.0", false, false, std::nullopt},
        {{{"DTSDKName", "macosx"}}, std::nullopt, false, false, std::nullopt},  // nothing left: no SDK
        {{{"LSApplicationCategoryType", "public.app-category.developer-tools"}},
         std::nullopt,
         false,
         false,
         std::nullopt},
        {{{"SUFeedURL", "not a url"}}, std::nullopt, false, false, std::nullopt},
        {{{"SUFeedURL", "example.com/feed"}}, std::nullopt, false, false, std::nullopt},
        {{{"SUFeedURL", 42}, {"CFBundleIdentifier", 7}}, std::nullopt, false, false, std::nullopt},
        {{{"CFBundleIdentifier", "id"}, {"LSApplicationCategoryType", true}},
         std::nullopt,
         false,
         false,
         "id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plist.dump());
        auto r = read(app("/Applications/Rules.app", c.plist));
        EXPECT_EQ(r.sdk, c.sdk);
        EXPECT_EQ(r.isGame, c.game);
        EXPECT_EQ(r.hasOwnUpdater, c.updater);
        EXPECT_EQ(r.bundleID, c.bundleID);
    }
}

TEST_F(AppReaderTest, UnreadableBundlesAndPrograms) {
    tree.folder("/Applications/Empty.app/Contents");
    auto empty = read("/Applications/Empty.app");
    EXPECT_FALSE(empty.readable);
    EXPECT_EQ(empty.name, "Empty");
    EXPECT_EQ(empty.source, AppSource::unknown);

    // A script as main program: no architectures, still readable.
    auto script = read(app("/Applications/Script.app", {}, "#!/bin/sh\nexec true\n"));
    EXPECT_EQ(script.main, std::nullopt);
    EXPECT_TRUE(script.readable);

    // A main program that is named but missing: not readable, the rest still read.
    app("/Applications/Missing.app", {{"CFBundleExecutable", "Gone"}, {"CFBundleIdentifier", "m"}}, "");
    tree.file("/Applications/Missing.app/Contents/Helpers/tool", intelProgram(), 0755);
    auto missing = read("/Applications/Missing.app");
    EXPECT_FALSE(missing.readable);
    EXPECT_EQ(missing.bundleID, "m");
    EXPECT_EQ(missing.parts.size(), 1u);
    EXPECT_EQ(missing.built, std::nullopt);

    // Garbage Info.plist: every field none, the read goes on.
    tree.file("/Applications/Garbage.app/Contents/Info.plist", "\x00\x01garbage");
    tree.file("/Applications/Garbage.app/Contents/MacOS/Garbage", intelProgram(), 0755);
    auto garbage = read("/Applications/Garbage.app");
    EXPECT_TRUE(garbage.readable);
    EXPECT_EQ(garbage.bundleID, std::nullopt);
}

// Without a text "CFBundleExecutable" the Mac runs Contents/MacOS/<the bundle's name>.
TEST_F(AppReaderTest, WithoutANamedProgramTheBundleNameIsTheMainProgram) {
    struct Case {
        const char* bundle;
        json plist;
        std::string programFile;  // under Contents/MacOS; none written when empty
        std::optional<MachOInfo> main;
        bool readable;
    } cases[] = {
        {"/Applications/Tool.app", json::object(), "Tool", MachOInfo{{Arch::x86_64}, kExecute}, true},
        {"/Applications/Number.app",
         {{"CFBundleExecutable", 7}},
         "Number",
         MachOInfo{{Arch::x86_64}, kExecute},
         true},
        {"/Applications/Named.app", {{"CFBundleExecutable", "Other"}}, "Named", std::nullopt, false},
        {"/Applications/Lost.app", json::object(), "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        writePlist(tree, std::string(c.bundle) + "/Contents/Info.plist", c.plist);
        if (!c.programFile.empty())
            tree.file(std::string(c.bundle) + "/Contents/MacOS/" + c.programFile, intelProgram(), 0755);
        const auto r = read(c.bundle);
        EXPECT_EQ(r.main, c.main);
        EXPECT_EQ(r.readable, c.readable);
        if (c.main) {
            EXPECT_EQ(kindsAndPaths(r), std::vector<std::string>{"main Contents/MacOS/" + c.programFile});
            EXPECT_EQ(r.builtFrom, BuiltFrom::programFile);
        }
    }
}

// The name is shown as the Mac's file browser shows it; the path stays as on disk.
TEST_F(AppReaderTest, AColonInANameIsShownAsASlash) {
    const auto r = read(app("/Applications/Rock:Roll.app", {}));
    EXPECT_EQ(r.name, "Rock/Roll");
    EXPECT_EQ(r.path, "/Applications/Rock:Roll.app");
    EXPECT_EQ(r.main, (MachOInfo{{Arch::arm64}, kExecute}));
}

// A main program that is a shell script: the record holds the programs of the bundle that it runs.
TEST_F(AppReaderTest, AScriptMainProgramHoldsWhatItRuns) {
    const std::string bin = "/Applications/Tool.app/Contents/MacOS/";
    struct Case {
        const char* what;
        std::string script;
        std::optional<std::vector<std::string>> runs;  // none: not read as a script
    } cases[] = {
        {"runs a program of its bundle", "#!/bin/sh\ncd /tmp\nexec \"" + bin + "tool-bin\" \"$@\"\n",
         std::vector<std::string>{bin + "tool-bin"}},
        {"runs two, one named twice",
         "#!/bin/bash\n" + bin + "setup\nexec " + bin + "tool-bin --from " + bin + "setup\n",
         std::vector<std::string>{bin + "setup", bin + "tool-bin"}},
        {"runs only the system's programs", "#!/bin/sh\nexec /usr/bin/python3 -c 'print(1)'\n",
         std::vector<std::string>{}},
        {"names a file that is no program", "#!/bin/sh\nexec " + bin + "notes.txt\n",
         std::vector<std::string>{}},
        {"no script: text without #!", "exec " + bin + "tool-bin\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree fresh;
        writePlist(fresh, "/Applications/Tool.app/Contents/Info.plist", {{"CFBundleExecutable", "run"}});
        fresh.file(bin + "run", c.script, 0755);
        fresh.file(bin + "tool-bin", intelProgram(), 0755);
        fresh.file(bin + "setup", universalProgram(), 0755);
        fresh.file(bin + "notes.txt", "text", 0644);
        const auto r = AppReader::read("/Applications/Tool.app", false, fresh.fs());
        EXPECT_EQ(r.main, std::nullopt);
        EXPECT_TRUE(r.readable);
        ASSERT_EQ(r.scriptRuns.has_value(), c.runs.has_value());
        if (!c.runs) continue;
        std::vector<std::string> runs;
        for (const auto& p : *r.scriptRuns) runs.push_back(p.path);
        EXPECT_EQ(runs, *c.runs);
    }
    // A Mach-O main program is no script.
    EXPECT_EQ(read(app("/Applications/Plain.app", {})).scriptRuns, std::nullopt);
}

// A main program with the magic of a program file whose header cannot be read is damaged: there is nothing to
// judge. A file that only shares the universal magic (a Java class file) is simply not a program.
TEST_F(AppReaderTest, DamagedMainProgramsAreUnreadable) {
    std::string cut = universalProgram();
    cut.pop_back();  // the arm64 slice now ends past the end of the file
    const struct {
        const char* what;
        std::string program;
        bool readable, hasMain;
    } cases[] = {
        {"universal, whole", universalProgram(), true, true},
        {"universal, its arm64 slice past the end", cut, false, false},
        {"thin magic, header cut short", le32(0xFEEDFACF) + "\x0C\x00", false, false},
        {"Java class file", be32(0xCAFEBABE) + be32(0x00000034) + std::string(64, 'j'), true, false},
        {"script", "#!/bin/sh\nexec true\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = read(app("/Applications/" + std::string(c.what) + ".app", {}, c.program));
        EXPECT_EQ(r.readable, c.readable);
        EXPECT_EQ(r.main.has_value(), c.hasMain);
    }
}

TEST_F(AppReaderTest, HostileInfoPlistsNeitherHangNorSwamp) {
    tree.fifo("/Applications/Fifo.app/Contents/Info.plist");
    tree.file("/Applications/Fifo.app/Contents/MacOS/Fifo", intelProgram(), 0755);
    tree.file("/Applications/Huge.app/Contents/Info.plist", std::string(9 << 20, ' '));
    auto start = std::chrono::steady_clock::now();
    // A list that cannot be read as one says nothing, and the rest of the bundle is still read.
    const auto fifo = read("/Applications/Fifo.app");
    EXPECT_EQ(fifo.bundleID, std::nullopt);
    EXPECT_TRUE(fifo.readable);
    EXPECT_EQ(fifo.main, (MachOInfo{{Arch::x86_64}, kExecute}));
    EXPECT_EQ(read("/Applications/Huge.app").bundleID, std::nullopt);

    // On the host's own tree a link to /dev/zero reaches the real device, which is refused.
    tree.folder("/Zero.app/Contents");
    ::symlink("/dev/zero", tree.host("/Zero.app/Contents/Info.plist").c_str());
    RootedFileSystem host("/");
    EXPECT_EQ(AppReader::read(tree.host("/Zero.app").string(), true, host).bundleID, std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(AppReaderTest, PartsWithKindsVersionsTwinsAndUpdaters) {
    const std::string a = app("/Applications/Foo.app", {{"CFBundleExecutable", "Foo"}}, intelProgram());
    const std::string c = a + "/Contents";
    tree.file(c + "/Frameworks/Lib.framework/Versions/A/Lib", universalProgram(kDylib), 0755);
    tree.file(c + "/Frameworks/Lib.framework/Versions/B/Lib", intelProgram(kDylib), 0755);
    tree.link(c + "/Frameworks/Lib.framework/Versions/Current", "A");
    tree.link(c + "/Frameworks/Lib.framework/Lib", "Versions/Current/Lib");  // a link: not a part
    tree.file(c + "/Frameworks/Sparkle.framework/Versions/B/Resources/Info.plist", "<plist/>");
    tree.file(c + "/Resources/bin/x86_64/tool", intelProgram(), 0755);
    tree.folder(c + "/Resources/bin/arm64");
    tree.file(c + "/Resources/.hidden-tool", intelProgram(), 0755);
    tree.file(c + "/Resources/data.bin", intelProgram(), 0644);  // neither executable nor a code extension
    tree.file(c + "/Resources/addon.NODE", intelProgram(kBundle), 0644);
    tree.file(c + "/Resources/readme.txt", "text", 0755);

    auto r = read(a);
    EXPECT_TRUE(r.hasOwnUpdater);
    EXPECT_EQ(kindsAndPaths(r),
              (std::vector<std::string>{"framework Contents/Frameworks/Lib.framework/Versions/A/Lib",
                                        "resource Contents/Frameworks/Lib.framework/Versions/B/Lib",
                                        "main Contents/MacOS/Foo", "resource Contents/Resources/.hidden-tool",
                                        "resource Contents/Resources/addon.NODE",
                                        "resource Contents/Resources/bin/x86_64/tool"}));
    EXPECT_TRUE(r.parts.back().hasTwin);
    EXPECT_FALSE(r.parts[3].hasTwin);
}

// A bundle whose folders are handed to idle threads of the read reads as one walk reads it: the same parts in
// the same order, the updater, the main program found by its name's key and the receipt's folder, each seen
// by whichever thread walked it.
TEST_F(AppReaderTest, FoldersHandedToIdleThreadsReadAsOneWalkReadsThem) {
    const std::string a = app("/Applications/Foo.app", {{"CFBundleExecutable", "Foo"}}, "");
    const std::string c = a + "/Contents";
    tree.file(c + "/MacOS/FOO", intelProgram(), 0755);  // the main program, by its name's key alone
    tree.file(c + "/MacOS/helper", armProgram(), 0755);
    for (const char* lib : {"Lib", "Other", "Zed"}) {
        const std::string f = c + "/Frameworks/" + lib + ".framework";
        tree.file(f + "/Versions/A/" + lib, universalProgram(kDylib), 0755);
        tree.file(f + "/Versions/B/" + lib, intelProgram(kDylib), 0755);
        tree.link(f + "/Versions/Current", "A");
        tree.file(f + "/Versions/A/Helpers/tool", intelProgram(), 0755);
    }
    tree.file(c + "/Frameworks/Sparkle.framework/Versions/B/Resources/Info.plist", "<plist/>");
    const std::string ext = c + "/PlugIns/Share.appex";
    writePlist(tree, ext + "/Contents/Info.plist",
               {{"NSExtension", {{"NSExtensionPointIdentifier", "com.apple.share-services"}}}});
    tree.file(ext + "/Contents/MacOS/Share", intelProgram(), 0755);
    tree.file(c + "/Resources/bin/x86_64/tool", intelProgram(), 0755);
    tree.folder(c + "/Resources/bin/arm64");
    tree.file(c + "/Resources/deep/er/still/addon.node", intelProgram(kBundle), 0644);
    tree.file(c + "/_MASReceipt/receipt", "r");

    // Counts the walks, to show that folders were handed out.
    class ScanCounting final : public DelegatingFileSystem {
      public:
        using DelegatingFileSystem::DelegatingFileSystem;
        mutable std::atomic<int> scans{0};
        void scan(std::string_view p, const std::function<void(const ScanEntry&)>& v,
                  int depth) const override {
            ++scans;
            inner_.scan(p, v, depth);
        }
    };
    const AppRecord alone = read(a);
    ASSERT_EQ(alone.parts.size(), 14u);

    ScanCounting counting(tree.fs());
    WorkShare share;
    std::atomic<bool> over{false};
    std::vector<std::jthread> helpers;
    for (int i = 0; i < 3; ++i) helpers.emplace_back([&] { share.help([&] { return over.load(); }); });
    while (!share.wanted()) std::this_thread::yield();
    const AppRecord shared = AppReader::readInPool(a, true, counting, &share);
    over = true;
    share.wake();
    helpers.clear();

    EXPECT_GT(counting.scans.load(), 3);
    EXPECT_EQ(kindsAndPaths(shared), kindsAndPaths(alone));
    EXPECT_EQ(shared, alone);
    EXPECT_EQ(shared.source, AppSource::appStore);
    EXPECT_TRUE(shared.hasOwnUpdater);
    const auto main = std::find_if(shared.parts.begin(), shared.parts.end(),
                                   [](const Part& p) { return p.kind == PartKind::main; });
    ASSERT_NE(main, shared.parts.end());
    EXPECT_EQ(main->path, "Contents/MacOS/FOO");
}

// On a disk that keeps no modes, execute bits say nothing (none are set, or all): a program file without a
// code extension is found by its first bytes, and the copy's sidecars are never opened.
TEST_F(AppReaderTest, WhereModesAreNotKeptProgramsAreFoundByTheirBytes) {
    const std::string a = app("/Applications/Foo.app", {{"CFBundleExecutable", "Foo"}}, universalProgram());
    const std::string c = a + "/Contents";
    const std::string sidecar(4096, '\0');
    ::chmod(tree.host(c + "/MacOS/Foo").c_str(), 0644);
    tree.file(c + "/Frameworks/Engine.framework/Versions/A/Engine", intelProgram(kDylib), 0644);
    tree.link(c + "/Frameworks/Engine.framework/Versions/Current", "A");
    tree.file(c + "/Helpers/Agent", intelProgram(), 0644);
    tree.file(c + "/Resources/readme.txt", "text", 0644);
    for (const char* file : {"/MacOS/._Foo", "/Helpers/._Agent", "/Frameworks/._Engine.framework"})
        tree.file(c + file, sidecar, 0755);
    tree.file(c + "/.DS_Store", sidecar, 0755);

    CountingModelessFileSystem modeless(tree.fs());
    const auto r = AppReader::read(a, false, modeless);
    EXPECT_EQ(kindsAndPaths(r),
              (std::vector<std::string>{"framework Contents/Frameworks/Engine.framework/Versions/A/Engine",
                                        "helper Contents/Helpers/Agent", "main Contents/MacOS/Foo"}));
    for (const auto& [path, count] : modeless.opened)
        EXPECT_FALSE(paths::lastComponent(path).starts_with("._") || path.ends_with(".DS_Store")) << path;
    EXPECT_EQ(modeless.opened.count(c + "/Resources/readme.txt"), 1u);

    // Where modes are kept, a file without an execute bit or a code extension is no program file.
    EXPECT_TRUE(read(a, false).parts.empty());
}

// Counts what a read asks of its walk's entries (by path), which of them it opens and which links it reads.
class ScanCountingFileSystem final : public DelegatingFileSystem {
  public:
    using DelegatingFileSystem::DelegatingFileSystem;
    mutable std::map<std::string, int> looked, opened, links;

    void scan(std::string_view p, const std::function<void(const ScanEntry&)>& visit,
              int depth) const override {
        class Counted final : public ScanEntry {
          public:
            Counted(const ScanEntry& e, std::map<std::string, int>& looked,
                    std::map<std::string, int>& opened)
                : ScanEntry(e.path(), e.listed()), e_(e), looked_(looked), opened_(opened) {}
            std::optional<FileInfo> info() const override {
                ++looked_[path()];
                return e_.info();
            }
            std::unique_ptr<OpenFile> open() const override {
                ++opened_[path()];
                return e_.open();
            }

          private:
            const ScanEntry& e_;
            std::map<std::string, int>& looked_;
            std::map<std::string, int>& opened_;
        };
        inner_.scan(
            p,
            [&](const ScanEntry& e) {
                const Counted counted(e, looked, opened);
                visit(counted);
                if (counted.skipped()) e.skipFolder();
            },
            depth);
    }
    std::optional<std::string> readLink(std::string_view p) const override {
        ++links[std::string(p)];
        return inner_.readLink(p);
    }
};

// The walk of the parts looks at an entry only when a rule needs what the listing does not say (a file's
// execute bits), and asks once per framework version which version is current.
TEST_F(AppReaderTest, PartsAskOnlyWhatTheirRulesNeed) {
    const std::string a = app("/Applications/Foo.app", {});
    const std::string c = a + "/Contents";
    const std::string versions = c + "/Frameworks/Kit.framework/Versions";
    tree.file(versions + "/B/Kit", intelProgram(kDylib), 0755);
    tree.file(versions + "/B/Helpers/Kit", intelProgram(kDylib), 0755);
    tree.file(versions + "/B/XPCServices/Fetch.xpc/Contents/MacOS/Fetch", intelProgram(), 0755);
    tree.file(versions + "/B/Libraries/one.dylib", intelProgram(kDylib), 0644);
    tree.file(versions + "/B/Libraries/two.dylib", intelProgram(kDylib), 0644);
    tree.link(versions + "/Current", "B");
    tree.file(c + "/Resources/notes.txt", "text", 0644);

    ScanCountingFileSystem counting(tree.fs());
    const auto r = AppReader::read(a, false, counting);
    std::size_t versioned = 0;
    for (const auto& part : r.parts)
        versioned += part.kind == PartKind::framework || part.kind == PartKind::service ? 1 : 0;
    EXPECT_EQ(versioned, 3u) << ::testing::PrintToString(kindsAndPaths(r));
    EXPECT_EQ(counting.links[versions + "/Current"], 1);
    for (const auto& [path, count] : counting.looked) {
        EXPECT_EQ(count, 1) << path;
        EXPECT_FALSE(path.ends_with(".dylib")) << "a code extension makes it a candidate by its name";
        EXPECT_NE(tree.fs().info(path)->type, FileType::directory) << "the listing tells a folder";
    }
    EXPECT_EQ(counting.looked.count(c + "/Resources/notes.txt"), 1u);
}

// The main program is read once: the walk takes the read's own look at it for its entry when the entry is
// the very file the read opened by its path, and reads for itself a file that is not.
TEST_F(AppReaderTest, TheWalkTakesTheMainProgramOpenedWhenItMeetsThatFile) {
    const std::string a = app("/Applications/Foo.app", {}, universalProgram());
    const std::string main = a + "/Contents/MacOS/Main", other = a + "/Contents/MacOS/Other";
    tree.file(other, intelProgram(), 0755);
    auto mainPart = [](const AppRecord& r) {
        const auto part = std::find_if(r.parts.begin(), r.parts.end(),
                                       [](const Part& p) { return p.kind == PartKind::main; });
        return part == r.parts.end() ? std::optional<MachOInfo>() : part->macho;
    };

    ScanCountingFileSystem counting(tree.fs());
    const auto r = AppReader::read(a, false, counting);
    ASSERT_TRUE(r.main.has_value());
    EXPECT_TRUE(r.main->hasAppleSilicon());
    EXPECT_EQ(mainPart(r), r.main);
    EXPECT_EQ(counting.opened.count(main), 0u);
    EXPECT_EQ(counting.opened[other], 1);
    EXPECT_EQ(r, read(a, false));

    // The main program's path leads to another file than the one the walk meets (one swapped in between).
    class Swapped final : public DelegatingFileSystem {
      public:
        Swapped(const FileSystem& inner, std::string from, std::string to)
            : DelegatingFileSystem(inner), from_(std::move(from)), to_(std::move(to)) {}
        std::unique_ptr<OpenFile> open(std::string_view p) const override {
            return inner_.open(p == from_ ? to_ : p);
        }
        void scan(std::string_view p, const std::function<void(const ScanEntry&)>& v,
                  int depth) const override {
            inner_.scan(p, v, depth);
        }

      private:
        std::string from_, to_;
    };
    const Swapped swapped(tree.fs(), main, other);
    const auto s = AppReader::read(a, false, swapped);
    ASSERT_TRUE(s.main.has_value());
    EXPECT_TRUE(s.main->isIntelOnly());
    ASSERT_TRUE(mainPart(s).has_value());
    EXPECT_EQ(mainPart(s), r.main) << "the walk reads the file it met";
}

TEST_F(AppReaderTest, ExtensionPointsAreReadOncePerExtension) {
    const std::string a = app("/Applications/Foo.app", {});
    const std::string ext = a + "/Contents/PlugIns/Share.appex";
    writePlist(tree, ext + "/Contents/Info.plist",
               {{"NSExtension", {{"NSExtensionPointIdentifier", "com.apple.share-services"}}}});
    tree.file(ext + "/Contents/MacOS/Share", intelProgram(), 0755);
    tree.file(ext + "/Contents/MacOS/Second", intelProgram(), 0755);
    writePlist(tree, a + "/Contents/PlugIns/Plain.appex/Contents/Info.plist",
               {{"NSExtension", "not a dictionary"}});
    tree.file(a + "/Contents/PlugIns/Plain.appex/Contents/MacOS/Plain", intelProgram(), 0755);

    CountingFileSystem counting(tree.fs());
    auto r = AppReader::read(a, false, counting);
    EXPECT_EQ(counting.opened[ext + "/Contents/Info.plist"], 1);
    EXPECT_EQ(kindsAndPaths(r),
              (std::vector<std::string>{"main Contents/MacOS/Main",
                                        "extension Contents/PlugIns/Plain.appex/Contents/MacOS/Plain",
                                        "shareExtension Contents/PlugIns/Share.appex/Contents/MacOS/Second",
                                        "shareExtension Contents/PlugIns/Share.appex/Contents/MacOS/Share"}));
}

TEST_F(AppReaderTest, PathsInsideTheBundleFollowItsOwnPath) {
    // An app nested in an app of the same name: its parts are relative to the inner bundle.
    const std::string inner = app("/Applications/Foo.app/Contents/Foo.app", {{"CFBundleExecutable", "Foo"}});
    auto r = read(inner);
    EXPECT_EQ(kindsAndPaths(r), (std::vector<std::string>{"main Contents/MacOS/Foo"}));
    // Read through a link, the walk follows the resolved bundle.
    tree.link("/Applications/Alias.app", "/Applications/Foo.app/Contents/Foo.app");
    auto viaLink = read("/Applications/Alias.app");
    EXPECT_EQ(viaLink.name, "Alias");
    EXPECT_EQ(kindsAndPaths(viaLink), (std::vector<std::string>{"main Contents/MacOS/Foo"}));
}

TEST_F(AppReaderTest, WrappedIPhoneApps) {
    writePlist(tree, "/Applications/Game.app/Contents/Info.plist", {{"CFBundleIdentifier", "outer"}});
    writePlist(tree, "/Applications/Game.app/Wrapper/Game.app/Info.plist",
               {{"CFBundleIdentifier", "inner"},
                {"CFBundleShortVersionString", "3.0"},
                {"CFBundleExecutable", "Game"}});
    tree.file("/Applications/Game.app/Wrapper/Game.app/Game", armProgram(), 0755);
    tree.file("/Applications/Game.app/Wrapper/Game.app/Frameworks/x.dylib", intelProgram(kDylib), 0755);
    auto r = read("/Applications/Game.app");
    EXPECT_TRUE(r.isIPhoneApp);
    EXPECT_EQ(r.source, AppSource::appStore);
    EXPECT_EQ(r.bundleID, "outer");
    EXPECT_EQ(r.version, "3.0");
    EXPECT_EQ(r.main, (MachOInfo{{Arch::arm64}, kExecute}));
    EXPECT_TRUE(r.parts.empty());
    EXPECT_EQ(r.built, std::nullopt);

    // A copy's sidecars in the wrapper, and an inner app with a capital extension.
    const std::string sidecar(4096, '\0');
    tree.folder("/Applications/Copied.app/Contents");
    writePlist(tree, "/Applications/Copied.app/Wrapper/Inner.APP/Info.plist",
               {{"CFBundleIdentifier", "com.example.inner"},
                {"CFBundleShortVersionString", "4.1"},
                {"CFBundleExecutable", "Inner"}});
    tree.file("/Applications/Copied.app/Wrapper/Inner.APP/Inner", armProgram(), 0755);
    tree.file("/Applications/Copied.app/Wrapper/._Inner.APP", sidecar);
    tree.file("/Applications/Copied.app/Wrapper/.DS_Store", sidecar);
    tree.file("/Applications/Copied.app/Wrapper/._.app", sidecar);
    auto copied = read("/Applications/Copied.app");
    EXPECT_EQ(copied.bundleID, "com.example.inner");
    EXPECT_EQ(copied.version, "4.1");
    EXPECT_EQ(copied.main, (MachOInfo{{Arch::arm64}, kExecute}));

    // Without an Info.plist of its own, and with a wrapper that holds no app.
    tree.folder("/Applications/Bare.app/Wrapper/Nothing");
    auto bare = read("/Applications/Bare.app");
    EXPECT_TRUE(bare.readable);
    EXPECT_TRUE(bare.isIPhoneApp);
    EXPECT_EQ(bare.main, std::nullopt);
    EXPECT_EQ(bare.source, AppSource::appStore);
}

TEST_F(AppReaderTest, SourcesTeamsAndBuildDates) {
    const Date march2024 = 732198896.25;
    struct Case {
        const char* fixture;
        AppSource source;
        std::optional<std::string> team;
        std::optional<Date> built;  // none: the main program's modification date
    } cases[] = {
        {"developer-id-arm64", AppSource::developerID, "ABCDE12345", march2024},
        {"developer-id-universal", AppSource::developerID, "ABCDE12345", std::nullopt},
        {"app-store-x86_64", AppSource::appStore, "FGHIJ67890", std::nullopt},
        {"software-signing-x86_64", AppSource::apple, std::nullopt, 715248000.0},
        {"apple-code-signing-x86_64", AppSource::apple, std::nullopt, 662785445.0},
        {"no-common-name-x86_64", AppSource::unknown, "ABCDE12345", std::nullopt},
        {"adhoc-arm64", AppSource::adHoc, std::nullopt, std::nullopt},
        {"unsigned-x86_64", AppSource::unsigned_, std::nullopt, std::nullopt},
    };
    const std::time_t modified = 1700000000;  // 2023-11-14
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string a = app("/Applications/Signed.app", {{"CFBundleExecutable", "Signed"}},
                                  fixtureBytes(std::string("signatures/") + c.fixture));
        setModified(tree, a + "/Contents/MacOS/Signed", modified);
        auto r = read(a);
        EXPECT_EQ(r.source, c.source);
        EXPECT_EQ(r.teamID, c.team);
        if (c.built) {
            EXPECT_EQ(r.built, c.built);
            EXPECT_EQ(r.builtFrom, BuiltFrom::signature);
        } else {
            EXPECT_EQ(r.built, modified - kReferenceDateOffset);
            EXPECT_EQ(r.builtFrom, BuiltFrom::programFile);
        }
        auto unsignedRead = read(a, false);
        EXPECT_EQ(unsignedRead.source, AppSource::unknown);
        EXPECT_EQ(unsignedRead.teamID, std::nullopt);
        EXPECT_EQ(unsignedRead.builtFrom, BuiltFrom::programFile);
    }
}

TEST_F(AppReaderTest, ReceiptOverridesTheSignature) {
    const std::string a = app("/Applications/Store.app", {}, fixtureBytes("signatures/developer-id-arm64"));
    tree.file(a + "/Contents/_MASReceipt/receipt", "receipt");
    EXPECT_EQ(read(a).source, AppSource::appStore);
    EXPECT_EQ(read(a, false).source, AppSource::appStore);
    EXPECT_EQ(read(a).teamID, "ABCDE12345");

    // The receipt is found as the Mac finds it: under any case of its folder's name, and through a link.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        AppSource expected;
    } cases[] = {
        {"folder in another case",
         [&](const std::string& b) { tree.file(b + "/Contents/_masreceipt/receipt", "r"); },
         AppSource::appStore},
        {"folder that is a link",
         [&](const std::string& b) {
             tree.file("/Receipts/One/receipt", "r");
             tree.link(b + "/Contents/_MASReceipt", "/Receipts/One");
         },
         AppSource::appStore},
        {"folder without the receipt",
         [&](const std::string& b) { tree.folder(b + "/Contents/_MASReceipt"); }, AppSource::developerID},
        {"no folder", [](const std::string&) {}, AppSource::developerID},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string b = app("/Applications/Store " + std::to_string(++n) + ".app", {},
                                  fixtureBytes("signatures/developer-id-arm64"));
        c.make(b);
        EXPECT_EQ(read(b).source, c.expected) << c.name;
    }
}

TEST(AppRecordCoding, JsonLeavesOutAbsentFields) {
    AppRecord r;
    r.path = "/Applications/Foo.app";
    r.name = "Foo";
    r.source = AppSource::unsigned_;
    r.parts = {{"Contents/MacOS/Foo", PartKind::main, {{Arch::arm64}, 2}, false}};
    Json j = r;
    EXPECT_EQ(j["source"], "unsigned");
    EXPECT_FALSE(j.contains("bundleID"));
    EXPECT_FALSE(j.contains("main"));
    EXPECT_EQ(decode<AppRecord>(j), r);
    j["builtFrom"] = "guess";
    EXPECT_EQ(decode<AppRecord>(j), std::nullopt);
}

}  // namespace
}  // namespace ostrelle
