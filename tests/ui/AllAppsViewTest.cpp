// The all-apps screen over the demo: the roll of distinct apps and the grid of every copy, the few words of
// each cell, the search that narrows the grid and says when it finds nothing, choosing an app for its detail
// and coming back, and a grid that builds its cells as they come into view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextLayout>
#include <climits>
#include <filesystem>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/EntryDetail.h"
#include "tests/ui/support/Looks.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::InLook;
using test::TestModel;

std::vector<QString> names(const std::vector<AppCellContent>& cells) {
    std::vector<QString> out;
    for (const auto& cell : cells) out.push_back(cell.name);
    return out;
}

const AppCellContent* cellOf(const AllAppsView& view, const QString& id) {
    for (const auto& cell : view.grid()->cells())
        if (cell.id == id) return &cell;
    return nullptr;
}

Entry appEntry(VerdictID verdict, std::optional<std::vector<Arch>> archs) {
    AppItem item;
    item.record.path = "/Applications/Sample.app";
    item.record.name = "Sample";
    if (archs) item.record.main = MachOInfo{*archs, 2};
    item.assessment.verdict = verdict;
    item.assessment.laneNote = "Stops at macOS 28";
    return Entry(item);
}

TEST(AllAppsView, ShortWords) {
    const struct {
        VerdictID verdict;
        std::optional<std::vector<Arch>> archs;
        const char* words;
    } cases[] = {
        {VerdictID::native, std::vector<Arch>{Arch::arm64, Arch::x86_64}, "Universal"},
        {VerdictID::native, std::vector<Arch>{Arch::arm64}, "Apple silicon"},
        {VerdictID::native, std::vector<Arch>{}, "Apple silicon"},
        {VerdictID::native, std::nullopt, "Runs natively"},
        {VerdictID::wontOpen, std::vector<Arch>{Arch::x86_64}, "Stops at macOS 28"},
        {VerdictID::partsStop, std::vector<Arch>{Arch::arm64, Arch::x86_64}, "Stops at macOS 28"},
        {VerdictID::cantTell, std::nullopt, "Stops at macOS 28"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllAppsView::short_(appEntry(c.verdict, c.archs)), c.words) << c.words;

    AddOnItem addOn;
    addOn.record.path = "/Library/Printers/Sample";
    addOn.assessment.verdict = VerdictID::native;
    EXPECT_EQ(AllAppsView::short_(Entry(addOn)), "Runs natively");
}

TEST(AllAppsView, BeforeAReadTheRollAndTheGridAreEmpty) {
    TestModel model{QStringList{}};
    AllAppsView view(*model.model);
    view.resize(1000, 700);
    view.show();
    EXPECT_EQ(view.roll()->markCount(), 0);
    EXPECT_TRUE(view.grid()->cells().empty());
    EXPECT_EQ(view.grid()->builtCells(), 0);
    EXPECT_FALSE(view.showsDetail());
}

TEST(AllAppsView, TheGridListsEveryCopyAndTheRollEachAppOnce) {
    TestModel demo;
    AppModel& m = demo.started();
    AllAppsView view(m);
    view.resize(1100, 800);
    view.show();
    QApplication::processEvents();

    const std::vector<Entry> apps = m.appEntries();
    ASSERT_EQ(view.grid()->cells().size(), apps.size());
    EXPECT_EQ(view.grid()->cells().size(), 41u);
    EXPECT_EQ(view.roll()->markCount(), 40);
    EXPECT_TRUE(view.roll()->addOns().empty());
    EXPECT_EQ(view.roll()->pending(), 0);
    EXPECT_TRUE(view.roll()->selectable());
    for (std::size_t i = 0; i < apps.size(); ++i) EXPECT_EQ(view.grid()->cells()[i].id, apps[i].id);

    // Only the app with copies carries its versions.
    const struct {
        const char* id;
        const char* name;
        bool dot;
        const char* words;  // none: the entry's lane note
    } cases[] = {
        {"/Applications/Wayfarer.app", "Wayfarer 3.2", true, nullptr},
        {"/Applications/Old versions/Wayfarer.app", "Wayfarer 3.1", true, nullptr},
        {"/Applications/Alder Notes.app", "Alder Notes", false, "Universal"},
        {"/Applications/Bellwether.app", "Bellwether", false, "Apple silicon"},
        {"/Applications/Lantern Keeper.app", "Lantern Keeper", true, nullptr},
        {"/Applications/Quillstone.app", "Quillstone", false, nullptr},
    };
    for (const auto& c : cases) {
        const AppCellContent* cell = cellOf(view, c.id);
        ASSERT_NE(cell, nullptr) << c.id;
        auto entry = std::find_if(apps.begin(), apps.end(), [&](const Entry& e) { return e.id == c.id; });
        const QString laneNote = QString::fromStdString(entry->assessment.laneNote);
        EXPECT_EQ(cell->name, c.name);
        EXPECT_EQ(cell->dot, c.dot) << c.id;
        EXPECT_EQ(cell->words, c.words ? QString(c.words) : laneNote) << c.id;
        // Named as it shows, with the version that tells one copy from another.
        EXPECT_EQ(cell->accessibleName, QString::fromUtf8(c.name) + ": " + laneNote);
    }
}

TEST(AllAppsView, ASearchNarrowsTheGridButNotTheRoll) {
    TestModel demo;
    AppModel& m = demo.started();
    m.setSection(Pane::allApps);
    AllAppsView view(m);
    view.resize(1100, 800);
    view.show();
    EXPECT_EQ(view.searchField()->placeholderText(), "Find an app");

    const struct {
        const char* query;
        std::vector<QString> names;
    } searches[] = {
        {"wayf", {"Wayfarer 3.2", "Wayfarer 3.1"}},  // both copies, each with its version
        {"LARK", {"Larkspur", "Meadowlark"}},        // case ignored, anywhere in the name
        {"r t", {"Umber Type"}},
        {"3.2", {}},  // the version is not part of the name searched
        {"zzz", {}},
    };
    for (const auto& s : searches) {
        view.searchField()->clear();
        QTest::keyClicks(view.searchField(), s.query);
        EXPECT_EQ(view.query(), s.query);
        EXPECT_EQ(names(view.grid()->cells()), s.names) << s.query;
        EXPECT_EQ(view.roll()->markCount(), 40) << s.query;
    }
    view.searchField()->clear();
    EXPECT_EQ(view.grid()->cells().size(), 41u);
}

// A screen put away in a window that shows makes its cells while the program is idle: the grid keeps the
// cells it has until all the new ones are made, and a screen that comes back before that shows the model as
// it is now, never the cells it had.
TEST(AllAppsView, AScreenPutAwayCatchesUpInFullAndNeverComesBackStale) {
    test::TwoApps mac;
    AppModel& m = mac.started();
    QStackedWidget window;
    auto* other = new QWidget;
    auto* view = new AllAppsView(m);
    window.addWidget(other);
    window.addWidget(view);
    window.resize(900, 500);
    window.show();
    ASSERT_EQ(view->grid()->cells().size(), 2u);

    const auto ids = [](const std::vector<AppCellContent>& cells) {
        std::vector<QString> out;
        for (const auto& cell : cells) out.push_back(cell.id);
        return out;
    };
    const auto modelIds = [&] {
        std::vector<QString> out;
        for (const Entry& entry : m.appEntries()) out.push_back(entry.id);
        return out;
    };
    // A read's end, while the screen is away.
    test::writeApp(mac.tree, "/Applications/Fresh.app", "com.f", test::intelProgram());
    m.read(false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.reading() && view->grid()->cells().size() == 3; }, 20000));
    EXPECT_EQ(ids(view->grid()->cells()), modelIds()) << "the new read in full, in the model's order";

    // A search while the screen is away: the grid narrows once the passes are done.
    view->setQuery(QStringLiteral("intel"));
    EXPECT_EQ(view->grid()->cells().size(), 3u) << "nothing is made at once for a screen away";
    ASSERT_TRUE(test::waitUntil([&] { return view->grid()->cells().size() == 1; }, 5000));
    EXPECT_EQ(view->grid()->cells().front().id, "/Applications/Intel.app");

    // Back before the passes are done: the grid shows every app as it comes back.
    view->setQuery(QString());
    EXPECT_EQ(view->grid()->cells().size(), 1u);
    window.setCurrentWidget(view);
    EXPECT_EQ(ids(view->grid()->cells()), modelIds());
    QApplication::processEvents();
    EXPECT_EQ(ids(view->grid()->cells()), modelIds()) << "no pass left over brings older cells back";
    EXPECT_EQ(view->grid()->builtCells(), 3);
}

