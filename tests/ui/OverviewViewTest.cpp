// The overview against the demo, small Mac trees and a read held half-way: its answer, the Rosetta sentence,
// the changes card, the roll's marks and slots, and when the crossing shows.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "app/ui/look/Theme.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/OverviewView.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

void app(const test::TempTree& tree, const std::string& path, const std::string& id,
         const std::string& program) {
    test::writePlist(
        tree, path + "/Contents/Info.plist",
        {{"CFBundleExecutable", "Main"}, {"CFBundleIdentifier", id}, {"CFBundleShortVersionString", "1.0"}});
    tree.file(path + "/Contents/MacOS/Main", program, 0755);
}

// Holds every look inside one bundle until released, so that a read stops after the apps before it.
class GatedFileSystem final : public FileSystem {
  public:
    GatedFileSystem(const FileSystem& inner, std::string held)
        : inner_(inner), held_(std::move(held) + "/") {}
    void hold() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

    std::unique_ptr<OpenFile> open(std::string_view p) const override {
        wait(p);
        return inner_.open(p);
    }
    std::optional<FileInfo> info(std::string_view p) const override {
        wait(p);
        return inner_.info(p);
    }
    bool isReadable(std::string_view p) const override {
        wait(p);
        return inner_.isReadable(p);
    }
    std::optional<std::vector<DirEntry>> list(std::string_view p) const override {
        wait(p);
        return inner_.list(p);
    }
    void walk(std::string_view p, const std::function<void(const WalkEntry&)>& v) const override {
        wait(p);
        inner_.walk(p, v);
    }
    bool exists(std::string_view p) const override { return inner_.exists(p); }
    std::optional<std::string> readLink(std::string_view p) const override { return inner_.readLink(p); }
    std::string resolve(std::string_view p) const override { return inner_.resolve(p); }
    std::string hostRoot() const override { return inner_.hostRoot(); }
    std::string hostPath(std::string_view p) const override { return inner_.hostPath(p); }

  private:
    void wait(std::string_view p) const {
        if (!p.starts_with(held_)) return;
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

    const FileSystem& inner_;
    std::string held_;
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool open_ = false;
};

// A Mac of three apps, two of them copies of one, and Rosetta's folder without its runtime; its reads stop
// before the last app until the gate opens.
struct HeldMac {
    HeldMac() {
        app(mac.tree, "/Applications/Alba.app", "com.alba", test::armProgram());
        app(mac.tree, "/Applications/Alba copy.app", "com.alba", test::armProgram());
        app(mac.tree, "/Applications/Zeno.app", "com.zeno", test::intelProgram());
        mac.tree.folder("/Library/Apple/usr/libexec/oah");
        mac.environment.fileSystem = &gate;
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        mac.model->start();
    }
    ~HeldMac() {
        gate.release();
        mac.model.reset();
    }
    AppModel& model() { return *mac.model; }

    test::TestModel mac{QStringList{}};
    GatedFileSystem gate{mac.tree.fs(), "/Applications/Zeno.app"};
};

// Saves the view in day and night when screenshots are asked for.
void shots(QWidget& view, const QString& name) {
    if (qEnvironmentVariableIsEmpty("OSTRELLE_SHOTS")) return;
    test::pump(700);  // the roll's rise
    const Look before = Appearance::current().look();
    for (bool dark : {false, true}) {
        Appearance::current().setLook({dark, false});
        test::shot(view, name + (dark ? "-night" : "-day"));
    }
    Appearance::current().setLook(before);
}

struct Shown {
    const TextBlock* answer;
    const TextBlock* rosetta;
    const RollView* roll;
    const CrossingView* crossing;
    const ChangesCard* changes;
};

Shown parts(const OverviewView& view) {
    return {view.findChild<TextBlock*>("answer"), view.findChild<TextBlock*>("rosetta"),
            view.findChild<RollView*>(), view.findChild<CrossingView*>(), view.findChild<ChangesCard*>()};
}

class OverviewViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { Theme::registerFonts(); }
};

TEST_F(OverviewViewTest, TheDemoShowsItsAnswerChangesRollAndCrossing) {
    test::TestModel demo;
    AppModel& model = demo.started();
    OverviewView view(model);
    view.resize(800, 1500);
    view.show();
    QCoreApplication::processEvents();
    const Shown shown = parts(view);

    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    EXPECT_FALSE(shown.answer->text().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<TextBlock*>(shown.answer))->role(),
              QAccessible::Heading);
    EXPECT_FALSE(shown.rosetta->isVisible()) << "the demo Mac has Rosetta";
    EXPECT_TRUE(shown.changes->isVisible());
    EXPECT_EQ(shown.changes->lines(), model.changes());

    const auto distinct = model.result()->distinctApps();
    ASSERT_LT(distinct.size(), model.result()->apps.size()) << "the demo holds copies";
    ASSERT_EQ(shown.roll->apps().size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i)
        EXPECT_EQ(shown.roll->apps()[i].id.toStdString(), distinct[i].record.path);
    EXPECT_EQ(shown.roll->addOns(), model.addOnEntries());
    EXPECT_FALSE(shown.roll->addOns().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_TRUE(shown.crossing->isVisible());
    shots(view, "overview-demo");

    // Choosing an add-on's mark opens its section with it focused.
    const int printer =
        static_cast<int>(std::find_if(shown.roll->addOns().begin(), shown.roll->addOns().end(),
                                      [](const Entry& e) { return e.addOn->kind == AddOnKind::printer; }) -
                         shown.roll->addOns().begin());
    ASSERT_LT(printer, static_cast<int>(shown.roll->addOns().size()));
    const Entry chosen = shown.roll->addOns()[printer];
    const QRectF mark = shown.roll->markRect(static_cast<int>(distinct.size()) + printer);
    QTest::mouseClick(const_cast<RollView*>(shown.roll), Qt::LeftButton, {}, mark.center().toPoint());
    EXPECT_EQ(model.section(), Pane::printers);
    EXPECT_EQ(model.focus(), chosen.id);
}

