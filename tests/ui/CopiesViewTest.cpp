// The copies screen over the demo and over a small Mac tree: the empty state, one card per app with its
// copies' versions and places, "Show in Folder" on every copy and the Trash only where the rules allow, and a
// new read that takes a group away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <filesystem>

#include "app/ui/look/Question.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/CopiesView.h"
#include "app/ui/screens/SectionView.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/Looks.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::InLook;
using test::TestModel;

// Every bundle made here carries the same identifier, so two calls with different paths give two
// copies of one app. The executable is written under the name that CFBundleExecutable gives, with
// mode 0755. With std::nullopt the version key is left out altogether rather than written empty,
// and the places test expects such a copy to read "Version unknown".
void app(const test::TempTree& tree, const std::string& path, std::optional<std::string> version) {
    nlohmann::json info = {{"CFBundleExecutable", "Main"}, {"CFBundleIdentifier", "com.example.foo"}};
    if (version) info["CFBundleShortVersionString"] = *version;
    test::writePlist(tree, path + "/Contents/Info.plist", info);
    tree.file(path + "/Contents/MacOS/Main", test::armProgram(), 0755);
}

// The real home where one is found, otherwise /Users/me. The places test uses this one string both
// to lay out the bundle and to look up its row, so the two agree on any machine.
std::string homeApplications() {
    return AppModel::realHome().value_or("/Users/me") + "/Applications";
}

// Puts its own handlers in place of the desktop for the life of the guard, and records what was revealed.
struct Desktop {
    // The second handler keeps a pointer to this guard, so it must not stay installed longer than
    // the guard lives. The first drops URLs without opening them.
    Desktop() {
        saved = workspace::setHandlers(
            {[](const QUrl&) {}, [this](const QString& path) { revealed << path; }, {}});
    }
    // Runs before the members are destroyed, so the handler that writes to revealed is gone while
    // the list still exists.
    ~Desktop() { workspace::setHandlers(saved); }
    QStringList revealed;
    workspace::Handlers saved;
};

TEST(CopiesView, NothingHereBeforeAReadAndWhenNoAppHasCopies) {
    TestModel model{QStringList{}};
    app(model.tree, "/Applications/Foo.app", "1.0");
    CopiesView view(*model.model);
    view.resize(900, 600);
    view.show();
    EXPECT_TRUE(view.showsEmpty()) << "no result yet";
    EXPECT_TRUE(view.emptySection()->isVisible());

    // The view was built before this first read and is not made again, so it has to follow the
    // model by itself. The check for a result shows that the emptiness below comes from finding a
    // single copy, not from a read that has not happened.
    model.started();
    ASSERT_TRUE(model.model->result());
    EXPECT_TRUE(view.showsEmpty()) << "one copy only";
    EXPECT_TRUE(view.cards().empty());
    EXPECT_EQ(EmptySection::sentence(view.emptySection()->section()),
              "Ostrelle found no copies on this Mac.");
}

TEST(CopiesView, TheDemoShowsBothCopiesOfWayfarerWithTheirActions) {
    Desktop desktop;
    TestModel demo;
    AppModel& m = demo.started();
    // Each look gets a new view over the same model and desktop guard, so whatever one pass
    // changes in them is still there in the next.
    for (const bool dark : {false, true}) {
        const InLook look(dark);
        CopiesView view(m);
        view.resize(900, 400);
        view.show();
        QApplication::processEvents();
        ASSERT_FALSE(view.showsEmpty());
        ASSERT_EQ(view.cards().size(), 1u);
        CopyCard* card = view.cards().front();
        EXPECT_EQ(card->name()->text(), "Wayfarer");
        ASSERT_EQ(card->rows().size(), 2u);

        const struct {
            const char* path;
            const char* version;
            const char* place;
            const char* trashName;
        } expected[] = {
            {"/Applications/Wayfarer.app", "3.2", "In Applications", "Wayfarer 3.2"},
            {"/Applications/Old versions/Wayfarer.app", "3.1", "In Old versions", "Wayfarer 3.1"}};
        // Rows are matched by position here, so this also fixes the order: 3.2 in Applications
        // comes before 3.1 in Old versions.
        for (std::size_t i = 0; i < 2; ++i) {
            CopyRow* row = card->rows()[i];
            EXPECT_EQ(row->copy().path, expected[i].path);
            EXPECT_EQ(row->version()->text(), expected[i].version);
            EXPECT_EQ(row->place()->text(), expected[i].place);
            EXPECT_EQ(row->reveal()->text(), "Show in Folder");
            ASSERT_NE(row->trash(), nullptr) << expected[i].path;
            EXPECT_EQ(row->trash()->name(), expected[i].trashName);
            EXPECT_EQ(row->trash()->path(), expected[i].path);
            // Version, place and buttons share one first baseline, the buttons' labels on the texts' line.
            EXPECT_EQ(row->version()->y(), row->place()->y());
            // The version's label starts lower than the button's top edge, as the button's own
            // text does.
            EXPECT_GT(row->version()->y(), row->reveal()->y());
        }
        test::shot(view, dark ? "copies-night" : "copies-day");

        // The guard outlives both passes, so without this the night pass would count the day
        // pass's reveal and find two.
        desktop.revealed.clear();
        card->rows()[1]->reveal()->click();
        ASSERT_EQ(desktop.revealed.size(), 1);
        EXPECT_TRUE(desktop.revealed.front().endsWith("/Applications/Old versions/Wayfarer.app"));

        // The Trash button asks about the copy by its version.
        test::whenShown<Question>([](Question* box) {
            EXPECT_EQ(box->message(), "Move Wayfarer 3.1 to the Trash?");
            test::buttonNamed(box, "Cancel")->click();
        });
        // The handler for the question has to be registered before this click. It answers Cancel,
        // which keeps both copies in place for the read below and for the second look.
        card->rows()[1]->trash()->click();

        // A new read of the same Mac keeps the card and its lines.
        const std::vector<CopyRow*> rows = card->rows();
        // The saved rows are a copy of the vector and hold pointers, so the comparison after this
        // read passes only if the same row widgets remain in the same order; new ones with equal
        // texts would fail.
        m.read(false);
        QApplication::processEvents();
        ASSERT_EQ(view.cards().size(), 1u);
        EXPECT_EQ(view.cards().front(), card);
        EXPECT_EQ(card->rows(), rows);
    }
}

