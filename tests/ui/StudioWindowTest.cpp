#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QPainter>
#include <QTest>
#include <cmath>
#include <memory>
#include <tuple>

#include "app/ui/look/Appearance.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Workspace.h"
#include "app/ui/studio/StudioLook.h"
#include "app/ui/studio/StudioWindow.h"
#include "tests/ui/support/UiTesting.h"

namespace ostrelle {
namespace {

using test::waitUntil;

StudioList::Product product(const std::string& id, const std::string& kicker = "Mac app",
                            std::optional<std::string> accent = std::nullopt) {
    return {id,
            "Name " + id,
            "What " + id + " does, in a line that is long enough to wrap in a narrow card.",
            kicker,
            "https://studio.example/" + id,
            std::move(accent)};
}

StudioList listOf(std::size_t count) {
    StudioList list{{"Studio", "https://studio.example/"}, {}};
    for (std::size_t i = 0; i < count; ++i) list.products.push_back(product("p" + std::to_string(i)));
    return list;
}

// Records the web pages the views ask for, in place of the desktop.
class OpenedPages {
  public:
    OpenedPages() {
        previous_ = workspace::setHandlers({[this](const QUrl& url) { pages.push_back(url); }, {}, {}});
    }
    ~OpenedPages() { workspace::setHandlers(previous_); }
    std::vector<QUrl> pages;

  private:
    workspace::Handlers previous_;
};

// Sets reduced motion for one test.
class ReducedMotion {
  public:
    explicit ReducedMotion(bool on) : was_(Appearance::current().reduceMotion()) {
        Appearance::current().setReduceMotion(on);
    }
    ~ReducedMotion() { Appearance::current().setReduceMotion(was_); }

  private:
    bool was_;
};

// The window's clock, moved only by the test.
class HandClock {
  public:
    explicit HandClock(StudioWindow& window) {
        window.setClock([now = now_] { return *now; });
    }
    void set(double seconds) { *now_ = seconds; }

  private:
    std::shared_ptr<double> now_ = std::make_shared<double>(0);
};

// Shows the window and moves its clock past the whole entrance, to a moment the glow is at rest.
[[nodiscard]] ::testing::AssertionResult showAndSettle(StudioWindow& window) {
    HandClock clock(window);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return ::testing::AssertionFailure() << "never on screen";
    clock.set(28);
    const auto& cards = window.cards();
    const bool settled = waitUntil(
        [&] {
            return std::all_of(cards.begin(), cards.end(), [](auto* card) { return card->opacity() == 1; });
        },
        5000);
    if (!settled) return ::testing::AssertionFailure() << "the cards never arrived";
    return ::testing::AssertionSuccess();
}

class StudioTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { StudioLook::registerFonts(); }
};

// ---- Pieces -----------------------------------------------------------------------------------------------

TEST_F(StudioTest, GrainIsTheFixedSequenceInOneGreyChannel) {
    const QImage& tile = Grain::tile();
    EXPECT_EQ(tile.size(), QSize(160, 160));
    EXPECT_EQ(tile.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(tile.bytesPerLine(), 160);
    const uchar* top = tile.constScanLine(0);
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3], top[4], top[5], top[6], top[7]}),
              (std::vector<int>{239, 212, 108, 104, 17, 9, 205, 116}));
    // The sequence runs on across rows: the first pixel of the second row follows the last of the first.
    std::uint64_t state = 24301;
    for (int i = 0; i <= 160; ++i) state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_EQ(tile.constScanLine(1)[0], state >> 56);
}

