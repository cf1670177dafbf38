// Folder watching on real temporary folders, with short timings: 50 ms latency, 150 ms quiet wait, and a
// longer wait where writes spread over time must stay within it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/Watcher.h"
#include "engine/platform/FileSystem.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first timing a Watcher is built with: changes read close together are gathered this long
// into one batch before the batch is delivered. A change is therefore logged first, and the quiet
// wait starts or restarts up to 50 ms later.
constexpr auto latency = 50ms;
// Restarted in full by each delivered batch; quietReadDue comes when it runs out with no further
// batch.
constexpr auto quietWait = 150ms;

// The default limit is far above the 50 ms and 150 ms timings, so a slow machine delays a test and
// does not fail it. A caller must use the result, since running out of time is reported nowhere
// else.
[[nodiscard]] bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    return test::waitUntil(done, milliseconds);
}

// An existing file is emptied and rewritten, a new one created. The temporary stream is closed
// before the function returns, so the change is on the file system by the caller's next line. The
// parent folder has to exist: a failed open raises no error here.
void writeFile(const fs::path& path, const std::string& text = "x") {
    std::ofstream(path, std::ios::binary) << text;
}

// The comparison is of text alone, so `where` needs no trailing slash and may name something
// already gone. The '/' check keeps siblings apart: for the folder "/t/Here", "/t/Here/x" matches
// but "/t/Here2" does not, because its character 7 is '2'. The size check comes first so that this
// index exists.
bool isWithin(const std::string& path, const fs::path& where) {
    const std::string folder = where.string();
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Each test gets a fresh folder, a watcher and a record of what that watcher reports. The usual
// course is start(), a change on disk, then expectSeen or expectUnseen, which step through `seen`
// by way of `looked`. The checks must therefore follow the order of the changes. The counters and
// the vector have no lock, so the tests rely on the callbacks running on the test's own thread.
class Watching : public ::testing::Test {
  protected:
    // Declared first because `dir` is built from it, and so destroyed last: the folder is removed
    // from disk only after the watcher is gone.
    QTemporaryDir tmp;
    fs::path dir = tmp.path().toStdString();
    Watcher watcher{latency, quietWait};
    int fired = 0;
    std::vector<std::string> seen;  // the watcher's events, as it read them
    // An index and not an iterator, because `seen` grows while a check waits and may move its
    // elements.
    std::size_t looked = 0;         // how many of them the last check covered
    int pings = 0;

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on an empty
        // path.
        ASSERT_TRUE(tmp.isValid());
        QObject::connect(&watcher, &Watcher::quietReadDue, [this] { ++fired; });
        watcher.setEventLog([this](const std::string& path) { seen.push_back(path); });
    }

    // Starts watching these folders as application folders and waits until the watches are in place.
    void start(const std::vector<fs::path>& folders, WatchShape shape = WatchShape::apps) {
        startWatcher(watcher, folders, shape);
    }

    // Static and given its watcher, so that tests which build a second Watcher with other timings
    // can start it the same way. A failed ASSERT leaves only this helper, not the test that called
    // it.
    static void startWatcher(Watcher& w, const std::vector<fs::path>& folders,
                             WatchShape shape = WatchShape::apps) {
        std::vector<WatchRoot> roots;
        for (const auto& f : folders) roots.push_back({f.string(), shape});
        w.start(roots);
        ASSERT_TRUE(w.isRunning());
        // Expected even for an empty folder and for a restart of a running watcher, so start() has
        // to clear the ready state each time.
        EXPECT_FALSE(w.isReady()) << "the folders are walked on another thread";
        // Tests change files only after this point; a change made before its folder has a watch
        // would give no event.
        ASSERT_TRUE(waitUntil([&] { return w.isReady(); }));
    }

    // Waits until the watcher has read a change at or below `where`.
    void expectSeen(const fs::path& where, const char* what) {
        // Starting from `looked` and not from the present end of `seen` lets a change count that
        // was read between the write and this call.
        const auto from = looked;
        EXPECT_TRUE(waitUntil([&] {
            return std::any_of(seen.begin() + static_cast<std::ptrdiff_t>(from), seen.end(),
                               [&](const std::string& path) { return isWithin(path, where); });
        })) << what;
        // Everything read so far is now used up, including paths that did not match. The same path
        // can so be expected twice in a row, as for a folder deleted and then made anew, but a
        // change read before this point cannot be checked later.
        looked = seen.size();
    }

    // Checks that the watcher read no change at or below `where`: a file written into `watched` afterwards
    // is read after anything `where` could have given, so once it is seen nothing else can still come.
    void expectUnseen(const fs::path& where, const fs::path& watched, const char* what) {
        // `watched` must be under watch at this moment and must not lie at or below `where`, or
        // the ping itself would count as the unwanted change.
        const auto from = looked;
        // The number makes each name new (ping1, ping2 and so on), so the search below can run
        // over all of `seen` without finding an earlier ping.
        const fs::path ping = watched / ("ping" + std::to_string(++pings));
        writeFile(ping);
        ASSERT_TRUE(waitUntil([&] {
            // An exact match: the watcher has to log a path spelled as the folder it was given
            // plus the file's name.
            return std::find(seen.begin(), seen.end(), ping.string()) != seen.end();
        })) << what
            << ": the watched folder's change is never read";
        // The range begins at the last check, so unwanted events read before this call are caught
        // as well as those read while waiting for the ping.
        for (auto it = seen.begin() + static_cast<std::ptrdiff_t>(from); it != seen.end(); ++it)
            EXPECT_FALSE(isWithin(*it, where)) << what << ": " << *it;
        looked = seen.size();
    }
};

