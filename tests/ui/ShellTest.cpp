// The application around the main window: the menus and their enabled states, the settings form, the
// program's buttons in each font, the delegate's one main window with its sizes and saved frame, every
// window's title, the rating record at launch, when closing the last window quits, and the appearance option.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "app/model/AppModel.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/OstrelleApp.h"
#include "app/ui/shell/SettingsView.h"
#include "app/ui/studio/StudioWindow.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

QAction* menuItem(QMainWindow* window, const QString& menu, const QString& text) {
    for (QAction* top : window->menuBar()->actions()) {
        if (top->menu() == nullptr || top->text() != menu) continue;
        for (QAction* item : top->menu()->actions())
            if (item->text() == text) return item;
    }
    return nullptr;
}

// Resets what the shell changes for the whole process.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = workspace::setHandlers({[this](const QUrl& address) { opened << address; }, {}, {}});
    }
    void TearDown() override {
        workspace::setHandlers(previous);
        Appearance::current().setForced(std::nullopt);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }

    workspace::Handlers previous;
    QList<QUrl> opened;
};

// MARK: menus

TEST_F(Shell, TheReadMenuFollowsReads) {
    TwoApps mac;
    OstrelleApp shell(std::move(mac.model));
    shell.launch();
    AppModel& model = shell.model();
    ASSERT_TRUE(model.showWelcome()) << "a first launch waits for the welcome";
    QAction* readAgain = menuItem(shell.delegate().window(), "Read", "Read Again");
    QAction* report = menuItem(shell.delegate().window(), "Read", "Report");
    ASSERT_TRUE(readAgain && report);
    EXPECT_EQ(readAgain->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_TRUE(readAgain->isEnabled());
    EXPECT_FALSE(report->isEnabled());

    readAgain->trigger();
    EXPECT_TRUE(model.reading());
    EXPECT_FALSE(readAgain->isEnabled());
    EXPECT_FALSE(report->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
    EXPECT_TRUE(readAgain->isEnabled());
    EXPECT_TRUE(report->isEnabled());

    model.read(false);
    EXPECT_FALSE(readAgain->isEnabled());
    EXPECT_TRUE(report->isEnabled()) << "the previous read is still there";
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
}

TEST_F(Shell, SectionItemsShowTheWindowAndOpenTheirSectionWithoutFocus) {
    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    AppModel& model = shell.model();
    QMainWindow* window = shell.delegate().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    const std::pair<Pane, Qt::Key> items[] = {
        {Pane::overview, Qt::Key_1}, {Pane::allApps, Qt::Key_2}, {Pane::parts, Qt::Key_3},
        {Pane::printers, Qt::Key_4}, {Pane::audio, Qt::Key_5},   {Pane::helpers, Qt::Key_6},
        {Pane::services, Qt::Key_7}, {Pane::copies, Qt::Key_8},  {Pane::checklist, Qt::Key_9},
    };
    for (const auto& [pane, key] : items) {
        SCOPED_TRACE(title(pane).toStdString());
        QAction* item = menuItem(window, "Read", title(pane));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, key)));
    }

    model.setFocus("/Applications/Focused.app");
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(model.section(), Pane::printers);
    EXPECT_TRUE(model.focus().isEmpty());

    // The section already open still loses its focus.
    model.setFocus("/Library/Printers/Some");
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(model.section(), Pane::printers);
    EXPECT_TRUE(model.focus().isEmpty());

    // From a closed window: the same window comes back.
    window->close();
    EXPECT_FALSE(window->isVisible());
    menuItem(window, "Read", "Checklist")->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell.delegate().window(), window);
    EXPECT_EQ(model.section(), Pane::checklist);

    window->close();
    menuItem(window, "Window", "Ostrelle")->trigger();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Shell, SheetItemsAndWebPages) {
    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    QMainWindow* window = shell.delegate().window();
    menuItem(window, "Read", QString::fromUtf8("Apple’s Own Words"))->trigger();
    EXPECT_TRUE(shell.model().showAppleWords());
    menuItem(window, "Read", "Report")->trigger();
    EXPECT_TRUE(shell.model().showReport());

    menuItem(window, "Ostrelle", "Check for Updates")->trigger();
    menuItem(window, "Help", "Ostrelle Help")->trigger();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://ostrelle.app/update?v=" OSTRELLE_VERSION),
                                   QUrl("https://support.ostrelle.app/ostrelle")}));
    EXPECT_EQ(OstrelleApp::updateAddress("1.2").toString(), "https://ostrelle.app/update?v=1.2");
    EXPECT_EQ(OstrelleApp::updateAddress("").toString(), "https://ostrelle.app/update?v=");
}

