// The all-apps screen: every app the last read found, as a roll of marks (one per distinct app) above a grid
// of three columns with every copy's name and a few words, narrowed by a search field that the window's
// toolbar shows. Choosing an app in the roll or the grid shows its detail page in place of the grid. The
// grid builds its cells only as they scroll into view and keeps them by entry id, so a new read, a search or
// a visit to a detail page keeps the scroll position and the roll's risen marks.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/model/AppModel.h"
#include "app/model/Entry.h"
#include "app/ui/look/ViewHelpers.h"

class QScrollArea;
class QStackedLayout;

namespace ostrelle {

class EntryDetail;
class RollView;
class TextBlock;

// What one grid cell shows.
struct AppCellContent {
    QString id;
    QString name;      // the entry's name, with the version when the app has copies
    bool dot = false;  // the entry needs the user: a saffron dot after the name and the words in saffron
    QString words;     // the few words at the right
    QString
        accessibleName;  // the name shown (with its version when the app has copies), ": " and the lane note
    bool operator==(const AppCellContent&) const = default;
};

// The natural (one-line) widths of a cell's two texts, measured once per cell.
struct AppCellWidths {
    double name = 0;  // the room the text needs on one line
    double words = 0;
    double nameWidest = 0;  // the line's own width
    double wordsWidest = 0;
    double nameHeight = 0;  // the height of the one line
    double wordsHeight = 0;
    static AppCellWidths of(const AppCellContent& content);
};

// Where the texts of a cell go at a width, and the cell's height; shared by measuring and painting. Texts
// break only between words (a single word longer than its line may break), and a text that wraps takes the
// narrowest width that keeps its number of lines, so that its lines come out even rather than leaving one
// word alone on the last.
struct AppCellLayout {
    double nameWidth = 0;   // the width the name wraps in
    double wordsWidth = 0;  // the width the words wrap in, at the right edge
    double dotX = 0;
    double nameTop = 0;
    double dotTop = 0;
    double wordsTop = 0;
    double height = 0;

    static AppCellLayout of(const AppCellContent& content, double width);
    static AppCellLayout of(const AppCellContent& content, const AppCellWidths& natural, double width);
};

// One cell: a flat button over the whole cell that paints its texts on one first baseline.
class AppCell : public QAbstractButton {
    Q_OBJECT
  public:
    explicit AppCell(const AppCellContent& content, QWidget* parent = nullptr);
    explicit AppCell(QWidget* parent = nullptr);  // empty until it is given content

    const AppCellContent& content() const { return content_; }
    void setContent(const AppCellContent& content);
    // The same with the texts' natural widths already measured.
    void setContent(const AppCellContent& content, const AppCellWidths& natural);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppCellContent content_;
    AppCellWidths natural_;
};

// The grid: three equal columns 36 pixels apart, 4 pixels between rows, each cell at the top of its row,
// between insets on the left and the right, and a little room above and below for the focus ring. The arrow
// keys move between its cells by rows and columns. Cell widgets are made only for the rows in view (and, while
// the program is idle, one view's height around it), then kept by id. Cells are laid out only as far down as
// the view reaches, each once per column width; the rows below count as high as the rows laid out are on
// average, and are laid out a few at a time while the program is idle.
class AppGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumns = 3;
    static constexpr int kColumnGap = 36;
    static constexpr int kRowGap = 4;
    // Room above the first row and below the last for the focus ring drawn around a cell.
    static constexpr int kRingRoom = 4;

    explicit AppGrid(QWidget* parent = nullptr);

    void setCells(std::vector<AppCellContent> cells);
    const std::vector<AppCellContent>& cells() const { return cells_; }
    // Room kept free at the left and the right of the columns.
    void setInsets(int left, int right);
    int leftInset() const { return left_; }
    int rightInset() const { return right_; }
    // The widget of a cell once it has been built, else none.
    AppCell* cellWidget(const QString& id) const;
    int builtCells() const { return static_cast<int>(widgets_.size()); }

