// The model when this host's "/" is no Mac: no Mac disk found, several to pick from, and the pick remembered
// for later starts. Each Mac disk is a temporary tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/model/AppModel.h"
#include "app/model/MacChoice.h"
#include "engine/platform/HostFacts.h"
#include "support/AppBundle.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "support/ScopedEnv.h"
#include "support/TempTree.h"
#include "support/Waiting.h"

namespace ostrelle {
namespace {

using macdisks::Choice;
using macdisks::Mac;
using namespace test;

class OfflineClient final : public HTTPClient {
  public:
    HTTPResult get(const std::string&, const HeaderFields&) override {
        return TransportError{URLError{7, 101}, "Network is unreachable"};
    }
};

class MacChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", (config.path() + "/config").toUtf8());
        writeApp(hd, "/Applications/Harbour.app", "com.example.harbour", armProgram());
        writeApp(copy, "/Applications/Copper.app", "com.example.copper", intelProgram());
        writeApp(host, "/Stuff/Loose.app", "com.example.loose", armProgram());
    }

    std::unique_ptr<AppModel> model(Choice mac, const QStringList& args = {}) {
        ModelEnvironment env;
        env.now = [] { return 820'000'000.0; };
        env.client = std::make_shared<OfflineClient>();
        env.fileSystem = &host.fs();  // this host's own "/", which is no Mac
        env.print = [](const QString&) {};
        env.quit = [] {};
        env.fail = [this](const QString& message) { failures << message; };
        env.pickFolders = [this](const FolderPanel& panel) {
            panelTrees.push_back(panel.tree);
            return std::optional<std::vector<std::string>>();
        };
        env.useMac = [this](const Mac& mac) -> const FileSystem* {
            used.push_back(mac);
            return mac.root == hdMac.root ? &hd.fs() : &copy.fs();
        };
        env.listFolder = (config.path() + "/list").toStdString();
        env.appVersion = "1.0";
        env.mac = std::move(mac);
        return std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"} + args), env);
    }

    Choice several() const { return {Choice::Kind::several, std::nullopt, {hdMac, annMac, bobMac}}; }

    static std::vector<std::string> appNames(const AppModel& m) {
        std::vector<std::string> names;
        for (const auto& app : m.result()->apps) names.push_back(app.record.name);
        return names;
    }

    QTemporaryDir config;
    TempTree host, hd, copy;
    const Mac hdMac{hd.host("/").string(), std::nullopt, "HD · macOS 14.5"};
    const Mac annMac{copy.host("/").string(), "/Users/ann", "Copy · ann"};
    const Mac bobMac{copy.host("/").string(), "/Users/bob", "Copy · bob"};
    std::vector<Mac> used;
    std::vector<const FileSystem*> panelTrees;
    QStringList failures;
};

TEST_F(MacChoiceTest, WithoutAMacDiskTheWelcomeShowsAndNothingIsReadUntilAFolderIsAdded) {
    auto m = model({Choice::Kind::none, std::nullopt, {}});
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    EXPECT_TRUE(m->showWelcome()) << "the welcome says why there is nothing to read, even when seen before";
    EXPECT_FALSE(m->canRead());
    EXPECT_FALSE(m->canPickMac());
    m->read(false);
    EXPECT_FALSE(m->reading()) << "this host's own \"/\" is not read";

    // A folder added by hand is read.
    m->settings().setDataList(SettingsKey::grants, {"/Stuff"});
    EXPECT_TRUE(m->canRead());
    m->read(false);
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }, 20000));
    EXPECT_EQ(appNames(*m), std::vector<std::string>{"Loose"});

    // The demo reads no Mac, so it has nothing to find.
    auto demo = model({Choice::Kind::none, std::nullopt, {}}, {"--demo"});
    demo->start();
    EXPECT_FALSE(demo->showWelcome());
    EXPECT_TRUE(demo->canRead());
    EXPECT_TRUE(demo->result());
}

TEST_F(MacChoiceTest, PrintReadWithNoMacToReadFailsSayingWhy) {
    struct Case {
        Choice mac;
        QString says;
    } cases[] = {
        {{Choice::Kind::none, std::nullopt, {}}, "no Mac disk was found in "},
        {several(), "cannot tell which Mac to read, as there are several: HD · macOS 14.5 (" +
                        QString::fromStdString(hdMac.root) + "), Copy · ann ("},
    };
    for (const auto& c : cases) {
        failures.clear();
        auto m = model(c.mac, {"--print-read"});
        m->start();
        QCoreApplication::processEvents();
        ASSERT_EQ(failures.size(), 1) << c.says.toStdString();
        EXPECT_TRUE(failures[0].startsWith(c.says)) << failures[0].toStdString();
        EXPECT_TRUE(failures[0].contains("OSTRELLE_MAC_ROOT")) << failures[0].toStdString();
        EXPECT_FALSE(m->reading());
    }
}