// MARK: settings

TEST_F(Shell, SettingsTogglesWriteTheModel) {
    TestModel demo;
    AppModel& model = demo.started();
    SettingsView form(model);
    auto* watching = buttonNamed(&form, "Note new Intel-only apps");
    auto* menuBar = buttonNamed(&form, "Show in the menu bar");
    auto* openAtLogin = buttonNamed(&form, "Open at login");
    auto* updateList = buttonNamed(&form, "Keep the list of makers and apps up to date");
    ASSERT_TRUE(watching && menuBar && openAtLogin && updateList);
    EXPECT_FALSE(watching->isChecked());
    EXPECT_FALSE(openAtLogin->isEnabled()) << "greyed while watching is off";
    EXPECT_TRUE(updateList->isChecked());

    watching->click();
    EXPECT_TRUE(model.watching());
    EXPECT_EQ(model.settings().flag(SettingsKey::watching), true);
    EXPECT_TRUE(openAtLogin->isEnabled());
    openAtLogin->click();
    EXPECT_TRUE(model.openAtLogin());

    watching->click();
    EXPECT_FALSE(model.openAtLogin()) << "turning watching off turns open at login off";
    EXPECT_FALSE(openAtLogin->isChecked());
    EXPECT_FALSE(openAtLogin->isEnabled());

    menuBar->click();
    EXPECT_TRUE(model.showInMenuBar());
    EXPECT_EQ(model.settings().flag(SettingsKey::menuBar), true);
    updateList->click();
    EXPECT_FALSE(model.updateList());
    EXPECT_EQ(model.settings().flag(SettingsKey::updateList), false);

    // The form follows settings changed elsewhere.
    model.setShowInMenuBar(false);
    EXPECT_FALSE(menuBar->isChecked());
    EXPECT_EQ(form.findChild<QLabel*>("listLine")->text(), "Built in");
}

TEST_F(Shell, IncludingApplesOwnAppsStartsAFullRead) {
    TwoApps mac;
    AppModel& model = *mac.model;
    SettingsView form(model);
    form.show();
    EXPECT_FALSE(model.reading()) << "showing the form reads nothing";
    auto* includeApple = buttonNamed(&form, QString::fromUtf8("Include Apple’s own apps"));
    ASSERT_NE(includeApple, nullptr);
    includeApple->click();
    EXPECT_EQ(model.settings().flag(SettingsKey::includeApple), true);
    EXPECT_TRUE(model.reading());
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
    includeApple->click();
    EXPECT_EQ(model.settings().flag(SettingsKey::includeApple), false);
    EXPECT_TRUE(model.reading());
    ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
}

TEST_F(Shell, TheMenuBarItemIsWantedWhileItsSettingIsOnOutsideDemoMode) {
    TestModel demo;
    OstrelleApp inDemo(std::move(demo.model));
    inDemo.model().setShowInMenuBar(true);
    EXPECT_FALSE(inDemo.menuBarItemWanted());
    EXPECT_EQ(inDemo.model().settings().flag(SettingsKey::menuBar), true) << "the setting is still stored";

    TwoApps mac;
    OstrelleApp real(std::move(mac.model));
    EXPECT_FALSE(real.menuBarItemWanted());
    real.model().setShowInMenuBar(true);
    EXPECT_TRUE(real.menuBarItemWanted());
}

