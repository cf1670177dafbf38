// The checklist screen over the demo and over small Mac trees: its items and counts, settling from a card
// (segments and pop-up menu), the Trash on cards settled as not needed, the heading's two arrangements and
// updating in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "app/model/RatingRecord.h"
#include "app/ui/look/Question.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/ChangesCard.h"
#include "app/ui/screens/ChecklistView.h"
#include "app/ui/shell/MainView.h"
#include "support/MachOBytes.h"
#include "support/PlistWriter.h"
#include "tests/ui/support/Looks.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::InLook;
using test::TestModel;

std::string oldProgram() {
    return test::thinLE(test::kCpuI386, 3, test::kExecute);
}

std::string homeApplications() {
    return AppModel::realHome().value_or("/Users/me") + "/Applications";
}

std::vector<QString> ids(const std::vector<Entry>& entries) {
    std::vector<QString> out;
    for (const Entry& e : entries) out.push_back(e.id);
    return out;
}

std::vector<QString> ids(const std::vector<ChecklistCard*>& cards) {
    std::vector<QString> out;
    for (const ChecklistCard* c : cards) out.push_back(c->entry().id);
    return out;
}

int goodResults(AppModel& model) {
    return RatingRecord::load(model.settings()).goodResults;
}

// Chooses a label on a card's picker as the user does: a click on its segment, or the keyboard on the pop-up.
void choose(ChecklistCard* card, const QString& label) {
    SettlePicker* picker = card->picker();
    if (picker->segmented()) {
        for (QAbstractButton* segment : picker->segments())
            if (segment->text() == label) QTest::mouseClick(segment, Qt::LeftButton);
        return;
    }
    QComboBox* popup = picker->popup();
    const int target = popup->findText(label);
    ASSERT_GE(target, 0) << label.toStdString();
    popup->setFocus();
    QTest::keyClick(popup, Qt::Key_Home);
    for (int i = 0; i < target; ++i) QTest::keyClick(popup, Qt::Key_Down);
}

const QString kDontNeed = QStringLiteral("Don\u2019t need");

// `count` Intel-only apps in the Mac's Applications folder, named Intel1000 on.
void writeIntelApps(TestModel& mac, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string name = "Intel" + std::to_string(1000 + i);
        test::writeApp(mac.tree, "/Applications/" + name + ".app", "com.example." + name,
                       test::intelProgram());
    }
}

// Counts the events of some types that reach a widget or any widget inside it, for as long as it lives.
class EventCounter : public QObject {
  public:
    EventCounter(QWidget& under, std::vector<QEvent::Type> types) : under_(under), types_(std::move(types)) {
        qApp->installEventFilter(this);
    }
    ~EventCounter() override { qApp->removeEventFilter(this); }
    int count() const { return count_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched->isWidgetType() && std::find(types_.begin(), types_.end(), event->type()) != types_.end()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == &under_ || under_.isAncestorOf(widget)) ++count_;
        }
        return false;
    }

  private:
    QWidget& under_;
    std::vector<QEvent::Type> types_;
    int count_ = 0;
};

// A small Mac: one app that won't open, one already dead in /Applications, one dead in the user's own
// Applications folder, and one native app.
class ChecklistViewOnAMac : public ::testing::Test {
  protected:
    void SetUp() override {
        test::writeApp(model.tree, "/Applications/Intel.app", "com.example.intel", test::intelProgram());
        test::writeApp(model.tree, "/Applications/Old.app", "com.example.old", oldProgram());
        test::writeApp(model.tree, homeApplications() + "/Older.app", "com.example.older", oldProgram());
        test::writeApp(model.tree, "/Applications/Native.app", "com.example.native", test::armProgram());
        model.started();
        view = std::make_unique<ChecklistView>(*model.model);
        view->resize(1100, 900);
        view->show();
    }

    ChecklistCard* card(const std::string& path) const { return view->card(QString::fromStdString(path)); }

    TestModel model{QStringList{}};
    std::unique_ptr<ChecklistView> view;
};