TEST_F(StudioTest, MarkIsATiltedAmberFaceOnA64UnitSquare) {
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        StudioMark::paint(p, 128, 128);
    }
    // Points of the unrotated 64-unit drawing, turned by −6° about the centre and scaled by two.
    auto at = [&](double x, double y) {
        QTransform turn;
        turn.translate(32, 32).rotate(-6).translate(-32, -32);
        return QColor(image.pixel((turn.map(QPointF(x, y)) * 2).toPoint()));
    };
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0);
    EXPECT_EQ(qAlpha(image.pixel(4, 120)), 0);
    const QColor face = at(32, 16), lower = at(14, 48);
    EXPECT_GT(face.red(), 240);
    EXPECT_GT(face.green(), lower.green()) << "lighter at the top";
    EXPECT_EQ(at(22, 31.5).name(), StudioLook::deep().name()) << "left eye";
    EXPECT_EQ(at(38, 31.5).name(), StudioLook::deep().name()) << "right eye";
    EXPECT_EQ(at(25.4, 28.6).name(), StudioLook::glint().name()) << "a glint";
    EXPECT_EQ(at(32, 42.5).name(), StudioLook::deep().name()) << "the smile";
}

TEST_F(StudioTest, IconsOfMacAppsAreEnlargedAndUnclippedOthersRounded) {
    const struct {
        const char* kicker;
        bool mac;
    } cases[] = {{"Mac app", true},  {"Mac & iPad app", true}, {"Macintosh", true}, {"mac app", false},
                 {"MAC app", false}, {"iPhone app", false},    {"Ma", false},       {"", false}};
    for (const auto& c : cases) {
        const auto place = StudioIcon::placement(c.kicker, 52);
        if (c.mac) {
            EXPECT_NEAR(place.image.width(), 64.62, 0.01) << c.kicker;
            EXPECT_NEAR(place.image.center().x(), 26, 1e-9) << c.kicker;
            EXPECT_NEAR(place.image.center().y(), 26, 1e-9) << c.kicker;
            EXPECT_FALSE(place.cornerRadius) << c.kicker;
        } else {
            EXPECT_EQ(place.image, QRectF(0, 0, 52, 52)) << c.kicker;
            ASSERT_TRUE(place.cornerRadius) << c.kicker;
            EXPECT_NEAR(*place.cornerRadius, 11.7, 1e-9) << c.kicker;
        }
    }
}

TEST_F(StudioTest, EveryShippedProductHasItsIconAndAMissingOneIsNone) {
    ASSERT_TRUE(Studio::list());
    for (const auto& p : Studio::list()->products) {
        const auto icon = Studio::icon(p.id);
        ASSERT_TRUE(icon) << p.id;
        EXPECT_FALSE(icon->isNull()) << p.id;
    }
    EXPECT_FALSE(Studio::icon("no-such-product"));
}

TEST_F(StudioTest, ArrivingFadesInAndRisesAfterItsDelayOrOnlyFadesWithReducedMotion) {
    const Arrive moving{0.28, 16, false};
    const Arrive still{0.28, 16, true};
    EXPECT_EQ(moving.at(std::nullopt).opacity, 0);
    EXPECT_EQ(moving.at(std::nullopt).offset, 16);
    EXPECT_EQ(moving.at(0.27).offset, 16);
    EXPECT_EQ(moving.at(0.27).opacity, 0);
    const auto rising = moving.at(0.33);
    EXPECT_GT(rising.opacity, 0);
    EXPECT_GT(rising.offset, 0);
    EXPECT_LT(rising.offset, 16);
    EXPECT_EQ(moving.at(moving.endsAfter()).opacity, 1);
    EXPECT_EQ(moving.at(moving.endsAfter()).offset, 0);

    EXPECT_DOUBLE_EQ(still.startsAfter(), 0.14);
    EXPECT_DOUBLE_EQ(still.endsAfter(), 0.44);
    for (double t : {0.0, 0.13, 0.2, 0.3, 0.44, 1.0}) EXPECT_EQ(still.at(t).offset, 0) << t;
    EXPECT_EQ(still.at(std::nullopt).offset, 0);
    EXPECT_EQ(still.at(0.13).opacity, 0);
    EXPECT_GT(still.at(0.2).opacity, 0.2);  // an ease-out is well past linear early on
    EXPECT_LT(still.at(0.2).opacity, 1);
    EXPECT_EQ(still.at(0.44).opacity, 1);
}

