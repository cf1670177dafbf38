// The model, headless: fixture Mac trees, a fake transport, a temporary settings file and short timers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Printing.h"
#include "app/model/AppModel.h"
#include "app/model/RatingRecord.h"
#include "support/AppBundle.h"
#include "support/DelegatingFileSystem.h"
#include "support/GatedFileSystem.h"
#include "support/ListSigning.h"
#include "support/MachOBytes.h"
#include "support/TempTree.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

using namespace test;

// The call has to be qualified: inside this namespace the plain name finds this function first,
// and it would call itself. Tests get ten seconds unless they name another bound, and
// [[nodiscard]] makes the compiler warn when a result is dropped, so a wait that ran out does not
// pass unseen.
[[nodiscard]] bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    return test::waitUntil(done, milliseconds);
}

// Counts requests and answers every one as if offline.
class OfflineClient final : public HTTPClient {
  public:
    // Atomic, so that a test can poll the count while a check is inside get, whichever thread the
    // check runs on.
    std::atomic<int> requests = 0;
    HTTPResult get(const std::string&, const HeaderFields&) override {
        ++requests;
        // The failure is returned as a value, not thrown. It is what the print-list test later
        // sees worded as "(offline)".
        return TransportError{URLError{7, ENETUNREACH}, "Network is unreachable"};  // CURLE_COULDNT_CONNECT
    }
};

// GoogleTest builds a new fixture for each test, so the counters start at zero every time. The
// models are locals of the test bodies and are destroyed before the fixture's members; that order
// matters, because the environment's callbacks capture `this` and the model is handed a pointer to
// the tree's file system.
class AppModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own settings file and list folder.
        qputenv("XDG_CONFIG_HOME", (config.path() + "/config").toUtf8());
        // One arm app and one Intel app are what the numbers in the tests rest on: a plain read
        // finds two apps, one of them native and one that needs the user. A test that writes more
        // apps adds to these two.
        writeApp(tree, "/Applications/Native.app", "com.n", armProgram());
        writeApp(tree, "/Applications/Intel.app", "com.i", intelProgram());
    }

    // Returned by value, so a test can replace single fields before it gives the environment to a
    // model. The file system is kept as a pointer only: whatever is passed here has to outlive the
    // model built from it.
    ModelEnvironment environment(const FileSystem& fs) {
        ModelEnvironment env;
        // The clock stands still, so no time passes for the model however long a test runs. Tests
        // that need a list to fall due put their own clock here.
        env.now = [] { return 820'000'000.0; };
        env.client = client;
        env.fileSystem = &fs;
        // The call is recorded before the answer is given, so loginCalls also holds the attempts
        // that failLogin turns into failures.
        env.registerLoginItem = [this](bool on) {
            loginCalls.push_back(on);
            return !failLogin;
        };
        env.print = [this](const QString& line) { printed << line; };
        // Quitting is only counted. The print modes ask to quit when they are done, and the tests
        // use the count as their sign that all lines have been printed.
        env.quit = [this] { ++quits; };
        env.listFolder = (config.path() + "/list").toStdString();
        // One hour, or 3,600,000 ms, is far longer than any wait here, so the timer does not add
        // checks of its own to a test that counts requests.
        env.listCheckMilliseconds = 3600 * 1000;
        env.watchLatency = kWatchLatency;
        env.watchQuietWait = kWatchQuietWait;
        env.appVersion = "1.0";
        return env;
    }

    // The program's name is put in front, as it would be in argv, so tests pass only the switches.
    // `fs` must outlive the model that is returned.
    std::unique_ptr<AppModel> model(const QStringList& args, const FileSystem& fs) {
        return std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"} + args), environment(fs));
    }
    std::unique_ptr<AppModel> model(const QStringList& args = {}) { return model(args, tree.fs()); }

    // Settings, list and trash data all go below this folder. Two models made in one test
    // therefore share one settings file, which is how the tests play a second start of the
    // program.
    QTemporaryDir config;
    TempTree tree;
    // Shared by all models made through environment(), so the count runs on from one model to the
    // next unless a test sets it back to zero.
    std::shared_ptr<OfflineClient> client = std::make_shared<OfflineClient>();
    std::vector<bool> loginCalls;
    bool failLogin = false;
    QStringList printed;
    int quits = 0;
};

TEST_F(AppModelTest, FirstStartShowsTheWelcomeAndReadsNothingUntilItIsDone) {
    auto m = model();
    m->start();
    EXPECT_TRUE(m->showWelcome());
    // Lets anything that start() may have queued run first. Without this, a read that was merely
    // waiting for the event loop would look like no read at all.
    QCoreApplication::processEvents();
    EXPECT_FALSE(m->reading());
    EXPECT_FALSE(m->result());
    m->finishWelcome();
    EXPECT_TRUE(m->reading());
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    ASSERT_TRUE(m->result());
    EXPECT_EQ(m->result()->apps.size(), 2u);
    EXPECT_TRUE(m->changes().isEmpty()) << "the first read on a Mac reports no changes";
    EXPECT_EQ(m->progress(), (AppModel::Progress{2, 2}));
    EXPECT_TRUE(m->partial().empty()) << "the apps as they came are the result's once the read ends";
    m->finishWelcome();  // a result exists: no second read
    EXPECT_FALSE(m->reading());

    // The next start remembers the welcome and reads at once.
    auto again = model();
    again->start();
    EXPECT_FALSE(again->showWelcome());
    EXPECT_TRUE(again->reading());
    ASSERT_TRUE(waitUntil([&] { return !again->reading(); }));
}

// The entries a running read makes of its apps share the items' records; the model lets go of them when the
// read ends, and views that still hold them keep them whole through the next read.
TEST_F(AppModelTest, AReadsEntriesShareItsRecordsAndOutliveIt) {
    auto m = model();
    m->start();
    SharedEntries held;
    // Starts true and can only be cleared, so it proves something only once the handler has seen
    // both entries. That is why the size of `held` is asserted before this is checked.
    bool shared = true;
    QObject::connect(m.get(), &AppModel::partialChanged, m.get(), [&] {
        // Passes over signals sent while only one app has arrived, and those sent once the read is
        // over, when the list is empty. `held` is thus never replaced by a shorter list.
        if (!m->reading() || m->partialEntries().size() != 2) return;
        held = m->partialEntries();
        // Addresses are compared, not contents: an entry that held an equal copy of the record
        // would fail here.
        for (std::size_t i = 0; i < held.size(); ++i)
            shared = shared && held[i].app && &*held[i].app == &m->partial()[i].record;
    });
    m->finishWelcome();
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    ASSERT_EQ(held.size(), 2u) << "both apps arrived while the read ran";
    EXPECT_TRUE(shared) << "the entries share the items' records, not copies";
    EXPECT_EQ(m->partialEntries().size(), 0u) << "an ended read's apps are its result's";
    EXPECT_TRUE(m->partial().empty());
    const std::vector<QString> names{held[0].name, held[1].name};

    m->read(false);
    EXPECT_TRUE(m->reading());
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    ASSERT_EQ(held.size(), 2u) << "what a view holds stays as it was";
    EXPECT_EQ(held[0].name, names[0]);
    EXPECT_EQ(held[1].app->name, names[1].toStdString());
}