TEST(ChecklistView, ListsWhatNeedsTheUserThenTheDeadSettledOnesIncluded) {
    TestModel demo;
    AppModel& m = demo.started();
    ChecklistView view(m);
    view.resize(1100, 700);
    view.show();

    std::vector<QString> expected = ids(m.needing());
    for (const QString& id : ids(m.quietDead())) expected.push_back(id);
    EXPECT_EQ(ids(view.cards()), expected);

    // Three apps and two add-ons that need the user, then the one dead app, which is settled.
    const struct {
        const char* id;
        const char* name;
        const char* label;
        const DynamicColor* labelColor;
        const char* settledAs;
    } cards[] = {
        {"/Applications/Fieldnote.app", "Fieldnote", "TWO PARTS WON’T RUN AFTER macOS 27", &Theme::saffron,
         ""},
        {"/Applications/Lantern Keeper.app", "Lantern Keeper", "GAME: MAY NOT RUN AFTER macOS 27",
         &Theme::saffron, ""},
        {"/Applications/Wayfarer.app", "Wayfarer", "WON’T OPEN AFTER macOS 27", &Theme::saffron, ""},
        {"/Library/Printers/RidgewayLabel", "Ridgeway Label Printer", "WON’T PRINT AFTER macOS 27",
         &Theme::saffron, ""},
        {"/Library/Audio/Plug-Ins/Components/Driftwood Delay.component", "Driftwood Delay",
         "INTEL CODE STOPS AFTER macOS 27", &Theme::saffron, ""},
        {"/Applications/Quillstone.app", "Quillstone", "SETTLED", &Theme::text2, "dontNeed"},
    };
    ASSERT_EQ(view.cards().size(), std::size(cards));

    ChecklistHeading* heading = view.heading();
    EXPECT_EQ(heading->title()->text(), "Before macOS 28: 5 left to do");
    EXPECT_EQ(heading->progressText()->text(), "1 of 6 settled");
    EXPECT_EQ(heading->bar()->value(), 1);
    EXPECT_EQ(heading->bar()->maximum(), 6);

    for (std::size_t i = 0; i < std::size(cards); ++i) {
        ChecklistCard* card = view.cards()[i];
        const Entry& e = card->entry();
        SCOPED_TRACE(cards[i].name);
        EXPECT_EQ(e.id, QString::fromUtf8(cards[i].id));
        EXPECT_EQ(card->name()->text(), QString::fromUtf8(cards[i].name));
        EXPECT_EQ(card->label()->text(), QString::fromUtf8(cards[i].label));
        EXPECT_EQ(&ChecklistView::labelColor(e, m.settled()), cards[i].labelColor);
        EXPECT_EQ(card->picker()->value(), QString::fromUtf8(cards[i].settledAs));
        EXPECT_EQ(card->lane()->assessment(), std::optional<Assessment>(e.assessment));
        EXPECT_EQ(card->sentence()->text(), QString::fromStdString(e.assessment.sentence));
        EXPECT_EQ(card->step()->isVisible(), !e.assessment.steps.empty());
        if (!e.assessment.steps.empty()) {
            EXPECT_EQ(card->step()->text(), QString::fromStdString(e.assessment.steps.front()));
        }
    }

    // The demo's one settled item is a dead app in /Applications settled as not needed: its card offers the
    // Trash, naming the app.
    ChecklistCard* quillstone = view.card("/Applications/Quillstone.app");
    ASSERT_NE(quillstone, nullptr);
    EXPECT_EQ(quillstone->label()->text(), "SETTLED");
    ASSERT_NE(quillstone->trash(), nullptr);
    EXPECT_EQ(quillstone->trash()->path(), "/Applications/Quillstone.app");
    EXPECT_EQ(quillstone->trash()->name(), "Quillstone");
    for (ChecklistCard* card : view.cards())
        if (card != quillstone) {
            EXPECT_EQ(card->trash(), nullptr) << card->entry().name.toStdString();
        }

    // Settling an add-on as not needed offers no Trash.
    ChecklistCard* printer = view.card("/Library/Printers/RidgewayLabel");
    ASSERT_NE(printer, nullptr);
    choose(printer, kDontNeed);
    EXPECT_EQ(m.settled().at(printer->entry().id), "dontNeed");
    EXPECT_EQ(printer->trash(), nullptr);
    EXPECT_EQ(heading->title()->text(), "Before macOS 28: 4 left to do");
}

