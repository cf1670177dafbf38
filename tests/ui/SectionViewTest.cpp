// The list sections' screen: its empty state, its list of entries, and how focus turns the list into an
// entry's detail and back, also across a new read.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "app/ui/screens/EntryDetail.h"
#include "app/ui/screens/Pieces.h"
#include "app/ui/screens/SectionView.h"
#include "support/MachOBytes.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

// The sections that the empty-Mac test opens one by one. Pane::copies is not among them, so in
// this suite only its sentence is checked, not a view of it.
constexpr Pane kListSections[] = {Pane::parts, Pane::printers, Pane::audio, Pane::helpers, Pane::services};

// Turns a pane into text for SCOPED_TRACE, so that a failure inside a loop over panes tells which
// pane it came from.
QString nameOfPane(Pane pane) {
    return rawText(pane);
}

TEST(SectionViewEmpty, SentenceOfEachSection) {
    const std::pair<Pane, const char*> cases[] = {
        {Pane::parts, "No app has a part that stops after macOS 27."},
        {Pane::printers, "Ostrelle found no printers and scanners on this Mac."},
        {Pane::audio, "Ostrelle found no audio plug-ins on this Mac."},
        {Pane::helpers, "Ostrelle found no helpers on this Mac."},
        {Pane::services, "Ostrelle found no background services on this Mac."},
        {Pane::copies, "Ostrelle found no copies on this Mac."},
    };
    // Both texts are read without a model or a view, so this pins the exact wording alone. Whether
    // a view really shows the empty state is left to the next test.
    for (const auto& [pane, sentence] : cases) EXPECT_EQ(EmptySection::sentence(pane), sentence);
    EXPECT_EQ(EmptySection::heading(), "Nothing here");
}

TEST(SectionViewEmpty, EverySectionOfAnEmptyMacShowsItsEmptyState) {
    // With an empty list the model holds no entries except what a test puts into its file tree;
    // without an argument it holds the demo's entries.
    test::TestModel empty(QStringList{});
    AppModel& model = empty.started();
    for (Pane pane : kListSections) {
        SCOPED_TRACE(nameOfPane(pane).toStdString());
        SectionView view(pane, model);
        view.resize(800, 500);
        // The view must be shown before the checks below, because isVisible() is true only once a
        // widget and all its parents are shown.
        view.show();
        EXPECT_EQ(view.state(), SectionView::State::empty);
        EXPECT_TRUE(view.emptySection()->isVisible());
        EXPECT_EQ(view.emptySection()->section(), pane);
        EXPECT_EQ(view.detail(), nullptr);
    }
}

TEST(SectionViewList, RowsOfEachSectionInListOrder) {
    test::TestModel demo;
    AppModel& model = demo.started();
    // Pane::parts is left out: the demo has one entry there, and a section with one entry opens
    // its detail instead of a list.
    for (Pane pane : {Pane::printers, Pane::audio, Pane::helpers, Pane::services}) {
        SCOPED_TRACE(nameOfPane(pane).toStdString());
        const auto entries = model.entries(pane);
        // Two entries are the least that give a list, and without a list the row checks below
        // would have nothing to look at.
        ASSERT_GE(entries.size(), 2u);
        SectionView view(pane, model);
        // A list builds only the rows in or near its view, so the view must be high enough for the
        // demo's few entries to have all their rows when they are counted right after show().
        view.resize(800, 700);
        view.show();
        EXPECT_EQ(view.state(), SectionView::State::list);
        const auto rows = view.entryList()->rows();
        ASSERT_EQ(rows.size(), entries.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->entry().id, entries[i].id);
            EXPECT_EQ(rows[i]->nameText(), entries[i].name);
            EXPECT_EQ(rows[i]->subtitleText(), entries[i].subtitle);
            EXPECT_EQ(rows[i]->hairline(), i > 0) << "only rows after the first carry the hairline";
        }
    }
}