TEST_F(AppModelTest, ReadsAskedForDuringAReadBecomeOneQuietRead) {
    GatedFileSystem gated(tree.fs(), "/Applications");
    auto m = model({}, gated);
    // Stored before start(), so that start() goes straight to the read instead of stopping at the
    // welcome. Many later tests do the same.
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(m->reading());
    // The gate holds the first read inside /Applications, so all three requests arrive while it
    // runs. Had each been queued on its own there would be four listings in the end; merged into
    // one they make two.
    m->read(false);
    m->read(false);
    m->read(false);
    gated.release();
    ASSERT_TRUE(waitUntil([&] { return gated.listings() == 2 && !m->reading(); }));
    // Gives a further queued read the chance to begin, since the wait above already ends at the
    // second listing and a third would come after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(gated.listings(), 2) << "exactly one follow-up read";
}

TEST_F(AppModelTest, ChangeLinesOfASecondAndAQuietRead) {
    auto first = model();
    first->settings().setFlag(SettingsKey::welcomed, true);
    first->start();
    ASSERT_TRUE(waitUntil([&] { return first->result().has_value() && !first->reading(); }));
    // The first model is gone before the disk changes, so the second can know the earlier state
    // only from what was stored in the settings.
    first.reset();

    // Intel.app becomes native, a new Intel app appears, Native.app goes.
    writeApp(tree, "/Applications/Intel.app", "com.i", armProgram(), "2.0");
    writeApp(tree, "/Applications/Fresh.app", "com.f", intelProgram());
    std::filesystem::remove_all(tree.host("/Applications/Native.app"));
    auto second = model();
    second->start();
    ASSERT_TRUE(waitUntil([&] { return second->result().has_value() && !second->reading(); }));
    // Each line comes from comparing the stored read with the new one: Fresh.app has a path not
    // known before and is Intel, Intel.app has the known path but is now arm at version 2.0, and
    // Native.app was remembered but not found. The whole list is compared, so the order counts
    // too.
    EXPECT_EQ(second->changes(),
              (QStringList{"Fresh now needs you. Won’t open after macOS 27.",
                           "Intel now runs natively with 2.0.", "Native is no longer on this Mac."}));

    // A quiet read adds only lines not shown yet.
    writeApp(tree, "/Applications/Other.app", "com.o", intelProgram());
    second->read(true);
    ASSERT_TRUE(waitUntil([&] { return !second->reading(); }));
    EXPECT_EQ(second->changes().size(), 4);
    EXPECT_EQ(second->changes().back(), "Other now needs you. Won’t open after macOS 27.");
    // Other goes and comes back: its new line is added, its old one is shown already and not added again.
    std::filesystem::remove_all(tree.host("/Applications/Other.app"));
    // This read has to end before the app is written again. If the app came back while the read
    // was still running, its absence might not be noticed and there would be no removal line to
    // count.
    second->read(true);
    ASSERT_TRUE(waitUntil([&] { return !second->reading(); }));
    writeApp(tree, "/Applications/Other.app", "com.o", intelProgram());
    second->read(true);
    ASSERT_TRUE(waitUntil([&] { return !second->reading(); }));
    // Three lines from the start and one for Other made four; the read without Other adds its
    // removal line, which makes five. When Other is back, its line already stands fourth, so
    // nothing is added and the removal line stays last.
    EXPECT_EQ(second->changes().size(), 5) << second->changes().join(" | ").toStdString();
    EXPECT_EQ(second->changes().count("Other now needs you. Won’t open after macOS 27."), 1);
    EXPECT_EQ(second->changes().back(), "Other is no longer on this Mac.");
    // A read that is not quiet replaces them.
    second->read(false);
    ASSERT_TRUE(waitUntil([&] { return !second->reading(); }));
    // Nothing changed on disk since the read before, so replacing the five old lines leaves none.
    EXPECT_TRUE(second->changes().isEmpty());
}

TEST_F(AppModelTest, ANewAppInAWatchedFolderStartsAQuietRead) {
    auto m = model();
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));
    m->setWatching(true);
    // An app written before the watcher is ready could go unnoticed, and the wait for a read below
    // would run out.
    ASSERT_TRUE(waitUntil([&] { return m->watcher().isReady(); }));
    int reads = 0;
    // The signal comes when a read starts and again when it ends; adding one only while reading()
    // is true counts the starts. The handler is connected after the first read, so that read is
    // not in the count.
    QObject::connect(m.get(), &AppModel::readingChanged, [&] { reads += m->reading() ? 1 : 0; });
    writeApp(tree, "/Applications/Late.app", "com.late", intelProgram());
    ASSERT_TRUE(waitUntil([&] { return reads == 1 && !m->reading(); }, 15000))
        << "after the watcher's batch and its quiet wait";
    EXPECT_EQ(m->result()->apps.size(), 3u);
    EXPECT_EQ(m->changes(), QStringList{"Late now needs you. Won’t open after macOS 27."});
}