// A search that finds nothing says so, where the grid would be: at once, and after the one app it found was
// moved to the Trash and the Mac read again.
TEST(AllAppsView, ASearchThatMatchesNoAppSaysSo) {
    test::TwoApps mac;
    AppModel& m = mac.started();
    m.setSection(Pane::allApps);
    AllAppsView view(m);
    view.resize(1100, 800);
    view.show();
    const auto saying = [&]() -> QString {
        return view.noMatch()->isVisibleTo(&view) ? view.noMatch()->text() : QString();
    };
    EXPECT_EQ(saying(), QString()) << "nothing to say without a search";

    QTest::keyClicks(view.searchField(), "zzz");
    EXPECT_TRUE(view.grid()->cells().empty());
    EXPECT_EQ(saying(), QString::fromUtf8("No app matches “zzz”."));
    EXPECT_EQ(view.noMatch()->accessibleName(), saying());

    view.searchField()->clear();
    QTest::keyClicks(view.searchField(), "intel");
    ASSERT_EQ(view.grid()->cells().size(), 1u);
    EXPECT_EQ(saying(), QString()) << "a search that finds an app shows it";

    std::filesystem::remove_all(mac.tree.host("/Applications/Intel.app"));
    m.read(false);
    ASSERT_TRUE(test::waitUntil([&] { return !m.reading(); }, 20000));
    EXPECT_TRUE(view.grid()->cells().empty());
    EXPECT_EQ(saying(), QString::fromUtf8("No app matches “intel”."));

    view.searchField()->clear();
    EXPECT_EQ(saying(), QString());
    EXPECT_EQ(view.grid()->cells().size(), 1u);
}

