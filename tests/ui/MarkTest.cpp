// The marks and the roll: style and height by verdict, the five styles drawn in each look, selection, the
// roll's geometry, labels, rise, clicks, accessibility and the demo roll in day and night.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include "app/ui/look/Accessible.h"
#include "app/ui/marks/Mark.h"
#include "app/ui/marks/RollView.h"
#include "support/DesktopFonts.h"
#include "support/Looks.h"
#include "support/TestModel.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using test::kDay;
using test::kNight;
using test::LookScope;
using test::near;

// Checks how marks look and how the roll places, labels, animates, announces and reports them,
// mostly by painting into images and reading single pixels. The helpers build entries with just
// the fields the marks and texts use, so each expected string can be told from its name. Geometry
// is tested as plain numbers first, and the widget tests then take positions from it and aim
// clicks and pixel reads at them. A mark's index counts apps and then add-ons, leaving out pending
// slots. A LookScope is set before the roll is shown, as its second value decides whether the
// marks rise.
Entry app(const std::string& name, VerdictID verdict, Level level = Level::fine) {
    AppItem item;
    item.record.path = "/Applications/" + name + ".app";
    item.record.name = name;
    item.assessment.verdict = verdict;
    item.assessment.level = level;
    item.assessment.label = "label of " + name;
    item.assessment.laneNote = "note of " + name;
    return Entry(item);
}

// Each add-on gets the same kind, since the roll's tests depend only on name, verdict and level.
// Label and note stay unset, so texts built from them are tested with apps.
Entry addOn(const std::string& name, VerdictID verdict, Level level = Level::fine) {
    AddOnItem item;
    item.record.kind = AddOnKind::audioUnit;
    item.record.path = "/Library/Audio/Plug-Ins/Components/" + name + ".component";
    item.record.name = name;
    item.assessment.verdict = verdict;
    item.assessment.level = level;
    return Entry(item);
}

