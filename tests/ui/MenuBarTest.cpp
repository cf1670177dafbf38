// The menu-bar item: its template icon, the label's words, the panel's heading, rows, lanes, changes card and
// buttons as the model changes, the item's absence without a tray, what each of the icon's buttons does, and
// where the panel opens.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/shell/MenuBar.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/DesktopFonts.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::buttonNamed;

// A Mac with one Intel-only app: one item left to do, and real reads that take a while to come back.
struct OneIntelApp {
    OneIntelApp() {
        test::writePlist(t.tree, "/Applications/Foliant.app/Contents/Info.plist",
                         {{"CFBundleExecutable", "Main"}, {"CFBundleIdentifier", "com.foliant"}});
        t.tree.file("/Applications/Foliant.app/Contents/MacOS/Main", test::intelProgram(), 0755);
    }
    ~OneIntelApp() {
        EXPECT_TRUE(test::waitUntil([&] { return !t.model->reading(); }, 20000)) << "a read did not end";
    }
    test::TestModel t{QStringList{}};
};

// The lanes and names of the rows built, in the list's order.
QList<LaneTrack*> lanesOf(const MenuBarPanel& panel) {
    QList<LaneTrack*> lanes;
    for (QWidget* row : panel.rows()) lanes << MenuBarPanel::laneOf(row);
    return lanes;
}
QList<TextBlock*> namesOf(const MenuBarPanel& panel) {
    QList<TextBlock*> names;
    for (QWidget* row : panel.rows()) names << MenuBarPanel::nameOf(row);
    return names;
}

// A rectangle of a widget inside the panel, in the panel's coordinates.
QRect inPanel(const MenuBarPanel& panel, const QWidget* widget, const QRect& rect) {
    return QRect(widget->mapTo(&panel, rect.topLeft()), rect.size());
}

// A Mac with many Intel-only apps, more than a panel's rows fit on a small screen.
struct ManyIntelApps {
    explicit ManyIntelApps(int count) {
        for (int i = 0; i < count; ++i)
            test::writeApp(t.tree, "/Applications/Intel " + std::to_string(i) + ".app",
                           "com.i" + std::to_string(i), test::intelProgram());
    }
    test::TestModel t{QStringList{}};
};

// MARK: the icon

TEST(MenuBarImage, IsAnEighteenPointTemplateMadeOnce) {
    test::TestModel demo;
    const auto& image = menuBarImage(*demo.model);
    ASSERT_TRUE(image.has_value()) << "the resource is compiled in";
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(18, 18));
    EXPECT_TRUE(image->hasAlphaChannel());
    EXPECT_EQ(image->format(), QImage::Format_Alpha8) << "the shape only";
    int opaque = 0, clear = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) (qAlpha(image->pixel(x, y)) > 200 ? opaque : clear) += 1;
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, opaque) << "a shape, not a filled square";
    test::TestModel other;
    EXPECT_EQ(&menuBarImage(*other.model), &image) << "one image for the life of the process";

    const QImage red = tinted(*image, QColor("#C00000")).toImage();
    EXPECT_EQ(red.deviceIndependentSize(), QSizeF(18, 18));
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x) {
            const int alpha = qAlpha(image->pixel(x, y));
            ASSERT_EQ(qAlpha(red.pixel(x, y)), alpha);
            if (alpha == 255) {
                ASSERT_EQ(red.pixelColor(x, y), QColor("#C00000"));
            }
        }
}

// MARK: the label and the heading