TEST_F(AppModelTest, MovesToTheTrashAskForTheApplicationsFolderOnceAndReadAgain) {
    // In the freedesktop standard the home trash lies under XDG_DATA_HOME. Pointing it into the
    // temporary folder keeps the apps moved here out of the trash of the user who runs the tests.
    qputenv("XDG_DATA_HOME", (config.path() + "/data").toUtf8());
    // What the folder panel answers, captured by reference so that the test can change it between
    // moves. Empty stands for a cancelled panel, a list of folders for a grant.
    std::optional<std::vector<std::string>> panelAnswer;
    int panels = 0, alerts = 0;
    QStringList revealed;
    auto env = environment(tree.fs());
    env.pickFolders = [&](const FolderPanel&) {
        ++panels;
        return panelAnswer;
    };
    std::vector<trash::MoveFailure> causes;
    env.askToShowFailedMove = [&](trash::MoveFailure cause) {
        ++alerts;
        causes.push_back(cause);
        // Answering true means the user wants to see the app that could not be moved, so the
        // failed move further down is followed by one call of env.reveal.
        return true;
    };
    env.reveal = [&](const QString& host) { revealed << host; };
    auto m = std::make_unique<AppModel>(LaunchOptions({"ostrelle"}), std::move(env));
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));

    EXPECT_TRUE(m->canTrash("/Applications/Intel.app"));
    // The same path is refused once its source is given as Apple's. The next two are refused for
    // their place: one lies in the system's own folder, the other inside another app.
    EXPECT_FALSE(m->canTrash("/Applications/Intel.app", AppSource::apple));
    EXPECT_FALSE(m->canTrash("/System/Applications/Calc.app"));
    EXPECT_FALSE(m->canTrash("/Applications/Intel.app/Contents/Helper.app"));

    m->moveToTrash("/Applications/Intel.app");  // the panel is cancelled: nothing happens
    EXPECT_EQ(panels, 1);
    EXPECT_FALSE(m->reading());
    EXPECT_TRUE(std::filesystem::exists(tree.host("/Applications/Intel.app")));

    panelAnswer = std::vector<std::string>{"/Applications"};
    int reads = 0;
    // Connected after the cancelled move, so the count holds only reads that follow from the moves
    // below.
    QObject::connect(m.get(), &AppModel::readingChanged, [&] { reads += m->reading() ? 1 : 0; });
    m->moveToTrash("/Applications/Intel.app");
    EXPECT_TRUE(m->movingToTrash()) << "the move is done away from the main thread";
    ASSERT_TRUE(waitUntil([&] { return !m->movingToTrash() && reads == 1 && !m->reading(); }))
        << "a successful move reads again";
    EXPECT_FALSE(std::filesystem::exists(tree.host("/Applications/Intel.app")));
    EXPECT_EQ(m->changes(), QStringList{"Intel is no longer on this Mac."});

    m->moveToTrash("/Applications/Missing.app");  // the grant is kept; the move fails and the alert shows
    ASSERT_TRUE(waitUntil([&] { return alerts == 1; }));
    // One panel was cancelled and one gave the grant. The third move finds /Applications granted
    // already and opens none, so the count stays at two.
    EXPECT_EQ(panels, 2);
    EXPECT_EQ(causes, std::vector<trash::MoveFailure>{trash::MoveFailure::gone}) << "the real cause";
    EXPECT_EQ(revealed.size(), 1);
    // Nothing was moved, so the failure does not lead to a new read as the successful move did.
    EXPECT_FALSE(m->reading());
}

// A disk that does not answer: the user is told within the time bound and the main thread never waits; when
// the move ends after all, the list is read again.
TEST_F(AppModelTest, AMoveToTheTrashThatTakesTooLongIsToldAndNeverFreezesTheWindow) {
    qputenv("XDG_DATA_HOME", (config.path() + "/data").toUtf8());
    writeApp(tree, "/Users/me/Apps/Slow.app", "com.slow", intelProgram());
    // A tree whose root stops answering while the gate is shut.
    struct Stalling : DelegatingFileSystem {
        using DelegatingFileSystem::DelegatingFileSystem;
        // Whoever asks for the root while the gate is shut blocks here until set(true). The
        // predicate is checked under the lock, so a gate opened just before the wait starts is not
        // missed, and a spurious wake-up goes back to waiting.
        std::string hostRoot() const override {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return open; });
            return inner_.hostRoot();
        }
        void set(bool to) {
            {
                // The lock is let go before notify_all, so a thread that wakes up does not run
                // straight into a mutex still held here.
                const std::lock_guard lock(mutex);
                open = to;
            }
            opened.notify_all();
        }
        // Mutable because hostRoot() is const yet has to lock the mutex and wait on the condition.
        mutable std::mutex mutex;
        mutable std::condition_variable opened;
        // Starts open, so that the first read and the question about the app get their answers;
        // the test shuts it afterwards.
        bool open = true;
    } gated(tree.fs());
    auto env = environment(gated);
    // Short enough to keep the test quick, yet above the 200 ms allowed below for moveToTrash to
    // return. A call that sat out this bound would therefore fail that check.
    env.trashTimeBound = std::chrono::milliseconds(300);
    std::vector<trash::MoveFailure> causes;
    env.askToShowFailedMove = [&](trash::MoveFailure cause) {
        causes.push_back(cause);
        return false;
    };
    auto m = std::make_unique<AppModel>(LaunchOptions({"ostrelle"}), std::move(env));
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));

    // Asked while the disk still answers. The question and the move are separate steps, so the
    // test can shut the gate exactly between them.
    const trash::Asked asked = m->askToTrash("/Users/me/Apps/Slow.app");
    ASSERT_TRUE(asked.found);
    gated.set(false);  // the disk stops answering after the question
    const auto confirmed = std::chrono::steady_clock::now();
    m->moveToTrash(asked);
    EXPECT_LT(std::chrono::steady_clock::now() - confirmed, std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return !causes.empty(); }, 5000));
    EXPECT_EQ(causes, std::vector<trash::MoveFailure>{trash::MoveFailure::tooSlow});
    // Running out of time is only reported; it does not cancel the move. The move is still held at
    // the gate and counts as under way until that opens.
    EXPECT_TRUE(m->movingToTrash());
    m->moveToTrash(asked);  // one move at a time
    gated.set(true);
    ASSERT_TRUE(waitUntil([&] { return !m->movingToTrash() && !m->reading(); }, 5000))
        << m->movingToTrash() << m->reading();
    EXPECT_FALSE(std::filesystem::exists(tree.host("/Users/me/Apps/Slow.app")));
    // Three moments could have raised an alert: the time bound, the second request and the late
    // end of the first move. Only the time bound did.
    EXPECT_EQ(causes.size(), 1u) << "told once";
}

