// What assistive technology finds, through Qt's accessible interfaces: every control that Tab reaches is in
// the tree with its parent and index, named for what it acts on, in the role and state a reader expects; the
// checklist's choice is one control named after its item, and every way of making it records it; a screen
// left behind, and marks that left the roll, hold no accessible objects.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QProgressBar>
#include <QSet>
#include <QTest>

#include "app/model/Settings.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/screens/EntryDetail.h"
#include "app/ui/screens/OverviewView.h"
#include "app/ui/screens/Pieces.h"
#include "app/ui/shell/MainView.h"
#include "app/ui/shell/Panels.h"
#include "app/ui/shell/SettingsView.h"
#include "app/ui/shell/Sidebar.h"
#include "support/DemoWindow.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

QAccessibleInterface* face(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QAccessibleInterface* iface) {
    return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// Checks that assistive technology reaches a widget from its window down: every interface on the way is a
// child of its parent, at the index the parent gives it.
void expectInTree(QWidget* widget) {
    QAccessibleInterface* at = face(widget);
    ASSERT_NE(at, nullptr);
    const std::string what =
        (widget->metaObject()->className() + QStringLiteral(" ") + nameOf(at)).toStdString();
    while (at->object() != widget->window()) {
        QAccessibleInterface* parent = at->parent();
        ASSERT_NE(parent, nullptr) << what;
        const int index = parent->indexOfChild(at);
        ASSERT_GE(index, 0) << what << ": not a child of " << nameOf(parent).toStdString() << " ("
                            << (parent->object() ? parent->object()->metaObject()->className() : "?") << ")";
        EXPECT_EQ(parent->child(index), at) << what;
        at = parent;
    }
}

// The row of a section in the sidebar.
int rowOf(Sidebar* sidebar, Pane pane) {
    return static_cast<QListWidget*>(sidebar)->row(sidebar->row(pane));
}

// Whether any interface under `iface` stands for `object`.
bool holds(QAccessibleInterface* iface, QObject* object) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (child != nullptr && (child->object() == object || holds(child, object))) return true;
    }
    return false;
}

class Window : public DemoWindow {};

// MARK: the tree

TEST_F(Window, EveryTabStopOfEveryScreenIsInTheTreeNamedForWhatItActsOn) {
    const QString detail = model.needing().front().id;
    const std::pair<Pane, QString> screens[] = {
        {Pane::overview, {}}, {Pane::allApps, {}},   {Pane::allApps, detail}, {Pane::audio, {}},
        {Pane::copies, {}},   {Pane::checklist, {}}, {Pane::helpers, {}},
    };
    for (const auto& [section, focus] : screens) {
        SCOPED_TRACE((title(section) + ' ' + focus).toStdString());
        show(section, focus);
        QSet<QString> names;
        const std::vector<QWidget*> stops = tabStops(&view);
        ASSERT_GT(stops.size(), 4u);
        for (QWidget* stop : stops) {
            expectInTree(stop);
            QAccessibleInterface* iface = face(stop);
            const QString name = nameOf(iface);
            EXPECT_FALSE(name.isEmpty()) << stop->metaObject()->className();
            EXPECT_NE(iface->role(), QAccessible::Client) << name.toStdString();
            EXPECT_TRUE(iface->state().focusable) << name.toStdString();
            // A segment is named by its own label within its group, which names the item.
            const QString heard = iface->role() == QAccessible::RadioButton ? nameOf(iface->parent()) : name;
            EXPECT_FALSE(names.contains(heard)) << "two controls are heard alike: " << heard.toStdString();
            names.insert(heard);
        }
    }
}

TEST_F(Window, TheOverviewsLaneButtonsAreInTheirLanesWhichTellTheirEntries) {
    show(Pane::overview);
    auto* crossing = view.findChild<CrossingView*>();
    ASSERT_NE(crossing, nullptr);
    int plugIns = 0;
    for (CrossingRow* row : crossing->rows()) {
        QAccessibleInterface* lane = face(row);
        EXPECT_EQ(lane->role(), QAccessible::Grouping);
        EXPECT_EQ(nameOf(lane), row->lane().accessibleLabel());
        EXPECT_TRUE(holds(lane, row->button())) << "the lane holds its button";
        EXPECT_FALSE(holds(lane, row->track())) << "the drawing is left to the lane's own words";
        const QString button = nameOf(face(row->button()));
        EXPECT_TRUE(button.startsWith(row->lane().actionTitle)) << button.toStdString();
        if (row->lane().key.isEmpty()) continue;
        EXPECT_TRUE(button.contains(row->lane().name)) << button.toStdString();
        if (row->lane().actionTitle == "Show the plug-in") {
            ++plugIns;
            EXPECT_EQ(button, "Show the plug-in: " + row->lane().name);
        }
    }
    EXPECT_GT(plugIns, 0) << "the demo has an audio plug-in that stops";
}

