/*
 * Drives the folder panel and the failed-move alert as a user would and checks what they show and
 * return. Both block their caller until closed, so a test first hands whenShown a handler, then
 * makes the call; the handler reads the window into local variables, acts and presses a button,
 * and most checks follow once the call returns. A temporary tree stands for the Mac's disk: the
 * dialog browses its host paths, while the labels and results must be Mac paths counted from the
 * tree's top. The path translation between the two is also tested alone, with links and folders
 * that lead outside.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/ui/look/Question.h"
#include "app/ui/shell/Panels.h"
#include "support/TempTree.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

// The host path of the tree's top, as the string that macPath takes for its root.
std::string hostRoot(const test::TempTree& tree) {
    return tree.host("/").string();
}

using test::buttonNamed;
using test::whenShown;

// Clicks the named entries of the folder the panel shows, once its listing has loaded: the first plainly, the
// others with Control held, as a user picks several.
void select(QFileDialog* browser, const QStringList& names) {
    // This is the object name Qt gives the list inside its own widget dialog; a native system
    // dialog has no such child to find.
    auto* view = browser->findChild<QListView*>("listView");
    // The cast gives null if the view's model is anything but a plain file system model, such as a
    // proxy.
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    const QModelIndex folder = view->rootIndex();
    // The file system model lists a folder in the background, so rows arrive some time after the
    // directory is set. A failed assertion here leaves this helper but not the handler that called
    // it.
    ASSERT_TRUE(test::waitUntil([&] { return model->rowCount(folder) >= names.size(); }, 5000));
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (const QString& name : names) {
        const QModelIndex index = model->index(model->filePath(folder) + '/' + name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        // A row scrolled out of sight has its rectangle outside the viewport, where a click would
        // miss it.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(index).center());
        // A plain click replaces the selection and a Control click adds to it: "Backup" is
        // selected alone, then "Work" joins it.
        modifiers = Qt::ControlModifier;
    }
}

TEST(FolderPanel, ShowsTheMessageStartsInItsFolderAndGivesSeveralMacPaths) {
    test::TempTree tree;
    tree.folder("/Users/me/Applications");
    tree.folder("/Volumes/Backup");
    tree.folder("/Volumes/Work");
    tree.file("/Volumes/notes.txt");
    const FolderPanel panel{"/Users/me/Applications", "Choose a folder.", "Add", true, nullptr, "Add a Folder"};

    QString message, title, startedIn, shownPath;
    // Set up before chooseFolders, which does not return until the handler has closed the window.
    whenShown<QDialog>([&](QDialog* window) {
        message = window->findChild<QLabel*>("message")->text();
        title = window->windowTitle();
        // Read before the directory changes below, because this label follows the folder being
        // shown.
        shownPath = window->findChild<QLabel*>("macPath")->text();
        auto* browser = window->findChild<QFileDialog*>();
        startedIn = browser->directory().absolutePath();
        // The dialog works on this machine's paths, so the Mac's "/Volumes" is translated before
        // it is handed over.
        browser->setDirectory(QString::fromStdString(tree.host("/Volumes").string()));
        select(browser, {"Backup", "Work"});
        QPushButton* add = buttonNamed<QPushButton>(window, "Add");
        ASSERT_NE(add, nullptr);
        add->click();
    });
    const auto chosen = panels::chooseFolders(panel, tree.fs());

    EXPECT_EQ(message, "Choose a folder.");
    EXPECT_EQ(title, "Add a Folder");
    EXPECT_EQ(startedIn.toStdString(), tree.host("/Users/me/Applications").string());
    EXPECT_EQ(shownPath, "/Users/me/Applications") << "the Mac's path, not this machine's";
    ASSERT_TRUE(chosen);
    // The tree's own host prefix is gone from both results.
    EXPECT_EQ(*chosen, (std::vector<std::string>{"/Volumes/Backup", "/Volumes/Work"}));
}

TEST(FolderPanel, CancellingGivesNothingAndAMissingStartFolderFallsBackToItsParent) {
    test::TempTree tree;
    // The "Applications" folder asked for below is left out on purpose, so the nearest place to
    // start is "/Users/me".
    tree.folder("/Users/me");
    QString startedIn;
    whenShown<QDialog>([&](QDialog* window) {
        startedIn = window->findChild<QFileDialog*>()->directory().absolutePath();
        buttonNamed(window, "Cancel")->click();
    });
    EXPECT_FALSE(panels::chooseFolders({"/Users/me/Applications", "Choose.", "Add", true, nullptr, "Add"}, tree.fs()));
    EXPECT_EQ(startedIn.toStdString(), tree.host("/Users/me").string());
}

TEST(FolderPanel, ASinglePanelGivesTheOneFolderThroughGrants) {
    test::TempTree tree;
    tree.folder("/Applications/Utilities");
    QTemporaryDir folder;
    Settings settings(folder.path() + "/settings.json");
    ModelEnvironment environment;
    environment.fileSystem = &tree.fs();
    // Fills in environment.pickFolders, so it has to run before Grants is built from that member.
    panels::useDesktopPanels(environment);
    Grants grants(settings, tree.fs(), environment.pickFolders);

    QString prompt, title;
    whenShown<QDialog>([&](QDialog* window) {
        prompt = window->findChild<QLabel*>("message")->text();
        title = window->windowTitle();
        auto* browser = window->findChild<QFileDialog*>();
        // Moves up to the top, so that "Applications" appears as an entry that can be picked.
        browser->setDirectory(QString::fromStdString(tree.host("/").string()));
        select(browser, {"Applications"});
        buttonNamed(window, "Allow")->click();
    });
    // This call opens the panel, and the handler above answers it.
    EXPECT_TRUE(grants.applicationsAccess());
    EXPECT_EQ(prompt, Grants::applicationsMessage);
    EXPECT_EQ(title, Grants::applicationsTitle);
    // What is stored is the Mac path, not the host path that was clicked.
    EXPECT_EQ(settings.data(SettingsKey::applicationsGrant), QByteArray("/Applications"));
}

// The Trash's grant panel starts at the Mac's "/Applications", says so in the Mac's words, and keeps to the
// Mac tree: its way up ends at the tree's top, and a folder outside the tree (typed, or through a link) takes
// it back to the top and is never chosen.
TEST(FolderPanel, StaysInsideTheMacTreeAndShowsMacPaths) {
    test::TempTree tree;
    tree.folder("/Applications/Utilities");
    QTemporaryDir outside;
    tree.link("/Away", outside.path().toStdString());
    const QString root = QString::fromStdString(tree.host("/").string());

    // The two flags start as the opposite of what is expected, so a handler that never ran would
    // fail the checks.
    struct Seen {
        QString startedAt, atTop, afterLink;
        bool upAtTop = true, upInside = false;
    } seen;
    whenShown<QDialog>([&](QDialog* window) {
        auto* browser = window->findChild<QFileDialog*>();
        auto* where = window->findChild<QLabel*>("macPath");
        auto* up = browser->findChild<QWidget*>("toParentButton");
        ASSERT_TRUE(browser && where && up);
        seen.startedAt = where->text();
        seen.upInside = up->isEnabled();
        // Asks whether the widget would show if the window did, so the result does not depend on
        // the window's own state.
        EXPECT_FALSE(browser->findChild<QWidget*>("sidebar")->isVisibleTo(window))
            << "no places of this machine";
        EXPECT_FALSE(browser->findChild<QWidget*>("lookInCombo")->isVisibleTo(window));

        QTest::mouseClick(up, Qt::LeftButton);
        seen.atTop = where->text();
        seen.upAtTop = up->isEnabled();

        browser->setDirectory(QString::fromStdString(tree.host("/Away").string()));
        // Sent by hand because the signal reports a user entering a folder, while setDirectory is
        // a change made by code.
        emit browser->directoryEntered(browser->directory().absolutePath());
        seen.afterLink = where->text();
        // Both sides are resolved, since the temporary folder may itself be reached through a link
        // on this machine.
        EXPECT_EQ(QFileInfo(browser->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(root).canonicalFilePath());

        // A folder of this machine typed in is not taken.
        auto* name = browser->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(outside.path());
        buttonNamed(window, "Allow")->click();
        EXPECT_TRUE(window->isVisible()) << "nothing outside the Mac is chosen";
        // The refused choice left the window open, so the blocked call still needs this to return.
        buttonNamed(window, "Cancel")->click();
    });
    EXPECT_FALSE(panels::chooseFolders(
        {"/Applications", Grants::applicationsMessage, "Allow", false, nullptr, Grants::applicationsTitle},
        tree.fs()));
    EXPECT_EQ(seen.startedAt, "/Applications");
    EXPECT_TRUE(seen.upInside);
    EXPECT_EQ(seen.atTop, "/");
    EXPECT_FALSE(seen.upAtTop) << "no way up from the Mac's top";
    EXPECT_EQ(seen.afterLink, "/");
}

TEST(FolderPanel, MacPathsOfHostPaths) {
    test::TempTree tree;
    tree.folder("/Volumes/Disk");
    QTemporaryDir outside;
    tree.link("/Volumes/Away", outside.path().toStdString());
    tree.link("/Volumes/Inside", "Disk");
    const std::string root = hostRoot(tree);
    // A path is resolved before it is compared, so "Inside" comes back as its target and "Away" as
    // nothing. The "-sibling" row begins with the root's text without lying under it, which a bare
    // prefix test would accept. "Gone" does not exist and has no Mac path.
    const struct {
        QString host;
        std::optional<std::string> mac;
    } cases[] = {
        {QString::fromStdString(tree.host("/Volumes/Disk").string()), "/Volumes/Disk"},
        {QString::fromStdString(tree.host("/Volumes/Disk").string()) + "/", "/Volumes/Disk"},
        {QString::fromStdString(root), "/"},
        {QString::fromStdString(tree.host("/Volumes/Inside").string()), "/Volumes/Disk"},
        {QString::fromStdString(tree.host("/Volumes/Away").string()), std::nullopt},  // leads out of the tree
        {outside.path(), std::nullopt},
        {QString::fromStdString(root) + "-sibling", std::nullopt},
        {QString::fromStdString(tree.host("/Volumes/Gone").string()), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(panels::macPath(c.host, root), c.mac) << c.host.toStdString();
    // With "/" as the root everything is inside, and the answer is simply the resolved host path.
    EXPECT_EQ(panels::macPath(outside.path(), "/"),
              QFileInfo(outside.path()).canonicalFilePath().toStdString());
}

TEST(FailedMoveAlert, SaysTheRealCauseAndAnswersWhetherToShowTheItem) {
    using trash::MoveFailure;
    const std::pair<MoveFailure, const char*> causes[] = {
        {MoveFailure::readOnlyDisk, "This one is on a disk that is read-only"},
        {MoveFailure::noPermission, "You don’t have permission to move this one"},
        {MoveFailure::trashRefused, "The Trash won’t take this one"},
        {MoveFailure::gone, "This one is no longer there"},
        {MoveFailure::changed, "This one has changed since you confirmed"},
        {MoveFailure::noTrashOnDisk, "This disk has no Trash for you"},
        {MoveFailure::tooSlow, "The disk didn’t answer in time"},
    };
    for (const auto& [cause, message] : causes) {
        // Both answers are tried for each cause, making 7 x 2 = 14 alerts, each with a freshly set
        // handler.
        for (const bool show : {true, false}) {
            SCOPED_TRACE(testing::Message() << message << (show ? ", shown" : ", cancelled"));
            QString text, informative;
            QStringList buttons;
            whenShown<Question>([&](Question* alert) {
                text = alert->message();
                informative = alert->informative();
                for (auto* button : alert->choices()) buttons << button->text();
                // Compares the button objects themselves, so the default and cancel roles are tied
                // to the right choices and not just to the right words.
                EXPECT_EQ(alert->defaultChoice(), buttonNamed(alert, "Show in Folder"));
                EXPECT_EQ(alert->cancelChoice(), buttonNamed(alert, "Cancel"));
                // One picture per cause is enough, as the alert is the same whichever button is
                // pressed next.
                if (show) test::shot(*alert, QStringLiteral("failed-move-%1").arg(static_cast<int>(cause)));
                buttonNamed(alert, show ? "Show in Folder" : "Cancel")->click();
            });
            EXPECT_EQ(panels::askToShowFailedMove(cause), show);
            EXPECT_EQ(text, QString::fromUtf8(message));
            EXPECT_EQ(informative, QString::fromUtf8(panels::failedMoveWords(cause).informative));
            EXPECT_EQ(buttons, (QStringList{"Show in Folder", "Cancel"}));
            // This desktop asks for no password and has no Finder.
            for (const QString& words : {text, informative}) {
                EXPECT_FALSE(words.contains("password", Qt::CaseInsensitive));
                EXPECT_FALSE(words.contains("Finder"));
                EXPECT_FALSE(words.contains("macOS"));
            }
        }
    }
}

}  // namespace
}  // namespace ostrelle