// A granted disk unmounted with its mount point left behind, then mounted again unchanged: its apps are not
// "gone" meanwhile and do not "now need you" when it is back. The mount is played by a tree that says the
// folder lies on a device of its own while its apps are there.
TEST_F(AppModelTest, AGrantedDiskThatGoesAndComesBackUnchangedChangesNothing) {
    writeApp(tree, "/Volumes/Disk/Mail Flow.app", "com.mail", intelProgram());
    writeApp(tree, "/Volumes/Disk/Quill.app", "com.quill", armProgram());
    struct Mounts : DelegatingFileSystem {
        using DelegatingFileSystem::DelegatingFileSystem;
        // A folder whose device number differs from its parent's is a mount point. One is added to
        // the real number while `mounted` holds, which is enough to tell the two apart without
        // mounting anything.
        std::optional<FileInfo> info(std::string_view p) const override {
            auto out = inner_.info(p);
            if (out && p == "/Volumes/Disk" && mounted) out->device += 1;
            return out;
        }
        // Atomic because the test changes it while the model may call info() from another thread.
        std::atomic<bool> mounted = true;
    } mounts(tree.fs());
    std::optional<std::vector<std::string>> chosen = std::vector<std::string>{"/Volumes/Disk"};
    auto env = environment(mounts);
    env.pickFolders = [&](const FolderPanel&) { return chosen; };
    auto m = std::make_unique<AppModel>(LaunchOptions({"ostrelle"}), std::move(env));
    m->settings().setFlag(SettingsKey::welcomed, true);
    // Goes through env.pickFolders, which answers with the disk. Done before start(), so that the
    // first read already covers it and the model has the disk's apps to remember: two there and
    // two from the fixture make four.
    ASSERT_TRUE(m->grants().add(std::nullopt));
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));
    ASSERT_EQ(m->result()->apps.size(), 4u);

    const auto away = tree.host("/Volumes/Away");
    // Renamed, not deleted and written anew, so the files come back with their contents and times
    // as they were. The empty folder made next is the mount point that stays behind.
    std::filesystem::rename(tree.host("/Volumes/Disk"), away);
    std::filesystem::create_directories(tree.host("/Volumes/Disk"));
    mounts.mounted = false;
    m->read(false);
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    EXPECT_EQ(m->result()->apps.size(), 2u);
    EXPECT_EQ(m->changes(), QStringList()) << "not gone while the disk is away";

    std::filesystem::remove(tree.host("/Volumes/Disk"));
    std::filesystem::rename(away, tree.host("/Volumes/Disk"));
    mounts.mounted = true;
    m->read(false);
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    EXPECT_EQ(m->result()->apps.size(), 4u);
    // Mail Flow is an Intel app. Had the model dropped it while the disk was away, it would count
    // as new now and bring a "now needs you" line.
    EXPECT_EQ(m->changes(), QStringList()) << "nothing new when it is back unchanged";
}

TEST_F(AppModelTest, DemoModeReadsWatchesDownloadsAndStoresNothing) {
    auto m = model({"--demo", "--item=Quillstone"});
    m->setWatching(true);
    m->start();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m->result());
    EXPECT_EQ(m->result()->apps.size(), 41u);
    EXPECT_EQ(m->changes(), QStringList{"Copperleaf now runs natively with 1.9."});
    EXPECT_EQ(m->settled().at("/Applications/Quillstone.app"), "dontNeed");
    EXPECT_EQ(m->focus(), "/Applications/Quillstone.app");
    EXPECT_FALSE(m->watcher().isRunning()) << "never watching in demo mode";
    // From here on the test tries, one after another, what would read, download or store outside
    // demo mode. The checks at the end then look at the request count and at the settings.
    m->read(false);
    EXPECT_FALSE(m->reading());
    m->checkList();
    m->settle(m->needing().front(), "keeping");
    m->finishWelcome();
    QCoreApplication::processEvents();
    EXPECT_EQ(client->requests, 0);
    // No stored value at all is expected here, not an empty map: the settled choice the demo shows
    // at its start must not have reached the settings either.
    EXPECT_FALSE(m->settings().textMap(SettingsKey::settled));
    EXPECT_FALSE(m->settings().flag(SettingsKey::welcomed));
    EXPECT_FALSE(m->settings().data(SettingsKey::lastRead));
    EXPECT_FALSE(m->settings().data(SettingsKey::ratingMoment));
}

TEST_F(AppModelTest, SettleIsStoredCountedAndRaisesTheRatingMomentOnce) {
    // In this mode start() reads at once, without the welcome flag having been stored, and makes
    // no list check. Several tests use it just for that.
    auto m = model({"--print-read"});
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value(); }));
    const auto left = m->leftToDo();
    ASSERT_EQ(left.size(), 1u);
    m->settle(left[0], "updated");
    EXPECT_TRUE(m->ratingPending());
    EXPECT_TRUE(m->leftToDo().empty());
    EXPECT_EQ(m->needing().size(), 1u) << "settled entries stay in the checklist";
    // The pane's count is of what is left to do, so it is zero although the settled entry is still
    // listed.
    EXPECT_EQ(m->count(Pane::checklist), 0);
    EXPECT_EQ(m->settings().textMap(SettingsKey::settled)->value(left[0].id), "updated");
    // Put back by hand, so that a second raise by the calls below would show.
    m->setRatingPending(false);
    m->settle(left[0], "keeping");  // already settled: counts, raises nothing
    m->settle(left[0], std::nullopt);
    EXPECT_FALSE(m->ratingPending());
    EXPECT_EQ(m->leftToDo().size(), 1u);
    // "updated" counts one and "keeping" another, although the entry was settled already. Taking
    // the choice back with nullopt neither counts nor lowers the number, so it stays at two.
    EXPECT_EQ(RatingRecord::load(m->settings()).goodResults, 2);
}

// Adding a folder while another program holds the settings folder's lock: the add returns at once (the write
// waits on the worker, not on the main thread), the grant counts at once, and it is stored once the lock goes.
TEST_F(AppModelTest, AGrantNeverWaitsForAnotherProgramsLockOnTheSettings) {
    writeApp(tree, "/Volumes/Disk/Brio.app", "com.b", armProgram());
    const QString folder = config.path() + "/config/Ostrelle";
    ASSERT_TRUE(QDir().mkpath(folder));
    ModelEnvironment env = environment(tree.fs());
    env.settingsRetryMilliseconds = 100;
    env.pickFolders = [](const FolderPanel&) {
        return std::optional<std::vector<std::string>>(std::vector<std::string>{"/Volumes/Disk"});
    };
    AppModel m(LaunchOptions({"ostrelle"}), std::move(env));

    const int held = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, not to the process. The model opens the folder
    // for itself and so runs into this lock just as it would into another program's. Closing
    // `held`, its only descriptor, lets the lock go.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m.grants().add(std::nullopt));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
        << "the store waits a second for a held lock; the main thread must not";
    EXPECT_EQ(m.grants().folders(), std::vector<std::string>{"/Volumes/Disk"});
    pump(200);  // the worker is now waiting for the lock
    // Nothing has been written behind the lock's back: the grant checked above exists only in
    // memory so far.
    EXPECT_FALSE(QFile::exists(m.settings().path()));
    ::close(held);

    // Looks into the file itself, since the model already answers from memory. Parsing without
    // exceptions gives a discarded value for unreadable text, in which contains() finds nothing,
    // so the wait simply tries again.
    const auto storedGrants = [&] {
        QFile file(m.settings().path());
        if (!file.open(QIODevice::ReadOnly)) return false;
        return Json::parse(file.readAll().toStdString(), nullptr, false).contains("grants");
    };
    EXPECT_TRUE(waitUntil(storedGrants)) << "stored once the lock is free";
}