TEST_F(Window, TheSidebarIsAListWithHeadingsAndItsRowsTellTheirCounts) {
    QAccessibleInterface* list = face(view.sidebar());
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), view.sidebar()->count());
    QStringList headings;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->parent(), list);
        EXPECT_EQ(list->indexOfChild(row), i);
        if (row->role() == QAccessible::Heading) {
            headings << nameOf(row);
            EXPECT_TRUE(row->actionInterface() == nullptr || row->actionInterface()->actionNames().isEmpty())
                << "a heading does nothing";
            continue;
        }
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_TRUE(row->state().selectable);
    }
    EXPECT_EQ(headings, (QStringList{"APPS", "ADD-ONS", "ALSO"}));

    const int checklist = rowOf(view.sidebar(), Pane::checklist);
    const QString left = QString::number(model.leftToDo().size());
    EXPECT_EQ(nameOf(list->child(checklist)), "Checklist, " + left) << "with the count it shows";
    EXPECT_EQ(nameOf(list->child(rowOf(view.sidebar(), Pane::overview))), "Overview");
    const int audio = rowOf(view.sidebar(), Pane::audio);
    EXPECT_TRUE(nameOf(list->child(audio)).endsWith(", needs you"));

    list->child(checklist)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model.section(), Pane::checklist) << "pressing a row opens its section";
    EXPECT_TRUE(list->child(checklist)->state().selected);
}

TEST_F(Window, HeadingsExpandedRowsAndTheProgressBarAreWhatTheySeem) {
    show(Pane::overview);
    int headings = 0;
    for (TextBlock* text : view.currentScreen()->findChildren<TextBlock*>())
        if (face(text)->role() == QAccessible::Heading) {
            ++headings;
            EXPECT_EQ(nameOf(face(text)), OverviewView::answer(model));
        }
    EXPECT_EQ(headings, 1) << "the answer is the overview's heading";

    show(Pane::allApps, model.needing().front().id);
    auto* pieces = view.currentScreen()->findChild<PiecesView*>();
    ASSERT_NE(pieces, nullptr);
    ASSERT_FALSE(pieces->rowViews().empty());
    QAbstractButton* row = pieces->rowViews().front()->button();
    expectInTree(row);
    EXPECT_TRUE(face(row)->state().expandable);
    EXPECT_TRUE(face(row)->state().collapsed);
    EXPECT_TRUE(nameOf(face(row)).startsWith(pieces->rowViews().front()->row().name));
    face(row)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pieces->rowViews().front()->isOpen());
    EXPECT_TRUE(face(row)->state().expanded);
    EXPECT_FALSE(face(row)->state().collapsed);

    show(Pane::checklist);
    auto* checklist = qobject_cast<ChecklistView*>(view.currentScreen());
    ASSERT_NE(checklist, nullptr);
    QProgressBar* bar = checklist->heading()->bar();
    EXPECT_EQ(face(bar)->role(), QAccessible::ProgressBar);
    EXPECT_EQ(nameOf(face(bar)), checklist->heading()->progressText()->text());
}

// MARK: the checklist's choice

TEST_F(Window, EachChecklistChoiceIsOneGroupOfRadioButtonsNamedAfterItsItem) {
    show(Pane::checklist);
    auto* checklist = qobject_cast<ChecklistView*>(view.currentScreen());
    ASSERT_NE(checklist, nullptr);
    ASSERT_FALSE(checklist->cards().empty());
    for (ChecklistCard* card : checklist->cards()) {
        SCOPED_TRACE(card->entry().name.toStdString());
        SettlePicker* picker = card->picker();
        ASSERT_TRUE(picker->segmented()) << "a wide window shows segments";
        QAccessibleInterface* group = face(picker->segments().front())->parent();
        EXPECT_EQ(group->role(), QAccessible::Grouping);
        EXPECT_EQ(nameOf(group), "How you settled " + card->entry().name);
        EXPECT_EQ(group->childCount(), 5);
        int checked = 0;
        for (QAbstractButton* segment : picker->segments()) {
            QAccessibleInterface* radio = face(segment);
            EXPECT_EQ(radio->role(), QAccessible::RadioButton);
            EXPECT_EQ(radio->parent(), group);
            checked += radio->state().checked ? 1 : 0;
        }
        EXPECT_EQ(checked, 1);
        EXPECT_FALSE(holds(face(picker), picker->popup())) << "the pop-up not shown is not in the tree";
        EXPECT_FALSE(holds(face(card), card->lane())) << "nor is the lane's drawing";
        int stops = 0;
        for (QWidget* stop : tabStops(card))
            stops += stop->parentWidget() == picker->segments().front()->parentWidget();
        EXPECT_EQ(stops, 1) << "Tab stops at the chosen segment only";
    }
}

