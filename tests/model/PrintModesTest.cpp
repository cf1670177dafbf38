// The built program's print modes, end to end, on the sample Mac tree and with no network; and that without
// one it runs as a windowed program.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Printing.h"
#include "app/model/MacChoice.h"
#include "app/model/Settings.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "engine/RatingMoment.h"
#include "engine/platform/HostFacts.h"
#include "support/AppBundle.h"
#include "support/MachOBytes.h"
#include "support/TempTree.h"

namespace {

using ostrelle::Known;

struct Output {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Output runProgram(const QStringList& arguments, const QProcessEnvironment& env, int milliseconds = 60000) {
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(OSTRELLE_PROGRAM, arguments);
    if (!program.waitForFinished(milliseconds)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    Output run;
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.lines = QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(program.readAllStandardError());
    return run;
}

class PrintModes : public ::testing::Test {
  protected:
    void SetUp() override {
        env.insert("XDG_CONFIG_HOME", folder.path() + "/config");
        env.insert("XDG_DATA_HOME", folder.path() + "/data");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
    }
    QTemporaryDir folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(PrintModes, PrintReadOfTheSampleTree) {
    const QString tree = folder.path() + "/mac";
    ASSERT_EQ(
        QProcess::execute("bash", {QString(OSTRELLE_FIXTURES) + "/../../scripts/make-sample-tree", tree}), 0);
    env.insert("OSTRELLE_MAC_ROOT", tree);
    env.insert("OSTRELLE_MAC_HOME", "/Users/sample");
    env.insert("OSTRELLE_MAC_ARCH", "arm64");
    Output run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 6);
    run.lines[1].replace(QRegularExpression(" · [0-9]+\\.[0-9] s · "), " · T s · ");
    EXPECT_EQ(run.lines,
              (QStringList{
                  "Four things need you before macOS 28. Apps that run natively, with nothing that stops "
                  "after macOS 27: 2 of 5.",
                  "apps 5 · add-ons 2 · need you 4 · copy groups 1 · T s · [\"native\": 2, \"partsStop\": 1, "
                  "\"wontOpen\": 1, \"game\": 1]",
                  "needs you: Cinder · WON’T OPEN AFTER macOS 27",
                  "needs you: Dune · ONE PART WON’T RUN AFTER macOS 27",
                  "needs you: Ember Quest · GAME: MAY NOT RUN AFTER macOS 27",
                  "needs you: Sample Inkjet · WON’T PRINT AFTER macOS 27",
              }));
}

// A Mac root that is not there, or holds no Applications folder, is not a Mac that needs nothing: the read
// fails with a message on standard error and prints nothing.
TEST_F(PrintModes, PrintReadWithoutAMacFails) {
    const QString empty = folder.path() + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty + "/Library"));
    struct Case {
        QString root, says;
    } cases[] = {
        {folder.path() + "/misspelt", "does not exist"},
        {empty, "holds no Applications folder"},
    };
    for (const auto& c : cases) {
        env.insert("OSTRELLE_MAC_ROOT", c.root);
        env.insert("OSTRELLE_MAC_ARCH", "arm64");
        const Output run = runProgram({"--print-read"}, env);
        EXPECT_NE(run.exitCode, 0) << c.root.toStdString();
        EXPECT_NE(run.exitCode, -1) << "it exits, it does not crash";
        EXPECT_TRUE(run.lines.isEmpty()) << run.lines.join('|').toStdString();
        EXPECT_TRUE(run.errors.startsWith("ostrelle: no Mac to read")) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.root)) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(c.says)) << run.errors.toStdString();
    }

    // An Applications folder with nothing in it is read, and the answer says that nothing was found.
    ASSERT_TRUE(QDir().mkpath(empty + "/Applications"));
    env.insert("OSTRELLE_MAC_ROOT", empty);
    const Output run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.lines.isEmpty());
    EXPECT_EQ(run.lines[0].toStdString(), Known::bundled().answer("nothingFound"));
}