// One mark in a 20 by 62 slot, 10 pixels in from each edge of a white image.
QImage paintedMark(MarkStyle style, Look look, bool selected = false, double scale = 1) {
    // The image is the slot plus 10 on each side, 20 + 20 by 62 + 20, which leaves room for the
    // selection ring and for checks that nothing is drawn beside the mark.
    QImage image(40, 82, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Mark{style, 22, 62, selected}.paint(painter, QRectF(10, 10, 20, 62), look, scale);
    return image;
}

// MARK: marks

TEST(Mark, StyleAndHeightOfEveryVerdict) {
    // Heights follow from the style: quiet and unread marks take the short 22, the other three
    // styles the tall 62. Several verdicts share the tall style, so a style alone does not tell
    // the verdict.
    const struct {
        VerdictID verdict;
        MarkStyle style;
        double height;
    } cases[] = {
        {VerdictID::native, MarkStyle::quiet, 22},    {VerdictID::partsStop, MarkStyle::split, 62},
        {VerdictID::wontOpen, MarkStyle::tall, 62},   {VerdictID::addOnStops, MarkStyle::tall, 62},
        {VerdictID::game, MarkStyle::tall, 62},       {VerdictID::alreadyDead, MarkStyle::outline, 62},
        {VerdictID::cantTell, MarkStyle::unread, 22},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(markStyle(c.verdict), c.style) << static_cast<int>(c.verdict);
        const Mark mark{markStyle(c.verdict), 22, 62, false};
        EXPECT_EQ(mark.height(), c.height);
        // A mark keeps the slot's width and loses height from the top: in a slot of 62 a short one
        // starts at 62 - 22 = 40.
        EXPECT_EQ(mark.rect(QRectF(5, 0, 7, 62)), QRectF(5, 62 - c.height, 7, c.height))
            << "stands on the bottom";
    }
    // The ring lies 3 beyond the mark on every side: x goes from 10 to 7, the width from 6 to 12
    // and the height from 20 to 26.
    EXPECT_EQ(Mark::ringRect(QRectF(10, 10, 6, 20)), QRectF(7, 7, 12, 26));
}

TEST(Mark, LooksOfTheFiveStyles) {
    for (const Look look : {kDay, kNight}) {
        const QColor quiet = Theme::quietMark.resolve(look), saffron = Theme::saffron.resolve(look),
                     text2 = Theme::text2.resolve(look), white(Qt::white);
        SCOPED_TRACE(look.dark ? "night" : "day");
        // Slot from y 10 to 72; a short mark from 50, a tall one from 10.
        const QImage quietMark = paintedMark(MarkStyle::quiet, look);
        EXPECT_TRUE(near(quietMark.pixelColor(20, 60), quiet, 10));
        EXPECT_EQ(quietMark.pixelColor(20, 45), white) << "short";

        const QImage tall = paintedMark(MarkStyle::tall, look);
        // Samples near both ends show that the mark fills the whole slot in one colour; a split
        // mark would fail at the top one.
        EXPECT_TRUE(near(tall.pixelColor(20, 15), saffron, 10));
        EXPECT_TRUE(near(tall.pixelColor(20, 70), saffron, 10));

        const QImage split = paintedMark(MarkStyle::split, look);
        // The slot's middle is at 10 + 31 = 41, so the samples at 38 and 44 lie on either side
        // with room for a softened edge.
        EXPECT_TRUE(near(split.pixelColor(20, 38), quiet, 10)) << "upper half";
        EXPECT_TRUE(near(split.pixelColor(20, 44), saffron, 10)) << "lower half";

        const QImage outline = paintedMark(MarkStyle::outline, look);
        // Column 10 is the slot's first, so a stroke centred on the edge would also colour column
        // 9, which the next check wants white.
        EXPECT_TRUE(near(outline.pixelColor(10, 40), text2, 40)) << "stroked inside the edge";
        EXPECT_EQ(outline.pixelColor(9, 40), white) << "not outside it";
        EXPECT_EQ(outline.pixelColor(20, 40), white) << "nothing filled";

        // The dashed outline: along its left edge both drawn and left-out runs, each 2 points long.
        const QImage unread = paintedMark(MarkStyle::unread, look);
        EXPECT_EQ(unread.pixelColor(20, 60), white);
        std::string edge;  // '#' drawn, '.' left out, '?' a pixel the dash only partly covers
        // The rows 54 to 69 keep clear of the mark's ends at 50 and 72, where the corners would
        // blur the pattern.
        for (int y = 54; y < 70; ++y) {
            const QColor c = unread.pixelColor(10, y);
            edge += near(c, quiet, 8) ? '#' : (c == white ? '.' : '?');
        }
        EXPECT_NE(edge.find('#'), std::string::npos) << edge;
        EXPECT_NE(edge.find('.'), std::string::npos) << edge;
        // A run 2 points long can cover at most two whole pixels, so three alike in a row would
        // mean a solid line or a gap that is too wide. Partly covered pixels count for neither.
        EXPECT_EQ(edge.find("###"), std::string::npos) << edge;
        EXPECT_EQ(edge.find("..."), std::string::npos) << edge;
    }
}

TEST(Mark, SelectionRingAndScaleAboutTheBottom) {
    const QImage ring = paintedMark(MarkStyle::tall, kDay, true);
    const QColor forest = Theme::forest.resolve(kDay);
    // The slot's left edge is 10, so a ring 3 beyond it starts in column 7; on the right it
    // reaches 33, which makes 32 its last column. Column 5 then has to stay white.
    EXPECT_TRUE(near(ring.pixelColor(7, 40), forest, 30)) << "3 points beyond the mark";
    EXPECT_TRUE(near(ring.pixelColor(32, 40), forest, 30));
    EXPECT_TRUE(near(ring.pixelColor(20, 8), forest, 30));
    EXPECT_EQ(ring.pixelColor(5, 40), QColor(Qt::white));
    EXPECT_EQ(paintedMark(MarkStyle::tall, kDay).pixelColor(7, 40), QColor(Qt::white))
        << "no ring unselected";

    // At a scale of 0.05 the mark is 3.1 high and covers about 69 to 72: row 70 is inside it and
    // row 40 is not. Column 11, near the left edge, shows that the scale leaves the width alone.
    const QImage low = paintedMark(MarkStyle::tall, kDay, false, 0.05);
    EXPECT_EQ(low.pixelColor(20, 40), QColor(Qt::white));
    EXPECT_TRUE(near(low.pixelColor(20, 70), Theme::saffron.resolve(kDay), 40)) << "stands on the bottom";
    EXPECT_TRUE(near(low.pixelColor(11, 70), Theme::saffron.resolve(kDay), 60)) << "width kept";
}

// MARK: roll layout and texts

TEST(RollGeometry, SlotsGapAndAddOnLabel) {
    // The gap counts as one more item with its own spacing. For 9 apps and 3 add-ons in 500, 12 go
    // to the gap and 12 times 4 to spacing, leaving 440 / 12 = 36.67 a mark. The gap then starts
    // at 9 * 40.67 = 366, and the label stands at its far end, 378. Without add-ons there is
    // neither gap nor label; with add-ons only, the gap opens the row at 0.
    const struct {
        const char* what;
        double width;
        int apps, pending, addOns;
        double itemWidth;
        std::optional<double> gapX;
        std::optional<double> labelX;
    } cases[] = {
        {"empty", 500, 0, 0, 0, 0, std::nullopt, std::nullopt},
        {"one app takes the row", 500, 1, 0, 0, 500, std::nullopt, std::nullopt},
        {"9 apps and 3 add-ons", 500, 9, 0, 3, (500 - 12 - 12 * 4) / 12.0, 9 * ((440 / 12.0) + 4), 378},
        {"5 read of 40", 400, 5, 35, 0, (400 - 39 * 4) / 40.0, std::nullopt, std::nullopt},
        {"add-ons only", 112, 0, 0, 2, (112 - 12 - 8) / 2.0, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RollGeometry g = RollGeometry::compute(c.width, c.apps, c.pending, c.addOns, 62, 4);
        EXPECT_NEAR(g.itemWidth, c.itemWidth, 1e-9);
        EXPECT_EQ(g.appSlots.size(), size_t(c.apps));
        EXPECT_EQ(g.pendingSlots.size(), size_t(c.pending));
        EXPECT_EQ(g.addOnSlots.size(), size_t(c.addOns));
        // Both must agree on whether there is a gap before either is dereferenced, hence a check
        // that ends the test.
        ASSERT_EQ(g.gap.has_value(), c.gapX.has_value());
        if (c.gapX) {
            EXPECT_NEAR(g.gap->x(), *c.gapX, 1e-9);
            EXPECT_EQ(g.gap->width(), 12);
        }
        ASSERT_EQ(g.addOnLabelX.has_value(), c.labelX.has_value());
        if (c.labelX) {
            EXPECT_NEAR(*g.addOnLabelX, *c.labelX, 1e-9);
        }
        // Joined in the order they stand in the row, so back() is the rightmost slot whichever
        // groups are empty.
        std::vector<QRectF> all = g.appSlots;
        all.insert(all.end(), g.pendingSlots.begin(), g.pendingSlots.end());
        all.insert(all.end(), g.addOnSlots.begin(), g.addOnSlots.end());
        if (!all.empty()) {
            EXPECT_NEAR(all.back().right(), c.width, 1e-6) << "the items fill the row";
        }
        for (const QRectF& slot : all) EXPECT_EQ(slot.height(), 62);
    }
}

TEST(RollGeometry, ManyMarksStayInsideTheWidth) {
    // Spacing alone would pass the width: marks keep a point each and the spacing gives way.
    const RollGeometry crowded = RollGeometry::compute(700, 300, 0, 20, 62, 4);
    // With 320 marks and the gap there are 320 spacings, 1280 points at 4 each in a row of 700.
    // Marks at one point and the gap take 332, so the spacing comes down to 368 / 320 = 1.15.
    EXPECT_DOUBLE_EQ(crowded.itemWidth, 1);
    EXPECT_LT(crowded.spacing, 4);
    EXPECT_NEAR(crowded.addOnSlots.back().right(), 700, 1e-6);
    // Here 300 marks of one point would already pass 100, so the spacing is gone and the marks
    // themselves shrink to a third of a point.
    const RollGeometry packed = RollGeometry::compute(100, 300, 0, 0, 62, 4);
    EXPECT_NEAR(packed.itemWidth, 100 / 300.0, 1e-9);
    EXPECT_DOUBLE_EQ(packed.spacing, 0);
    EXPECT_NEAR(packed.appSlots.back().right(), 100, 1e-6);
}

TEST(RollView, LabelsAndSummary) {
    EXPECT_EQ(RollView::appsLabel(0), "0 apps, A to Z");
    EXPECT_EQ(RollView::appsLabel(1), "1 app, A to Z");
    EXPECT_EQ(RollView::appsLabel(40), "40 apps, A to Z");
    EXPECT_EQ(RollView::addOnsLabel(1), "1 add-on");
    EXPECT_EQ(RollView::addOnsLabel(3), "3 add-ons");

    std::vector<Entry> twelve;
    for (int i = 0; i < 10; ++i) twelve.push_back(app("App" + std::to_string(i), VerdictID::native));
    twelve.push_back(app("Alba", VerdictID::wontOpen, Level::needsYou));
    twelve.push_back(app("Brio", VerdictID::partsStop, Level::needsYou));
    // These add-ons are at a quiet level, so they are counted in the summary but not named,
    // although none of them runs natively.
    const std::vector<Entry> three = {addOn("X", VerdictID::alreadyDead, Level::quiet),
                                      addOn("Y", VerdictID::cantTell, Level::quiet),
                                      addOn("Z", VerdictID::alreadyDead, Level::quiet)};
    // The sentence about needing the user depends on how many there are: none leaves it out, one
    // takes "needs", two are joined by "and", three by a comma and "and". Names come from apps and
    // add-ons together, and the last case counts the add-on D among those that run natively.
    const struct {
        std::vector<Entry> apps, addOns;
        QString summary;
    } cases[] = {
        {{}, {}, "0 apps and 0 add-ons. 0 run natively."},
        {{app("Solo", VerdictID::native)}, {}, "1 apps and 0 add-ons. 1 run natively."},
        {twelve, three, "12 apps and 3 add-ons. 10 run natively. Alba and Brio need you."},
        {{app("Alba", VerdictID::game, Level::needsYou)},
         {},
         "1 apps and 0 add-ons. 0 run natively. Alba needs you."},
        {{app("A", VerdictID::wontOpen, Level::needsYou), app("B", VerdictID::wontOpen, Level::needsYou)},
         {addOn("C", VerdictID::addOnStops, Level::needsYou), addOn("D", VerdictID::native)},
         "2 apps and 2 add-ons. 1 run natively. A, B and C need you."},
    };
    for (const auto& c : cases) EXPECT_EQ(RollView::summary(c.apps, c.addOns), c.summary);

    const Entry alba = app("Alba", VerdictID::wontOpen);
    // The tooltip is made from the label and the spoken text from the lane note; the helper gives
    // them different words, so a mix-up would show.
    EXPECT_EQ(RollView::helpText(alba), QStringLiteral("Alba · label of Alba"));
    EXPECT_EQ(RollView::markLabel(alba), "Alba: note of Alba");
}

// MARK: the roll widget

struct Roll {
    // An empty list of apps stands for the default three, so this helper cannot make a roll
    // without apps. Whatever the apps, the add-on Dune comes last: with the defaults the indexes
    // are Alba 0, Brio 1, Cade 2 and Dune 3.
    explicit Roll(RollView::Select onSelect = {}, std::vector<Entry> apps = {}, int pending = 0)
        : view(apps.empty() ? std::vector<Entry>{app("Alba", VerdictID::wontOpen, Level::needsYou),
                                                 app("Brio", VerdictID::native),
                                                 app("Cade", VerdictID::alreadyDead, Level::quiet)}
                            : std::move(apps),
               {addOn("Dune", VerdictID::addOnStops, Level::needsYou)}, pending, 22, 62, 4, true,
               std::nullopt, std::move(onSelect)) {
        // No layout manages the view, so it gets its size here; clicks and pixel checks need real
        // slot rectangles.
        view.resize(300, view.sizeHint().height());
    }
    RollView view;
};

TEST(RollView, StripAndLabelsRowHeights) {
    // With the labels off, the height is that of the tall mark alone, with no room kept for an
    // empty row.
    RollView bare({}, {}, 0, 12, 30, 4, false, std::nullopt, {});
    EXPECT_EQ(bare.sizeHint().height(), 30);
    // The labels row is 14 high where the font's line fits in it (DejaVu Sans at 11 does).
    ASSERT_TRUE(test::installedFamily("DejaVu Sans"));
    // The font is in place before the roll is built, as the height of the labels row is measured
    // from it.
    test::DesktopFont dejaVu("DejaVu Sans");
    Roll roll;
    EXPECT_EQ(roll.view.sizeHint().height(), 62 + 8 + 14);
}

// MARK: the labels row with the desktop's fonts

class RollLabelsWithFont : public test::WithEachDesktopFont {};

// Native apps only, since the label tests depend on how many marks there are and not on how they
// look.
std::vector<Entry> apps(int count, const std::string& stem = "App") {
    std::vector<Entry> made;
    for (int i = 0; i < count; ++i) made.push_back(app(stem + std::to_string(i), VerdictID::native));
    return made;
}

std::vector<Entry> addOns(int count) {
    std::vector<Entry> made;
    for (int i = 0; i < count; ++i) made.push_back(addOn("Plug" + std::to_string(i), VerdictID::native));
    return made;
}

// Painted into a larger image, the roll draws nothing outside its bounds: a count that ran past the roll's
// edge would be cut off on screen. The counts are there, the add-on count at the end of the row when the
// split of the strip leaves it no room before the edge.
TEST_P(RollLabelsWithFont, CountsAreDrawnWholeInsideTheRollWhateverTheSplit) {
    LookScope scope(kDay, true);
    // The split decides the last field. With 1000 apps and 2 add-ons in 688, the add-ons' place
    // begins where two slots of under a point each are left, so the count must move back to the
    // edge. With 2 apps and 40 add-ons it begins near the left and has room where it stands.
    const struct {
        const char* what;
        std::vector<Entry> apps, addOns;
        int pending;
        double width;
        bool addOnCountAtTheEnd;
    } cases[] = {
        {"many apps and two add-ons, overview card at the smallest window", apps(1000), addOns(2), 0, 688,
         true},
        {"many apps and two add-ons, welcome card", apps(1000), addOns(2), 0, 740, true},
        {"many apps and one add-on in a narrow roll", apps(4002), addOns(1), 0, 300, true},
        {"few apps and many add-ons", apps(2), addOns(40), 0, 688, false},
        {"a read under way counts its pending slots", apps(5), {}, 4000, 688, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RollView roll(c.apps, c.addOns, c.pending, 22, 62, 4, true, std::nullopt, {});
        const int height = roll.sizeHint().height();
        const QFontMetricsF metrics(Theme::system(11));
        // 62 is the strip and 8 the space under it; what remains is the labels row, which has to
        // grow with a font whose line is taller than 14.
        EXPECT_GE(height - 62 - 8, std::ceil(metrics.height())) << "the labels row holds the font's line";

        constexpr int kMargin = 80;
        const QRect inside(kMargin, kMargin, int(c.width), height);
        QImage image(inside.width() + 2 * kMargin, height + 2 * kMargin, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            // The roll is painted straight into the larger image, not rendered as a widget, since
            // a widget's own clipping would hide the overrun looked for here.
            roll.paint(painter, QRectF(inside), kDay);
        }
        int outside = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!inside.contains(x, y) && image.pixel(x, y) != qRgb(255, 255, 255)) ++outside;
        EXPECT_EQ(outside, 0) << "pixels drawn outside the roll";

        const QColor ink = Theme::text2.resolve(kDay);
        // Takes columns relative to the roll and looks at the labels row alone, which begins at 62
        // + 8 = 70. Ink in the colour of the text is enough, as the shape of the glyphs differs
        // with each font.
        const auto inkAcross = [&](int from, int to) {
            const QRect row(inside.left() + from, inside.top() + 62 + 8, to - from, height - 70);
            return near(test::inkIn(image, row, Qt::white), ink, 40);
        };
        EXPECT_TRUE(inkAcross(0, 12)) << "the apps count at the leading edge";
        if (c.addOnCountAtTheEnd) {
            // Ink in the last 10 columns together with none outside means that the count ends at
            // the edge whole and is not cut off there.
            EXPECT_TRUE(inkAcross(int(c.width) - 10, int(c.width))) << "the add-on count ends at the edge";
        }
    }
}

// Each count keeps its natural width; the add-on count stands where the split of the strip puts it and moves
// back only as far as it must to end inside the row. At the desktop's size and at 1.25 times it.
TEST_P(RollLabelsWithFont, EachCountKeepsItsNaturalWidthAndMovesBackOnlyToEndInsideTheRow) {
    // The widths of 60 and 30 are there for rows so narrow that a count may not fit even alone.
    const struct {
        double width;
        int apps, addOns;
    } cases[] = {
        {688, 1000, 2}, {688, 4002, 1}, {500, 9, 3}, {300, 1000, 2}, {688, 2, 40}, {60, 1, 1}, {30, 1, 1},
    };
    for (const double size : {11.0, 13.75}) {
        const QFont font = Theme::system(size);
        const QFontMetricsF metrics(font);
        const double row = RollLabels::rowHeight(font);
        EXPECT_GE(row, 14);
        EXPECT_GE(row, metrics.height());
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << size << " px, " << c.width << " wide, " << c.apps << " apps, "
                                            << c.addOns << " add-ons");
            // The label's natural place comes from the strip's geometry, so both computations must
            // be given the same width and counts. For 500 wide with 9 apps and 3 add-ons it is
            // 378, which leaves 122 for the text.
            const RollGeometry g = RollGeometry::compute(c.width, c.apps, 0, c.addOns, 62, 4);
            ASSERT_TRUE(g.addOnLabelX.has_value());
            const RollLabels labels = RollLabels::compute(c.width, 70, c.apps, g.addOnLabelX, c.addOns, font);
            EXPECT_EQ(labels.apps.left(), 0);
            EXPECT_GE(labels.apps.width(), metrics.horizontalAdvance(RollView::appsLabel(c.apps)));
            ASSERT_TRUE(labels.addOns.has_value());
            const QRectF added = *labels.addOns;
            EXPECT_GE(added.width(), metrics.horizontalAdvance(RollView::addOnsLabel(c.addOns)));
            // Three outcomes in order of preference: stay at the split if the text fits after it,
            // else end at the row's end, else start at 0 when the text is wider than the whole
            // row. The last keeps the number, which comes first, in view.
            if (*g.addOnLabelX + added.width() <= c.width) {
                EXPECT_DOUBLE_EQ(added.left(), *g.addOnLabelX) << "room at its place by the split";
            } else if (added.width() <= c.width) {
                EXPECT_DOUBLE_EQ(added.right(), c.width) << "moved back to end at the row's end";
            } else {
                EXPECT_EQ(added.left(), 0) << "wider than the row: from its leading edge";
            }
            // The row's top was passed in as 70, and neither text may leave the band that
            // rowHeight() grants.
            for (const QRectF& r : {labels.apps, added}) {
                EXPECT_GE(r.top(), 70);
                EXPECT_LE(r.bottom(), 70 + row);
            }
        }
    }
}