// A choice that cannot be stored (here the settings folder's place is taken by a file) is told in the model's
// note, kept, and stored by a later try once the folder can be made; the note then goes.
TEST_F(AppModelTest, AChoiceThatCannotBeStoredIsToldKeptAndStoredLater) {
    // A plain file under the name of the settings folder: the folder cannot be made while it
    // stands there. Only the parent folder is created beforehand.
    const QString blocker = config.path() + "/config/Ostrelle";
    ASSERT_TRUE(QDir().mkpath(config.path() + "/config"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ModelEnvironment env = environment(tree.fs());
    env.settingsRetryMilliseconds = 100;
    AppModel m(LaunchOptions({"ostrelle", "--print-read"}), std::move(env));
    m.start();
    ASSERT_TRUE(waitUntil([&] { return m.result().has_value(); }));
    // Copied, because settling the entry takes it out of the list it comes from, while its id is
    // needed to the end.
    const Entry entry = m.leftToDo().at(0);
    m.settle(entry, "keeping");
    ASSERT_TRUE(waitUntil([&] { return !m.settingsNote().isEmpty(); }));
    EXPECT_TRUE(m.settingsNote().contains("cannot be stored")) << m.settingsNote().toStdString();
    EXPECT_EQ(m.settled().at(entry.id), "keeping");

    // The test calls nothing on the model after this. Only the retry, set to 100 ms above, can
    // write the choice and clear the note.
    ASSERT_TRUE(QFile::remove(blocker));
    ASSERT_TRUE(waitUntil([&] { return m.settingsNote().isEmpty(); })) << "stored by a later try";
    QFile file(m.settings().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json stored = Json::parse(file.readAll().toStdString(), nullptr, false);
    EXPECT_EQ(stored["settled"].value(entry.id.toStdString(), ""), "keeping");
}

// Another program's hold on the list's lock does not keep the program from quitting: the check waiting for it
// gives up at once.
TEST_F(AppModelTest, QuittingNeverWaitsForTheListLock) {
    // Opened on the folder that environment() gives the model as its list folder, so both want the
    // same lock.
    ListStore other((config.path() + "/list").toStdString());
    auto held = other.lock();
    ASSERT_TRUE(held && held->held());
    auto m = model();
    m->start();
    pump(300);  // the first list check is under way, waiting for the lock
    const auto start = std::chrono::steady_clock::now();
    // Destroying the model has to end the waiting check as well. The five seconds leave room for a
    // slow machine and are still far below the lock's full wait.
    m.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not the lock's 150 s";
}

// A settle keeps the map and the rating moment for one write on the worker; the file holds both soon after.
TEST_F(AppModelTest, ASettleReachesTheFileFromTheWorker) {
    auto m = model({"--print-read"});
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value(); }));
    const Entry entry = m->leftToDo().at(0);
    m->settle(entry, "replaced");
    EXPECT_EQ(m->settings().textMap(SettingsKey::settled)->value(entry.id), "replaced") << "seen at once";
    const auto stored = [&] {
        QFile file(m->settings().path());
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(file.readAll().toStdString(), nullptr, false);
    };
    ASSERT_TRUE(waitUntil([&] {
        const Json file = stored();
        // The file may not be there yet or may not parse, which gives a null or discarded value.
        // The checks run from the outside in, so no key is looked up in something that is not an
        // object. Asking for both keys in one parse shows that they stand in the file together.
        return file.is_object() && file.contains("settled") && file["settled"].is_object() &&
               file["settled"].value(entry.id.toStdString(), "") == "replaced" &&
               file.contains("ratingMoment");
    })) << "written to the file";
}