TEST_F(Shell, SettingsOpenFromTheApplicationMenuInOneWindow) {
    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    QAction* settings = menuItem(shell.delegate().window(), "Ostrelle", QString::fromUtf8("Settings…"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    QWidget* window = shell.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->width(), SettingsView::width);
    window->close();
    settings->trigger();
    EXPECT_EQ(shell.settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Shell, AddingAFolderOrDiskInTheSettingsReadsOnlyWhenOneIsAdded) {
    for (const bool added : {true, false}) {
        SCOPED_TRACE(added ? "added" : "cancelled");
        TestModel mac{QStringList{}};
        writeApp(mac.tree, "/Volumes/Disk/Brio.app", "com.brio", intelProgram());
        int panels = 0;
        mac.environment.pickFolders = [&](const FolderPanel&) -> std::optional<std::vector<std::string>> {
            ++panels;
            if (!added) return std::nullopt;
            return std::vector<std::string>{"/Volumes/Disk"};
        };
        mac.model = std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle"}), mac.environment);
        AppModel& model = mac.started();
        SettingsView form(model);
        buttonNamed(&form, "Add a folder or disk")->click();
        EXPECT_EQ(panels, 1);
        EXPECT_EQ(model.reading(), added);
        ASSERT_TRUE(waitUntil([&] { return !model.reading(); }, 20000));
        EXPECT_EQ(model.grants().folders(),
                  added ? std::vector<std::string>{"/Volumes/Disk"} : std::vector<std::string>{});
        const auto& apps = model.result()->apps;
        EXPECT_EQ(
            std::any_of(apps.begin(), apps.end(),
                        [](const AppItem& item) { return item.record.path == "/Volumes/Disk/Brio.app"; }),
            added);
    }
}

TEST_F(Shell, TheFocusRingAroundEachSettingsControlIsDrawnWhole) {
    FocusRing::install();
    TestModel demo;
    AppModel& model = demo.started();
    model.setWatching(true);  // so that "Open at login" takes the keys too
    SettingsView form(model);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const QList<QAbstractButton*> controls = form.findChildren<QAbstractButton*>();
    ASSERT_FALSE(controls.isEmpty());
    for (QAbstractButton* control : controls) {
        SCOPED_TRACE(control->text().toStdString());
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QWidget* ring = FocusRing::instance()->overlay();
        ASSERT_NE(ring, nullptr);
        EXPECT_TRUE(ring->parentWidget()->rect().contains(ring->geometry()))
            << "the ring is cut by what holds the control";
    }
    model.setWatching(false);
}

// The settings' "Add a folder or disk" and the toolbar's buttons are the look's plain padded buttons, each as
// wide as its whole title needs in the desktop's font.
TEST_F(Shell, TheProgramsButtonsAreTheLooksAndFitTheirTitlesInEachFont) {
    struct FontBack {
        QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } back;
    TestModel demo;
    AppModel& model = demo.started();
    for (const char* family : {"DejaVu Sans", "Cantarell", "Noto Sans"}) {
        SCOPED_TRACE(family);
        QFont font = back.font;
        font.setFamily(family);
        QApplication::setFont(font);
        SettingsView form(model);
        form.show();
        MainView view(model);
        view.resize(1020, 680);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const std::vector<std::pair<QWidget*, QString>> buttons = {
            {&form, "Add a folder or disk"}, {&view, "Report"}, {&view, "Read again"}};
        for (const auto& [in, title] : buttons) {
            SCOPED_TRACE(title.toStdString());
            auto* button = qobject_cast<PaddedButton*>(buttonNamed(in, title));
            ASSERT_NE(button, nullptr) << "the look's padded button";
            EXPECT_FALSE(button->prominent());
            EXPECT_EQ(QFontInfo(button->font()).family(), family) << "the desktop's font";
            EXPECT_GE(button->width(), QFontMetricsF(button->font()).horizontalAdvance(title) + 28 - 1)
                << "the whole title with its padding";
            EXPECT_GE(button->height(), 30);
            EXPECT_EQ(button->accessibleName(), title);
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        }
        EXPECT_EQ(buttonNamed(&view, "Report")->toolTip(), "A report to send: text or PDF");
    }
}

// MARK: the delegate and the main window

TEST_F(Shell, ShowingTheMainWindowBuildsOneWindow) {
    TestModel demo;
    AppDelegate delegate(std::move(demo.model));
    EXPECT_EQ(delegate.window(), nullptr);
    const auto windows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<QMainWindow*>(widget) != nullptr;
        return count;
    };
    const int before = windows();
    delegate.didFinishLaunching();
    QMainWindow* window = delegate.window();
    ASSERT_NE(window, nullptr);
    delegate.showMainWindow();
    delegate.model().setShowReport(true);  // brings the main window forward too
    delegate.showMainWindow();
    EXPECT_EQ(delegate.window(), window);
    EXPECT_EQ(windows(), before + 1);
    EXPECT_TRUE(window->isVisible());
}

// MARK: window titles

// What the desktop shows as each window's title: its own, whole, with nothing added.
TEST_F(Shell, EveryWindowShowsItsOwnTitleOnce) {
    struct NameBack {
        QString name = QCoreApplication::applicationName();
        QString version = QCoreApplication::applicationVersion();
        QString desktop = QGuiApplication::desktopFileName();
        ~NameBack() {
            QCoreApplication::setApplicationName(name);
            QCoreApplication::setApplicationVersion(version);
            QGuiApplication::setDesktopFileName(desktop);
        }
    } back;
    OstrelleApp::nameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "Ostrelle");
    EXPECT_EQ(QGuiApplication::desktopFileName(), "ostrelle") << "the desktop file that names the program";
    // Once a display name is set, the platform adds it to every title that does not end with it. Without
    // one, the display name follows the application's name.
    QCoreApplication::setApplicationName("another name");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "another name") << "a display name was set";
    QCoreApplication::setApplicationName("Ostrelle");

    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    QMainWindow* main = shell.delegate().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    shell.showSettings();
    shell.showAbout();
    QAction* studio = nullptr;
    for (QAction* top : main->menuBar()->actions())
        if (top->menu() != nullptr)
            for (QAction* item : top->menu()->actions())
                if (item->text() == "More from brindlewick") studio = item;
    ASSERT_NE(studio, nullptr);
    studio->trigger();
    shell.model().setShowReport(true);
    auto* view = qobject_cast<MainView*>(main->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->sheet() != nullptr && view->sheet()->isVisible(); }, 5000));

    const std::vector<std::pair<QWidget*, QString>> windows = {
        {main, "Ostrelle"},
        {shell.settingsWindow(), "Ostrelle Settings"},
        {shell.aboutBox(), "About Ostrelle"},
        {StudioWindowController::shared().window(), "More from brindlewick"},
        {view->sheet(), "Report"},
    };
    for (const auto& [window, title] : windows) {
        SCOPED_TRACE(title.toStdString());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_NE(window->windowHandle(), nullptr);
        EXPECT_EQ(window->windowHandle()->title(), title);
        EXPECT_EQ(window->windowTitle(), title);
    }
    // The main window keeps the program's name whichever section shows.
    shell.model().setSection(Pane::helpers);
    QCoreApplication::processEvents();
    EXPECT_EQ(main->windowHandle()->title(), "Ostrelle");
    shell.model().setShowReport(false);
    StudioWindowController::shared().window()->close();
}

