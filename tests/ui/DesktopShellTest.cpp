// The program as a desktop program: one program per user and Mac (a later start for the same Mac hands over
// and the same window comes back; one for another Mac runs by itself), when closing the main window ends it,
// the menu commands in every window, the welcome in front with the keys, the program's icon in the resources,
// the windows, the welcome and the About box, and the host's words for keys.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "app/model/AppModel.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Icon.h"
#include "app/ui/look/Theme.h"
#include "app/ui/screens/WelcomeView.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/OstrelleApp.h"
#include "app/ui/shell/SingleInstance.h"
#include "engine/platform/FileSystem.h"
#include "support/ScopedEnv.h"
#include "support/TempTree.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

class DesktopShell : public ::testing::Test {
  protected:
    void TearDown() override {
        Appearance::current().setForced(std::nullopt);
        QGuiApplication::setQuitOnLastWindowClosed(true);
    }
    QString socket() const { return folder.path() + "/ostrelle.socket"; }

    QTemporaryDir folder;
};

// Runs a later start's hand-over on a thread of its own, the way a second process would, while this one
// goes on answering.
SingleInstance::Start laterStart(const QString& path, const QStringList& arguments,
                                 const MacAsked& mac = MacAsked::of(FileSystem::standard())) {
    SingleInstance::Start start = SingleInstance::Start::first;
    QThread* other = QThread::create([&] { start = SingleInstance(path, mac).claim(arguments); });
    other->start();
    EXPECT_TRUE(waitUntil([&] { return other->isFinished(); }, 20000)) << "the later start did not end";
    delete other;
    return start;
}

// MARK: one program per user

TEST_F(DesktopShell, ALaterStartHandsOverAndTheSameWindowComesBackWithWhatItAsked) {
    TwoApps mac;
    OstrelleApp shell(std::move(mac.model));
    SingleInstance first(socket());
    ASSERT_EQ(first.claim({"ostrelle"}), SingleInstance::Start::first);
    ASSERT_TRUE(first.listening());
    QObject::connect(&first, &SingleInstance::started, &shell, &OstrelleApp::reopen);
    shell.launch();
    shell.model().finishWelcome();
    QMainWindow* window = shell.delegate().window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    shell.model().setFocus("/Applications/Intel.app");
    window->close();
    ASSERT_FALSE(window->isVisible());

    EXPECT_EQ(laterStart(socket(), {"ostrelle", "--select=copies"}), SingleInstance::Start::handedOver);
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }, 5000)) << "the window comes back";
    EXPECT_EQ(shell.delegate().window(), window) << "the same window, not a second one";
    EXPECT_EQ(shell.model().section(), Pane::copies);
    EXPECT_TRUE(shell.model().focus().isEmpty());

    // A start without options only brings the window forward.
    window->close();
    EXPECT_EQ(laterStart(socket(), {"ostrelle"}), SingleInstance::Start::handedOver);
    EXPECT_TRUE(waitUntil([&] { return window->isVisible(); }, 5000));
    EXPECT_EQ(shell.model().section(), Pane::copies);
    ASSERT_TRUE(waitUntil([&] { return !shell.model().reading(); }, 20000));
}

TEST_F(DesktopShell, TheProgramItselfHandsItsOptionsToTheRunningOneAndEnds) {
    SingleInstance running(socket());
    ASSERT_EQ(running.claim({"ostrelle"}), SingleInstance::Start::first);
    QStringList received;
    QObject::connect(&running, &SingleInstance::started,
                     [&](const QStringList& arguments) { received = arguments; });

    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(OSTRELLE_BINARY), {"--select=checklist", "--report"});
    ASSERT_TRUE(later.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return later.state() == QProcess::NotRunning; }, 60000))
        << "the later start should end at once";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received.mid(1), (QStringList{"--select=checklist", "--report"}));
}