// Runs each test of the suite once for every family in the list, with the family in the test's
// name.
INSTANTIATE_TEST_SUITE_P(DesktopFonts, RollLabelsWithFont, testing::ValuesIn(test::kDesktopFamilies),
                         test::familyName);

TEST(RollView, ReducedMotionShowsEveryMarkAtFullHeightAtOnce) {
    LookScope scope(kDay, true);
    Roll roll;
    // Being shown is what starts the rise, so even with reduced motion a roll not yet on screen
    // reports the low scale.
    EXPECT_DOUBLE_EQ(roll.view.markScale(0), 0.05) << "low before it comes on screen";
    roll.view.show();
    EXPECT_TRUE(roll.view.risen());
    for (int i = 0; i < roll.view.markCount(); ++i) EXPECT_DOUBLE_EQ(roll.view.markScale(i), 1);
}

TEST(RollView, MarksRiseOnceInTurnAndLateMarksDoNotRise) {
    LookScope scope(kDay, false);
    std::vector<Entry> many;
    for (int i = 0; i < 30; ++i) many.push_back(app("App" + std::to_string(i), VerdictID::native));
    Roll roll({}, many);
    roll.view.show();
    // risen() tells that the rise has been started, not that it is over: the first mark is still
    // under 0.2 on the next line.
    EXPECT_TRUE(roll.view.risen());
    EXPECT_LT(roll.view.markScale(0), 0.2);

    // A read adds an app while the others rise: it shows at full height.
    many.insert(many.begin(), app("Aaron", VerdictID::wontOpen));
    // The new app goes in front and moves the others up by one, so App0 is now mark 1, App29 is 30
    // and the add-on 31. Each mark's progress has to follow its entry and not its index, or the
    // rise would jump to the neighbour.
    roll.view.setEntries(many, roll.view.addOns(), 0);
    EXPECT_DOUBLE_EQ(roll.view.markScale(0), 1);

    // Waits for a moment in the middle of the rise; at its start or its end all marks have the
    // same scale and their order could not be seen.
    ASSERT_TRUE(
        test::waitUntil([&] { return roll.view.markScale(1) > 0.2 && roll.view.markScale(1) < 1; }, 2000));
    EXPECT_GE(roll.view.markScale(1), roll.view.markScale(30)) << "later marks start later";
    // The add-on is last in turn, so once it has reached full height the others must have too.
    ASSERT_TRUE(test::waitUntil([&] { return roll.view.markScale(31) == 1; }, 2000));
    for (int i = 0; i < roll.view.markCount(); ++i) EXPECT_DOUBLE_EQ(roll.view.markScale(i), 1);
    // Showing again sends the same event that began the rise, so the roll has to remember that it
    // has already happened.
    roll.view.hide();
    roll.view.show();
    EXPECT_DOUBLE_EQ(roll.view.markScale(5), 1) << "it does not rise again";
}

