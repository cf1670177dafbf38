/*
 * Holds the program together around one model: it builds the main window's menus, opens the
 * settings, About and studio windows, and shows or hides the tray item. The constructor hands the
 * model to the delegate and connects the signals before `launch` runs the delegate's two steps, so
 * that the menus are added once the main window is reported built. `addMenus` leaves the commands
 * that have keys in `commands_`, and the event filter on the application passes them to other
 * windows as they are shown. Signals from the model then keep two menu items and the tray item in
 * step with it.
 */
#include "app/ui/shell/OstrelleApp.h"

#include "app/ui/shell/MenuBar.h"
#include "app/ui/studio/StudioWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/look/Icon.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/shell/SettingsView.h"

namespace ostrelle {

namespace {

// Neither address ends in a slash: the functions below append paths that begin with one.
constexpr const char* kProductSite = "https://ostrelle.app";
constexpr const char* kSupportSite = "https://support.ostrelle.app";

// The About box: the icon, the name, the version and what the program is for, on the window's ground.
class AboutBox : public QDialog {
  public:
    explicit AboutBox(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("aboutBox"));
        setWindowTitle(QStringLiteral("About Ostrelle"));
        setFixedWidth(340);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(28, 28, 28, 22);
        column->setSpacing(8);

        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setFixedSize(64, 64);
        icon->setPixmap(appIconPixmap(64, devicePixelRatioF()));
        icon->setAccessibleName(QStringLiteral("Ostrelle"));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addSpacing(4);

        // Each block is a child of the box and goes with it. The name passed last becomes the
        // object name, by which a block can be found from outside.
        const auto centred = [this, column](const QString& text, const QFont& font, const DynamicColor& color,
                                            const char* name) {
            auto* block = new TextBlock(text, font, color, this);
            block->setObjectName(QString::fromLatin1(name));
            block->setAlignment(Qt::AlignHCenter);
            column->addWidget(block);
        };
        centred(QStringLiteral("Ostrelle"), Theme::geologica(22, 600), Theme::text, "name");
        centred(QStringLiteral("Version ") + QStringLiteral(OSTRELLE_VERSION), Theme::system(12),
                Theme::text2, "version");
        column->addSpacing(4);
        centred(QStringLiteral("Finds the apps and add-ons on a Mac that are made only for Intel processors, "
                               "and tells you what to do about each."),
                Theme::system(12.5), Theme::text3, "purpose");
        column->addSpacing(10);

        auto* close = new PaddedButton(QStringLiteral("Close"), true, this);
        connect(close, &QAbstractButton::clicked, this, &QDialog::accept);
        column->addWidget(close, 0, Qt::AlignHCenter);
        // Wrapped texts ask for their height at the box's width, which a window does not ask itself.
        setFixedHeight(column->totalHeightForWidth(width()));
        // The ground is read from the theme at each paint, so a repaint is enough when the
        // appearance changes. The box as receiver ends the connection when it is deleted.
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    // Return and Enter close the box whatever has the focus, as long as the key reaches the
    // dialog. Other keys go on to QDialog, which keeps Escape working.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::ground()); }
};

}  // namespace

OstrelleApp::OstrelleApp(std::unique_ptr<AppModel> appModel, QObject* parent)
    : QObject(parent), delegate_(std::move(appModel)) {
    // The cast gives null when the program runs on a plain QCoreApplication or QGuiApplication.
    // Style, icon and filter need widgets, so they are skipped there, while the signals below are
    // connected either way.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        if (!appIcon().isNull()) QApplication::setWindowIcon(appIcon());
        FocusRing::install();
        accessible::install();  // every control answers a reader's actions as it answers a click
        // A filter on the application object sees the events of every object in its thread, so
        // `eventFilter` has to stay cheap and let events through.
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Called once by hand, because the signal connected next tells only of later changes.
    applyLook();
    connect(&Appearance::current(), &Appearance::changed, this, &OstrelleApp::applyLook);
    connect(&delegate_, &AppDelegate::mainWindowBuilt, this, &OstrelleApp::addMenus);
    delegate_.showStudioWindow = [this] { showStudioWindow(); };
    connect(&model(), &AppModel::readingChanged, this, &OstrelleApp::followReadMenu);
    connect(&model(), &AppModel::resultChanged, this, &OstrelleApp::followReadMenu);
    connect(&model(), &AppModel::showInMenuBarChanged, this, &OstrelleApp::followMenuBarItem);
}

OstrelleApp::~OstrelleApp() {
    // The settings window has no parent to delete it. Doing it in the destructor's body puts it
    // before the members are destroyed, and so before `delegate_`, which was given the model.
    delete settings_;  // its form holds the model
}

void OstrelleApp::nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Ostrelle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTRELLE_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrelle"));
    // No display name: once one is set, the platform writes " — " and it after every window title that does
    // not already end with it, which doubles the name in "Ostrelle Settings" and adds it to the rest. A
    // window without a title of its own still shows the program's name.
}