TEST(ChecklistView, ANewReadUpdatesTheCardsInPlace) {
    TestModel demo;
    AppModel& m = demo.started();
    ChecklistView view(m);
    view.resize(700, 400);
    view.show();
    QApplication::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return view.settled(); }, 10000));  // the band around the view built

    const std::vector<ChecklistCard*> before = view.cards();
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the cards should not fit in 400 pixels";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    for (ChecklistCard* card : before) EXPECT_TRUE(card->lane()->drawn());

    // A read that finds the same draws nothing again and lays nothing out again: the cards only take the
    // new read's records, so the last read can go.
    QTest::qWait(200);  // the scroll drawn, the heights below measured
    EventCounter drawn(view, {QEvent::Paint, QEvent::Resize, QEvent::Move});
    m.read(false);  // the demo publishes its result again
    QApplication::processEvents();
    EXPECT_EQ(view.cards(), before);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(drawn.count(), 0) << "a widget changed for a read that changed nothing";
    const auto& apps = m.result()->apps;
    for (ChecklistCard* card : before) {
        const Entry& entry = card->entry();
        if (!entry.app) continue;
        EXPECT_TRUE(std::any_of(apps.begin(), apps.end(), [&](const AppItem& item) {
            return &item.record == &*entry.app;
        })) << entry.name.toStdString() << " still shows the last read's record";
    }
}

TEST_F(ChecklistViewOnAMac, SettlingFromTheCardsCountsDownToNothingLeftAndRaisesTheRatingFlag) {
    AppModel& m = *model.model;
    ASSERT_EQ(view->cards().size(), 3u);
    ChecklistCard* intel = card("/Applications/Intel.app");
    ChecklistCard* old = card("/Applications/Old.app");
    ChecklistCard* older = card(homeApplications() + "/Older.app");
    ASSERT_TRUE(intel && old && older);
    ASSERT_EQ(intel->entry().assessment.verdict, VerdictID::wontOpen);
    ASSERT_EQ(old->entry().assessment.verdict, VerdictID::alreadyDead);
    EXPECT_EQ(view->heading()->title()->text(), "Before macOS 28: 3 left to do");
    EXPECT_EQ(view->heading()->progressText()->text(), "0 of 3 settled");
    // What needs the user in saffron; a dead app, not settled yet, in the quieter grey.
    EXPECT_EQ(intel->label()->text(), QString::fromUtf8("WON’T OPEN AFTER macOS 27"));
    EXPECT_EQ(&ChecklistView::labelColor(intel->entry(), m.settled()), &Theme::saffron);
    EXPECT_EQ(old->label()->text(), QString::fromUtf8("DOESN’T WORK TODAY"));
    EXPECT_EQ(&ChecklistView::labelColor(old->entry(), m.settled()), &Theme::text2);
    const int goodBefore = goodResults(m);

    choose(intel, "Updated");
    EXPECT_EQ(m.settled().at(intel->entry().id), "updated");
    EXPECT_EQ(intel->label()->text(), "SETTLED");
    EXPECT_EQ(&ChecklistView::labelColor(intel->entry(), m.settled()), &Theme::text2);
    EXPECT_EQ(view->card("/Applications/Intel.app"), intel) << "the settled card stays in the grid";
    EXPECT_EQ(view->heading()->title()->text(), "Before macOS 28: 2 left to do");
    EXPECT_EQ(view->heading()->progressText()->text(), "1 of 3 settled");
    EXPECT_EQ(goodResults(m), goodBefore + 1);

    choose(intel, "Updated");  // the value it already has: no change, nothing counted
    EXPECT_EQ(goodResults(m), goodBefore + 1);

    choose(older, "Keeping on 27");
    EXPECT_FALSE(m.ratingPending());
    choose(old, kDontNeed);
    EXPECT_TRUE(m.ratingPending()) << "the last item settled";
    EXPECT_EQ(view->heading()->title()->text(), "Before macOS 28: nothing left to do");
    EXPECT_EQ(view->heading()->progressText()->text(), "3 of 3 settled");
    EXPECT_EQ(view->heading()->bar()->value(), view->heading()->bar()->maximum());
    EXPECT_EQ(goodResults(m), goodBefore + 3);

    choose(intel, "Not yet");
    EXPECT_FALSE(m.settled().contains(intel->entry().id));
    EXPECT_EQ(intel->label()->text(), QString::fromUtf8("WON’T OPEN AFTER macOS 27"));
    EXPECT_EQ(&ChecklistView::labelColor(intel->entry(), m.settled()), &Theme::saffron);
    EXPECT_EQ(view->heading()->title()->text(), "Before macOS 28: 1 left to do");
    EXPECT_EQ(goodResults(m), goodBefore + 3) << "clearing counts nothing";

    // A value set on the model shows on the card without the card settling it again.
    m.settle(intel->entry(), QStringLiteral("replaced"));
    EXPECT_EQ(intel->picker()->value(), "replaced");
    EXPECT_EQ(goodResults(m), goodBefore + 4);
}

