/*
 * Checks which apps of a Mac tree may go to the Trash, how the move is done, and what is reported
 * when it fails. A path is first resolved inside the tree and judged by the rules; `ask` then
 * notes the item the user is shown, and `moveToTrash` compares it again before it moves anything.
 * The tests on a plain tree share the small Mac that `fillMac` builds and a data folder named by
 * XDG_DATA_HOME, while those about a disk's own Trash run in separate mounts. The last ones cover
 * the cause given for a failure and the folder opened to reveal an item.
 */
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/model/Desktop.h"
#include "app/model/Trash.h"
#include "support/PrivateMount.h"
#include "support/ScopedEnv.h"
#include "support/TempTree.h"

namespace ostrelle {
namespace {

using test::TempTree;
namespace fsys = std::filesystem;

using test::ScopedEnv;

// A small Mac: apps in /Applications and the user's folder, Apple's own under /System, a helper app nested in
// a bundle, and links and ".." that only read as if they lay in /Applications.
void fillMac(const TempTree& tree) {
    tree.file("/Applications/Good.app/Contents/MacOS/Good", "x");
    tree.file("/Applications/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner", "x");
    tree.file("/System/Applications/Calc.app/Contents/MacOS/Calc", "x");
    tree.file("/Users/me/Apps/Away.app/Contents/MacOS/Away", "x");
    // Absolute link targets are meant from the root of the tree, not of this host, and the code
    // under test has to read them that way.
    tree.link("/Applications/Sneaky.app", "/System/Applications/Calc.app");
    tree.link("/Applications/Relative.app", "../System/Applications/Calc.app");
    // The app this leads to may be moved under its own path. Through this link it may not, because
    // the path typed says /Applications and the app lies elsewhere.
    tree.link("/Applications/Away.app", "/Users/me/Apps/Away.app");
    tree.link("/Applications/Alias.app", "Good.app");
    tree.link("/Applications/Nested.app", "Outer.app/Contents/Helpers/Inner.app");
}

TEST(TrashRules, DecideOnTheCanonicalPath) {
    TempTree tree;
    fillMac(tree);
    struct Case {
        const char* path;
        std::optional<AppSource> source;
        bool offered;
    };
    // Each refused path shows a different trap. "Good.app/.." resolves to /Applications itself,
    // "Nested.app" leads into another app's bundle, and "Sneaky.app" ends in /System. The source
    // is a separate reason: Good.app is offered with no source or a developer's, and refused as
    // Apple's at the same path.
    const Case cases[] = {
        {"/Applications/Good.app", std::nullopt, true},
        {"/Applications/Good.app", AppSource::developerID, true},
        {"/Applications/Good.app", AppSource::apple, false},
        {"/Users/me/Apps/Away.app", std::nullopt, true},
        {"/Applications/Missing.app", std::nullopt, true},  // not on disk: the text rules alone
        {"/System/Applications/Calc.app", std::nullopt, false},
        {"/System/Applications/Calc.app", AppSource::developerID, false},
        {"/Applications/Outer.app/Contents/Helpers/Inner.app", std::nullopt, false},
        {"/Applications/Alias.app", std::nullopt, true},  // a link that stays in /Applications
        // Only look as if they lay in /Applications:
        {"/Applications/Sneaky.app", std::nullopt, false},
        {"/Applications/Relative.app", std::nullopt, false},
        {"/Applications/../System/Applications/Calc.app", std::nullopt, false},
        {"/Applications/Away.app", std::nullopt, false},
        {"/Applications/Good.app/..", std::nullopt, false},
        {"/Applications/Nested.app", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trash::canTrash(tree.fs(), c.path, c.source), c.offered) << c.path;
    }
}

TEST(TrashRules, PathTextRules) {
    EXPECT_TRUE(trash::allowed("/Applications/Good.app", std::nullopt));
    // "/SystemTools" starts with the letters of "/System" but is another folder, so the rule has
    // to compare whole path parts.
    EXPECT_TRUE(trash::allowed("/SystemTools/Good.app", std::nullopt));
    EXPECT_FALSE(trash::allowed("/System/Library/CoreServices/Finder.app", std::nullopt));
    // An app inside another one belongs to the outer bundle, which would break without it.
    EXPECT_FALSE(trash::allowed("/Users/me/Outer.app/Contents/Inner.app", AppSource::unknown));
    EXPECT_FALSE(trash::allowed("/Users/me/Own.app", AppSource::apple));
    EXPECT_TRUE(trash::inApplications("/Applications/Good.app"));
    // The folder is not inside itself, so a path that resolves to /Applications does not pass for
    // an app in it.
    EXPECT_FALSE(trash::inApplications("/Applications"));
    // A user's own Applications folder does not count, even though the path contains the same
    // part.
    EXPECT_FALSE(trash::inApplications("/Users/me/Applications/Good.app"));
}

// Moves into a Trash under a fresh XDG data folder that does not exist yet.
class TrashMove : public ::testing::Test {
  protected:
    TempTree tree;
    // Built from `tree`, so it has to stay declared after it; members are set up in the order in
    // which they are written.
    RootedFileSystem fs{tree.host("").string()};
    QTemporaryDir home;
    // Two levels that do not exist yet, so a successful move proves that the whole chain of
    // folders is made on demand.
    QString dataHome = home.path() + "/data/share";
    // Needs `dataHome`, hence its place after it. Tests that want another data folder put a second
    // ScopedEnv on top in a smaller scope.
    ScopedEnv data{"XDG_DATA_HOME", dataHome.toUtf8().constData()};

