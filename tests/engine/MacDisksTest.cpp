// The Mac disks found where the desktop mounts disks, over temporary folders that stand for this host's "/",
// the choice among them, and the tree and home the program then reads.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/FileSystem.h"
#include "engine/platform/HostFacts.h"
#include "engine/platform/MacDisks.h"
#include "support/PlistWriter.h"
#include "support/ScopedEnv.h"
#include "support/TempTree.h"

namespace ostrelle {

namespace macdisks {
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of Mac
// and outside the anonymous one below. A failed comparison then prints root, home and label, with
// "(no home)" where the optional is empty.
void PrintTo(const Mac& mac, std::ostream* out) {
    *out << "{" << mac.root << ", " << mac.home.value_or("(no home)") << ", " << mac.label << "}";
}
}  // namespace macdisks

namespace {

using macdisks::Choice;
using macdisks::Disk;
using macdisks::Mac;
using macdisks::Shape;
using test::TempTree;

// The leading slash lets a volume's root be put straight in front: "/mnt/Old" gives
// "/mnt/Old/System/Library/CoreServices/SystemVersion.plist".
constexpr char kVersionFile[] = "/System/Library/CoreServices/SystemVersion.plist";

// Lays out a volume that reads as a system. Users stays empty, so a disk made by this alone lists
// no users; calling dataVolume on the same folder adds them and the shape remains system.
void systemVolume(const TempTree& base, const std::string& at, const std::string& version = "14.5") {
    base.folder(at + "/Applications/Safari.app");
    base.folder(at + "/Users");
    test::writePlist(base, at + kVersionFile, {{"ProductName", "macOS"}, {"ProductVersion", version}});
}

// Lays out a volume with no version file, which is what makes it read as data. Shared and
// .localized lie among the users on purpose: neither may be listed, so an empty list of users must
// come back as a disk without any.
void dataVolume(const TempTree& base, const std::string& at, const std::vector<std::string>& users) {
    base.folder(at + "/Applications");
    base.folder(at + "/Users/Shared");
    base.file(at + "/Users/.localized");
    for (const auto& user : users) base.folder(at + "/Users/" + user + "/Library");
}

// A disk in a line: where it lies under the base, its shape, version and users.
std::string summary(const Disk& disk, const TempTree& base) {
    // The host form of "/" ends in a slash, and starting one character before its end keeps that
    // slash. With a base of "/tmp/x/" (7 characters), "/tmp/x/mnt/usb" is cut at 6 and reads
    // "/mnt/usb", so expectations don't depend on the temporary folder's name.
    std::string line = disk.root.substr(base.host("/").string().size() - 1) + " " + disk.name + " " +
                       (disk.shape == Shape::system ? "system"
                        : disk.shape == Shape::data ? "data"
                                                    : "none");
    line += " " + disk.version.value_or("-");
    // Users are appended in the order the search gives them, so the expected lines also test that
    // order: bob and ann are created in that order and must come back as "ann bob".
    for (const auto& user : disk.users) line += " " + user;
    return line;
}

// The second argument of the search puts the temporary folder in place of "/", so disks mounted on
// the machine running the test stay out of the result. The user's name decides which folders under
// media are searched.
std::vector<std::string> found(const TempTree& base, const std::string& user = "ann") {
    std::vector<std::string> lines;
    for (const Disk& disk : macdisks::find(user, base.host("/").string()))
        lines.push_back(summary(disk, base));
    return lines;
}

TEST(MacDisks, FindsMacShapedFoldersOneLevelBelowTheMountPlaces) {
    struct Case {
        const char* what;
        std::function<void(const TempTree&)> build;
        std::vector<std::string> expected;
    } cases[] = {
        {"a system volume",
         [](const TempTree& t) { systemVolume(t, "/media/ann/Macintosh HD"); },
         {"/media/ann/Macintosh HD Macintosh HD system 14.5"}},
        {"a data volume",
         [](const TempTree& t) { dataVolume(t, "/run/media/ann/Data", {"ann"}); },
         {"/run/media/ann/Data Data data - ann"}},
        {"a whole-disk copy with two users",
         [](const TempTree& t) {
             // Both layouts go into one folder, as on a copy of a whole disk. The version file
             // decides the shape, and the users come from the data half.
             systemVolume(t, "/mnt/Backup", "15.0.1");
             dataVolume(t, "/mnt/Backup", {"bob", "ann"});
         },
         {"/mnt/Backup Backup system 15.0.1 ann bob"}},
        {"a Linux disk",
         [](const TempTree& t) {
             t.folder("/media/ann/LINUX/etc");
             t.folder("/media/ann/LINUX/home/ann");
         },
         {}},
        {"an empty mount point", [](const TempTree& t) { t.folder("/mnt/usb"); }, {}},
        {"Applications without a system or users",
         [](const TempTree& t) { t.folder("/mnt/apps/Applications"); },
         {}},
        {"a link to a Mac is not a mount",
         [](const TempTree& t) {
             // The Mac itself lies outside the mount places and only the link is inside one. Its
             // target would qualify as a disk, so an empty result shows that the link was not
             // followed.
             systemVolume(t, "/elsewhere/Mac");
             t.link("/mnt/Mac", t.host("/elsewhere/Mac").string());
         },
         {}},
        {"a file", [](const TempTree& t) { t.file("/mnt/Mac", "not a folder"); }, {}},
        {"another account's disk", [](const TempTree& t) { systemVolume(t, "/media/bob/Mac"); }, {}},
        {"a version file that is no property list",
         [](const TempTree& t) {
             // Written by hand because systemVolume would write a readable list. The file being
             // there is enough for the system shape; only the version is lost, which the summary
             // shows as "-".
             t.folder("/mnt/Old/Applications");
             t.file(std::string("/mnt/Old") + kVersionFile, "garbage");
         },
         {"/mnt/Old Old system -"}},
        {"two Macs, in place order and then name order",
         [](const TempTree& t) {
             // Zeta is created before Alpha, and both before Work, so the expected order can't
             // come from creation order. The media folder is searched before mnt, and names are
             // sorted within a place.
             systemVolume(t, "/mnt/Zeta", "13.6");
             dataVolume(t, "/mnt/Alpha", {});
             systemVolume(t, "/media/ann/Work", "26.0");
         },
         {"/media/ann/Work Work system 26.0", "/mnt/Alpha Alpha data -", "/mnt/Zeta Zeta system 13.6"}},
        {"a place that is a link to another is looked at once",
         [](const TempTree& t) {
             // Here the place itself is the link, not a disk inside it, and it is followed. The
             // disk is reachable by two paths but must be listed once, under /media/ann, the place
             // searched first.
             systemVolume(t, "/run/media/ann/Mac");
             t.link("/media/ann", t.host("/run/media/ann").string());
         },
         {"/media/ann/Mac Mac system 14.5"}},
    };
    for (const auto& c : cases) {
        TempTree base;
        c.build(base);
        EXPECT_EQ(found(base), c.expected) << c.what;
    }
}

// An empty name must not turn the media folders into places of their own: the disk of ann is
// present and stays unlisted. The text from places has to agree with what the search visits, which
// is why both are checked here.
TEST(MacDisks, WithoutAUserNameOnlyMntIsLookedAt) {
    TempTree base;
    systemVolume(base, "/media/ann/Mac");
    systemVolume(base, "/mnt/Other");
    EXPECT_EQ(found(base, ""), std::vector<std::string>{"/mnt/Other Other system 14.5"});
    EXPECT_EQ(macdisks::places(""), "/mnt");
    EXPECT_EQ(macdisks::places("ann"), "/media/ann, /run/media/ann or /mnt");
}

// Root reads every folder, so the search then runs in a child that has become nobody (65534).
TEST(MacDisks, AnUnreadableFolderIsNoDisk) {
    TempTree base;
    systemVolume(base, "/mnt/Closed");
    systemVolume(base, "/mnt/Open");
    namespace fsys = std::filesystem;
    // The child runs as another account, so modes that admit only the owner would hide the open
    // disk as well. Access is granted throughout first and taken from one folder afterwards; in
    // the other order this loop would open that folder again.
    for (const auto& entry : fsys::recursive_directory_iterator(base.host("/")))
        if (entry.is_directory() && !entry.is_symlink()) fsys::permissions(entry.path(), fsys::perms::all);
    // A recursive iterator yields what is below its starting folder but not the folder itself, so
    // the base needs its own call.
    fsys::permissions(base.host("/"), fsys::perms::all);
    fsys::permissions(base.host("/mnt/Closed"), fsys::perms::none);
    const std::vector<std::string> expected{"/mnt/Open Open system 14.5"};
    // For an ordinary account mode 0 already blocks reading, even for the owner, so the search can
    // run in this process.
    if (::geteuid() != 0) {
        EXPECT_EQ(found(base), expected);
        return;
    }
    // Reaching the tree needs search permission on each folder above it too. Without this check a
    // closed parent would hide both disks and the failure would look like a fault in the search.
    for (fsys::path p = base.host("/"); p != p.root_path(); p = p.parent_path())
        ASSERT_TRUE((fsys::status(p).permissions() & fsys::perms::others_exec) != fsys::perms::none)
            << p << " keeps nobody out; set TMPDIR to a folder anyone may pass through";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // Giving up root can't be undone within a process, and the tests that follow still need the
    // original account, so a child does it and sends its result back through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // The order matters: changing groups needs root, which setuid gives away, so the user is
        // changed last. Exit code 2 tells this failure apart from a failed write, which is 3.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        std::string lines;
        for (const std::string& line : found(base)) lines += line + '\n';
        const bool written =
            ::write(pipe[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(written ? 0 : 3);  // no destructors: the tree belongs to the parent
    }
    ::close(pipe[1]);
    std::string lines;
    char buffer[4096];
    // Reading goes on until end of file, which arrives only because the parent closed its own
    // writing end first. The child is waited for afterwards, so it can't be stuck on a full pipe
    // while the parent waits.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status is checked before the text, so a child that couldn't change accounts is
    // reported as that and not as a missing disk.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(lines, expected.front() + "\n");
}

// One group gains ".0" (26 gives 26.0), a third group of zero is dropped (13.6.0 gives 13.6), and
// leading zeros go (014.05 gives 14.5). A major version of 0, a fourth group, an empty group, a
// letter or a group of five digits gives no version.
TEST(MacDisks, VersionTextKeepsOneToThreeGroupsOfDigits) {
    struct Case {
        std::optional<std::string> productVersion;
        std::optional<std::string> expected;
    } cases[] = {
        {"14.5", "14.5"},          {"15.0.1", "15.0.1"},         {"26", "26.0"},
        {"13.6.0", "13.6"},        {"014.05", "14.5"},           {"0.9", std::nullopt},
        {"1.2.3.4", std::nullopt}, {"14.x", std::nullopt},       {"14..5", std::nullopt},
        {"", std::nullopt},        {std::nullopt, std::nullopt}, {"12345.1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(macdisks::versionText(c.productVersion), c.expected) << c.productVersion.value_or("(none)");
}

// The label adds the version when there is one, and the user only when the disk has several, so
// Data stays plain while Copy names ann and bob. A given home replaces the users: the same three
// disks give four Macs without it and three with it.
TEST(MacDisks, EachDiskGivesOneMacPerUserUnlessAHomeIsGiven) {
    const std::vector<Disk> disks{
        {"/mnt/HD", "HD", Shape::system, "14.5", {}},
        {"/mnt/Data", "Data", Shape::data, std::nullopt, {"ann"}},
        {"/mnt/Copy", "Copy", Shape::system, "15.1", {"ann", "bob"}},
    };
    EXPECT_EQ(macdisks::macsOf(disks, std::nullopt),
              (std::vector<Mac>{{"/mnt/HD", std::nullopt, "HD · macOS 14.5"},
                                {"/mnt/Data", "/Users/ann", "Data"},
                                {"/mnt/Copy", "/Users/ann", "Copy · macOS 15.1 · ann"},
                                {"/mnt/Copy", "/Users/bob", "Copy · macOS 15.1 · bob"}}));
    EXPECT_EQ(macdisks::macsOf(disks, "/Users/zoe"),
              (std::vector<Mac>{{"/mnt/HD", "/Users/zoe", "HD · macOS 14.5"},
                                {"/mnt/Data", "/Users/zoe", "Data"},
                                {"/mnt/Copy", "/Users/zoe", "Copy · macOS 15.1"}}));
}

TEST(MacDisks, TheChoiceOfTheMacToRead) {
    // The two Macs on Copy share a root and differ only in home, so a pick of that disk needs the
    // user to be decisive. HD has one Mac, so its root is enough even if the remembered home,
    // "/Users/old", matches nothing.
    const Mac hd{"/mnt/HD", std::nullopt, "HD"};
    const Mac ann{"/mnt/Copy", "/Users/ann", "Copy · ann"};
    const Mac bob{"/mnt/Copy", "/Users/bob", "Copy · bob"};
    using Kind = Choice::Kind;
    using Pick = macdisks::Pick;
    struct Case {
        const char* what;
        bool rootGiven, hostIsMac;
        std::vector<Mac> found;
        std::optional<Pick> picked;
        Kind kind;
        std::optional<Mac> mac;
    } cases[] = {
        {"a given root wins", true, true, {hd}, std::nullopt, Kind::given, std::nullopt},
        {"then a host that is a Mac", false, true, {hd, ann}, std::nullopt, Kind::host, std::nullopt},
        {"no disk", false, false, {}, Pick{"/mnt/HD", std::nullopt}, Kind::none, std::nullopt},
        {"the only disk", false, false, {hd}, std::nullopt, Kind::disk, hd},
        {"the only disk, whatever was picked before",
         false,
         false,
         {hd},
         Pick{"/mnt/Gone", {}},
         Kind::disk,
         hd},
        {"several", false, false, {hd, ann, bob}, std::nullopt, Kind::several, std::nullopt},
        {"several, one picked before",
         false,
         false,
         {hd, ann, bob},
         Pick{"/mnt/HD", "/Users/old"},
         Kind::disk,
         hd},
        {"several, a user of a disk picked before",
         false,
         false,
         {hd, ann, bob},
         Pick{"/mnt/Copy", "/Users/bob"},
         Kind::disk,
         bob},
        {"several, a disk of several users picked without one",
         false,
         false,
         {hd, ann, bob},
         Pick{"/mnt/Copy", std::nullopt},
         Kind::several,
         std::nullopt},
        {"several, the one picked is not mounted",
         false,
         false,
         {hd, ann},
         Pick{"/mnt/Gone", std::nullopt},
         Kind::several,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const Choice choice = macdisks::choose(c.rootGiven, c.hostIsMac, c.found, c.picked);
        EXPECT_EQ(choice.kind, c.kind) << c.what;
        EXPECT_EQ(choice.mac, c.mac) << c.what;
        // When the root is given or the host is a Mac, the disks play no part and the list comes
        // back empty although the case passed some in. Otherwise it is returned whole, even when
        // one was chosen.
        const bool listsThem = c.kind != Kind::given && c.kind != Kind::host;
        EXPECT_EQ(choice.found, listsThem ? c.found : std::vector<Mac>()) << c.what;
    }
}

TEST(MacDisks, ChooseHereLooksWhereTheEnvironmentSays) {
    // chooseHere takes no user argument, so the disk must be mounted under the name of the account
    // that runs the test.
    const auto user = host::accountName();
    ASSERT_TRUE(user) << "the tests run under an account with a name";
    TempTree base;
    systemVolume(base, "/media/" + *user + "/Mac");
    dataVolume(base, "/media/" + *user + "/Mac", {"ann"});
    test::ScopedEnv mounts("OSTRELLE_TEST_MOUNTS", base.host("/").c_str());
    test::ScopedEnv root("OSTRELLE_MAC_ROOT", nullptr);
    test::ScopedEnv home("OSTRELLE_MAC_HOME", nullptr);
    const std::string disk = base.host("/media/" + *user + "/Mac").string();

    // The pick remembered is looked up only when there is a choice to make.
    int asked = 0;
    // Counts its calls, and names bob, who has no folder on the disk yet. Taking the pick too
    // early would therefore show in the count.
    const auto picked = [&]() -> std::optional<macdisks::Pick> {
        ++asked;
        return macdisks::Pick{disk, "/Users/bob"};
    };
    Choice choice = macdisks::chooseHere(picked);
    EXPECT_EQ(choice.kind, Choice::Kind::disk);
    EXPECT_EQ(choice.mac, (Mac{disk, "/Users/ann", "Mac · macOS 14.5"}));
    EXPECT_EQ(asked, 0);

    // A second user turns one Mac into two, so now the pick is asked for and decides. The folder
    // has no Library and still counts as a user, and the label gains the name because there are
    // two.
    base.folder("/media/" + *user + "/Mac/Users/bob");
    choice = macdisks::chooseHere(picked);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(choice.mac, (Mac{disk, "/Users/bob", "Mac · macOS 14.5 · bob"}));

    // A home from the environment leaves one Mac for the disk, so there is nothing to choose and
    // the pick isn't asked. The trailing slash is dropped before the home is stored.
    home.set("/Users/zoe/");
    EXPECT_EQ(macdisks::chooseHere(picked).mac, (Mac{disk, "/Users/zoe", "Mac · macOS 14.5"}));

    root.set(base.host("/elsewhere").c_str());
    EXPECT_EQ(macdisks::chooseHere(picked).kind, Choice::Kind::given);
    root.set("");
    EXPECT_EQ(macdisks::chooseHere(picked).kind, Choice::Kind::disk) << "an empty root names none";

    mounts.set(base.host("/nothing").c_str());
    EXPECT_EQ(macdisks::chooseHere(picked).kind, Choice::Kind::none);
    // Still 1 from the two-user step: a given home, a given root, an empty root and a place
    // without disks were all settled without the pick.
    EXPECT_EQ(asked, 1);
}

TEST(MacDisks, TheDiskInUseIsTheStandardTreeAndItsUserTheHome) {
    TempTree first;
    TempTree second;
    first.file("/Applications/One.txt");
    second.file("/Applications/Two.txt");
    const Mac one{first.host("/").string(), "/Users/ann", "One"};
    const Mac two{second.host("/").string(), std::nullopt, "Two"};

    macdisks::use(one);
    // Held as a reference on purpose, like the home below. The checks after the second use need
    // both to go on showing the first disk, so switching may not overwrite or destroy what was
    // handed out.
    const FileSystem& before = FileSystem::standard();
    const std::optional<std::string>& homeBefore = host::realHome();
    EXPECT_EQ(before.hostRoot(), one.root);
    EXPECT_TRUE(before.exists("/Applications/One.txt"));
    EXPECT_EQ(homeBefore, "/Users/ann");

    macdisks::use(two);
    EXPECT_EQ(FileSystem::standard().hostRoot(), two.root);
    EXPECT_TRUE(FileSystem::standard().exists("/Applications/Two.txt"));
    EXPECT_EQ(host::realHome(), std::nullopt) << "a disk without a user has no home, not this host's";
    EXPECT_TRUE(before.exists("/Applications/One.txt")) << "a tree given out before still reads its disk";
    EXPECT_EQ(homeBefore, "/Users/ann");

    // Comparing addresses, not contents, shows that returning to a root brings back the tree made
    // for it earlier instead of building another.
    macdisks::use(one);
    EXPECT_EQ(&FileSystem::standard(), &before) << "a disk used again reads through the same tree";

    // Back to what the process had, for the tests after this one.
    macdisks::use({"/", host::findRealHome(), ""});
}

}  // namespace
}  // namespace ostrelle