// A long checklist builds only the cards in view and near it; scrolling builds the rest as they come, and a
// settle changes its own card and the counts while every other built card stays as it was.
TEST(ChecklistView, ALongListBuildsOnlyTheCardsNearTheViewAndASettleTouchesOneCard) {
    TestModel mac{QStringList{}};
    constexpr int kApps = 150;
    writeIntelApps(mac, kApps);
    AppModel& m = mac.started();
    ChecklistView view(m);
    view.resize(1100, 700);
    view.show();
    QApplication::processEvents();
    // The keys stay out of the cards: a card that holds them is kept wherever the page goes.
    if (QWidget* keys = QApplication::focusWidget()) keys->clearFocus();

    ASSERT_EQ(view.shownItems().size(), static_cast<std::size_t>(kApps));
    EXPECT_GT(view.cards().size(), 0u);
    EXPECT_LT(view.cards().size(), view.shownItems().size() / 2)
        << "cards far below the view are not built yet";
    const QString first = view.shownItems().front().id;
    const QString last = view.shownItems().back().id;
    ASSERT_NE(view.card(first), nullptr);
    EXPECT_EQ(view.card(last), nullptr);

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    ChecklistCard* bottom = view.card(last);
    ASSERT_NE(bottom, nullptr) << "scrolling to the end builds the last card";
    // The rest of the band around the view is built while the program is idle.
    ASSERT_TRUE(test::waitUntil([&] { return view.settled(); }, 10000));
    EXPECT_EQ(view.card(first), nullptr) << "a card far above the view is let go";
    EXPECT_LT(view.cards().size(), view.shownItems().size() / 2);

    const std::vector<ChecklistCard*> built = view.cards();
    std::vector<QString> labels;
    for (ChecklistCard* card : built) labels.push_back(card->label()->text());
    choose(bottom, "Updated");
    QApplication::processEvents();
    EXPECT_EQ(m.settled().at(last), "updated");
    EXPECT_EQ(view.cards(), built) << "no card rebuilt for one settle";
    for (std::size_t i = 0; i < built.size(); ++i) {
        const QString expected = built[i] == bottom ? QStringLiteral("SETTLED") : labels[i];
        EXPECT_EQ(built[i]->label()->text(), expected) << built[i]->entry().name.toStdString();
    }
    EXPECT_EQ(view.heading()->title()->text(), QString("Before macOS 28: %1 left to do").arg(kApps - 1));
    EXPECT_EQ(view.heading()->progressText()->text(), QString("1 of %1 settled").arg(kApps));
}

