// Models for view tests: offline, with their own settings and list folders, over a temporary Mac tree or the
// built-in demo ("--demo"). Nothing they do reaches the network, the desktop or the real settings.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/model/AppModel.h"
#include "support/AppBundle.h"
#include "support/GatedFileSystem.h"
#include "support/MachOBytes.h"
#include "support/TempTree.h"
#include "support/Waiting.h"

namespace ostrelle::test {

class OfflineHTTPClient final : public HTTPClient {
  public:
    HTTPResult get(const std::string&, const HeaderFields&) override {
        return TransportError{URLError{7, 101}, "Network is unreachable"};
    }
};

class TestModel {
  public:
    // `arguments` are launch options without the program name, for example {"--demo"}.
    explicit TestModel(const QStringList& arguments = {"--demo"}) {
        qputenv("XDG_CONFIG_HOME", (config.path() + "/config").toUtf8());
        ModelEnvironment env;
        env.now = [] { return 820'000'000.0; };  // 2026-12-26 in the program's 2001-based dates
        env.client = std::make_shared<OfflineHTTPClient>();
        env.fileSystem = &tree.fs();
        env.runningIntel = [] { return std::set<std::string>(); };
        env.registerLoginItem = [](bool) { return true; };
        env.askToShowFailedMove = [](trash::MoveFailure) { return false; };
        env.reveal = [](const QString&) {};
        env.print = [](const QString&) {};
        env.quit = [] {};
        env.listFolder = (config.path() + "/list").toStdString();
        env.watchLatency = kWatchLatency;
        env.watchQuietWait = kWatchQuietWait;
        env.appVersion = "1.0";
        environment = env;
        model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"} + arguments), env);
    }

    // Starts the model and waits for its first read (the demo's is immediate); a read that does not end
    // fails the test.
    AppModel& started() {
        model->start();
        if (model->showWelcome()) model->finishWelcome();
        EXPECT_TRUE(waitUntil([&] { return !model->reading() && model->result().has_value(); }, 20000))
            << "the model's first read did not end";
        return *model;
    }

    QTemporaryDir config;
    TempTree tree;
    ModelEnvironment environment;
    std::unique_ptr<AppModel> model;
};

// A model over a Mac with two apps, one native and one Intel-only, not started: nothing is read until a test
// asks.
struct TwoApps : TestModel {
    TwoApps() : TestModel(QStringList{}) {
        writeApp(tree, "/Applications/Native.app", "com.n", armProgram());
        writeApp(tree, "/Applications/Intel.app", "com.i", intelProgram());
    }
};

// A started model over a Mac of three apps, two of them copies of one; its reads stop before the last app
// until the gate opens. The welcome is still showing, so the first read waits for `finishWelcome()`.
struct HeldMac {
    // With `rosettaFolder`, Rosetta's folder is there without its runtime: Rosetta is certainly missing.
    explicit HeldMac(bool rosettaFolder = false) {
        writeApp(mac.tree, "/Applications/Alba.app", "com.alba", armProgram());
        writeApp(mac.tree, "/Applications/Alba copy.app", "com.alba", armProgram());
        writeApp(mac.tree, "/Applications/Zeno.app", "com.zeno", intelProgram());
        if (rosettaFolder) mac.tree.folder("/Library/Apple/usr/libexec/oah");
        mac.environment.fileSystem = &gate;
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        mac.model->start();
    }
    ~HeldMac() {
        gate.release();
        mac.model.reset();
    }
    AppModel& model() { return *mac.model; }

    TestModel mac{QStringList{}};
    GatedFileSystem gate{mac.tree.fs(), "/Applications/Zeno.app"};
};

// A started model over a Mac of one app whose reads stop among the printer drivers, after the app is read,
// until the gate opens. The welcome is still showing, so the first read waits for `finishWelcome()`.
struct HeldAfterOneApp {
    HeldAfterOneApp() {
        writeApp(mac.tree, "/Applications/Alba.app", "com.alba", armProgram());
        mac.tree.file("/Library/Printers/Acme/filter", intelProgram(), 0755);
        mac.environment.fileSystem = &gate;
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        mac.model->start();
    }
    ~HeldAfterOneApp() {
        gate.release();
        mac.model.reset();
    }
    AppModel& model() { return *mac.model; }

    TestModel mac{QStringList{}};
    GatedFileSystem gate{mac.tree.fs(), "/Library/Printers"};
};

}  // namespace ostrelle::test