    void SetUp() override { fillMac(tree); }
    QString host(const char* mac) const { return QString::fromStdString(tree.host(mac).string()); }
    // The layout of the desktop's Trash: the items lie in "files", and a ".trashinfo" file for
    // each lies in "info".
    QString trashed(const QString& name) const { return dataHome + "/Trash/files/" + name; }
};

TEST_F(TrashMove, MovesTheAppIntoTheTrash) {
    // No source is passed, and no data folder either: this form takes the Trash from
    // XDG_DATA_HOME.
    auto result = trash::moveToTrash(fs, "/Applications/Good.app");
    EXPECT_EQ(result.outcome, trash::TrashOutcome::moved);
    EXPECT_EQ(result.path, "/Applications/Good.app");
    // There is nothing to show the user after a success; the path to reveal is filled in when a
    // move fails.
    EXPECT_TRUE(result.reveal.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(host("/Applications/Good.app")));
    EXPECT_TRUE(QFileInfo::exists(trashed("Good.app") + "/Contents/MacOS/Good"));
    EXPECT_TRUE(QFileInfo::exists(dataHome + "/Trash/info/Good.app.trashinfo"));
}

TEST_F(TrashMove, MovesWhatALinkLeadsToAndRefusesWhatTheRulesForbid) {
    auto alias = trash::moveToTrash(fs, "/Applications/Alias.app");
    EXPECT_EQ(alias.outcome, trash::TrashOutcome::moved);
    // The result names the app that was moved, not the link that was asked for, so the caller can
    // tell which item is gone.
    EXPECT_EQ(alias.path, "/Applications/Good.app");
    EXPECT_TRUE(QFileInfo::exists(trashed("Good.app")));

    // These are refused before anything is touched, which is a different outcome from a move that
    // was tried and failed.
    for (const char* path : {"/Applications/Sneaky.app", "/Applications/../System/Applications/Calc.app",
                             "/Applications/Outer.app/Contents/Helpers/Inner.app"}) {
        EXPECT_EQ(trash::moveToTrash(fs, path).outcome, trash::TrashOutcome::refused) << path;
    }
    EXPECT_TRUE(QFileInfo::exists(host("/System/Applications/Calc.app/Contents/MacOS/Calc")));
    EXPECT_TRUE(QFileInfo::exists(host("/Applications/Outer.app/Contents/Helpers/Inner.app")));
    EXPECT_FALSE(QFileInfo::exists(trashed("Calc.app")));
}

TEST_F(TrashMove, AMissingAppFailsAndIsToBeRevealed) {
    auto result = trash::moveToTrash(fs, "/Applications/Missing.app");
    // Failed and not refused: the rules have nothing against the path's text, and the app is
    // simply not there.
    EXPECT_EQ(result.outcome, trash::TrashOutcome::failed);
    // The host path is given even though nothing lies there; revealing it then opens the nearest
    // folder that still exists.
    EXPECT_EQ(result.reveal, host("/Applications/Missing.app"));
}

// Without its own checks the move would land in "./files" of the current folder and count as done.
TEST_F(TrashMove, FailsInPlaceWhenTheTrashCannotBeMade) {
    QTemporaryDir cwd;
    const QString oldCwd = QDir::currentPath();
    // An empty current folder makes a stray "files" in it easy to see; the check is in the helper
    // below.
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    // One failed move and its whole contract: the outcome, the host path to reveal, the app still
    // in place and nothing left in the current folder. It can be called repeatedly because a
    // failed move leaves Good.app where it was.
    auto failsInPlace = [&](const char* what) {
        auto result = trash::moveToTrash(fs, "/Applications/Good.app");
        EXPECT_EQ(result.outcome, trash::TrashOutcome::failed) << what;
        EXPECT_EQ(result.reveal, host("/Applications/Good.app")) << what;
        EXPECT_TRUE(QFileInfo::exists(host("/Applications/Good.app/Contents/MacOS/Good"))) << what;
        EXPECT_FALSE(QFileInfo::exists(cwd.path() + "/files")) << what;
    };
    // Returns whether the file could be made, so the caller can stop the test. The file is closed
    // when the function ends.
    auto makeFile = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };

    {
        ASSERT_TRUE(makeFile(home.path() + "/blocked"));
        // Ends with this block, after which XDG_DATA_HOME is the fixture's folder again for the
        // second case.
        ScopedEnv blocked("XDG_DATA_HOME", (home.path() + "/blocked").toUtf8().constData());
        failsInPlace("a data folder that is a file");
    }
    // Has to be made here, as the fixture leaves it missing, so that a plain file can take the
    // Trash's place in it.
    ASSERT_TRUE(QDir().mkpath(dataHome));
    ASSERT_TRUE(makeFile(dataHome + "/Trash"));
    failsInPlace("a Trash that is a file");
    // Goes back before `cwd` is destroyed, so that the process is not left in a deleted folder.
    QDir::setCurrent(oldCwd);
}

// Names of 246 to 255 bytes leave no room for ".trashinfo" beside them: they are shortened in the Trash, and
// the info file keeps the real one.
TEST_F(TrashMove, LongNamesAreMovedAndTheirInfoFileKeepsTheRealName) {
    const std::string e = "\xC3\xA9";
    struct Case {
        std::string name;
    };
    const std::string twoByte = [&] {
        std::string out;
        while (out.size() + e.size() + 4 <= 251) out += e;
        return out + "x.app";  // 255 bytes, a cut inside "é" would break a character
    }();
    // The sizes lie around the limit of 255 bytes for a name. With 241 letters the name has 245
    // bytes, and 245 + 10 for ".trashinfo" is exactly 255, so it still fits. With 242 letters it
    // is 246 + 10 = 256, one too many, and the name has to be shortened.
    const Case cases[] = {{std::string(241, 'a') + ".app"},
                          {std::string(242, 'b') + ".app"},
                          {std::string(246, 'c') + ".app"},
                          {std::string(251, 'd') + ".app"},
                          {twoByte},
                          {"Short.app"}};
    for (const auto& c : cases) {
        ASSERT_LE(c.name.size(), 255u);
        tree.file("/Applications/" + c.name + "/Contents/MacOS/Main", "x");
        const auto result = trash::moveToTrash(fs, "/Applications/" + c.name);
        EXPECT_EQ(result.outcome, trash::TrashOutcome::moved) << c.name.size();
        EXPECT_FALSE(fsys::exists(tree.host("/Applications/" + c.name))) << c.name.size();
    }
    // Each item has its info file naming its place; every name fits, and is valid UTF-8 where the item's was.
    std::set<std::string> places;
    for (const auto& entry : fsys::directory_iterator(dataHome.toStdString() + "/Trash/files")) {
        const std::string name = entry.path().filename().string();
        // The 10 is the length of ".trashinfo": the name in "files" must leave room for it in
        // "info".
        EXPECT_LE(name.size() + 10, 255u) << name;
        // Decoding replaces broken bytes with U+FFFD, so the text comes back unchanged just when
        // the name is valid UTF-8. A cut through the middle of "é" would fail here.
        EXPECT_TRUE(QString::fromUtf8(name.c_str()).toUtf8().toStdString() == name) << name;
        EXPECT_TRUE(fsys::exists(entry.path() / "Contents/MacOS/Main")) << name;
        // The info file takes the name the item has in the Trash, shortened or not, since that
        // name is what links the two.
        QFile info(dataHome + "/Trash/info/" + QString::fromStdString(name) + ".trashinfo");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name;
        const QList<QByteArray> lines = info.readAll().split('\n');
        ASSERT_GE(lines.size(), 3) << name;
        EXPECT_EQ(lines[0], "[Trash Info]");
        ASSERT_TRUE(lines[1].startsWith("Path=")) << name;
        // The first five characters are "Path=". The rest is percent-encoded, so it is decoded
        // before it is compared with the real names.
        places.insert(QByteArray::fromPercentEncoding(lines[1].mid(5)).toStdString());
    }
    std::set<std::string> expected;
    // The info file holds the resolved path. The temporary folder may itself be reached through a
    // link, so the expected side is resolved as well.
    const std::string folder = fsys::canonical(tree.host("/Applications")).string();
    for (const auto& c : cases) expected.insert(folder + "/" + c.name);
    EXPECT_EQ(places, expected);

    // A second item of a long name takes another name of its own.
    const std::string name = std::string(251, 'd') + ".app";
    // The first move freed this place, so the same long name can be used again. The shortened name
    // is already taken in the Trash.
    tree.file("/Applications/" + name + "/Contents/MacOS/Main", "again");
    EXPECT_EQ(trash::moveToTrash(fs, "/Applications/" + name).outcome, trash::TrashOutcome::moved);
    // Six cases and this second item make seven entries; had it replaced the first one, there
    // would still be six.
    EXPECT_EQ(std::distance(fsys::directory_iterator(dataHome.toStdString() + "/Trash/files"),
                            fsys::directory_iterator{}),
              static_cast<std::ptrdiff_t>(std::size(cases)) + 1);
}

// What is moved is what the user confirmed: a link or another folder swapped in between the question and the
// confirmation stops the move, and nothing outside the tree or beside the item moves.
TEST_F(TrashMove, ALinkOrAnotherFolderSwappedInAfterTheQuestionIsNotMoved) {
    QTemporaryDir outside;
    // Two levels deep, so that a link in place of "Kit" leads to an "App.app" outside the tree,
    // under the same path as the one the user was asked about.
    const fsys::path away = fsys::path(outside.path().toStdString()) / "Kit/App.app";
    fsys::create_directories(away / "Contents");
    tree.file("/Applications/Asked.app/Contents/MacOS/Asked", "x");
    tree.file("/Applications/Bystander.app/Contents/MacOS/Bystander", "x");
    tree.file("/Applications/Kit/App.app/Contents/MacOS/App", "x");
    tree.file("/Applications/Set/App.app/Contents/MacOS/App", "x");
    tree.file("/Applications/Other.app/Contents/MacOS/Other", "x");

    struct Case {
        const char* what;
        std::string path;
        // Runs between the question and the move, and plays the change that someone makes in that
        // time.
        std::function<void()> swap;
        std::optional<trash::MoveFailure> cause;  // none: refused by the rules, as the path now leads away
    };
    const Case cases[] = {
        {"the app replaced by a link to another app", "/Applications/Asked.app",
         [&] {
             // Renamed and not deleted, so the original is still there under another name while
             // its old path means something else.
             fsys::rename(tree.host("/Applications/Asked.app"), tree.host("/Applications/Asked.old"));
             fsys::create_symlink("Bystander.app", tree.host("/Applications/Asked.app"));
         },
         trash::MoveFailure::changed},
        {"a folder on the way replaced by a link to another folder of the tree", "/Applications/Set/App.app",
         [&] {
             fsys::rename(tree.host("/Applications/Set"), tree.host("/Applications/Set.old"));
             // Made during the swap so that the path still leads to a real app of the same name.
             // The move has to notice that it is another folder, as the name and the rules give it
             // no reason to stop.
             tree.file("/Applications/Kit2/App.app/Contents/MacOS/App", "x");
             fsys::create_symlink("Kit2", tree.host("/Applications/Set"));
         },
         trash::MoveFailure::changed},
        {"a folder on the way replaced by a link out of the tree", "/Applications/Kit/App.app",
         [&] {
             fsys::rename(tree.host("/Applications/Kit"), tree.host("/Applications/Kit.old"));
             fsys::create_symlink(away.parent_path(), tree.host("/Applications/Kit"));
         },
         std::nullopt},
        {"the app replaced by another folder of its name", "/Applications/Other.app",
         [&] {
             fsys::rename(tree.host("/Applications/Other.app"), tree.host("/Applications/Other.old"));
             // The new folder has the same path and is no link, so comparing paths would not be
             // enough to tell it from the one that was confirmed.
             fsys::create_directories(tree.host("/Applications/Other.app/Contents"));
         },
         trash::MoveFailure::changed},
    };
    for (const auto& c : cases) {
        const trash::Asked asked = trash::ask(fs, c.path);
        // Without an item found before the swap, the case would fail for the wrong reason and
        // prove nothing.
        ASSERT_TRUE(asked.found) << c.what;
        c.swap();
        // This form takes the answer from `ask` and the data folder as an argument, rather than a
        // path and the environment.
        const auto result = trash::moveToTrash(fs, asked, dataHome.toStdString());
        EXPECT_EQ(result.outcome, c.cause ? trash::TrashOutcome::failed : trash::TrashOutcome::refused)
            << c.what;
        if (c.cause) {
            EXPECT_EQ(result.cause, *c.cause) << c.what;
        }
        // Follows links, so it shows that the path still leads to something after the swap: what
        // was put there has not been moved.
        EXPECT_TRUE(fsys::exists(tree.host(c.path))) << c.what;
    }
    // The places the links lead to are checked too. A move that followed a link would have taken
    // Bystander.app or an App.app in place of the confirmed one.
    EXPECT_TRUE(fsys::exists(tree.host("/Applications/Bystander.app/Contents/MacOS/Bystander")));
    EXPECT_TRUE(fsys::exists(away / "Contents"));
    EXPECT_FALSE(fsys::exists(dataHome.toStdString() + "/Trash/files/Bystander.app"));
    EXPECT_TRUE(fsys::exists(tree.host("/Applications/Kit2/App.app/Contents/MacOS/App")));
    EXPECT_FALSE(fsys::exists(dataHome.toStdString() + "/Trash/files/App.app"));

    // Unchanged, the confirmed item moves; a plain file named like an app is no app to move.
    const trash::Asked asked = trash::ask(fs, "/Applications/Bystander.app");
    EXPECT_EQ(trash::moveToTrash(fs, asked, dataHome.toStdString()).outcome, trash::TrashOutcome::moved);
    tree.file("/Applications/File.app", "not a bundle");
    // The name has the right ending, but the item is not a folder, so there is nothing to confirm.
    EXPECT_FALSE(trash::ask(fs, "/Applications/File.app").found);
    EXPECT_EQ(trash::moveToTrash(fs, "/Applications/File.app").outcome, trash::TrashOutcome::failed);
    EXPECT_TRUE(fsys::exists(tree.host("/Applications/File.app")));
}

// A Mac disk mounted on its own: the item goes to the disk's own Trash, which must be a real folder of this
// user's (and its files and info too); a link there is never followed. Each case runs on a fresh tmpfs in a
// mount namespace of its own.
TEST(TrashOnADisk, TheDisksTrashIsUsedOnlyWhenItIsARealFolderOfTheUsers) {
    // The Trash folders on a disk carry the user's number in their names, so the cases build those
    // names from the number of whoever runs the test.
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        const char* what;
        // Gets the disk after its file system is mounted, as anything made there before would be
        // hidden by the mount.
        std::function<void(const fsys::path& disk, const fsys::path& outside)> prepare;
        // For a move that worked: "moved", the Trash used and the second line of its info file.
        // "UID" stands for the real number, so the text is the same for every user.
        const char* answer;  // the outcome and where the app went
    };
    const Case cases[] = {
        {"no Trash yet: .Trash-UID is made", [](const fsys::path&, const fsys::path&) {},
         "moved .Trash-UID Path=Applications/Asked.app"},
        {"a sticky .Trash with a folder per user",
         [](const fsys::path& disk, const fsys::path&) {
             fsys::create_directory(disk / ".Trash");
             // Set separately, because creating a folder does not give it the sticky bit and the
             // process's umask may take away write access for others.
             fsys::permissions(disk / ".Trash", fsys::perms::all | fsys::perms::sticky_bit);
         },
         "moved .Trash/UID Path=Applications/Asked.app"},
        {"a .Trash that is not sticky is left alone",
         [](const fsys::path& disk, const fsys::path&) { fsys::create_directory(disk / ".Trash"); },
         "moved .Trash-UID Path=Applications/Asked.app"},
        {".Trash-UID is a link out of the disk",
         [uid](const fsys::path& disk, const fsys::path& outside) {
             fsys::create_directory_symlink(outside, disk / (".Trash-" + uid));
         },
         "failed"},
        {"its info folder is a link out of the disk",
         [uid](const fsys::path& disk, const fsys::path& outside) {
             // "files" is a real folder, so the link at "info" is the one thing wrong and has to
             // be enough to stop the move.
             fsys::create_directories(disk / (".Trash-" + uid) / "files");
             fsys::create_directory_symlink(outside, disk / (".Trash-" + uid) / "info");
         },
         "failed"},
        {"a sticky .Trash that is a link",
         [](const fsys::path& disk, const fsys::path& outside) {
             // The link's target gets the sticky bit, so it would pass that check. What rules this
             // .Trash out is that it is a link, and .Trash-UID is made instead.
             fsys::permissions(outside, fsys::perms::all | fsys::perms::sticky_bit);
             fsys::create_directory_symlink(outside, disk / ".Trash");
         },
         "moved .Trash-UID Path=Applications/Asked.app"},
    };
    for (const auto& c : cases) {
        QTemporaryDir scratch;
        const fsys::path disk = fsys::path(scratch.path().toStdString()) / "disk";
        const fsys::path outside = fsys::path(scratch.path().toStdString()) / "outside";
        const std::string home = scratch.path().toStdString() + "/home";
        fsys::create_directories(disk);
        fsys::create_directories(outside);
        std::string why;
        // The lambda runs with mounts of its own, so the disk is not seen by the rest of the
        // system. Its answer comes back as text, and an empty result means that this could not be
        // set up, for the reason in `why`.
        const auto answer = test::inOwnMounts(
            [&]() -> std::string {
                if (!test::mountTmpfs(disk.string())) return "no tmpfs";
                fsys::create_directories(disk / "Applications/Asked.app/Contents/MacOS");
                c.prepare(disk, outside);
                const RootedFileSystem fs(disk.string());
                const auto result = trash::moveToTrash(fs, trash::ask(fs, "/Applications/Asked.app"), home);
                // Every outcome other than a move reads "failed" here, a refusal included.
                std::string out = result.outcome == trash::TrashOutcome::moved ? "moved" : "failed";
                // Checked before the rest, because a single file outside the disk shows that a
                // link was followed, whatever the outcome was.
                if (!fsys::is_empty(outside)) return out + " and wrote outside the disk";
                // Looks in both places where a disk's Trash can be. If the app were in both, both
                // would be in the text and the comparison would fail.
                for (const char* trashFolder : {".Trash-UID", ".Trash/UID"}) {
                    std::string folder = trashFolder;
                    // Turns ".Trash-UID" into ".Trash-1000" for user 1000; the 3 is the length of
                    // "UID".
                    folder.replace(folder.find("UID"), 3, uid);
                    if (!fsys::exists(disk / folder / "files/Asked.app/Contents/MacOS")) continue;
                    QFile info(QString::fromStdString((disk / folder / "info/Asked.app.trashinfo").string()));
                    if (!info.open(QIODevice::ReadOnly)) return out + " without its info file";
                    // The second line holds the path. In a disk's own Trash it is relative to the
                    // top of the disk, so the expected text is "Applications/Asked.app", with no
                    // mount point in front.
                    out += std::string(" ") + trashFolder + " " +
                           info.readAll().split('\n').value(1).toStdString();
                }
                // A failure must leave the app where it was. If it did not, the added words make
                // the answer differ from the expected "failed".
                if (result.outcome != trash::TrashOutcome::moved &&
                    !fsys::exists(disk / "Applications/Asked.app/Contents/MacOS"))
                    out += " but the app is gone";
                return out;
            },
            why);
        // Some systems do not let a test make its own mounts. The test is then skipped with the
        // reason, and the remaining cases are not run either.
        if (!answer) GTEST_SKIP() << why;
        EXPECT_EQ(*answer, c.answer) << c.what;
    }
}