TEST(MenuBarLabel, CountsWhatIsLeftAndSaysReadingDuringARead) {
    OneIntelApp mac;
    AppModel& model = mac.t.started();
    ASSERT_EQ(model.leftToDo().size(), 1u);
    MenuBarLabel label(model);
    MenuBarPanel panel(model);
    QStringList texts;
    QObject::connect(&label, &MenuBarLabel::textChanged, [&](const QString& text) { texts << text; });
    EXPECT_EQ(label.text(), "1 to do");
    EXPECT_EQ(panel.heading(), "1 left to do before macOS 28");
    QAbstractButton* readAgain = buttonNamed(&panel, "Read Again");
    ASSERT_NE(readAgain, nullptr);
    EXPECT_TRUE(readAgain->isEnabled());

    readAgain->click();
    ASSERT_TRUE(model.reading());
    EXPECT_EQ(label.text(), "Reading");
    EXPECT_EQ(panel.heading(), "1 left to do before macOS 28") << "the previous result still counts";
    EXPECT_EQ(panel.rowIds().size(), 1);
    EXPECT_FALSE(readAgain->isEnabled());

    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 20000));
    EXPECT_EQ(label.text(), "1 to do");
    EXPECT_TRUE(readAgain->isEnabled());
    EXPECT_EQ(texts, (QStringList{"Reading", "1 to do"}));

    // Settling the one item leaves nothing: both texts and the rows follow at once.
    model.settle(model.leftToDo().front(), "updated");
    EXPECT_EQ(label.text(), "Nothing to do");
    EXPECT_EQ(panel.heading(), "Nothing left to do before macOS 28");
    EXPECT_TRUE(panel.rowIds().isEmpty());
    EXPECT_TRUE(lanesOf(panel).isEmpty());
}

TEST(MenuBarLabel, DrawsTheIconFourPointsBeforeItsWords) {
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarLabel label(model);
    const qsizetype n = qsizetype(model.leftToDo().size());
    ASSERT_GT(n, 1);
    EXPECT_EQ(label.text(), QString::number(n) + " to do");
    const int words =
        static_cast<int>(std::ceil(QFontMetricsF(label.font()).horizontalAdvance(label.text())));
    EXPECT_EQ(label.sizeHint().width(), 18 + 4 + words);
    EXPECT_GE(label.sizeHint().height(), 18);
    label.resize(label.sizeHint());
    test::shot(label, "menubar-label");
}

// MARK: the panel

TEST(MenuBarPanel, HasOneRowWithACompactLanePerItemLeftInOrder) {
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarPanel panel(model);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The demo's dead app starts settled; unsettled, it is left to do again and gets its row back.
    ASSERT_FALSE(model.quietDead().empty());
    model.settle(model.quietDead().front(), std::nullopt);
    QCoreApplication::processEvents();  // the new row is shown and laid out by the event loop

    const auto left = model.leftToDo();
    const qsizetype n = qsizetype(left.size());
    EXPECT_EQ(panel.width(), 260);
    EXPECT_EQ(panel.heading(), QString::number(n) + " left to do before macOS 28");
    QStringList ids;
    for (const Entry& e : left) ids << e.id;
    EXPECT_EQ(panel.rowIds(), ids);

    const auto names = namesOf(panel);
    const auto lanes = lanesOf(panel);
    ASSERT_EQ(names.size(), n);
    ASSERT_EQ(lanes.size(), n);
    bool sawDead = false;
    for (qsizetype i = 0; i < n; ++i) {
        SCOPED_TRACE(left[i].name.toStdString());
        EXPECT_EQ(names[i]->text(), left[i].name);
        LaneTrack* lane = lanes[i];
        EXPECT_EQ(lane->verdict(), left[i].assessment.verdict);
        EXPECT_FALSE(lane->band());
        EXPECT_TRUE(lane->compact());
        EXPECT_DOUBLE_EQ(lane->at(), 0.6);
        // The lane's frame is 8 high and as wide as the content; the widget reaches past it for the tick.
        const QRect frame = inPanel(panel, lane, lane->contentsRect());
        const QRect name = inPanel(panel, names[i], names[i]->rect());
        EXPECT_EQ(frame.height(), 8);
        EXPECT_EQ(frame.x(), 14);
        EXPECT_EQ(frame.width(), 260 - 28);
        EXPECT_EQ(frame.y(), name.bottom() + 1 + 3) << "3 points under the name";
        EXPECT_GE(lane->height(), 18) << "room for the whole crossing tick";
        if (i > 0) {
            EXPECT_EQ(name.y(), inPanel(panel, lanes[i - 1], lanes[i - 1]->contentsRect()).bottom() + 1 + 10);
        }
        sawDead = sawDead || left[i].assessment.verdict == VerdictID::alreadyDead;
    }
    EXPECT_TRUE(sawDead) << "the demo has an item that is already dead, drawn as its short stub";

    // Settling one item removes its row and keeps the other lanes (already drawn) as they are.
    LaneTrack* kept = lanes[1];
    model.settle(left.front(), "keeping");
    EXPECT_EQ(panel.rowIds(), ids.mid(1));
    EXPECT_EQ(lanesOf(panel).first(), kept);
    EXPECT_EQ(panel.heading(), QString::number(n - 1) + " left to do before macOS 28");
}

