// The application delegate: the launch sequence, the main window and whether closing it quits.
#include "app/ui/shell/AppDelegate.h"

#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <type_traits>

#include "app/model/AppModel.h"
#include "app/model/RatingRecord.h"
#include "app/ui/look/Theme.h"
#include "app/ui/shell/MainView.h"

namespace ostrelle {

namespace {

// The main window. Closing it only hides it. When it has a way to save its frame, it saves it shortly after
// every move or resize by the user, and when it is hidden.
class MainWindow : public QMainWindow {
  public:
    MainWindow(std::function<void(const QByteArray&)> saveFrame, std::function<void()> closing)
        : saveFrame_(std::move(saveFrame)), closing_(std::move(closing)) {
        saveSoon_.setSingleShot(true);
        saveSoon_.setInterval(250);
        connect(&saveSoon_, &QTimer::timeout, this, [this] { save(); });
    }
    ~MainWindow() override {
        if (saveSoon_.isActive()) save();
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (closing_) closing_();
        QMainWindow::closeEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QMainWindow::resizeEvent(event);
        frameChanged();
    }
    void moveEvent(QMoveEvent* event) override {
        QMainWindow::moveEvent(event);
        frameChanged();
    }
    void hideEvent(QHideEvent* event) override {
        QMainWindow::hideEvent(event);
        if (saveFrame_) save();
    }

  private:
    void frameChanged() {
        if (saveFrame_ && isVisible()) saveSoon_.start();
    }
    void save() {
        saveSoon_.stop();
        saveFrame_(saveGeometry());
    }

    std::function<void(const QByteArray&)> saveFrame_;
    std::function<void()> closing_;
    QTimer saveSoon_;
};

}  // namespace

AppDelegate::AppDelegate(std::unique_ptr<AppModel> model, QObject* parent)
    : QObject(parent),
      trayPresent([] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      model_(std::move(model)) {
    followQuitRule();
    connect(model_.get(), &AppModel::watchingChanged, this, &AppDelegate::followQuitRule);
    connect(model_.get(), &AppModel::showInMenuBarChanged, this, &AppDelegate::followQuitRule);
}

AppDelegate::~AppDelegate() {
    delete window_;  // its views hold the model
}

MainView* AppDelegate::mainView() const {
    return window_ ? qobject_cast<MainView*>(window_->centralWidget()) : nullptr;
}

void AppDelegate::willFinishLaunching() {
    Theme::registerFonts();
}

void AppDelegate::didFinishLaunching() {
    const LaunchOptions& options = model_->options();
    if (options.appearance) {
        using Asked = std::remove_cvref_t<decltype(*options.appearance)>;
        Appearance::current().setForced(*options.appearance == Asked::night);
    }
    model_->showMainWindow = [self = QPointer<AppDelegate>(this)] {
        if (self) self->showMainWindow();
    };
    if (!options.demo)
        RatingRecord::load(model_->settings(), model_->now());  // writes a fresh record on the first launch
    model_->start();
    showMainWindow();
    if (options.studio && showStudioWindow) showStudioWindow();
}

QSize AppDelegate::contentSize() const {
    return model_->options().film ? QSize(1440, 900) : QSize(1240, 760);
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() const {
    if (model_->options().demo) return true;
    if (model_->watching()) return false;
    return !(model_->showInMenuBar() && trayPresent && trayPresent());
}

void AppDelegate::followQuitRule() {
    QGuiApplication::setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
}

void AppDelegate::showMainWindow() {
    if (!window_) buildWindow();
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    // A sheet stays in front of its window, also where no window manager keeps it there, and takes the
    // keys: its window waits for it.
    if (QDialog* sheet = mainView()->sheet()) {
        sheet->raise();
        sheet->activateWindow();
        return;
    }
    window_->activateWindow();
}

void AppDelegate::buildWindow() {
    const bool remembers = !model_->options().shot;
    std::function<void(const QByteArray&)> saveFrame;
    if (remembers)
        saveFrame = [this](const QByteArray& frame) { model_->settings().setData(frameKey, frame); };
    auto* window = new MainWindow(std::move(saveFrame), [this] { followQuitRule(); });
    // The program's name, whichever section shows: the sidebar marks the section, and the screens title it.
    window->setWindowTitle("Ostrelle");
    auto* view = new MainView(*model_, window);
    window->setCentralWidget(view);
    window_ = window;
    emit mainWindowBuilt(window);

    // The content gets its size; a menu bar in the window comes on top of it.
    const QSize content = contentSize();
    const int menu = window->menuWidget() != nullptr ? window->menuWidget()->sizeHint().height() : 0;
    window->resize(content.width(), content.height() + menu);
    if (remembers)
        if (auto frame = model_->settings().data(frameKey)) window->restoreGeometry(*frame);

    // Whatever size it has, the window starts centred.
    if (const QScreen* screen =
            window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

}  // namespace ostrelle
