// Text measured against its widget: the text block's line breaks, the baseline row that gives a text the
// room of its widest word, the columns that grow to their labels, and the check the font test relies on,
// which must see a cut, an ellipsis and a broken word.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QScopeGuard>
#include <functional>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/screens/CopiesView.h"
#include "app/ui/screens/Pieces.h"
#include "support/TestModel.h"
#include "support/TextFit.h"

namespace ostrelle {
namespace {

using namespace test;

// The lines a widget paints, in order.
QStringList paintedLines(QWidget& widget) {
    QStringList lines;
    double last = -1e9;
    for (const PaintedRun& run : paintedRuns(widget)) {
        QString text = run.text;
        text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
        if (std::abs(run.origin.y() - last) > 0.5)
            lines << text;
        else
            lines.back() += text;
        last = run.origin.y();
    }
    for (QString& line : lines) line = line.trimmed();
    return lines;
}

QStringList faultsOf(QWidget& window) {
    QStringList out;
    for (const FitFault& fault : textFaults(window)) out << fault.what;
    return out;
}

// The widest of the desktop fonts here, with larger text: what the layouts below must hold.
class WideText {
  public:
    WideText() : font_(QApplication::font()), scale_(Theme::textScale()) {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        Theme::setTextScale(1.25);
    }
    ~WideText() {
        QApplication::setFont(font_);
        Theme::setTextScale(scale_);
    }

