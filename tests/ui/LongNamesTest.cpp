// Names too long for their place: a text block with a most lines cuts them at a word or a letter with an
// ellipsis and never breaks a word, and the overview's lanes and the menu-bar panel's rows show such names
// that way, whole in the tooltip and the accessible name, in each desktop font.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/shell/MenuBar.h"
#include "support/DesktopFonts.h"
#include "support/TestModel.h"
#include "support/TextFit.h"

namespace ostrelle {
namespace {

using namespace test;

// Has no space to break at, so a narrow block can only cut it at a letter.
const QString kOneWord = QString::fromUtf8("Donaudampfschifffahrtsgesellschaftskapitän");
const QString kManyWords =
    QString::fromUtf8("Fieldnote Studio Professional Edition for Long Winter Evenings");

// Turns the faults into plain strings, so that a failing check can print them.
QStringList faultsOf(QWidget& window) {
    QStringList out;
    for (const FitFault& fault : textFaults(window)) out << fault.what;
    return out;
}

// The whole text starts with what a cut line shows before its ellipsis.
bool startsWithCut(const QString& whole, QString line) {
    // A line without the ellipsis character at its end does not count as cut, even if its words
    // match.
    if (!line.endsWith(QChar(0x2026))) return false;
    line.chop(1);
    // A lone ellipsis fails, since the reader would see nothing of the name. No-break spaces in
    // the whole text are turned into plain ones before comparing. "Fieldnote St…" passes for
    // "Fieldnote Studio".
    return !line.trimmed().isEmpty() && QString(whole).replace(QChar(QChar::Nbsp), ' ').startsWith(line);
}

// Sets a limit of two lines and checks the lines, the tooltip, the accessible name and the height
// against each other for names that fit, wrap or must be cut.
TEST(TextBlock, WithAMostLinesCutsALongTextWithAnEllipsisAndBreaksNoWord) {
    const QFont font = Theme::system(14, QFont::DemiBold);
    const QFontMetricsF metrics(font);
    // Measured in the font itself, so that "Fieldnote Studio" fits on one line and a further word
    // does not, whatever font the machine has.
    const int narrow = textWidth(QStringLiteral("Fieldnote Studio"), font) + 4;
    struct Case {
        const char* what;
        QString text;
        int width;
        int lines;  // shown
        bool elided;
    };
    const Case cases[] = {
        {"a name that fits", QStringLiteral("Fieldnote Pro"), 300, 1, false},
        {"two lines, broken between words", QStringLiteral("Fieldnote Studio Pro"), narrow, 2, false},
        {"more than two lines", kManyWords, narrow, 2, true},
        {"one word wider than the line", kOneWord, narrow, 1, true},
        {"a wide word after a first line", QStringLiteral("Fieldnote ") + kOneWord, narrow, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBlock block(c.text, font, Theme::text);
        block.setMaximumLines(2);
        // The height is asked for after the limit is set, so that it counts only the lines that
        // will show.
        block.resize(c.width, block.heightForWidth(c.width));
        block.show();
        QApplication::processEvents();
        const QStringList lines = block.linesAt(c.width);
        // The walk below goes by these lines, so a wrong count ends the test here.
        ASSERT_EQ(lines.size(), c.lines) << lines.join(" / ").toStdString();
        EXPECT_EQ(block.elided(), c.elided);
        EXPECT_EQ(block.toolTip(), c.elided ? c.text : QString()) << "whole in the tooltip when cut";
        EXPECT_EQ(block.accessibleName(), c.text) << "read out whole";
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), c.width + 1) << line.toStdString();
        // Every line but a cut last one is a run of whole words of the text, in order.
        QString rest = c.text;
        // Takes the lines off the front of the text one by one. For "Fieldnote Studio Pro" the
        // first line leaves " Pro"; the leading space shows that the break fell between words, and
        // once trimmed, "Pro" is used up by the second line.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Only the last line may be cut, and it is compared with what the earlier lines left
            // over.
            if (c.elided && i == lines.size() - 1) {
                EXPECT_TRUE(startsWithCut(rest, lines[i])) << lines[i].toStdString();
                continue;
            }
            ASSERT_TRUE(rest.startsWith(lines[i])) << lines[i].toStdString();
            rest = rest.mid(lines[i].size());
            EXPECT_TRUE(rest.isEmpty() || rest.front().isSpace()) << "broken inside a word";
            rest = rest.trimmed();
        }
        // Each line may be rounded to a whole pixel, so the tolerance grows by one pixel per line.
        EXPECT_NEAR(block.heightForWidth(c.width), lines.size() * metrics.height(), lines.size() * 1.0)
            << "as high as its lines, each to a whole pixel";
    }
    TextBlock unlimited(kOneWord, font, Theme::text);
    EXPECT_FALSE(unlimited.elided()) << "without a most lines nothing is cut";
    EXPECT_TRUE(unlimited.toolTip().isEmpty());
}