TEST_F(MacChoiceTest, SeveralMacsWaitForThePickWhichIsReadAndRemembered) {
    auto m = model(several());
    m->settings().setFlag(SettingsKey::welcomed, true);
    m->start();
    EXPECT_TRUE(m->showWelcome()) << "the welcome offers the Macs";
    EXPECT_FALSE(m->canRead());
    m->read(false);
    EXPECT_FALSE(m->reading());
    ASSERT_TRUE(m->canPickMac());

    int told = 0;
    QObject::connect(m.get(), &AppModel::macChanged, [&] { ++told; });
    m->pickMac(3);  // no such Mac
    EXPECT_TRUE(used.empty());
    m->pickMac(2);
    EXPECT_EQ(used, std::vector<Mac>{bobMac});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(m->mac().kind, Choice::Kind::disk);
    EXPECT_EQ(m->mac().mac, bobMac);
    EXPECT_TRUE(m->canRead());
    const auto remembered = pickedMac(Settings(config.path() + "/config/Ostrelle/Ostrelle.json"));
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->root, copy.host("/").string());
    EXPECT_EQ(remembered->home, "/Users/bob");

    // Picking again before anything is read is allowed.
    m->pickMac(0);
    m->pickMac(1);
    EXPECT_EQ(used, (std::vector<Mac>{bobMac, hdMac, annMac}));

    // The added folders are chosen in the picked Mac, and the read reads it.
    EXPECT_FALSE(m->grants().add(std::string("/Users/ann")));
    EXPECT_EQ(panelTrees, std::vector<const FileSystem*>{&copy.fs()});
    m->read(false);
    ASSERT_TRUE(waitUntil([&] { return m->result().has_value() && !m->reading(); }, 20000));
    EXPECT_EQ(appNames(*m), std::vector<std::string>{"Copper"});

    // Once something was read, the Mac stays.
    EXPECT_FALSE(m->canPickMac());
    m->pickMac(0);
    EXPECT_EQ(used.size(), 3u);
    EXPECT_EQ(m->mac().mac, annMac);
}

TEST_F(MacChoiceTest, TheRememberedPickIsReadAtTheNextStartWhileItIsMounted) {
    const auto user = host::accountName();
    ASSERT_TRUE(user);
    TempTree mounts;
    for (const char* name : {"Alpha", "Beta"}) {
        const std::string disk = "/media/" + *user + "/" + name;
        mounts.folder(disk + "/Applications");
        mounts.folder(disk + "/Users/ann");
    }
    ScopedEnv places("OSTRELLE_TEST_MOUNTS", mounts.host("/").c_str());
    ScopedEnv root("OSTRELLE_MAC_ROOT", nullptr);
    ScopedEnv home("OSTRELLE_MAC_HOME", nullptr);
    Settings settings(config.path() + "/settings.json");

    const Choice first = chooseMacAtStart(&settings);
    ASSERT_EQ(first.kind, Choice::Kind::several);
    ASSERT_EQ(first.found.size(), 2u);
    EXPECT_NE(FileSystem::standard().hostRoot(), first.found[1].root) << "nothing is used before the pick";

    rememberPick(settings, first.found[1]);
    const Choice next = chooseMacAtStart(&settings);
    EXPECT_EQ(next.kind, Choice::Kind::disk);
    EXPECT_EQ(next.mac, first.found[1]);
    EXPECT_EQ(FileSystem::standard().hostRoot(), first.found[1].root);
    EXPECT_EQ(host::realHome(), "/Users/ann");

    // Not mounted any more: the choice is offered again.
    std::filesystem::remove_all(mounts.host("/media/" + *user + "/Beta"));
    mounts.folder("/media/" + *user + "/Gamma/Applications");
    mounts.folder("/media/" + *user + "/Gamma/Users");
    EXPECT_EQ(chooseMacAtStart(&settings).kind, Choice::Kind::several);

    macdisks::use({"/", host::findRealHome(), ""});  // back to this host, for the tests after this one
}

}  // namespace
}  // namespace ostrelle