TEST_F(Watching, AppCopiedInGivesOneSignalAfterTheWait) {
    start({dir});
    const fs::path app = dir / "Stray.app" / "Contents";
    fs::create_directories(app / "MacOS");
    fs::create_directories(app / "Resources");
    writeFile(app / "Info.plist", "<plist/>");
    writeFile(app / "MacOS" / "Stray", std::string(4096, '\xcf'));
    for (int i = 0; i < 50; ++i) writeFile(app / "Resources" / ("r" + std::to_string(i)));
    // Started after the last write. The final batch cannot be delivered before that write, so the
    // signal has to be at least 150 ms away from here. Only a lower bound is checked, as a busy
    // machine may take longer.
    QElapsedTimer sinceCopy;
    sinceCopy.start();

    ASSERT_TRUE(waitUntil([&] { return fired > 0; }));
    EXPECT_GE(sinceCopy.elapsed(), std::chrono::milliseconds(quietWait).count())
        << "not before the quiet wait";
    EXPECT_EQ(fired, 1);
    // With no batch being gathered and no wait running, no second signal can be on its way, which
    // makes the count of one final.
    EXPECT_FALSE(watcher.isWaiting()) << "one signal for the whole copy";
}

TEST_F(Watching, BurstSpreadOverSeveralBatchesGivesOne) {
    // Each write is a batch of its own, delivered before the next: each restarts the quiet wait from its
    // full length, so the burst gives one signal, a wait after its last batch.
    constexpr auto wait = 3s;
    // A separate watcher with a wait of 3 s leaves room to compare the time left before and after
    // each batch. The fixture's own watcher is not started in this test.
    Watcher burst{latency, wait};
    int quietReads = 0;
    std::vector<std::string> read;
    QObject::connect(&burst, &Watcher::quietReadDue, [&] { ++quietReads; });
    burst.setEventLog([&](const std::string& path) { read.push_back(path); });
    startWatcher(burst, {dir});

    for (int i = 0; i < 5; ++i) {
        std::optional<std::chrono::milliseconds> left;
        if (i > 0) {
            // Some of the wait has gone by since the last batch.
            ASSERT_TRUE(waitUntil([&] {
                // Kept after the loop ends as the value to compare with below. Going under 2.7 s
                // proves the wait has run down far enough for a restart to stand out.
                left = burst.quietWaitLeft();
                return left && *left < wait - 300ms;
            })) << "batch "
                << i - 1 << " started the wait";
        }
        const std::string file = (dir / ("f" + std::to_string(i))).string();
        writeFile(file);
        // Being logged is the earlier of two steps: the file's event has been read, but its batch
        // may still be gathering.
        ASSERT_TRUE(waitUntil([&] { return std::find(read.begin(), read.end(), file) != read.end(); }));
        // The batch is delivered when the wait runs again from its start.
        ASSERT_TRUE(waitUntil([&] {
            const auto now = burst.quietWaitLeft();
            // With 2.69 s left before the write, a wait that ran on would show about 2.64 s after
            // 50 ms of latency, while a restarted one shows nearly 3 s, above the 2.79 s asked
            // for. For the first file `left` is empty and a running wait is enough. The count of
            // signals could not show this: the burst can be over in about 1.4 s, before even an
            // unrestarted wait ends.
            return now && (!left || *now > *left + 100ms);
        })) << "batch "
            << i << " restarts the wait";
        EXPECT_EQ(quietReads, 0) << "no signal while the batches come";
    }
    // The limit is raised to 10 s because the wait alone takes 3 s from the last batch.
    EXPECT_TRUE(waitUntil([&] { return quietReads > 0; }, 10000)) << "one signal for the whole burst";
    EXPECT_EQ(quietReads, 1);
    EXPECT_FALSE(burst.isWaiting()) << "one signal for the whole burst";
}