// A start for another Mac (another tree, home folder or processor) is not the running program's to show: it
// is refused and runs by itself, and the running program goes on with its own Mac and its socket.
TEST_F(DesktopShell, ALaterStartForAnotherMacRunsByItselfAndTheRunningOneKeepsItsMac) {
    const MacAsked mine{"/media/ann/Macintosh HD", "/Users/ann", "arm64"};
    SingleInstance running(socket(), mine);
    ASSERT_EQ(running.claim({"ostrelle"}), SingleInstance::Start::first);
    QStringList received;
    QObject::connect(&running, &SingleInstance::started,
                     [&](const QStringList& arguments) { received << arguments.mid(1); });

    const MacAsked others[] = {
        {"/media/ann/Old Mac", "/Users/ann", "arm64"},
        {"/media/ann/Macintosh HD", "/Users/bob", "arm64"},
        {"/media/ann/Macintosh HD", "", "arm64"},
        {"/media/ann/Macintosh HD", "/Users/ann", "x86_64"},
    };
    for (const MacAsked& other : others) {
        SCOPED_TRACE((other.root + " " + other.home + " " + other.processor).toStdString());
        EXPECT_EQ(laterStart(socket(), {"ostrelle", "--select=copies"}, other), SingleInstance::Start::alone);
    }
    pump(100);
    EXPECT_TRUE(received.isEmpty()) << received.join(' ').toStdString();
    EXPECT_TRUE(running.listening());

    EXPECT_EQ(laterStart(socket(), {"ostrelle", "--report"}, mine), SingleInstance::Start::handedOver);
    EXPECT_TRUE(waitUntil([&] { return received == QStringList{"--report"}; }, 5000));
}

// The Mac a start is for is the one its model reads: the tree's root however it is spelled, the home folder
// and the processor the environment names.
TEST_F(DesktopShell, TheMacOfAStartIsItsTreeHomeAndProcessor) {
    TempTree tree;
    const MacAsked mac = MacAsked::of(tree.fs());
    EXPECT_EQ(mac.root, QFileInfo(QString::fromStdString(tree.host("/").string())).canonicalFilePath());
    EXPECT_EQ(mac.home, QString::fromStdString(AppModel::realHome().value_or(std::string())));

    const RootedFileSystem slashed(tree.host("/").string() + "/");
    EXPECT_EQ(MacAsked::of(slashed), mac) << "a trailing slash is the same Mac";
    const QString linked = folder.path() + "/disk";
    ASSERT_TRUE(QFile::link(QString::fromStdString(tree.host("/").string()), linked));
    const RootedFileSystem throughLink(linked.toStdString());
    EXPECT_EQ(MacAsked::of(throughLink), mac) << "so is a link to it";

    const struct {
        const char* arch;
        const char* processor;
    } processors[] = {{nullptr, "arm64"}, {"x86_64", "x86_64"}, {"arm64", "arm64"}, {"i386", "arm64"}};
    for (const auto& p : processors) {
        const ScopedEnv arch("OSTRELLE_MAC_ARCH", p.arch);
        EXPECT_EQ(MacAsked::of(tree.fs()).processor, p.processor) << (p.arch ? p.arch : "unset");
    }
}

// What users met: with the program running, a start of the program for another tree ended at once and the
// running program showed its own Mac. Now it runs by itself.
TEST_F(DesktopShell, TheProgramItselfStartedForAnotherTreeRunsByItself) {
    SingleInstance running(socket());
    ASSERT_EQ(running.claim({"ostrelle"}), SingleInstance::Start::first);
    int received = 0;
    QObject::connect(&running, &SingleInstance::started, [&] { ++received; });

    TempTree other;
    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder.path());
    environment.insert("XDG_CONFIG_HOME", folder.path() + "/config");
    environment.insert("XDG_DATA_HOME", folder.path() + "/data");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("OSTRELLE_MAC_ROOT", QString::fromStdString(other.host("/").string()));
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(OSTRELLE_BINARY), {"--select=copies"});
    ASSERT_TRUE(later.waitForStarted(10000));
    EXPECT_FALSE(waitUntil([&] { return later.state() == QProcess::NotRunning; }, 4000))
        << "it ended: " << later.readAllStandardError().toStdString();
    EXPECT_EQ(received, 0) << "the running program was handed nothing";
    EXPECT_TRUE(running.listening());
    later.kill();
    later.waitForFinished(10000);
}