TEST_F(Shell, WindowSizesAndWhetherTheFrameIsSaved) {
    struct Case {
        QStringList arguments;
        QSize content;
        bool saved;
    };
    const Case cases[] = {
        {{"--demo"}, {1240, 760}, true},
        {{"--shot"}, {1240, 760}, false},
        {{"--film"}, {1440, 900}, false},
    };
    const ScreenArea screen(QRect(0, 0, 1920, 1080));  // room for every size
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        TestModel demo(c.arguments);
        OstrelleApp shell(std::move(demo.model));
        shell.launch();
        QMainWindow* window = shell.delegate().window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(shell.delegate().mainView()->size(), c.content);
        EXPECT_EQ(window->minimumSize().width(), 1020);

        window->resize(window->width() + 40, window->height() + 30);
        const auto saved = [&] { return shell.model().settings().data(AppDelegate::frameKey).has_value(); };
        if (c.saved) {
            EXPECT_TRUE(waitUntil(saved, 5000)) << "saved shortly after the resize";
        } else {
            pump(400);  // longer than the delay before saving
            EXPECT_FALSE(saved());
        }
    }
}

TEST_F(Shell, ASavedFrameComesBackAtItsSizeCentred) {
    const QRect area(0, 0, 1920, 1080);
    const ScreenArea screen(area);
    QByteArray frame;
    {
        TestModel first;
        AppDelegate delegate(std::move(first.model));
        delegate.didFinishLaunching();
        delegate.window()->resize(1300, 820);
        delegate.window()->hide();
        frame = delegate.model().settings().data(AppDelegate::frameKey).value_or(QByteArray());
    }
    ASSERT_FALSE(frame.isEmpty());

    TestModel second;
    second.model->settings().setData(AppDelegate::frameKey, frame);
    AppDelegate delegate(std::move(second.model));
    delegate.didFinishLaunching();
    QMainWindow* window = delegate.window();
    EXPECT_EQ(window->size(), QSize(1300, 820));
    // Centred before it is shown, when the window's decorations are not known yet: off by half of them at
    // most.
    const QPoint offCentre = window->frameGeometry().center() - area.center();
    const QSize decorations = window->frameGeometry().size() - window->geometry().size();
    EXPECT_LE(std::abs(offCentre.x()), decorations.width() / 2 + 1);
    EXPECT_LE(std::abs(offCentre.y()), decorations.height() / 2 + 1);
}

