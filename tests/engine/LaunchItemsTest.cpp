/*
 * Tests how launchd property lists, and the shell scripts they start, are turned into
 * AddOnRecords. The script tests pass text to scriptPaths, which only picks out paths, or a file
 * to scriptPrograms, which also resolves them to programs. The other tests write property lists,
 * scripts and Mach-O files into a TempTree, then call launchd for a single folder or read for the
 * whole tree. With read, an item that starts a program of an add-on already found is folded into
 * that add-on's record. A tree must be filled before the reader is called, and many checks go by
 * position because the order of the records is part of the result.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "engine/AddOnReader.h"
#include "support/AppBundle.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using namespace test;
using nlohmann::json;

// Keeps the order of the records, so comparing the result with a list checks order and number
// together.
std::vector<std::string> names(const std::vector<AddOnRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.name);
    return out;
}

TEST(ScriptPaths, FindsQuotedAndBarePathsOutsideComments) {
    // Whether a "/" starts a path depends on the character before it: in "$DIR"/helper it follows
    // a quote and starts one, in $HOME/bin/tool it follows a letter and does not. A bare path ends
    // at a space, ";", "|" or ">", but not at ":", so the value of PATH stays one text. A quote
    // that is never closed is read as if it were not there. Repeated paths are kept at this stage.
    struct Case {
        const char* script;
        std::vector<std::string> expected;
    } cases[] = {
        {"#!/bin/sh\n# /opt/old/tool\n\"/Library/Example Tools/run\" --flag\n",
         {"/Library/Example Tools/run"}},
        {"exec '/opt/a b/c' x\n", {"/opt/a b/c"}},
        {"\"$DIR\"/helper\n", {"/helper"}},
        {"$HOME/bin/tool\n", {}},
        {"PATH=/opt/x/bin:/usr/bin\n", {"/opt/x/bin:/usr/bin"}},
        {"/usr/local/bin/tool; /usr/bin/tool|/opt/b>log\n",
         {"/usr/local/bin/tool", "/usr/bin/tool", "/opt/b"}},
        {"   # indented comment /opt/x\n\t#/opt/y\n", {}},
        {"run /opt/a # later /opt/b\n", {"/opt/a", "/opt/b"}},  // a later "#" does not end the line
        {"a//b /c\n", {"/c"}},  // "/" after "/" or a word character starts nothing
        {"(/opt/p) /dup /dup\n", {"/opt/p", "/dup", "/dup"}},
        {"\"/unterminated\n/next\n", {"/unterminated", "/next"}},
        {"é/opt/after-letter /opt/ok\n", {"/opt/ok"}},  // a non-ASCII letter is a word character
    };
    for (const auto& c : cases) EXPECT_EQ(AddOnReader::scriptPaths(c.script), c.expected) << c.script;
}

// Lines built to make a backtracking scan take very long: the scan stays within its match limit, which it
// would show by giving up on the line, and so finds exactly the paths the rules give.
TEST(ScriptPaths, LongHostileLinesGiveTheirPathsWithinTheMatchLimit) {
    std::string quotes(60000, '"');  // "/"/"/ ...: every "/" is followed by a quote, so no path starts
    // Only the odd positions are replaced, which leaves a quote at each even one.
    for (std::size_t i = 1; i < quotes.size(); i += 2) quotes[i] = '/';
    const std::string slashes(60000, '/');  // one path of slashes
    // The search for a closing quote runs through all 60000 letters and fails, after which the
    // path has to be read again as a bare one.
    const std::string unclosed = "\"/" + std::string(60000, 'x');  // no closing quote: a bare path
    // The last case puts an ordinary path on the line after the long one, to show that the scan
    // goes on to it.
    struct Case {
        std::string script;
        std::vector<std::string> expected;
    } cases[] = {
        {quotes, {}},
        {slashes, {slashes}},
        {std::string(60000, 'a') + "/" + std::string(60000, 'b'), {}},  // "/" after a word character
        {unclosed, {unclosed.substr(1)}},
        {quotes + "\n/opt/after", {"/opt/after"}},
    };
    // Only the first 40 characters go into the message, so a failure does not print a line of
    // 60000.
    for (const auto& c : cases)
        EXPECT_EQ(AddOnReader::scriptPaths(c.script), c.expected) << c.script.substr(0, 40);
}

TEST(ScriptPrograms, LongHostileLinesStayFast) {
    // One line of thousands of paths, plain and beside the script, each run through arch, with no command
    // separator between them.
    TempTree tree;
    // Each repeat is 33 characters long and names three paths, so the loop ends after 1819
    // repeats, at 60027 characters and 5457 paths. That stays below the 65536 bytes read from a
    // script, so the whole line takes part.
    std::string line;
    while (line.size() < 60000) line += "arch -x86_64 /a $D/b \"${0%/*}\"/c ";
    // The first line gives D the script's own folder, so "$D/b" has to be worked out to /opt/b
    // each time it appears.
    tree.file("/opt/run.sh", "D=${0%/*}\n" + line + "\n", 0755);
    auto start = std::chrono::steady_clock::now();
    // None of the named files exists in the tree, so the result is empty although each path had to
    // be looked at.
    EXPECT_TRUE(AddOnReader::scriptPrograms("/opt/run.sh", tree.fs()).empty());
    // Reading the whole line again for each path would take many times as long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// GoogleTest makes a new object of this class for each test, so each one starts with an empty
// tree.
class LaunchItemsTest : public ::testing::Test {
  protected:
    // The folder is named relative to /Library: item("LaunchAgents", "a.plist", ...) writes
    // /Library/LaunchAgents/a.plist. Lists that belong in a user's folder or inside an app are
    // written with writePlist directly.
    void item(const std::string& folder, const std::string& file, const json& plist,
              PlistFormat format = PlistFormat::xml) {
        writePlist(tree, "/Library/" + folder + "/" + file, plist, format);
    }
    // Reads this one folder only. Items are not folded into other add-ons here, as they are by
    // AddOnReader::read.
    std::vector<AddOnRecord> daemons() {
        return AddOnReader::launchd("/Library/LaunchDaemons", AddOnKind::launchDaemon, tree.fs());
    }
    TempTree tree;
};

TEST_F(LaunchItemsTest, ProgramsNamesAndOwners) {
    tree.file("/Library/Application Support/Example/agentd", intelProgram(), 0755);
    tree.file("/Applications/Foo.app/Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper",
              armProgram(), 0755);
    // With no "Program" key, the first of the arguments is the program.
    item("LaunchDaemons", "a.plist",
         {{"Label", "com.example.agentd"},
          {"ProgramArguments", {"/Library/Application Support/Example/agentd", "-d"}}});
    // The binary form is used once here, so both property list formats go through the reader. The
    // label is a number on purpose.
    item("LaunchDaemons", "com.example.tool.plist",
         {{"Program", "/Library/Application Support/Example/agentd"}, {"Label", 7}}, PlistFormat::binary);
    // The program sits in an app inside another app. The owner is the outer one, so "Foo" is
    // expected and not "Helper".
    item("LaunchDaemons", "c.plist",
         {{"Program", "/Applications/Foo.app/Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper"}});
    // This item and the two after it name no usable program: a bare file name, an empty list, and
    // a list that starts with a number. In the last one the path in second place must not be taken
    // instead.
    item("LaunchDaemons", "d.plist", {{"Program", "launcher.sh"}});
    item("LaunchDaemons", "e.plist", {{"ProgramArguments", json::array()}});
    item("LaunchDaemons", "f.plist",
         {{"ProgramArguments", {1, "/Library/Application Support/Example/agentd"}}});
    tree.file("/Library/LaunchDaemons/g.plist", "not a property list");
    tree.file("/Library/LaunchDaemons/h.txt", "ignored");
    // A fifo with the right ending must be skipped as well; waiting for its content would hang the
    // test.
    tree.fifo("/Library/LaunchDaemons/i.plist");

    auto records = daemons();
    // Nine entries were written and three give records. The check is an assertion because the
    // lines below index into the result.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "com.example.agentd");
    EXPECT_EQ(records[0].kind, AddOnKind::launchDaemon);
    EXPECT_EQ(records[0].path, "/Library/Application Support/Example/agentd");
    EXPECT_EQ(records[0].programs.size(), 1u);
    EXPECT_EQ(records[0].ownerApp, std::nullopt);
    EXPECT_EQ(records[1].ownerApp, "Foo");           // "c.plist" sorts before "com.example.tool.plist"
    EXPECT_EQ(records[2].name, "com.example.tool");  // a Label that is not a text counts as absent
}

TEST_F(LaunchItemsTest, ScriptsNameTheirPrograms) {
    tree.file("/Library/Example Tools/run", intelProgram(), 0755);
    // A real program that is named only in a comment of the script, so its absence from the result
    // is due to the comment and not to a missing file.
    tree.file("/opt/old/tool", intelProgram(), 0755);
    tree.file("/usr/bin/tool", intelProgram(), 0755);
    tree.file("/usr/local/bin/tool", universalProgram(), 0755);
    // An object file holds Intel code but cannot be started, so naming it in a script must not
    // count.
    tree.file("/opt/object.o", intelProgram(kObject));
    tree.file("/opt/x64/twin", intelProgram(), 0755);
    // The folder beside /opt/x64 belongs to the case of /opt/x64/twin, which is an Intel program
    // and yet is not expected in the result.
    tree.folder("/opt/arm64");
    tree.file(
        "/Library/Scripts/start.sh",
        "#!/bin/sh\n# /opt/old/tool\n\"/Library/Example Tools/run\" -x\n/usr/bin/tool\n/usr/local/bin/tool\n"
        "/opt/object.o /opt/x64/twin /Library/Scripts/start.sh \"/Library/Example Tools/run\"\n",
        0755);
    item("LaunchAgents", "s.plist",
         {{"Label", "com.example.start"}, {"Program", "/Library/Scripts/start.sh"}});
    auto records = AddOnReader::launchd("/Library/LaunchAgents", AddOnKind::launchAgent, tree.fs());
    ASSERT_EQ(records.size(), 1u);
    std::vector<std::string> programs;
    for (const auto& p : records[0].programs) programs.push_back(p.path);
    // The script names seven paths outside its comments and two remain. The tool in /usr/bin, the
    // object file, the twin and the script itself are dropped, and the program named twice appears
    // once.
    EXPECT_EQ(programs, (std::vector<std::string>{"/Library/Example Tools/run", "/usr/local/bin/tool"}));
    // The record points at the script that the property list names; the programs found in it are
    // kept only in the list.
    EXPECT_EQ(records[0].path, "/Library/Scripts/start.sh");
}

TEST_F(LaunchItemsTest, ScriptsAreReadOnlyInTheirHeadAndDecodedLossily) {
    tree.file("/opt/tool", intelProgram(), 0755);
    tree.file("/opt/late", intelProgram(), 0755);
    // Invalid UTF-8 before the path, and a cut inside a multi-byte character at 65536 bytes.
    std::string script = "#!/bin/sh\n\xff\xfe /opt/tool\n";
    // The padding ends at byte 65535, so the first byte of the two-byte "é" is the last one read
    // and its second byte falls outside. /opt/late is a real program, so only the limit on reading
    // can keep it out of the result.
    script += std::string(65535 - script.size(), ' ') + "\xc3\xa9 /opt/late\n";
    tree.file("/opt/run.sh", script, 0755);
    item("LaunchAgents", "s.plist", {{"Program", "/opt/run.sh"}});
    auto records = AddOnReader::launchd("/Library/LaunchAgents", AddOnKind::launchAgent, tree.fs());
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].programs.size(), 1u);
    // Bytes that are not valid UTF-8 must not make the reader give up on the script: the path
    // after them on the same line is still found.
    EXPECT_EQ(records[0].programs[0].path, "/opt/tool");
}

TEST_F(LaunchItemsTest, ScriptThatNamesNothingGivesNoRecord) {
    // The script can be read but leads to no program, the next item names a fifo, and the third
    // names a file that does not exist. In each case the item is dropped, and no record with an
    // empty program list is kept.
    tree.file("/opt/run.sh", "#!/bin/sh\n/dev/zero\n/opt/missing\n", 0755);
    tree.fifo("/opt/pipe");
    item("LaunchAgents", "a.plist", {{"Program", "/opt/run.sh"}});
    item("LaunchAgents", "b.plist", {{"Program", "/opt/pipe"}});
    item("LaunchAgents", "c.plist", {{"Program", "/opt/absent"}});
    EXPECT_TRUE(AddOnReader::launchd("/Library/LaunchAgents", AddOnKind::launchAgent, tree.fs()).empty());
}

TEST(LaunchItemsOnTheHost, DevicesAndFifosNamedAnywhereAreNeverRead) {
    // Read through the host's own tree, where /dev holds real devices.
    TempTree tree;
    // Rooted at "/", so paths in the property lists and scripts mean the host's real files, unlike
    // tree.fs(), which looks inside the temporary tree.
    RootedFileSystem host("/");
    // The tree's own location on the host; it goes in front of each path of the tree, since the
    // reader now starts from the real root.
    const std::string base = tree.host("/").string();
    tree.fifo("/pipe");
    // Reading /dev/zero never comes to an end, and reading a terminal or a fifo can wait without
    // limit, so each named path has to be checked for its type before it is read.
    tree.file("/run.sh", "#!/bin/sh\n/dev/zero\n/dev/tty\n/dev/stdin\n" + base + "/pipe\n", 0755);
    writePlist(tree, "/Agents/a.plist", {{"Program", base + "/run.sh"}});
    // Here a device is named by the property list itself, and in the next one a fifo, so the check
    // must also hold without a script in between.
    writePlist(tree, "/Agents/b.plist", {{"Program", "/dev/zero"}});
    writePlist(tree, "/Agents/c.plist", {{"Program", base + "/pipe"}});
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(AddOnReader::launchd(base + "/Agents", AddOnKind::launchAgent, host).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(LaunchItemsTest, ItemsFoldIntoTheAddOnsTheyStart) {
    // The two "Acme" folders are expected to become one printer record, which allows an item to
    // reach the record through either of them.
    tree.file("/Library/Printers/Acme Inkjet/filter", intelProgram(), 0755);
    tree.file("/Library/Printers/Acme Scanner/Contents/MacOS/scan", intelProgram(), 0755);
    tree.file("/Library/Printers/Acme Scanner/Contents/MacOS/daemon", universalProgram(), 0755);
    tree.file("/Library/PrivilegedHelperTools/com.example.helper", intelProgram(), 0755);
    // This program belongs to no other add-on, so the first item that starts it makes a record of
    // its own.
    tree.file("/opt/shared/tool", armProgram(), 0755);
    tree.link("/opt/alias", "/Library/Printers/Acme Inkjet/filter");

    item("LaunchAgents", "a.plist", {{"Label", "agent.shared"}, {"Program", "/opt/shared/tool"}});
    item("LaunchAgents", "b.plist", {{"Label", "agent.alias"}, {"Program", "/opt/alias"}});
    item("LaunchDaemons", "a.plist",
         {{"Label", "daemon.scanner"}, {"Program", "/Library/Printers/Acme Scanner/Contents/MacOS/daemon"}});
    item("LaunchDaemons", "b.plist",
         {{"Label", "daemon.helper"}, {"Program", "/Library/PrivilegedHelperTools/com.example.helper"}});
    item("LaunchDaemons", "c.plist", {{"Label", "daemon.shared"}, {"Program", "/opt/shared/tool"}});

    auto records = AddOnReader::read("/", std::nullopt, tree.fs());
    // Five items and three add-on folders give three records: the merged printer, the helper, and
    // the shared tool.
    ASSERT_EQ(records.size(), 3u);
    const auto& printer = records[0];
    EXPECT_EQ(printer.includes, (std::vector<std::string>{"Acme Inkjet", "Acme Scanner"}));
    // The agent reached the printer through a link, the daemon through a merged folder.
    EXPECT_EQ(printer.startedBy, (std::vector<std::string>{"agent.alias", "daemon.scanner"}));
    std::vector<std::string> programs;
    for (const auto& p : printer.programs) programs.push_back(p.path);
    // The link is listed under its own path beside the file it points to, and the program that the
    // daemon starts in the scanner's folder is listed once.
    EXPECT_EQ(programs,
              (std::vector<std::string>{"/Library/Printers/Acme Inkjet/filter",
                                        "/Library/Printers/Acme Scanner/Contents/MacOS/daemon",
                                        "/Library/Printers/Acme Scanner/Contents/MacOS/scan", "/opt/alias"}));
    const auto& helper = records[1];
    EXPECT_EQ(helper.kind, AddOnKind::privilegedHelper);
    // The helper and the daemon that starts it are one add-on, so the daemon's label is added to
    // the helper's record and gives none of its own.
    EXPECT_EQ(helper.startedBy, (std::vector<std::string>{"daemon.helper"}));
    EXPECT_EQ(helper.programs.size(), 1u);
    const auto& shared = records[2];
    // Agents are read before daemons, so the agent's item makes the record and gives it kind and
    // name, while the daemon's item for the same program only adds its label.
    EXPECT_EQ(shared.kind, AddOnKind::launchAgent);
    EXPECT_EQ(shared.name, "agent.shared");
    EXPECT_EQ(shared.startedBy, (std::vector<std::string>{"daemon.shared"}));
}

using Started =
    std::vector<std::pair<std::string, bool>>;  // each program's path, and whether it starts as Intel

// Reduces a record to plain pairs, which can be compared with the tables below in one step.
Started started(const AddOnRecord& r) {
    Started out;
    for (const auto& p : r.programs) out.emplace_back(p.path, p.asIntel);
    return out;
}

TEST_F(LaunchItemsTest, ProgramsStartedThroughShellsEnvAndArch) {
    // "tool" is Intel code only and "uni" is universal, so for "uni" the way it is started decides
    // whether it runs as Intel code.
    const std::string tool = "/Library/Maker/tool", uni = "/Library/Maker/uni";
    tree.file(tool, intelProgram(), 0755);
    tree.file(uni, universalProgram(), 0755);
    tree.file("/Library/Maker/start.sh", "#!/bin/bash\nexec /Library/Maker/tool \"$@\"\n", 0755);
    tree.file("/Library/Maker/intel.sh",
              "#!/bin/sh\nexec /usr/bin/arch -x86_64 \"/Library/Maker/uni\" \"$@\"\n", 0755);
    // What the rows show: with "-c" the record's path is the program named in the command, while
    // with a script file it is the script. The value after "-o" and the settings passed to env are
    // skipped and not taken for programs. A choice made by arch carries on through a shell: "arch
    // -x86_64 /bin/zsh -c uni" starts uni as Intel. A "-c" without a command, or a relative script
    // name, gives no record.
    struct Case {
        json program;  // "Program", or null
        json arguments;
        std::string path;  // the record's path; empty for no record
        Started programs;
    } cases[] = {
        {nullptr, {"/bin/sh", "-c", "exec '/Library/Maker/tool' --serve"}, tool, {{tool, false}}},
        {"/bin/sh", {"sh", "-c", "/Library/Maker/tool"}, tool, {{tool, false}}},
        {nullptr, {"/bin/bash", "/Library/Maker/start.sh"}, "/Library/Maker/start.sh", {{tool, false}}},
        {nullptr,
         {"/opt/homebrew/bin/zsh", "-e", "-o", "pipefail", "/Library/Maker/start.sh"},
         "/Library/Maker/start.sh",
         {{tool, false}}},
        {nullptr, {"/usr/bin/env", "-i", "MODE=1", tool, "--x"}, tool, {{tool, false}}},
        {nullptr, {"/usr/bin/arch", "-x86_64", uni}, uni, {{uni, true}}},
        {nullptr, {"arch", "-arch", "x86_64", uni}, uni, {{uni, true}}},
        {nullptr, {"/usr/bin/arch", "-arm64", "-x86_64", uni}, uni, {{uni, false}}},  // the first one named
        {nullptr, {"/usr/bin/env", "arch", "-x86_64", uni}, uni, {{uni, true}}},
        {nullptr, {"/usr/bin/arch", "-x86_64", "/bin/zsh", "-c", uni}, uni, {{uni, true}}},
        {nullptr,
         {"/bin/sh", "-c", "arch -i386 /Library/Maker/uni; /Library/Maker/tool"},
         uni,
         {{uni, true}, {tool, false}}},
        {nullptr, {"/bin/sh", "/Library/Maker/intel.sh"}, "/Library/Maker/intel.sh", {{uni, true}}},
        {nullptr, {"/bin/sh", "-c"}, "", {}},
        {nullptr, {"/bin/sh", "start.sh"}, "", {}},
    };
    // Ties each case to its property list through the label "row0", "row1" and so on. The loop
    // that checks the results starts again from 0 and must count in the same way.
    std::size_t row = 0;
    for (const auto& c : cases) {
        json plist = {{"Label", "row" + std::to_string(row)}, {"ProgramArguments", c.arguments}};
        // The key is written only when the case has a value, so the other rows rely on the
        // arguments alone.
        if (!c.program.is_null()) plist["Program"] = c.program;
        item("LaunchAgents", "row" + std::to_string(row++) + ".plist", plist);
    }
    const auto records = AddOnReader::launchd("/Library/LaunchAgents", AddOnKind::launchAgent, tree.fs());
    row = 0;
    for (const auto& c : cases) {
        const std::string label = "row" + std::to_string(row++);
        // Looked up by label and not by position: rows without a program leave gaps, and files
        // sorted by name put "row10.plist" before "row2.plist".
        auto r = std::find_if(records.begin(), records.end(), [&](const auto& x) { return x.name == label; });
        if (c.path.empty()) {
            EXPECT_EQ(r, records.end()) << label;
            continue;
        }
        ASSERT_NE(r, records.end()) << label;
        EXPECT_EQ(r->path, c.path) << label;
        EXPECT_EQ(started(*r), c.programs) << label;
        // A universal program started as Intel code runs only as Intel code.
        const bool intelOnly = std::all_of(c.programs.begin(), c.programs.end(),
                                           [&](const auto& p) { return p.first == tool || p.second; });
        // One program started through arch is enough to list the item. For the row that starts uni
        // as Intel and tool plainly, both flags come out true: the record is Intel only, and its
        // label is in intelStartedBy.
        const bool asIntel =
            std::any_of(c.programs.begin(), c.programs.end(), [](const auto& p) { return p.second; });
        EXPECT_EQ(r->isIntelOnly(), intelOnly) << label;
        EXPECT_EQ(r->intelStartedBy, asIntel ? std::vector<std::string>{label} : std::vector<std::string>{})
            << label;
    }
}

TEST_F(LaunchItemsTest, BundleProgramIsTakenInsideItsApp) {
    writeApp(tree, "/Applications/Foo.app", "com.maker.foo", armProgram());
    // A second app that the lists do not refer to, so the owner has to be found by identifier and
    // not by taking the first app given.
    writeApp(tree, "/Applications/Other.app", "com.maker.other", armProgram());
    const std::string daemon = "/Applications/Foo.app/Contents/MacOS/food";
    tree.file(daemon, intelProgram(), 0755);
    // "BundleProgram" is relative to an app. This list lies inside Foo.app, so its own place tells
    // which app is meant and no identifier is needed.
    writePlist(tree, "/Applications/Foo.app/Contents/Library/LaunchDaemons/com.maker.food.plist",
               {{"Label", "com.maker.food"}, {"BundleProgram", "Contents/MacOS/food"}});
    auto inApp = AddOnReader::launchd("/Applications/Foo.app/Contents/Library/LaunchDaemons",
                                      AddOnKind::launchDaemon, tree.fs());
    ASSERT_EQ(inApp.size(), 1u);
    EXPECT_EQ(inApp[0].path, daemon);
    EXPECT_EQ(inApp[0].ownerApp, "Foo");

    // A property list in the system's folder names its app by identifier, as a list or as one text.
    item("LaunchDaemons", "com.maker.food.plist",
         {{"Label", "com.maker.food"},
          {"BundleProgram", "Contents/MacOS/food"},
          {"AssociatedBundleIdentifiers", {"com.maker.gone", "com.maker.foo"}}});
    // The detour through ".." leads to the same file as the list before it, so the two items have
    // to end up in one record.
    item("LaunchDaemons", "com.maker.food2.plist",
         {{"Label", "com.maker.food2"},
          {"BundleProgram", "Contents/MacOS/../MacOS/food"},
          {"AssociatedBundleIdentifiers", "com.maker.foo"}});
    // The identifiers are read from the apps beforehand and passed to read, which uses them to
    // resolve the lists in the system's folder. "com.maker.gone" belongs to neither app, so the
    // search moves on to "com.maker.foo".
    const auto apps =
        AddOnReader::appsByIdentifier({"/Applications/Other.app", "/Applications/Foo.app"}, tree.fs());
    auto records = AddOnReader::read("/", std::nullopt, tree.fs(), apps);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, AddOnKind::launchDaemon);
    EXPECT_EQ(records[0].path, daemon);
    EXPECT_EQ(records[0].ownerApp, "Foo");
    // The first list makes the record and the second, starting the same file, is only added to it.
    EXPECT_EQ(records[0].startedBy, (std::vector<std::string>{"com.maker.food2"}));
    EXPECT_TRUE(AddOnReader::read("/", std::nullopt, tree.fs()).empty());  // no app to look in
}

TEST_F(LaunchItemsTest, UsersAgentsComeAfterTheSystemsAndBeforeTheDaemons) {
    tree.file("/opt/a", armProgram(), 0755);
    tree.file("/Users/me/Library/Application Support/Maker/updater", intelProgram(), 0755);
    tree.file("/opt/d", armProgram(), 0755);
    item("LaunchAgents", "a.plist", {{"Label", "system.agent"}, {"Program", "/opt/a"}});
    item("LaunchDaemons", "d.plist", {{"Label", "system.daemon"}, {"Program", "/opt/d"}});
    writePlist(tree, "/Users/me/Library/LaunchAgents/com.maker.updater.plist",
               {{"ProgramArguments", {"/Users/me/Library/Application Support/Maker/updater", "--check"}}});
    // This item starts the same program as the system's daemon, which makes the order of reading
    // visible in the result.
    writePlist(tree, "/Users/me/Library/LaunchAgents/again.plist",
               {{"Label", "user.again"}, {"Program", "/opt/d"}});

    auto records = AddOnReader::read("/", std::string("/Users/me"), tree.fs());
    // Within the user's folder "again.plist" sorts before "com.maker.updater.plist". The updater
    // has no label and is named after its file. The daemon comes last and joins "user.again",
    // which already covers /opt/d.
    EXPECT_EQ(names(records), (std::vector<std::string>{"system.agent", "user.again", "com.maker.updater"}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].startedBy, (std::vector<std::string>{"system.daemon"}));
    EXPECT_EQ(records[2].kind, AddOnKind::launchAgent);
    EXPECT_TRUE(records[2].isIntelOnly());
    // Without a home folder the user's agents are not read, so nothing covers /opt/d beforehand
    // and the daemon gets its own record.
    EXPECT_EQ(names(AddOnReader::read("/", std::nullopt, tree.fs())),
              (std::vector<std::string>{"system.agent", "system.daemon"}));
}

TEST_F(LaunchItemsTest, ItemsStartingAnAddOnsProgramAsIntelMarkIt) {
    // Both programs are universal, so a record can become Intel only through the way its items
    // start it.
    const std::string daemon = "/Library/Printers/Acme/Contents/MacOS/acmed";
    const std::string helper = "/Library/PrivilegedHelperTools/com.maker.helper";
    tree.file(daemon, universalProgram(), 0755);
    tree.file(helper, universalProgram(), 0755);
    tree.link("/opt/helper", helper);
    item("LaunchDaemons", "a.plist",
         {{"Label", "acme.daemon"}, {"ProgramArguments", {"/usr/bin/arch", "-x86_64", daemon}}});
    // Starts the same daemon without arch. This plain start, read after the other, must not take
    // back the Intel mark.
    item("LaunchDaemons", "b.plist", {{"Label", "acme.plain"}, {"Program", daemon}});
    item("LaunchDaemons", "c.plist",
         {{"Label", "maker.helper"}, {"ProgramArguments", {"/usr/bin/arch", "-x86_64", "/opt/helper"}}});

    auto records = AddOnReader::read("/", std::nullopt, tree.fs());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(started(records[0]), (Started{{daemon, true}}));
    // Both items are listed as starting the add-on, but only the one that goes through arch is
    // listed in intelStartedBy.
    EXPECT_EQ(records[0].startedBy, (std::vector<std::string>{"acme.daemon", "acme.plain"}));
    EXPECT_EQ(records[0].intelStartedBy, (std::vector<std::string>{"acme.daemon"}));
    EXPECT_TRUE(records[0].isIntelOnly());
    EXPECT_EQ(started(records[1]), (Started{{helper, true}}));  // reached through a link
    EXPECT_EQ(records[1].intelStartedBy, (std::vector<std::string>{"maker.helper"}));
}

// The script lies in /Library/Maker/bin, so "$0" without its last part stands for that folder, and
// "$(dirname $0)/../lib/real" becomes /Library/Maker/lib/real. The same holds when the folder, or
// the whole path, is first stored in a variable that the script sets itself. A variable it never
// sets, such as $OTHER, gives no program.
TEST(ScriptPrograms, PathsBesideTheScriptItself) {
    const std::string bin = "/Library/Maker/bin", tool = bin + "/tool", real = "/Library/Maker/lib/real",
                      spaced = bin + "/My Tool";
    struct Case {
        const char* script;
        Started programs;
    } cases[] = {
        {"exec \"$(dirname \"$0\")/tool\" \"$@\"\n", {{tool, false}}},
        {"$(dirname $0)/../lib/real --x\n", {{real, false}}},
        {"\"${0%/*}/My Tool\" &\n", {{spaced, false}}},
        {"`dirname \"$0\"`/tool\n", {{tool, false}}},
        {"DIR=$(cd \"$(dirname \"$0\")\" && pwd)\nexec \"$DIR/tool\"\n", {{tool, false}}},
        {"HERE=\"${0%/*}\"\n\"$HERE\"/../lib/real\n", {{real, false}}},
        {"export ROOT=\"$(cd \"$(dirname \"$0\")/..\" && pwd)\"\n${ROOT}/lib/real\n", {{real, false}}},
        {"TOOL=\"$(dirname \"$0\")/tool\"\nexec \"$TOOL\"\n", {{tool, false}}},
        {"exec \"$(dirname \"$0\")/../../../../../tool\"\n", {{"/tool", false}}},  // ".." stops at "/"
        {"exec arch -x86_64 \"$(dirname \"$0\")/tool\"\n", {{tool, true}}},
        {"\"$OTHER/tool\"\n# \"$(dirname \"$0\")/tool\"\n", {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own tree, since the script is written to the same path each time.
        TempTree tree;
        tree.file(tool, intelProgram(), 0755);
        tree.file(spaced, intelProgram(), 0755);
        tree.file(real, armProgram(), 0755);
        // Present for the row that climbs five levels from a folder three levels deep and so ends
        // at "/". It would also show up if "$OTHER/tool" were wrongly read as "/tool".
        tree.file("/tool", armProgram(), 0755);
        tree.file(bin + "/start.sh", std::string("#!/bin/sh\n") + c.script, 0755);
        // Collected by hand because scriptPrograms returns the programs alone, while started()
        // takes a whole record.
        Started found;
        for (const auto& p : AddOnReader::scriptPrograms(bin + "/start.sh", tree.fs()))
            found.emplace_back(p.path, p.asIntel);
        EXPECT_EQ(found, c.programs) << c.script;
    }
}

}  // namespace
}  // namespace ostrelle