TEST_F(StudioTest, PressingShrinksOnlyWithMotion) {
    EXPECT_DOUBLE_EQ(PressStyle{false}.scale(true), 0.985);
    EXPECT_DOUBLE_EQ(PressStyle{false}.scale(false), 1);
    EXPECT_DOUBLE_EQ(PressStyle{true}.scale(true), 1);
}

TEST_F(StudioTest, DisplayFacesAreTheShippedOnes) {
    EXPECT_TRUE(QFontInfo(StudioLook::title(34)).family().startsWith("Bricolage Grotesque"));
    EXPECT_EQ(QFontInfo(StudioLook::hand(24)).family(), "Caveat");
}

// ---- Cards ------------------------------------------------------------------------------------------------

TEST_F(StudioTest, AccentIsTheProductsColourElseAmber) {
    const struct {
        std::optional<std::string> accent;
        QRgb colour;
    } cases[] = {{"#5FD3C6", qRgb(0x5F, 0xD3, 0xC6)},
                 {std::nullopt, qRgb(0xFF, 0xB5, 0x47)},
                 {"5FD3C6", qRgb(0xFF, 0xB5, 0x47)},
                 {"#5FD3CG", qRgb(0xFF, 0xB5, 0x47)}};
    for (const auto& c : cases) {
        StudioCard card(product("x", "Mac app", c.accent));
        EXPECT_EQ(card.accent().rgba(), c.colour) << c.accent.value_or("(none)");
    }
}

// Hovers the card and waits for the hover look to settle.
void hover(StudioCard& card) {
    QTest::mouseMove(&card, card.cardRect().center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return card.hovering() && card.hoverProgress() == 1; }, 3000));
}

TEST_F(StudioTest, HoveredCardTakesItsAccentAndLiftsUnlessMotionIsReduced) {
    OpenedPages opened;
    for (const bool reduced : {false, true}) {
        ReducedMotion motion(reduced);
        QWidget host;
        host.resize(560, 200);
        auto* card = new StudioCard(product("tidemark", "Mac app", "#5FD3C6"), &host);
        card->setGeometry(20, 40, 496, card->cardHeight(488) + 2 * StudioCard::margin);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const QRectF rest = card->cardRect();
        const QImage before = card->grab().toImage();
        hover(*card);
        EXPECT_EQ(card->cardRect().top(), reduced ? rest.top() : rest.top() - 2) << reduced;
        EXPECT_EQ(card->cursor().shape(), Qt::PointingHandCursor);

        // The arrow's circle fills with the accent; away from the arrow its centre shows the colour itself.
        const QImage after = card->grab().toImage();
        const QPointF circle(card->cardRect().right() - 18 - 16, card->cardRect().center().y());
        const QPoint sample = (circle + QPointF(7, 7)).toPoint();
        EXPECT_EQ(QColor(after.pixel(sample)).name(), "#5fd3c6") << reduced;
        EXPECT_NE(
            QColor(before.pixel((QPointF(rest.right() - 34, rest.center().y()) + QPointF(7, 7)).toPoint()))
                .name(),
            "#5fd3c6");
        test::shot(host, reduced ? "studio-card-hovered-reduced" : "studio-card-hovered");

        // Pressing shrinks the card a little, except with reduced motion.
        QTest::mousePress(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());
        test::pump(400);
        EXPECT_EQ(card->cardRect().width() < rest.width() - 5, !reduced) << reduced;
        QTest::mouseRelease(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());

        QTest::mouseMove(&host, QPoint(5, 5));
        ASSERT_TRUE(waitUntil([&] { return !card->hovering() && card->hoverProgress() == 0; }, 3000));
        EXPECT_EQ(card->cardRect(), rest);
    }
}