// Without OSTRELLE_MAC_ROOT on a host that is no Mac, the read is of the Mac disk mounted where the desktop
// mounts disks (here a temporary folder stands for this host's "/"); with none, or several and none picked,
// it fails saying so, as for a root that is not there.
TEST_F(PrintModes, WithoutARootPrintReadReadsTheMountedMacDisk) {
    const auto user = ostrelle::host::accountName();
    ASSERT_TRUE(user);
    ostrelle::test::TempTree mounts;
    env.remove("OSTRELLE_MAC_ROOT");
    env.remove("OSTRELLE_MAC_HOME");
    env.insert("OSTRELLE_TEST_MOUNTS", QString::fromStdString(mounts.host("/").string()));
    env.insert("OSTRELLE_MAC_ARCH", "arm64");
    const QString places = QString::fromStdString("/media/" + *user + ", /run/media/" + *user + " or /mnt");

    Output run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(run.errors.startsWith("ostrelle: no Mac disk was found in " + places +
                                      ": mount the Mac’s disk there, or set OSTRELLE_MAC_ROOT"))
        << run.errors.toStdString();

    // One disk, a data volume: its apps and its only user's are read.
    const std::string data = "/run/media/" + *user + "/Macintosh HD - Data";
    ostrelle::test::writeApp(mounts, data + "/Applications/Alder.app", "com.example.alder",
                             ostrelle::test::armProgram());
    ostrelle::test::writeApp(mounts, data + "/Users/ann/Applications/Birch.app", "com.example.birch",
                             ostrelle::test::intelProgram());
    mounts.folder(data + "/Users/Shared");
    run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 3) << run.lines.join('|').toStdString();
    EXPECT_TRUE(run.lines[1].startsWith("apps 2 · ")) << run.lines[1].toStdString();
    EXPECT_TRUE(run.lines[2].startsWith("needs you: Birch · ")) << run.lines[2].toStdString();

    // Two: which one is not for the program to guess.
    ostrelle::test::writeApp(mounts, "/mnt/Old/Applications/Cedar.app", "com.example.cedar",
                             ostrelle::test::intelProgram());
    mounts.folder("/mnt/Old/Users");
    run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(
        run.errors.startsWith("ostrelle: cannot tell which Mac to read, as there are several: "
                              "Macintosh HD - Data (" +
                              QString::fromStdString(mounts.host(data).string()) + "), Old ("))
        << run.errors.toStdString();

    // The one picked in the welcome is read at the next start.
    {
        ostrelle::Settings stored(folder.path() + "/config/Ostrelle/Ostrelle.json");
        ostrelle::rememberPick(stored, {mounts.host("/mnt/Old").string(), std::nullopt, "Old"});
        stored.sync();
    }
    run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.lines.size(), 3) << run.lines.join('|').toStdString();
    EXPECT_TRUE(run.lines[1].startsWith("apps 1 · ")) << run.lines[1].toStdString();
    EXPECT_TRUE(run.lines[2].startsWith("needs you: Cedar · ")) << run.lines[2].toStdString();
}

TEST_F(PrintModes, APipeClosedAfterOneLineEndsTheProgramCleanlyWithEverythingStored) {
    // More than a pipe holds (64 KiB) of "needs you" lines, so the program is still writing when the reader
    // has gone.
    ostrelle::test::TempTree tree;
    const std::string longName(240, 'n');
    for (int i = 0; i < 300; ++i)
        ostrelle::test::writeApp(tree, "/Applications/" + longName + std::to_string(i) + ".app",
                                 "com.example.a" + std::to_string(i), ostrelle::test::intelProgram());
    env.insert("OSTRELLE_MAC_ROOT", QString::fromStdString(tree.host("/").string()));
    env.insert("OSTRELLE_MAC_HOME", "/Users/nobody");
    QProcess shell;
    shell.setProcessEnvironment(env);
    shell.start(
        "bash",
        {"-c",
         QString("'%1' --print-read | head -1; echo \"status ${PIPESTATUS[0]}\"").arg(OSTRELLE_PROGRAM)});
    ASSERT_TRUE(shell.waitForFinished(120000));
    const QStringList lines =
        QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0],
              "300 things need you before macOS 28. Apps that run natively, with nothing that stops after "
              "macOS 27: 0 of 300.");
    EXPECT_EQ(lines[1], "status 0") << "not killed by the broken pipe";

    ostrelle::Settings stored(folder.path() + "/config/Ostrelle/Ostrelle.json");
    const auto memory = stored.data(ostrelle::SettingsKey::lastRead);
    ASSERT_TRUE(memory) << "the memory of the read is stored";
    EXPECT_EQ(
        ostrelle::decode<ostrelle::ReadMemory>(ostrelle::Json::parse(memory->toStdString()))->names.size(),
        300u);
    const auto rating = stored.data(ostrelle::SettingsKey::ratingMoment);
    ASSERT_TRUE(rating) << "a print mode makes the rating record as a windowed start does";
    const auto moment = ostrelle::RatingMoment::decode(rating->toStdString());
    ASSERT_TRUE(moment);
    EXPECT_EQ(moment->goodResults, 0);
}