// MARK: why a move failed

TEST(TrashFailure, TheCauseIsTheFirstFactThatStopsTheMove) {
    using trash::FailureFacts;
    using trash::MoveFailure;
    // The order of the checks matters when several facts hold. A missing item on a read-only disk
    // is "gone", and a read-only disk whose folder cannot be written is "readOnlyDisk". With no
    // fact against the move, the Trash itself is blamed.
    const std::pair<FailureFacts, MoveFailure> cases[] = {
        {{}, MoveFailure::trashRefused},
        {{.exists = false, .readOnlyVolume = true}, MoveFailure::gone},
        {{.readOnlyVolume = true, .folderWritable = false}, MoveFailure::readOnlyDisk},
        {{.folderWritable = false}, MoveFailure::noPermission},
        {{.foreignInSticky = true}, MoveFailure::noPermission},
    };
    for (const auto& [facts, cause] : cases) EXPECT_EQ(trash::causeOf(facts), cause);
}

TEST_F(TrashMove, AFailedMoveSaysWhy) {
    EXPECT_EQ(trash::moveToTrash(fs, "/Applications/Missing.app").cause, trash::MoveFailure::gone);

    // The folder and the disk allow it, but there is no Trash to take it.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/data"));
    QFile blocked(home.path() + "/data/file");
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    // Hides the fixture's value until the end of the test. A data folder cannot be made at this
    // path, as a plain file is there.
    ScopedEnv noTrash("XDG_DATA_HOME", (home.path() + "/data/file").toUtf8().constData());
    const auto refused = trash::moveToTrash(fs, "/Applications/Good.app");
    EXPECT_EQ(refused.outcome, trash::TrashOutcome::failed);
    // The app exists, the disk can be written and so can the folder, as the facts below confirm,
    // so the cause left over is the Trash.
    EXPECT_EQ(refused.cause, trash::MoveFailure::trashRefused);

    // Takes a path on this host, not one in the Mac tree, hence the call to `host`.
    const trash::FailureFacts facts = trash::factsOf(host("/Applications/Good.app"));
    EXPECT_TRUE(facts.exists);
    EXPECT_FALSE(facts.readOnlyVolume);
    EXPECT_TRUE(facts.folderWritable);
    EXPECT_FALSE(trash::factsOf(host("/Applications/Missing.app")).exists);
}

