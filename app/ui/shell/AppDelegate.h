// The application delegate: it owns the one model and the one main window, runs the launch sequence (fonts,
// the appearance option, the model's way to bring the main window forward, the rating record, the model's
// start, the main window, the studio option) and decides whether closing the last window quits.
//
// Closing the main window hides it; the next `showMainWindow()` brings the same window back. The program
// keeps running without a window while watching is on (a later start of the program brings the window back)
// or while the menu-bar item is there to click, which needs a tray on the desktop; otherwise closing the last
// window ends it. The main window opens centred in the screen's available area and inside it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>

#include <QMainWindow>

namespace ostrelle {

// Where the program's windows open: inside the available area of their screen (without the desktop's panels),
// whatever the scale, and never smaller than their minimum.
namespace placement {

// The frame for a window whose frame is `frame` in `area`: no larger than the area, but never smaller than
// `least`; its centre kept where the area allows, else moved inside it. A frame larger than the area starts
// at the area's top left, so that its title bar is on screen.
QRect fitted(const QRect& frame, const QSize& least, const QRect& area);

// The available area of a window's screen; a test may give its own.
using AreaOf = std::function<QRect(const QWidget& window)>;
void setAvailableArea(AreaOf area);  // none: the screen's own
QRect availableArea(const QWidget& window);

// Fits a top-level window's frame into its available area, now.
void fitToScreen(QWidget& window);
// Fits a top-level window each time it is shown, and again when the window manager first tells the size of
// the frame it puts around it. Once per window; later calls do nothing.
void keepOnScreen(QWidget& window);

}  // namespace placement

class AppModel;
class MainView;

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // The settings key of the main window's saved frame.
    static constexpr const char* frameKey = "Ostrelle main window";

    explicit AppDelegate(std::unique_ptr<AppModel> model, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppModel& model() const { return *model_; }
    // The main window; none until it is first shown.
    QMainWindow* window() const { return window_; }
    MainView* mainView() const;

    void willFinishLaunching();
    void didFinishLaunching();

    // Shows the main window, building it on first use, and brings it in front of other programs' windows.
    void showMainWindow();

    // Whether the program quits when its last window closes: not while watching is on, nor while the menu-bar
    // item is on and the desktop has a tray to show it in; always in demo mode, which neither watches nor
    // shows the item.
    bool shouldTerminateAfterLastWindowClosed() const;

    // Whether the desktop has a tray now; the real answer unless a test gives its own.
    std::function<bool()> trayPresent;
    // Sets the application's quit rule from `shouldTerminateAfterLastWindowClosed()`; also called just before
    // the main window closes, since a tray may have come or gone meanwhile.
    void followQuitRule();

    // The size of the main window's content: larger in film mode.
    QSize contentSize() const;

    // Shows the studio window; set by the application entry.
    std::function<void()> showStudioWindow;

  signals:
    // The main window was just built, before it is sized and shown (the application entry adds its menus).
    void mainWindowBuilt(QMainWindow* window);

  private:
    void buildWindow();

    std::unique_ptr<AppModel> model_;
    QPointer<QMainWindow> window_;
};

}  // namespace ostrelle