  private:
    QFont font_;
    double scale_;
};

TEST(TextBlock, BreaksOnlyBetweenWordsAndKeepsMacOSWithItsNumber) {
    const QFont font = Theme::system(16, QFont::DemiBold);
    const auto width = [&](const char* text) { return textWidth(QString::fromUtf8(text), font); };
    struct Case {
        const char* text;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        // A word that fits the line is never broken, however little room is left after the first.
        {"Fieldnote Pro", width("Fieldnote") + 2, {"Fieldnote", "Pro"}},
        {"A tool inside the app", width("inside the") + 1, {"A tool", "inside the", "app"}},
        // "macOS" goes to the next line with its number rather than leave it alone there.
        {"Won’t open after macOS 27.",
         width("Won’t open after macOS") + 2,
         {"Won’t open after", "macOS 27."}},
        {"MAY NOT RUN AFTER MACOS 27",
         width("MAY NOT RUN AFTER MACOS") + 2,
         {"MAY NOT RUN AFTER", "MACOS 27"}},
        // Only a single word wider than the line is broken.
        {"Fieldnote", width("Field") + 1, {"Field", "note"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextBlock block(QString::fromUtf8(c.text), font, Theme::text);
        block.resize(c.width, block.heightForWidth(c.width));
        EXPECT_EQ(paintedLines(block).join(" / ").toStdString(), c.lines.join(" / ").toStdString());
        const double line = QFontMetricsF(font).height();
        EXPECT_NEAR(block.heightForWidth(c.width), c.lines.size() * line, 1.5) << "as high as its lines";
        EXPECT_EQ(block.accessibleName(), QString::fromUtf8(c.text)) << "read out as written";
    }
}

TEST(TextBlock, MeasuresItsWidestLineAndWordAsItLaysThemOut) {
    const QFont font = Theme::system(11);
    TextBlock caption(QStringLiteral("Now · macOS 27"), font, Theme::text2);
    caption.resize(caption.sizeHint());
    EXPECT_EQ(paintedLines(caption), QStringList{"Now · macOS 27"})
        << "its natural width holds it on one line";
    TextBlock words(QStringLiteral("com.cindermail.helper stops"), font, Theme::text2);
    EXPECT_EQ(words.widestWord(), textWidth(QStringLiteral("com.cindermail.helper"), font));
    EXPECT_EQ(words.minimumSizeHint().width(), words.widestWord()) << "no narrower than its widest word";
}

// What a block paints, with where each run starts: the kept layout must paint what a fresh block would.
QStringList paintedAt(QWidget& widget) {
    QStringList out;
    for (const PaintedRun& run : paintedRuns(widget))
        out << QStringLiteral("%1@%2,%3")
                   .arg(run.text)
                   .arg(run.origin.x(), 0, 'f', 1)
                   .arg(run.origin.y(), 0, 'f', 1);
    return out;
}

TEST(TextBlock, LaysOutAgainOnlyWhenWhatItShowsChanges) {
    const QFont font = Theme::system(13);
    const QString text = QStringLiteral("Won’t open after macOS 27 unless you update it");
    struct Case {
        const char* what;
        std::function<void(TextBlock&)> change;
    };
    const Case cases[] = {
        {"a new text", [](TextBlock& b) { b.setText(QStringLiteral("Runs on both kinds of Mac")); }},
        {"a larger font", [](TextBlock& b) { b.setFont(Theme::system(19, QFont::DemiBold)); }},
        {"a most of one line", [](TextBlock& b) { b.setMaximumLines(1); }},
        {"aligned right", [](TextBlock& b) { b.setAlignment(Qt::AlignRight); }},
        {"narrower", [](TextBlock& b) { b.resize(90, b.heightForWidth(90)); }},
        {"wider", [](TextBlock& b) { b.resize(400, b.heightForWidth(400)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBlock kept(text, font, Theme::text);
        kept.resize(160, kept.heightForWidth(160));
        const QStringList before = paintedAt(kept);  // laid out and kept at 160
        for (int width : {90, 160, 400}) kept.heightForWidth(width);
        c.change(kept);

        // The same change made to a block that never laid its text out before.
        TextBlock fresh(text, font, Theme::text);
        c.change(fresh);
        fresh.resize(kept.size());
        EXPECT_NE(paintedAt(kept), before) << "the change shows";
        EXPECT_EQ(paintedAt(kept), paintedAt(fresh));
        for (int width : {90, 160, 400})
            EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width)) << "at " << width;
        EXPECT_EQ(kept.linesAt(120), fresh.linesAt(120));
        EXPECT_EQ(kept.elided(), fresh.elided());
    }
}

TEST(TextBlock, WhileAssistiveTechnologyListensABlockOffScreenIsNamedWhenItShows) {
    const QFont font = Theme::system(13);
    TextBlock unheard(QStringLiteral("Runs natively"), font, Theme::text);
    EXPECT_EQ(unheard.accessibleName(), "Runs natively") << "with nobody listening, at once";

    accessible::listenInstead([](const QAccessibleEvent&) {});
    const auto stopListening = qScopeGuard([] { accessible::listenInstead({}); });
    QWidget window;
    auto* block = new TextBlock(QStringLiteral("Runs natively"), font, Theme::text, &window);
    block->setText(QStringLiteral("Won’t open"));
    EXPECT_TRUE(block->accessibleName().isEmpty()) << "not on screen: named when it shows";
    EXPECT_EQ(accessible::nameOf(block), QStringLiteral("Won’t open"));
    window.show();
    EXPECT_EQ(block->accessibleName(), QStringLiteral("Won’t open"));
    block->setText(QStringLiteral("Open it"));
    EXPECT_EQ(block->accessibleName(), "Open it") << "on screen: at once";
}

TEST(BaselineLayout, AFillingTextTakesTheRoomOfItsWidestWordFromTheOtherColumns) {
    const QFont font = Theme::system(13);
    QWidget row;
    auto* name = new TextBlock(QStringLiteral("Foliant Helper"), font, Theme::text, &row);
    auto* what = new TextBlock(QStringLiteral("A tool inside the app"), font, Theme::text3, &row);
    auto* state = new TextBlock(QStringLiteral("Not part of the app itself"), font, Theme::text2, &row);
    auto* layout = new BaselineLayout(10, &row);
    layout->addFixed(name, font, 190);
    layout->addFill(what, font);
    layout->addNatural(state, font);

    // With room, each column as given: the name's 190, the state's natural width, the rest to the fill.
    row.resize(700, layout->heightForWidth(700));
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(name->width(), 190);
    EXPECT_EQ(state->width(), state->naturalWidth());
    EXPECT_EQ(what->width(), 700 - 190 - state->naturalWidth() - 20);

    // Too narrow for all three: the name column gives up room first, down to its widest word, and no word of
    // the filling text is broken or lost.
    const int narrow = 190 + state->naturalWidth() + 20 + what->widestWord() - 40;
    row.resize(narrow, layout->heightForWidth(narrow));
    QApplication::processEvents();
    EXPECT_GE(what->width(), what->widestWord());
    EXPECT_LT(name->width(), 190);
    EXPECT_GE(name->width(), name->widestWord());
    EXPECT_GE(row.height(), what->heightForWidth(what->width())) << "the row is as high as its texts";
    EXPECT_TRUE(faultsOf(row).isEmpty()) << faultsOf(row).join('\n').toStdString();
    EXPECT_GE(layout->minimumSize().width(),
              name->widestWord() + what->widestWord() + state->widestWord() + 20);
}

TEST(ColumnsOfLabels, AreAsWideAsTheirLabelsNeedWithWideText) {
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans"))) GTEST_SKIP() << "no DejaVu Sans";
    WideText wide;
    AppRecord record;
    record.path = "/Applications/Foliant.app";
    record.name = "Foliant";
    record.version = "2.4";
    record.minimumSystem = "11.0";
    record.main = MachOInfo{{Arch::arm64, Arch::x86_64}, 2};
    Inspector inspector(record);
    inspector.resize(270, 600);
    inspector.show();
    QApplication::processEvents();
    EXPECT_GT(Inspector::titleWidth(Theme::system(12.5)), 90) << "the Mac's 90 pixels do not hold the titles";
    EXPECT_TRUE(faultsOf(inspector).isEmpty()) << faultsOf(inspector).join('\n').toStdString();

    // A piece row at the width the minimum window gives it: every word whole, the row as high as it needs.
    PieceRowView row({"Contents/Resources/bin/convert", "convert", "A tool inside the app",
                      "Not part of the app itself", "", false},
                     false);
    row.setNameWidth(PieceRowView::nameWidth({row.row()}));
    row.resize(462, row.heightForWidth(462));
    row.show();
    QApplication::processEvents();
    EXPECT_TRUE(faultsOf(row).isEmpty()) << faultsOf(row).join('\n').toStdString();

    // A copy without a version: "Version unknown" on one line, its column as wide for both lines.
    TestModel demo;
    const CopyGroup group{"com.wayfarer",
                          "Wayfarer",
                          {CopyLocation{"/Applications/Wayfarer.app", "3.2"},
                           CopyLocation{"/Users/me/Downloads/Wayfarer.app", std::nullopt}}};
    CopyCard card(group, *demo.model);
    card.resize(700, card.heightForWidth(700));
    card.show();
    QApplication::processEvents();
    ASSERT_EQ(card.rows().size(), 2u);
    EXPECT_EQ(card.rows()[0]->version()->width(), card.rows()[1]->version()->width());
    EXPECT_GE(card.rows()[1]->version()->width(),
              textWidth(QStringLiteral("Version unknown"), Theme::system(13)));
    EXPECT_TRUE(faultsOf(card).isEmpty()) << faultsOf(card).join('\n').toStdString();
}

// A widget that paints its text cut short, as a view that elides would.
class Elided : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawText(QPointF(0, 12),
                         fontMetrics().elidedText("Printers and scanners", Qt::ElideRight, 60));
    }
};

TEST(TextFitCheck, SeesACutAnEllipsisABrokenWordAndALabelOnTwoLines) {
    const QFont font = Theme::system(13);
    QWidget window;
    window.resize(400, 300);
    auto* narrow = new QLabel(QStringLiteral("Version unknown"), &window);  // a label narrower than its text
    narrow->setGeometry(0, 0, 40, 20);
    auto* elided = new Elided;
    elided->setParent(&window);
    elided->setGeometry(0, 30, 80, 20);
    auto* broken = new TextBlock(QStringLiteral("Fieldnote"), font, Theme::text, &window);
    broken->setGeometry(0, 60, textWidth(QStringLiteral("Field"), font), 60);
    auto* twoLines = new TextBlock(QStringLiteral("Main program"), font, Theme::text, &window);
    twoLines->setGeometry(0, 130, textWidth(QStringLiteral("program"), font) + 2, 60);
    auto* fine = new TextBlock(QStringLiteral("Came from"), font, Theme::text, &window);
    fine->setGeometry(0, 200, fine->sizeHint().width(), fine->sizeHint().height());
    // A button cut to its column passes only while its tooltip and accessible name hold the whole title.
    const QString title = QStringLiteral("Open Lantern Keeper");
    const QString cut = QFontMetricsF(font).elidedText(title, Qt::ElideRight, 60);
    auto* cutWhole = new PaddedButton(cut, false, &window);
    cutWhole->setToolTip(title);
    cutWhole->setAccessibleName(title);
    cutWhole->setGeometry(200, 0, cutWhole->sizeHint().width(), cutWhole->sizeHint().height());
    auto* cutBare = new PaddedButton(cut, false, &window);
    cutBare->setGeometry(200, 50, cutBare->sizeHint().width(), cutBare->sizeHint().height());
    window.show();
    QApplication::processEvents();

    std::map<const QWidget*, QStringList> found;
    for (const FitFault& fault : textFaults(window)) found[fault.widget] << fault.what;
    EXPECT_TRUE(found[narrow].join(' ').contains("outside its visible box"))
        << found[narrow].join(' ').toStdString();
    EXPECT_TRUE(found[elided].join(' ').contains("shown cut")) << found[elided].join(' ').toStdString();
    EXPECT_TRUE(found[broken].join(' ').contains("breaks inside a word"))
        << found[broken].join(' ').toStdString();
    EXPECT_TRUE(found[twoLines].join(' ').contains("wraps over 2 lines"))
        << found[twoLines].join(' ').toStdString();
    EXPECT_FALSE(found.contains(fine)) << found[fine].join(' ').toStdString();
    EXPECT_FALSE(found.contains(cutWhole)) << found[cutWhole].join(' ').toStdString();
    EXPECT_TRUE(found[cutBare].join(' ').contains("shown cut")) << found[cutBare].join(' ').toStdString();
}

}  // namespace
}  // namespace ostrelle