TEST(MenuBarPanel, TheChangesCardStandsBetweenTheRowsAndTheDividerOnlyWithLines) {
    auto bottomOfLastLane = [](const MenuBarPanel& panel) {
        LaneTrack* last = lanesOf(panel).last();
        return inPanel(panel, last, last->contentsRect()).bottom() + 1;
    };
    {
        test::TestModel demo;
        AppModel& model = demo.started();
        ASSERT_FALSE(model.changes().isEmpty());
        MenuBarPanel panel(model);
        panel.show();
        auto* card = panel.findChild<ChangesCard*>();
        auto* divider = panel.findChild<QWidget*>("divider");
        ASSERT_NE(divider, nullptr);
        EXPECT_TRUE(card->isVisible());
        EXPECT_EQ(card->lines(), model.changes());
        EXPECT_EQ(card->y(), bottomOfLastLane(panel) + 10);
        EXPECT_EQ(divider->y(), card->geometry().bottom() + 1 + 10);
        test::pump(600);  // let the lanes draw in
        for (const bool night : {false, true}) {
            Appearance::current().setLook({night, false});
            test::shot(panel, night ? "menubar-panel-night" : "menubar-panel-day");
        }
        Appearance::current().setLook({false, false});
    }
    {
        OneIntelApp mac;
        AppModel& model = mac.t.started();
        ASSERT_TRUE(model.changes().isEmpty());
        MenuBarPanel panel(model);
        panel.show();
        auto* divider = panel.findChild<QWidget*>("divider");
        EXPECT_FALSE(panel.findChild<ChangesCard*>()->isVisible());
        EXPECT_EQ(divider->y(), bottomOfLastLane(panel) + 10) << "straight from the rows to the divider";
        EXPECT_EQ(panel.height(), panel.heightForWidth(260)) << "the panel's height follows its content";
    }
}

TEST(MenuBarPanel, ScrollsItsRowsToStayWithinItsLimitWithTheButtonsInReach) {
    ManyIntelApps mac(40);
    AppModel& model = mac.t.started();
    ASSERT_EQ(model.leftToDo().size(), 40u);
    MenuBarPanel panel(model);
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const int natural = panel.height();
    ASSERT_GT(natural, 1000) << "forty rows need more than a small screen";

    for (const int limit : {400, 700}) {
        SCOPED_TRACE(limit);
        panel.setHeightLimit(limit);
        QCoreApplication::processEvents();
        EXPECT_LE(panel.height(), limit);
        EXPECT_GE(panel.height(), limit - 40) << "the rows take the room there is";
        EXPECT_GT(panel.rowsArea()->verticalScrollBar()->maximum(), 0) << "the rows scroll";
        for (const char* name : {"Open Ostrelle", "Read Again", "Quit Ostrelle"}) {
            QAbstractButton* button = buttonNamed(&panel, name);
            ASSERT_NE(button, nullptr) << name;
            const QRect at = inPanel(panel, button, button->rect());
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_LE(at.bottom(), panel.height() - 14) << name << " inside the panel's padding";
        }
    }
    panel.setHeightLimit(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.height(), natural);
}