TEST(RollView, ClicksReachOnSelectOnlyOnMarks) {
    LookScope scope(kDay, true);
    std::vector<QString> chosen;
    // The empty list gives the default three apps, followed by two pending slots that have no
    // entry to hand over.
    Roll roll([&](const Entry& e) { chosen.push_back(e.name); }, {}, 2);
    roll.view.show();
    // The outline mark's transparent middle takes the click too; the add-on continues the count.
    for (int index : {2, 0, 3})
        QTest::mouseClick(&roll.view, Qt::LeftButton, {}, roll.view.markRect(index).center().toPoint());
    EXPECT_EQ(chosen, (std::vector<QString>{"Cade", "Alba", "Dune"}));

    chosen.clear();
    const RollGeometry g = roll.view.stripGeometry();
    // Pending slots have no mark index, so their place comes from the strip's geometry.
    QTest::mouseClick(&roll.view, Qt::LeftButton, {},
                      g.pendingSlots[0].center().toPoint());  // a pending slot
    // Brio's mark is short and starts at 40 of the 62, so row 5 lies in its slot but above the
    // mark; the mark's own rectangle takes the click, not the slot.
    QTest::mouseClick(&roll.view, Qt::LeftButton, {},
                      QPoint(int(roll.view.markRect(1).center().x()), 5));  // above a short mark
    EXPECT_TRUE(chosen.empty());

    // Pressed on one mark and let go on another: no click.
    QTest::mousePress(&roll.view, Qt::LeftButton, {}, roll.view.markRect(0).center().toPoint());
    QTest::mouseRelease(&roll.view, Qt::LeftButton, {}, roll.view.markRect(2).center().toPoint());
    EXPECT_TRUE(chosen.empty());

    // A roll without a callback has to take a click without calling the empty function, and
    // reports itself as not selectable.
    Roll inert;
    inert.view.show();
    QTest::mouseClick(&inert.view, Qt::LeftButton, {}, inert.view.markRect(0).center().toPoint());
    EXPECT_FALSE(inert.view.selectable());
}

