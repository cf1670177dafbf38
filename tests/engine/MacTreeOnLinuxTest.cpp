// A Mac tree copied onto a Linux file system must read as the Mac reads it: names looked up ignoring case and
// normalisation, names that are not valid UTF-8, property lists in other encodings, a small descriptor limit,
// other line ends, a Turkish locale and a kernel without openat2. Each case is a real tree in a temporary
// folder, with the answer the Mac gives.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/AddOnReader.h"
#include "engine/AppReader.h"
#include "engine/Inventory.h"
#include "engine/platform/PropertyList.h"
#include "engine/platform/UnicodeText.h"
#include "support/DelegatingFileSystem.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using namespace test;
using nlohmann::json;

// The clock is a fixed number, so two reads of one tree can be compared as whole results, apart
// from the seconds they took. The read goes through the tree's own file system, so a test that
// wraps it has to call Inventory itself.
InventoryResult readApps(const TempTree& tree, unsigned threads = 0) {
    InventoryConfig c;
    c.appFolders = {"/Applications"};
    c.now = 820'000'000;
    return Inventory::read(c, Known::bundled(), true, RosettaStatus{true}, {}, tree.fs(), threads);
}

// The name in the property list and the name on disk are separate arguments, so a test can make
// them differ in case, such as "main" for a file stored as "Main". The rest of the bundle is left
// to the caller.
void app(const TempTree& tree, const std::string& path, const std::string& executable,
         const std::string& program, const std::string& programFile) {
    writePlist(tree, path + "/Contents/Info.plist",
               {{"CFBundleExecutable", executable}, {"CFBundleIdentifier", "com.example.app"}});
    tree.file(path + "/Contents/MacOS/" + programFile, program, 0755);
}

// Keeps the record's order and its bundle-relative paths, so callers can compare the result with a
// plain list such as "Contents/Helpers/Exporter".
std::vector<std::string> stoppingParts(const AppRecord& r) {
    std::vector<std::string> out;
    for (const auto& p : r.parts)
        if (p.stops()) out.push_back(p.path);
    return out;
}

TEST(MacTree, NamesAreLookedUpIgnoringCaseAndNormalisation) {
    // An Intel helper is excused when an ARM64 twin stands beside it, in a folder or a file name
    // of any case. The last case takes the twin away and must stop, which shows that the leniency
    // comes from the twin and not from the spelling "X64".
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // bundle-relative path, bytes
        std::string executable;
        VerdictID verdict;
    } cases[] = {
        {"program named in another case", {{"Contents/MacOS/Case", armProgram()}}, "case", VerdictID::native},
        {"Intel folder beside an ARM64 twin",
         {{"Contents/MacOS/Main", armProgram()},
          {"Contents/Helpers/X64/tool", intelProgram()},
          {"Contents/Helpers/ARM64/tool", armProgram()}},
         "Main",
         VerdictID::native},
        {"Intel file beside an ARM64 twin",
         {{"Contents/MacOS/Main", armProgram()},
          {"Contents/Helpers/Tool-Intel", intelProgram()},
          {"Contents/Helpers/Tool-ARM64", armProgram()}},
         "Main",
         VerdictID::native},
        {"program named precomposed, stored decomposed",
         {{"Contents/MacOS/Cafe\xCC\x81", armProgram()}},
         "Caf\xC3\xA9",
         VerdictID::native},
        {"a real Intel-only helper still stops",
         {{"Contents/MacOS/Main", armProgram()}, {"Contents/Helpers/X64/tool", intelProgram()}},
         "Main",
         VerdictID::partsStop},
    };
    for (const auto& c : cases) {
        TempTree tree;
        writePlist(tree, "/Applications/A.app/Contents/Info.plist",
                   {{"CFBundleExecutable", c.executable}, {"CFBundleIdentifier", "com.example.a"}});
        // The bytes are written under the exact names of the case, so "Cafe" plus the combining
        // accent U+0301 stays decomposed on disk while the property list holds the single
        // character U+00E9.
        for (const auto& [rel, bytes] : c.files) tree.file("/Applications/A.app/" + rel, bytes, 0755);
        const auto r = readApps(tree);
        ASSERT_EQ(r.apps.size(), 1u) << c.name;
        const auto& record = r.apps[0].record;
        EXPECT_TRUE(record.readable) << c.name;
        EXPECT_TRUE(record.main.has_value()) << c.name;
        EXPECT_EQ(r.apps[0].assessment.verdict, c.verdict) << c.name;
        // The program is reached by the spelling in the property list and by walking the bundle.
        // If the two spellings were not recognised as one file it could be listed twice, so
        // exactly one main part is required.
        EXPECT_EQ(std::count_if(record.parts.begin(), record.parts.end(),
                                [](const Part& p) { return p.kind == PartKind::main; }),
                  1)
            << c.name;
    }
}