TEST(ChecklistView, TabGoesOnFromTheLastCardBuiltToTheNext) {
    TestModel mac{QStringList{}};
    constexpr int kApps = 60;
    writeIntelApps(mac, kApps);
    AppModel& m = mac.started();
    ChecklistView view(m);
    view.resize(1100, 700);
    view.show();
    QApplication::processEvents();  // the cards in view built; the rest of the band comes while idle

    // From the chosen segment of the last card built, on through the card until the keys leave it.
    ChecklistCard* last = view.cards().back();
    const auto& items = view.shownItems();
    const auto at = std::find(items.begin(), items.end(), last->entry()) - items.begin();
    ASSERT_LT(at + 1, kApps);
    last->picker()->segments().front()->setFocus(Qt::TabFocusReason);
    for (int presses = 0; presses < 8 && last->isAncestorOf(QApplication::focusWidget()); ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ChecklistCard* next = view.card(items[static_cast<std::size_t>(at + 1)].id);
    ASSERT_NE(next, nullptr) << "the card after the last one built is built for the keys";
    EXPECT_TRUE(next->isAncestorOf(QApplication::focusWidget())) << "the keys went on to the next card";
}

TEST_F(ChecklistViewOnAMac, TheTrashIsOfferedOnlyForAnAppNotNeededInsideApplications) {
    AppModel& m = *model.model;
    ChecklistCard* old = card("/Applications/Old.app");
    ChecklistCard* older = card(homeApplications() + "/Older.app");
    ASSERT_TRUE(old && older);
    const struct {
        const char* label;
        bool offered;  // for the app in /Applications; never for the one in the user's own folder
    } cases[] = {{"Updated", false},       {"Don\u2019t need", true}, {"Replaced", false},
                 {"Keeping on 27", false}, {"Don\u2019t need", true}, {"Not yet", false}};
    for (const auto& c : cases) {
        choose(old, QString::fromUtf8(c.label));
        choose(older, QString::fromUtf8(c.label));
        EXPECT_EQ(old->trash() != nullptr, c.offered) << c.label;
        if (old->trash() != nullptr) {
            EXPECT_TRUE(old->trash()->isVisible()) << c.label;
        }
        EXPECT_EQ(older->trash(), nullptr) << c.label;
    }
    choose(old, kDontNeed);
    ASSERT_NE(old->trash(), nullptr);
    EXPECT_EQ(old->trash()->path(), "/Applications/Old.app");
    EXPECT_EQ(old->trash()->name(), "Old");
    test::shot(*view, "checklist-trash");

    // The button only asks: cancelling leaves the app where it is and the card as it was.
    test::whenShown<Question>([](Question* box) {
        EXPECT_EQ(box->message(), "Move Old to the Trash?");
        test::buttonNamed(box, "Cancel")->click();
    });
    old->trash()->click();
    EXPECT_TRUE(std::filesystem::exists(model.tree.host("/Applications/Old.app")));
    EXPECT_EQ(m.settled().at(old->entry().id), "dontNeed");
}

TEST(ChecklistView, WithNothingToDoTheHeadingStandsAlone) {
    TestModel model{QStringList{}};
    test::writeApp(model.tree, "/Applications/Native.app", "com.example.native", test::armProgram());
    model.started();
    ChecklistView view(*model.model);
    view.resize(900, 500);
    view.show();
    EXPECT_TRUE(view.cards().empty());
    EXPECT_EQ(view.heading()->title()->text(), "Before macOS 28: nothing left to do");
    EXPECT_EQ(view.heading()->progressText()->text(), "0 of 0 settled");
    EXPECT_EQ(view.heading()->bar()->value(), 0);
    EXPECT_EQ(view.heading()->bar()->maximum(), 1);
}

TEST(ChecklistView, HeadingSideBySideWhenItFitsStackedWhenNot) {
    TestModel demo;
    AppModel& m = demo.started();
    for (const bool dark : {false, true}) {
        const InLook look(dark);
        ChecklistView view(m);
        view.resize(1100, 760);
        view.show();
        QApplication::processEvents();
        ChecklistHeading* heading = view.heading();
        ASSERT_TRUE(heading->wide());
        const QFontMetricsF titleLine(Theme::screenTitle());
        EXPECT_LT(heading->title()->height(), 2 * titleLine.height()) << "the title keeps to one line";
        EXPECT_EQ(heading->subtitle()->geometry().bottom(), heading->bar()->geometry().bottom())
            << "the two blocks stand on one bottom line";
        EXPECT_EQ(heading->bar()->geometry().right(), heading->width() - 1)
            << "the progress block at the right";
        EXPECT_EQ(heading->bar()->width(), 260);
        // Two columns of cards in this width, both cards in a row starting at the same height.
        ASSERT_GE(view.cards().size(), 2u);
        EXPECT_EQ(view.cards()[0]->y(), view.cards()[1]->y());
        EXPECT_LT(view.cards()[0]->x(), view.cards()[1]->x());
        test::shot(view, dark ? "checklist-wide-night" : "checklist-wide-day");

        view.resize(500, 760);
        QApplication::processEvents();
        ASSERT_FALSE(heading->wide());
        EXPECT_EQ(heading->progressText()->y(), heading->subtitle()->geometry().bottom() + 1 + 14);
        EXPECT_EQ(heading->bar()->x(), 0);
        EXPECT_EQ(view.cards()[0]->x(), view.cards()[1]->x()) << "one column";
        // Cards this narrow cannot hold the five segments: the picker is a pop-up menu.
        for (ChecklistCard* card : view.cards()) {
            EXPECT_FALSE(card->picker()->segmented());
            EXPECT_TRUE(card->picker()->popup()->isVisible());
        }
        test::shot(view, dark ? "checklist-narrow-night" : "checklist-narrow-day");
    }
}

TEST(SettlePicker, SegmentsWhenTheyFitOtherwiseAPopUpAndOnlyTheUserIsHeard) {
    SettlePicker picker;
    QSignalSpy chosen(&picker, &SettlePicker::chosen);
    std::vector<QString> labels;
    for (QAbstractButton* segment : picker.segments()) labels.push_back(segment->text());
    EXPECT_EQ(labels,
              (std::vector<QString>{"Not yet", "Updated", "Replaced", "Keeping on 27", "Don\u2019t need"}));
    EXPECT_EQ(picker.segments().front()->parentWidget()->accessibleName(), "How you settled it");
    EXPECT_EQ(picker.value(), "");
    EXPECT_TRUE(picker.segments()[0]->isChecked()) << "a new item shows Not yet";

    picker.show();
    picker.resize(picker.segmentsWidth(), picker.heightForWidth(picker.segmentsWidth()));
    EXPECT_TRUE(picker.segmented());
    EXPECT_FALSE(picker.popup()->isVisible());
    picker.resize(picker.segmentsWidth() - 1, picker.heightForWidth(picker.segmentsWidth() - 1));
    EXPECT_FALSE(picker.segmented());
    EXPECT_TRUE(picker.popup()->isVisible());
    EXPECT_EQ(picker.popup()->width(), picker.popup()->sizeHint().width())
        << "the pop-up keeps its natural size";

    picker.setValue("keeping");
    EXPECT_TRUE(picker.segments()[3]->isChecked());
    EXPECT_EQ(picker.popup()->currentIndex(), 3);
    EXPECT_EQ(chosen.count(), 0) << "a value from the model is not a choice";

    QTest::keyClick(picker.popup(), Qt::Key_Down);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "dontNeed");
    EXPECT_TRUE(picker.segments()[4]->isChecked()) << "both forms show the choice";
}

}  // namespace
}  // namespace ostrelle