// A long list builds only the rows in and near the view, in the list's order, and the rows further down as
// the view reaches them; a hidden panel builds none while it follows the model.
TEST(MenuBarPanel, ALongListBuildsOnlyTheRowsNearTheView) {
    ManyIntelApps mac(200);
    AppModel& model = mac.t.started();
    const auto left = model.leftToDo();
    ASSERT_EQ(left.size(), 200u);
    MenuBarPanel hidden(model);
    hidden.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    MenuBarPanel panel(model);
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel.setHeightLimit(400);
    EXPECT_TRUE(panel.rows().isEmpty()) << "nothing built before the panel is shown";

    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_TRUE(test::waitUntil([&] { return panel.column()->settled(); }, 5000));
    EXPECT_LE(panel.height(), 400);
    EXPECT_EQ(panel.heading(), "200 left to do before macOS 28");
    EXPECT_EQ(panel.rowIds().size(), 200);
    auto builtInOrder = [&] {
        std::vector<std::size_t> indexes;
        for (std::size_t i = 0; i < 200; ++i)
            if (panel.column()->widget(i) != nullptr) indexes.push_back(i);
        return indexes;
    };
    std::vector<std::size_t> built = builtInOrder();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), 0u);
    EXPECT_LT(built.size(), 120u) << "rows far below the view are not built";
    for (std::size_t i : built) EXPECT_EQ(MenuBarPanel::nameOf(panel.column()->widget(i))->text(), left[i].name);

    // At the bottom, the last rows are built with their own names and the first ones let go.
    QScrollBar* bar = panel.rowsArea()->verticalScrollBar();
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) {
        bar->setValue(bar->maximum());
        ASSERT_TRUE(test::waitUntil([&] { return panel.column()->settled(); }, 5000));
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    QWidget* last = panel.column()->widget(199);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(MenuBarPanel::nameOf(last)->text(), left.back().name);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(panel.column()->widget(0), nullptr);

    // A hidden panel follows a settle without building a row; the shown one lets the row go.
    model.settle(left[5], "keeping");
    for (MenuBarPanel* p : {&hidden, &panel}) {
        EXPECT_EQ(p->rowIds().size(), 199);
        EXPECT_FALSE(p->rowIds().contains(left[5].id));
        EXPECT_EQ(p->heading(), "199 left to do before macOS 28");
    }
    EXPECT_TRUE(hidden.rows().isEmpty());
}

// Rows that scroll leave the panel's padding between their content and the scroll bar, which stands inside
// the panel's edge; the names keep their whole text. With each desktop font.
class MenuBarPanelWithFont : public test::WithEachDesktopFont {};

TEST_P(MenuBarPanelWithFont, ScrollingRowsKeepThePaddingBeforeTheScrollBarAndTheirNamesWhole) {
    ManyIntelApps mac(30);
    AppModel& model = mac.t.started();
    MenuBarPanel panel(model);
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel.setHeightLimit(400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();

    // The rows beyond the view are built while the program is idle.
    ASSERT_TRUE(test::waitUntil([&] { return panel.column()->settled(); }, 5000));

    QScrollBar* bar = panel.rowsArea()->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "thirty rows scroll in 400 points";
    const QRect barAt = inPanel(panel, bar, bar->rect());
    EXPECT_LE(barAt.right() + 1, panel.width() - 1) << "inside the panel's edge";
    EXPECT_GE(barAt.left(), 260 - 14 - bar->width()) << "no further in than the content's own edge";

    const auto names = namesOf(panel);
    const auto lanes = lanesOf(panel);
    ASSERT_EQ(names.size(), 30);
    ASSERT_EQ(lanes.size(), 30);
    const QFontMetricsF metrics(Theme::system(12));
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]->text().toStdString());
        const QRect name = inPanel(panel, names[i], names[i]->rect());
        const QRect lane = inPanel(panel, lanes[i], lanes[i]->contentsRect());
        for (const QRect& r : {name, lane}) {
            EXPECT_EQ(r.left(), 14);
            EXPECT_LE(r.right() + 1 + 14, barAt.left()) << "14 points between the row and the scroll bar";
        }
        EXPECT_GE(name.width(), metrics.horizontalAdvance(names[i]->text())) << "the name on one line, whole";
    }
}