// Without a runtime folder the socket lives in a folder of the user's own, made 0700; a folder of that name
// that belongs to someone else, or a link there, is never used.
TEST_F(DesktopShell, WithoutARuntimeFolderTheSocketIsInAFolderOfTheUsersOwn) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"), temp = qgetenv("TMPDIR"),
                     cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(folder.path() + "/tmp"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.path() + "/cache"));
    ASSERT_TRUE(QDir().mkpath(folder.path() + "/tmp"));
    const QString own = folder.path() + "/tmp/ostrelle-" + QString::number(::geteuid());
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    };

    EXPECT_EQ(SingleInstance::defaultPath(), own + "/ostrelle.socket");
    EXPECT_EQ(mode(own), S_IFDIR | 0700);
    ::chmod(QFile::encodeName(own).constData(), 0777);
    EXPECT_EQ(SingleInstance::defaultPath(), own + "/ostrelle.socket");
    EXPECT_EQ(mode(own), S_IFDIR | 0700) << "opened up by someone: closed again";

    const QString elsewhere = folder.path() + "/cache/ostrelle-run/ostrelle.socket";
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QFile::link(folder.path(), own));
    EXPECT_EQ(SingleInstance::defaultPath(), elsewhere) << "a link at the name is not followed";
    ASSERT_TRUE(QFile::remove(own));
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkdir(own));
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 4242, 4242), 0);
        EXPECT_EQ(SingleInstance::defaultPath(), elsewhere) << "another user's folder is not used";
    }
    EXPECT_EQ(mode(folder.path() + "/cache/ostrelle-run"), S_IFDIR | 0700);

    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", temp);
    qputenv("XDG_CACHE_HOME", cache);
    if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    if (temp.isNull()) qunsetenv("TMPDIR");
    if (cache.isNull()) qunsetenv("XDG_CACHE_HOME");
}

TEST_F(DesktopShell, TheFirstStartListensOnceAndTakesOverASocketLeftBehind) {
    // What a program that ended without cleaning up leaves at the socket's name.
    QFile stale(socket());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance first(socket());
    EXPECT_EQ(first.claim({"ostrelle"}), SingleInstance::Start::first);
    EXPECT_TRUE(first.listening());

    // Something that is not the program's message is dropped without a word.
    int started = 0;
    QObject::connect(&first, &SingleInstance::started, [&] { ++started; });
    QThread* stranger = QThread::create([this] {
        QLocalSocket socket;
        socket.connectToServer(this->socket());
        if (!socket.waitForConnected(3000)) return;
        socket.write("[\"not\", \"the\", \"program\"]\n");
        socket.waitForBytesWritten(3000);
        socket.waitForDisconnected(3000);
    });
    stranger->start();
    EXPECT_TRUE(waitUntil([&] { return stranger->isFinished(); }, 10000));
    delete stranger;
    EXPECT_EQ(started, 0);
    EXPECT_EQ(laterStart(socket(), {"ostrelle"}), SingleInstance::Start::handedOver);
    EXPECT_TRUE(waitUntil([&] { return started == 1; }, 5000));
}

// MARK: closing the main window