TEST_F(StudioTest, ClickingACardOpensItsPageAndTheCornersAreNotTheCard) {
    OpenedPages opened;
    QWidget host;
    host.resize(560, 200);
    auto* card = new StudioCard(product("sprocket", "iPhone app"), &host);
    card->setGeometry(20, 40, 496, card->cardHeight(488) + 2 * StudioCard::margin);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().topLeft().toPoint() + QPoint(2, 2));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(1, 1));  // the margin around the card
    EXPECT_TRUE(opened.pages.empty());
    QTest::mouseClick(card, Qt::LeftButton, {}, card->cardRect().center().toPoint());
    ASSERT_EQ(opened.pages.size(), 1u);
    EXPECT_EQ(opened.pages[0], QUrl("https://studio.example/sprocket"));
    EXPECT_EQ(card->accessibleName(), QString::fromStdString("Name sprocket: " + card->product().subtitle));
    EXPECT_EQ(card->accessibleDescription(), "Opens its page in your browser");
}

TEST_F(StudioTest, OnlySecureAddressesOpen) {
    OpenedPages opened;
    StudioList list = listOf(1);
    list.products[0].site = "http://studio.example/plain";
    list.studio.site = "file:///etc/passwd";
    StudioWindow window(list);
    window.cards()[0]->click();
    for (auto* button : window.findChildren<QAbstractButton*>())
        if (button->text() == window.domain()) button->click();
    EXPECT_TRUE(opened.pages.empty());
}

// ---- Window -----------------------------------------------------------------------------------------------

TEST_F(StudioTest, RowsAreSingleBelowFiveThenPairsWithAnOddFirstAlone) {
    const struct {
        std::size_t count;
        std::vector<std::vector<std::size_t>> rows;
    } cases[] = {
        {0, {}},
        {1, {{0}}},
        {4, {{0}, {1}, {2}, {3}}},
        {5, {{0}, {1, 2}, {3, 4}}},
        {6, {{0, 1}, {2, 3}, {4, 5}}},
        {7, {{0}, {1, 2}, {3, 4}, {5, 6}}},
    };
    for (const auto& c : cases) {
        const StudioList list = listOf(c.count);
        std::vector<std::vector<std::size_t>> rows;
        for (const auto& row : StudioWindow::rows(list.products)) {
            rows.emplace_back();
            for (const auto& placed : row) {
                EXPECT_EQ(placed.product, list.products[placed.position]);
                rows.back().push_back(placed.position);
            }
        }
        EXPECT_EQ(rows, c.rows) << c.count;
    }
}

TEST_F(StudioTest, ShippedListShowsItsOtherProductsInOneColumn) {
    ASSERT_TRUE(Studio::list());
    OpenedPages opened;
    StudioWindow window(Studio::list());
    const auto& cards = window.cards();
    std::vector<std::string> ids;
    for (const StudioCard* card : cards) ids.push_back(card->product().id);
    EXPECT_EQ(ids, (std::vector<std::string>{"cutroom", "tidemark", "sprocket", "lintel"}));
    EXPECT_EQ(window.width(), 560);
    EXPECT_EQ(window.windowTitle(), "More from brindlewick");
    EXPECT_EQ(window.findChildren<TextBlock*>().size(), 0u) << "no empty-state line";

    for (std::size_t i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->width(), 488 + 2 * StudioCard::margin) << i;
        EXPECT_NEAR(window.cardArrival(i).delay, 0.28 + 0.08 * static_cast<double>(i), 1e-9) << i;
        EXPECT_EQ(window.cardArrival(i).rise, 16);
    }
    EXPECT_NEAR(window.footerArrival().delay, 0.6, 1e-9);
    EXPECT_EQ(window.footerArrival().rise, 0);

    ASSERT_TRUE(showAndSettle(window));
    for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_EQ(cards[i]->x(), cards[0]->x());
        EXPECT_EQ(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + 12 - 2 * StudioCard::margin) << i;
    }
    for (const StudioCard* card : cards) EXPECT_EQ(card->opacity(), 1);
    EXPECT_GT(cards[0]->y(), 250) << "the cards sit below the header";
    EXPECT_LT(cards.back()->geometry().bottom(), window.height() - 60) << "and above the footer";
    EXPECT_FALSE(cards[0]->hasFocus()) << "no card starts out focused";
    test::shot(window, "studio-window");

    EXPECT_EQ(window.domain(), "brindlewick.studio");
    QAbstractButton* link = test::buttonNamed(&window, window.domain());
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    QTest::mouseClick(cards[2], Qt::LeftButton, {}, cards[2]->rect().center());
    EXPECT_EQ(opened.pages, (std::vector<QUrl>{QUrl("https://brindlewick.studio/"),
                                               QUrl("https://brindlewick.studio/sprocket")}));
    hover(*cards[1]);
    test::shot(window, "studio-window-hovered");
}