TEST(MacTree, FallbackFindsExactEntryFirstThenTheFirstInNameOrder) {
    TempTree tree;
    // Two names that differ only in case can stand side by side here because Linux file systems
    // usually tell them apart. An exact spelling must win over the fallback, so each holds
    // different text.
    tree.file("/Folder/readme", "lower");
    tree.file("/Folder/README", "upper");
    tree.file("/Folder/Other", "other");
    tree.file("/Only/Mixed/File.TXT", "file");
    tree.link("/Only/link", "/only/mixed/file.txt");
    // The relative target "mixed" exists only as "Mixed", so the fallback has to work inside link
    // targets as well as on the path that was asked for.
    tree.link("/Only/Current", "mixed");
    const FileSystem& fs = tree.fs();
    EXPECT_EQ(readHead(fs, "/Folder/readme", 10), "lower");
    EXPECT_EQ(readHead(fs, "/Folder/README", 10), "upper");
    EXPECT_EQ(readHead(fs, "/Folder/ReadMe", 10), "upper");  // "README" comes first in name order
    EXPECT_EQ(readHead(fs, "/folder/OTHER", 10), "other");
    EXPECT_EQ(readHead(fs, "/only/link", 10), "file");  // a link whose target is spelled in another case
    // The answer uses the names as stored: "current" is found as Current, its target "mixed" as
    // Mixed, and the last part as File.TXT.
    EXPECT_EQ(fs.resolve("/only/current/file.txt"), "/Only/Mixed/File.TXT");
    EXPECT_TRUE(fs.exists("/ONLY/MIXED"));
    EXPECT_EQ(fs.info("/only/MIXED/file.txt")->type, FileType::regular);
    EXPECT_EQ(fs.list("/only/mixed").value_or(std::vector<DirEntry>{}).size(), 1u);
    // A regular file in the middle of a path ends the lookup, and the case fallback must not turn
    // that into a match.
    EXPECT_FALSE(fs.exists("/Only/Mixed/File.TXT/x"));
    EXPECT_FALSE(fs.exists("/Only/Missing"));

    // A listing made for one lookup is made again once the folder changes.
    EXPECT_FALSE(fs.exists("/Only/Mixed/new"));
    // The miss just before is needed: it makes the lookup list the folder while NEW is absent. An
    // outdated listing would keep the name hidden.
    tree.file("/Only/Mixed/NEW", "new");
    EXPECT_EQ(readHead(fs, "/Only/Mixed/new", 10), "new");
}

