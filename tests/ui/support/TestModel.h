// A model for view tests: offline, with its own settings and list folders, over a temporary Mac tree or the
// built-in demo ("--demo"). Nothing it does reaches the network, the desktop or the real settings.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "app/model/AppModel.h"
#include "support/TempTree.h"
#include "tests/model/Waiting.h"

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
        env.askToShowFailedMove = [] { return false; };
        env.reveal = [](const QString&) {};
        env.print = [](const QString&) {};
        env.quit = [] {};
        env.listFolder = (config.path() + "/list").toStdString();
        env.appVersion = "1.0";
        environment = env;
        model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"} + arguments), env);
    }

    // Starts the model and waits for its first read (the demo's is immediate).
    AppModel& started() {
        model->start();
        if (model->showWelcome()) model->finishWelcome();
        waitUntil([&] { return !model->reading() && model->result().has_value(); }, 20000);
        return *model;
    }

    QTemporaryDir config;
    TempTree tree;
    ModelEnvironment environment;
    std::unique_ptr<AppModel> model;
};

}  // namespace ostrelle::test
