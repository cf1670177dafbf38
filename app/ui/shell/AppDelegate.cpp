// The application delegate: the launch sequence, the main window and whether closing it quits.
#include "app/ui/shell/AppDelegate.h"

#include <QBackingStore>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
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

    // Makes the window's pixel buffer at its size and touches every page of it, before the window first
    // shows: a fresh buffer faults its pages in one by one as the first frame fills it, which made that frame
    // the longest event of a launch.
    void prepareFirstFrame() {
        if (isVisible()) return;
        create();
        QBackingStore* store = backingStore();
        if (store == nullptr) return;
        const QRect all(QPoint(0, 0), size());
        store->resize(all.size());
        store->beginPaint(all);
        if (QPaintDevice* device = store->paintDevice(); device != nullptr)
            QPainter(device).fillRect(all, Theme::ground());
        store->endPaint();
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

// Fits its window when it is shown, and again when the window manager has put its frame around it: until
// then the frame's size is not known.
class ScreenKeeper : public QObject {
  public:
    explicit ScreenKeeper(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(QStringLiteral("screenKeeper"));
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
            case QEvent::Show:
                fit();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (window_.isVisible() && margins() != fittedWith_) fit();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QMargins margins() const {
        const QRect frame = window_.frameGeometry(), inside = window_.geometry();
        return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                        frame.right() - inside.right(), frame.bottom() - inside.bottom());
    }
    void fit() {
        fittedWith_ = margins();
        placement::fitToScreen(window_);
    }

    QWidget& window_;
    QMargins fittedWith_;
};

placement::AreaOf& areaOverride() {
    static placement::AreaOf area;
    return area;
}

}  // namespace

namespace placement {

QRect fitted(const QRect& frame, const QSize& least, const QRect& area) {
    if (area.isEmpty()) return frame;
    const QSize size = frame.size().boundedTo(area.size()).expandedTo(least);
    QRect out(QPoint(0, 0), size);
    out.moveCenter(frame.center());
    const auto inside = [](int start, int length, int areaStart, int areaLength) {
        if (length >= areaLength) return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    out.moveTo(inside(out.x(), size.width(), area.x(), area.width()),
               inside(out.y(), size.height(), area.y(), area.height()));
    return out;
}

void setAvailableArea(AreaOf area) {
    areaOverride() = std::move(area);
}

QRect availableArea(const QWidget& window) {
    if (areaOverride()) return areaOverride()(window);
    const QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center());
    if (screen == nullptr) screen = window.screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void fitToScreen(QWidget& window) {
    const QRect frame = window.frameGeometry(), inside = window.geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint()).grownBy(margins);
    const QRect wanted = fitted(frame, least, availableArea(window));
    if (wanted == frame) return;
    if (wanted.size() != frame.size()) window.resize(wanted.size().shrunkBy(margins));
    window.move(wanted.topLeft());  // a window's position is its frame's
}

void keepOnScreen(QWidget& window) {
    if (window.findChild<ScreenKeeper*>(QStringLiteral("screenKeeper"), Qt::FindDirectChildrenOnly)) return;
    new ScreenKeeper(window);
}

}  // namespace placement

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

    // Whatever size it has, the window starts centred, and inside the screen: a size made for another
    // screen or scale gives way, down to the window's minimum.
    const QRect area = placement::availableArea(*window);
    if (!area.isEmpty()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
    }
    placement::fitToScreen(*window);
    placement::keepOnScreen(*window);
    window->prepareFirstFrame();
}

}  // namespace ostrelle