TEST(SectionViewList, ARowShowsTheSentenceOfANativeEntryAndTheLaneNoteOfOneThatNeedsYou) {
    test::TestModel demo;
    AppModel& model = demo.started();
    SectionView view(Pane::printers, model);
    view.resize(800, 700);
    view.show();
    const EntryRow* printer = nullptr;
    const EntryRow* scanner = nullptr;
    // Rows are found by name, so the order of the demo's printers does not matter. A missing name
    // leaves its pointer null, and the assertions below stop the test before it is used.
    for (const EntryRow* row : view.entryList()->rows()) {
        if (row->nameText() == "Ridgeway Label Printer") printer = row;
        if (row->nameText() == "Ashby Scanner") scanner = row;
    }
    ASSERT_NE(printer, nullptr);
    ASSERT_NE(scanner, nullptr);

    const Assessment& stops = printer->entry().assessment;
    ASSERT_EQ(stops.level, Level::needsYou);
    EXPECT_EQ(printer->noteText(), QString::fromStdString(stops.laneNote));
    EXPECT_EQ(printer->labelText(), QString::fromStdString(stops.label));
    // The addresses are compared, not the colours: this checks which theme colour is chosen for a
    // level, whatever that colour looks like by day or night.
    EXPECT_EQ(&EntryRow::noteColor(stops.level), &Theme::text);
    EXPECT_EQ(&verdictLabelColor(stops.level), &Theme::saffron);

    const Assessment& native = scanner->entry().assessment;
    ASSERT_EQ(native.verdict, VerdictID::native);
    EXPECT_EQ(scanner->noteText(), QString::fromStdString(native.sentence));
    // Shows that the two texts of this entry differ. If they were equal, the check above would
    // pass even with the lane note in the row.
    EXPECT_NE(scanner->noteText(), QString::fromStdString(native.laneNote));
    EXPECT_EQ(&EntryRow::noteColor(native.level), &Theme::text3);
    EXPECT_EQ(&verdictLabelColor(native.level), &Theme::text2);
}

TEST(SectionViewFocus, OpeningARowAndGoingBackKeepsTheListAndItsScrollPosition) {
    test::TestModel demo;
    AppModel& model = demo.started();
    model.setSection(Pane::services);
    SectionView view(Pane::services, model);
    // The low height makes the demo's services taller than the view, so there is a scroll position
    // to keep.
    view.resize(800, 260);
    view.show();
    // Rows are measured while idle, and the list's height can change until that is done. A
    // position taken earlier would be compared with a range that still moves.
    ASSERT_TRUE(test::waitUntil([&] { return view.entryList()->column()->settled(); }, 20000));
    QCoreApplication::processEvents();  // the scroll area takes its range from the laid-out list
    const std::vector<EntryRow*> rows = view.entryList()->rows();
    ASSERT_GE(rows.size(), 3u);
    QScrollBar* bar = view.entryList()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list should scroll at this height";
    // The far end is used because a list that was rebuilt or reset would start at 0, and 0 would
    // then prove nothing.
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();

    const QString second = rows[1]->entry().id;
    // One click runs the whole path: the row puts its id into the model's focus, and the view
    // answers by changing from the list to that entry's detail.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(model.focus(), second);
    ASSERT_EQ(view.state(), SectionView::State::detail);
    ASSERT_NE(view.detail(), nullptr);
    EXPECT_EQ(view.detail()->entry().id, second);
    ASSERT_NE(view.detail()->backLink(), nullptr);
    EXPECT_EQ(view.detail()->backLink()->text(), "‹ Background services");

    QTest::mouseClick(view.detail()->backLink(), Qt::LeftButton);
    // Lets work posted by the change back to the list run first, so that the scroll position is
    // compared after it has come to rest.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.focus().isEmpty());
    EXPECT_EQ(view.state(), SectionView::State::list);
    EXPECT_EQ(view.detail(), nullptr);
    // This compares pointers, so it holds only if the very same row objects are there in the same
    // order.
    EXPECT_EQ(view.entryList()->rows(), rows) << "the rows are kept, not made again";
    EXPECT_EQ(bar->value(), scrolled);
}

