// The application entry and composition root: it holds the application delegate (and through it the one
// model), gives the stock widgets the program's look in the current appearance and every window the program's
// icon and focus ring, opens every window inside its screen, puts the menus into the main window and their
// commands into every other window of the program, keeps the settings window, places the menu-bar item and
// the studio's menu item, and does what a later start of the program asks.
#pragma once

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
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

    // Names the program for the desktop: its name, version and desktop file. Every window's title is its
    // own, whole: nothing is added to it. Called before the application object is made.
    static void nameApplication();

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

    // What a later start of the program asks, given its arguments: the main window, then the section, the
    // welcome, the report, the studio window and the appearance its options name. Options that make a
    // different kind of run (demo, print, window sizes) are the later start's own and change nothing here.
    void reopen(const QStringList& arguments);

    // The menu commands, which every window of the program carries so that their keys work wherever the
    // program has the focus.
    QList<QAction*> commands() const { return commands_; }
    // The About box, while it is open.
    QWidget* aboutBox() const { return about_; }
    void showAbout();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyLook();
    void addMenus(QMainWindow* window);
    void followReadMenu();
    void followMenuBarItem();
    void adopt(QWidget* window);
    void keepOnScreen(QWidget* window);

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
    QList<QAction*> commands_;
    QPointer<QWidget> about_;
};

}  // namespace ostrelle
