// The program `ostrelle-shortcuts`, end to end, on small Mac trees built for each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "app/model/MacChoice.h"
#include "app/model/Settings.h"
#include "engine/platform/HostFacts.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/TempTree.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

using namespace test;
using nlohmann::json;

// What one run of the program gave back. The exit code stays -1 when the program did not finish in
// time or crashed, so a test can tell that from any code the program returns itself, as those lie
// between 0 and 255.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// An app bundle whose main program is `program`; `displayName` sets the name the app shows for itself.
void app(const TempTree& tree, const std::string& path, const std::string& id, const std::string& program,
         const std::string& displayName = {}) {
    // "Main" has to match the file name used for the program below, as this key is what ties the
    // bundle to its main program.
    json plist = {
        {"CFBundleExecutable", "Main"}, {"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}};
    // Both name keys get the same text, so a test that expects the folder's name proves that
    // neither key was used for it.
    if (!displayName.empty()) plist["CFBundleDisplayName"] = plist["CFBundleName"] = displayName;
    writePlist(tree, path + "/Contents/Info.plist", plist);
    tree.file(path + "/Contents/MacOS/Main", program, 0755);
}

// The part of a sentence after the app's name. A test puts the name before it twice, once as the
// label and once as the subject: "Birch: Birch doesn’t need Rosetta, …".
constexpr char kNative[] = "doesn’t need Rosetta, so the end of Rosetta after macOS 27 doesn’t affect it.";
constexpr char kWontOpen[] =
    "is made only for Intel processors. It can run today through Rosetta, Apple’s translation layer, but "
    "won’t "
    "open after macOS 27, when Apple keeps only a part of Rosetta meant for older games.";

// A function rather than a constant like the two above, because here the name stands in the middle
// of the sentence.
std::string cantTell(const std::string& name) {
    return "There’s no way to tell whether " + name +
           " can run on a Mac: its program is missing or couldn’t be read, or it is made only for a "
           "processor "
           "that Macs don’t use.";
}

// Runs the real program as a child process against `tree`, with its settings under `config`. A
// test first fills the tree and changes `env` or `folder`, then calls `run`, which reads both at
// that moment; a change made later counts for the next run.
class Shortcuts : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child looks for its settings and data in this test's own folder, so the settings of
        // whoever runs the tests neither change the answers nor get changed. `settings` below
        // builds its path from the same folder.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_DATA_HOME", config.path() + "/data");
        // The root, the home and the processor are all fixed here, so the answers do not depend on
        // the host. Tests about Intel Macs or mounted disks replace or remove these values before
        // they call `run`.
        env.insert("OSTRELLE_MAC_ROOT", QString::fromStdString(tree.host("/").string()));
        env.insert("OSTRELLE_MAC_HOME", "/Users/ann");
        env.insert("OSTRELLE_MAC_ARCH", "arm64");
        // With no display to connect to, each run shows that the program gives its answer without
        // a graphical session.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
    }

    // Blocks until the program ends and does not run this process's event loop meanwhile;
    // `runServing` is the one to use when the program must talk to a service offered here.
    Result run(const QStringList& arguments, int milliseconds = 60000) {
        QProcess program;
        program.setProcessEnvironment(env);
        if (!folder.isEmpty()) program.setWorkingDirectory(folder);
        program.start(OSTRELLE_SHORTCUTS, arguments);
        // This is false after the time limit and also when the program could not be started.
        // Either way the empty result goes back with exit code -1, and the second wait collects
        // the killed child before `program` is destroyed.
        if (!program.waitForFinished(milliseconds)) {
            program.kill();
            program.waitForFinished();
            return {};
        }
        Result result;
        // After a crash QProcess's exit code means nothing, so it is replaced by -1 and cannot
        // pass for a real answer.
        result.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        result.out = program.readAllStandardOutput().toStdString();
        result.err = program.readAllStandardError().toStdString();
        return result;
    }

    // Lets the event loop run while the program runs, for a service this process offers.
    static bool waitServing(QProcess& program) {
        // Waits on the state rather than with waitForFinished, which would block this thread for
        // the whole run.
        const bool done = test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000);
        // There is no second wait here: the caller's QProcess does not finish its destructor until
        // the killed child has ended.
        if (!done) program.kill();
        return done && program.exitStatus() == QProcess::NormalExit;
    }

    // The counterpart of `run` for tests with a D-Bus service. It does not look at `folder`, so
    // the program starts in the test's own current folder.
    Result runServing(const QStringList& arguments) {
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(OSTRELLE_SHORTCUTS, arguments);
        Result result;
        // A run that was killed or crashed gives the default result, and whatever it had printed
        // until then is dropped.
        if (!waitServing(program)) return result;
        result.exitCode = program.exitCode();
        result.out = program.readAllStandardOutput().toStdString();
        result.err = program.readAllStandardError().toStdString();
        return result;
    }

    // The program's settings file, as the main program would have written it.
    Settings settings() { return Settings(config.path() + "/Ostrelle/Ostrelle.json"); }

    TempTree tree;
    QTemporaryDir config;
    QString folder;  // the program's current folder; the test's own when empty
    // Starts as a copy of the test's own environment, so the child still finds its libraries and
    // PATH; `SetUp` then overrides what matters.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(Shortcuts, AppsThatWontOpenGivesTheAnswerThenOneLinePerDistinctAppThenAddOns) {
    // Names sort so that the add-on would come first if it were not listed after every app.
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    // The same identifier as the copy above, so the two count as one app: Cedar has one line in
    // the answer and adds one to the total.
    app(tree, "/Users/ann/Applications/Cedar.app", "com.example.cedar", intelProgram());  // a second copy
    app(tree, "/Applications/Birch.app", "com.example.birch", armProgram());
    app(tree, "/Applications/Utilities/Dogwood.app", "com.example.dogwood", universalProgram());
    tree.file(
        "/Applications/Utilities/Dogwood.app/Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper",
        intelProgram(), 0755);
    // A driver has no bundle to take a name from; the answer calls it "Acme", after its folder.
    tree.file("/Library/Printers/Acme/filter", intelProgram(), 0755);

    const Result r = run({"apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0);
    // Three things are Cedar, Dogwood's login item and Acme's filter. The three distinct apps are
    // Cedar, Birch and Dogwood, and just Birch counts as running natively with nothing that stops:
    // Dogwood's own program is universal, but its Intel login item takes it out of that count,
    // which gives "1 of 3".
    EXPECT_EQ(r.out,
              "Three things need you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 1 of 3.\n"
              "Cedar: Won’t open after macOS 27.\n"
              "Dogwood: Its login item stops after macOS 27.\n"
              "Acme: Its Intel code stops after macOS 27.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Shortcuts, AppsThatWontOpenWithNothingOrOneThingNeedingYou) {
    app(tree, "/Applications/Birch.app", "com.example.birch", armProgram());
    // With nothing to list, the answer is one line and gives the number of apps read, so that it
    // cannot be taken for an empty search.
    EXPECT_EQ(run({"apps-that-wont-open"}).out, "Nothing needs you before macOS 28 (apps read: 1).\n");

    app(tree, "/Users/ann/Applications/Cedar.app", "com.example.cedar", intelProgram());
    const Result r = run({"apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0);
    // The singular "One thing needs" is checked here; Birch is the native one of the two apps,
    // hence "1 of 2".
    EXPECT_EQ(r.out,
              "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 1 of 2.\n"
              "Cedar: Won’t open after macOS 27.\n");
}

TEST_F(Shortcuts, AppsThatWontOpenOnAnIntelMacNeedsNothing) {
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    // Set after the Intel app is in place: on an Intel Mac the answer is about the Mac as a whole
    // and does not name Cedar, although the app is there to be found.
    env.insert("OSTRELLE_MAC_ARCH", "x86_64");
    EXPECT_EQ(run({"apps-that-wont-open"}).out,
              "This Mac has an Intel processor, and macOS 26 is the last macOS for Intel Macs, so the end of "
              "Rosetta after macOS 27 changes nothing on it.\n");
}

TEST_F(Shortcuts, AppsThatWontOpenReadsGrantedFoldersAndAppleAppsAsTheSettingsSay) {
    // Neither app is found with the default settings: Fir lies outside the usual application
    // folders, and Elm is one of Apple's own. Each of the two settings below brings in one of
    // them.
    app(tree, "/Volumes/Work/Tools/Fir.app", "com.example.fir", intelProgram());
    app(tree, "/System/Applications/Elm.app", "com.apple.elm", intelProgram());
    const std::string without = run({"apps-that-wont-open"}).out;
    // Nothing in the folders read is no all-clear.
    EXPECT_EQ(without,
              "Nothing was found where the program looked: no apps, and no drivers, plug-ins or helpers, so "
              "there is nothing to judge.\n");

    {
        Settings s = settings();
        // A folder that is gone and one that is not absolute are left out; the rest are read in order.
        s.setDataList(SettingsKey::grants, {"/Volumes/Gone", "Volumes/Work/Tools", "/Volumes/Work/Tools"});
        // The values have to be in the file before the next child process starts, as it shares
        // nothing else with this object.
        s.sync();
    }
    // Fir is found through the one usable folder of the three. Elm is still left out, so the total
    // is 1.
    EXPECT_EQ(run({"apps-that-wont-open"}).out,
              "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 0 of 1.\n"
              "Fir: Won’t open after macOS 27.\n");

    {
        Settings s = settings();
        // The folders saved in the block above stay in the file, which is why Fir is listed again
        // beside Elm. The two lines come in the order of the names, not of the folders.
        s.setFlag(SettingsKey::includeApple, true);
        s.sync();
    }
    EXPECT_EQ(run({"apps-that-wont-open"}).out,
              "Two things need you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 0 of 2.\n"
              "Elm: Won’t open after macOS 27.\n"
              "Fir: Won’t open after macOS 27.\n");
}

// Without OSTRELLE_MAC_ROOT the Mac is the disk mounted where the desktop mounts disks (here a temporary
// folder stands for this host's "/"): the only one, or the one picked in the program among several.
TEST_F(Shortcuts, WithoutARootTheMountedMacDiskIsRead) {
    const auto user = host::accountName();
    // The name is needed for the path under /media, and `user` is dereferenced further down, so
    // the test stops here without it.
    ASSERT_TRUE(user);
    TempTree mounts;
    // `SetUp` gave both. With the root gone the program has to look for a disk, and with the home
    // gone it has to find the user's folder on that disk.
    env.remove("OSTRELLE_MAC_ROOT");
    env.remove("OSTRELLE_MAC_HOME");
    env.insert("OSTRELLE_TEST_MOUNTS", QString::fromStdString(mounts.host("/").string()));
    const std::string data = "/media/" + *user + "/Data";
    // Birch goes into `tree`, not into `mounts`, so it lies on no Mac disk and can be reached just
    // by its full path on this host.
    app(tree, "/elsewhere/Birch.app", "com.example.birch", armProgram());
    const std::string birch = tree.host("/elsewhere/Birch.app").string();
    const std::string birchSays = std::string("Birch: Birch ") + kNative + "\n";

    // No Mac disk: nothing to read as a whole, but one app at a path of this host still is.
    Result r = run({"apps-that-wont-open"});
    // Exit code 1 says that there was no one Mac to read. It differs from 2, which the tests below
    // expect for wrong arguments and for a path that is not an app.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ostrelle-shortcuts: no Mac disk was found in /media/" + *user)) << r.err;
    r = run({"is-app-native", QString::fromStdString(birch)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, birchSays);

    // One: a data volume, its only user's home read too.
    mounts.folder(data + "/Applications");
    // Cedar is put in the user's folder and not in /Applications, so finding it proves that the
    // home was worked out from the disk.
    app(mounts, data + "/Users/ann/Applications/Cedar.app", "com.example.cedar", intelProgram());
    r = run({"apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\nCedar: Won’t open after macOS 27.\n")) << r.out;

    // Several and none picked: it cannot tell which Mac to read.
    mounts.folder("/mnt/Other/Applications");
    app(mounts, "/mnt/Other/Applications/Fir.app", "com.example.fir", intelProgram());
    // The version file is what makes this disk show as "Other · macOS 14.5" in the message below,
    // while the data volume, which has none, shows as "Data" alone.
    test::writePlist(mounts, "/mnt/Other/System/Library/CoreServices/SystemVersion.plist",
                     {{"ProductVersion", "14.5"}});
    // A path such as /Applications/Fir.app is one on a Mac, so asking about a single app needs a
    // chosen disk too. The host path of Birch above did not.
    for (const QStringList& verb :
         {QStringList{"apps-that-wont-open"}, QStringList{"is-app-native", "/Applications/Fir.app"}}) {
        r = run(verb);
        EXPECT_EQ(r.exitCode, 1) << verb.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(
            r.err.starts_with("ostrelle-shortcuts: cannot tell which Mac to read, as there are several: "
                              "Data (" +
                              mounts.host(data).string() + "), Other · macOS 14.5 ("))
            << r.err;
    }

    // The Mac picked in the program is read.
    {
        Settings s = settings();
        // The pick is stored with the disk's folder on the host, the same path that the message
        // above shows in brackets.
        rememberPick(s, {mounts.host("/mnt/Other").string(), std::nullopt, "Other"});
        s.sync();
    }
    r = run({"apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\nFir: Won’t open after macOS 27.\n")) << r.out;
    // The same arguments failed a few lines above; now the path is looked up on the picked disk.
    r = run({"is-app-native", "/Applications/Fir.app"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Fir: Fir is made only for Intel processors.")) << r.out;
}

TEST_F(Shortcuts, IsAppNativeNamesTheBundleFolderAndGivesItsSentence) {
    app(tree, "/Applications/Birch.app", "com.example.birch", armProgram());
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    // The bundle claims another name for itself, yet the expected answer says "Plain": the label
    // comes from the folder, which is also what the user typed.
    app(tree, "/Applications/Plain.app", "com.example.plain", universalProgram(), "Fancy Name");
    tree.folder("/Applications/Broken.app");  // no Info.plist: an app that cannot be read
    app(tree, "/Applications/Rock:Roll.app", "com.example.rock", armProgram());  // the Mac shows "Rock/Roll"
    // "Appé" beside a twin whose valid name reads as the escape of the bytes of "é".
    const std::string twin = "/Applications/App\uFFFD\U000E00C3\uFFFD\U000E00A9.app";
    // One twin is native and the other is Intel, so mixing them up would show as the wrong
    // sentence. The UTF-8 bytes of "é" are C3 and A9, which the twin's name carries in U+E00C3 and
    // U+E00A9. Its two real U+FFFD take three bytes each, hence the six replacement characters in
    // the expected text.
    app(tree, "/Applications/App\u00E9.app", "com.example.native", armProgram());
    app(tree, twin, "com.example.twin", intelProgram());
    const std::string cedar = std::string("Cedar: Cedar ") + kWontOpen;

    // `expected` has no line end; the loop adds it. The current folder is given for relative
    // paths, which have to be resolved against it.
    struct Case {
        std::string path, expected;
        std::string folder = {};  // the current folder, as a Mac path; outside the tree when empty
    };
    const std::string host = tree.host("/").string();
    // Cedar is reached by many spellings, with a trailing slash, "/.", "Contents/..", a host path
    // and relative ones, and each must end at the same name and sentence. An empty path is given
    // as an argument, so it gets a sentence and exit code 0 rather than the usage text.
    const std::vector<Case> cases = {
        {"/Applications/Birch.app", std::string("Birch: Birch ") + kNative},
        {"/Applications/Cedar.app/", cedar},
        {"/Applications/Cedar.app/.", cedar},
        {"/Applications/Cedar.app/Contents/..", cedar},
        {"/Applications/Plain.app", std::string("Plain: Plain ") + kNative},
        {"/Applications/Broken.app", "Broken: " + cantTell("Broken")},
        {"/Applications/Rock:Roll.app", std::string("Rock/Roll: Rock/Roll ") + kNative},
        {"/Applications/App\u00E9.app", std::string("App\u00E9: App\u00E9 ") + kNative},
        // Shown with a U+FFFD for each byte of its escaped U+FFFD.
        {twin,
         std::string("App\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD: App\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD ") +
             kWontOpen},
        {host + "/Applications/Cedar.app", cedar},  // a host path inside the Mac tree
        {"Cedar.app", cedar, "/Applications"},      // relative to the current folder inside the tree
        {"../Applications/Cedar.app", cedar, "/Users"},
        {".", cedar, "/Applications/Cedar.app"},
        {"", "Ostrelle couldn’t read that app."},
    };
    // No app in this test lies under /Users, so the folder has to be made: it is the current
    // folder of one case, and the program could not start in a folder that is missing.
    tree.folder("/Users");
    for (const auto& c : cases) {
        // A null string leaves the working directory unset in `run`, so those cases start outside
        // the tree.
        folder = c.folder.empty() ? QString() : QString::fromStdString(tree.host(c.folder).string());
        const Result r = run({"is-app-native", QString::fromStdString(c.path)});
        EXPECT_EQ(r.exitCode, 0) << c.path;
        EXPECT_EQ(r.out, c.expected + "\n") << c.path;
        EXPECT_EQ(r.err, "") << c.path;
    }
}

TEST_F(Shortcuts, IsAppNativeRefusesWhatIsNotAnApp) {
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    tree.file("/Users/ann/notes.txt", "hello");
    // The name ends in ".app" but it is a plain file, so the ending alone must not be enough.
    tree.file("/Users/ann/Fake.app", "a file, not a bundle");
    struct Case {
        std::string path, says;
        std::string folder = {};
    };
    // The messages quote the path as it was typed: the relative "Missing.app" is not expanded to
    // /Applications/Missing.app.
    const std::vector<Case> cases = {
        {"/etc", "there is no app at /etc"},
        {"/Applications", "/Applications is not an app"},
        {"/Applications/Missing.app", "there is no app at /Applications/Missing.app"},
        {"/Users/ann/notes.txt", "/Users/ann/notes.txt is not an app"},
        {"/Users/ann/Fake.app", "/Users/ann/Fake.app is not an app"},
        {"Missing.app", "there is no app at Missing.app", "/Applications"},
        {"Cedar.app", "Cedar.app is not inside the Mac tree at"},  // the current folder is outside the tree
    };
    for (const auto& c : cases) {
        // Unlike in the test above, an empty folder here means the settings folder. It is known to
        // lie outside the tree, which the last case relies on.
        folder = c.folder.empty() ? config.path() : QString::fromStdString(tree.host(c.folder).string());
        const Result r = run({"is-app-native", QString::fromStdString(c.path)});
        EXPECT_EQ(r.exitCode, 2) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        // The search may match at position 0 alone, so this is a test for the start of the text;
        // what follows, such as the place of the tree, is left open.
        EXPECT_EQ(r.err.rfind("ostrelle-shortcuts: " + c.says, 0), 0u) << c.path << ": " << r.err;
        // One line end means one line of explanation, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.path;
    }
}

TEST_F(Shortcuts, ASettingsFileThatIsAFifoGivesTheDefaultsAtOnce) {
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    ASSERT_TRUE(QDir().mkpath(config.path() + "/Ostrelle"));
    const QString fifo = config.path() + "/Ostrelle/Ostrelle.json";
    // Opening a FIFO to read blocks until someone opens it to write, and nobody does here, so a
    // plain open of the settings file would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QStringList& verb :
         {QStringList{"apps-that-wont-open"}, {"is-app-native", "/Applications/Cedar.app"}}) {
        // A shorter limit than usual: a hang ends in exit code -1 after 15 seconds and fails the
        // assertion below.
        const Result r = run(verb, 15000);
        ASSERT_NE(r.exitCode, -1) << verb.join(' ').toStdString() << " did not finish";
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find("Cedar"), std::string::npos) << r.out;
        // The answer about one app needs no settings, so only the other verb opens them.
        if (verb.size() == 1) {
            EXPECT_EQ(r.err, "Ostrelle: " + fifo.toStdString() +
                                 " is not a regular file; the default settings are used.\n");
        }
    }
}

TEST_F(Shortcuts, IsAppNativeOnAnIntelMac) {
    app(tree, "/Applications/Cedar.app", "com.example.cedar", intelProgram());
    env.insert("OSTRELLE_MAC_ARCH", "x86_64");
    const Result r = run({"is-app-native", "/Applications/Cedar.app"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(
        r.out,
        "Cedar: This Mac has an Intel processor, so Cedar’s Intel code runs here without Rosetta. macOS 26 "
        "is the last macOS for Intel Macs, so the end of Rosetta changes nothing for it on this Mac.\n");
}

TEST_F(Shortcuts, WrongVerbsAndMissingPathsAreUsageErrors) {
    // The options count by place as well as by name: "--notify" goes before the verb, and it needs
    // a verb after it, so "--notify --help" is wrong too.
    const std::vector<QStringList> cases = {
        {},
        {"frobnicate"},
        {"is-app-native"},
        {"apps-that-wont-open", "extra"},
        {"is-app-native", "/Applications/A.app", "/Applications/B.app"},
        {"--verbose", "apps-that-wont-open"},
        {"apps-that-wont-open", "--notify"},
        {"--notify", "--help"},
    };
    for (const auto& arguments : cases) {
        const Result r = run(arguments);
        const std::string shown = arguments.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // The usage text comes first on the error output, and standard output stays empty, so a
        // script never takes it for an answer.
        EXPECT_EQ(r.err.rfind("usage: ostrelle-shortcuts", 0), 0u) << shown;
    }
    // Asked for, the usage goes to standard output and the program ends well, having opened no settings.
    const Result help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ostrelle-shortcuts", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    // Opening the settings could have made their folder, so its absence is the trace that is
    // looked for.
    EXPECT_FALSE(QDir(config.path() + "/Ostrelle").exists());
}

// A stand-in for the desktop's notification service on a private session bus, which it starts. Qt calls
// `handleMessage` on its D-Bus thread, so what it shares with the test is kept under a lock.
class FakeNotifications final : public QDBusVirtualObject {
  public:
    FakeNotifications() {
        // The bus listens on a socket in its own temporary folder, apart from the desktop's real
        // one. It stays in the foreground so that it remains this QProcess's child and `kill` ends
        // it, and it prints its address to standard output, where the next line reads it.
        bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                   "--address=unix:path=" + dir_.path() + "/bus"});
        // The address stays empty if the bus does not report within ten seconds; tests must check
        // that before they use it. The trim removes the line end.
        if (bus_.waitForReadyRead(10000)) address = QString::fromUtf8(bus_.readLine()).trimmed();
    }
    ~FakeNotifications() override {
        // Unregistered first: the connection is closed on Qt's D-Bus thread after this object is gone, and
        // must not find it still registered there.
        if (offered_) {
            // Looks up the connection that `offer` opened, by its name in this process; it opens
            // no new one.
            QDBusConnection connection(kName);
            connection.unregisterObject(kPath);
            connection.unregisterService(kService);
        }
        QDBusConnection::disconnectFromBus(kName);
        bus_.kill();
        bus_.waitForFinished();
    }

    // Offers the service on the bus; without it the bus answers that nobody has the name.
    bool offer() {
        QDBusConnection connection = QDBusConnection::connectToBus(address, kName);
        // The name is claimed first, and the object is registered just when that worked.
        offered_ = connection.registerService(kService) && connection.registerVirtualObject(kPath, this);
        return offered_;
    }

    // Counts from the next question about capabilities on, so a test can change the service
    // between two runs.
    void addCapability(const QString& capability) {
        std::lock_guard lock(mutex_);
        capabilities_ << capability;
    }

    // The arguments of each notification shown so far.
    std::vector<QVariantList> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex_);
        if (message.member() == "GetCapabilities") {
            connection.send(message.createReply(QVariant(capabilities_)));
        } else if (message.member() == "Notify") {
            shown_.push_back(message.arguments());
            // The protocol wants an unsigned 32-bit id in the reply, so the suffix matters: a
            // plain 7 would be sent as a signed number. The value itself is not checked.
            connection.send(message.createReply(QVariant::fromValue(7u)));
        } else {
            return false;
        }
        return true;
    }

    QString address;

  private:
    // Qt's name for the connection inside this process, not a name on the bus. It is the same for
    // every object of this class, so two must not live at once.
    static constexpr char kName[] = "fake";
    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";
    // Declared before `bus_`, so it is destroyed after it and the socket's folder outlives the
    // bus.
    QTemporaryDir dir_;
    QProcess bus_;
    bool offered_ = false;
    std::mutex mutex_;
    QStringList capabilities_{"body"};  // under `mutex_`
    std::vector<QVariantList> shown_;   // under `mutex_`
};

TEST_F(Shortcuts, TheDesktopActionShowsItsAnswerAsANotification) {
    // The "&" is there for the check further down: it has to be escaped for a service that reads
    // markup and left alone for one that does not.
    app(tree, "/Applications/Fir & Co.app", "com.example.fir", intelProgram());
    FakeNotifications notifications;
    ASSERT_FALSE(notifications.address.isEmpty()) << "dbus-daemon did not start";
    env.insert("DBUS_SESSION_BUS_ADDRESS", notifications.address);
    // Kept without the final line end: the printed form adds one, and the notification's body has
    // none.
    const std::string answer =
        "One thing needs you before macOS 28. Apps that run natively, with nothing that stops after "
        "macOS 27: 0 of 1.\n"
        "Fir & Co: Won’t open after macOS 27.";

    // Nobody offers the service yet: the answer is printed, and that is said.
    Result r = runServing({"--notify", "apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, answer + "\n");
    EXPECT_NE(r.err.find("no desktop notification service answered"), std::string::npos) << r.err;

    ASSERT_TRUE(notifications.offer());
    r = runServing({"--notify", "apps-that-wont-open"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "") << "shown, not printed";
    notifications.addCapability("body-markup");
    r = runServing({"--notify", "is-app-native", "/Applications/Fir & Co.app"});
    EXPECT_EQ(r.exitCode, 0);
    const std::vector<QVariantList> shown = notifications.shown();
    // Two, not three: the first run came before `offer` and reached nobody.
    ASSERT_EQ(shown.size(), 2u);
    const QVariantList& first = shown[0];
    // Notify takes eight arguments. Number 0 is the program's name, 3 the title and 4 the body.
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "Ostrelle");
    EXPECT_EQ(first[3].toString(), QString::fromUtf8("Which apps won’t open after macOS 27?"));
    // This one was sent while the service offered just "body", so the text has its plain "&".
    EXPECT_EQ(first[4].toString().toStdString(), answer);
    EXPECT_EQ(shown[1][3].toString(), "Is this app native?");
    EXPECT_TRUE(shown[1][4].toString().startsWith("Fir &amp; Co: Fir &amp; Co "))
        << "escaped for a service that reads markup";

    // Without "--notify" the answer is printed, for scripts.
    EXPECT_EQ(run({"apps-that-wont-open"}).out, answer + "\n");
    EXPECT_EQ(notifications.shown().size(), shown.size());
}

TEST_F(Shortcuts, TheDesktopActionPrintsToATerminal) {
    app(tree, "/Applications/Fir.app", "com.example.fir", intelProgram());
    FakeNotifications notifications;
    ASSERT_FALSE(notifications.address.isEmpty()) << "dbus-daemon did not start";
    // The service is there and would answer, so if nothing is shown, the terminal is the reason.
    ASSERT_TRUE(notifications.offer());
    env.insert("DBUS_SESSION_BUS_ADDRESS", notifications.address);

    // Without O_NOCTTY the new terminal could become the controlling terminal of the test process.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    // The other end can be opened only after it has been granted and unlocked, so both calls come
    // before its name is given to the child.
    ASSERT_EQ(::unlockpt(terminal), 0);
    QProcess program;
    program.setProcessEnvironment(env);
    // The child's standard output is the terminal's far end, and what it prints is read back from
    // `terminal`.
    program.setStandardOutputFile(QString::fromLocal8Bit(::ptsname(terminal)));
    program.start(OSTRELLE_SHORTCUTS, {"--notify", "apps-that-wont-open"});
    ASSERT_TRUE(waitServing(program));
    EXPECT_EQ(program.exitCode(), 0);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    char buffer[4096];
    // Reads until nothing is left. Once the child has closed its end, the read fails or would
    // block, and either one ends the loop because the descriptor no longer waits.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    ::close(terminal);
    // Searched for rather than compared whole, since a terminal turns each "\n" into "\r\n" on the
    // way.
    EXPECT_NE(shown.find("Fir: Won’t open after macOS 27."), std::string::npos) << shown;
    EXPECT_TRUE(notifications.shown().empty());
}

}  // namespace
}  // namespace ostrelle