TEST_F(Watching, WatchesWhatAReadLooksAtAndNothingDeeper) {
    const fs::path app = dir / "Alder.app" / "Contents";
    fs::create_directories(app / "MacOS");
    fs::create_directories(app / "Frameworks" / "Deep.framework" / "Versions" / "A");
    fs::create_directories(dir / "Games" / "Birch.app" / "Contents" / "MacOS");
    fs::create_directories(dir / "Games" / "Extras" / "Inner");
    start({dir});

    writeFile(app / "Info.plist");
    expectSeen(app / "Info.plist", "an app's property list rewritten");
    writeFile(app / "MacOS" / "Alder");
    expectSeen(app / "MacOS" / "Alder", "an app's program rewritten");
    writeFile(dir / "Games" / "Birch.app" / "Contents" / "MacOS" / "Birch");
    expectSeen(dir / "Games" / "Birch.app", "an app in a subfolder");
    writeFile(app / "Frameworks" / "Deep.framework" / "Versions" / "A" / "Deep");
    // The ping goes into `dir`, the parent of the bundle, so its path is outside Frameworks.
    expectUnseen(app / "Frameworks", dir, "a file deep inside a bundle");
    writeFile(dir / "Games" / "Extras" / "Inner" / "file");
    // `Inner` is a plain folder two levels below `dir` inside Games; an app bundle at that same
    // depth, Birch.app, is followed down to its MacOS folder.
    expectUnseen(dir / "Games" / "Extras" / "Inner", dir, "a folder deeper than the read looks");

    fs::create_directories(dir / "Cedar.app" / "Contents" / "MacOS");
    expectSeen(dir / "Cedar.app", "an app added");
    writeFile(dir / "Cedar.app" / "Contents" / "MacOS" / "Cedar");
    expectSeen(dir / "Cedar.app" / "Contents" / "MacOS" / "Cedar",
               "a change inside an app added after start");

    QTemporaryDir elsewhere;  // beside the watched folder, on the same file system
    // Renaming moves a folder only within one file system; across two, fs::rename would throw.
    const fs::path outside = elsewhere.path().toStdString();
    fs::create_directories(outside / "Alder.app" / "Contents" / "MacOS");
    // The new name is needed because `outside` already holds an Alder.app, the one that takes this
    // place next.
    fs::rename(dir / "Alder.app", outside / "Old.app");
    expectSeen(dir / "Alder.app", "an app moved out");
    fs::rename(outside / "Alder.app", dir / "Alder.app");
    expectSeen(dir / "Alder.app", "an app moved in in its place");
    writeFile(dir / "Alder.app" / "Contents" / "MacOS" / "Alder");
    expectSeen(dir / "Alder.app" / "Contents" / "MacOS" / "Alder", "a change inside the app moved in");
    // An inotify watch belongs to the folder itself and not to its path, so it goes along with a
    // renamed folder until it is removed.
    writeFile(outside / "Old.app" / "Contents" / "MacOS" / "Alder");
    expectUnseen(outside, dir, "an app moved out is no longer watched");
    EXPECT_TRUE(waitUntil([&] { return fired > 0; })) << "the changes end in a signal";
}

