// Small pieces every screen builds with: the one look of a verdict's short label, a row of texts aligned on
// their first baselines, the way a widget leaves a screen, the columns of a file panel, the kept heights and
// the build band of a lazily built list, and a column that builds only the items near the view.
#pragma once

#include <QFont>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "engine/Verdict.h"

class QFileDialog;

namespace ostrelle {

// Hides a widget that leaves the screen, takes it out of its parent's layout and deletes it once control is
// back in the event loop: it may be in the middle of handling its own click (a Trash button whose move starts
// a read that redraws the screen, a detail page's back link).
void retire(QWidget* widget);

// A count in digits with its noun, which takes an "s" unless the count is 1: "1 app", "3 apps".
QString counted(int count, const char* noun);

// Makes a scroll area the screens' kind: no frame, the content as wide as the viewport, scrolling only up and
// down with the bar given, a viewport that lets the window's ground show through, and no stop for Tab.
void scrollVertically(QScrollArea& area, Qt::ScrollBarPolicy bar = Qt::ScrollBarAsNeeded);

// Makes the columns of a file panel's detail view fit their texts: the size, kind and date as wide as they
// need, the name taking the rest of the width.
void fitFileColumns(QFileDialog& panel);

// Runs a widget's refresh after a change in the model: at once while the widget is shown, or while its window
// is not; for a widget its shown window does not show now (a screen the window has put away), once control is
// back in the event loop, in an event of its own, so that a read's end does not wait for every screen at
// once.
class RefreshSoon : public QObject {
  public:
    RefreshSoon(QWidget* widget, std::function<void()> refresh);

    void request();
    // Whether a refresh is waiting for the event loop.
    bool due() const { return due_; }

  private:
    void run();

    QWidget* widget_;
    std::function<void()> refresh_;
    bool due_ = false;
};

// MARK: kept heights

// The heights of the items of a list that builds only the widgets near the view, kept per width: each item's
// height at a width is measured once, and -1 stands for one not measured yet.
class KeptHeights {
  public:
    // Forgets every height: the list now holds `count` items.
    void reset(std::size_t count);
    // The heights at a width, one per item; a width not seen yet starts with none measured.
    std::vector<int>& at(int width);
    // One item's height at a width, -1 while it is not measured.
    int known(int width, std::size_t index) const;
    // Every item's height at a width (-1 where not measured), or none while no item has its place there.
    const std::vector<int>* heightsAt(int width) const;
    // The average of the heights measured at a width; `fallback` when none is.
    int average(int width, int fallback) const;
    // Whether some item is not measured at a width.
    bool unmeasured(int width) const;
    // Forgets one item's height at every width.
    void forget(std::size_t index);
    // The list now holds `from.size()` items: item i keeps the heights of the item that was at `from[i]`
    // before, and one with no index before (none) starts unmeasured.
    void carry(const std::vector<std::optional<std::size_t>>& from);

    struct Progress {
        bool measured = false;  // some item was measured
        bool left = false;      // some item is still not measured
    };
    // Has `measure` measure the items not measured at a width, until `budget` milliseconds are spent.
    Progress measureSome(int width, const std::function<void(int)>& measure, int budget = 8);

  private:
    std::size_t count_ = 0;
    std::map<int, std::vector<int>> byWidth_;
    // The width last looked up and its heights: the layouts ask for one width, item after item.
    mutable std::optional<std::pair<int, const std::vector<int>*>> last_;
};

// Where a lazily built list keeps widgets, for a view `seen` pixels high whose top is at `top` in the list's
// coordinates: they are built for what lies in view and two views (at least 1,200 pixels) either side, and
// kept while they are within three times that.
struct BuildBand {
    int buildTop = 0, buildBottom = 0, keepTop = 0, keepBottom = 0;

    static BuildBand around(int top, int seen);
    // Whether the widget of what spans `height` pixels from `y` is built, or kept once built.
    bool builds(int y, int height) const { return y + height >= buildTop && y <= buildBottom; }
    bool keeps(int y, int height) const { return y + height >= keepTop; }
};

// MARK: lazy column

// A column of items one under another, inside a vertical scroll area, of which only the items in and near
// the view are widgets: those in view are built at once, those in the rest of the build band (`BuildBand`)
// while the program is idle, and all are kept by id and placed by hand. Each item's height is measured once
// per width (`KeptHeights`): the items down to the bottom of the view at once, so the ones in view stand
// where they belong, the rest a few at a time while the program is idle; until then they count as high as
// the measured ones are on average. The widget that holds the keys is kept
// however far the view goes from it. Tab and Shift+Tab out of the first or last item built build the next
// one, so the keys reach every item in order; built items follow one another in the focus chain.
class LazyColumn : public QWidget {
    Q_OBJECT
  public:
    struct Items {
        // A new widget for item `index`, a child of `parent`.
        std::function<QWidget*(std::size_t index, QWidget* parent)> make;
        // Gives a widget kept for the same id its item after `setItems`; it redraws only what differs.
        std::function<void(QWidget* widget, std::size_t index)> show;
        // The height item `index` takes at a width.
        std::function<int(std::size_t index, int width)> measure;
    };