TEST(AllAppsView, ChoosingAnAppShowsItsDetailAndTheBackLinkReturnsWithTheSearchKept) {
    TestModel demo;
    AppModel& m = demo.started();
    m.setSection(Pane::allApps);
    AllAppsView view(m);
    view.resize(1100, 800);
    view.show();
    QSignalSpy searchShown(&view, &AllAppsView::showsSearchChanged);

    view.setQuery("wayf");
    QApplication::processEvents();
    AppCell* cell = view.grid()->cellWidget("/Applications/Old versions/Wayfarer.app");
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton);
    EXPECT_EQ(m.focus(), "/Applications/Old versions/Wayfarer.app");
    ASSERT_TRUE(view.showsDetail());
    EXPECT_EQ(view.detail()->entry().id, "/Applications/Old versions/Wayfarer.app");
    EXPECT_EQ(view.detail()->back(), std::optional<QString>("All apps"));
    EXPECT_FALSE(view.showsSearch());
    ASSERT_EQ(searchShown.count(), 1);
    EXPECT_FALSE(searchShown.at(0).at(0).toBool());
    EXPECT_FALSE(view.roll()->isVisible());
    test::shot(view, "all-apps-detail");

    ASSERT_NE(view.detail()->backLink(), nullptr);
    view.detail()->backLink()->click();
    EXPECT_TRUE(m.focus().isEmpty());
    EXPECT_FALSE(view.showsDetail());
    EXPECT_TRUE(view.showsSearch());
    ASSERT_EQ(searchShown.count(), 2);
    EXPECT_TRUE(searchShown.at(1).at(0).toBool());
    EXPECT_EQ(view.query(), "wayf") << "the search text survives the detail";
    EXPECT_EQ(names(view.grid()->cells()), (std::vector<QString>{"Wayfarer 3.2", "Wayfarer 3.1"}));

    // A mark of the roll opens its app the same way.
    const int index = 5;
    const QString id = view.roll()->entryAt(index).id;
    view.roll()->select(index);
    EXPECT_EQ(m.focus(), id);
    ASSERT_TRUE(view.showsDetail());
    EXPECT_EQ(view.detail()->entry().id, id);

    // Leaving the section drops the search; the detail goes with the focus the sidebar clears.
    view.detail()->backLink()->click();
    searchShown.clear();
    m.setSection(Pane::checklist);
    m.setFocus(QString());
    EXPECT_TRUE(view.query().isEmpty());
    EXPECT_FALSE(view.showsDetail());
    EXPECT_FALSE(view.showsSearch());
    ASSERT_EQ(searchShown.count(), 1);
    EXPECT_FALSE(searchShown.at(0).at(0).toBool());
}

