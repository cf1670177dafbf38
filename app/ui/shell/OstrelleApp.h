// The application entry and composition root: it holds the application delegate (and through it the one
// model), gives the stock widgets the program's look in the current appearance, puts the menus into the main
// window, keeps the settings window, and places the menu-bar item and the studio's menu item.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "app/ui/shell/AppDelegate.h"

class QMainWindow;
class QMenu;

namespace ostrelle {

class AppModel;
class MenuBarItem;

class OstrelleApp : public QObject {
    Q_OBJECT
  public:
    explicit OstrelleApp(std::unique_ptr<AppModel> model, QObject* parent = nullptr);
    ~OstrelleApp() override;

    AppDelegate& delegate() { return delegate_; }
    AppModel& model() const { return delegate_.model(); }

    // Finishes launching: the delegate's launch sequence, then the menu-bar item when it is on.
    void launch();

    // Opens the settings window, building it on first use.
    void showSettings();
    QWidget* settingsWindow() const { return settings_; }

    // The product's update page for a short version text, which goes into the address as it is.
    static QUrl updateAddress(const QString& shortVersion);
    static QUrl helpAddress();

    // Whether the menu-bar item is in the menu bar: while its setting is on, never in demo mode.
    bool menuBarItemWanted() const;

  private:
    void applyLook();
    void addMenus(QMainWindow* window);
    void followReadMenu();
    void followMenuBarItem();
    void showAbout();

    // MARK: places for the menu-bar item and the studio

    // Puts the menu-bar item in the menu bar, or takes it out.
    void setMenuBarItemShown(bool shown);
    // Adds the studio's item to the application menu.
    void addStudioItem(QMenu& applicationMenu);
    // Shows the studio window.
    void showStudioWindow();

    AppDelegate delegate_;
    std::unique_ptr<MenuBarItem> menuBarItem_;  // made the first time it is shown
    QPointer<QWidget> settings_;
    QPointer<QAction> readAgain_;
    QPointer<QAction> report_;
};

}  // namespace ostrelle