// Counted from the folder given, Acme is level one, Filters level two and Deeper level three,
// where watching ends. A bundle found on level two, Synth.component, is still followed into
// Contents/MacOS.
TEST_F(Watching, AddOnFoldersAreWatchedTwoLevelsDown) {
    fs::create_directories(dir / "Acme" / "Filters" / "Deeper");
    fs::create_directories(dir / "Components" / "Synth.component" / "Contents" / "MacOS");
    start({dir}, WatchShape::addOns);
    writeFile(dir / "Acme" / "Filters" / "filter");
    expectSeen(dir / "Acme" / "Filters" / "filter", "a printer driver's filter");
    writeFile(dir / "Components" / "Synth.component" / "Contents" / "MacOS" / "Synth");
    expectSeen(dir / "Components" / "Synth.component", "an audio plug-in's program");
    writeFile(dir / "Acme" / "Filters" / "Deeper" / "file");
    expectUnseen(dir / "Acme" / "Filters" / "Deeper", dir, "three levels down");
}

TEST_F(Watching, ReadingGivesNone) {
    fs::create_directories(dir / "Reader.app" / "Contents" / "MacOS");
    writeFile(dir / "Reader.app" / "Contents" / "Info.plist", "<plist/>");
    writeFile(dir / "Reader.app" / "Contents" / "MacOS" / "Reader", std::string(8192, 'x'));
    start({dir});

    // Walks, opens and reads the whole tree while it is watched. A watcher that took opening or
    // access for a change would set itself off through the very read it asks for.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        (void)fs::status(entry.path());
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Shows that the content really was read, so the test cannot pass on files that failed to
        // open.
        EXPECT_FALSE(bytes.empty());
    }
    expectUnseen(dir / "Reader.app", dir, "opening, listing and reading change nothing");
}

TEST_F(Watching, StopEndsTheStreamButNotARunningWait) {
    start({dir});
    writeFile(dir / "a");
    // Once the batch is delivered the wait runs; stopping then still gives its signal.
    ASSERT_TRUE(waitUntil([&] { return watcher.quietWaitLeft().has_value() || fired > 0; }));
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_TRUE(waitUntil([&] { return fired > 0; })) << "a wait already running still ends in a signal";
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(watcher.isWaiting());

    writeFile(dir / "b");
    QCoreApplication::processEvents();
    EXPECT_FALSE(watcher.isWaiting()) << "nothing is watched after stop";

    start({dir});
    writeFile(dir / "c");
    // The path is logged as soon as it is read, up to 50 ms before the batch is delivered.
    // Stopping right after this catches the watcher in between, when isWaiting() is true for the
    // gathering alone.
    expectSeen(dir / "c", "read, and its batch is being gathered");
    ASSERT_TRUE(watcher.isWaiting());
    watcher.stop();  // before the batch is delivered
    EXPECT_FALSE(watcher.isWaiting()) << "a batch not yet delivered goes with the stream";
    // Still the one signal from the first part: the batch with "c" was dropped and started no
    // wait.
    EXPECT_EQ(fired, 1);
}

TEST_F(Watching, RestartWatchesTheNewFoldersOnly) {
    fs::create_directories(dir / "A");
    fs::create_directories(dir / "B");
    start({dir / "A"});
    // There is no stop() in between: start() on a running watcher replaces the earlier folders and
    // does not add to them.
    start({dir / "B"});

    writeFile(dir / "A" / "file");
    expectUnseen(dir / "A", dir / "B", "the old folder after a restart");
    writeFile(dir / "B" / "file");
    expectSeen(dir / "B" / "file", "the new folder");
}