// The fixture takes a desktop font family as its parameter, because whether a name fits depends on
// the widths of its letters.
class LongNames : public WithEachDesktopFont {};

TEST_P(LongNames, AnOverviewLaneCutsALongNameWithAnEllipsisAndKeepsItWhole) {
    for (const QString& name : {kOneWord, kManyWords}) {
        SCOPED_TRACE(name.toStdString());
        // The item is filled in by hand, so the lane is tested without scanning for apps.
        AppItem item;
        item.record.path = "/Applications/" + name.toStdString() + ".app";
        item.record.name = name.toStdString();
        item.assessment.verdict = VerdictID::wontOpen;
        item.assessment.level = Level::needsYou;
        item.assessment.laneNote = "Won’t open after macOS 27.";
        CrossingRow row(CrossingView::entryLane(Entry(item)));
        // The width is fixed first, as the row's height depends on how its texts wrap at that
        // width.
        row.resize(900, row.heightForWidth(900));
        row.show();
        QApplication::processEvents();

        TextBlock* shown = nullptr;
        // Finds the name's block by its text, which stays whole even when the shown lines are cut.
        for (TextBlock* block : row.findChildren<TextBlock*>())
            if (block->text() == name) shown = block;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->elided());
        EXPECT_LE(shown->linesAt(shown->width()).size(), 2);
        EXPECT_EQ(shown->toolTip(), name);
        EXPECT_TRUE(faultsOf(row).isEmpty()) << faultsOf(row).join('\n').toStdString();
        QAccessibleInterface* lane = QAccessible::queryAccessibleInterface(&row);
        ASSERT_NE(lane, nullptr);
        // Only the start is compared, as the lane's accessible name may go on after the app's
        // name.
        EXPECT_TRUE(lane->text(QAccessible::Name).startsWith(name))
            << "the lane is read out with its whole name";
    }
}

TEST_P(LongNames, TheMenuBarPanelKeepsLongNamesInsideItsEdge) {
    TestModel mac{QStringList{}};
    // Both apps are written before the model is started, so that its first look at the tree finds
    // them.
    writeApp(mac.tree, "/Applications/" + kOneWord.toStdString() + ".app", "com.one", intelProgram());
    writeApp(mac.tree, "/Applications/" + kManyWords.toStdString() + ".app", "com.many", intelProgram());
    AppModel& model = mac.started();
    // Both names must be on the list, or the panel would have no two rows to check.
    ASSERT_EQ(model.leftToDo().size(), 2u);

    MenuBarPanel panel(model);
    // Set before showing, because changing window flags hides a widget that is already visible.
    panel.setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    panel.resize(panel.sizeHint());
    panel.show();
    QApplication::processEvents();

    int rows = 0;
    // The blocks are picked by object name, which leaves out the panel's other texts.
    for (TextBlock* name : panel.findChildren<TextBlock*>(QStringLiteral("name"))) {
        SCOPED_TRACE(name->text().toStdString());
        ++rows;
        // A block's own position is relative to its direct parent, so it is mapped to the panel
        // before comparing it with the panel's edge.
        const QRect inPanel(name->mapTo(&panel, QPoint(0, 0)), name->size());
        EXPECT_LE(inPanel.right(), panel.width() - 14) << "inside the panel's padding";
        EXPECT_LE(name->linesAt(name->width()).size(), 2);
        // Only the single long word must be cut; the name of many words may fit on two lines in a
        // narrow font.
        if (name->text() == kOneWord) {
            EXPECT_TRUE(name->elided());
        }
        EXPECT_EQ(name->toolTip(), name->elided() ? name->text() : QString());
        EXPECT_EQ(name->accessibleName(), name->text());
    }
    // Guards the loop above, which would pass without checking anything if no block carried that
    // object name.
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(panel.width(), panel.panelWidth()) << "the names do not widen the panel";
    EXPECT_TRUE(faultsOf(panel).isEmpty()) << faultsOf(panel).join('\n').toStdString();
}

// Runs each LongNames test once per desktop family, with `familyName` giving each run its name.
INSTANTIATE_TEST_SUITE_P(DesktopFonts, LongNames, testing::ValuesIn(kDesktopFamilies), familyName);

}  // namespace
}  // namespace ostrelle
