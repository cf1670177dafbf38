// The main window's content: the sidebar of sections beside the screen of the selected section, the toolbar
// (the reading status, "Report", "Read again"), the three sheets and the short wait that settles the moment
// for a rating. Everything it shows follows the model; each section's screen is made once and kept, so the
// screens keep their own state, but only the screen shown is in the accessible tree.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

#include "app/model/Entry.h"
#include "app/ui/shell/Screens.h"

class QAbstractButton;
class QDialog;
class QLabel;
class QSplitter;
class QStackedWidget;

namespace ostrelle {

class AppModel;
class Sidebar;
class AllAppsView;

class MainView : public QWidget {
    Q_OBJECT
  public:
    using SheetMaker = std::function<QDialog*(Sheet, AppModel&, QWidget*)>;

    // Whether the program is the active application, the one whose window has the focus.
    static bool applicationActive();

    // `sheets` makes the sheets and `active` tells whether the program is active: the real ones unless a test
    // gives its own.
    explicit MainView(AppModel& model, QWidget* parent = nullptr, SheetMaker sheets = makeSheet,
                      std::function<bool()> active = applicationActive);

    static constexpr int ratingWaitMilliseconds = 2000;
    // The wait before a pending rating moment settles: `ratingWaitMilliseconds` unless a test shortens it.
    void setRatingWait(int milliseconds) { ratingTimer_.setInterval(milliseconds); }
    int ratingWait() const { return ratingTimer_.interval(); }

    Sidebar* sidebar() const { return sidebar_; }
    // The screen of the section shown now.
    QWidget* currentScreen() const;
    // The sheet shown now, if any.
    QDialog* sheet() const;
    // Ctrl+F: shows the all-apps grid and puts the keys in its search field.
    void findAnApp();

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab in the reading order of the window: the sidebar, the toolbar from left to right, then the screen.
    bool focusNextPrevChild(bool next) override;

  private:
    struct SheetSlot {
        Sheet sheet;
        bool (AppModel::*shown)() const;
        void (AppModel::*setShown)(bool);
        QPointer<QDialog> dialog;
    };

    QWidget* makeToolbar();
    void placeSearch(AllAppsView& allApps);
    void showSection();
    QWidget* screen(Pane pane);  // the screen of `pane`, made and added the first time it is asked for
    void makeAhead();            // makes All apps ahead of its first open
    void followReading();
    void followSheets();
    void presentNext();
    void closed(SheetSlot& slot, QDialog* dialog);
    void restartRatingTask();
    void ratingTaskDue();

    AppModel& model_;
    SheetMaker makeSheet_;
    std::function<bool()> active_;
    Sidebar* sidebar_;
    QSplitter* split_;
    QStackedWidget* screens_;
    std::map<Pane, QWidget*> made_;
    QLabel* readingText_ = nullptr;
    QLabel* settingsNote_ = nullptr;
    QAbstractButton* report_ = nullptr;
    QAbstractButton* readAgain_ = nullptr;
    // In the order they are shown when several are asked for at once; one sheet at a time.
    std::array<SheetSlot, 3> sheets_;
    QTimer ratingTimer_;
    QTimer aheadLater_;  // makes All apps while the program is idle after a read
    bool shownOnce_ = false;
};

}  // namespace ostrelle