    LazyColumn(Items items, int spacing, QWidget* parent = nullptr);

    // The scroll area whose view decides what is built; without one, what lies within the column's height.
    void watch(QScrollArea* area);
    // The items now, by id in order (an id at most once). An item whose id was there before keeps its widget,
    // which `show` is given the item again, and its heights unless `changed(now, before)` says the item at
    // `now` shows differently from the one at `before`.
    void setItems(std::vector<QString> ids,
                  const std::function<bool(std::size_t now, std::size_t before)>& changed);

    std::size_t count() const { return ids_.size(); }
    const std::vector<QString>& ids() const { return ids_; }
    // The index of an id, none when it is not an item.
    std::optional<std::size_t> indexOf(const QString& id) const;
    // The widget of an item while it is built, else none.
    QWidget* widget(std::size_t index) const;
    // The widgets built, in the items' order.
    std::vector<QWidget*> built() const;
    // Where an item stands at the column's width: its measured height or, when it is not measured yet, the
    // height expected.
    QRect itemRect(std::size_t index) const;
    // How many times an item was measured: once per item and width, and again after it changed.
    int measurements() const { return measurements_; }
    // Whether every item is measured at the column's width.
    bool allMeasured() const;
    // Whether nothing is left to do while idle: every item measured and the whole band built.
    bool settled() const { return allMeasured() && bandBuilt(); }
    // Gives the keys to an item, building it and scrolling it into view first.
    void focusItem(std::size_t index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Builds the items in view, places every widget built and retires those far from it.
    void place();
    // While the program is idle, a few milliseconds at a time: builds the rest of the band, then measures
    // the items not measured yet.
    void doLater();
    bool bandBuilt() const;
    // The view's top in the column's coordinates, and its height.
    std::pair<int, int> view() const;
    // The items [first, last) that lie between two heights in the column, at its width.
    std::pair<std::size_t, std::size_t> spanning(int top, int bottom) const;
    int heightOf(std::size_t index, int width);
    int expected(int width) const;
    // The top of each item and, last, the column's height, at a width.
    const std::vector<int>& tops(int width) const;
    QWidget* build(std::size_t index);
    // The built item whose widget holds the keys, or holds the widget given.
    std::optional<std::size_t> itemHolding(const QWidget* widget) const;

    Items items_;
    int spacing_;
    QPointer<QWidget> viewport_;  // of the scroll area watched
    std::vector<QString> ids_;
    QHash<QString, std::size_t> indexOf_;
    std::map<std::size_t, QWidget*> built_;  // by index
    mutable KeptHeights heights_;
    mutable std::optional<std::pair<int, std::vector<int>>> tops_;  // at the last width asked for
    QWidget* chainStart_;  // never shown: the first item built follows it in the focus chain
    QTimer later_;
    int measurements_ = 0;
    bool placing_ = false;
};

// MARK: verdict label

// The font of a verdict's short label: the system font at 11.5 pixels, semibold.
QFont verdictLabelFont();
// The colour most callers give a verdict's label: saffron when the entry needs the user, text2 otherwise.
const DynamicColor& verdictLabelColor(Level level);
// Gives a text the look of a verdict's label in the colour given.
void verdictLabel(TextBlock& text, const DynamicColor& color);

// MARK: first-baseline row

// Lays its widgets out side by side, left to right, with their first text baselines on one line. Each widget
// takes a fixed width, its natural width, or (at most one of them) the width left over; its height is its
// height for that width. When the width left over is narrower than the filling text's widest word, the other
// texts give up room, down to their own widest words, so that no word is broken. The row is as high as its
// lowest widget reaches.
class BaselineLayout : public QLayout {
  public:
    enum class Sizing { fixed, natural, fill };

    explicit BaselineLayout(int spacing, QWidget* parent = nullptr);
    ~BaselineLayout() override;

    // The distance from the top of a text set in `font` to its first baseline.
    static double firstBaseline(const QFont& font);

    // Adds a widget whose first baseline lies `baseline` below its top edge. `width` counts only for
    // `Sizing::fixed`.
    void addWidget(QWidget* widget, double baseline, Sizing sizing, int width = 0);
    // Shorthands for a widget whose first line is set in `font`.
    void addFixed(QWidget* widget, const QFont& font, int width);
    void addNatural(QWidget* widget, const QFont& font);
    void addFill(QWidget* widget, const QFont& font);
    // Gives the fixed slot of a widget another width.
    void setFixedWidth(QWidget* widget, int width);

    void addItem(QLayoutItem* item) override;  // a plain item: natural width, baseline at its top
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

  private:
    struct Slot {
        QLayoutItem* item;
        double baseline;
        Sizing sizing;
        int width;
    };
    int least(const Slot& slot) const;                  // the narrowest the slot goes without a word broken
    std::vector<int> widths(int available) const;       // of each slot, for the width inside the margins
    int arrange(const QRect& inner, bool place) const;  // the height inside the margins; places when asked

    std::vector<Slot> slots_;
};

}  // namespace ostrelle