TEST_F(Shell, TheRatingRecordIsWrittenAtAFirstLaunchButNotInDemoMode) {
    TestModel demo;
    AppDelegate inDemo(std::move(demo.model));
    inDemo.didFinishLaunching();
    EXPECT_FALSE(inDemo.model().settings().data(SettingsKey::ratingMoment).has_value());

    TestModel mac(QStringList{});
    AppDelegate real(std::move(mac.model));
    real.didFinishLaunching();
    EXPECT_TRUE(real.model().settings().data(SettingsKey::ratingMoment).has_value());
}

TEST_F(Shell, TheNightOptionDarkensTheWholeProgram) {
    if (qEnvironmentVariableIsSet("OSTRELLE_APPEARANCE"))
        GTEST_SKIP() << "the environment fixes the appearance";
    for (const char* option : {"--night", "--day"}) {
        SCOPED_TRACE(option);
        const bool dark = QLatin1String(option) == QLatin1String("--night");
        TestModel demo({"--demo", option});
        OstrelleApp shell(std::move(demo.model));
        shell.launch();
        EXPECT_EQ(Appearance::current().dark(), dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  Theme::ground.resolve(Look{dark, Appearance::current().highContrast()}));
        shell.showSettings();
        EXPECT_EQ(shell.settingsWindow()->palette().color(QPalette::Window),
                  QApplication::palette().color(QPalette::Window));
        Appearance::current().setForced(std::nullopt);
    }
}

// A list on the web that the build's key did not sign: the form's list line says it was refused, at once.
TEST_F(Shell, TheListLineTellsARefusedList) {
    class UnsignedListHost final : public HTTPClient {
      public:
        HTTPResult get(const std::string& url, const HeaderFields&) override {
            if (url == ListUpdate::jsonURL) return HTTPResponse{200, {}, R"({"schema": 1, "serial": 99})"};
            if (url == ListUpdate::signatureURL) return HTTPResponse{200, {}, std::string(86, 'A') + "=="};
            return HTTPResponse{404, {}, ""};
        }
    };
    TwoApps mac;
    ModelEnvironment env = mac.environment;
    env.client = std::make_shared<UnsignedListHost>();
    AppModel model(LaunchOptions(QStringList{"ostrelle"}), env);
    SettingsView form(model);
    form.show();
    auto* note = form.findChild<QLabel*>("listNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());

    model.checkList();
    ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }, 10000));
    EXPECT_EQ(note->text(), "Found a new list but refused it (not signed by the project's key)");
    EXPECT_EQ(form.findChild<QLabel*>("listLine")->text(), "Built in") << "the list in use stays";
}

}  // namespace
}  // namespace ostrelle