TEST(AllAppsView, AFocusThatNamesNoAppShowsTheGridAndIsLeftAlone) {
    TestModel demo;
    AppModel& m = demo.started();
    AllAppsView view(m);
    view.show();
    m.setFocus("/Library/Printers/RidgewayLabel");
    EXPECT_FALSE(view.showsDetail());
    EXPECT_EQ(m.focus(), "/Library/Printers/RidgewayLabel");
    m.setFocus("/Applications/Calder.app");
    EXPECT_TRUE(view.showsDetail());
}

TEST(AllAppsView, CellsAreBuiltAsTheyComeIntoViewAndSurviveANewRead) {
    TestModel demo;
    AppModel& m = demo.started();
    for (const bool dark : {false, true}) {
        const InLook look(dark);
        AllAppsView view(m);
        view.resize(900, 260);
        view.show();
        QApplication::processEvents();
        test::shot(view, dark ? "all-apps-night" : "all-apps-day");

        const auto& cells = view.grid()->cells();
        ASSERT_EQ(cells.size(), 41u);
        EXPECT_LT(view.grid()->builtCells(), 41) << "rows far below the view are not built yet";
        EXPECT_EQ(view.grid()->cellWidget(cells.back().id), nullptr);

        // Three equal columns, each cell at the top of its row.
        const std::vector<QRect> rects = view.grid()->cellRects(view.grid()->width());
        EXPECT_EQ(rects[0].y(), rects[1].y());
        EXPECT_EQ(rects[1].y(), rects[2].y());
        EXPECT_EQ(rects[1].x() - rects[0].right() - 1, AppGrid::kColumnGap);
        EXPECT_EQ(rects[0].width(), rects[2].width());
        EXPECT_GT(rects[3].y(), rects[0].y());

        // The rows laid out while idle move the bottom to where it stays; under load that takes more passes.
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        EXPECT_TRUE(test::waitUntil(
            [&] {
                bar->setValue(bar->maximum());
                return view.grid()->allLaidOut() && view.grid()->cellWidget(cells.back().id) != nullptr;
            },
            5000));
        AppCell* last = view.grid()->cellWidget(cells.back().id);
        ASSERT_NE(last, nullptr) << "the last row is built once it scrolls into view";
        EXPECT_EQ(last->accessibleName(), cells.back().accessibleName);

        const int scrolled = bar->value();
        m.read(false);  // the demo publishes its result again
        EXPECT_TRUE(test::waitUntil([&] { return !m.reading() && view.grid()->allLaidOut(); }, 5000));
        EXPECT_EQ(view.grid()->cellWidget(cells.back().id), last);
        EXPECT_EQ(bar->value(), scrolled);
        EXPECT_TRUE(view.roll()->risen());
    }
}

