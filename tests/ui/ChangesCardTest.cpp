// The changes card (its lines, its order, wrapping, its colours in day and night, and taking no room when
// empty) and the Trash button's
// question (only the destructive choice moves anything).
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "app/model/AppModel.h"
#include "app/ui/look/Question.h"
#include "app/ui/screens/ChangesCard.h"
#include "tests/ui/support/Looks.h"
#include "tests/ui/support/TestModel.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::buttonNamed;
using test::whenShown;

// A model over an empty Mac whose memory of the last read holds apps of /Applications with these names, so
// its first read reports each as gone, in name order.
struct RememberingModel {
    // Writes the memory into the settings before the model is started, since the first read
    // compares against what it finds there. Verdict and name are stored under the same path, built
    // from the name: "Alder" becomes /Applications/Alder.app.
    explicit RememberingModel(const std::vector<std::string>& gone) {
        ReadMemory memory;
        for (const auto& name : gone) {
            const std::string path = "/Applications/" + name + ".app";
            memory.verdicts[path] = "native";
            memory.names[path] = name;
        }
        const Json json = memory;
        // Stored as the bytes of the JSON text, under the key of the last read.
        t.model->settings().setData(SettingsKey::lastRead, QByteArray::fromStdString(json.dump()));
    }
    AppModel& started() { return t.started(); }

    test::TestModel t{QStringList{}};
};

// The sentence expected for an app that has gone, kept in one place for the tests that compare it.
QString goneLine(const QString& name) {
    return name + " is no longer on this Mac.";
}

// Looks at direct children only, so a text block inside another child widget would not be counted.
// The tests rely on the order: the heading at index 0, the lines from index 1.
QList<TextBlock*> textsOf(const ChangesCard& card) {
    return card.findChildren<TextBlock*>(QString(), Qt::FindDirectChildrenOnly);
}

TEST(ChangesCard, ShowsTheHeadingThenEveryLineInTheModelsOrder) {
    // Given out of name order on purpose, so that a card or model that kept the order of the
    // memory would fail.
    RememberingModel remembering({"Cedar", "Alder", "Birch"});
    AppModel& model = remembering.started();
    ChangesCard card(model);
    // No layout holds the card here, so the test gives it the height it asks for at this width.
    card.resize(360, card.heightForWidth(360));

    const QStringList expected{goneLine("Alder"), goneLine("Birch"), goneLine("Cedar")};
    ASSERT_EQ(model.changes(), expected);
    EXPECT_FALSE(card.isHidden());
    EXPECT_EQ(card.lines(), expected);
    const auto texts = textsOf(card);
    // The heading and three lines. The test stops on another count, because the loops below index
    // all four.
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0]->text(), "SINCE THE LAST READ");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(texts[i + 1]->text(), expected[i]);
    // The heading stands first, the lines below it in order, 6 points apart.
    card.show();
    // bottom() is the last pixel row inside, so 1 leads to the row below it and 6 is the gap. A
    // block at y 16 and 15 high has its bottom at 30, and the next one starts at 37.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(texts[i]->y(), texts[i - 1]->geometry().bottom() + 1 + 6);
}

TEST(ChangesCard, TakesNoRoomAndLeavesNoGapWithoutLines) {
    RememberingModel remembering({"Alder"});
    AppModel& model = remembering.started();

    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    column->setContentsMargins(0, 0, 0, 0);
    // The spacing and the two fixed heights of 30 make the place of the lower widget a sum that
    // can be checked: 30 + 20 = 50 without the card.
    column->setSpacing(20);
    auto* above = new QWidget;
    above->setFixedHeight(30);
    auto* card = new ChangesCard(model);
    auto* below = new QWidget;
    below->setFixedHeight(30);
    column->addWidget(above);
    column->addWidget(card);
    column->addWidget(below);
    // Takes the spare height of the 600, so that it is not spread among the widgets above.
    column->addStretch(1);
    screen.resize(400, 600);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    EXPECT_TRUE(card->isVisible());
    // With the card shown there are two gaps, so the lower widget stands at 70 plus the card's
    // height.
    EXPECT_GT(below->y(), 30 + 20 + 20);

    // A read that is not quiet replaces the lines; the second read finds nothing new.
    model.read(false);
    // The read goes on after the call returns, so its end has to be waited for before the lines
    // are checked.
    ASSERT_TRUE(test::waitUntil([&] { return !model.reading(); }, 20000));
    ASSERT_TRUE(model.changes().isEmpty());
    // Lays the column out now. Otherwise the position read below could still be the one from
    // before the card was hidden.
    column->activate();
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(card->lines().isEmpty());
    EXPECT_EQ(below->y(), 30 + 20) << "no card and no second gap";

    card->show();  // a parent showing its children does not bring an empty card back
    EXPECT_FALSE(card->isVisible());
}