TEST(SectionViewFocus, ASectionWithOneEntryShowsItsDetailWithoutABackLink) {
    test::TestModel demo;
    AppModel& model = demo.started();
    const auto parts = model.entries(Pane::parts);
    ASSERT_EQ(parts.size(), 1u);
    // Three kinds of focus must end in the same detail: none at all, the part's own id, and the id
    // of an entry from another section.
    for (const QString& focus : {QString(), parts[0].id, model.entries(Pane::helpers)[0].id}) {
        // The focus is set before the view is made, so this covers what a new view reads from the
        // model, not how it reacts to a change.
        model.setFocus(focus);
        SectionView view(Pane::parts, model);
        ASSERT_EQ(view.state(), SectionView::State::detail);
        EXPECT_EQ(view.detail()->entry().id, parts[0].id);
        EXPECT_EQ(view.detail()->backLink(), nullptr);
        EXPECT_FALSE(view.detail()->back().has_value());
    }
}

TEST(SectionViewFocus, AFocusThatNamesNoEntryOfTheSectionShowsTheFirst) {
    test::TestModel demo;
    AppModel& model = demo.started();
    const auto helpers = model.entries(Pane::helpers);
    // A focus from another section is not the same as no focus: with several helpers, an empty
    // focus gives the list, while an id unknown here gives the first helper's detail.
    model.setFocus(model.entries(Pane::printers)[0].id);
    SectionView view(Pane::helpers, model);
    ASSERT_EQ(view.state(), SectionView::State::detail);
    EXPECT_EQ(view.detail()->entry().id, helpers[0].id);
    // The back link depends on how many entries the section has, not on how the detail was
    // reached, so it is here although no row was clicked.
    ASSERT_NE(view.detail()->backLink(), nullptr);
    EXPECT_EQ(view.detail()->backLink()->text(), "‹ Helpers");
}

TEST(SectionViewFocus, ANewReadKeepsTheDetailAndItsOpenedPiecesUntilAnotherEntryIsOpened) {
    test::TestModel demo;
    AppModel& model = demo.started();
    const auto audio = model.entries(Pane::audio);
    ASSERT_GE(audio.size(), 2u);
    model.setFocus(audio[0].id);
    SectionView view(Pane::audio, model);
    EntryDetail* detail = view.detail();
    ASSERT_NE(detail, nullptr);
    // Pieces are opened and remembered by id, which is why they can be matched again after a read
    // has replaced the entry.
    const QString piece = pieceRows(audio[0])[0].id;
    detail->pieces()->toggle(piece);

    model.read(false);  // the demo's read hands over a fresh result at once
    // The same object must still be there: the detail holds the set of opened pieces, and a new
    // one would start with that set empty.
    EXPECT_EQ(view.detail(), detail);
    EXPECT_EQ(view.detail()->openPieces(), std::set<QString>{piece});

    // Passing through an empty focus makes the view leave the detail, so the next call opens the
    // same entry anew. From here on the old detail pointer must not be used; the view is asked
    // again.
    model.setFocus(QString());
    model.setFocus(audio[0].id);
    ASSERT_NE(view.detail(), nullptr);
    EXPECT_TRUE(view.detail()->openPieces().empty()) << "an entry opened again starts with its pieces closed";
}