TEST_F(DesktopShell, ClosingTheMainWindowEndsTheProgramOnlyWithoutWatchingOrATrayForTheItem) {
    struct Case {
        bool watching;
        bool menuBar;
        bool tray;
        bool quits;
    };
    const Case cases[] = {
        {false, false, true, true},  {false, false, false, true},
        {true, false, false, false},  // the next start brings the window back
        {true, false, true, false},  {false, true, true, false},
        {false, true, false, true},  // no tray: the item is not there to click
        {true, true, false, false},
    };
    TwoApps mac;
    AppDelegate delegate(std::move(mac.model));
    bool tray = false;
    delegate.trayPresent = [&] { return tray; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "watching " << c.watching << ", menu bar " << c.menuBar << ", tray " << c.tray);
        tray = c.tray;
        delegate.model().setWatching(c.watching);
        delegate.model().setShowInMenuBar(c.menuBar);
        EXPECT_EQ(delegate.shouldTerminateAfterLastWindowClosed(), c.quits);
        delegate.followQuitRule();  // as closing the window does
        EXPECT_EQ(QGuiApplication::quitOnLastWindowClosed(), c.quits);
    }

    // The tray may come or go while the program runs: closing the window asks again.
    delegate.model().setWatching(false);
    delegate.model().setShowInMenuBar(true);
    tray = true;
    delegate.followQuitRule();
    ASSERT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    delegate.didFinishLaunching();
    tray = false;
    delegate.window()->close();
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    QGuiApplication::setQuitOnLastWindowClosed(false);  // this test process goes on
    delegate.model().finishWelcome();
    ASSERT_TRUE(waitUntil([&] { return !delegate.model().reading(); }, 20000));
}

TEST_F(DesktopShell, ADemoRunEndsWithItsWindowWhateverItsSettings) {
    TestModel demo;
    AppDelegate delegate(std::move(demo.model));
    delegate.trayPresent = [] { return true; };
    delegate.model().setWatching(true);
    delegate.model().setShowInMenuBar(true);
    EXPECT_TRUE(delegate.shouldTerminateAfterLastWindowClosed())
        << "a demo neither watches nor shows the item";
}

// MARK: the menu commands in every window

TEST_F(DesktopShell, TheMenuCommandsWorkWhereverTheProgramHasTheKeys) {
    TestModel demo;
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    QMainWindow* window = shell.delegate().window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_FALSE(shell.commands().isEmpty());

    shell.showSettings();
    QWidget* settings = shell.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    for (QAction* command : shell.commands())
        EXPECT_TRUE(settings->actions().contains(command)) << command->text().toStdString();

    // Ctrl+4 in the settings window opens the printers in the main window.
    QTest::keyClick(settings, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(shell.model().section(), Pane::printers);

    // With the main window closed, Ctrl+0 from the settings window brings the same window back.
    window->close();
    shell.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell.delegate().window(), window);
    settings->close();
}

// MARK: the welcome