TEST_F(StudioTest, FiveOrMoreProductsMakeTwoColumnsWithAnOddFirstSpanningBoth) {
    for (const std::size_t count : {5u, 6u, 7u}) {
        StudioList list = listOf(count);
        list.products[1].subtitle = "Short.";  // the row's other card is taller; both take the row's height
        StudioWindow window(list);
        EXPECT_EQ(window.width(), 800) << count;
        const auto& cards = window.cards();
        const int inner = 800 - 72, half = (inner - 12) / 2;
        std::size_t first = 0;
        if (count % 2 == 1) {
            EXPECT_EQ(cards[0]->width() - 2 * StudioCard::margin, inner) << count;
            first = 1;
        }
        for (std::size_t i = first; i < count; i += 2) {
            EXPECT_EQ(cards[i]->width() - 2 * StudioCard::margin, half) << count << " " << i;
            EXPECT_EQ(cards[i + 1]->width(), cards[i]->width());
            EXPECT_EQ(cards[i + 1]->height(), cards[i]->height()) << count << " " << i;
            EXPECT_EQ(cards[i + 1]->y(), cards[i]->y());
            EXPECT_EQ(cards[i + 1]->x() - cards[i]->geometry().right() - 1, 12 - 2 * StudioCard::margin);
        }
        if (count == 7) {
            ASSERT_TRUE(showAndSettle(window));
            test::shot(window, "studio-window-7");
        }
    }
}

TEST_F(StudioTest, WithoutAListOrWithOnlyItselfTheWindowShowsTheEmptyLine) {
    StudioList onlyItself = listOf(0);
    const struct {
        std::optional<StudioList> list;
        const char* line;
        const char* site;
    } cases[] = {
        {std::nullopt, "Everything the studio makes is at brindlewick.studio.",
         "https://brindlewick.studio/"},
        {onlyItself, "Everything the studio makes is at studio.example.", "https://studio.example/"},
    };
    for (const auto& c : cases) {
        OpenedPages opened;
        StudioWindow window(c.list);
        EXPECT_TRUE(window.cards().empty());
        EXPECT_EQ(window.width(), 560);
        const auto lines = window.findChildren<TextBlock*>();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->text(), c.line);
        EXPECT_FALSE(lines[0]->geometry().isEmpty());
        QAbstractButton* link = test::buttonNamed(&window, window.domain());
        ASSERT_NE(link, nullptr);
        link->click();
        EXPECT_EQ(opened.pages, std::vector<QUrl>{QUrl(c.site)});
        if (!c.list) {
            ASSERT_TRUE(showAndSettle(window));
            test::shot(window, "studio-window-empty");
        }
    }
}