// A Mac of two apps that won't open, whose checklist shows two cards.
struct TwoToSettle : ::testing::Test {
    void SetUp() override {
        writeApp(mac.tree, "/Applications/Quill.app", "com.example.quill", intelProgram());
        writeApp(mac.tree, "/Applications/Vellum.app", "com.example.vellum", intelProgram());
        mac.started();
        view = std::make_unique<ChecklistView>(*mac.model);
        view->resize(wide ? 1000 : 420, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        pump(20);
        ASSERT_FALSE(view->cards().empty());
    }
    ChecklistCard* first() const { return view->cards().front(); }
    QString stored() const {
        return Settings()
            .textMap(SettingsKey::settled)
            .value_or(QMap<QString, QString>())
            .value(first()->entry().id);
    }

    bool wide = true;
    TestModel mac{QStringList{}};
    std::unique_ptr<ChecklistView> view;
};

TEST_F(TwoToSettle, EveryWayOfChoosingASegmentRecordsTheChoice) {
    using Way = std::function<void(SettlePicker*)>;
    const auto segment = [](SettlePicker* picker, int i) {
        return picker->segments()[static_cast<std::size_t>(i)];
    };
    const auto action = [&](const QString& name, int i) {
        return [=](SettlePicker* picker) { face(segment(picker, i))->actionInterface()->doAction(name); };
    };
    const auto keys = [&](std::vector<int> pressed) {
        return [=](SettlePicker* picker) {
            segment(picker, 0)->setFocus(Qt::TabFocusReason);
            for (int key : pressed) QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
        };
    };
    const struct {
        const char* how;
        Way choose;
        const char* value;
    } ways[] = {
        {"a click", [&](SettlePicker* p) { QTest::mouseClick(segment(p, 3), Qt::LeftButton); }, "keeping"},
        {"the reader's Toggle", action(QAccessibleActionInterface::toggleAction(), 3), "keeping"},
        {"the reader's Press", action(QAccessibleActionInterface::pressAction(), 2), "replaced"},
        {"the arrows", keys({Qt::Key_Right, Qt::Key_Right}), "replaced"},
        {"the arrow back", keys({Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}), "updated"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        mac.model->settle(first()->entry(), std::nullopt);
        pump(10);
        ASSERT_TRUE(first()->picker()->segments()[0]->isChecked());
        way.choose(first()->picker());
        EXPECT_EQ(mac.model->settled().count(first()->entry().id)
                      ? mac.model->settled().at(first()->entry().id)
                      : QString(),
                  way.value);
        EXPECT_EQ(stored(), way.value) << "in the settings file";
        EXPECT_EQ(view->heading()->progressText()->text(), "1 of 2 settled");
        EXPECT_EQ(first()->label()->text(), "SETTLED");
    }
}

TEST_F(TwoToSettle, ReturnAndSpaceChooseTheSegmentThatHasTheKeys) {
    SettlePicker* picker = first()->picker();
    picker->segments()[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker->segments()[0], Qt::Key_Right);
    ASSERT_TRUE(picker->segments()[1]->hasFocus()) << "the keys went with the choice";
    mac.model->settle(first()->entry(), std::nullopt);  // the model takes the choice back under the keys
    pump(10);
    ASSERT_TRUE(picker->segments()[0]->hasFocus()) << "the keys stay on the choice shown";
    QTest::keyClick(picker->segments()[0], Qt::Key_Right);
    mac.model->settle(first()->entry(), std::nullopt);
    pump(10);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        picker->segments()[3]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker->segments()[3], key);
        EXPECT_EQ(stored(), "keeping");
        mac.model->settle(first()->entry(), std::nullopt);
        pump(10);
    }
}

struct NarrowToSettle : TwoToSettle {
    NarrowToSettle() { wide = false; }
};