TEST_F(AppModelTest, ListChecksAreGuardedAndRunOnTheTimer) {
    // A clock that moves a day on at every look, so that every check finds the list due.
    auto days = std::make_shared<int>(0);
    auto withTimer = [&](int milliseconds) {
        auto env = environment(tree.fs());
        // Each look returns a moment 86,400 seconds after the one before: first 820,000,000, then
        // 820,086,400. The counter is shared, so the second model goes on where the first stopped
        // and does not fall back to earlier days.
        env.now = [days] { return 820'000'000.0 + 86'400.0 * (*days)++; };
        env.listCheckMilliseconds = milliseconds;
        return std::make_unique<AppModel>(LaunchOptions({"ostrelle"}), std::move(env));
    };
    auto guarded = withTimer(3600 * 1000);
    guarded->settings().setFlag(SettingsKey::welcomed, true);
    guarded->start();      // queues the first check
    // Runs before the event loop turns, so the check queued by start() comes up only later and
    // meets this one.
    guarded->checkList();  // runs at once
    guarded->checkList();  // a check is running: dropped, as is the queued one
    ASSERT_TRUE(waitUntil([&] { return client->requests >= 1; }));
    // The wait above ends at the first request; this pause is what gives a second one time to
    // show. The timer is set to an hour and adds nothing.
    test::pump(300);
    EXPECT_EQ(client->requests, 1);
    guarded.reset();

    // Set back only after the first model is gone, so that none of its checks can be counted for
    // the next.
    client->requests = 0;
    auto hourly = withTimer(100);
    hourly->start();
    // start() queues a single check, so the further requests must come from the 100 ms timer.
    EXPECT_TRUE(waitUntil([&] { return client->requests >= 4; }, 5000)) << "the timer keeps checking";
    hourly->setUpdateList(false);
    EXPECT_EQ(hourly->settings().flag(SettingsKey::updateList), false);
    const int stopped = client->requests;
    test::pump(300);
    // The one extra request allowed is a check that was already under way when the setting was
    // turned off.
    EXPECT_LE(client->requests, stopped + 1) << "with list updates off the timer's checks do nothing";
}

TEST_F(AppModelTest, SettingsStoreAndRunTheirEffects) {
    auto m = model();
    m->setOpenAtLogin(true);
    m->setWatching(true);
    EXPECT_TRUE(m->watcher().isRunning());
    EXPECT_EQ(m->settings().flag(SettingsKey::watching), true);
    m->setWatching(false);
    EXPECT_FALSE(m->watcher().isRunning());
    // The first call is from turning open at login on, the second from turning watching off.
    // Turning watching on in between registers nothing.
    EXPECT_EQ(loginCalls, (std::vector<bool>{true, false})) << "watching off turns open at login off";
    EXPECT_FALSE(m->openAtLogin());
    EXPECT_EQ(m->settings().flag(SettingsKey::openAtLogin), false);
    failLogin = true;
    m->setOpenAtLogin(true);
    EXPECT_FALSE(m->openAtLogin()) << "a failed registration turns the setting back off";
    EXPECT_EQ(m->settings().flag(SettingsKey::openAtLogin), false);
    int shown = 0;
    m->showMainWindow = [&] { ++shown; };
    m->setShowReport(true);
    // Set again to the value it already has: the window is to be shown on each call, not only when
    // the setting changes.
    m->setShowReport(true);
    EXPECT_EQ(shown, 2);
}

TEST_F(AppModelTest, IncludingApplesOwnAppsIsStoredAndReadsTheirFolderAfresh) {
    writeApp(tree, "/System/Applications/Elm.app", "com.apple.elm", armProgram());
    // Reads through m.result() without checking it, so a read must have ended before this is
    // called.
    auto readsElm = [](const AppModel& m) {
        const auto& apps = m.result()->apps;
        return std::any_of(apps.begin(), apps.end(),
                           [](const AppItem& a) { return a.record.path == "/System/Applications/Elm.app"; });
    };
    auto m = model();
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));
    EXPECT_FALSE(m->includeApple());
    EXPECT_FALSE(readsElm(*m));

    int notified = 0;
    QObject::connect(m.get(), &AppModel::includeAppleChanged, [&] { ++notified; });
    m->setIncludeApple(true);
    EXPECT_TRUE(m->includeApple());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(m->settings().flag(SettingsKey::includeApple), true);
    ASSERT_TRUE(m->reading()) << "turning it on reads again at once";
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    EXPECT_TRUE(readsElm(*m));
    // A temporary model that is not started: the setting is already loaded when the model is
    // constructed.
    EXPECT_TRUE(model()->includeApple()) << "the next run starts with the stored setting";

    m->setIncludeApple(false);
    EXPECT_EQ(m->settings().flag(SettingsKey::includeApple), false);
    ASSERT_TRUE(m->reading());
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    EXPECT_FALSE(readsElm(*m));
    EXPECT_EQ(notified, 2);
}

TEST_F(AppModelTest, PrintReadPrintsItsLinesAndQuits) {
    auto m = model({"--print-read"});
    m->start();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    ASSERT_EQ(printed.size(), 3);
    EXPECT_EQ(printed[0],
              "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 1 of 2.");
    // The read's duration stands between the two checked parts and differs from run to run, so
    // only the beginning and the end are compared.
    EXPECT_TRUE(printed[1].startsWith("apps 2 · add-ons 0 · need you 1 · copy groups 0 · "));
    EXPECT_TRUE(printed[1].endsWith(" s · [\"native\": 1, \"wontOpen\": 1]"));
    EXPECT_EQ(printed[2], "needs you: Intel · WON’T OPEN AFTER macOS 27");
    EXPECT_EQ(client->requests, 0) << "no list check in a print mode";
}

TEST_F(AppModelTest, PrintListChecksOnceAndPrintsTheListInUse) {
    auto m = model({"--print-list", "--demo"});
    m->start();
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
    // The list is checked even though --demo is given, where demo mode alone makes no request.
    EXPECT_EQ(client->requests, 1);
    ASSERT_EQ(printed.size(), 1);
    // The expected numbers are taken from the built-in list itself, so the test holds when apps or
    // makers are added to it.
    const Known& shipped = Known::bundled();
    EXPECT_EQ(printed[0], QString("No newer list (offline). In use: Built in, %1 apps, %2 makers.")
                              .arg(shipped.apps.size())
                              .arg(shipped.vendors.size()));
    EXPECT_FALSE(m->result());
}

// MARK: what the model learnt is not forgotten

bool hasApp(const AppModel& m, const std::string& path) {
    // The result is used unchecked: call this only once a read has ended.
    const auto& apps = m.result()->apps;
    return std::any_of(apps.begin(), apps.end(), [&](const AppItem& a) { return a.record.path == path; });
}

// Decodes the memory of the last read as the settings hold it now; empty when no read has been
// stored. Tests use it to see what will be compared with the next read, which the result on show
// does not tell.
std::optional<ReadMemory> storedMemory(AppModel& m) {
    auto data = m.settings().data(SettingsKey::lastRead);
    if (!data) return std::nullopt;
    return decode<ReadMemory>(Json::parse(data->toStdString()));
}