// `count` cells, every seventh with a long name, every fifth marked, every third with a longer text.
std::vector<AppCellContent> manyCells(int count) {
    std::vector<AppCellContent> cells;
    for (int i = 0; i < count; ++i) {
        const QString name = i % 7 == 0
                                 ? QStringLiteral("Campion Tabulator Studio Professional Edition %1").arg(i)
                                 : QStringLiteral("App %1").arg(i);
        cells.push_back({QStringLiteral("/Applications/%1.app").arg(i), name, i % 5 == 0,
                         i % 3 == 0 ? QStringLiteral("Its login item and helper stop after macOS 27.")
                                    : QStringLiteral("Universal"),
                         name});
    }
    return cells;
}

// A grid of `cells` in `area`, 900 by 600 with its bar always there (so the width stays what the test gives
// it), shown.
AppGrid* shownGrid(QScrollArea& area, const std::vector<AppCellContent>& cells) {
    area.setWidgetResizable(true);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* grid = new AppGrid;
    area.setWidget(grid);
    area.resize(900, 600);
    grid->setCells(cells);
    area.show();
    return grid;
}

// A grid of thousands of cells lays out only the rows down to the view's band at once, each cell once per
// column width however often the layouts ask, and the rest a few at a time while the program is idle, until
// every row stands where its cells' heights put it.
TEST(AllAppsView, TheGridLaysOutOnlyWhatIsSeenAndEachCellOncePerWidth) {
    std::vector<AppCellContent> cells = manyCells(4000);
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // the width stays what the test gives it
    auto* grid = new AppGrid;
    area.setWidget(grid);
    area.resize(900, 600);
    grid->setCells(cells);
    area.show();
    QCoreApplication::sendPostedEvents();  // layouts, but no idle time yet
    const int first = grid->layoutsMade();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 600) << "only the rows down to the band below the view";
    EXPECT_FALSE(grid->allLaidOut());

    area.resize(700, 600);
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(grid->layoutsMade() - first, 600) << "a new width lays out the band again, not every cell";

    ASSERT_TRUE(test::waitUntil([&] { return grid->allLaidOut(); }, 60000));
    area.resize(900, 600);
    ASSERT_TRUE(test::waitUntil([&] { return grid->allLaidOut(); }, 60000));
    EXPECT_EQ(grid->layoutsMade(), 2 * 4000) << "each cell once at each of the two widths";
    grid->setCells(cells);  // the same cells again, as a read that changed nothing gives them
    grid->heightForWidth(grid->width());
    EXPECT_EQ(grid->layoutsMade(), 2 * 4000);

    // Laid out, every row is as high as its highest cell, at its place below the one before.
    const std::vector<QRect> rects = grid->cellRects(grid->width());
    ASSERT_EQ(rects.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); i += 997) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rects[i].height(), static_cast<int>(AppCellLayout::of(cells[i], rects[i].width()).height));
    }
    int top = rects[0].top();
    for (std::size_t row = 0; row < cells.size(); row += AppGrid::kColumns) {
        int height = 0;
        for (std::size_t i = row; i < std::min(cells.size(), row + AppGrid::kColumns); ++i) {
            ASSERT_EQ(rects[i].top(), top) << i;
            height = std::max(height, rects[i].height());
        }
        top += height + AppGrid::kRowGap;
    }
    EXPECT_EQ(grid->heightForWidth(grid->width()), top - AppGrid::kRowGap + AppGrid::kRingRoom);
}

