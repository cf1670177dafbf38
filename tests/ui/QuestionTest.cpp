// The program's own question window: which choice each key gives, the default and destructive looks, the
// card it is drawn on in day and night, the width its texts are laid out at, and what it tells assistive
// technology.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Question.h"
#include "app/ui/look/Theme.h"
#include "support/Looks.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using namespace test;

// Besides being drawn, this text is expected as the window's title and as its accessible name.
const QString kMessage = "Move Foliant to the Trash?";
const QString kInformative = "You can put it back from the Trash. Ostrelle never deletes anything.";

// The Trash question's shape: a destructive choice, then the cancel choice, which is the default.
struct TrashQuestion {
    // The order of the calls matters: choices are laid out and reached by Tab in the order they
    // are added, and the last argument marks the default. Cancel holds two roles here, the answer
    // to Escape and the answer to Return.
    explicit TrashQuestion(QWidget* parent = nullptr) : question(kMessage, kInformative, parent) {
        move = question.addChoice("Move to the Trash", Question::Kind::destructive);
        cancel = question.addChoice("Cancel", Question::Kind::cancel, true);
    }
    Question question;
    // Kept to be compared by identity with what the question returns, so two choices with the same
    // title could not be confused.
    QAbstractButton* move;
    QAbstractButton* cancel;
};

// A key as the keyboard gives it: to the control that has the keys, which passes on what it does not take.
void key(Question* question, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The focus is looked up anew for each key, so a key that follows a Tab goes to the control
    // the Tab moved to. Without a focused control the window gets the key itself.
    QWidget* focused = question->focusWidget();
    QTest::keyClick(focused != nullptr ? focused : question, key, modifiers);
}

// Answers the question by `answer` once it shows, and gives what it chose.
QAbstractButton* answered(Question& question, std::function<void(Question*)> answer) {
    // The answer is arranged before the question is asked, since ask() gives back control only
    // once there is a choice. It waits for the window to be active first, because keys and focus
    // depend on that.
    whenShown<Question>([answer](Question* shown) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(shown));
        answer(shown);
    });
    return question.ask();
}