    // The rectangle of each cell at a width, in order; rows not laid out yet at that width have the height
    // they are expected to have.
    const std::vector<QRect>& cellRects(int width) const;
    // How many times a cell was laid out to find its height: once per cell and column width.
    int layoutsMade() const { return layoutsMade_; }
    // Whether every cell is laid out at the grid's width.
    bool allLaidOut() const;
    // The cell an arrow key leads to from cell `at` of `count`: left and right the one before and after in
    // reading order, up and down the one above and below (the last one below a column that the last row does
    // not reach); `at` itself at the grid's edge, none for any other key.
    static std::optional<int> neighbour(int at, int key, int count);
    // Gives the keys to a cell, scrolling it into view and building it first.
    void focusCell(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  signals:
    void chosen(const QString& id);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The arrows move the keys from cell to cell by rows and columns.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    void layOutSome();

    const AppCellWidths& naturalWidths(std::size_t index) const;
    // The whole-pixel width of a column at a grid width.
    int columnWidth(int width) const;
    // A cell's height at a column width, laid out now when it is not known yet.
    int cellHeight(std::size_t index, int column);
    // The height a cell not laid out yet is expected to have at a column width.
    int expectedHeight(int column) const;

    std::vector<AppCellContent> cells_;
    QHash<QString, std::size_t> index_;  // of each cell's id: its position in `cells_` + 1
    std::map<QString, AppCell*> widgets_;
    std::vector<AppCell*> spare_;  // while new cells are placed: the widgets of cells no longer shown
    int left_ = 0, right_ = 0;
    mutable std::vector<std::optional<AppCellWidths>> naturals_;  // per cell, once measured
    mutable QHash<QString, AppCellWidths> naturalsByText_;        // by texts: kept across new cells with them
    mutable KeptHeights heights_;                                 // per cell, by column width
    mutable std::optional<int> oneLine_;                          // the height of a cell on one line
    int layoutsMade_ = 0;
    QTimer* layOutLater_;
    bool bandLeft_ = false;  // cells of the band around the view wait for widgets
    int budget_ = 0;         // how long a pass may spend making widgets out of view, in milliseconds
    // The rectangles at the last width asked for, until a height changes: layouts ask again at the same
    // width, and scrolling places the cells again at it.
    mutable std::optional<std::pair<int, std::vector<QRect>>> rects_;
};

class AllAppsView : public QWidget {
    Q_OBJECT
  public:
    AllAppsView(AppModel& model, QWidget* parent = nullptr);
    ~AllAppsView() override;

    // The few words at the right of a cell: the lane note of an entry that is not native; for a native app
    // with a main program "Universal" when it holds Intel code too, else "Apple silicon"; else "Runs
    // natively".
    static QString short_(const Entry& entry);
    // The cells for the model's apps, every copy included, narrowed by a query.
    static std::vector<AppCellContent> cells(const AppModel& model, const QString& query);

    // The search text; it lives as long as the screen and is cleared when the section is left.
    QString query() const;
    void setQuery(const QString& query);
    // What shows instead of the grid when a search matches no app (or no longer does, after the app went to
    // the Trash); hidden otherwise.
    TextBlock* noMatch() const { return noMatch_; }
    static QString noMatchText(const QString& query);
    // The search field ("Find an app"), made for the window's toolbar: its owner places it there and shows it
    // while `showsSearch()` holds, following `showsSearchChanged`.
    QLineEdit* searchField() const { return search_; }
    // Whether the search field belongs on screen: the section is all apps and the grid shows, not a detail.
    bool showsSearch() const;

    bool showsDetail() const { return detail_ != nullptr; }
    EntryDetail* detail() const { return detail_; }
    RollView* roll() const { return roll_; }
    AppGrid* grid() const { return grid_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Draws the screen again from the model; the model's signals call it.
    void refresh();

    void setVisible(bool visible) override;

  signals:
    void showsSearchChanged(bool shown);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The cells of every one of the model's apps, made a few milliseconds at a time: the grid shows the
    // cells it has until the last pass hands it all the new ones.
    struct CellMaking {
        SharedEntries apps;
        std::shared_ptr<const std::vector<QString>> searchNames;  // of `apps`, lowercased
        std::unordered_set<std::string> copied;                   // the bundle identifiers of the copy groups
        std::vector<AppCellContent> made;                         // one per app of `apps`, in order
        std::size_t next = 0;                                     // the next app to make a cell for
        bool complete = false;                                    // every cell is made
        // Makes cells until `budget` milliseconds are spent (none: all); whether every cell is made.
        bool makeSome(std::optional<int> budget);
    };
    static CellMaking startCells(const AppModel& model);
    // The cells of every app, made once for the lists they were made from: a search only picks from them.
    // Dropped with every new result.
    struct MadeCells {
        // Of `cells`, lowercased: the lists' own, which identify them.
        std::shared_ptr<const std::vector<QString>> searchNames;
        std::vector<AppCellContent> cells;
    };
    bool madeCellsHold() const;  // whether `made_` shows the model's lists as they are now
    void keepMade();             // keeps what `making_` made as `made_`
    // Those of `cells` whose lowercased names contain the query.
    static std::vector<AppCellContent> pick(const std::vector<AppCellContent>& cells,
                                            const std::vector<QString>& searchNames, const QString& query);

    void fitInsets();
    // The grid follows the model and the query: at once while the screen shows (or its window does not),
    // else in passes while the program is idle.
    void showGrid();
    void makeCellsLater();
    void finishCells();  // makes the rest at once and hands them to the grid
    void handCells();    // hands the grid the cells of `made_` that the query picks
    void followSection();
    void announceSearch();

    AppModel& model_;
    QPointer<QLineEdit> search_;
    QStackedLayout* stack_;
    QWidget* gridPage_;
    RollView* roll_;
    QScrollArea* scroll_;
    AppGrid* grid_;
    TextBlock* noMatch_;
    QWidget* detailPage_;
    EntryDetail* detail_ = nullptr;
    bool searchShown_ = false;          // as last announced
    std::optional<CellMaking> making_;  // while cells are made for a screen put away
    std::optional<MadeCells> made_;
    bool handDue_ = false;  // the grid is still to be given the cells for the model and the query as they are
    QTimer makeLater_;
};

}  // namespace ostrelle