// The buttons keep their whole titles side by side: the panel keeps its 260 points where they fit, and
// grows for them where the desktop's text is larger.
TEST_P(MenuBarPanelWithFont, TheButtonsKeepTheirTitlesWholeWithLargerText) {
    test::TestModel demo;
    AppModel& model = demo.started();
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        MenuBarPanel panel(model);
        const auto buttons = panel.findChildren<PaddedButton*>();
        ASSERT_EQ(buttons.size(), 2);
        for (PaddedButton* button : buttons) {
            QFont font = button->font();
            font.setPointSizeF(font.pointSizeF() * scale);
            button->setFont(font);
        }
        panel.setHeightLimit(std::nullopt);  // lays the panel out again
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QCoreApplication::processEvents();
        if (scale == 1.0) {
            EXPECT_EQ(panel.width(), 260);
        }
        EXPECT_GE(panel.width(), 260);
        for (PaddedButton* button : buttons) {
            SCOPED_TRACE(button->text().toStdString());
            const QRect at = inPanel(panel, button, button->rect());
            EXPECT_GE(at.width(), button->sizeHint().width()) << "the title is not squeezed";
            EXPECT_GE(at.left(), 14);
            EXPECT_LE(at.right() + 1, panel.width() - 14) << "inside the panel's padding";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DesktopFonts, MenuBarPanelWithFont, testing::ValuesIn(test::kDesktopFamilies),
                         test::familyName);

TEST(MenuBarPanel, AlwaysOffersAWayToQuit) {
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarPanel panel(model);
    QAbstractButton* quit = buttonNamed(&panel, "Quit Ostrelle");
    ASSERT_NE(quit, nullptr);
    ASSERT_TRUE(panel.quit) << "the real one ends the program";
    int quits = 0;
    panel.quit = [&] { ++quits; };
    quit->click();
    EXPECT_EQ(quits, 1);
}

TEST(MenuBarPanel, OpenOstrelleShowsTheMainWindowOnlyOnceItsWayIsHandedOver) {
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarPanel panel(model);
    QAbstractButton* open = buttonNamed(&panel, "Open Ostrelle");
    ASSERT_NE(open, nullptr);
    open->click();  // nothing to call yet: nothing happens
    int shown = 0;
    model.showMainWindow = [&] { ++shown; };
    open->click();
    EXPECT_EQ(shown, 1);
}

// MARK: the item

TEST(MenuBarItem, IsAbsentWithoutATray) {
    ASSERT_FALSE(MenuBarItem::available()) << "the offscreen platform has no tray";
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarItem item(model);
    item.show();
    EXPECT_FALSE(item.isVisible());
    item.hide();
    EXPECT_FALSE(item.isVisible());
    ASSERT_NE(item.panel(), nullptr);
    EXPECT_TRUE(item.panel()->windowFlags().testFlag(Qt::Popup));
}

// The left and middle buttons open the panel and close it again; the right one opens the tray's menu of the
// panel's commands, which work as the panel's buttons do.
TEST(MenuBarItem, TheIconsButtonsOpenThePanelOrItsCommandsAsAMenu) {
    test::HeldMac held;
    AppModel& model = held.model();
    MenuBarItem item(model);
    MenuBarPanel* panel = item.panel();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick}) {
        SCOPED_TRACE(static_cast<int>(reason));
        item.activated(reason);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        item.activated(reason);
        EXPECT_FALSE(panel->isVisible());
    }
    item.activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(panel->isVisible()) << "the right button opens the menu, not the panel";

    QMenu* menu = item.menu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    QHash<QString, QAction*> actions;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        titles << action->text();
        actions.insert(action->text(), action);
    }
    EXPECT_EQ(titles, (QStringList{"Open Ostrelle", "Read Again", "Quit Ostrelle"}));

    int shown = 0, quits = 0;
    model.showMainWindow = [&] { ++shown; };
    panel->quit = [&] { ++quits; };
    actions["Open Ostrelle"]->trigger();
    EXPECT_EQ(shown, 1);
    actions["Quit Ostrelle"]->trigger();
    EXPECT_EQ(quits, 1);

    model.finishWelcome();  // the first read starts, and is held before its last app
    ASSERT_TRUE(model.reading());
    EXPECT_FALSE(actions["Read Again"]->isEnabled()) << "not while a read runs";
    held.gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 20000));
    EXPECT_TRUE(actions["Read Again"]->isEnabled());
    actions["Read Again"]->trigger();
    EXPECT_TRUE(model.reading());
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 20000));
}