TEST_F(OverviewViewTest, AnEmptyMacHasItsAnswerAnEmptyRollAndOnlyTheNativeLane) {
    test::TestModel empty{QStringList{}};
    AppModel& model = empty.started();
    OverviewView view(model);
    view.resize(800, 900);
    view.show();
    QCoreApplication::processEvents();
    const Shown shown = parts(view);

    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    EXPECT_NE(shown.answer->text(), "Reading your apps.");
    EXPECT_FALSE(shown.rosetta->isVisible()) << "without Rosetta's folder its state is undetermined";
    EXPECT_FALSE(shown.changes->isVisible());
    EXPECT_TRUE(shown.roll->apps().empty());
    EXPECT_TRUE(shown.roll->addOns().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_TRUE(shown.crossing->isVisible());
    EXPECT_EQ(shown.crossing->rows().size(), 1u);
    shots(view, "overview-empty");
}

TEST_F(OverviewViewTest, TheRosettaSentenceShowsOnlyWhenRosettaIsCertainlyMissing) {
    const struct {
        bool folder, runtime, shown;
    } cases[] = {
        {false, false, false},  // undetermined
        {true, false, true},    // not installed
        {true, true, false},    // installed
    };
    for (const auto& c : cases) {
        test::TestModel mac{QStringList{}};
        if (c.folder) mac.tree.folder("/Library/Apple/usr/libexec/oah");
        if (c.runtime) mac.tree.file(std::string(RosettaStatus::runtimePath), test::armProgram());
        AppModel& model = mac.started();
        OverviewView view(model);
        view.show();
        const TextBlock* rosetta = parts(view).rosetta;
        EXPECT_EQ(rosetta->isVisible(), c.shown) << c.folder << c.runtime;
        EXPECT_EQ(OverviewView::rosettaLine(model).has_value(), c.shown) << c.folder << c.runtime;
        if (c.shown) {
            EXPECT_EQ(rosetta->text(), QString::fromStdString(Known::bundled().answer("noRosetta")));
            EXPECT_TRUE(rosetta->text().startsWith(QStringLiteral("Rosetta isn’t installed")));
        }
    }
}

TEST_F(OverviewViewTest, BeforeAnyReadItWaitsAndDuringTheFirstItCountsCopiesAndPendingSlots) {
    HeldMac mac;
    AppModel& model = mac.model();
    OverviewView view(model);
    view.resize(800, 900);
    view.show();
    QCoreApplication::processEvents();
    Shown shown = parts(view);

    // The welcome is showing: nothing read yet.
    EXPECT_EQ(shown.answer->text(), "Reading your apps.");
    EXPECT_FALSE(shown.rosetta->isVisible());
    EXPECT_TRUE(shown.roll->apps().empty());
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_FALSE(shown.crossing->isVisible());

    model.finishWelcome();
    ASSERT_TRUE(test::waitUntil([&] { return model.partial().size() == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), "Reading 2 of 3 apps.");
    EXPECT_EQ(shown.roll->apps().size(), 2u) << "both copies have a mark while reading";
    EXPECT_EQ(shown.roll->pending(), 1);
    EXPECT_TRUE(shown.roll->addOns().empty());
    EXPECT_FALSE(shown.crossing->isVisible());
    shots(view, "overview-reading");

    mac.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), QString::fromStdString(model.result()->answer));
    EXPECT_EQ(shown.roll->apps().size(), 2u) << "one mark per bundle identifier once read";
    EXPECT_EQ(shown.roll->pending(), 0);
    EXPECT_EQ(shown.roll->addOns(), model.addOnEntries());
    EXPECT_TRUE(shown.crossing->isVisible());
    EXPECT_TRUE(shown.rosetta->isVisible());
    shots(view, "overview-read");
}

TEST_F(OverviewViewTest, ALaterReadHidesTheCrossingAndKeepsTheHeldRosettaSentence) {
    HeldMac mac;
    AppModel& model = mac.model();
    mac.gate.release();
    model.finishWelcome();
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading() && model.result(); }, 10000));
    OverviewView view(model);
    view.show();
    Shown shown = parts(view);
    ASSERT_TRUE(shown.rosetta->isVisible());

    mac.gate.hold();
    model.read(false);
    ASSERT_TRUE(test::waitUntil([&] { return model.partial().size() == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.answer->text(), "Reading 2 of 3 apps.");
    EXPECT_EQ(shown.roll->apps().size(), 2u);
    EXPECT_EQ(shown.roll->pending(), 1);
    EXPECT_TRUE(shown.roll->addOns().empty()) << "no add-ons while a read runs";
    EXPECT_FALSE(shown.crossing->isVisible()) << "the earlier result's crossing is hidden";
    EXPECT_TRUE(shown.rosetta->isVisible()) << "the sentence follows the held result";
}

}  // namespace
}  // namespace ostrelle