// MARK: revealing an item

TEST(Reveal, WithoutAFileBrowserOnTheBusTheContainingFolderOpens) {
    TempTree tree;
    tree.file("/Applications/Good.app/Contents/MacOS/Good", "x");
    const QString app = QString::fromStdString(tree.host("/Applications/Good.app").string());
    const QString folder = QString::fromStdString(tree.host("/Applications").string());
    // No socket exists at this address, so the connection fails at once, and the test does not
    // depend on the file browser of whoever runs it.
    const QDBusConnection noBus = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus");
    ASSERT_FALSE(noBus.isConnected());

    QList<QUrl> opened;
    // Stands in for the desktop: it notes what it was asked to open and reports success, so no
    // window appears during the test.
    const desktop::FolderOpener opener = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    EXPECT_TRUE(desktop::reveal(app, opener, noBus));
    // The folder around the app is opened, not the app: on this host a bundle is a plain folder,
    // and opening it would show its inside.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // An item that is gone: the nearest folder that is still there.
    opened.clear();
    // Neither "Gone.app" nor "Contents" exists, so the search goes up two levels to /Applications.
    EXPECT_TRUE(desktop::reveal(folder + "/Gone.app/Contents", opener, noBus));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

    // With no bus and an empty opener there is nobody left to ask. The result has to be false
    // rather than a call to an empty function.
    EXPECT_FALSE(desktop::reveal(app, {}, noBus)) << "nothing took it";
    // Qt keeps a connection under its name until it is told to drop it, so the name is given back
    // here.
    QDBusConnection::disconnectFromBus("no-bus");
}

}  // namespace
}  // namespace ostrelle