TEST(RollView, AccessibilityContainerWithOneElementPerMark) {
    std::vector<QString> chosen;
    for (bool selectable : {false, true}) {
        Roll roll(selectable ? RollView::Select([&](const Entry& e) { chosen.push_back(e.name); })
                             : RollView::Select());
        roll.view.show();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&roll.view);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->text(QAccessible::Name),
                  "3 apps and 1 add-ons. 1 run natively. Alba and Dune need you.");
        // The children are the marks alone, three apps and one add-on; the two counts under the
        // strip are not among them.
        ASSERT_EQ(iface->childCount(), 4);
        QAccessibleInterface* alba = iface->child(0);
        ASSERT_NE(alba, nullptr);
        EXPECT_EQ(alba->text(QAccessible::Name), "Alba: note of Alba");
        // Index and child must be inverse to each other, since assistive software walks the tree
        // both ways.
        EXPECT_EQ(iface->indexOfChild(iface->child(3)), 3);
        if (!selectable) {
            // A mark follows its entry when the entries before it go.
            QAccessibleInterface* cade = iface->child(2);
            // Alba leaves the front, so Cade goes from index 2 to 1. The interface taken before
            // must still speak for Cade; one that only kept its index would now point past the
            // end.
            roll.view.setEntries(
                SharedEntries(std::vector<Entry>{app("Brio", VerdictID::native),
                                                 app("Cade", VerdictID::alreadyDead, Level::quiet)}),
                {}, 0);
            EXPECT_EQ(iface->indexOfChild(cade), 1);
            EXPECT_EQ(cade->text(QAccessible::Name), iface->child(1)->text(QAccessible::Name));
            EXPECT_TRUE(cade->text(QAccessible::Name).startsWith("Cade"));
            continue;
        }
        EXPECT_EQ(alba->role(), selectable ? QAccessible::Button : QAccessible::StaticText);
        if (selectable) {
            ASSERT_NE(iface->child(3)->actionInterface(), nullptr);
            // Pressing through the accessibility interface has to end in the same callback as a
            // click. Child 3 is Dune, so this also shows that the index runs on into the add-ons.
            iface->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            EXPECT_EQ(alba->actionInterface(), nullptr);
        }
    }
    EXPECT_EQ(chosen, std::vector<QString>{"Dune"});
}