// Opening the grid makes widgets for the cells in view only, so its first frame comes at once; the cells of
// the band above and below the view get theirs while the program is idle.
TEST(AllAppsView, TheGridBuildsTheCellsInViewFirstAndTheBandAroundThemWhileIdle) {
    const std::vector<AppCellContent> cells = manyCells(600);
    QScrollArea area;
    AppGrid* grid = shownGrid(area, cells);
    QCoreApplication::sendPostedEvents();  // layouts, but no idle time yet
    const QRect view(0, -grid->y(), grid->width(), area.viewport()->height());
    const auto built = [&](bool inView) {
        int count = 0;
        for (const AppCellContent& cell : cells)
            if (AppCell* widget = grid->cellWidget(cell.id))
                count += widget->geometry().intersects(view) == inView ? 1 : 0;
        return count;
    };
    EXPECT_GT(built(true), 0) << "the cells in view have their widgets";
    EXPECT_EQ(built(false), 0) << "no cell out of view has one yet";
    ASSERT_TRUE(test::waitUntil([&] { return built(false) > 0; }, 5000))
        << "the band around the view is built while idle";
}

// The lines a cell's words take at the width its layout gives them.
QStringList wordLines(const QString& words, double width) {
    QTextLayout layout(words, Theme::system(12));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << words.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Words that wrap break only between words and leave no word alone on their last line, at any width.
// A search keeps some of the cells: those keep their layouts, and the cells stand as they would in a grid
// given only them.
TEST(AllAppsView, CellsASearchKeepsKeepTheirLayouts) {
    std::vector<AppCellContent> cells = manyCells(300);
    std::vector<AppCellContent> kept;
    for (std::size_t i = 0; i < cells.size(); i += 2) kept.push_back(cells[i]);
    kept[1].words =
        QStringLiteral("Won\u2019t open after macOS 27.");  // the same app, showing something else
    const auto grown = [](const std::vector<AppCellContent>& shown, QScrollArea& area) {
        AppGrid* grid = shownGrid(area, shown);
        EXPECT_TRUE(test::waitUntil([&] { return grid->allLaidOut(); }, 60000));
        return grid;
    };
    QScrollArea area;
    AppGrid* grid = grown(cells, area);
    const int before = grid->layoutsMade();
    grid->setCells(kept);
    ASSERT_TRUE(test::waitUntil([&] { return grid->allLaidOut(); }, 60000));
    EXPECT_EQ(grid->layoutsMade() - before, 1) << "only the cell that shows something else is laid out again";

    QScrollArea freshArea;
    AppGrid* fresh = grown(kept, freshArea);
    EXPECT_EQ(grid->cellRects(grid->width()), fresh->cellRects(fresh->width()));
}

// A search that brings other cells into view hands them the widgets of the cells it drops: no widget is
// made while there is one to take over, each widget shows the cell it stands for, and none is left over.
TEST(AllAppsView, CellsComingIntoViewTakeOverTheWidgetsOfCellsDropped) {
    const std::vector<AppCellContent> cells = manyCells(600);
    QScrollArea area;
    AppGrid* grid = shownGrid(area, cells);
    QApplication::processEvents();
    if (QWidget* keys = QApplication::focusWidget())
        keys->clearFocus();  // as while the search field has them
    const auto widgets = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return grid->findChildren<AppCell*>();
    };
    const QList<AppCell*> before = widgets();
    ASSERT_EQ(before.size(), grid->builtCells());

    // Every third cell of the second half: none of them was in view.
    std::vector<AppCellContent> others;
    for (std::size_t i = 300; i < cells.size(); i += 3) others.push_back(cells[i]);
    ASSERT_EQ(grid->cellWidget(others.front().id), nullptr);
    grid->setCells(others);
    int takenOver = 0;
    for (const AppCellContent& cell : others)
        if (AppCell* widget = grid->cellWidget(cell.id); widget != nullptr && before.contains(widget))
            ++takenOver;
    EXPECT_EQ(takenOver, std::min<int>(before.size(), grid->builtCells()))
        << "a widget is made only once every dropped one is taken over";
    QApplication::processEvents();
    const QList<AppCell*> after = widgets();
    EXPECT_EQ(after.size(), grid->builtCells()) << "the widgets not taken over are gone";
    ASSERT_GT(grid->builtCells(), 0);
    for (AppCell* widget : after) {
        EXPECT_TRUE(widget->isVisible());
        ASSERT_EQ(grid->cellWidget(widget->content().id), widget);
        EXPECT_EQ(widget->accessibleName(), widget->content().accessibleName);
        EXPECT_EQ(widget->text(), widget->content().name);
    }
    const std::vector<QRect> rects = grid->cellRects(grid->width());
    for (std::size_t i = 0; i < others.size(); ++i)
        if (AppCell* widget = grid->cellWidget(others[i].id)) {
            EXPECT_EQ(widget->content(), others[i]) << i;
            EXPECT_EQ(widget->geometry(), rects[i]) << i;
        }

    // Back to every cell: more come into view than there are widgets, so the rest are made.
    grid->setCells(cells);
    QApplication::processEvents();
    EXPECT_EQ(widgets().size(), grid->builtCells());
    EXPECT_EQ(grid->cellWidget(cells.front().id)->content(), cells.front());
}