TEST(MacTree, NamesThatAreNotUtf8AreShownWithTheReplacementCharacterAndStillReachTheFile) {
    TempTree tree;
    // 0xE9 is "é" in Latin-1 but an unfinished sequence in UTF-8, and 0xFF can't occur in UTF-8 at
    // all. Linux accepts both in a name.
    const std::string bad = "/Applications/Caf\xE9 \xFF.app";
    app(tree, bad, "Main", intelProgram(), "Main");
    tree.file(bad + "/Contents/Resources/n\xC3\xA4me\x80.txt", "x");
    const auto r = readApps(tree);
    ASSERT_EQ(r.apps.size(), 1u);
    const auto& record = r.apps[0].record;
    EXPECT_TRUE(unicode::isValid(record.path));
    // The record's name also carries invisible characters that keep the lost bytes. Printing drops
    // them, so each bad byte is shown as one U+FFFD.
    EXPECT_EQ(unicode::printable(record.name), "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
    EXPECT_EQ(r.apps[0].assessment.verdict, VerdictID::wontOpen);
    // The memory of the read encodes, and the path leads back to the real folder on the host.
    EXPECT_NO_THROW((void)Json(ReadMemory::of(r)).dump());
    // The replacement character alone would lose which byte stood there; the record's path must
    // still lead to the exact bytes on disk.
    EXPECT_EQ(tree.fs().hostPath(record.path), tree.host(bad).string());
    EXPECT_TRUE(std::filesystem::is_directory(tree.fs().hostPath(tree.fs().resolve(record.path))));
    // Three kinds of damage in one text: a byte that is never valid, a lead byte followed by "(",
    // and a three-byte sequence cut after two. The valid "é" at the end must pass through
    // unchanged.
    EXPECT_EQ(names::toHost(names::fromHost("a\xFF\xC3\x28\xE2\x82 ok \xC3\xA9")),
              "a\xFF\xC3\x28\xE2\x82 ok \xC3\xA9");
    std::vector<std::string> walked;
    // The walk also meets the resource whose name holds a valid "ä" and a stray 0x80, so names
    // found below the bundle are held to the same rule as the bundle's own.
    tree.fs().walk(record.path, [&](const WalkEntry& e) { walked.push_back(e.path); });
    for (const auto& path : walked) {
        EXPECT_TRUE(unicode::isValid(path)) << path;
        EXPECT_TRUE(tree.fs().info(path).has_value()) << path;
    }
}

// U+FFFD and U+FFFD followed by U+E00C3 and U+E00E9, as UTF-8.
#define REPLACEMENT "\xEF\xBF\xBD"
// The tag for a byte is the code point U+E0000 plus its value, so 0xC3 becomes U+E00C3, which is
// F3 A0 83 83 in UTF-8. As macros these join neighbouring literals, which also keeps a hex escape
// from swallowing a following letter such as "b".
#define TAG_C3 "\xF3\xA0\x83\x83"
#define TAG_A9 "\xF3\xA0\x82\xA9"
#define TAG_E9 "\xF3\xA0\x83\xA9"

// An invalid byte becomes U+FFFD and its tag. A real U+FFFD that stands before a tag would read as
// such an escape, so its own bytes EF BF BD are escaped one by one, giving three pairs, and the
// tag after it stays.
TEST(MacTree, EveryHostNameHasOneMacTextAndBack) {
    const struct {
        std::string host;
        std::string mac;
    } cases[] = {
        {"App\xC3\xA9.app", "App\xC3\xA9.app"},
        {"Caf\xE9", "Caf" REPLACEMENT TAG_E9},
        // Valid names that already read as escapes: their U+FFFD is escaped in turn.
        {"App" REPLACEMENT TAG_C3 REPLACEMENT TAG_A9 ".app",
         "App" REPLACEMENT "\xF3\xA0\x83\xAF" REPLACEMENT "\xF3\xA0\x82\xBF" REPLACEMENT
         "\xF3\xA0\x82\xBD" TAG_C3 REPLACEMENT "\xF3\xA0\x83\xAF" REPLACEMENT "\xF3\xA0\x82\xBF" REPLACEMENT
         "\xF3\xA0\x82\xBD" TAG_A9 ".app"},
        {"Caf" REPLACEMENT TAG_E9, "Caf" REPLACEMENT "\xF3\xA0\x83\xAF" REPLACEMENT
                                   "\xF3\xA0\x82\xBF" REPLACEMENT "\xF3\xA0\x82\xBD" TAG_E9},
        // U+FFFD alone, or before an invalid byte, or a tag alone, is no escape and stays as it is.
        {"a" REPLACEMENT "b", "a" REPLACEMENT "b"},
        {REPLACEMENT "\xFF", REPLACEMENT REPLACEMENT "\xF3\xA0\x83\xBF"},
        {"x" TAG_C3, "x" TAG_C3},
        {"\xFF" TAG_C3, REPLACEMENT "\xF3\xA0\x83\xBF" TAG_C3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names::fromHost(c.host), c.mac) << c.host;
        EXPECT_TRUE(unicode::isValid(c.mac)) << c.host;
        EXPECT_EQ(names::toHost(c.mac), c.host) << c.host;
        // The same conversion must hold inside a longer path, with the valid names around the
        // escaped one left alone.
        EXPECT_EQ(names::toHost("/Applications/" + c.mac + "/Contents"),
                  "/Applications/" + c.host + "/Contents")
            << c.host;
    }
    // A text that is not in the form the tree gives (a name typed as it reads on disk) is taken as written,
    // never as the bytes of another name.
    const std::string typed = "App" REPLACEMENT TAG_C3 REPLACEMENT TAG_A9 ".app";
    // Undoing these escapes would give the valid name "Appé.app", whose own Mac text is plain. The
    // typed text is therefore not what the tree gives for that file, and converting it would open
    // a different app.
    EXPECT_EQ(names::toHost("/Applications/" + typed), "/Applications/" + typed);
}

// Twins whose names map to one another's without the escape of U+FFFD: each is read, judged and found as
// itself.
TEST(MacTree, NamesThatLookLikeEscapesAreReadAsThemselves) {
    TempTree tree;
    // The native app and its twin would share one host name if the twin's characters were taken
    // for escapes of C3 and A9. The second pair does the same with the single byte E9.
    const std::string native = "/Applications/App\xC3\xA9.app";
    const std::string twin = "/Applications/App" REPLACEMENT TAG_C3 REPLACEMENT TAG_A9 ".app";
    const std::string latin = "/Applications/Caf\xE9.app";
    const std::string latinTwin = "/Applications/Caf" REPLACEMENT TAG_E9 ".app";
    app(tree, native, "Main", armProgram(), "Main");
    app(tree, twin, "Main", intelProgram(), "Main");
    app(tree, latin, "Main", armProgram(), "Main");
    app(tree, latinTwin, "Main", intelProgram(), "Main");
    const auto r = readApps(tree);
    ASSERT_EQ(r.apps.size(), 4u);
    std::set<std::string> hostPaths;
    for (const auto& item : r.apps) {
        const std::string host = tree.fs().hostPath(item.record.path);
        hostPaths.insert(host);
        // Only the twins hold Intel programs, so a mix-up within a pair shows as a wrong verdict
        // and not just as a wrong path.
        const bool intel = host == tree.host(twin).string() || host == tree.host(latinTwin).string();
        EXPECT_EQ(item.assessment.verdict, intel ? VerdictID::wontOpen : VerdictID::native) << host;
        EXPECT_EQ(tree.fs().resolve(item.record.path), item.record.path) << host;
    }
    // A set drops duplicates, so two records leading to one folder would leave fewer than four
    // paths even though four apps were counted.
    EXPECT_EQ(hostPaths, (std::set<std::string>{tree.host(native).string(), tree.host(twin).string(),
                                                tree.host(latin).string(), tree.host(latinTwin).string()}));
}

#undef REPLACEMENT
#undef TAG_C3
#undef TAG_A9
#undef TAG_E9

TEST(MacTree, PropertyListsWithAByteOrderMarkOrInUtf16Read) {
    const std::string xml = plistBytes({{"CFBundleIdentifier", "com.example.caf\xC3\xA9"}});
    auto utf16 = [&](bool big) {
        std::u16string units;
        // One unit per code point is enough because the text stays below U+10000; a character
        // beyond that would need a surrogate pair.
        for (char32_t c : unicode::codePoints(xml)) units += static_cast<char16_t>(c);
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : units) {
            // The order of the halves must match the mark written first: "é" is 00 E9 after FE FF
            // and E9 00 after FF FE.
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    // The last three cases put ">" or "?>" inside quotes. A reader that ended the tag at the first
    // such character would resume in the middle of it and miss the identifier.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + xml},
        {"UTF-16, big-endian", utf16(true)},
        {"UTF-16, little-endian", utf16(false)},
        {"attribute value holding >",
         R"(<?xml version="1.0"?><plist version="1>0"><dict>)"
         R"(<key>CFBundleIdentifier</key><string>com.example.café</string></dict></plist>)"},
        {"processing instruction holding ?>",
         R"(<?xml version="1.0" note="a?>b"?><plist><dict>)"
         R"(<key>CFBundleIdentifier</key><string>com.example.café</string></dict></plist>)"},
        {"DOCTYPE whose system id holds >",
         R"(<?xml version="1.0"?><!DOCTYPE plist SYSTEM "http://example.com/a>b.dtd"><plist><dict>)"
         R"(<key>CFBundleIdentifier</key><string>com.example.café</string></dict></plist>)"},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.file("/Info.plist", c.bytes);
        EXPECT_EQ(PropertyList::readDictionary(tree.fs(), "/Info.plist").text("CFBundleIdentifier"),
                  "com.example.caf\xC3\xA9")
            << c.name;
    }
    // A quote that never closes, with a ">" after it, could be read two ways: refused.
    EXPECT_FALSE(PropertyList::parse(R"(<plist version="1><dict></dict></plist>)").has_value());
}

TEST(MacTree, XmlListsHaveTheSameNodeCapAsBinaryOnes) {
    // The text must fail on its number of nodes and not on its size. The loop can end at most 26
    // bytes below the file limit, since an element takes 7, and the closing tags take 16, which
    // leaves at least 10 bytes to spare.
    std::string huge = "<plist><array>";
    while (huge.size() < PropertyList::kMaxFileBytes - 32) huge += "<true/>";
    huge += "</array></plist>";
    EXPECT_FALSE(PropertyList::parse(huge).has_value());

    std::string fits = "<plist><array>";
    // These elements and the array around them make 100,001 nodes, which must still be accepted,
    // so the cap can't be a round hundred thousand counted with the array.
    for (int i = 0; i < 100'000; ++i) fits += "<true/>";
    fits += "</array></plist>";
    const auto value = PropertyList::parse(fits);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->array()->size(), 100'000u);
}

// 16 apps, each with an Intel-only helper 33 folders deep.
void deepApps(const TempTree& tree) {
    for (int i = 0; i < 16; ++i) {
        const std::string path = "/Applications/App " + std::to_string(i) + ".app";
        app(tree, path, "Main", armProgram(), "Main");
        std::string deep = path + "/Contents/Helpers";
        // Builds d0 to d32, one inside the other. A walk that kept a descriptor open for each
        // level would hold 33 for one app, and more with several apps read at once.
        for (int level = 0; level < 33; ++level) deep += "/d" + std::to_string(level);
        tree.file(deep + "/tool", intelProgram(), 0755);
    }
}

std::size_t openDescriptors() {
    std::size_t n = 0;
    // The iterator needs a descriptor of its own to read this folder, so the count is one higher
    // than when nobody is looking.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(MacTree, AReadDoesNotDependOnTheDescriptorLimit) {
    TempTree tree;
    deepApps(tree);
    // Read before the limit is lowered, to serve as the reference for the limited read. The Intel
    // helper at the bottom makes partsStop the sign that the whole depth was reached.
    const auto unlimited = readApps(tree);
    ASSERT_EQ(unlimited.apps.size(), 16u);
    for (const auto& item : unlimited.apps) EXPECT_EQ(item.assessment.verdict, VerdictID::partsStop);

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // At least 24 descriptors stay free beyond those already open. With 10 open the limit is 64,
    // leaving 54: one walk holding 33 would fit, but two at once would want 66.
    tight.rlim_cur = std::max<rlim_t>(64, openDescriptors() + 24);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    auto limited = readApps(tree);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    // The time taken differs between runs, so it is made equal before the results are compared
    // whole. A folder skipped for lack of descriptors would show in that comparison.
    limited.seconds = unlimited.seconds;
    EXPECT_EQ(limited, unlimited);

    // The start raises the soft limit to the hard one.
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    raiseDescriptorLimit();
    struct rlimit raised {};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

// Gives every file and folder of the tree the "._" AppleDouble sidecar that a FAT, exFAT or SMB copy writes
// beside it, and every file the same mode, as such a mount shows them.
void asFatCopy(const TempTree& tree, std::filesystem::perms mode) {
    namespace fs = std::filesystem;
    // The paths are gathered before anything is written. Adding files during the walk could bring
    // the new sidecars into it, and they would get sidecars of their own.
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(tree.host("/")))
        entries.push_back(entry.path());
    for (const auto& path : entries) {
        // Folders keep their modes, because 0644 on a folder would take away the right to pass
        // through it. A link to a folder is not a regular file either, so Versions/Current is left
        // alone.
        if (fs::is_regular_file(path)) fs::permissions(path, mode);
        // The content is 4096 zero bytes, so a sidecar has no program header and only its name and
        // place could get it taken for an app or a part.
        std::ofstream(path.parent_path() / ("._" + path.filename().string()), std::ios::binary)
            << std::string(4096, '\0');
    }
}

// A copy on a FAT-family disk, mounted with no execute bits or with all of them: the sidecars are no apps and
// no parts, program files are found by their bytes, and names keep the Mac's "/".
TEST(MacTree, AFatCopyReadsAsTheMacReadsIt) {
    for (const auto mode : {std::filesystem::perms(0644), std::filesystem::perms(0755)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TempTree tree;
        const std::string studio = "/Applications/Studio.app/Contents";
        // No mode is given for the program, since asFatCopy sets one mode for the regular files
        // later.
        auto bundle = [&](const std::string& path, const std::string& id, const std::string& program) {
            writePlist(tree, path + "/Contents/Info.plist",
                       {{"CFBundleExecutable", "Main"}, {"CFBundleIdentifier", id}});
            tree.file(path + "/Contents/MacOS/Main", program);
        };
        bundle("/Applications/Studio.app", "com.example.studio", universalProgram());
        tree.file(studio + "/Frameworks/Render.framework/Versions/A/Render", intelProgram(kDylib));
        tree.link(studio + "/Frameworks/Render.framework/Versions/Current", "A");
        tree.file(studio + "/Helpers/Exporter", intelProgram());
        tree.file(studio + "/Resources/Help.html", "<p>help</p>");
        // The Mac keeps a "/" in a displayed name as ":" on disk, so this folder must come back as
        // "Rock/Roll" in both the record and the sentence.
        bundle("/Applications/Rock:Roll.app", "com.example.rock", armProgram());
        // Has to come after the last file is made, or later files would have no sidecar and keep
        // another mode.
        asFatCopy(tree, mode);

        const ModelessFileSystem fat(tree.fs());
        InventoryConfig c;
        c.appFolders = {"/Applications"};
        c.now = 820'000'000;
        const auto r = Inventory::read(c, Known::bundled(), true, RosettaStatus{true}, {}, fat);
        ASSERT_EQ(r.apps.size(), 2u);
        EXPECT_EQ(r.apps[0].record.name, "Rock/Roll");
        EXPECT_EQ(r.apps[0].assessment.verdict, VerdictID::native);
        EXPECT_TRUE(r.apps[0].assessment.sentence.starts_with("Rock/Roll doesn’t need Rosetta"));
        const auto& s = r.apps[1];
        EXPECT_EQ(s.record.name, "Studio");
        // With 0755 the help page is executable too, and with 0644 no program is. The same two
        // parts in both rounds show that the bytes decide and not the mode.
        EXPECT_EQ(stoppingParts(s.record),
                  (std::vector<std::string>{"Contents/Frameworks/Render.framework/Versions/A/Render",
                                            "Contents/Helpers/Exporter"}));
        EXPECT_EQ(s.assessment.verdict, VerdictID::partsStop);
        // The kinds have an order of their own: helper comes before framework here, although the
        // framework's path comes first among the parts.
        EXPECT_EQ(s.assessment.stoppingParts, (std::vector<std::string>{"helper", "framework"}));
        EXPECT_TRUE(r.answer.ends_with(": 1 of 2.")) << r.answer;
    }
}

TEST(MacTree, ScriptLinesSplitAtEveryLineBreak) {
    // The commented path must be left out and the command kept without "--now". If a bare CR did
    // not end a line, the whole script would be one line starting with "#" and no path would be
    // found.
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"LF", "#!/bin/sh\n# /Library/Old/tool\n/Library/Tool/run --now\n"},
        {"CRLF", "#!/bin/sh\r\n# /Library/Old/tool\r\n/Library/Tool/run --now\r\n"},
        {"CR", "#!/bin/sh\r# /Library/Old/tool\r/Library/Tool/run --now\r"},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.file("/Library/Tool/run", intelProgram(), 0755);
        tree.file("/Library/Tool/start.sh", c.script, 0755);
        writePlist(tree, "/Library/LaunchDaemons/com.example.tool.plist",
                   {{"Label", "com.example.tool"}, {"ProgramArguments", {"/Library/Tool/start.sh"}}});
        EXPECT_EQ(AddOnReader::scriptPaths(c.script), (std::vector<std::string>{"/Library/Tool/run"}))
            << c.name;
        const auto items = AddOnReader::launchd("/Library/LaunchDaemons", AddOnKind::launchDaemon, tree.fs());
        // The job names only the shell script, so the program is reached in two steps: from the
        // property list to start.sh, and from its text to run. This repeats the line splitting
        // through the real file.
        ASSERT_EQ(items.size(), 1u) << c.name;
        ASSERT_EQ(items[0].programs.size(), 1u) << c.name;
        EXPECT_EQ(items[0].programs[0].path, "/Library/Tool/run") << c.name;
    }
}

TEST(MacTree, AFeedAddressWithAnEmptyAuthorityHasNoHost) {
    const struct {
        const char* feed;
        std::optional<std::string> host;
    } cases[] = {
        {"https://updates.example.com/appcast.xml", "updates.example.com"},
        {"https://user@updates.example.com:8443/feed", "updates.example.com"},
        {"https:///nohost", std::nullopt},
        {"https:nohost/feed", std::nullopt},
        {"https://user@/feed", std::nullopt},
        {"https://?q", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const auto& c : cases) {
        TempTree tree;
        writePlist(tree, "/A.app/Contents/Info.plist",
                   {{"CFBundleExecutable", "Main"}, {"SUFeedURL", c.feed}});
        tree.file("/A.app/Contents/MacOS/Main", armProgram(), 0755);
        const auto r = AppReader::read("/A.app", false, tree.fs());
        EXPECT_EQ(r.updateFeedHost, c.host) << c.feed;
        // A feed address without a host doesn't count as an updater, so the two answers must agree
        // in each case.
        EXPECT_EQ(r.hasOwnUpdater, c.host.has_value()) << c.feed;
    }
}

// A Turkish locale made for this test with localedef; no value when the machine cannot make one.
std::optional<std::string> turkishLocale(const std::filesystem::path& folder) {
    const std::string command =
        "localedef -i tr_TR -f UTF-8 " + (folder / "tr_TR.UTF-8").string() + " >/dev/null 2>&1";
    // localedef may exit with a non-zero status for mere warnings after writing the locale, so it
    // counts as failed only when the result is absent too.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder / "tr_TR.UTF-8"))
        return std::nullopt;
    ::setenv("LOCPATH", folder.c_str(), 1);
    // The C library finds the new locale through LOCPATH, so that variable has to be set before
    // this call. A null result means the locale was not accepted, and the process keeps the one it
    // had.
    const char* set = std::setlocale(LC_ALL, "tr_TR.UTF-8");
    if (set == nullptr) return std::nullopt;
    return std::string(set);
}

// Turkish pairs "I" with a dotless "ı" and "i" with a dotted "İ". Case conversion that followed
// the locale would miss folders such as PlugIns and LoginItems and would spoil the "I" in "FIVE".
TEST(MacTree, CaseRulesAndCapitalsAreTheSameUnderATurkishLocale) {
    TempTree tree;
    app(tree, "/Applications/Mixer.app", "Main", armProgram(), "Main");
    // Five kinds of part, so five nouns: "FIVE PARTS".
    for (const char* part : {"Contents/PlugIns/Intel.plugin/Contents/MacOS/Intel", "Contents/Helpers/Tool",
                             "Contents/Library/LoginItems/Login.app/Contents/MacOS/Login",
                             "Contents/XPCServices/Service.xpc/Contents/MacOS/Service",
                             "Contents/Library/QuickLook/Look.qlgenerator/Contents/MacOS/Look"})
        tree.file(std::string("/Applications/Mixer.app/") + part, intelProgram(), 0755);
    const auto before = readApps(tree);

    // The host path of "/" ends in a slash, so its parent is the same folder without it, and the
    // locales lie inside the temporary tree. The read looks for apps in /Applications only and
    // doesn't meet them.
    const auto locales = std::filesystem::path(tree.host("/")).parent_path() / "locales";
    std::filesystem::create_directories(locales);
    // Copied into a string because a later setlocale may overwrite the text behind the returned
    // pointer, and the name is needed to go back.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!turkishLocale(locales)) GTEST_SKIP() << "no Turkish locale can be made here";
    const auto turkish = readApps(tree);
    EXPECT_EQ(unicode::lowercased("PlugIns"), "plugins");
    // The locale is put back before the assertions, so a failure that ends the test can't leave
    // Turkish rules to the tests after it.
    std::setlocale(LC_ALL, previous.c_str());
    ::unsetenv("LOCPATH");

    ASSERT_EQ(turkish.apps.size(), 1u);
    const auto& a = turkish.apps[0].assessment;
    EXPECT_EQ(a.verdict, VerdictID::partsStop);
    EXPECT_NE(a.label.find("FIVE PARTS"), std::string::npos) << a.label;
    EXPECT_EQ(stoppingParts(turkish.apps[0].record).size(), 5u);
    // Comparing with the assessment made beforehand covers the rest of the wording, beyond the
    // label and verdict checked above.
    EXPECT_EQ(turkish.apps[0].assessment, before.apps[0].assessment);
}

// Makes openat2 fail with ENOSYS in this process, as an older kernel or a seccomp filter would.
bool blockOpenat2() {
    // Loads the number of the system call and compares it. A match goes on to the next statement,
    // which returns ENOSYS; anything else skips one statement and is allowed.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel takes a filter from an unprivileged process only once it has given up gaining
    // privileges, so this order is required. Neither step can be undone, which is why a child
    // process calls this.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The checks run in a child process with openat2 blocked; each failure is printed and makes it exit with 1.
int lookupsWithoutOpenat2(const TempTree& tree) {
    // Code 2 means the filter could not be installed. Without this exit the checks would run with
    // openat2 available and prove nothing.
    if (!blockOpenat2()) return 2;
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    const FileSystem& fs = tree.fs();
    // The host usually has an /etc/hostname of its own, so the content "mac" tells which file was
    // opened. A link followed by the kernel from the real root would give the host's text.
    check(readHead(fs, "/Applications/Linked/hostname", 100) == "mac", "absolute link stays in the tree");
    // The link climbs four levels from a folder that is one below the root. The surplus steps must
    // stay at the tree's root instead of reaching the folders above it on the host.
    check(readHead(fs, "/Applications/Up/hostname", 100) == "mac", "\"..\" stops at the root");
    check(readHead(fs, "/../../etc/hostname", 100) == "mac", "leading \"..\" stops at the root");
    check(readHead(fs, "/APPLICATIONS/linked/HOSTNAME", 100) == "mac", "names ignoring case");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a read
    // that accepted it could hang.
    check(!fs.open("/Applications/fifo"), "a FIFO is refused");
    check(fs.resolve("/Applications/Linked/hostname") == "/etc/hostname", "resolve");
    check(fs.readLink("/Applications/Linked") == "/etc", "readLink");
    check(fs.info("/Applications/Linked")->type == FileType::symlink, "info of a link");
    int walked = 0;
    fs.walk("/", [&](const WalkEntry&) { ++walked; });
    // Two entries for etc and its file, then Applications with two links and the FIFO, then A.app
    // with Contents, Info.plist, MacOS and Main: 2 + 4 + 5 = 11. The root isn't counted, and
    // following either link would raise the number.
    check(walked == 11, "walk");
    const auto r = AppReader::read("/Applications/A.app", false, fs);
    check(r.readable && r.main && r.main->hasAppleSilicon(), "an app reads");
    return failures == 0 ? 0 : 1;
}

TEST(MacTree, WithoutOpenat2LookupsNeverLeaveTheTree) {
    TempTree tree;
    tree.file("/etc/hostname", "mac");  // the Mac's own file, not the host's
    tree.link("/Applications/Linked", "/etc");
    tree.link("/Applications/Up", "../../../../etc");
    tree.fifo("/Applications/fifo");
    // The property list says "main" and the file is "Main", so reading the app also needs the case
    // fallback to work without openat2.
    app(tree, "/Applications/A.app", "main", armProgram(), "Main");
    // In this style the child starts the test program afresh and runs this test again up to the
    // exit check, instead of continuing from a fork that may have other threads. The tree is
    // therefore built in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The filter lasts as long as the process that installed it, so it ends with this child. Exit
    // code 0 means that the filter was installed and no check failed.
    EXPECT_EXIT(std::exit(lookupsWithoutOpenat2(tree)), ::testing::ExitedWithCode(0), "");

    // The same answers with openat2 turned off in this process.
    RootedFileSystem::setOpenat2Disabled(true);
    EXPECT_EQ(readHead(tree.fs(), "/Applications/Linked/hostname", 100), "mac");
    EXPECT_EQ(readHead(tree.fs(), "/Applications/Up/hostname", 100), "mac");
    EXPECT_TRUE(AppReader::read("/Applications/A.app", false, tree.fs()).main.has_value());
    // The switch holds for the whole process, so it is turned back for the tests that follow.
    RootedFileSystem::setOpenat2Disabled(false);
}

TEST(MacTree, PrintedLinesShowControlCharactersEscaped) {
    // Control characters with a familiar short form use it (ESC gives \e) and others become hex,
    // so BEL is \x07. U+009B takes two bytes in UTF-8 but prints as the one code \x9B. A raw bad
    // byte and its escaped form both print as a single U+FFFD.
    const struct {
        std::string name;
        std::string printed;
    } cases[] = {
        {"Two\nLines.app", "Two\\nLines.app"},
        {"Red\x1B[31m.app", "Red\\e[31m.app"},
        {"Tab\tCR\rBell\x07", "Tab\\tCR\\rBell\\x07"},
        {"C1 \xC2\x9B", "C1 \\x9B"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"bad \xFF", "bad \xEF\xBF\xBD"},
        {names::fromHost("raw \xFF"), "raw \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode::printable(c.name), c.printed) << c.printed;
}

}  // namespace
}  // namespace ostrelle