TEST(MenuBarItem, OpensThePanelUnderTheIconInsideTheScreen) {
    const QSize panel(260, 400);
    const QRect screen(0, 0, 1920, 1080);
    const QPoint pointer(700, 500);
    struct Case {
        const char* where;
        QRect icon;
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"centred under an icon in a top bar", QRect(1000, 0, 24, 24), QPoint(1012 - 130, 24)},
        {"pushed in from the right edge", QRect(1890, 0, 24, 24), QPoint(1920 - 260, 24)},
        {"pushed in from the left edge", QRect(4, 0, 24, 24), QPoint(0, 24)},
        {"above an icon in a bottom bar", QRect(1000, 1050, 24, 30), QPoint(1012 - 130, 1050 - 400)},
        {"at the pointer when the tray gives no place", QRect(), QPoint(700 - 130, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(MenuBarItem::panelPosition(c.icon, panel, screen, pointer), c.expected);
    }
    // A screen offset in a larger desktop keeps the panel on that screen.
    EXPECT_EQ(MenuBarItem::panelPosition(QRect(3830, 0, 24, 24), panel, QRect(1920, 0, 1920, 1080), pointer),
              QPoint(3840 - 260, 24));
}

TEST(MenuBarItem, LimitsThePanelToTheRoomBesideTheIcon) {
    const QRect screen(0, 0, 1920, 1000);
    EXPECT_EQ(MenuBarItem::panelHeightLimit(QRect(1000, 0, 24, 24), screen), 976) << "below a top bar";
    EXPECT_EQ(MenuBarItem::panelHeightLimit(QRect(1000, 970, 24, 30), screen), 970) << "above a bottom bar";
    EXPECT_EQ(MenuBarItem::panelHeightLimit(QRect(), screen), 1000) << "no icon: the whole screen";
}

TEST(MenuBarItem, APanelThatGrowsMovesToStayBesideItsPlaceInsideTheScreen) {
    test::TestModel demo;
    AppModel& model = demo.started();
    MenuBarItem item(model);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // No tray tells where the icon is, so the panel opens at the pointer: above it, low on the screen.
    const QPoint pointer(screen.center().x(), screen.bottom() - 20);
    QCursor::setPos(pointer);
    ASSERT_EQ(QCursor::pos(), pointer);
    item.togglePanel();
    MenuBarPanel* panel = item.panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    const int before = panel->height();
    EXPECT_EQ(panel->geometry().bottom() + 1, pointer.y());

    model.settle(model.quietDead().front(), std::nullopt);  // one more row
    QCoreApplication::processEvents();
    EXPECT_GT(panel->height(), before);
    EXPECT_EQ(panel->geometry().bottom() + 1, pointer.y()) << "it grew upwards, away from the screen's edge";
    EXPECT_GE(panel->y(), screen.top());
    item.hide();
}

}  // namespace
}  // namespace ostrelle