TEST_F(Watching, FoldersThatAreNotThereAreWaitedForAndWatchedWhenTheyCome) {
    fs::create_directories(dir / "Here");
    start({dir / "Missing" / "Apps", dir / "Here"});
    // Neither Missing nor Apps exists, so the wait for them rests on `dir`, the closest folder
    // that does. Here has the other watch.
    EXPECT_EQ(watcher.watchCount(), 2u) << "the folder and the nearest parent of the missing one";

    fs::create_directories(dir / "Missing");
    // The ping goes into Here because that is the given folder which exists at this point.
    expectUnseen(dir / "Missing", dir / "Here", "a folder on the way is no change yet");
    fs::create_directories(dir / "Missing" / "Apps");
    expectSeen(dir / "Missing" / "Apps", "the missing folder appears");
    writeFile(dir / "Missing" / "Apps" / "file");
    expectSeen(dir / "Missing" / "Apps" / "file", "and is watched from then on");

    QTemporaryDir elsewhere;
    const fs::path away = fs::path(elsewhere.path().toStdString()) / "Here";
    fs::rename(dir / "Here", away);
    expectSeen(dir / "Here", "a watched folder moved away");
    writeFile(away / "file");
    // Here is gone from its place, so the ping has to go into the other given folder, which exists
    // by now.
    expectUnseen(away, dir / "Missing" / "Apps", "it is not watched where it went");
    fs::rename(away, dir / "Here");
    expectSeen(dir / "Here", "it comes back");
    writeFile(dir / "Here" / "again");
    expectSeen(dir / "Here" / "again", "and is watched again");

    // Unlike the move above, this destroys the folder along with any watch on it, so the one made
    // next under the same name needs a new watch.
    fs::remove_all(dir / "Here");
    expectSeen(dir / "Here", "a watched folder deleted");
    fs::create_directories(dir / "Here");
    expectSeen(dir / "Here", "made anew");
    writeFile(dir / "Here" / "file");
    expectSeen(dir / "Here" / "file", "and watched again");
    EXPECT_TRUE(watcher.isRunning());
}

TEST_F(Watching, TheWatchCountStaysSmallHoweverDeepTheBundles) {
    // Thirty apps, each with a framework of forty folders; then the same apps with twice the folders.
    auto makeApps = [&](int innerFolders) {
        for (int i = 0; i < 30; ++i) {
            const fs::path contents = dir / ("App" + std::to_string(i) + ".app") / "Contents";
            fs::create_directories(contents / "MacOS");
            // Folders that exist are left as they are, so the later call with 80 only adds Part40
            // to Part79 to each app.
            for (int k = 0; k < innerFolders; ++k)
                fs::create_directories(contents / "Frameworks" / "Big.framework" / "Versions" / "A" /
                                       ("Part" + std::to_string(k)));
        }
    };
    makeApps(40);
    fs::create_directories(dir / "Utilities" / "Tool.app" / "Contents" / "MacOS");
    // Utilities is given by name and also lies in `dir`, yet it counts once.
    start({dir, dir / "Utilities"});
    // The folder, Utilities, and three folders of each of the 31 bundles.
    EXPECT_EQ(watcher.watchCount(), 2u + 31u * 3u);

    makeApps(80);
    Watcher again{latency, quietWait};
    // A new watcher walks the enlarged tree from the start, so its count owes nothing to the first
    // walk.
    startWatcher(again, {dir, dir / "Utilities"});
    EXPECT_EQ(again.watchCount(), 2u + 31u * 3u) << "folders inside bundles take no watches";
}

// At the cap the folders nearest the user are watched first: every folder given, then the apps directly in
// them, and only the deepest are left out; it says so once, in the program's words, with the count.
TEST_F(Watching, AtTheCapTheNearestFoldersAreWatchedAndTheRestIsCounted) {
    for (const char* name : {"A", "B", "C"}) {
        fs::create_directories(dir / name / "Deep" / "Inner.app" / "Contents" / "MacOS");
        fs::create_directories(dir / name / "Top.app");
    }
    std::vector<std::string> warnings;
    watcher.setWarning([&](const std::string& line) { warnings.push_back(line); });
    // The warning callback and the cap are set before start(), as the walk it begins is what uses
    // up the watches. Without a cap each of the three trees would take six: the folder, Deep,
    // Top.app, Inner.app, Contents and MacOS, 18 in all.
    watcher.setMaxWatches(9);  // the three folders and the six folders and apps directly in them
    start({dir / "A", dir / "B", dir / "C"});
    EXPECT_EQ(watcher.watchCount(), 9u);
    ASSERT_EQ(warnings.size(), 1u);
    // The 3 stands for the Inner.app in each tree. The Contents and MacOS below them are not
    // counted but fall under "what is in them".
    EXPECT_EQ(warnings[0],
              "folder watching stops at 9 folders, the most this program takes: 3 folders farther "
              "down, and what is in them, are not watched, so changes there show at the next read.");

    // New.app is made while all nine watches are in use; its creation is still read, through the
    // watch on C.
    fs::create_directories(dir / "C" / "New.app");
    expectSeen(dir / "C" / "New.app", "the last folder given is watched");
    writeFile(dir / "C" / "Top.app" / "file");
    expectSeen(dir / "C" / "Top.app" / "file", "and the app in it");
    writeFile(dir / "C" / "Deep" / "Inner.app" / "Contents" / "MacOS" / "x");
    expectUnseen(dir / "C" / "Deep" / "Inner.app", dir / "A", "the deepest are the ones left out");
    EXPECT_EQ(warnings.size(), 1u) << "said once";
}

