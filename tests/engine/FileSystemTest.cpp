// The rooted file system over temporary trees: path text helpers, opening only regular files without
// blocking, links (symbolic and XSym) kept inside the root, the link-hop limit, attributes and listings,
// walks that survive unreadable folders and deep trees, the mode question, names and capped reads.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/FileSystem.h"
#include "support/DelegatingFileSystem.h"
#include "support/PrivateMount.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using test::TempTree;
using test::xsymBytes;

// Runs the lookups of one scope with openat2 on or off, and turns it back on after.
struct Openat2 {
    explicit Openat2(bool disabled) { RootedFileSystem::setOpenat2Disabled(disabled); }
    ~Openat2() { RootedFileSystem::setOpenat2Disabled(false); }
    Openat2(const Openat2&) = delete;
    Openat2& operator=(const Openat2&) = delete;
};

TEST(Paths, TextHelpers) {
    EXPECT_EQ(paths::join("/a", "b"), "/a/b");
    EXPECT_EQ(paths::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(paths::join("/", "b"), "/b");
    EXPECT_EQ(paths::lastComponent("/a/Foo.app/"), "Foo.app");
    EXPECT_EQ(paths::lastComponent("/"), "");
    EXPECT_EQ(paths::parent("/a/b"), "/a");
    EXPECT_EQ(paths::parent("/a"), "/");
    EXPECT_EQ(paths::extension("/x/Foo.app"), "app");
    EXPECT_EQ(paths::extension("/x/.hidden"), "");
    EXPECT_EQ(paths::extension("/x.d/file"), "");
    EXPECT_EQ(paths::stem("/x/Foo.Bar.app"), "Foo.Bar");
    EXPECT_EQ(paths::components("//a//b/"), (std::vector<std::string_view>{"a", "b"}));

    // A host path back to its Mac path: inside the root (written with or without a final slash) or not at
    // all.
    using Mac = std::optional<std::string>;
    EXPECT_EQ(paths::insideRoot("/mnt/mac", "/mnt/mac/Applications/A.app"), Mac("/Applications/A.app"));
    EXPECT_EQ(paths::insideRoot("/mnt/mac//", "/mnt/mac"), Mac("/"));
    EXPECT_EQ(paths::insideRoot("/mnt/mac", "/mnt/macintosh/A.app"), std::nullopt);
    EXPECT_EQ(paths::insideRoot("/mnt/mac", "/etc"), std::nullopt);
    EXPECT_EQ(paths::insideRoot("/", "/etc"), Mac("/etc"));
}

TEST(RootedFileSystem, OpensOnlyRegularFilesAndNeverBlocks) {
    TempTree tree;
    tree.file("/f", "hello");
    tree.folder("/d");
    tree.fifo("/pipe");
    tree.link("/to-f", "f");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tree.fs().open("/pipe"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(tree.fs().open("/d"), nullptr);
    tree.link("/to-pipe", "pipe");
    tree.link("/to-host-zero", "/dev/zero");  // inside the tree: the tree's own /dev/zero, which is absent
    EXPECT_EQ(tree.fs().open("/to-pipe"), nullptr);
    EXPECT_EQ(tree.fs().open("/to-host-zero"), nullptr);
    ASSERT_NE(tree.fs().open("/to-f"), nullptr);
    EXPECT_EQ(tree.fs().open("/to-f")->size(), 5u);
    EXPECT_EQ(tree.fs().open("/missing"), nullptr);
    auto f = tree.fs().open("/f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 5u);
    EXPECT_EQ(f->read(1, 3), "ell");
    EXPECT_EQ(f->read(3, 100), "lo");
    EXPECT_EQ(f->read(100, 4), "");
    EXPECT_EQ(f->read(~0ull, 4), std::nullopt);

    RootedFileSystem host("/");
    EXPECT_EQ(host.open("/dev/zero"), nullptr);
    EXPECT_EQ(readCapped(host, "/dev/zero", 1 << 20), std::nullopt);
}

TEST(RootedFileSystem, LinksResolveInsideTheRoot) {
    TempTree tree;
    tree.file("/etc/hostname", "mac");  // the Mac's own file, not the host's
    tree.link("/Applications/Linked", "/etc");
    tree.link("/Applications/Up", "../../../../etc");
    EXPECT_EQ(readHead(tree.fs(), "/Applications/Linked/hostname", 100), "mac");
    EXPECT_EQ(readHead(tree.fs(), "/Applications/Up/hostname", 100), "mac");
    EXPECT_EQ(readHead(tree.fs(), "/../../etc/hostname", 100), "mac");
    EXPECT_EQ(tree.fs().resolve("/Applications/Linked/hostname"), "/etc/hostname");
    EXPECT_EQ(tree.fs().resolve("/Applications/Up"), "/etc");
}

TEST(RootedFileSystem, HostPathPutsTheRootWithoutTrailingSlashesInFront) {
    const struct {
        const char* root;
        const char* mac;
        const char* host;
    } cases[] = {
        {"/", "/", "/"},
        {"/", "/Applications/A.app", "/Applications/A.app"},
        {"", "/Applications", "/Applications"},  // no root given: the host's own "/"
        {"/mnt/mac", "/", "/mnt/mac"},
        {"/mnt/mac", "", "/mnt/mac"},
        {"/mnt/mac", "/Applications/A.app", "/mnt/mac/Applications/A.app"},
        {"/mnt/mac/", "/", "/mnt/mac"},
        {"/mnt/mac//", "/Library/Printers", "/mnt/mac/Library/Printers"},
    };
    for (const auto& c : cases) {
        const RootedFileSystem fs(c.root);
        EXPECT_EQ(fs.hostPath(c.mac), c.host) << "root " << c.root << ", path " << c.mac;
    }
    EXPECT_EQ(RootedFileSystem("/mnt/mac/").hostRoot(), "/mnt/mac/");
    EXPECT_EQ(RootedFileSystem("").hostRoot(), "/");
}

TEST(RootedFileSystem, HostPathKeepsLinksAsWrittenAndResolvingFirstGivesTheRealPlace) {
    TempTree tree;
    tree.folder("/Real/Apps");
    tree.link("/Applications", "/Real/Apps");
    EXPECT_EQ(tree.fs().hostPath("/Applications/A.app"), tree.host("/Applications/A.app").string());
    EXPECT_EQ(tree.fs().hostPath(tree.fs().resolve("/Applications/A.app")),
              tree.host("/Real/Apps/A.app").string());
}

TEST(RootedFileSystem, ResolveTidiesAndSurvivesLoopsAndMissingParts) {
    TempTree tree;
    tree.folder("/Apps/Real.app/Contents");
    tree.link("/Apps/Alias.app", "Real.app");
    tree.link("/Apps/Chain.app", "Alias.app");
    tree.link("/loop1", "loop2");
    tree.link("/loop2", "loop1");
    tree.link("/dangling", "nowhere/at/all");
    EXPECT_EQ(tree.fs().resolve("/Apps/Chain.app/Contents/"), "/Apps/Real.app/Contents");
    EXPECT_EQ(tree.fs().resolve("/Apps/./x/../Alias.app"), "/Apps/Real.app");
    EXPECT_EQ(tree.fs().resolve("/Apps/Missing.app/Contents/../Info.plist"), "/Apps/Missing.app/Info.plist");
    EXPECT_EQ(tree.fs().resolve("/dangling"), "/nowhere/at/all");
    EXPECT_FALSE(tree.fs().resolve("/loop1/x").empty());  // ends after a bounded number of hops
    EXPECT_EQ(tree.fs().resolve("/"), "/");
}

// Lookups that start from the deepest folder the kernel reaches give the answers of the walk that goes
// component by component from the root (the one used without openat2), wherever a link, an XSym link, a
// name found only under the Mac's rules, a missing part or a file on the way lies.
TEST(RootedFileSystem, LookupsAnswerAsTheWalkFromTheRoot) {
    TempTree tree;
    tree.file("/opt/Tools/Tool.app/Contents/MacOS/Tool", "tool", 0755);
    tree.link("/Applications/Tool.app", "/opt/Tools/Tool.app");
    tree.link("/Applications/Again.app", "Tool.app");
    tree.link("/Applications/Gone.app", "/opt/Gone.app");
    tree.xsym("/Applications/Sym.app", "/opt/Tools/Tool.app");
    tree.file("/Applications/Plain.app/Contents/Info.plist", "plist");
    tree.xsym("/Applications/Plain.app/Contents/Linked", "/opt/Tools/Tool.app/Contents/MacOS/Tool");
    tree.link("/Applications/Plain.app/Contents/Current", "Info.plist");
    tree.link("/loop", "loop");
    const char* const paths[] = {
        "/Applications/Tool.app",
        "/Applications/Tool.app/Contents/MacOS/Tool",
        "/Applications/Again.app",
        "/Applications/Again.app/Contents",
        "/Applications/Gone.app",
        "/Applications/Gone.app/Contents/Info.plist",
        "/Applications/Sym.app",
        "/Applications/Sym.app/Contents/MacOS/Tool",
        "/Applications/Plain.app/Contents/Info.plist",
        "/Applications/Plain.app/Contents/Linked",
        "/Applications/Plain.app/Contents/Current",
        "/Applications/plain.app/contents/info.plist",
        "/Applications/Plain.app/Contents/Info.plist/more",
        "/Applications/Plain.app/Wrapper",
        "/Applications/Plain.app/Contents/_MASReceipt/receipt",
        "/usr/lib/libSystem.B.dylib",
        "/loop/x",
        "/",
    };
    struct Answer {
        std::string resolved;
        bool exists;
        std::optional<FileType> type;
        std::optional<std::string> head;
        bool operator==(const Answer&) const = default;
    };
    auto answers = [&](bool byComponents) {
        const Openat2 openat2(byComponents);
        std::vector<Answer> out;
        for (const char* p : paths) {
            const auto info = tree.fs().info(p);
            out.push_back({tree.fs().resolve(p), tree.fs().exists(p),
                           info ? std::optional(info->type) : std::nullopt, readHead(tree.fs(), p, 16)});
        }
        return out;
    };
    const auto walked = answers(true);
    const auto looked = answers(false);
    for (std::size_t i = 0; i < std::size(paths); ++i) EXPECT_TRUE(looked[i] == walked[i]) << paths[i];
    EXPECT_EQ(looked[0].resolved, "/opt/Tools/Tool.app");
    EXPECT_EQ(looked[2].resolved, "/opt/Tools/Tool.app");
    EXPECT_EQ(looked[6].resolved, "/opt/Tools/Tool.app");
    EXPECT_EQ(looked[9].head, "tool");
    EXPECT_EQ(looked[10].resolved, "/Applications/Plain.app/Contents/Info.plist");
    EXPECT_EQ(looked[11].head, "plist");
    EXPECT_FALSE(looked[13].exists);
}

TEST(RootedFileSystem, AttributesExistenceAndLinks) {
    TempTree tree;
    tree.file("/tool", "#!", 0755);
    tree.file("/data", "x", 0644);
    tree.link("/alias", "tool");
    tree.link("/dangling", "missing");
    auto tool = tree.fs().info("/tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->type, FileType::regular);
    EXPECT_TRUE(tool->executable);
    EXPECT_GT(tool->modified, 0);  // a date after 2001
    EXPECT_FALSE(tree.fs().info("/data")->executable);
    EXPECT_EQ(tree.fs().info("/alias")->type, FileType::symlink);
    EXPECT_TRUE(tree.fs().exists("/alias"));
    EXPECT_FALSE(tree.fs().exists("/dangling"));
    EXPECT_TRUE(tree.fs().info("/dangling"));
    EXPECT_EQ(tree.fs().readLink("/alias"), "tool");
    EXPECT_EQ(tree.fs().readLink("/tool"), std::nullopt);
    EXPECT_TRUE(tree.fs().isReadable("/alias"));
    EXPECT_FALSE(tree.fs().isReadable("/dangling"));
}

TEST(RootedFileSystem, ListingGivesEachEntrysOwnType) {
    TempTree tree;
    tree.folder("/A/sub");
    tree.file("/A/file");
    tree.link("/A/link", "sub");
    tree.fifo("/A/pipe");
    auto entries = tree.fs().list("/A");
    ASSERT_TRUE(entries);
    std::map<std::string, FileType> types;
    for (const auto& e : *entries) types[e.name] = e.type;
    EXPECT_EQ(types, (std::map<std::string, FileType>{{"file", FileType::regular},
                                                      {"link", FileType::symlink},
                                                      {"pipe", FileType::other},
                                                      {"sub", FileType::directory}}));
    EXPECT_EQ(tree.fs().list("/A/file"), std::nullopt);
    EXPECT_EQ(tree.fs().list("/missing"), std::nullopt);
    EXPECT_TRUE(tree.fs().list("/A/link"));  // a listed folder may itself be reached through a link
}

TEST(RootedFileSystem, WalkIsDepthFirstInNameOrderAndDoesNotFollowLinks) {
    TempTree tree;
    tree.file("/W/b/2");
    tree.file("/W/b/1");
    tree.file("/W/a");
    tree.file("/W/.hidden");
    tree.file("/Elsewhere/secret");
    tree.link("/W/c", "/Elsewhere");
    std::vector<std::string> seen;
    tree.fs().walk("/W", [&](const WalkEntry& e) { seen.push_back(e.path); });
    EXPECT_EQ(seen, (std::vector<std::string>{"/W/.hidden", "/W/a", "/W/b", "/W/b/1", "/W/b/2", "/W/c"}));
}

// Siblings come in the order of their names' bytes, however long the names and whatever they share: a name
// that another starts with comes first, and bytes past ASCII after every ASCII byte.
TEST(RootedFileSystem, WalkOrdersSiblingsByTheirNamesBytes) {
    TempTree tree;
    std::vector<std::string> names = {
        "abcdefgh", "abcdefg", "abcdefghi", "abcdefgh-b",        "abcdefgh-a",          "abcdefgH",
        "Zeta",     "zeta",    "a",         "\xC3\xA9t\xC3\xA9", "\xC3\xA9tude-longue", "~tilde-and-more"};
    for (const auto& name : names) tree.file("/S/" + name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& name : names) expected.push_back("/S/" + name);
    std::vector<std::string> seen;
    tree.fs().scan("/S", [&](const ScanEntry& e) { seen.push_back(e.path()); });
    EXPECT_EQ(seen, expected);
}

// Walks `path` and gives the paths met, in order.
std::vector<std::string> walked(const FileSystem& fs, std::string_view path) {
    std::vector<std::string> seen;
    fs.walk(path, [&](const WalkEntry& e) { seen.push_back(e.path); });
    return seen;
}

// The same walk in a child process that has given up root for the unprivileged account 65534 (nobody), for
// whom a folder without permissions is closed; the paths come back through a pipe, one a line.
std::vector<std::string> walkedAsNobody(const FileSystem& fs, std::string_view path) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string lines;
        for (const std::string& seen : walked(fs, path)) lines += seen + '\n';
        for (std::size_t done = 0; done < lines.size();) {
            const ssize_t n = ::write(pipe[1], lines.data() + done, lines.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);  // no destructors: the tree belongs to the parent
    }
    ::close(pipe[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        lines.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child could not become nobody or report back (status " << status << ")";
    std::vector<std::string> seen;
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        seen.push_back(lines.substr(start, end - start));
    return seen;
}

TEST(RootedFileSystem, WalkGoesOnPastUnreadableFolders) {
    TempTree tree;
    tree.file("/W/closed/inside");
    tree.file("/W/open/inside");
    namespace fsys = std::filesystem;
    const auto open = fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec |
                      fsys::perms::others_read | fsys::perms::others_exec;
    for (const char* folder : {"/", "/W", "/W/open"}) fsys::permissions(tree.host(folder), open);
    fsys::permissions(tree.host("/W/closed"), fsys::perms::none);
    const std::vector<std::string> expected{"/W/closed", "/W/open", "/W/open/inside"};
    if (::geteuid() != 0) {
        EXPECT_EQ(walked(tree.fs(), "/W"), expected);
        return;
    }
    // Root reads every folder, so the walk runs as nobody, who must reach the tree's root.
    const std::string root = tree.host("/").string();
    for (fsys::path p = root; p != p.root_path(); p = p.parent_path())
        ASSERT_TRUE((fsys::status(p).permissions() & fsys::perms::others_exec) != fsys::perms::none)
            << p << " keeps nobody out; set TMPDIR to a folder anyone may pass through";
    EXPECT_EQ(walkedAsNobody(tree.fs(), "/W"), expected);
}

TEST(RootedFileSystem, WalkStopsDescendingInVeryDeepTrees) {
    TempTree tree;
    std::string deep = "/W";
    for (int i = 0; i < 200; ++i) deep += "/d";
    tree.folder(deep);
    std::size_t count = 0;
    tree.fs().walk("/W", [&](const WalkEntry&) { ++count; });
    EXPECT_GT(count, 100u);
    EXPECT_LT(count, 200u);
}

// The lean walk meets what the full walk meets, in the same order, typed by the listing; it looks at an entry
// and opens it only when asked, and never opens a link, an XSym link or a FIFO. Deep folders, which give
// their descriptor back while their children are walked, still answer for the entries after a child.
TEST(RootedFileSystem, ScanMeetsWhatTheWalkMeetsAndOpensOnlyRegularFiles) {
    TempTree tree;
    // Deeper than the levels a walk keeps open, so that "d" is opened again for the entries after "sub".
    std::string d = "/W/a/b/c";
    for (int i = 0; i < 20; ++i) d += "/l";
    d += "/d";
    tree.file("/W/.hidden", "h");
    tree.file(d + "/early", "e", 0755);
    tree.file(d + "/sub/inner", "i");
    tree.file(d + "/zlate", "late", 0755);
    tree.file("/W/a/b/c/zz", "zz");
    tree.file("/Elsewhere/secret", "s");
    tree.link("/W/link", "/Elsewhere/secret");
    tree.xsym("/W/xsym", "/Elsewhere/secret");
    tree.fifo("/W/fifo");

    std::vector<std::pair<std::string, FileType>> walked;
    std::map<std::string, FileInfo> infos;
    tree.fs().walk("/W", [&](const WalkEntry& e) {
        walked.emplace_back(e.path, e.info.type);
        infos[e.path] = e.info;
    });
    const test::DelegatingFileSystem plain(tree.fs());  // the interface's own scan, through `walk`
    for (const FileSystem* fs :
         {static_cast<const FileSystem*>(&tree.fs()), static_cast<const FileSystem*>(&plain)}) {
        SCOPED_TRACE(fs == &plain ? "default scan" : "rooted scan");
        std::vector<std::pair<std::string, FileType>> scanned;
        std::map<std::string, std::string> opened;
        fs->scan("/W", [&](const ScanEntry& e) {
            const auto info = e.info();
            ASSERT_TRUE(info) << e.path();
            scanned.emplace_back(e.path(), info->type);
            EXPECT_EQ(info->executable, infos[e.path()].executable) << e.path();
            EXPECT_EQ(info->size, infos[e.path()].size) << e.path();
            if (e.listed() == FileType::directory) {
                EXPECT_EQ(info->type, FileType::directory) << e.path();
            }
            if (auto file = e.open()) opened[e.path()] = file->read(0, 16).value_or("?");
        });
        EXPECT_EQ(scanned, walked);
        EXPECT_EQ(opened, (std::map<std::string, std::string>{{"/W/.hidden", "h"},
                                                              {d + "/early", "e"},
                                                              {d + "/sub/inner", "i"},
                                                              {d + "/zlate", "late"},
                                                              {"/W/a/b/c/zz", "zz"}}));
    }
    // The listing's own types: the XSym link shows as a regular file until it is looked at.
    std::map<std::string, FileType> listed;
    tree.fs().scan("/W", [&](const ScanEntry& e) { listed[e.path()] = e.listed(); });
    EXPECT_EQ(listed["/W/xsym"], FileType::regular);
    EXPECT_EQ(listed["/W/link"], FileType::symlink);
    EXPECT_EQ(listed["/W/a/b"], FileType::directory);
    EXPECT_EQ(infos["/W/xsym"].type, FileType::symlink);
}

// A scan that skips folders, with each skipped folder scanned on its own at the depth its entries lie at and
// put where it was skipped, meets what one scan meets: the same entries in the same order, and no deeper.
TEST(RootedFileSystem, SkippedFoldersScannedOnTheirOwnMeetWhatOneScanMeets) {
    TempTree tree;
    std::string deep = "/W/b/deep";
    for (int i = 0; i < 200; ++i) deep += "/d";
    tree.folder(deep);
    tree.file("/W/a/x", "x");
    tree.file("/W/a/sub/y", "y");
    tree.file("/W/b/z", "z");
    tree.file("/W/c", "c");
    const test::DelegatingFileSystem plain(tree.fs());
    for (const FileSystem* fs :
         {static_cast<const FileSystem*>(&tree.fs()), static_cast<const FileSystem*>(&plain)}) {
        SCOPED_TRACE(fs == &plain ? "default scan" : "rooted scan");
        std::vector<std::string> whole;
        fs->scan("/W", [&](const ScanEntry& e) { whole.push_back(e.path()); });
        // Every folder down to the fourth level is skipped and scanned apart.
        std::function<std::vector<std::string>(const std::string&, int)> split = [&](const std::string& path,
                                                                                     int depth) {
            std::vector<std::string> met;
            std::vector<std::pair<std::size_t, std::string>> skipped;
            fs->scan(
                path,
                [&](const ScanEntry& e) {
                    met.push_back(e.path());
                    if (e.listed() == FileType::directory && depth < 4) {
                        e.skipFolder();
                        skipped.emplace_back(met.size(), e.path());
                    }
                },
                depth);
            for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) {
                const auto inner = split(it->second, depth + 1);
                met.insert(met.begin() + static_cast<std::ptrdiff_t>(it->first), inner.begin(), inner.end());
            }
            return met;
        };
        EXPECT_EQ(split("/W", 0), whole);
        EXPECT_GT(whole.size(), 100u);
        EXPECT_LT(whole.size(), 200u);
        // A scan that would start past the deepest level meets nothing.
        std::size_t beyond = 0;
        fs->scan(
            "/W/a", [&](const ScanEntry&) { ++beyond; }, 129);
        EXPECT_EQ(beyond, 0u);
    }
}

// A tree in which FAT, exFAT or SMB stored the Mac's links as XSym files, with malformed ones beside them.
void fillXSymTree(const TempTree& tree) {
    tree.file("/etc/hostname", "mac");  // the Mac's own file, not the host's
    tree.file("/Data/file", "data");
    tree.file("/Data/sub/inner", "inner");
    tree.xsym("/Abs", "/Data/file");
    tree.xsym("/Links/Rel", "../Data/file");
    tree.xsym("/Links/Dir", "/Data");
    tree.xsym("/Links/RelDir", "../Data/sub");
    tree.link("/Links/Real", "Dir");  // a symbolic link to an XSym link
    tree.xsym("/Links/ToLink", "Real/sub/inner");
    tree.xsym("/Links/Up", "../../../../etc/hostname");
    tree.xsym("/Links/Root", "/etc/hostname");
    tree.xsym("/Links/HostOnly", "/etc/passwd");  // on the host only: absent from the Mac tree
    tree.xsym("/Links/Dangling", "nowhere/at/all");
    tree.xsym("/loop1", "loop2");
    tree.xsym("/loop2", "loop1");
    std::string padded = xsymBytes("/Data/file");
    std::replace(padded.begin() + 54, padded.end(), ' ', '\n');
    tree.file("/Links/Padded", padded);

    const std::string good = xsymBytes("/Data/file");
    tree.file("/Bad/Short", good.substr(0, good.size() - 1));
    tree.file("/Bad/Long", good + " ");
    std::string md5 = good;
    md5[10] = md5[10] == '0' ? '1' : '0';
    tree.file("/Bad/Md5", md5);
    std::string length = good;
    length.replace(5, 4, "0009");  // the target is 10 bytes
    tree.file("/Bad/Length", length);
    std::string prefix = xsymBytes("/Data");  // length and MD5 agree, but the target goes on past the length
    prefix.replace(43, 11, "/Data/file\n");
    tree.file("/Bad/Prefix", prefix);
    std::string digits = good;
    digits.replace(5, 4, "001a");
    tree.file("/Bad/Digits", digits);
    std::string magic = good;
    magic[3] = 'n';
    tree.file("/Bad/Magic", magic);
}

TEST(RootedFileSystem, XSymFilesAreLinksWhenWellFormed) {
    TempTree tree;
    fillXSymTree(tree);
    using Text = std::optional<std::string>;
    using Type = std::optional<FileType>;
    const Type link = FileType::symlink, regular = FileType::regular;
    constexpr std::nullopt_t none = std::nullopt;
    const struct {
        const char* path;
        Text head;  // the first bytes read through the path; none when it does not open
        const char* resolved;
        Type type;    // what `info` says of the entry itself
        Text target;  // what `readLink` gives
    } cases[] = {
        {"/Abs", "data", "/Data/file", link, "/Data/file"},
        {"/Links/Rel", "data", "/Data/file", link, "../Data/file"},
        {"/Links/Dir/file", "data", "/Data/file", regular, none},
        {"/links/dir/FILE", "data", "/Data/file", regular, none},  // the Mac's name rules past the link
        {"/Links/RelDir/inner", "inner", "/Data/sub/inner", regular, none},
        {"/Links/Real/sub/inner", "inner", "/Data/sub/inner", regular, none},
        {"/Links/ToLink", "inner", "/Data/sub/inner", link, "Real/sub/inner"},
        {"/Links/Up", "mac", "/etc/hostname", link, "../../../../etc/hostname"},
        {"/Links/Root", "mac", "/etc/hostname", link, "/etc/hostname"},
        {"/Links/HostOnly", none, "/etc/passwd", link, "/etc/passwd"},
        {"/Links/Dangling", none, "/Links/nowhere/at/all", link, "nowhere/at/all"},
        {"/Links/Dangling/x", none, "/Links/nowhere/at/all/x", none, none},
        {"/loop1", none, "/loop1", link, "loop2"},
        {"/loop1/x", none, "/loop1/x", none, none},
        {"/Links/Padded", "data", "/Data/file", link, "/Data/file"},
        {"/Bad/Short", "XSym\n", "/Bad/Short", regular, none},
        {"/Bad/Long", "XSym\n", "/Bad/Long", regular, none},
        {"/Bad/Md5", "XSym\n", "/Bad/Md5", regular, none},
        {"/Bad/Length", "XSym\n", "/Bad/Length", regular, none},
        {"/Bad/Prefix", "XSym\n", "/Bad/Prefix", regular, none},
        {"/Bad/Digits", "XSym\n", "/Bad/Digits", regular, none},
        {"/Bad/Magic", "XSyn\n", "/Bad/Magic", regular, none},
        {"/Bad/Short/x", none, "/Bad/Short/x", none, none},
    };
    for (const bool disabled : {false, true}) {
        const Openat2 openat2(disabled);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (disabled ? " without openat2" : " with openat2"));
            EXPECT_EQ(readHead(tree.fs(), c.path, 5), c.head);
            EXPECT_EQ(tree.fs().exists(c.path), c.head.has_value());
            EXPECT_EQ(tree.fs().isReadable(c.path), c.head.has_value());
            EXPECT_EQ(tree.fs().resolve(c.path), c.resolved);
            const auto info = tree.fs().info(c.path);
            EXPECT_EQ(info ? Type(info->type) : Type(), c.type);
            EXPECT_EQ(tree.fs().readLink(c.path), c.target);
        }
    }
}

TEST(RootedFileSystem, XSymFoldersListThroughAndWalksReportXSymAsLinks) {
    TempTree tree;
    fillXSymTree(tree);
    auto names = [&](std::string_view path) {
        std::map<std::string, FileType> out;
        for (const auto& e : tree.fs().list(path).value_or(std::vector<DirEntry>{})) out[e.name] = e.type;
        return out;
    };
    for (const bool disabled : {false, true}) {
        const Openat2 openat2(disabled);
        SCOPED_TRACE(disabled ? "without openat2" : "with openat2");
        const std::map<std::string, FileType> data{{"file", FileType::regular}, {"sub", FileType::directory}};
        EXPECT_EQ(names("/Links/Dir"), data);
        EXPECT_EQ(names("/Links/Real"), data);
        EXPECT_EQ(names("/Links/RelDir"), (std::map<std::string, FileType>{{"inner", FileType::regular}}));
        EXPECT_EQ(tree.fs().list("/Links/Dangling"), std::nullopt);
        EXPECT_EQ(tree.fs().list("/Bad/Short"), std::nullopt);
        // The listing's own types: an XSym entry is a regular file there.
        EXPECT_EQ(names("/Links")["Dir"], FileType::regular);
        EXPECT_EQ(names("/Links")["Real"], FileType::symlink);
    }

    std::map<std::string, FileType> walked;
    tree.fs().walk("/Links", [&](const WalkEntry& e) { walked[e.path] = e.info.type; });
    std::map<std::string, FileType> expected;
    for (const char* name :
         {"Dangling", "Dir", "HostOnly", "Padded", "Real", "Rel", "RelDir", "Root", "ToLink", "Up"})
        expected[std::string("/Links/") + name] = FileType::symlink;
    EXPECT_EQ(walked, expected);  // and nothing below /Links/Dir: a walk never follows a link
    walked.clear();
    tree.fs().walk("/Bad", [&](const WalkEntry& e) { walked[e.path] = e.info.type; });
    for (const auto& [path, type] : walked) EXPECT_EQ(type, FileType::regular) << path;
    EXPECT_EQ(walked.size(), 7u);
}

// A chain of `count` links from /c/0 to /c/target, each of `kind`: "link", "xsym" or both taking turns.
void chain(const TempTree& tree, int count, std::string_view kind) {
    tree.file("/c/target", "end");
    for (int i = 0; i < count; ++i) {
        const std::string path = "/c/" + std::to_string(i);
        const std::string next = i + 1 == count ? "target" : std::to_string(i + 1);
        if (kind == "link" || (kind == "mixed" && i % 2 == 0))
            tree.link(path, next);
        else
            tree.xsym(path, next);
    }
}

TEST(RootedFileSystem, OpeningAndResolvingStopAtTheSameLinkHop) {
    // Forty hops are followed; the forty-first is a loop: nothing opens, and resolving keeps the path from
    // the link it stopped at as written.
    for (const char* kind : {"link", "xsym", "mixed"}) {
        for (const int count : {40, 41}) {
            TempTree tree;
            chain(tree, count, kind);
            for (const bool disabled : {false, true}) {
                const Openat2 openat2(disabled);
                SCOPED_TRACE(std::string(kind) + " x" + std::to_string(count) +
                             (disabled ? " without openat2" : " with openat2"));
                if (count == 40) {
                    EXPECT_EQ(readHead(tree.fs(), "/c/0", 10), "end");
                    EXPECT_TRUE(tree.fs().exists("/c/0"));
                    EXPECT_EQ(tree.fs().resolve("/c/0"), "/c/target");
                } else {
                    EXPECT_EQ(tree.fs().open("/c/0"), nullptr);
                    EXPECT_FALSE(tree.fs().exists("/c/0"));
                    EXPECT_EQ(tree.fs().resolve("/c/0"), "/c/40");
                    EXPECT_EQ(tree.fs().resolve("/c/0/x/../../target"), "/c/target");
                }
            }
        }
    }
}

TEST(RootedFileSystem, KeepsModesUnlessTheTreeIsTakenForAModelessDisk) {
    TempTree tree;
    tree.file("/Applications/tool", "#!", 0755);
    EXPECT_TRUE(tree.fs().keepsModes("/"));
    EXPECT_TRUE(tree.fs().keepsModes("/Applications/tool"));

    TempTree fat(RootedFileSystem::Modes::neverKept);
    fat.file("/Applications/tool", "#!", 0755);
    EXPECT_FALSE(fat.fs().keepsModes("/"));
    EXPECT_FALSE(fat.fs().keepsModes("/Applications/tool"));
    EXPECT_TRUE(fat.fs().info("/Applications/tool")->executable);  // the modes on disk are still reported
}

TEST(Names, ShownNamesAndBookkeepingEntries) {
    const struct {
        const char* name;
        const char* shown;
        bool sidecar;
    } cases[] = {
        {"Foo.app", "Foo.app", false},
        {"A:B.app", "A/B.app", false},
        {"::", "//", false},
        {"._Foo.app", "._Foo.app", true},
        {"._", "._", true},
        {".DS_Store", ".DS_Store", true},
        {".Spotlight-V100", ".Spotlight-V100", true},
        {".Trashes", ".Trashes", true},
        {".fseventsd", ".fseventsd", true},
        {".DocumentRevisions-V100", ".DocumentRevisions-V100", true},
        {".TemporaryItems", ".TemporaryItems", true},
        {".AppleDouble", ".AppleDouble", true},
        {"_Foo.app", "_Foo.app", false},
        {".DS_Store.app", ".DS_Store.app", false},
        {".hidden", ".hidden", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names::shown(c.name), c.shown) << c.name;
        EXPECT_EQ(names::isSidecar(c.name), c.sidecar) << c.name;
    }
}

TEST(ReadCapped, RefusesFilesOverTheCap) {
    TempTree tree;
    tree.file("/small", "12345");
    EXPECT_EQ(readCapped(tree.fs(), "/small", 5), "12345");
    EXPECT_EQ(readCapped(tree.fs(), "/small", 4), std::nullopt);
    EXPECT_EQ(readHead(tree.fs(), "/small", 2), "12");
}

// A Mac disk read by the program can be unmounted while it runs: the tree holds no descriptor between
// lookups, and reads the disk mounted there again afterwards.
TEST(RootedFileSystem, HoldsNothingOpenOnTheTreeBetweenReads) {
    TempTree scratch;
    const std::string disk = scratch.host("/disk").string();
    std::filesystem::create_directories(disk);
    std::string why;
    const auto answer = test::inOwnMounts(
        [&]() -> std::string {
            if (!test::mountTmpfs(disk)) return "no tmpfs";
            std::filesystem::create_directories(disk + "/Applications/A.app/Contents");
            const RootedFileSystem fs(disk);
            std::string out = fs.exists("/Applications/A.app/Contents") ? "read" : "unread";
            fs.walk("/Applications", [](const WalkEntry&) {});
            (void)fs.resolve("/Applications/A.app");
            {
                // A read holds the root while it lasts, lookups answer through it, and the disk is busy.
                const auto held = fs.hold();
                const auto again = fs.hold();
                out += held && held == again ? " held" : " not-held";
                out += fs.exists("/Applications/A.app/Contents") &&
                               fs.resolve("/Applications/A.app/Contents/") == "/Applications/A.app/Contents"
                           ? " seen"
                           : " unseen";
                out += ::umount2(disk.c_str(), 0) == 0 ? " unmounted-while-held" : " busy";
            }
            // A plain unmount fails with EBUSY while anything is open on the disk.
            out += ::umount2(disk.c_str(), 0) == 0 ? " unmounted" : " busy";
            out += fs.exists("/Applications/A.app") ? " still-seen" : " gone";
            if (!test::mountTmpfs(disk)) return out + " no second tmpfs";
            std::filesystem::create_directories(disk + "/Applications/B.app");
            out += fs.exists("/Applications/B.app") && !fs.exists("/Applications/A.app") ? " remounted"
                                                                                         : " stale";
            return out;
        },
        why);
    if (!answer) GTEST_SKIP() << why;
    EXPECT_EQ(*answer, "read held seen busy unmounted gone remounted");
}

}  // namespace
}  // namespace ostrelle