TEST(ChangesCard, ALongLineWrapsInsideTheCardAndIsNeverCut) {
    const std::string name =
        "Harbourmaster Studio Pro Edition with Extended Plug-in Suite and Remote Console";
    RememberingModel remembering({name});
    AppModel& model = remembering.started();
    ChangesCard card(model);
    card.resize(300, card.heightForWidth(300));
    card.show();

    const auto texts = textsOf(card);
    ASSERT_EQ(texts.size(), 2);
    TextBlock* line = texts[1];
    EXPECT_EQ(line->text(), goneLine(QString::fromStdString(name)));
    const int oneLine = QFontMetrics(Theme::system(13.5)).height();
    // The padding of 16 on both sides leaves 268 of the 300 for the text.
    EXPECT_EQ(line->width(), 300 - 2 * 16);
    EXPECT_GE(line->height(), 2 * oneLine) << "wrapped over more than one line";
    EXPECT_LE(line->geometry().bottom(), card.height() - 16) << "inside the card's padding";
    test::shot(card, "changes-card-wrapped");
}

TEST(ChangesCard, LooksInDayAndNight) {
    test::TestModel demo;
    AppModel& model = demo.started();
    ChangesCard card(model);
    card.resize(420, card.heightForWidth(420));
    card.show();
    EXPECT_EQ(card.lines(), model.changes());
    const auto texts = textsOf(card);
    // The heading and at least one line, so that the colour check of the lines has something to
    // look at.
    ASSERT_GE(texts.size(), 2);
    for (const Look look : {test::kDay, test::kNight}) {
        SCOPED_TRACE(look.dark ? "night" : "day");
        const test::LookScope scope(look, true);
        // Grabbed inside the loop, after the look is set, so each pass examines its own picture.
        const QImage image = card.grab().toImage();
        const QColor fill = Theme::card.resolve(look);
        // The pixel at x 8 lies in the left padding of 16, where no text is drawn, so it shows the
        // plain ground.
        EXPECT_EQ(image.pixelColor(8, card.height() / 2), fill) << "the card's ground, inside its padding";
        const QColor heading = test::inkIn(image, texts[0]->geometry(), fill);
        // Compared with a tolerance, because the smoothed edges of letters mix their colour with
        // the ground.
        EXPECT_TRUE(test::near(heading, Theme::text2.resolve(look), 24))
            << "the heading, " << heading.name().toStdString();
        // Starts after the heading, which has a quieter colour of its own.
        for (qsizetype i = 1; i < texts.size(); ++i) {
            const QColor line = test::inkIn(image, texts[i]->geometry(), fill);
            EXPECT_TRUE(test::near(line, Theme::text.resolve(look), 24))
                << "line " << i << ", " << line.name().toStdString();
        }
        test::shot(card, look.dark ? "changes-card-night" : "changes-card-day");
    }
}

// MARK: the Trash button

class TrashButtonTest : public ::testing::Test {
  protected:
    // Lays down a bundle with nothing but an Info.plist, which is enough to be moved. The model is
    // not started, so no read is running when a test begins.
    void SetUp() override {
        t.tree.file(path + "/Contents/Info.plist", "<plist/>");
        model().settings().setFlag(SettingsKey::welcomed, true);
    }
    // A confirmed move starts a read, which must end before the fixture's members are destroyed.
    void TearDown() override {
        EXPECT_TRUE(test::waitUntil([&] { return !model().reading(); }, 20000)) << "a read did not end";
    }

    AppModel& model() { return *t.model; }
    // Asks the disk and not the model, so it shows whether the bundle itself was moved.
    bool inPlace() const { return std::filesystem::exists(t.tree.host(path)); }

    test::TestModel t{QStringList{}};
    const std::string path = "/Users/me/Applications/Foliant.app";
};