TEST_F(DesktopShell, TheWelcomeComesInFrontOfTheMainWindowWithTheKeysAndReturnReads) {
    TwoApps mac;
    OstrelleApp shell(std::move(mac.model));
    shell.launch();
    AppModel& model = shell.model();
    ASSERT_TRUE(model.showWelcome());
    MainView* view = shell.delegate().mainView();
    ASSERT_TRUE(waitUntil([&] { return view->sheet() != nullptr; }, 5000)) << "the welcome is presented";
    auto* welcome = qobject_cast<WelcomeView*>(view->sheet());
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(welcome)) << "the welcome holds the keys, not the main window";
    EXPECT_EQ(QApplication::activeWindow(), welcome);
    auto* first = buttonNamed<PaddedButton>(welcome, "Read this Mac");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), first);

    // Activating the main window, as a click on it does, gives the keys back to its sheet.
    shell.delegate().window()->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == welcome; }, 5000));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(model.reading()) << "Return answers the first button";
    ASSERT_TRUE(waitUntil([&] { return !model.reading() && model.result().has_value(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return first->text() == "Show what it found"; }, 5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(model.showWelcome());
    EXPECT_TRUE(waitUntil([&] { return view->sheet() == nullptr; }, 5000));
}

// MARK: the icon

TEST_F(DesktopShell, TheProgramsIconIsInTheResourcesAndReadsFromSixteenPixelsUp) {
    ASSERT_TRUE(QFile::exists(kAppIconResource));
    ASSERT_FALSE(appIcon().isNull());
    for (const int size : {16, 24, 32, 64, 256}) {
        SCOPED_TRACE(size);
        const QImage image = appIconPixmap(size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        // The tile fills most of the square; its mark stands out from the tile in white and saffron.
        int opaque = 0, light = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                opaque += pixel.alpha() > 200;
                light += pixel.alpha() > 200 && pixel.lightness() > 170;
            }
        EXPECT_GT(opaque, size * size * 2 / 3);
        EXPECT_GT(light, size * size / 25) << "the mark is still there";
    }
    EXPECT_EQ(appIcon().availableSizes().first(), QSize(16, 16));
}

// The tray's colours are not known: the icon must stand out on a light panel and on a dark one.
TEST_F(DesktopShell, TheTrayIconReadsOnLightAndDarkPanels) {
    const QImage icon = appIconPixmap(22).toImage();
    for (const QColor panel : {QColor("#FFFFFF"), QColor("#EDEDF0"), QColor("#303030"), QColor("#000000")}) {
        SCOPED_TRACE(panel.name().toStdString());
        QImage onPanel(icon.size(), QImage::Format_ARGB32);
        onPanel.fill(panel);
        {
            QPainter painter(&onPanel);
            painter.drawImage(0, 0, icon);
        }
        // Enough of the icon differs strongly from the panel for its shape and its mark to show.
        int strong = 0;
        for (int y = 0; y < onPanel.height(); ++y)
            for (int x = 0; x < onPanel.width(); ++x) {
                const QColor pixel = onPanel.pixelColor(x, y);
                strong += std::abs(pixel.lightness() - panel.lightness()) > 90;
            }
        EXPECT_GT(strong, 22 * 22 / 8);
    }
}

TEST_F(DesktopShell, WindowsTheWelcomeAndTheAboutBoxCarryTheIcon) {
    TestModel demo({"--demo", "--welcome"});
    OstrelleApp shell(std::move(demo.model));
    shell.launch();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_FALSE(shell.delegate().window()->windowIcon().isNull());

    WelcomeView welcome(shell.model());
    auto* icon = welcome.findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(64, 64));
    ASSERT_FALSE(icon->pixmap().isNull()) << "no empty space where the icon goes";
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(32, 32).alpha(), 255);

    shell.showAbout();
    QWidget* about = shell.aboutBox();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->windowTitle(), "About Ostrelle");
    auto* aboutIcon = about->findChild<QLabel*>("icon");
    ASSERT_NE(aboutIcon, nullptr);
    EXPECT_FALSE(aboutIcon->pixmap().isNull());
    EXPECT_EQ(aboutIcon->size(), QSize(64, 64));
    EXPECT_EQ(about->findChild<TextBlock*>("version")->text(), "Version " OSTRELLE_VERSION);
    // Wide enough for its title in a window list, its texts whole.
    EXPECT_GE(about->width(), QFontMetrics(QApplication::font()).horizontalAdvance("About Ostrelle") * 2);
    for (auto* text : about->findChildren<TextBlock*>())
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    QTest::keyClick(about, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return shell.aboutBox() == nullptr; }, 5000)) << "Return closes it";
}

// MARK: host words

TEST_F(DesktopShell, KeysAreWrittenAsThisDesktopWritesThem) {
    TestModel demo;
    AppModel& model = demo.started();
    MainView view(model);
    QStringList tips;
    for (auto* button : view.findChild<QWidget*>("toolbar")->findChildren<QAbstractButton*>())
        tips << button->toolTip();
    EXPECT_TRUE(tips.contains("Read every app and add-on again (Ctrl+R)")) << tips.join(" | ").toStdString();
    for (const QString& tip : tips) EXPECT_FALSE(tip.contains(QString::fromUtf8("⌘"))) << tip.toStdString();
}

}  // namespace
}  // namespace ostrelle
