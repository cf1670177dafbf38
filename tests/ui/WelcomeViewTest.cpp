// The welcome over a small Mac whose read can be held half-way, over the demo, and over a host that is no
// Mac: its states across the read it starts, the keys it answers and refuses, adding a folder through the
// model's panel, and the Mac disks to pick from, or the word that there is none.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QRadioButton>
#include <QTest>

#include "app/model/MacChoice.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/WelcomeView.h"
#include "engine/platform/HostFacts.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

// The welcome opened over a window, as the main window shows it.
struct Opened {
    explicit Opened(AppModel& model) : view(model, &window) {
        window.resize(1020, 680);
        window.show();
        view.open();
        QCoreApplication::processEvents();
    }
    PaddedButton* first() const {
        for (auto* button : view.findChildren<PaddedButton*>())
            if (button->prominent()) return button;
        return nullptr;
    }
    QString firstTitle() const { return first()->text(); }
    QWidget* card() const { return view.findChild<QWidget*>("readCard"); }
    QString cardText() const { return view.findChild<TextBlock*>("readText")->text(); }
    RollView* roll() const { return view.findChild<RollView*>(); }

    QWidget window;
    WelcomeView view;
};

class WelcomeViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Theme::registerFonts(); }
};

TEST_F(WelcomeViewTest, FollowsTheReadItStartsUntilTheUserGoesOn) {
    test::HeldMac mac;
    AppModel& model = mac.model();
    ASSERT_TRUE(model.showWelcome());
    Opened welcome(model);
    EXPECT_EQ(welcome.view.size(), QSize(900, 620));
    EXPECT_EQ(welcome.view.findChild<QWidget*>("icon")->size(), QSize(64, 64));
    EXPECT_NE(test::buttonNamed(&welcome.view, "Add a folder or disk"), nullptr);

    // Before any read: no card, and Return reads the Mac.
    EXPECT_FALSE(welcome.card()->isVisible());
    EXPECT_EQ(welcome.firstTitle(), "Read this Mac");
    EXPECT_TRUE(welcome.first()->isEnabled());
    test::shotsInDayAndNight(welcome.view, "welcome-before");
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_TRUE(model.reading());

    // During the read: the live count, a mark per app read so far and a slot per app still to read.
    ASSERT_TRUE(test::waitUntil([&] { return model.partial().size() == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(welcome.card()->isVisible());
    EXPECT_EQ(welcome.cardText(), "Reading 2 of 3 apps");
    EXPECT_EQ(welcome.firstTitle(), "Read this Mac");
    EXPECT_FALSE(welcome.first()->isEnabled());
    EXPECT_EQ(welcome.roll()->apps().size(), 2u);
    EXPECT_EQ(welcome.roll()->pending(), 1);
    EXPECT_TRUE(welcome.roll()->addOns().empty());
    test::shotsInDayAndNight(welcome.view, "welcome-reading");
    // The button is disabled and the sheet, not "Add a folder or disk", holds the keys: Return does nothing.
    EXPECT_EQ(welcome.view.focusWidget(), &welcome.view);
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_TRUE(model.showWelcome());

    // Once read: the answer, the whole roll with the add-ons, and the way on.
    mac.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(welcome.cardText(), QString::fromStdString(model.result()->answer));
    EXPECT_EQ(welcome.roll()->apps().size(), 2u) << "one mark per bundle identifier";
    EXPECT_EQ(welcome.roll()->pending(), 0);
    EXPECT_EQ(welcome.roll()->addOns(), model.addOnEntries());
    EXPECT_EQ(welcome.firstTitle(), "Show what it found");
    EXPECT_TRUE(welcome.first()->isEnabled());
    EXPECT_EQ(welcome.view.focusWidget(), welcome.first()) << "the keys are back on the first button";
    test::shotsInDayAndNight(welcome.view, "welcome-read");

    // Its marks cannot be chosen.
    EXPECT_FALSE(welcome.roll()->selectable());
    QTest::mouseClick(welcome.roll(), Qt::LeftButton, {}, welcome.roll()->markRect(0).center().toPoint());
    EXPECT_EQ(model.section(), Pane::overview);
    EXPECT_TRUE(model.focus().isEmpty());

    welcome.first()->click();
    EXPECT_FALSE(model.showWelcome());
    EXPECT_FALSE(welcome.view.isVisible());
    EXPECT_FALSE(model.reading()) << "going on reads nothing more";
}

TEST_F(WelcomeViewTest, StaysOpenUntilTheModelEndsItAndShowsAHeldResultAtOnce) {
    test::TestModel demo{QStringList{"--demo", "--welcome"}};
    AppModel& model = *demo.model;
    model.start();
    ASSERT_TRUE(model.showWelcome());
    Opened welcome(model);

    EXPECT_TRUE(welcome.card()->isVisible());
    EXPECT_EQ(welcome.cardText(), QString::fromStdString(model.result()->answer));
    EXPECT_EQ(welcome.firstTitle(), "Show what it found");
    EXPECT_EQ(welcome.roll()->apps().size(), model.result()->distinctApps().size());
    EXPECT_EQ(welcome.roll()->addOns(), model.addOnEntries());
    test::shotsInDayAndNight(welcome.view, "welcome-demo");

    QTest::keyClick(&welcome.view, Qt::Key_Escape);
    EXPECT_TRUE(welcome.view.isVisible());
    welcome.view.reject();
    EXPECT_TRUE(welcome.view.isVisible());
    EXPECT_FALSE(welcome.view.close());
    EXPECT_TRUE(welcome.view.isVisible());
    EXPECT_TRUE(model.showWelcome());

    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_FALSE(model.showWelcome());
    EXPECT_FALSE(welcome.view.isVisible());
    EXPECT_EQ(welcome.view.result(), QDialog::Accepted);
}

// A Mac with one app in /Applications and one on a disk the user can add, and a panel that answers as told.
struct MacWithADisk {
    explicit MacWithADisk(std::optional<std::vector<std::string>> answer) {
        test::writeApp(mac.tree, "/Applications/Alba.app", "com.alba", test::armProgram());
        test::writeApp(mac.tree, "/Volumes/Disk/Brio.app", "com.brio", test::intelProgram());
        mac.environment.pickFolders = [this, answer](const FolderPanel&) {
            ++panels;
            return answer;
        };
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        mac.model->start();
    }
    ~MacWithADisk() { mac.model.reset(); }

    bool holds(const std::string& path) const {
        const auto& result = mac.model->result();
        return result && std::any_of(result->apps.begin(), result->apps.end(),
                                     [&](const AppItem& item) { return item.record.path == path; });
    }

    test::TestModel mac{QStringList{}};
    int panels = 0;
};

TEST_F(WelcomeViewTest, CancellingTheFolderPanelStartsNothing) {
    MacWithADisk disk(std::nullopt);
    AppModel& model = *disk.mac.model;
    Opened welcome(model);

    test::buttonNamed(&welcome.view, "Add a folder or disk")->click();
    test::pump(50);
    EXPECT_EQ(disk.panels, 1);
    EXPECT_FALSE(model.reading());
    EXPECT_FALSE(model.result());
    EXPECT_TRUE(model.grants().folders().empty());
    EXPECT_FALSE(welcome.card()->isVisible());
    EXPECT_TRUE(model.showWelcome());
}

TEST_F(WelcomeViewTest, ReturnPressesTheButtonWithTheKeysAndAReaderHearsTheQuestionAsItsHeading) {
    MacWithADisk disk(std::nullopt);
    AppModel& model = *disk.mac.model;
    Opened welcome(model);

    QWidget* add = test::buttonNamed(&welcome.view, "Add a folder or disk");
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    test::pump(50);
    EXPECT_EQ(disk.panels, 1) << "Return on the second button opens its panel";
    EXPECT_FALSE(model.reading()) << "and does not read";

    QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(&welcome.view);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->text(QAccessible::Name).isEmpty());
    int headings = 0;
    for (TextBlock* block : welcome.view.findChildren<TextBlock*>()) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(block);
        if (face != nullptr && face->role() == QAccessible::Heading) {
            ++headings;
            EXPECT_EQ(face->text(QAccessible::Name), sheet->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(headings, 1) << "the question, and only it, is a heading";
}

TEST_F(WelcomeViewTest, AnAddedDiskIsReadAtOnceAndWatchedFromThenOn) {
    MacWithADisk disk(std::vector<std::string>{"/Volumes/Disk"});
    AppModel& model = *disk.mac.model;
    model.setWatching(true);
    Opened welcome(model);

    test::buttonNamed(&welcome.view, "Add a folder or disk")->click();
    EXPECT_EQ(disk.panels, 1);
    EXPECT_TRUE(model.reading());
    EXPECT_FALSE(welcome.first()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading() && model.result(); }, 10000));
    EXPECT_TRUE(disk.holds("/Applications/Alba.app"));
    EXPECT_TRUE(disk.holds("/Volumes/Disk/Brio.app"));
    EXPECT_EQ(model.grants().folders(), std::vector<std::string>{"/Volumes/Disk"});
    QCoreApplication::processEvents();
    EXPECT_EQ(welcome.firstTitle(), "Show what it found");

    // The watching was started again over the new disk: once its folders are watched (they are set up off the
    // main thread, and a loaded machine can take a while), an app copied onto it brings a quiet read.
    ASSERT_TRUE(test::waitUntil([&] { return model.watcher().isReady(); }, 10000));
    test::writeApp(disk.mac.tree, "/Volumes/Disk/Cedra.app", "com.cedra", test::armProgram());
    EXPECT_TRUE(test::waitUntil([&] { return disk.holds("/Volumes/Disk/Cedra.app"); }, 15000));
}

// A model over a host that is no Mac, with the Macs found as `mac` says; picking one makes it the tree the
// whole program reads, as at a real start.
struct NoMacHere {
    explicit NoMacHere(macdisks::Choice::Kind kind) {
        test::writeApp(harbour, "/Applications/Harbour.app", "com.harbour", test::armProgram());
        test::writeApp(copper, "/Applications/Copper.app", "com.copper", test::intelProgram());
        if (kind == macdisks::Choice::Kind::several)
            found = {{harbour.host("/").string(), std::nullopt, "Harbour HD · macOS 14.5"},
                     {copper.host("/").string(), "/Users/ann", "Copper HD · ann"}};
        mac.environment.mac = {kind, std::nullopt, found};
        mac.environment.useMac = [](const macdisks::Mac& picked) {
            macdisks::use(picked);
            return &FileSystem::standard();
        };
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        mac.model->start();
    }
    ~NoMacHere() {
        mac.model.reset();
        macdisks::use({"/", host::findRealHome(), ""});  // back to this host, for the tests after this one
    }

    test::TestModel mac{QStringList{}};
    test::TempTree harbour, copper;
    std::vector<macdisks::Mac> found;
};

TEST_F(WelcomeViewTest, OffersTheMacsFoundAndReadsThePickedOneEverywhere) {
    NoMacHere here(macdisks::Choice::Kind::several);
    AppModel& model = *here.mac.model;
    ASSERT_TRUE(model.showWelcome());
    Opened welcome(model);
    auto* choice = welcome.view.findChild<QWidget*>("macChoice");
    const auto macs = choice->findChildren<QRadioButton*>();
    ASSERT_EQ(macs.size(), 2);
    EXPECT_TRUE(choice->isVisible());
    EXPECT_EQ(macs[0]->text(), "Harbour HD · macOS 14.5");
    EXPECT_EQ(macs[1]->text(), "Copper HD · ann");
    EXPECT_FALSE(macs[0]->isChecked() || macs[1]->isChecked());
    EXPECT_FALSE(welcome.view.findChild<QWidget*>("noMacDisk")->isVisible());
    EXPECT_FALSE(welcome.first()->isEnabled()) << "nothing to read before a Mac is picked";
    EXPECT_EQ(welcome.view.focusWidget(), macs[0]) << "the keys start at the choice";
    test::shotsInDayAndNight(welcome.view, "welcome-choose");
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_FALSE(model.reading());

    macs[1]->click();
    EXPECT_TRUE(macs[1]->isChecked());
    EXPECT_EQ(model.mac().mac, here.found[1]);
    EXPECT_TRUE(welcome.first()->isEnabled());
    // Every place that finds a Mac path on this host finds it in the picked Mac.
    EXPECT_EQ(FileSystem::standard().hostRoot(), here.found[1].root);
    EXPECT_EQ(AppModel::realHome(), "/Users/ann");
    QString revealed;
    const auto desktop = workspace::setHandlers({{}, [&](const QString& host) { revealed = host; }, {}});
    workspace::reveal("/Applications/Copper.app");
    workspace::setHandlers(desktop);
    EXPECT_EQ(revealed.toStdString(), here.copper.host("/Applications/Copper.app").string());

    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_TRUE(model.reading());
    EXPECT_FALSE(choice->isEnabled()) << "the Mac read stays while it is read";
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading() && model.result(); }, 10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(model.result()->apps.size(), 1u);
    EXPECT_EQ(model.result()->apps[0].record.name, "Copper");
    EXPECT_FALSE(choice->isEnabled());
    EXPECT_TRUE(macs[1]->isChecked());
    EXPECT_EQ(welcome.firstTitle(), "Show what it found");
}

TEST_F(WelcomeViewTest, AReadOfOneAppCountsItInTheSingular) {
    test::HeldAfterOneApp mac;
    AppModel& model = mac.model();
    Opened welcome(model);
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return model.progress().done == 1; }, 10000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.reading());
    EXPECT_EQ(welcome.cardText(), "Reading 1 of 1 app");
}

TEST_F(WelcomeViewTest, SaysWhenNoMacDiskWasFoundAndHowToPointAtOne) {
    NoMacHere here(macdisks::Choice::Kind::none);
    AppModel& model = *here.mac.model;
    ASSERT_TRUE(model.showWelcome());
    Opened welcome(model);
    auto* note = welcome.view.findChild<TextBlock*>("noMacDisk");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), noMacDiskFound());
    EXPECT_TRUE(note->text().contains("OSTRELLE_MAC_ROOT"));
    EXPECT_FALSE(welcome.view.findChild<QWidget*>("macChoice")->isVisible());
    EXPECT_FALSE(welcome.first()->isEnabled());
    EXPECT_TRUE(test::buttonNamed(&welcome.view, "Add a folder or disk")->isEnabled());
    test::shotsInDayAndNight(welcome.view, "welcome-no-mac");
    QTest::keyClick(&welcome.view, Qt::Key_Return);
    EXPECT_FALSE(model.reading());
}

}  // namespace
}  // namespace ostrelle