// A read whose memory cannot be stored still prints, then fails with the cause: the next read would otherwise
// report no change.
TEST_F(PrintModes, PrintReadFailsWhenItsMemoryCannotBeStored) {
    const QString tree = folder.path() + "/mac";
    ASSERT_EQ(
        QProcess::execute("bash", {QString(OSTRELLE_FIXTURES) + "/../../scripts/make-sample-tree", tree}), 0);
    env.insert("OSTRELLE_MAC_ROOT", tree);
    env.insert("OSTRELLE_MAC_HOME", "/Users/sample");
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/config"));
    QFile blocker(folder.path() + "/config/Ostrelle");  // where the settings folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Output run = runProgram({"--print-read"}, env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines.size(), 6) << "the read is printed all the same";
    EXPECT_TRUE(run.errors.contains("the memory of this read cannot be stored")) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("its folder cannot be made")) << run.errors.toStdString();
}

TEST_F(PrintModes, PrintListWithoutANetwork) {
    // Every request goes to a proxy on a closed loopback port, so no host name is ever looked up.
    env.insert("https_proxy", "http://127.0.0.1:9");
    env.insert("HTTPS_PROXY", "http://127.0.0.1:9");
    Output run = runProgram({"--print-list", "--demo"}, env);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith("No newer list (")) << run.lines[0].toStdString();
    const Known& shipped = Known::bundled();
    EXPECT_TRUE(run.lines[0].endsWith(QString("). In use: Built in, %1 apps, %2 makers.")
                                          .arg(shipped.apps.size())
                                          .arg(shipped.vendors.size())))
        << run.lines[0].toStdString();
}

// Help and a mistyped option end the program at once, with or without a display, before it opens a window or
// its settings.
TEST_F(PrintModes, HelpAndUnknownOptionsAnswerWithTheUsageAndTouchNothing) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QString unknown;  // the option the error names; none for help
    };
    const Case cases[] = {
        {{"--help"}, 0, {}},
        {{"--demo", "-h"}, 0, {}},
        {{"--print-reed"}, 2, "--print-reed"},
        {{"--demo", "--shot", "--selct=parts"}, 2, "--selct=parts"},
        {{"--print-list", "extra"}, 2, "extra"},
    };
    for (const bool display : {false, true}) {
        if (display) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("XDG_RUNTIME_DIR", folder.path());
        }
        for (const Case& c : cases) {
            const std::string shown = c.arguments.join(' ').toStdString() + (display ? " (display)" : "");
            const Output run = runProgram(c.arguments, env, 20000);
            EXPECT_EQ(run.exitCode, c.exitCode) << shown;
            const QString usage = c.unknown.isEmpty() ? run.lines.join('\n') : run.errors;
            EXPECT_TRUE(usage.contains("usage: ostrelle [OPTION...]")) << shown;
            EXPECT_TRUE(usage.contains("--print-read")) << shown;
            if (c.unknown.isEmpty()) {
                EXPECT_EQ(run.errors, "") << shown;
            } else {
                EXPECT_TRUE(run.lines.isEmpty()) << shown;
                EXPECT_TRUE(run.errors.startsWith("ostrelle: unknown option \"" + c.unknown + "\"\n"))
                    << shown << ": " << run.errors.toStdString();
            }
            EXPECT_FALSE(QDir(folder.path() + "/config").exists()) << shown;
            EXPECT_FALSE(QDir(folder.path() + "/data").exists()) << shown;
        }
    }
}

TEST_F(PrintModes, WithoutAPrintModeTheProgramRunsItsWindowsUntilItIsTold) {
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", folder.path());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(OSTRELLE_PROGRAM, {"--demo", "--shot"});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_FALSE(program.waitForFinished(4000)) << "a windowed run does not end by itself";
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    program.terminate();
    EXPECT_TRUE(program.waitForFinished(10000));
}

}  // namespace