TEST(SectionViewRead, AFocusedEntryThatGoesAwayInANewReadShowsTheFirstEntry) {
    test::TestModel mac(QStringList{});
    // The files are put in place before started(), whose read must already find them. The names
    // are in alphabetical order, so alder is expected to be first.
    for (const char* name : {"com.alder.helper", "com.birch.helper", "com.cedar.helper"})
        mac.tree.file(std::string("/Library/PrivilegedHelperTools/") + name, test::armProgram(), 0755);
    AppModel& model = mac.started();
    ASSERT_EQ(model.entries(Pane::helpers).size(), 3u);
    // An entry's id is its path inside the test's tree. To delete the file itself, the same path
    // goes through tree.host(), which gives the place on the real disk.
    model.setFocus("/Library/PrivilegedHelperTools/com.birch.helper");
    SectionView view(Pane::helpers, model);
    ASSERT_EQ(view.detail()->entry().name, "com.birch.helper");

    std::filesystem::remove(mac.tree.host("/Library/PrivilegedHelperTools/com.birch.helper"));
    model.read(false);
    // This read does not finish at once, unlike the demo's. The count is awaited along with the
    // end of reading, so the old list of three cannot satisfy the wait.
    ASSERT_TRUE(
        test::waitUntil([&] { return !model.reading() && model.entries(Pane::helpers).size() == 2; }, 20000));
    ASSERT_EQ(view.state(), SectionView::State::detail);
    // Birch stood between alder and cedar. The view takes the first entry that is left, not the
    // neighbour that moved up into the gap.
    EXPECT_EQ(view.detail()->entry().name, "com.alder.helper");
    ASSERT_NE(view.detail()->backLink(), nullptr);

    std::filesystem::remove(mac.tree.host("/Library/PrivilegedHelperTools/com.cedar.helper"));
    model.read(false);
    ASSERT_TRUE(
        test::waitUntil([&] { return !model.reading() && model.entries(Pane::helpers).size() == 1; }, 20000));
    // Alder was on screen before and stays there; going from two entries to one changes only the
    // way back.
    EXPECT_EQ(view.detail()->backLink(), nullptr) << "with one entry left there is no list to go back to";

    std::filesystem::remove(mac.tree.host("/Library/PrivilegedHelperTools/com.alder.helper"));
    model.read(false);
    ASSERT_TRUE(
        test::waitUntil([&] { return !model.reading() && model.entries(Pane::helpers).empty(); }, 20000));
    // The last entry goes while its detail is open, so the view must get from the detail straight
    // to the empty state.
    EXPECT_EQ(view.state(), SectionView::State::empty);
}

// MARK: long lists

// A list of thousands of entries in a window of an ordinary size: made from one entry of the demo, each with
// its own id and name.
struct LongList {
    static constexpr int kCount = 3000;

    // The order of these members matters. Each is initialised from those above it: the list needs
    // the model and the window, and make() reads the model. Destruction runs the other way, so the
    // window and its list are gone before the model they use.
    test::TestModel demo;
    AppModel& model = demo.started();
    QWidget window;
    // The window is the parent and deletes the list, so nothing here may delete it.
    EntryList* list = new EntryList(model, &window);
    std::vector<Entry> entries = make(kCount);

    LongList() {
        window.resize(800, 500);
        // The window has no layout, so the list gets its size by hand and would not follow a later
        // resize of the window.
        list->resize(window.size());
    }