TEST_F(StudioTest, EntranceStartsWhenShownAndTheGlowBreathes) {
    ReducedMotion motion(false);
    StudioWindow window(listOf(2));
    HandClock clock(window);
    EXPECT_FALSE(window.shown());
    EXPECT_EQ(window.cards()[0]->opacity(), 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.shown());
    EXPECT_TRUE(window.breathing());
    StudioCard* card = window.cards()[1];
    const Arrive& arrival = window.cardArrival(1);
    EXPECT_EQ(card->opacity(), 0);
    const int low = card->y();

    clock.set(arrival.startsAfter() + 0.05);
    ASSERT_TRUE(waitUntil([&] { return card->opacity() > 0; }, 5000)) << "the entrance follows the clock";
    EXPECT_LT(card->opacity(), 1);
    EXPECT_LT(card->y(), low) << "rising";
    EXPECT_GT(card->y(), low - static_cast<int>(arrival.rise));
    clock.set(arrival.endsAfter());
    ASSERT_TRUE(waitUntil([&] { return card->opacity() == 1; }, 5000));
    EXPECT_EQ(card->y(), low - static_cast<int>(arrival.rise)) << "the card rose into place";

    // The glow swings from rest to full in seven seconds and back in seven more.
    for (const auto& [at, radius, opacity] : {std::tuple{7.0, 420.0, 1.0}, {14.0, 360.0, 0.82}}) {
        clock.set(at);
        EXPECT_NEAR(window.amberGlow().radius, radius, 1e-6) << at;
        EXPECT_NEAR(window.amberGlow().opacity, opacity, 1e-6) << at;
    }
    clock.set(3.5);
    EXPECT_GT(window.amberGlow().radius, 360);
    EXPECT_LT(window.amberGlow().radius, 420);

    // Closing only hides; the entrance does not play again.
    window.close();
    clock.set(20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(card->opacity(), 1);
}

TEST_F(StudioTest, ReducedMotionKeepsTheGlowStillAndCardsInPlace) {
    ReducedMotion motion(true);
    StudioWindow window(listOf(3));
    HandClock clock(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(window.breathing());
    std::vector<int> places;
    for (const StudioCard* card : window.cards()) places.push_back(card->y());
    const Arrive& arrival = window.cardArrival(2);
    EXPECT_TRUE(arrival.reduceMotion);
    EXPECT_DOUBLE_EQ(arrival.startsAfter(), 0.22);
    const StudioCard* last = window.cards().back();
    EXPECT_EQ(last->opacity(), 0);

    const auto inPlace = [&] {
        for (std::size_t i = 0; i < places.size(); ++i)
            if (window.cards()[i]->y() != places[i]) return false;
        return true;
    };
    clock.set(arrival.startsAfter() + 0.05);
    ASSERT_TRUE(waitUntil([&] { return last->opacity() > 0; }, 5000)) << "the fade follows the clock";
    EXPECT_LT(last->opacity(), 1);
    EXPECT_TRUE(inPlace()) << "cards fade without rising";
    clock.set(arrival.endsAfter());
    ASSERT_TRUE(waitUntil([&] { return last->opacity() == 1; }, 5000));
    EXPECT_TRUE(inPlace());
    clock.set(7);
    EXPECT_EQ(window.amberGlow().radius, 360);
    EXPECT_DOUBLE_EQ(window.amberGlow().opacity, 0.82);
}

TEST_F(StudioTest, TheMenuItemOpensOneWindowAndBringsItBack) {
    QObject owner;
    QAction* item = studioCommand(&owner);
    EXPECT_EQ(item->text(), "More from brindlewick");
    EXPECT_TRUE(item->shortcut().isEmpty());
    item->trigger();
    StudioWindow* window = StudioWindowController::shared().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->cards().size(), Studio::list()->products.size());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";

    window->close();
    EXPECT_FALSE(window->isVisible());
    item->trigger();
    item->trigger();
    EXPECT_EQ(StudioWindowController::shared().window(), window);
    EXPECT_TRUE(window->isVisible());
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += qobject_cast<StudioWindow*>(widget) != nullptr;
    EXPECT_EQ(windows, 1);
    window->close();
}

}  // namespace
}  // namespace ostrelle