namespace ostrelle {
namespace {

// Long names in a card's words, with each desktop font at the larger text size, at the window's widths from
// its minimum: every card holds its sentence and its step whole, pop-up or segments.
TEST(ChecklistView, CardsHoldTheirWholeTextWithLongNamesAndLargerText) {
    const double scale = Theme::textScale();
    const QFont before = QApplication::font();
    TestModel mac{QStringList{}};
    for (const std::string name : {"Donaudampfschifffahrtsgesellschaftskapit\u00e4n",
                                   "Photo Studio Professional "
                                   "Edition Extended Universal Companion"})
        test::writeApp(mac.tree, "/Applications/" + name + ".app",
                       "com.example.n" + std::to_string(name.size()), test::intelProgram());
    AppModel& m = mac.started();
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Cantarell"}) {
        if (!QFontDatabase::families().contains(QString::fromLatin1(family))) continue;
        QFont font{QString::fromLatin1(family)};
        font.setPointSizeF(10);
        QApplication::setFont(font);
        Theme::setTextScale(1.25);
        MainView main(m);
        main.show();
        m.setSection(Pane::checklist);
        for (const int width : {1020, 1110, 1240, 1400}) {
            main.resize(width, 700);
            QApplication::processEvents();
            auto* view = main.findChild<ChecklistView*>();
            ASSERT_NE(view, nullptr);
            ASSERT_FALSE(view->cards().empty());
            for (ChecklistCard* card : view->cards()) {
                for (TextBlock* block : {card->sentence(), card->step()}) {
                    if (!block->isVisibleTo(card)) continue;
                    SCOPED_TRACE(std::string(family) + " at " + std::to_string(width) + ": " +
                                 card->entry().name.toStdString());
                    EXPECT_GE(block->height(), block->heightForWidth(block->width())) << "its last lines cut";
                    EXPECT_TRUE(
                        card->rect().contains(QRect(block->mapTo(card, QPoint(0, 0)), block->size())));
                }
            }
        }
    }
    QApplication::setFont(before);
    Theme::setTextScale(scale);
}

}  // namespace
}  // namespace ostrelle