TEST(CopiesView, EachCopyTellsItsPlaceAndOnlyCopiesInApplicationsOfferTheTrash) {
    TestModel model{QStringList{}};
    const std::string home = homeApplications() + "/Foo.app";
    app(model.tree, "/Applications/Foo.app", "2.0");
    app(model.tree, "/Applications/Old/Foo.app", std::nullopt);
    app(model.tree, home, "1.0");
    app(model.tree, "/Volumes/Backup/Apps/Foo.app", "1.5");
    app(model.tree, "/Users/dev/Projects/build/Foo.app", "0.9");
    // The platform's lookup of other copies by bundle identifier: the two outside the read folders, while
    // they are there.
    const test::TempTree& tree = model.tree;
    // Existence is checked on each call, so the bundles removed at the end of the test drop out of
    // the next read. Any other identifier gets an empty list.
    model.environment.otherCopies = [&tree](const std::string& id) {
        std::vector<std::string> found;
        if (id != "com.example.foo") return found;
        for (const char* path : {"/Volumes/Backup/Apps/Foo.app", "/Users/dev/Projects/build/Foo.app"})
            if (std::filesystem::exists(tree.host(path))) found.push_back(path);
        return found;
    };
    // The model is built again now that the environment has its lookup, and before started() runs.
    // The reference m is taken only afterwards, since one to the earlier model would dangle.
    model.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), model.environment);
    AppModel& m = model.started();

    CopiesView view(m);
    view.resize(1000, 700);
    view.show();
    ASSERT_EQ(view.cards().size(), 1u);
    CopyCard* card = view.cards().front();
    EXPECT_EQ(card->name()->text(), "Foo");

    // The place names the folder holding the bundle, as in "In Old", but on another volume it
    // names the disk: /Volumes/Backup/Apps/Foo.app gives Backup, not Apps.
    const struct {
        std::string path;
        const char* version;
        const char* place;
        const char* trashName;  // none: no Trash button
    } expected[] = {
        {"/Applications/Foo.app", "2.0", "In Applications", "Foo 2.0"},
        {"/Applications/Old/Foo.app", "Version unknown", "In Old", "Foo"},
        {home, "1.0", "In your own Applications folder", nullptr},
        {"/Volumes/Backup/Apps/Foo.app", "1.5", "In the disk Backup", nullptr},
        {"/Users/dev/Projects/build/Foo.app", "0.9", "A build from your own project, in build", nullptr},
    };
    const CopyGroup& group = m.result()->copies.front();
    ASSERT_EQ(card->rows().size(), group.copies.size());
    // The loop below goes over the rows, so an expected copy without a row would go unnoticed but
    // for this count.
    ASSERT_EQ(card->rows().size(), std::size(expected));
    for (std::size_t i = 0; i < card->rows().size(); ++i) {
        CopyRow* row = card->rows()[i];
        EXPECT_EQ(row->copy().path, group.copies[i].path) << "the lines follow the group's order";
        // Looked up by path, because the table is not meant to fix the order; that is compared
        // with the group's own.
        const auto* want = std::find_if(std::begin(expected), std::end(expected),
                                        [&](const auto& e) { return e.path == row->copy().path; });
        ASSERT_NE(want, std::end(expected)) << row->copy().path;
        EXPECT_EQ(row->version()->text(), want->version) << want->path;
        EXPECT_EQ(row->place()->text(), want->place) << want->path;
        EXPECT_TRUE(row->reveal()->isVisible()) << want->path;
        // Where the Trash is not offered the row has no button at all, rather than a disabled one.
        // A subfolder of /Applications still offers it.
        if (want->trashName == nullptr) {
            EXPECT_EQ(row->trash(), nullptr) << want->path;
        } else {
            ASSERT_NE(row->trash(), nullptr) << want->path;
            EXPECT_EQ(row->trash()->name(), want->trashName);
        }
    }
    test::shot(view, "copies-places");

    // Once only one copy is left the group goes, and with the last group the screen is empty.
    for (const char* path :
         {"/Applications/Old/Foo.app", "/Volumes/Backup/Apps/Foo.app", "/Users/dev/Projects/build/Foo.app"})
        std::filesystem::remove_all(model.tree.host(path));
    // With this, four of the five copies are gone and only /Applications/Foo.app is left, which is
    // no longer a group.
    std::filesystem::remove_all(model.tree.host(home));
    m.read(false);
    // The checks below need the finished read, and they look at the same view as before, so the
    // card has to go without the view being rebuilt.
    ASSERT_TRUE(test::waitUntil([&] { return !m.reading(); }, 20000));
    EXPECT_TRUE(view.cards().empty());
    EXPECT_TRUE(view.showsEmpty());
}

}  // namespace
}  // namespace ostrelle
