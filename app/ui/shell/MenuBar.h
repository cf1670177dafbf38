// The program's item in the desktop's tray: its icon, its label (the icon and a few words on what is left to
// do), and the panel that opens from it with the count before macOS 28, one small lane per item left, the
// changes since the last read and two buttons. The label and the panel follow the model at once and keep no
// state of their own. Where the desktop has no tray, the item is simply absent.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/model/Entry.h"

class QAction;
class QMenu;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace ostrelle {

class AppModel;
class ChangesCard;
class LaneTrack;
class LazyColumn;
class PaddedButton;
class TextBlock;

// The menu-bar icon: the resource ":/MenuBarIcon.svg" drawn as an 18 by 18 template (its shape alone, in the
// alpha channel), made on first use and kept for the rest of the run; none when the resource is missing or
// cannot be drawn. The same for every model.
const std::optional<QImage>& menuBarImage(const AppModel& model);
// A template image drawn in one colour.
QPixmap tinted(const QImage& image, const QColor& color);

// The label: the icon when there is one, 4 points, then "Reading" during a read, else "<n> to do" for the
// entries left to do, else "Nothing to do"; in the widget's own font and text colour.
class MenuBarLabel : public QWidget {
    Q_OBJECT
  public:
    explicit MenuBarLabel(AppModel& model, QWidget* parent = nullptr);

    QString text() const;
    // The icon the label draws (none when the resource is missing).
    const std::optional<QImage>& image() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  signals:
    void textChanged(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void follow();

    AppModel& model_;
    QString text_;
};

// The panel, 260 points wide (wider only when its two buttons need more side by side) with 14 points of
// padding: the heading, one row per entry left to do (its name over a compact lane), the changes card, a
// divider, "Open Ostrelle" and "Read Again", and the way to quit. As a window it is as high as its content,
// but never higher than the height it is allowed: beyond that its rows scroll, the scroll bar at the panel's
// edge and the padding kept between it and the rows, so the buttons always stay in reach. Only the rows in
// and near the view are widgets (`LazyColumn`), so that a long list costs no more than a short one to follow.
class MenuBarPanel : public QWidget {
    Q_OBJECT
  public:
    explicit MenuBarPanel(AppModel& model, QWidget* parent = nullptr);

    QString heading() const;
    // The ids of the entries listed, in order, whether their rows are built or not.
    QStringList rowIds() const;
    // The rows built, in the list's order.
    QList<QWidget*> rows() const;
    // The name and the lane of a row built.
    static TextBlock* nameOf(QWidget* row);
    static LaneTrack* laneOf(QWidget* row);
    // The column that holds the rows.
    LazyColumn* column() const { return rowsList_; }

    // The most the panel may take as a window, such as the screen's height below the tray; none by default.
    void setHeightLimit(std::optional<int> limit);
    std::optional<int> heightLimit() const { return heightLimit_; }
    // The scrolling area that holds the rows.
    QScrollArea* rowsArea() const { return rowsArea_; }
    // The panel's width: 260, or what its buttons need side by side with the padding around them.
    int panelWidth() const;

    // What "Quit Ostrelle" does: ends the program, unless a test gives its own.
    std::function<void()> quit;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void followRows();
    void fit();
    void followGaps();
    // The height of the rows from the first at a width, measured until it passes `enough` (all of them
    // without it), and whether it holds every row.
    std::pair<int, bool> rowsHeight(int width, std::optional<int> enough) const;

    AppModel& model_;
    QVBoxLayout* column_;
    TextBlock* heading_;
    QScrollArea* rowsArea_;
    QWidget* rowsSlot_;  // the rows' place in the column, which the area covers
    QWidget* rowsBox_;
    QVBoxLayout* rowsColumn_;
    LazyColumn* rowsList_;
    std::vector<Entry> left_;  // the entries listed
    std::unique_ptr<TextBlock> measurer_;  // measures every name, never shown
    QSpacerItem* afterRows_;
    QSpacerItem* afterChanges_;
    std::optional<int> heightLimit_;
    bool fitting_ = false;
    ChangesCard* changes_;
    PaddedButton* open_;
    PaddedButton* readAgain_;
};

// The item in the desktop's tray: the program's icon (a mark that reads on light and dark panels alike), the
// label's text as the tip, and the panel as a frameless popup under the icon when the icon is clicked (or
// middle-clicked), kept inside the screen as it grows. A right click offers the panel's commands as a menu.
// Absent (showing does nothing) where the desktop has no tray.
class MenuBarItem : public QObject {
    Q_OBJECT
  public:
    explicit MenuBarItem(AppModel& model, QObject* parent = nullptr);
    ~MenuBarItem() override;

    // Whether the desktop has a tray to hold the item.
    static bool available();

    void show();
    void hide();  // also closes the panel
    bool isVisible() const;

    // Opens the panel under the icon, or closes it when it is open.
    void togglePanel();
    MenuBarPanel* panel() const { return panel_; }
    // What a click on the icon does: the left or middle button opens or closes the panel; the right one
    // shows `menu()`, which the tray itself opens.
    void activated(QSystemTrayIcon::ActivationReason reason);
    // The icon's menu: "Open Ostrelle", "Read Again" (not while a read runs) and "Quit Ostrelle", as in the
    // panel.
    QMenu* menu() const { return menu_; }

    // Where a panel of `size` goes for an icon at `icon` (empty when the tray does not tell): centred under
    // the icon, or above it when the tray is at the bottom, kept inside `screen`; at `pointer` without an
    // icon.
    static QPoint panelPosition(const QRect& icon, const QSize& size, const QRect& screen,
                                const QPoint& pointer);
    // The height the panel may take for an icon at `icon`: the room below it, or above it when the tray is
    // at the bottom; the whole screen without an icon.
    static int panelHeightLimit(const QRect& icon, const QRect& screen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void followLabel();
    void placePanel();

    AppModel& model_;
    MenuBarLabel* label_;  // never shown itself: its icon and text make the tray icon and its tip
    QSystemTrayIcon* tray_ = nullptr;
    MenuBarPanel* panel_;
    QMenu* menu_;
    QAction* readAgain_;
    // Where the panel was opened: the icon, the pointer and the screen's free area.
    QRect anchorIcon_;
    QPoint anchorPointer_;
    QRect anchorScreen_;
};

}  // namespace ostrelle