TEST_F(Watching, OverflowIsAChangeAndWatchesFoldersMadeMeanwhile) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    // Skips where the limit cannot be read as well as where filling the queue would take too long.
    if (!(limitFile >> limit) || limit > 50000) GTEST_SKIP() << "queue too long to overflow quickly";
    start({dir});
    // No events are read while this runs, so the queue overflows; the folder made last loses its event.
    writeFile(dir / "a");
    // Both paths are made once, outside a loop that runs thousands of times.
    const std::string a = (dir / "a").string(), b = (dir / "b").string();
    // Each round queues four events and the loop runs limit / 4 + 101 times. With a limit of 16384
    // that is 4197 rounds and 16788 events, 404 more than fit. Renaming back and forth matters,
    // since inotify merges an event with an identical one just before it.
    for (long i = 0; i <= limit / 4 + 100; ++i) {
        ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);  // moved from and moved to: two events
        ASSERT_EQ(::rename(b.c_str(), a.c_str()), 0);
    }
    fs::create_directories(dir / "Late");
    // The first wait since the writes began, and so the first chance to read the queue. The lost
    // event means Late can be found only by looking through the folders again.
    ASSERT_TRUE(waitUntil([&] { return fired > 0; })) << "an overflow counts as a change";
    writeFile(dir / "Late" / "file");
    expectSeen(dir / "Late" / "file", "a folder made during the overflow is watched");
}

TEST(WatcherFolders, ThePartsListInOrder) {
    using enum WatchShape;
    // The order is the two system app folders, the one in the home folder, the add-on folders, and
    // last the extra folders in the order given, taken as apps.
    EXPECT_EQ(Watcher::watchedFolders(std::string("/Users/ann"), {"/Volumes/Disk", "/Users/ann/Work"}),
              (std::vector<WatchRoot>{{"/Applications", apps},
                                      {"/Applications/Utilities", apps},
                                      {"/Users/ann/Applications", apps},
                                      {"/Library/Printers", addOns},
                                      {"/Library/Audio/Plug-Ins", addOns},
                                      {"/Users/ann/Library/Audio/Plug-Ins", addOns},
                                      {"/Volumes/Disk", apps},
                                      {"/Users/ann/Work", apps}}));
    // Without a home folder its two entries drop out and the rest keep their order; nothing is put
    // in their place.
    EXPECT_EQ(Watcher::watchedFolders(std::nullopt, {}),
              (std::vector<WatchRoot>{{"/Applications", apps},
                                      {"/Applications/Utilities", apps},
                                      {"/Library/Printers", addOns},
                                      {"/Library/Audio/Plug-Ins", addOns}}));
}

TEST(WatcherFolders, MacPathsMapIntoTheRootedTree) {
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    fs::create_directories(root / "Real" / "Apps");
    // An absolute link inside the Mac tree points into that tree, not at the host's own folder.
    fs::create_directory_symlink("/Real/Apps", root / "Applications");
    const RootedFileSystem mac(root.string() + "/");
    using enum WatchShape;
    EXPECT_EQ(
        Watcher::hostFolders(mac, {{"/Applications", apps}, {"/Library/Printers", addOns}, {"/", apps}}),
        (std::vector<WatchRoot>{{root.string() + "/Real/Apps", apps},
                                {root.string() + "/Library/Printers", addOns},
                                {root.string(), apps}}));

    // With the host's own root the path must come back unchanged, without a doubled slash at the
    // front.
    const RootedFileSystem host("/");
    EXPECT_EQ(Watcher::hostFolders(host, {{"/Library/Printers", addOns}}),
              (std::vector<WatchRoot>{{"/Library/Printers", addOns}}));
}

}  // namespace
}  // namespace ostrelle