TEST_F(AppModelTest, AGrantedDiskThatGoesAndComesBackKeepsItsApps) {
    writeApp(tree, "/Volumes/Disk/Fir.app", "com.fir", intelProgram());
    const std::string fir = "/Volumes/Disk/Fir.app";
    {
        // The settings are written before a model exists, so it starts with the grant, the welcome
        // behind it and watching on. The block ends the object's life before the model opens its
        // own.
        Settings s;
        s.setDataList(SettingsKey::grants, {"/Volumes/Disk"});
        s.setFlag(SettingsKey::welcomed, true);
        s.setFlag(SettingsKey::watching, true);
    }
    auto m = model();
    int reads = 0;
    QObject::connect(m.get(), &AppModel::readingChanged, [&] { reads += m->reading() ? 1 : 0; });
    m->start();
    ASSERT_TRUE(waitUntil([&] { return reads == 1 && !m->reading() && m->watcher().isReady(); }));
    ASSERT_TRUE(hasApp(*m, fir));

    // The disk goes while the program runs: a quiet read finds it away, and its app is not "gone".
    QTemporaryDir elsewhere;
    const std::filesystem::path away = std::filesystem::path(elsewhere.path().toStdString()) / "Disk";
    // The folder itself goes, with no mount point left behind. A rename works only within one file
    // system, so both temporary folders have to be on the same one.
    std::filesystem::rename(tree.host("/Volumes/Disk"), away);
    ASSERT_TRUE(waitUntil([&] { return reads == 2 && !m->reading(); }, 15000)) << "the watcher saw it go";
    EXPECT_FALSE(hasApp(*m, fir));
    EXPECT_TRUE(m->changes().isEmpty()) << m->changes().join(" | ").toStdString();
    ASSERT_TRUE(storedMemory(*m));
    // The app is absent from the result but not from the memory. That difference keeps both the
    // "gone" line now and a "needs you" line at its return from appearing.
    EXPECT_TRUE(storedMemory(*m)->names.contains(fir)) << "still remembered";

    // A new start while it is away reads without it and forgets nothing either.
    m.reset();
    auto later = model();
    // Both models' handlers add to the same counter, and the first model is gone, so the second
    // starts its count afresh.
    reads = 0;
    QObject::connect(later.get(), &AppModel::readingChanged, [&] { reads += later->reading() ? 1 : 0; });
    later->start();
    ASSERT_TRUE(waitUntil([&] { return reads == 1 && !later->reading() && later->watcher().isReady(); }));
    EXPECT_TRUE(later->changes().isEmpty()) << later->changes().join(" | ").toStdString();
    EXPECT_TRUE(storedMemory(*later)->names.contains(fir));

    // It comes back: the watcher notices and a quiet read finds the app again, as it was.
    std::filesystem::rename(away, tree.host("/Volumes/Disk"));
    ASSERT_TRUE(waitUntil([&] { return reads == 2 && !later->reading(); }, 15000))
        << "the watcher saw it come";
    EXPECT_TRUE(hasApp(*later, fir));
    EXPECT_TRUE(later->changes().isEmpty()) << later->changes().join(" | ").toStdString();

    // And it is watched again.
    writeApp(tree, "/Volumes/Disk/Pine.app", "com.pine", intelProgram());
    // The third start: one read came at the start, one at the disk's return, and this one for an
    // app written to the disk after that. It shows that the watch on the returned folder was set
    // up anew.
    ASSERT_TRUE(waitUntil([&] { return reads == 3 && !later->reading(); }, 15000));
    EXPECT_EQ(later->changes(), QStringList{"Pine now needs you. Won’t open after macOS 27."});
}

TEST_F(AppModelTest, AnAppIsGoneOnlyWhenNoCopyOfItIsLeft) {
    ASSERT_TRUE(AppModel::realHome());
    // The path uses the real home folder, but the app is written at that path inside the temporary
    // tree, so the user's own Applications folder is not touched.
    const std::string second = *AppModel::realHome() + "/Applications/Alder.app";
    writeApp(tree, "/Applications/Alder.app", "com.alder", intelProgram());
    writeApp(tree, second, "com.alder", intelProgram());
    auto m = model();
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));
    // Not a quiet read, so the change lines are replaced each time and tell only about the step
    // just made.
    auto readAgain = [&] {
        m->read(false);
        return waitUntil([&] { return !m->reading(); });
    };

    const std::filesystem::path first = tree.host("/Applications/Alder.app");
    QTemporaryDir elsewhere;
    const std::filesystem::path kept = std::filesystem::path(elsewhere.path().toStdString()) / "Alder.app";
    std::filesystem::rename(first, kept);
    ASSERT_TRUE(readAgain());
    EXPECT_TRUE(m->changes().isEmpty())
        << "one copy went, the other is still here: " << m->changes().join(" | ").toStdString();
    std::filesystem::rename(kept, first);
    ASSERT_TRUE(readAgain());
    EXPECT_TRUE(m->changes().isEmpty()) << "the copy is back: " << m->changes().join(" | ").toStdString();

    std::filesystem::remove_all(first);
    std::filesystem::remove_all(tree.host(second));
    ASSERT_TRUE(readAgain());
    // Two paths vanished, but they were copies of one app under the id com.alder, so they give one
    // line, not two.
    EXPECT_EQ(m->changes(), QStringList{"Alder is no longer on this Mac."}) << "both copies gone: one line";
}

TEST_F(AppModelTest, AGrantReachedThroughALinkReportsARemoval) {
    writeApp(tree, "/Volumes/Real/Apps/Fir.app", "com.fir", intelProgram());
    tree.folder("/Users/ann");
    // The link's target is a path as seen inside the tree, not on the host, so it has to be
    // resolved against the tree's root.
    std::filesystem::create_directory_symlink("/Volumes/Real/Apps", tree.host("/Users/ann/Apps"));
    auto m = model();
    m->settings().setDataList(SettingsKey::grants, {"/Users/ann/Apps"});
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }));
    ASSERT_TRUE(hasApp(*m, "/Volumes/Real/Apps/Fir.app")) << "the read names it by where it really is";

    std::filesystem::remove_all(tree.host("/Volumes/Real/Apps/Fir.app"));
    m->read(false);
    ASSERT_TRUE(waitUntil([&] { return !m->reading(); }));
    // The grant is stored as /Users/ann/Apps while the app was remembered under
    // /Volumes/Real/Apps. The two paths have no common beginning, so the removal is found only if
    // the link is followed when deciding whether the app's folder was read.
    EXPECT_EQ(m->changes(), QStringList{"Fir is no longer on this Mac."});
    EXPECT_FALSE(storedMemory(*m)->names.contains("/Volumes/Real/Apps/Fir.app")) << "and forgotten";
}

TEST_F(AppModelTest, SettledIsAnnouncedOnlyWhenItChanges) {
    auto m = model({"--print-read"});
    int announced = 0;
    // Connected before start(), so that an announcement made while loading would be counted too.
    QObject::connect(m.get(), &AppModel::settledChanged, [&] { ++announced; });
    m->start();
    EXPECT_EQ(announced, 0) << "nothing stored, nothing loaded";
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value(); }));
    const Entry entry = m->needing().front();
    m->settle(entry, "updated");
    m->settle(entry, "updated");
    // The second call sets the value already there and announces nothing; the same goes for taking
    // the choice back twice, which brings the count to two and not to four.
    EXPECT_EQ(announced, 1);
    m->settle(entry, std::nullopt);
    m->settle(entry, std::nullopt);
    EXPECT_EQ(announced, 2);

    m->settle(entry, "keeping");
    auto again = model();
    int loaded = 0;
    QObject::connect(again.get(), &AppModel::settledChanged, [&] { ++loaded; });
    again->start();
    EXPECT_EQ(loaded, 1) << "loading stored choices is a change";
    EXPECT_EQ(again->settled().at(entry.id), "keeping");
}

// The list's web host: a list and its signature, or a 404 for the signature when there is none.
class ListHost final : public HTTPClient {
  public:
    // List and signature change under one lock, so a get that runs at the same time finds either
    // the old pair or the new one in place.
    void publish(const std::string& json, std::optional<std::string> signature) {
        std::lock_guard guard(lock_);
        json_ = json;
        signature_ = std::move(signature);
    }
    HTTPResult get(const std::string& url, const HeaderFields&) override {
        std::lock_guard guard(lock_);
        if (url == ListUpdate::jsonURL) return HTTPResponse{200, {}, json_};
        if (url == ListUpdate::signatureURL && signature_) return HTTPResponse{200, {}, *signature_};
        return HTTPResponse{404, {}, ""};
    }