TEST_F(NarrowToSettle, ThePopUpIsTheOneChoiceAndRecordsKeysAndReadersButNeverTheWheel) {
    SettlePicker* picker = first()->picker();
    QComboBox* popup = picker->popup();
    ASSERT_TRUE(popup->isVisible());
    // Too narrow for the segments, the choice is the pop-up, under the item's name, and the segments are
    // not in the tree.
    QAccessibleInterface* choice = face(popup);
    EXPECT_EQ(choice->role(), QAccessible::ComboBox);
    EXPECT_EQ(nameOf(choice), "How you settled Quill");
    EXPECT_EQ(choice->text(QAccessible::Value), "Not yet");
    EXPECT_FALSE(holds(face(picker), picker->segments().front()));
    expectInTree(popup);
    popup->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(popup->hasFocus());

    const QPointF at(popup->width() / 2.0, popup->height() / 2.0);
    for (int turn : {-120, 120, -120}) {
        QWheelEvent wheel(at, popup->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(popup, &wheel);
    }
    EXPECT_EQ(popup->currentIndex(), 0) << "a wheel turn over the pop-up with the keys changes nothing";
    EXPECT_TRUE(mac.model->settled().empty());

    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(stored(), "updated");
    // A reader sets the pop-up's current item without the keys.
    popup->setCurrentIndex(popup->findData(QStringLiteral("dontNeed")));
    EXPECT_EQ(stored(), "dontNeed");
    EXPECT_EQ(view->heading()->progressText()->text(), "1 of 2 settled");
}

TEST(Settings, AReadersToggleOfASwitchIsRecorded) {
    TestModel demo;
    AppModel& model = demo.started();
    SettingsView form(model);
    const bool before = model.includeApple();
    for (Toggle* toggle : form.findChildren<Toggle*>()) {
        if (toggle->text() != QString::fromUtf8("Include Apple’s own apps")) continue;
        EXPECT_EQ(face(toggle)->role(), QAccessible::CheckBox);
        face(toggle)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(model.includeApple(), !before);
        EXPECT_EQ(face(toggle)->state().checked, !before);
    }
}

// MARK: release

TEST_F(Window, AScreenLeftBehindHoldsNoAccessibleObjects) {
    show(Pane::overview);
    std::vector<QAccessible::Id> overview;
    for (QWidget* widget : view.currentScreen()->findChildren<QWidget*>())
        if (QAccessibleInterface* iface = face(widget)) overview.push_back(QAccessible::uniqueId(iface));
    const int first = accessible::madeCount();

    for (Pane pane : {Pane::allApps, Pane::parts, Pane::printers, Pane::audio, Pane::helpers, Pane::services,
                      Pane::copies, Pane::checklist}) {
        show(pane);
        for (QWidget* widget : view.currentScreen()->findChildren<QWidget*>())
            face(widget);  // as a reader walks
    }
    for (QAccessible::Id id : overview)
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr) << "released when the overview was left";
    QAccessibleInterface* stack = face(view.currentScreen())->parent();
    EXPECT_EQ(stack->childCount(), 1) << "only the screen shown";
    EXPECT_EQ(stack->child(0)->object(), view.currentScreen());

    show(Pane::overview);
    for (QWidget* widget : view.currentScreen()->findChildren<QWidget*>()) face(widget);
    EXPECT_LE(accessible::madeCount(), first + 20) << "as many as on the first visit, not every screen's";
}

TEST(Roll, MarksOfEntriesThatLeftTheRollAreReleased) {
    TestModel demo;
    AppModel& model = demo.started();
    RollView roll(model.distinctAppEntries(), {}, 0, 12, 30, 4, false, std::nullopt, [](const Entry&) {});
    QAccessibleInterface* iface = face(&roll);
    ASSERT_GE(iface->childCount(), 2);
    const QAccessible::Id last = QAccessible::uniqueId(iface->child(iface->childCount() - 1));
    const QAccessible::Id kept = QAccessible::uniqueId(iface->child(0));
    std::vector<Entry> fewer = model.distinctAppEntries().toVector();
    fewer.pop_back();
    roll.setEntries(std::move(fewer), {}, 0);
    EXPECT_EQ(QAccessible::accessibleInterface(last), nullptr);
    EXPECT_NE(QAccessible::accessibleInterface(kept), nullptr);
}

// MARK: windows

TEST(FolderPanel, IsNamedForWhatItAsks) {
    TempTree tree;
    tree.folder("/Applications");
    QString name;
    whenShown<QDialog>([&](QDialog* window) {
        name = nameOf(face(window));
        window->reject();
    });
    panels::chooseFolders({"/Applications", "Choose a folder.", "Add", true, nullptr, Grants::addTitle}, tree.fs());
    EXPECT_EQ(name, "Add a Folder or Disk");
}

}  // namespace
}  // namespace ostrelle