TEST(Question, CancelIsTheDefaultAndOnlyADeliberateChoiceConfirms) {
    struct Case {
        const char* how;
        std::function<void(Question*)> answer;
        bool confirms;
    };
    // There are two choices and the keys start on Cancel, so one Tab reaches the destructive
    // choice and two come round to Cancel again.
    const auto tabs = [](Question* q, int times) {
        for (int i = 0; i < times; ++i) key(q, Qt::Key_Tab);
    };
    // Apart from the clicks, the cases differ in where the keys are when the last one is pressed.
    // Return and Space go by the focused choice, so after one Tab they confirm, while Escape
    // cancels from there too. One case sends Return past the focused control to the window, which
    // must then fall back on the default.
    const std::vector<Case> cases = {
        {"Return", [](Question* q) { key(q, Qt::Key_Return); }, false},
        {"Enter on the keypad", [](Question* q) { key(q, Qt::Key_Enter, Qt::KeypadModifier); }, false},
        {"Return to the window itself", [](Question* q) { QTest::keyClick(q, Qt::Key_Return); }, false},
        {"Escape", [](Question* q) { key(q, Qt::Key_Escape); }, false},
        {"Space", [](Question* q) { key(q, Qt::Key_Space); }, false},
        {"closing the window", [](Question* q) { q->close(); }, false},
        {"clicking Cancel", [](Question* q) { buttonNamed(q, "Cancel")->click(); }, false},
        {"Escape with the keys on the destructive choice",
         [&](Question* q) {
             tabs(q, 1);
             key(q, Qt::Key_Escape);
         },
         false},
        {"Tab twice comes back to Cancel, then Return",
         [&](Question* q) {
             tabs(q, 2);
             key(q, Qt::Key_Return);
         },
         false},
        {"Tab to the destructive choice, then Return",
         [&](Question* q) {
             tabs(q, 1);
             key(q, Qt::Key_Return);
         },
         true},
        {"Tab to the destructive choice, then Space",
         [&](Question* q) {
             tabs(q, 1);
             key(q, Qt::Key_Space);
         },
         true},
        {"clicking the destructive choice",
         [](Question* q) { QTest::mouseClick(buttonNamed(q, "Move to the Trash"), Qt::LeftButton); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A new question for each case, as the one before already holds its answer and its focus
        // has moved.
        TrashQuestion trash;
        EXPECT_EQ(trash.question.defaultChoice(), trash.cancel);
        EXPECT_EQ(trash.question.cancelChoice(), trash.cancel);
        // Noted before the answer runs, since several answers move the focus, and checked only
        // after the question has closed.
        QWidget* keysAtFirst = nullptr;
        QAbstractButton* chosen = answered(trash.question, [&](Question* q) {
            keysAtFirst = q->focusWidget();
            c.answer(q);
        });
        EXPECT_EQ(keysAtFirst, trash.cancel) << "the keys start on Cancel";
        // A confirmation gives the destructive choice and everything else gives Cancel, closing
        // the window included. There is no null answer to handle.
        EXPECT_EQ(chosen, c.confirms ? trash.move : trash.cancel);
        EXPECT_EQ(trash.question.chosen(), chosen);
    }
}

// In the Trash question Return and Escape lead to the same button, so it can't show which role
// gave the answer. Here the default and the cancel choice are different buttons, and each key has
// to find its own.
TEST(Question, AnAlertWhoseDefaultIsItsFirstChoiceGivesItToReturnAndCancelToEscape) {
    for (const bool escape : {false, true}) {
        Question alert("The Trash won’t take this one", "Ostrelle will show it in its folder.");
        QAbstractButton* show = alert.addChoice("Show in Folder", Question::Kind::plain, true);
        QAbstractButton* cancel = alert.addChoice("Cancel", Question::Kind::cancel);
        EXPECT_EQ(alert.choices(), (QList<QAbstractButton*>{show, cancel})) << "in the order they were added";
        const QAbstractButton* chosen =
            answered(alert, [escape](Question* q) { key(q, escape ? Qt::Key_Escape : Qt::Key_Return); });
        EXPECT_EQ(chosen, escape ? cancel : show);
    }
}

TEST(Question, TheDefaultSitsAtTheTrailingEdgeAndTheDestructiveChoiceIsRed) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "night" : "day");
        // The look is set before the question is made and lasts to the end of the round, so
        // building, showing and grabbing all happen in it.
        InLook look(dark);
        TrashQuestion trash;
        trash.question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trash.question));
        EXPECT_LT(trash.move->geometry().right(), trash.cancel->geometry().left());
        // QRect::right() is the last column inside the rectangle, one less than x plus width. A
        // button that ends exactly 24 from the window's edge therefore gives width - 25, which the
        // tolerance of 1 allows for.
        EXPECT_NEAR(trash.cancel->geometry().right(), trash.question.width() - 24, 1);

        auto* cancel = qobject_cast<PaddedButton*>(trash.cancel);
        // Fatal, because the pointer is used on the next line.
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->prominent()) << "the default is drawn in the accent";
        ASSERT_NE(qobject_cast<DestructiveButton*>(trash.move), nullptr);

        // The title of the destructive choice is drawn in red on the card, that of Cancel in the accent's
        // text colour on the accent.
        const QImage move = trash.move->grab().toImage();
        const QColor card = Theme::card.resolve({dark, false});
        // The inset of 14 and 6 keeps the button's outline out of the sample, so that what differs
        // from the card is the title.
        const QColor red = inkIn(move, move.rect().adjusted(14, 6, -14, -6), card);
        EXPECT_TRUE(near(red, DestructiveButton::ink({dark, false}), 40)) << testing::PrintToString(red);
        // The comparison above would also hold if the button's own ink were changed to another
        // colour. These two ask for red whatever that function returns.
        EXPECT_GT(red.red(), red.green() + 100);
        EXPECT_GT(red.red(), red.blue() + 60);
        const QImage cancelImage = trash.cancel->grab().toImage();
        // Four pixels in from the left at half height lies beside the title, so the sample is the
        // button's fill and no letter.
        EXPECT_TRUE(near(cancelImage.pixelColor(4, cancelImage.height() / 2),
                         Theme::forest.resolve({dark, false}), 8));
        shot(trash.question, dark ? "question-night" : "question-day");
    }
}

TEST(Question, ItIsDrawnOnTheLooksCardWithRoundCornersAndNoIcon) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "night" : "day");
        InLook look(dark);
        TrashQuestion trash;
        trash.question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trash.question));
        // Positions of widgets are used below as pixel positions in this picture, which holds at a
        // device pixel ratio of 1.
        const QImage picture = trash.question.grab().toImage();
        const QColor card = Theme::card.resolve({dark, false});
        // Between the informative line and the choices there is only the card.
        const auto* informative = trash.question.findChild<TextBlock*>("informative");
        ASSERT_NE(informative, nullptr);
        // Halfway between the last row of the text and the first row of the button. If the texts
        // and choices ever touched, this point would land on one of them.
        const int gap = (informative->geometry().bottom() + trash.cancel->geometry().top()) / 2;
        // The card is a flat colour, so the match is exact. The edge in the top row gets a
        // tolerance instead.
        EXPECT_EQ(picture.pixelColor(trash.question.width() / 2, gap), card);
        const QColor edge = picture.pixelColor(trash.question.width() / 2, 0);
        EXPECT_TRUE(near(edge, Theme::edge.resolve({dark, false}), 40)) << testing::PrintToString(edge);

        // The window's own shape cuts its corners round.
        const QRegion shape = trash.question.mask();
        EXPECT_FALSE(shape.contains(QPoint(1, 1)));
        EXPECT_FALSE(shape.contains(QPoint(trash.question.width() - 2, trash.question.height() - 2)));
        EXPECT_TRUE(shape.contains(QPoint(16, 2)));
        EXPECT_TRUE(shape.contains(trash.question.rect().center()));

        // The message and the line under it in the look's colours, and nothing drawn beside them.
        const auto* message = trash.question.findChild<TextBlock*>("message");
        ASSERT_NE(message, nullptr);
        const QColor ink = inkIn(picture, message->geometry(), card);
        EXPECT_TRUE(near(ink, Theme::text.resolve({dark, false}), 30)) << testing::PrintToString(ink);
        // The text starts at the same margin of 24 that the choices keep on the right.
        EXPECT_EQ(message->x(), 24);
        // The strip covers columns 2 to 21, between the window's edge and the text at 24, and ends
        // 6 above the choices. Finding nothing there means getting the background colour itself
        // back.
        EXPECT_EQ(inkIn(picture, QRect(2, 14, 20, trash.cancel->y() - 20), card), card)
            << "no icon in the margin";
    }
}