    // Copies the demo's first helper and changes only id and name, so every row has the same
    // height and positions can be calculated as index times height. Calling it again gives equal
    // entries, which stands for a new read that found nothing new. The demo must have at least one
    // helper.
    std::vector<Entry> make(int count) const {
        std::vector<Entry> out;
        const Entry like = model.entries(Pane::helpers).front();
        for (int i = 0; i < count; ++i) {
            Entry entry = like;
            entry.id = QStringLiteral("/Library/PrivilegedHelperTools/helper-%1").arg(i);
            entry.name = QStringLiteral("Helper %1").arg(i);
            out.push_back(std::move(entry));
        }
        return out;
    }
    // Lets the list build and measure while idle until nothing is left to do.
    bool settle() const {
        // False means that the time ran out; callers assert the result, because the counts and
        // positions they check are not final before this.
        const bool settled = test::waitUntil([&] { return list->column()->settled(); }, 20000);
        QCoreApplication::processEvents();  // the scroll bar takes the list's whole height
        return settled;
    }
    QScrollBar* bar() const { return list->verticalScrollBar(); }
    // The row that stands at the top of the view, and where it stands in it.
    std::pair<EntryRow*, int> topRow() const {
        for (EntryRow* row : list->rows()) {
            // Measured from the top of the view, so it is negative for a row partly scrolled out.
            // A row 60 high at -20 covers the top edge; at -60 it has just left. With the list
            // unscrolled no row matches, as the card's margin lies above the first one, and the
            // result is null.
            const int y = row->mapTo(list->viewport(), QPoint(0, 0)).y();
            if (row->isVisible() && y <= 0 && y + row->height() > 0) return {row, y};
        }
        return {nullptr, 0};
    }
    // A row scrolled out still counts as visible to Qt, so its rectangle is compared with the
    // view's as well. Partly in view is enough.
    bool inView(const QWidget* row) const {
        const QRect shown(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        return row->isVisible() && list->viewport()->rect().intersects(shown);
    }
};

TEST(SectionViewLongList, FirstShowBuildsAndMeasuresOnlyTheRowsInViewAndLaterOnlyThoseNearIt) {
    LongList l;
    l.list->setEntries(l.entries);
    EXPECT_TRUE(l.list->rows().empty()) << "a list not shown builds nothing";
    EXPECT_EQ(l.list->column()->measurements(), 0);
    l.window.show();
    // No events are processed between show() and this line, so these are the rows built by the
    // show itself, before any idle work.
    const std::size_t atOnce = l.list->rows().size();
    EXPECT_GE(atOnce, 3u);
    EXPECT_LT(atOnce, 20u) << "the rows in view only";
    EXPECT_LT(l.list->column()->measurements(), 20);
    for (EntryRow* row : l.list->rows()) EXPECT_TRUE(l.inView(row)) << row->nameText().toStdString();

    ASSERT_TRUE(l.settle());
    // Measuring and building are separate: all 3000 entries get a height, so the scroll range is
    // right, while fewer than 100 row widgets exist.
    EXPECT_EQ(l.list->column()->measurements(), LongList::kCount) << "each row once at its width";
    const std::vector<EntryRow*> rows = l.list->rows();
    EXPECT_GT(rows.size(), atOnce) << "the rows just below the view follow while idle";
    EXPECT_LT(rows.size(), 100u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Index i can be used for both because the list stands at its top, where the built rows
        // begin with the first entry.
        EXPECT_EQ(rows[i]->entry().id, l.entries[i].id);
        EXPECT_EQ(rows[i]->hairline(), i > 0);
        if (i > 0) {
            EXPECT_EQ(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->height()) << "one under another";
        }
    }
    const QWidget* column = l.list->column();
    // With rows 60 high, for example, the column would be 180000 high, although most of that has
    // no widget in it.
    EXPECT_EQ(column->height(), rows.front()->height() * LongList::kCount)
        << "the rows are alike, and the list is as high as all of them";
}

TEST(SectionViewLongList, EveryRowIsReachedByScrollingAndStandsWhereItBelongs) {
    LongList l;
    l.list->setEntries(l.entries);
    l.window.show();
    ASSERT_TRUE(l.settle());
    const int rowHeight = l.list->rows().front()->height();
    for (int at : {LongList::kCount / 2, LongList::kCount - 1}) {
        SCOPED_TRACE(at);
        // For entry 1500 this puts the row's top at the top of the view. For 2999 the value lies
        // beyond the maximum and the scroll bar limits it, so the row ends up further down; that
        // is why the check is inView() and not an exact place.
        l.bar()->setValue(28 + at * rowHeight);  // below the card's top margin
        EntryRow* row = l.list->row(l.entries[static_cast<std::size_t>(at)].id);
        ASSERT_NE(row, nullptr) << "built once it scrolls into view";
        EXPECT_TRUE(l.inView(row));
        EXPECT_EQ(row->nameText(), l.entries[static_cast<std::size_t>(at)].name);
        // y() counts from the top of the column, not of the view, so neither scrolling nor the
        // margin of 28 is part of it.
        EXPECT_EQ(row->y(), at * rowHeight);
        EXPECT_LT(l.list->rows().size(), 100u) << "the rows far above are let go";
        EXPECT_EQ(l.list->row(l.entries[1].id), nullptr);
    }
}

TEST(SectionViewLongList, TabAndShiftTabReachEveryRowInOrderAndScrollItIntoView) {
    LongList l;
    // 120 entries are far more than fit in the view, so Tab must make rows that do not exist yet,
    // and the keys need not be pressed thousands of times. The fixture's own 3000 entries are not
    // used here.
    const std::vector<Entry> entries = l.make(120);
    l.list->setEntries(entries);
    l.window.show();
    l.window.activateWindow();
    // Keyboard focus exists only in an active window; without this, focusWidget() could be null
    // and the key presses would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&l.window));
    EntryRow* first = l.list->rows().front();
    first->setFocus(Qt::TabFocusReason);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // Each press goes to whichever widget holds the focus now, so one wrong step shows up at
        // its own row and not only at the end.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* row = qobject_cast<EntryRow*>(QApplication::focusWidget());
        ASSERT_NE(row, nullptr) << "Tab left the list at row " << i;
        ASSERT_EQ(row->entry().id, entries[i].id);
        ASSERT_TRUE(l.inView(row)) << i;
    }
    // The index is lowered inside the condition, so the body runs from 118 down to 0. Row 119 has
    // the focus already, and the unsigned index is never used below zero.
    for (std::size_t i = entries.size() - 1; i-- > 0;) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        auto* row = qobject_cast<EntryRow*>(QApplication::focusWidget());
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->entry().id, entries[i].id);
        ASSERT_TRUE(l.inView(row)) << i;
    }
    // Return presses the row that holds the keys; it stays built however far the list scrolls.
    first = l.list->row(entries.front().id);
    // The row was looked up again just before this, because the one from the start may have been
    // let go while the focus was far below.
    ASSERT_EQ(QApplication::focusWidget(), first);
    bool pressed = false;
    QObject::connect(first, &QAbstractButton::clicked, [&] { pressed = true; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(pressed);
    l.bar()->setValue(l.bar()->maximum());
    QCoreApplication::processEvents();
    // Without focus a row this far from the view would be let go. The pointer must be the same
    // one, since a rebuilt row would have lost the focus.
    EXPECT_EQ(l.list->row(entries.front().id), first);
    EXPECT_TRUE(first->hasFocus());
}

TEST(SectionViewLongList, ARefreshKeepsTheRowsAndTheirPlaceAndRedrawsOnlyTheEntryThatChanged) {
    LongList l;
    l.list->setEntries(l.entries);
    l.window.show();
    ASSERT_TRUE(l.settle());
    // In the middle there are rows above and below the view, so a shift on either side would be
    // noticed.
    l.bar()->setValue(l.bar()->maximum() / 2);
    // Scrolling calls for other rows, which are again built while idle. The rows and the count
    // taken below must be final, or later differences could come from this scroll.
    ASSERT_TRUE(l.settle());
    const std::vector<EntryRow*> rows = l.list->rows();
    const auto [top, at] = l.topRow();
    ASSERT_NE(top, nullptr);
    const int measured = l.list->column()->measurements();
    const int scrolled = l.bar()->value();

    // A new read with the same entries: nothing changes.
    l.list->setEntries(l.make(LongList::kCount));
    QCoreApplication::processEvents();
    EXPECT_EQ(l.list->rows(), rows);
    EXPECT_EQ(l.list->column()->measurements(), measured) << "no row is measured again";
    EXPECT_EQ(l.bar()->value(), scrolled);
    EXPECT_EQ(l.topRow(), std::make_pair(top, at));

    // One entry in view reads differently: its row shows it, in place, and only it is measured again.
    std::vector<Entry> changed = l.make(LongList::kCount);
    // Two below the top row: near enough to have a row in view, while the top row, which the place
    // is judged by, stays unchanged. If the top row is entry 1490, entry 1492 is renamed.
    const std::size_t index = static_cast<std::size_t>(l.list->column()->indexOf(top->entry().id).value()) + 2;
    changed[index].name = QStringLiteral("Helper renamed");
    std::vector<QString> before;
    // The names are copied now because the refresh changes the row objects in place, and
    // afterwards the old texts could not be read from them.
    for (EntryRow* row : rows) before.push_back(row->nameText());
    l.list->setEntries(changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(l.list->rows(), rows);
    EXPECT_EQ(l.list->column()->measurements(), measured + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool renamed = rows[i]->entry().id == changed[index].id;
        EXPECT_EQ(rows[i]->nameText(), renamed ? QStringLiteral("Helper renamed") : before[i]);
    }
    EXPECT_EQ(l.bar()->value(), scrolled);
    EXPECT_EQ(l.topRow(), std::make_pair(top, at));

    // An entry that goes away takes its row along; the rows after it move up into its place.
    const QString gone = changed[index].id;
    ASSERT_NE(l.list->row(gone), nullptr);
    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(index));
    // After the erase this index names the entry that followed the removed one. The list has not
    // been told yet, so its row still stands at the old place.
    EntryRow* next = l.list->row(changed[index].id);
    ASSERT_NE(next, nullptr);
    // The bottom edge of the row before the gap, which is where the removed row began and where
    // the next one must land.
    const int y = l.list->row(changed[index - 1].id)->y() + l.list->row(changed[index - 1].id)->height();
    l.list->setEntries(changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(l.list->row(gone), nullptr);
    EXPECT_EQ(l.list->row(changed[index].id), next);
    EXPECT_EQ(next->y(), y);
}

// MARK: baseline row

TEST(SectionViewBaselineRow, TextsOfDifferentSizesShareTheirFirstBaseline) {
    QWidget row;
    auto* layout = new BaselineLayout(16, &row);
    const QFont big = Theme::system(14, QFont::DemiBold);
    const QFont small = Theme::system(11.5, QFont::DemiBold);
    auto* name = new TextBlock("Ridgeway Label Printer, a long name that wraps", big, Theme::text, &row);
    auto* note = new TextBlock("A note", Theme::system(13), Theme::text, &row);
    auto* label = new TextBlock("STOPS", small, Theme::text2, &row);
    // The three ways to share the width: the name gets exactly 120 and wraps, the label keeps its
    // own width, and the note takes the rest. With a label 40 wide, the note gets 500 - 120 - 40 -
    // 2 * 16 = 308.
    layout->addFixed(name, big, 120);
    layout->addFill(note, Theme::system(13));
    layout->addNatural(label, small);
    // The row is a window of its own with no parent layout to size it, so its height for this
    // width is asked for and set by hand.
    row.resize(500, layout->heightForWidth(500));
    row.show();

    // A block's top plus the distance to its first baseline. A smaller font has a shorter
    // distance, so its block must stand lower for the sums to agree.
    const auto baseline = [](const TextBlock* block, const QFont& font) {
        return block->y() + BaselineLayout::firstBaseline(font);
    };
    // Widgets stand on whole pixels while font measures may be fractions, so one pixel of
    // difference is allowed.
    EXPECT_NEAR(baseline(name, big), baseline(label, small), 1.0);
    EXPECT_NEAR(baseline(name, big), baseline(note, Theme::system(13)), 1.0);
    EXPECT_EQ(name->width(), 120);
    EXPECT_EQ(label->x(), note->x() + note->width() + 16);
    EXPECT_EQ(label->x() + label->width(), 500) << "the note takes the width left";
    EXPECT_GE(row.height(), name->heightForWidth(120)) << "the row is as tall as its wrapped name";
}

// MARK: look

// The screens in a window of an ordinary size, day and night: nothing may be wider than the window (the
// scroll areas do not scroll sideways), and every text block gets the height its wrapped text needs.
// With OSTRELLE_SHOTS set the pictures are saved to look at.
TEST(SectionViewLook, ScreensFitTheWindowInDayAndNight) {
    test::TestModel demo;
    AppModel& model = demo.started();
    test::TestModel empty(QStringList{});
    AppModel& nothing = empty.started();
    // The appearance is shared by the whole process. Look and motion are kept here and put back at
    // the end, or the tests that run later would inherit the night look.
    const Look before = Appearance::current().look();
    const bool motion = Appearance::current().reduceMotion();
    // With motion reduced, the pieces opened below should not be measured halfway through an
    // animation.
    Appearance::current().setReduceMotion(true);

    struct Screen {
        const char* name;
        AppModel* model;
        Pane pane;
        QString focus;
    };
    const QString printer = model.entries(Pane::printers)[0].id;
    // Only the printer needs a focus to show its detail, as its section has several entries. The
    // section of parts has one and opens it without being told.
    const std::vector<Screen> screens = {
        {"list", &model, Pane::services, QString()},      {"audio-list", &model, Pane::audio, QString()},
        {"parts-detail", &model, Pane::parts, QString()}, {"printer-detail", &model, Pane::printers, printer},
        {"empty", &nothing, Pane::audio, QString()},
    };
    for (bool dark : {false, true}) {
        // The look is set before the window is made, because the palette below reads
        // Theme::ground() once and keeps that colour.
        Appearance::current().setLook({dark, false});
        for (const Screen& s : screens) {
            SCOPED_TRACE(std::string(s.name) + (dark ? " night" : " day"));
            // The screens share one model, so each sets its focus even when it is empty. Otherwise
            // the printer left from the day round would make the first night screen show a detail
            // instead of its list.
            s.model->setFocus(s.focus);
            QWidget window;
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, Theme::ground());
            window.setPalette(palette);
            window.setAutoFillBackground(true);
            auto* view = new SectionView(s.pane, *s.model, &window);
            window.resize(960, 700);
            view->resize(window.size());
            window.show();
            if (EntryDetail* detail = view->detail()) {
                // Opens the pieces, so that the detail is checked with its longest content and not
                // only in its short, closed form.
                for (PieceRowView* row : detail->pieces()->rowViews())
                    detail->pieces()->toggle(row->row().id);
            }
            QCoreApplication::processEvents();
            for (QScrollArea* area : view->findChildren<QScrollArea*>()) {
                // The search also finds areas that are hidden at the moment, and their sizes need
                // not be up to date.
                if (!area->isVisible()) continue;
                EXPECT_LE(area->widget()->width(), area->viewport()->width());
                // The width alone is not enough: content can be squeezed to fit. Its minimum width
                // shows whether it really has room.
                EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width());
                // No empty stretch to scroll through below the content.
                EXPECT_LE(area->widget()->height(),
                          std::max(area->viewport()->height(),
                                   area->widget()->heightForWidth(area->viewport()->width())));
            }
            for (TextBlock* block : view->findChildren<TextBlock*>()) {
                if (!block->isVisible() || block->text().isEmpty()) continue;
                // Less height than the wrapped text needs at this width would cut off its last
                // lines.
                EXPECT_GE(block->height(), block->heightForWidth(block->width()))
                    << block->text().toStdString();
            }
            test::shot(window, QString("section-%1-%2").arg(s.name, dark ? "night" : "day"));
        }
    }
    Appearance::current().setLook(before);
    Appearance::current().setReduceMotion(motion);
}

}  // namespace
}  // namespace ostrelle