// The tray item is brought up by hand at the end, since its signal reports changes of the setting
// and not the value the program starts with.
void OstrelleApp::launch() {
    delegate_.willFinishLaunching();
    delegate_.didFinishLaunching();
    followMenuBarItem();
}

// With "1.4" the path and query become "/update?v=1.4". The version goes in as it is, without
// escaping of its own.
QUrl OstrelleApp::updateAddress(const QString& shortVersion) {
    return QUrl(QString::fromLatin1(kProductSite) + "/update?v=" + shortVersion);
}

QUrl OstrelleApp::helpAddress() {
    return QUrl(QString::fromLatin1(kSupportSite) + "/ostrelle");
}

// A demo run shows no tray item, even with the setting on.
bool OstrelleApp::menuBarItemWanted() const {
    return model().showInMenuBar() && !model().options().demo;
}

// The stock widgets (menus, the settings form's button, dialogs) take the named colours of the appearance.
void OstrelleApp::applyLook() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    QApplication::setPalette(Theme::palette(Appearance::current().look()));
}

void OstrelleApp::showSettings() {
    // Built on the first call and then reused: closing the window only hides it, so the form stays
    // alive until the destructor.
    if (!settings_) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle("Ostrelle Settings");
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(model(), window));
        // The window takes the size its form asks for and follows it as it changes; the user
        // cannot resize it.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        settings_ = window;
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void OstrelleApp::showAbout() {
    if (!about_) {
        about_ = new AboutBox(delegate_.window());
        // Closing deletes the box, so `about_` must read as null afterwards for the next call to
        // build a new one.
        about_->setAttribute(Qt::WA_DeleteOnClose);
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void OstrelleApp::reopen(const QStringList& arguments) {
    const LaunchOptions asked(arguments);
    // Night forces the dark look and another named appearance the light one; with none given, the
    // present look stays.
    if (asked.appearance) Appearance::current().setForced(*asked.appearance == AppearanceName::night);
    // The main window comes up whatever was asked, before the section and the sheets are set on
    // the model.
    delegate_.showMainWindow();
    if (asked.select) {
        model().setSection(*asked.select);
        model().setFocus(QString());
    }
    if (asked.welcome) model().setShowWelcome(true);
    if (asked.report) model().setShowReport(true);
    if (asked.studio) showStudioWindow();
}

// Every window of the program opens inside its screen, and carries the menu commands, so that their keys work
// in the settings, the studio window and the sheets as in the main window. Application-modal panels and
// alerts do not carry them: they wait for an answer first.
bool OstrelleApp::eventFilter(QObject* watched, QEvent* event) {
    // The static cast below relies on `isWidgetType`. Show events also come for child widgets,
    // hence the `isWindow` test, and can come many times for one window, so both calls must bear
    // repeating.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()) {
            keepOnScreen(widget);
            adopt(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

void OstrelleApp::keepOnScreen(QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) return;  // popups place themselves
    placement::keepOnScreen(*window);
    placement::fitToScreen(*window);  // this showing too: the keeper may come after it
}

void OstrelleApp::adopt(QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet) return;
    // Modality is read at the moment of showing, so it has to be set before the window is shown.
    if (window->windowModality() == Qt::ApplicationModal) return;
    // A key works in the window its action belongs to, so adding the same action to another window
    // makes the key work there too. Until the menus exist the list is empty and nothing is added.
    for (QAction* command : commands_)
        if (!window->actions().contains(command)) window->addAction(command);
}

// MARK: menus

void OstrelleApp::addMenus(QMainWindow* window) {
    auto* bar = new QMenuBar(window);

    QMenu* application = bar->addMenu("Ostrelle");
    application->addAction("About Ostrelle", this, &OstrelleApp::showAbout);
    application->addAction("Check for Updates", this,
                           [] { workspace::openWebPage(updateAddress(QStringLiteral(OSTRELLE_VERSION))); });
    application->addSeparator();
    addStudioItem(*application);
    application->addSeparator();
    application->addAction(QString::fromUtf8("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                           &OstrelleApp::showSettings);
    application->addSeparator();
    application->addAction("Quit Ostrelle", QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                           [] { QCoreApplication::quit(); });

    QMenu* read = bar->addMenu("Read");
    // Kept in a member, as is "Report" below, so that `followReadMenu` can enable or disable it
    // later.
    readAgain_ = read->addAction("Read Again", QKeySequence(Qt::CTRL | Qt::Key_R), this,
                                 [this] { model().read(false); });
    read->addAction("Add a Folder or Disk", this, [this] { addFolderOrDisk(model()); });
    read->addAction(QString::fromUtf8("Apple’s Own Words"), this,
                    [this] { model().setShowAppleWords(true); });
    report_ = read->addAction("Report", this, [this] { model().setShowReport(true); });
    read->addSeparator();
    // Keys are counted up from Key_0: the overview gets Ctrl+1 and the checklist, ninth in the
    // list, Ctrl+9. A tenth pane would run past the digits, and Ctrl+0 already belongs to the main
    // window's item below.
    int position = 1;
    for (Pane pane : {Pane::overview, Pane::allApps, Pane::parts, Pane::printers, Pane::audio, Pane::helpers,
                      Pane::services, Pane::copies, Pane::checklist}) {
        read->addAction(
            title(pane),
            QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(Qt::Key_0 + position++))),
            this, [this, pane] {
                delegate_.showMainWindow();
                model().setSection(pane);
                model().setFocus(QString());
            });
    }

    QMenu* windows = bar->addMenu("Window");
    // No window is active while another program has the focus; the main window is minimized then.
    windows->addAction("Minimize", QKeySequence(Qt::CTRL | Qt::Key_M), window, [window] {
        QWidget* active = QApplication::activeWindow();
        (active != nullptr ? active : window)->showMinimized();
    });
    windows->addSeparator();
    windows->addAction("Ostrelle", QKeySequence(Qt::CTRL | Qt::Key_0), this,
                       [this] { delegate_.showMainWindow(); });

    QMenu* help = bar->addMenu("Help");
    help->addAction("Ostrelle Help", QKeySequence(Qt::CTRL | Qt::Key_Question), this,
                    [] { workspace::openWebPage(helpAddress()); });

    window->setMenuBar(bar);
    // New actions start enabled, so their state is set from the model here, after both have been
    // stored.
    followReadMenu();

    // Emptied first, so that a second call does not keep the former menus' actions. Only items
    // directly in a top menu that have a key are taken: "Settings…" is, "Report" is not.
    commands_.clear();
    for (QAction* top : bar->actions())
        if (top->menu() != nullptr)
            for (QAction* command : top->menu()->actions())
                if (!command->isSeparator() && !command->shortcut().isEmpty()) commands_ << command;
    // Windows already on screen passed through `adopt` while the list was still empty or held
    // older actions, and may send no further show event, so they are served here.
    for (QWidget* shown : QApplication::topLevelWidgets())
        if (shown != window && shown->isVisible()) adopt(shown);
}

void OstrelleApp::followReadMenu() {
    // The model can signal before the menus are built, when neither action exists yet.
    if (readAgain_) readAgain_->setEnabled(!model().reading());
    if (report_) report_->setEnabled(model().result().has_value());
}

void OstrelleApp::followMenuBarItem() {
    setMenuBarItemShown(menuBarItemWanted());
}

// MARK: places for the menu-bar item and the studio

void OstrelleApp::setMenuBarItemShown(bool shown) {
    // Where the desktop has no tray the item is simply absent.
    if (shown && !menuBarItem_ && MenuBarItem::available())
        menuBarItem_ = std::make_unique<MenuBarItem>(model());
    // Null when the item was never wanted or the desktop has no tray. Once made, the item is kept
    // while hidden, and showing it again uses the same one.
    if (!menuBarItem_) return;
    if (shown)
        menuBarItem_->show();
    else
        menuBarItem_->hide();
}

// The menu is passed to `studioCommand` as well as receiving the action it returns. This runs
// inside `addMenus`, before the commands with keys are gathered.
void OstrelleApp::addStudioItem(QMenu& applicationMenu) {
    applicationMenu.addAction(studioCommand(&applicationMenu));
}

// Both the delegate's hook and `reopen` end here, and the shared controller gives them the same
// studio window controller.
void OstrelleApp::showStudioWindow() {
    StudioWindowController::shared().show();
}

}  // namespace ostrelle