TEST(Question, TheTextsAreLaidOutWideEnoughToReadInEachFont) {
    // Restores the program's font when the test ends, also when a fatal check leaves it early.
    // Otherwise the last family tried would stay in force for the tests that follow.
    struct FontBack {
        QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } back;
    const QFont before = back.font;
    for (const char* family : {"DejaVu Sans", "Cantarell", "Noto Sans"}) {
        SCOPED_TRACE(family);
        // Each family is set on a copy of the first font, so size and weight stay the same from
        // round to round.
        QFont font = before;
        font.setFamily(family);
        // The font has to be in place before the question is built, because its texts are measured
        // with it. Where a family isn't installed Qt substitutes another, and the checks then
        // apply to that one.
        QApplication::setFont(font);
        TrashQuestion trash;
        trash.question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&trash.question));
        const auto* message = trash.question.findChild<TextBlock*>("message");
        const auto* informative = trash.question.findChild<TextBlock*>("informative");
        ASSERT_TRUE(message && informative);
        // Widths and heights are given in lines of this font, so the limits grow with the face.
        // With a line of 15, the text must be at least 21 × 15 - 1 = 314 wide and at most 31 high.
        const double line = QFontMetricsF(Theme::system(13)).height();
        EXPECT_GE(informative->width(), 21 * line - 1) << "far wider than a narrow alert's 254";
        EXPECT_LE(informative->heightForWidth(informative->width()), std::ceil(2 * line) + 1)
            << "the line under the message takes two lines at most";
        // At a width of 10000 nothing has to wrap, so an equal height means that the message
        // doesn't wrap at its real width either.
        EXPECT_EQ(message->heightForWidth(message->width()), message->heightForWidth(10000))
            << "the question stays on one line";
        // A block lower than its text needs would cut off the last line.
        for (const TextBlock* text : {message, informative})
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
        // Every choice shows its whole title.
        for (QAbstractButton* choice : trash.question.choices())
            EXPECT_GE(choice->width(),
                      QFontMetricsF(choice->font()).horizontalAdvance(choice->text()) + 28 - 1)
                << choice->text().toStdString();
        // Wide titles must widen the window or move the row, not push the last choice into the
        // right margin.
        EXPECT_LE(trash.cancel->geometry().right(), trash.question.width() - 24);
    }
}

TEST(Question, AssistiveTechnologyHearsTheQuestionAndEachChoice) {
    // The question isn't shown here, so the names have to be set while it is built and not when it
    // opens.
    TrashQuestion trash;
    EXPECT_EQ(trash.question.accessibleName(), kMessage);
    EXPECT_EQ(trash.question.accessibleDescription(), kInformative);
    EXPECT_EQ(trash.question.windowTitle(), kMessage);
    EXPECT_EQ(trash.move->accessibleName(), "Move to the Trash");
    EXPECT_EQ(trash.cancel->accessibleName(), "Cancel");
    for (QAbstractButton* choice : trash.question.choices())
        EXPECT_TRUE(choice->focusPolicy() & Qt::TabFocus) << choice->text().toStdString();
}

TEST(Question, OverAWindowItWaitsForItAndOnItsOwnForTheWholeProgram) {
    QWidget window;
    // The question is given a control inside the window, and has to find the window that holds it.
    auto* inside = new QWidget(&window);
    // It must be declared after the window. It is then destroyed first and leaves its parent; the
    // other way round the window would delete a child that lives on the stack.
    TrashQuestion over(inside);
    EXPECT_EQ(over.question.parentWidget(), &window) << "it belongs to the window, not the control";
    EXPECT_EQ(over.question.windowModality(), Qt::WindowModal);
    // Without a parent there is no window to attach to, so the question has to hold up all of the
    // program's windows.
    TrashQuestion alone;
    EXPECT_EQ(alone.question.windowModality(), Qt::ApplicationModal);
}

}  // namespace
}  // namespace ostrelle
