// The lane track: its pieces by verdict, its painting in each look, drawing in, its widget, the note layout
// after the macOS 28 line, and the hairline along a row's top.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/look/Controls.h"
#include "app/ui/marks/LaneTrack.h"
#include "support/Looks.h"
#include "support/UiTesting.h"

namespace ostrelle {
namespace {

using test::kDay;
using test::kNight;
using test::LookScope;
using test::near;

// Only the verdict is set, since the track's look hangs on it; the other fields keep their
// defaults.
Assessment judged(VerdictID verdict) {
    Assessment a;
    a.verdict = verdict;
    return a;
}

// A lane painted on a white image `pad` pixels below its top edge, so that a tick reaching out shows.
QImage painted(VerdictID verdict, bool band, double at, bool compact, QSizeF frame, Look look,
               double progress = 1, int pad = 0) {
    // The pad is added above and below, so a 300 by 12 frame with a pad of 10 gives an image 300
    // by 32.
    QImage image(static_cast<int>(frame.width()), static_cast<int>(frame.height()) + 2 * pad,
                 QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the tests read pure white as "nothing was painted
    // here".
    image.fill(Qt::white);
    QPainter painter(&image);
    // The frame moves down by the pad while the painter stays unclipped, so what reaches above or
    // below the frame still lands in the image.
    LaneTrack::paint(painter, QRectF(QPointF(0, pad), frame), verdict, band, at, compact, look, progress);
    return image;
}

// Checks the geometry alone, without painting. The expected numbers follow from the frame: the
// line is at `at` times the width (0.56 * 600 = 336), and the centre is at 78 % of the height
// (0.78 * 70 = 54.6), or at half of it when compact. The capsule lies evenly about the centre, so
// 8 points of thickness start at 54.6 - 4 = 50.6. A tick is 2 by 18 and centred on both, so it
// starts at line - 1 and centre - 9.
TEST(LaneTrackGeometry, PiecesByVerdict) {
    using C = LaneGeometry::Capsule;
    // An empty optional means that the piece must be absent, not that it goes unchecked.
    const struct {
        const char* what;
        VerdictID verdict;
        bool band;
        double at;
        bool compact;
        QSizeF frame;
        double line;
        double centre;
        std::optional<C> capsule;
        std::optional<QRectF> tick;
    } cases[] = {
        {"native band, the crossing's first lane",
         VerdictID::native,
         true,
         0.56,
         false,
         {600, 70},
         336,
         54.6,
         C{{0, 50.6, 600, 8}, &Theme::forest, true},
         std::nullopt},
        {"native in a lane",
         VerdictID::native,
         false,
         0.56,
         false,
         {600, 70},
         336,
         54.6,
         C{{0, 52.6, 600, 4}, &Theme::forest, true},
         std::nullopt},
        {"native compact in a 12-point frame",
         VerdictID::native,
         false,
         0.58,
         true,
         {300, 12},
         174,
         6,
         C{{0, 4.5, 300, 3}, &Theme::forest, true},
         std::nullopt},
        {"parts stop: thin forest track and a tick",
         VerdictID::partsStop,
         false,
         0.6,
         false,
         {400, 100},
         240,
         78,
         C{{0, 76.5, 400, 3}, &Theme::forest, true},
         QRectF(239, 69, 2, 18)},
        {"won't open, compact: saffron up to the line",
         VerdictID::wontOpen,
         false,
         0.58,
         true,
         {300, 12},
         174,
         6,
         C{{0, 3.5, 174, 5}, &Theme::saffron, true},
         QRectF(173, -3, 2, 18)},
        {"an add-on that stops",
         VerdictID::addOnStops,
         false,
         0.56,
         false,
         {500, 70},
         280,
         54.6,
         C{{0, 52.1, 280, 5}, &Theme::saffron, true},
         QRectF(279, 45.6, 2, 18)},
        {"a game",
         VerdictID::game,
         false,
         0.6,
         true,
         {100, 8},
         60,
         4,
         C{{0, 1.5, 60, 5}, &Theme::saffron, true},
         QRectF(59, -5, 2, 18)},
        {"saffron band stays centred",
         VerdictID::wontOpen,
         true,
         0.5,
         false,
         {200, 100},
         100,
         78,
         C{{0, 74, 100, 8}, &Theme::saffron, true},
         QRectF(99, 69, 2, 18)},
        {"already dead: a short grey stub that does not grow",
         VerdictID::alreadyDead,
         false,
         0.56,
         false,
         {500, 70},
         280,
         54.6,
         C{{0, 53.6, 20, 2}, &Theme::text2, false},
         std::nullopt},
        {"can't tell: only the line",
         VerdictID::cantTell,
         false,
         0.56,
         false,
         {500, 70},
         280,
         54.6,
         std::nullopt,
         std::nullopt},
    };
    // All verdicts run through one call, so a new verdict needs only a row in the table above.
    for (const auto& c : cases) {
        const LaneGeometry g = LaneGeometry::of(c.verdict, c.band, c.at, c.compact, c.frame);
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(g.line, c.line);
        EXPECT_DOUBLE_EQ(g.centre, c.centre);
        // The dashed line keeps 2 points clear of both edges whatever the verdict, even in the
        // 8-point frame, where it runs from 2 to 6.
        EXPECT_DOUBLE_EQ(g.lineTop, 2);
        EXPECT_DOUBLE_EQ(g.lineBottom, c.frame.height() - 2);
        // This has to be an ASSERT: the checks below read through the optional, which must not be
        // empty when the table expects a capsule.
        ASSERT_EQ(g.capsule.has_value(), c.capsule.has_value());
        if (c.capsule) {
            // Positions come from sums such as 54.6 - 2.5, which binary fractions do not hold
            // exactly, hence the small tolerance.
            EXPECT_NEAR(g.capsule->rect.x(), c.capsule->rect.x(), 1e-9);
            EXPECT_NEAR(g.capsule->rect.y(), c.capsule->rect.y(), 1e-9);
            EXPECT_NEAR(g.capsule->rect.width(), c.capsule->rect.width(), 1e-9);
            EXPECT_NEAR(g.capsule->rect.height(), c.capsule->rect.height(), 1e-9);
            // The addresses of the theme colours are compared, so no look is needed and two
            // colours that resolve alike would still be told apart.
            EXPECT_EQ(g.capsule->color, c.capsule->color);
            // A capsule that does not grow is drawn whole at any progress; the drawing-in test
            // below relies on this for the dead stub.
            EXPECT_EQ(g.capsule->grows, c.capsule->grows);
        }
        ASSERT_EQ(g.tick.has_value(), c.tick.has_value());
        if (c.tick) {
            EXPECT_NEAR(g.tick->x(), c.tick->x(), 1e-9);
            EXPECT_NEAR(g.tick->y(), c.tick->y(), 1e-9);
            EXPECT_EQ(g.tick->size(), c.tick->size());
        }
    }
}

// The overhang is the room a tick needs outside its frame. Half a tick is 9 points, so a compact
// frame 8 high lacks 9 - 4 = 5 on each side, and from 18 up nothing is lacking. In the 20-point
// frame that is not compact the centre is at 15.6, so the tick spans 6.6 to 24.6 and sticks out
// 4.6 below only.
TEST(LaneTrackGeometry, TickOverhangOfLowFrames) {
    const struct {
        double height;
        bool compact;
        double above, below;
    } cases[] = {
        {8, true, 5, 5},   {12, true, 3, 3},    {14, true, 2, 2}, {18, true, 0, 0},
        {70, false, 0, 0}, {20, false, 0, 4.6},  // a low lane that is not compact: the track sits at 78 %
    };
    for (const auto& c : cases) {
        const QMarginsF m = LaneGeometry::overhang(c.height, c.compact);
        EXPECT_NEAR(m.top(), c.above, 1e-9) << c.height;
        EXPECT_NEAR(m.bottom(), c.below, 1e-9) << c.height;
    }
}

TEST(LaneTrackPainting, TheLineIsDashedThreeOnThreeOffInLine28) {
    for (const Look look : {kDay, kNight}) {
        // The line at x = 100.5 covers pixel column 100 exactly.
        const QImage image = painted(VerdictID::cantTell, false, 0.5, false, {201, 70}, look);
        // The colour is resolved for the same look as the painting, so a line painted in the other
        // look's colour would not match.
        const QColor line = Theme::line28.resolve(look);
        std::string pattern;
        // Walks down the column and turns each pixel into a mark. The line starts at 2, so the
        // dashes fill rows 2 to 4, 8 to 10 and 14 to 16.
        for (int y = 0; y < 20; ++y) pattern += near(image.pixelColor(100, y), line, 24) ? '#' : '.';
        EXPECT_EQ(pattern, "..###...###...###...") << look.dark;
        // Dashes start at 2 + 6n, which gives 62 for n = 10; the next would start at 68, just
        // where the line ends.
        EXPECT_TRUE(near(image.pixelColor(100, 63), line, 24)) << "the last dash runs from 62";
        EXPECT_EQ(image.pixelColor(100, 69), QColor(Qt::white)) << "the line stops 2 points short";
        // Row 10 lies in a dash, so white in the next column speaks for the width and not for a
        // gap.
        EXPECT_EQ(image.pixelColor(101, 10), QColor(Qt::white)) << "one point wide";
    }
}

// Each sample point lies in a pixel row that its capsule covers in full, which allows a tight
// tolerance. The native capsule spans 52.6 to 56.6 and so fills row 55, while the dead stub spans
// 53.6 to 55.6 and fills row 54. Sampling a partly covered row would mix in the white behind it.
TEST(LaneTrackPainting, ColoursFollowTheLookGiven) {
    const struct {
        VerdictID verdict;
        QPoint inside;
        const DynamicColor* color;
    } cases[] = {
        {VerdictID::native, {20, 55}, &Theme::forest},
        {VerdictID::wontOpen, {20, 55}, &Theme::saffron},
        {VerdictID::alreadyDead, {10, 54}, &Theme::text2},
    };
    for (const auto& c : cases)
        for (const Look look : {kDay, kNight}) {
            // The look is handed to the painting directly, without a LookScope, so the colours
            // must come from that argument.
            const QImage image = painted(c.verdict, false, 0.56, false, {500, 70}, look);
            EXPECT_TRUE(near(image.pixelColor(c.inside), c.color->resolve(look), 8))
                << static_cast<int>(c.verdict) << " dark " << look.dark << " got "
                << image.pixelColor(c.inside).name().toStdString();
        }
}

TEST(LaneTrackPainting, TheTickReachesOutOfALowFrame) {
    // A compact 12-point frame drawn 10 pixels down: the tick runs from y = 10 + 6 - 9 to 10 + 6 + 9.
    const QImage image = painted(VerdictID::wontOpen, false, 0.58, true, {300, 12}, kDay, 1, 10);
    const QColor saffron = Theme::saffron.resolve(kDay);
    // The line is at 0.58 * 300 = 174 and the tick covers 173 to 175. Rows 8 and 23 lie outside
    // the frame, which spans 10 to 22, so the saffron there can come only from the tick.
    EXPECT_TRUE(near(image.pixelColor(174, 8), saffron, 24));
    EXPECT_TRUE(near(image.pixelColor(174, 23), saffron, 24));
    // Row 6 is the first one above the tick, whose top is at 7.
    EXPECT_EQ(image.pixelColor(174, 6), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(180, 16), QColor(Qt::white)) << "the saffron track stops at the line";
}

// The 100-point frame puts the centre at 78, so the track covers 76.5 to 79.5 and the tick 69 to
// 87, with the line at x = 200.
TEST(LaneTrackPainting, DrawInGrowsFromTheLeadingEdgeAndFadesTheTickIn) {
    const QColor forest = Theme::forest.resolve(kDay);
    const QImage none = painted(VerdictID::partsStop, false, 0.5, false, {400, 100}, kDay, 0);
    EXPECT_EQ(none.pixelColor(10, 78), QColor(Qt::white)) << "no track before the draw";
    // Row 72 falls in a gap of the dashed line, between the dashes at 68 and 74, so a coloured
    // pixel here could only be the tick.
    EXPECT_EQ(none.pixelColor(200, 72), QColor(Qt::white)) << "no tick before the draw";

    // Halfway, the track must end somewhere between the two sampled columns; 250 is well clear of
    // the line and the tick at 200.
    const QImage half = painted(VerdictID::partsStop, false, 0.5, false, {400, 100}, kDay, 0.5);
    EXPECT_TRUE(near(half.pixelColor(150, 78), forest, 24));
    EXPECT_EQ(half.pixelColor(250, 78), QColor(Qt::white));

    // The dead stub shows at once.
    const QImage stub = painted(VerdictID::alreadyDead, false, 0.56, false, {500, 70}, kDay, 0);
    EXPECT_TRUE(near(stub.pixelColor(10, 54), Theme::text2.resolve(kDay), 8));
}

TEST(LaneTrackWidget, ReducedMotionShowsTheFinalFormAtOnce) {
    // The second argument asks for reduced motion; the next test passes false to get the
    // animation.
    LookScope scope(kDay, true);
    LaneTrack track(judged(VerdictID::wontOpen), false, 0.56, false);
    track.resize(300, 70);
    // Building and resizing do not start the draw; showing does.
    EXPECT_FALSE(track.drawn());
    track.show();
    EXPECT_TRUE(track.drawn());
    EXPECT_DOUBLE_EQ(track.progress(), 1);
    test::shot(track, "lane-reduced-motion");
}

TEST(LaneTrackWidget, DrawsInOnceAndAChangeOfAssessmentShowsAtOnce) {
    LookScope scope(kDay, false);
    LaneTrack track(std::nullopt, true, 0.56, false);
    track.resize(300, 70);
    track.show();
    // `drawn` says that the draw has been started, not that it is finished: the progress is still
    // low here.
    EXPECT_TRUE(track.drawn());
    // Read straight after showing, before the event loop has run, so the animation has had no time
    // to advance.
    EXPECT_LT(track.progress(), 0.5);
    // Waits for a value strictly between the ends, which a track that jumps to its final form
    // would not give.
    EXPECT_TRUE(test::waitUntil([&] { return track.progress() > 0 && track.progress() < 1; }, 2000));

    // The change comes while the animation is still under way, so it has to end that animation as
    // well as replace the verdict.
    track.setAssessment(judged(VerdictID::game));
    EXPECT_DOUBLE_EQ(track.progress(), 1) << "the new assessment shows in its final form";
    // Lets events run for a while: an animation left running would pull the progress back below 1
    // in that time.
    test::pump(400);
    EXPECT_DOUBLE_EQ(track.progress(), 1);

    // Hiding must not reset the state, or a lane would draw in again each time its page came back.
    track.hide();
    track.show();
    EXPECT_DOUBLE_EQ(track.progress(), 1) << "shown again, it does not draw in again";
}

TEST(LaneTrackWidget, DrawsInItsContentsRectAndIsLeftOutOfTheAccessibleTree) {
    LookScope scope(kDay, true);
    QWidget holder;
    holder.resize(300, 18);
    auto* track = new LaneTrack(judged(VerdictID::wontOpen), false, 0.5, true, &holder);
    // For a frame 8 points high the overhang is 5 above and 5 below, which makes up the widget's
    // 18 points: 5 + 8 + 5.
    const QMarginsF room = LaneGeometry::overhang(8, true);
    track->setContentsMargins(0, static_cast<int>(room.top()), 0, static_cast<int>(room.bottom()));
    track->setGeometry(0, 0, 300, 18);
    holder.show();
    const QImage image = track->grab().toImage();
    const QColor saffron = Theme::saffron.resolve(kDay);
    // The line is at 0.5 * 300 = 150, and the tick runs from 9 - 9 = 0, so the widget's topmost
    // row must show it.
    EXPECT_TRUE(near(image.pixelColor(150, 0), saffron, 24)) << "the tick reaches into the margin";
    EXPECT_TRUE(near(image.pixelColor(50, 9), saffron, 24)) << "the track runs on the frame's centre line";

    // What holds it does not list it: the texts around a lane say what it means.
    QAccessibleInterface* holderFace = QAccessible::queryAccessibleInterface(&holder);
    ASSERT_NE(holderFace, nullptr);
    EXPECT_EQ(holderFace->childCount(), 0);
    // An accessible interface answers -1 for what is not among its children.
    EXPECT_EQ(holderFace->indexOfChild(QAccessible::queryAccessibleInterface(track)), -1);
}

// MARK: note layout

TEST(LaneNoteLayout, PlacesTheFirstNoteAfterTheLineAndMeasuresItExactly) {
    const QString longNote = QStringLiteral(
        "A note long enough to wrap over several lines within the narrow part of the lane after the line.");
    const struct {
        double start, span;
        int width;
        QString note;
    } cases[] = {
        {0.56, 0.42, 600, longNote},
        {0.06, 0.9, 600, longNote},
        {0.6, 0.38, 420, QStringLiteral("Short.")},
        {0.56, 0.42, 600, QString()},
    };
    for (const auto& c : cases) {
        QWidget lane;
        auto* layout = new LaneNoteLayout(c.start, c.span, &lane);
        auto* note = new TextBlock(c.note, Theme::system(12.5), Theme::text, &lane);
        auto* ignored = new TextBlock(QStringLiteral("second"), Theme::system(12.5), Theme::text, &lane);
        layout->addWidget(note);
        layout->addWidget(ignored);
        // Taken before any layout pass, to show later that the second widget was left where it
        // was.
        const QRect before = ignored->geometry();
        // The note starts 8 points after the line and gives those up from its span: 0.42 * 600 - 8
        // = 244. Fractions are cut off, so 0.38 * 420 - 8 = 151.6 becomes 151.
        const int noteWidth = static_cast<int>(c.span * c.width - 8);
        EXPECT_EQ(layout->heightForWidth(c.width), note->heightForWidth(noteWidth)) << c.width;
        lane.resize(c.width, 200);
        lane.show();
        // Forces the layout pass now instead of waiting for the event loop.
        layout->activate();
        EXPECT_EQ(note->x(), std::lround(c.start * c.width + 8));
        EXPECT_EQ(note->y(), 0);
        EXPECT_EQ(note->width(), noteWidth);
        // The position is rounded but the width is cut down, and the right edge must still keep
        // within the span: 260 + 151 = 411 against 0.98 * 420 = 411.6.
        EXPECT_LE(note->geometry().right(), (c.start + c.span) * c.width);
        EXPECT_EQ(ignored->geometry(), before) << "a second note is not placed";
        if (c.note.isEmpty()) {
            EXPECT_EQ(layout->heightForWidth(c.width), 0);
        }
        if (c.note == longNote) {
            EXPECT_GT(note->heightForWidth(noteWidth), 2 * QFontMetrics(note->font()).height());
        }
    }
}

TEST(LaneNoteLayout, EdgesOfMeasuring) {
    LaneNoteLayout layout(0.56, 0.42);
    EXPECT_EQ(layout.heightForWidth(500), 0) << "nothing to measure";
    EXPECT_EQ(layout.sizeHint(), QSize(400, 0)) << "no width to go by: 400 points";
    // 0.42 * 10 - 8 would be -3.8, and a negative width must not reach the note's measuring.
    EXPECT_DOUBLE_EQ(layout.noteWidth(10), 0) << "never below zero";
    layout.setContentsMargins(0, 6, 0, 30);
    // Without a note only the margins count: 6 + 30.
    EXPECT_EQ(layout.heightForWidth(500), 36);

    QWidget lane;
    auto* laid = new LaneNoteLayout(0.5, 0.5, &lane);
    auto* note = new TextBlock(QStringLiteral("Note"), Theme::system(12.5), Theme::text, &lane);
    laid->addWidget(note);
    lane.resize(400, 100);
    lane.show();
    laid->activate();
    // 0.5 * 400 + 8.
    EXPECT_EQ(note->x(), 208);
    laid->setPlacement(0.06, 0.9);
    // A layout that is still valid ignores `activate`, so the new numbers, 0.06 * 400 + 8 = 32 and
    // 0.9 * 400 - 8 = 352, also show that `setPlacement` invalidates it.
    laid->activate();
    EXPECT_EQ(note->x(), 32);
    EXPECT_EQ(note->width(), 352);
}

// MARK: hairline

TEST(TopHairline, RulesTheTopEdgeOverTheRowsContent) {
    for (const Look look : {kDay, kNight}) {
        LookScope scope(look, true);
        QWidget row;
        row.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        row.setPalette(palette);
        row.resize(200, 40);
        topHairline(&row);
        row.show();
        // Widened only after the hairline was added and shown, so the pixel at x = 255 is ruled
        // only if the hairline follows the resize.
        row.resize(260, 40);
        // Content that covers the top edge, added to the row on screen after the hairline.
        auto* cover = new QWidget(&row);
        // A plain child widget paints no background unless told to, and without one it would cover
        // nothing. As the youngest child it is stacked on top, so the hairline has to come out
        // above it again.
        cover->setAutoFillBackground(true);
        QPalette red;
        red.setColor(QPalette::Window, Qt::red);
        cover->setPalette(red);
        cover->setGeometry(0, 0, 260, 20);
        // A child added to a parent already on screen stays hidden until it is shown.
        cover->show();
        const QImage image = row.grab().toImage();
        const QColor hairline = Theme::hairline.resolve(look);
        EXPECT_EQ(image.pixelColor(5, 0), hairline);
        EXPECT_EQ(image.pixelColor(255, 0), hairline) << "follows the row's width";
        // Red just below the hairline also proves that the cover really reaches the top of the
        // row.
        EXPECT_EQ(image.pixelColor(5, 1), QColor(Qt::red)) << "one point high";
    }
    QImage page(100, 10, QImage::Format_ARGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The rectangle spans x = 10 to 59 from y = 4, so the rule belongs in row 4 alone and column
    // 70 stays white.
    paintTopHairline(painter, QRectF(10, 4, 50, 6), kDay);
    // Ends the painting before the pixels are read.
    painter.end();
    EXPECT_EQ(page.pixelColor(20, 4), Theme::hairline.resolve(kDay));
    EXPECT_EQ(page.pixelColor(20, 5), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(70, 4), QColor(Qt::white));
}

}  // namespace
}  // namespace ostrelle