TEST(AllAppsView, WrappedWordsLeaveNoWordAloneOnTheLastLine) {
    const struct {
        const char* name;
        const char* words;
    } cases[] = {
        {"Lantern Keeper", "May not run after macOS 27."},
        {"Campion Tabulator Studio", "Its login item and helper stop after macOS 27."},
        {"Ember", "Won\u2019t open after macOS 27."},
    };
    int wrapped = 0;
    for (const auto& c : cases) {
        const AppCellContent content{"/Applications/x.app", c.name, true, QString::fromUtf8(c.words), ""};
        for (int width = 150; width <= 420; width += 3) {
            SCOPED_TRACE(std::string(c.words) + " at " + std::to_string(width));
            const AppCellLayout layout = AppCellLayout::of(content, width);
            const QStringList lines = wordLines(content.words, layout.wordsWidth);
            EXPECT_EQ(lines.join(' '), content.words) << "every word, none cut";
            if (lines.size() < 2) continue;
            ++wrapped;
            EXPECT_TRUE(lines.back().contains(' ')) << lines.join(" / ").toStdString();
        }
    }
    EXPECT_GT(wrapped, 10) << "the widths tried make the words wrap";
}

// The grid ends where the roll above it ends, and its words keep clear of the scroll bar beside them.
TEST(AllAppsView, TheGridLinesUpWithTheRollAndKeepsClearOfTheScrollBar) {
    TestModel demo;
    AppModel& m = demo.started();
    const InLook look(false);
    for (const int width : {760, 900, 1180}) {
        SCOPED_TRACE(width);
        AllAppsView view(m);
        view.resize(width, 300);
        view.show();
        QApplication::processEvents();
        QScrollBar* bar = view.scrollArea()->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible()) << "the list is longer than the view";

        const QRect roll(view.roll()->mapTo(&view, QPoint(0, 0)), view.roll()->size());
        int left = INT_MAX, right = INT_MIN;
        for (const QRect& cell : view.grid()->cellRects(view.grid()->width())) {
            left = std::min(left, view.grid()->mapTo(&view, cell.topLeft()).x());
            right = std::max(right, view.grid()->mapTo(&view, cell.topRight()).x());
        }
        EXPECT_EQ(left, roll.left());
        EXPECT_NEAR(right, roll.right(), 1) << "the columns' widths are whole pixels";
        EXPECT_EQ(roll.left(), 36);
        EXPECT_EQ(roll.right(), width - 36 - 1);
        const int barLeft = bar->mapTo(&view, QPoint(0, 0)).x();
        EXPECT_GE(barLeft - right - 1, 8) << "room between the words and the bar";
    }
}

}  // namespace
}  // namespace ostrelle