TEST_F(TrashButtonTest, AsksWithTheNameAndMovesOnlyWhenConfirmed) {
    TrashButton button(model(), QString::fromStdString(path), "Foliant");
    EXPECT_EQ(button.text(), "Move to the Trash");
    EXPECT_FALSE(button.asking());

    QString question, message;
    bool askingMeanwhile = false, stillInPlace = false;
    // Set up before the click, because the question is answered before click() returns: the checks
    // after it already read what this callback stored.
    whenShown<Question>([&](Question* box) {
        question = box->message();
        message = box->informative();
        askingMeanwhile = button.asking();
        stillInPlace = inPlace();
        QAbstractButton* cancel = buttonNamed(box, "Cancel");
        // A failed ASSERT in here leaves only the callback; the test itself goes on.
        ASSERT_NE(cancel, nullptr);
        // Cancel is both the default and the cancel choice, so Return and Escape both keep the
        // app.
        EXPECT_EQ(box->defaultChoice(), cancel);
        EXPECT_EQ(box->cancelChoice(), cancel);
        QAbstractButton* move = buttonNamed(box, "Move to the Trash");
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(box->kind(move), Question::Kind::destructive);
        EXPECT_NE(qobject_cast<DestructiveButton*>(move), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // Comes last, since it answers the question; whatever describes the waiting state has to
        // be read before it.
        move->click();
    });
    button.click();

    EXPECT_EQ(question, "Move Foliant to the Trash?");
    EXPECT_EQ(message, "You can put it back from the Trash. Ostrelle never deletes anything.");
    EXPECT_TRUE(askingMeanwhile);
    EXPECT_TRUE(stillInPlace) << "pressing the button alone moves nothing";
    EXPECT_FALSE(button.asking());
    EXPECT_TRUE(model().movingToTrash()) << "the model moves it, away from the main thread";
    // Waiting lets the main thread take in the end of the move, which is when the flag goes off.
    ASSERT_TRUE(test::waitUntil([&] { return !model().movingToTrash(); }, 5000));
    EXPECT_FALSE(inPlace()) << "the model moved it";
    EXPECT_TRUE(model().reading()) << "and reads again after the move";
}

TEST_F(TrashButtonTest, EveryOtherWayOutOfTheQuestionLeavesTheAppAndTheModelAlone) {
    struct Case {
        const char* how;
        std::function<void(Question*)> leave;
    };
    const std::vector<Case> cases = {
        {"Cancel", [](Question* box) { buttonNamed(box, "Cancel")->click(); }},
        {"Escape", [](Question* box) { QTest::keyClick(box, Qt::Key_Escape); }},
        {"Return, which presses the default", [](Question* box) { QTest::keyClick(box, Qt::Key_Return); }},
        {"closing the window", [](Question* box) { box->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TrashButton button(model(), QString::fromStdString(path), "Foliant");
        int changes = 0;
        // The button is the context of both connections, so they end with it at the close of each
        // pass. Otherwise a later signal would count into a variable that no longer exists.
        QObject::connect(&model(), &AppModel::readingChanged, &button, [&] { ++changes; });
        QObject::connect(&model(), &AppModel::resultChanged, &button, [&] { ++changes; });
        bool shown = false;
        whenShown<Question>([&](Question* box) {
            shown = true;
            c.leave(box);
        });
        button.click();
        // Without this check a question that never appeared would pass, as nothing would have
        // moved then either.
        EXPECT_TRUE(shown);
        EXPECT_FALSE(button.asking());
        EXPECT_TRUE(inPlace());
        EXPECT_FALSE(model().reading());
        EXPECT_EQ(changes, 0) << "the model is untouched";
    }
}

TEST_F(TrashButtonTest, ACopyIsNamedByTheTextItsScreenGives) {
    // The text carries a version that the path does not: the question must use the text as given,
    // while the path stays the one to be moved.
    TrashButton button(model(), QString::fromStdString(path), "Foliant 2.1");
    QString question;
    whenShown<Question>([&](Question* box) {
        question = box->message();
        test::shot(*box, "trash-question");
        box->reject();
    });
    button.click();
    EXPECT_EQ(question, "Move Foliant 2.1 to the Trash?");
    EXPECT_EQ(button.path(), QString::fromStdString(path));
}

}  // namespace
}  // namespace ostrelle