  private:
    std::mutex lock_;
    std::string json_;
    std::optional<std::string> signature_;
};

// The change is made before the document is turned into text. A signature made from the returned
// string thus covers the altered list, and a case fails for its own reason rather than for a bad
// signature.
std::string listText(std::int64_t serial, const std::function<void(Json&)>& change = {}) {
    Json doc = liveDocument(serial);
    if (change) change(doc);
    return doc.dump();
}

TEST_F(AppModelTest, PrintListTellsEachRefusal) {
    namespace fsys = std::filesystem;
    // Every case starts from serial 5. Offered lists are measured against it: 7 is newer, 3 is
    // older and refused, and 5 counts as no newer list even when its text differs.
    const std::string inUse = " In use: Version 5, updated 1 Nov, 1 apps, 1 makers.";
    struct Case {
        const char* name;
        std::string json;
        std::optional<std::string> signature;  // none: the test key's signature of the list
        bool noSignature = false;
        bool unstorable = false;
        QString line;
    } cases[] = {
        {"newer",
         listText(7),
         {},
         false,
         false,
         "Took a newer list. In use: Version 7, updated 1 Nov, 1 apps, 1 makers."},
        {"same serial",
         listText(5, [](Json& d) { d["appleLine"] = "Same serial, other bytes."; }),
         {},
         false,
         false,
         QString::fromStdString("No newer list." + inUse)},
        {"another key", listText(7), testSignature("another list"), false, false,
         QString::fromStdString("Found a new list but refused it (not signed by the project's key)." +
                                inUse)},
        {"rolled back",
         listText(3),
         {},
         false,
         false,
         QString::fromStdString("Found a new list but refused it (older than the list in use)." + inUse)},
        {"newer schema",
         listText(7, [](Json& d) { d["schema"] = 2; }),
         {},
         false,
         false,
         QString::fromStdString("Found a new list but refused it (made for a newer program)." + inUse)},
        {"newer program",
         listText(7, [](Json& d) { d["minApp"] = "9.0"; }),
         {},
         false,
         false,
         QString::fromStdString("Found a new list but refused it (made for a newer program)." + inUse)},
        {"no signature",
         listText(7),
         {},
         true,
         false,
         QString::fromStdString("Found a new list but could not download its signature." + inUse)},
        {"cannot be stored",
         listText(7),
         {},
         false,
         true,
         QString::fromStdString("Found a newer list but could not store it (Is a directory)." + inUse)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One folder for each case, so that the serial 7 taken in the first does not become the
        // list in use for the others.
        const fsys::path folder = (config.path() + "/list-" + c.name).toStdString();
        // The list in use: serial 5, stored by an earlier check.
        const std::string stored = listText(5);
        // save returns something that counts as true when it fails, so false is the good outcome.
        ASSERT_FALSE(ListStore(folder).save(stored, testSignature(stored)));

        auto host = std::make_shared<ListHost>();
        // The list's own signature is the default; a case may put another in its place or leave
        // none, which ListHost answers with a 404.
        std::optional<std::string> signature = testSignature(c.json);
        if (c.signature) signature = c.signature;
        if (c.noSignature) signature.reset();
        host->publish(c.json, signature);

        ModelEnvironment env = environment(tree.fs());
        env.client = host;
        env.listFolder = folder;
        env.listKey = testPublicKey();
        // Both belong to the fixture and live through all cases. With quits still at one from the
        // case before, the wait below would end at once.
        printed.clear();
        quits = 0;
        AppModel m(LaunchOptions(QStringList{"ostrelle", "--print-list"}), env);
        ASSERT_EQ(m.known().serial, 5);
        // Done only after the model has loaded the stored list, which needs the real signature
        // file. A folder with something in it then takes that file's place, and the new signature
        // cannot be put there.
        if (c.unstorable) {
            fsys::remove(folder / "known.sig");
            fsys::create_directories(folder / "known.sig" / "inside");
        }
        m.start();
        ASSERT_TRUE(waitUntil([&] { return quits == 1; }));
        ASSERT_EQ(printed.size(), 1);
        EXPECT_EQ(printed[0], c.line);
    }
}

TEST_F(AppModelTest, ARefusedListIsNotedForTheSettingsUntilAListIsTaken) {
    auto host = std::make_shared<ListHost>();
    const std::string list = listText(7);
    host->publish(list, testSignature("another list"));
    ModelEnvironment env = environment(tree.fs());
    env.client = host;
    // The key that belongs to testSignature. With any other key the correctly signed list at the
    // end would be refused as well.
    env.listKey = testPublicKey();
    Date now = 820'000'000.0;
    // Captured by reference, so the test moves the model's clock by changing `now`.
    env.now = [&now] { return now; };
    AppModel m(LaunchOptions(QStringList{"ostrelle"}), env);
    int notes = 0;
    QObject::connect(&m, &AppModel::listNoteChanged, [&] { ++notes; });
    EXPECT_TRUE(m.listNote().isEmpty());

    // The model is not started, so no check is queued and no timer runs: the checks are just the
    // three made by hand.
    m.checkList();
    ASSERT_TRUE(waitUntil([&] { return !m.listNote().isEmpty(); }));
    EXPECT_EQ(m.listNote(), "Found a new list but refused it (not signed by the project's key)");
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(m.known(), Known::bundled()) << "the list in use stays";

    // A check that is not due says nothing new; the note stays.
    now += 3600;
    m.checkList();
    (void)waitUntil([] { return false; }, 300);  // lets the check run and come back
    // Only an hour has passed, too little for a list to be due. The check must neither clear the
    // note nor announce it again, so the count stays at one.
    EXPECT_EQ(m.listNote(), "Found a new list but refused it (not signed by the project's key)");
    EXPECT_EQ(notes, 1);

    // The next day the list is signed with the right key: it is taken and the note goes.
    host->publish(list, testSignature(list));
    now += 86400;
    m.checkList();
    ASSERT_TRUE(waitUntil([&] { return m.known().serial == 7; }));
    EXPECT_TRUE(m.listNote().isEmpty());
    // One signal when the note was set and one when it was cleared; the check that was not due
    // sent none.
    EXPECT_EQ(notes, 2);
}

}  // namespace
}  // namespace ostrelle