TEST(RollView, AssistiveTechnologyIsToldOfNewMarksAFewAtATime) {
    // Each mark told is a message on the desktop's bus: thousands are told over passes of the event loop,
    // every mark once, and marks that change while they are told are told again from the first changed.
    std::vector<std::pair<QAccessible::Event, int>> heard;
    accessible::listenInstead([&](const QAccessibleEvent& e) { heard.emplace_back(e.type(), e.child()); });
    // The listener captures locals of this test, so it must be taken off on every way out,
    // including a failed assertion that returns early.
    const auto stopListening = qScopeGuard([] { accessible::listenInstead({}); });
    // The order of the events is kept and not sorted, so a mark told twice or out of turn shows in
    // the comparison with upTo().
    const auto added = [&] {
        std::vector<int> out;
        for (const auto& [type, child] : heard)
            if (type == QAccessible::ObjectCreated) out.push_back(child);
        return out;
    };
    const auto upTo = [](int from, int to) {
        std::vector<int> out;
        for (int i = from; i < to; ++i) out.push_back(i);
        return out;
    };
    // Child -1 stands for the roll itself: its name is the summary, which changes with the
    // entries.
    const auto named = [&] {
        return std::count(heard.begin(), heard.end(), std::pair(QAccessible::NameChanged, -1));
    };
    std::vector<Entry> apps;
    for (int i = 0; i < 1200; ++i) apps.push_back(app("App " + std::to_string(i), VerdictID::native));
    const auto first = [&](std::size_t count) {
        return SharedEntries(
            std::vector<Entry>(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(count)));
    };
    // Starts with pending slots only, so there is no mark to tell of until the first hand-over.
    RollView view({}, {}, 1200, 22, 62, 4, true, std::nullopt, {});
    view.resize(600, view.sizeHint().height());
    view.show();

    // The change of name and the first few marks are told within this call; fewer than 200 of the
    // 1000 may be, so that one call does not hold up the window.
    view.setEntries(first(1000), {}, 200);
    EXPECT_EQ(named(), 1);
    EXPECT_FALSE(added().empty());
    EXPECT_LT(added().size(), 200u) << "the rest in later passes";
    ASSERT_TRUE(test::waitUntil([&] { return added().size() >= 1000; }, 5000));
    view.setEntries(first(1200), {}, 0);  // a hand-over: the new marks only
    ASSERT_TRUE(test::waitUntil([&] { return added().size() >= 1200; }, 5000));
    // Waits a little beyond the last expected event, so that a mark told once too often would
    // still be heard.
    QTest::qWait(20);
    // The second hand-over brings 1000 to 1199 and tells those alone: starting over would repeat
    // the first thousand.
    EXPECT_EQ(added(), upTo(0, 1200));

    // A new list is told whole; a hand-over while it is told does not skip what was still to come.
    heard.clear();
    // Going from 1200 marks back to 1000 is a new list, not a continuation, so telling starts at 0
    // again.
    view.setEntries(first(1000), {}, 200);
    // No event loop runs between these two calls, so the second arrives with most of the first
    // thousand still untold. Going on from 1000 at once would lose them.
    view.setEntries(first(1200), {}, 0);
    EXPECT_EQ(named(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return added().size() >= 1200; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(added(), upTo(0, 1200));
}

TEST(RollView, PaintsMarksSlotsAndLabels) {
    for (const Look look : {kDay, kNight}) {
        LookScope scope(look, true);
        Roll roll({}, {}, 2);
        roll.view.show();
        QImage image(roll.view.size(), QImage::Format_ARGB32);
        image.fill(Theme::ground.resolve(look));
        // Drawn without the window's background, so the ground filled in before stays behind the
        // marks and the colours can be compared with it.
        roll.view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const RollGeometry g = roll.view.stripGeometry();
        // The first mark is Alba, which is tall. Three points below its top there is colour only
        // if the mark stands at full height.
        const QPointF top = roll.view.markRect(0).topLeft() + QPointF(roll.view.markRect(0).width() / 2, 3);
        EXPECT_TRUE(near(image.pixelColor(top.toPoint()), Theme::saffron.resolve(look), 10))
            << "a tall mark at full height";
        // A pending slot: a dashed hairline outline, `short` high, nothing filled.
        const QRectF slot = g.pendingSlots[0];
        // A pending slot covers the lowest 22 of the strip, 40 to 62, so row 50 at its middle is
        // inside the outline and must still be ground.
        EXPECT_EQ(image.pixelColor(QPoint(int(slot.center().x()), 50)), Theme::ground.resolve(look));
        bool dashed = false;
        // One hit along the left edge is enough, as the dashes leave out part of it and where they
        // begin is not fixed.
        for (int y = 41; y < 61; ++y)
            dashed |= near(image.pixelColor(int(slot.left()), y), Theme::hairline.resolve(look), 6);
        EXPECT_TRUE(dashed);
        // Labels row text in text2 somewhere under the strip.
        bool label = false;
        // The labels row begins at 70, and the apps count at its left. Any pixel close to the text
        // colour will do, since the glyphs depend on the font.
        for (int x = 0; x < 60 && !label; ++x)
            for (int y = 70; y < 84 && !label; ++y)
                label = near(image.pixelColor(x, y), Theme::text2.resolve(look), 30);
        EXPECT_TRUE(label);
        test::shot(roll.view, look.dark ? "roll-night" : "roll-day");
    }
}

TEST(RollView, AThousandsLongRollLooksAsThePainterDrawsIt) {
    // Thousands of marks in a few hundred points: each is a fraction of a pixel, written straight into the
    // strip's picture. The widget must look as the painter draws the same roll, but for the rounding of
    // the share of each pixel a mark covers (a few of 255 where five marks meet in one pixel); so too once
    // a read has turned pending slots into marks, which are written over the dashed slots.
    const VerdictID verdicts[] = {VerdictID::native,      VerdictID::wontOpen, VerdictID::partsStop,
                                  VerdictID::alreadyDead, VerdictID::cantTell, VerdictID::native};
    std::vector<Entry> apps;
    // The integer division makes the verdicts run 0, 1, 2, 4, 5, 1 and then shift, so marks that
    // meet in one pixel differ in style and their shares of it matter.
    for (int i = 0; i < 2400; ++i) apps.push_back(app("App " + std::to_string(i), verdicts[(i * 7 / 5) % 6]));
    std::vector<Entry> addOns;
    for (int i = 0; i < 300; ++i) addOns.push_back(addOn("Add-on " + std::to_string(i), verdicts[i % 3]));
    // Draws the same roll twice over the same ground, once as the widget shows it and once through
    // paint(). Rendering also brings the widget's kept picture up to date, so each call sets the
    // state the next hand-over is written onto.
    const auto compare = [](RollView& view, Look look) {
        const QColor ground = Theme::ground.resolve(look);
        QImage shown(view.size(), QImage::Format_ARGB32);
        shown.fill(ground);
        view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
        QImage painted(view.size(), QImage::Format_ARGB32);
        painted.fill(ground);
        {
            QPainter painter(&painted);
            view.paint(painter, QRectF(view.rect()), look);
        }
        int worst = 0;
        int drawn = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor a = shown.pixelColor(x, y), b = painted.pixelColor(x, y);
                // Only the largest difference in a channel is kept, so a single wrong pixel fails
                // the check where an average would hide it.
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
                drawn += !near(a, ground, 30);
            }
        EXPECT_LE(worst, 6) << "the widget's strip differs from the painter's";
        // Two empty pictures would agree perfectly; with 517 columns this asks for more than 10340
        // pixels that differ from the ground.
        EXPECT_GT(drawn, view.width() * 20) << "the marks are drawn";
    };
    for (const Look look : {kDay, kNight}) {
        LookScope scope(look, true);
        const std::vector<Entry> first(apps.begin(), apps.begin() + 1500);
        // 1500 marks and 900 pending slots make 2400 in all. The hand-overs below keep that sum,
        // so no slot moves and new marks can be written over the picture already there.
        RollView view(first, {}, 900, 22, 62, 4, true, std::nullopt, {});
        view.resize(517, view.sizeHint().height());
        view.show();
        // 517 / 2400 is about 0.22 of a pixel a mark, well under the half that this test needs to
        // be about marks sharing pixels.
        ASSERT_LT(view.stripGeometry().itemWidth, 0.5);
        compare(view, look);
        // A read hands its marks over a few at a time; several hand-overs may come between two paints.
        for (const auto& [to, paintAfter] :
             {std::pair(1501, true), std::pair(1537, false), std::pair(1600, true), std::pair(1601, true),
              std::pair(2000, true)}) {
            // The steps cover single marks, which fill only part of a pixel, as well as runs. At
            // 1537 nothing is painted, so the next paint has to take in all the marks from 1501 to
            // 1599 and not just the latest hand-over.
            view.setEntries(SharedEntries(std::vector<Entry>(apps.begin(), apps.begin() + to)), {},
                            2400 - to);
            if (paintAfter) compare(view, look);
        }
        view.setEntries(SharedEntries(std::vector<Entry>(apps)), {}, 0);
        compare(view, look);
        // The add-ons bring 300 more slots and the gap, so every mark changes place and width and
        // the picture cannot be continued from the last one.
        view.setEntries(SharedEntries(std::vector<Entry>(apps)), SharedEntries(std::vector<Entry>(addOns)),
                        0);
        compare(view, look);
    }
}

TEST(RollView, DemoRollInDayAndNight) {
    test::TestModel demo;
    AppModel& model = demo.started();
    for (const Look look : {kDay, kNight}) {
        LookScope scope(look, true);
        QWidget page;
        QPalette palette;
        // The page's palette is set by hand, so that the area around the roll has the ground of
        // the look being drawn.
        palette.setColor(QPalette::Window, Theme::ground.resolve(look));
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        // The page is the roll's parent and deletes it, so a plain pointer is enough within one
        // pass of the loop.
        auto* roll = new RollView(model.appEntries(), model.addOnEntries(), 0, 22, 62, 4, true, std::nullopt,
                                  {}, &page);
        page.resize(720, roll->sizeHint().height() + 20);
        roll->setGeometry(10, 10, 700, roll->sizeHint().height());
        page.show();
        // With nothing pending, each entry of the model has exactly one mark, add-ons included.
        EXPECT_EQ(roll->markCount(), int(model.appEntries().size() + model.addOnEntries().size()));
        EXPECT_GT(roll->stripGeometry().itemWidth, 0);
        test::shot(page, look.dark ? "roll-demo-night" : "roll-demo-day");
    }
}

}  // namespace
}  // namespace ostrelle
