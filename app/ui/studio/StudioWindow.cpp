/*
 * Builds, lays out and animates the studio window: header, product cards, footer link, and the
 * painted ground behind them. The product list is read from the resources once and kept; without
 * one the window shows a line of text in place of the cards. The constructor creates the child
 * widgets and then lays them out, which fixes the window's size. The first show records the start
 * time, and a timer then calls tick(), which turns the time since then into card positions and
 * opacities and asks for repaints. Painting draws a cached ground image, then card shadows and the
 * footer note, with the child widgets on top.
 */
#include "app/ui/studio/StudioWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Motion.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"

namespace ostrelle {

namespace {

const QString kTitle = QStringLiteral("More from brindlewick");

// The column's padding and the space between its parts.
constexpr int kPadX = 36, kPadTop = 40, kPadBottom = 30;
constexpr int kBelowHeader = 30, kAboveFooter = 24, kFooterPad = 22, kGridSpacing = 12;
constexpr double kMark = 46;

constexpr motion::Spring kMarkSpring{0.7, 0.62};

QFont headingFont() {
    QFont font = Theme::monospaced(10.5, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    return font;
}

QFont titleFont() {
    QFont font = StudioLook::title(34);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.1);
    return font;
}

QFont noteFont() {
    return Theme::monospaced(10.5, QFont::Medium);
}
QFont linkFont() {
    return Theme::system(13, QFont::Medium);
}

// The mark's entrance: 0 before the window is shown, 1 in place; a spring, or a short fade with reduced
// motion.
double markProgress(std::optional<double> sinceShown, bool reduceMotion) {
    // The reduced-motion fade lasts 0.3 seconds; min() holds its progress at 1 afterwards, so at
    // 0.15 seconds the curve is asked for 0.5 and at 2 seconds for 1.
    if (!sinceShown || *sinceShown <= 0) return 0;
    if (reduceMotion) return motion::easeOut().valueForProgress(std::min(*sinceShown / 0.3, 1.0));
    static const double settling = kMarkSpring.settlingSeconds();
    // Past the settling time the result is pinned to exactly 1, so the mark ends upright and at
    // full size instead of a hair away from it.
    return *sinceShown >= settling ? 1.0 : kMarkSpring.at(*sinceShown);
}

// The breathing glow's swing, 0 to 1 and back: seven seconds each way on an ease-in-out.
double breath(double seconds) {
    // The fold makes a triangle wave that the easing then rounds: 3.5 seconds gives 0.5, 7 gives
    // 1, 10.5 gives 0.5 again, and 14 starts over at 0.
    const double cycle = std::fmod(seconds, 14.0);
    const double s = cycle < 7 ? cycle / 7 : 1 - (cycle - 7) / 7;
    return motion::easeInOut().valueForProgress(s);
}

QColor faded(QColor color, double opacity) {
    // Scales the colour's own alpha instead of replacing it, so a colour at 0.14 faded by 0.5 ends
    // at 0.07.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

std::optional<StudioList> readList() {
    for (const QString& path : {QStringLiteral(":/studio.json"), QStringLiteral(":/Studio/studio.json")}) {
        QFile file(path);
        // The first path that exists decides the outcome. If that file cannot be opened, the
        // answer is none and the second path is not tried.
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        // The view borrows the bytes without copying them, so `bytes` has to outlive the decode
        // call, which it does as a local.
        return StudioList::decode(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                  Studio::ownProduct);
    }
    return std::nullopt;
}

}  // namespace

// ---- The list, fonts and the menu item --------------------------------------------------------------------

QUrl Studio::builtInSite() {
    return QUrl(QStringLiteral("https://brindlewick.studio/"));
}

const std::optional<StudioList>& Studio::list() {
    // Read on the first call and kept for the life of the process. A failed read is kept too, so
    // later calls do not try again.
    static const std::optional<StudioList> list = readList();
    return list;
}

// Has to run before the window is built, because the header makes its fonts in its constructor and
// would otherwise measure and draw with the fallback faces.
void StudioLook::registerFonts() {
    const QStringList filters{"*.ttf", "*.otf", "*.woff2"};
    for (const QString& folder : {QStringLiteral(":/Fonts"), QStringLiteral(":/")}) {
        const QDir dir(folder);
        for (const QString& file : dir.entryList(filters, QDir::Files, QDir::Name))
            QFontDatabase::addApplicationFont(dir.filePath(file));  // a failure leaves the file out
    }
}

// The action belongs to `parent`. Its handler looks up the shared controller when triggered, so
// making the action does not build the window.
QAction* studioCommand(QObject* parent) {
    auto* action = new QAction(kTitle, parent);
    QObject::connect(action, &QAction::triggered, [] { StudioWindowController::shared().show(); });
    return action;
}

// ---- Header -----------------------------------------------------------------------------------------------

// The mark, the small heading, the title and the tagline, each with its entrance. It covers the window from
// its top to the grid, so the mark's glow and the rising texts have room, and lets the pointer through to
// the window so it can be dragged there.
class StudioWindow::Header : public QWidget {
  public:
    explicit Header(StudioWindow* window)
        : QWidget(window),
          window_(window),
          headingFont_(headingFont()),
          titleFont_(titleFont()),
          handFont_(StudioLook::hand(24)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        // The texts are painted by hand, so this name is what gives a screen reader something to
        // read.
        setAccessibleName(QStringLiteral("%1, %2 %3, %4").arg(heading, titleTop, titleBottom, tagline));
        // The mark is drawn once off screen to get its outline, and the blurred shadow made from
        // it is reused by every later paint.
        QImage shape(QSize(static_cast<int>(kMark), static_cast<int>(kMark)),
                     QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is converted below; an image
            // should not be read while a painter is still active on it.
            QPainter p(&shape);
            StudioMark::paint(p, kMark, kMark);
        }
        markShadow_ = SoftShadow::of(shape.convertToFormat(QImage::Format_Alpha8), 18, StudioLook::amber());
    }

    // The header's height, from the top of the mark to the bottom of the tagline.
    double contentHeight() const {
        // These gaps and line heights must match the steps by which paintEvent moves `y`. layOut()
        // starts the grid from this sum, so changing one without the other makes the tagline crowd
        // the cards or leaves a gap.
        return kMark + 22 + QFontMetricsF(headingFont_).height() + 10 +
               2 * QFontMetricsF(titleFont_).height() + 10 + QFontMetricsF(handFont_).height();
    }

    static inline const QString heading = QStringLiteral("FROM THE STUDIO BEHIND OSTRELLE");
    static inline const QString titleTop = QStringLiteral("Useful things, made by");
    static inline const QString titleBottom = QStringLiteral("brindlewick.");
    static inline const QString tagline = QStringLiteral("films, tools & tidy Macs");

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Read once, so the mark and the three texts in this paint are drawn for the same moment.
        const auto since = window_->sinceShown();
        const bool reduce = window_->reduceMotion_;
        const double x = kPadX;
        double y = kPadTop;

        // The mark grows and turns into place about its bottom-leading corner.
        const double progress = markProgress(since, reduce);
        if (progress > 0) {
            p.save();
            // The spring can run past 1, which the opacity cannot use, so it is clamped here. The
            // turn and the scale below keep the unclamped value and show the overshoot.
            p.setOpacity(std::clamp(progress, 0.0, 1.0));
            // The origin moves to the mark's bottom-left corner so that turning and scaling pivot
            // there; the later shift up by kMark puts the mark back in its box. At progress 0.5
            // the mark is turned 4 degrees anticlockwise and drawn at 0.91 of its size.
            p.translate(x, y + kMark);
            if (!reduce) {
                p.rotate(-8 * (1 - progress));
                const double scale = 0.82 + 0.18 * progress;
                p.scale(scale, scale);
            }
            p.translate(0, -kMark);
            p.save();
            // setOpacity replaces the current value, so the entrance opacity is multiplied in by
            // hand. Otherwise the shadow would appear at 0.55 while the mark is still fading in.
            p.setOpacity(p.opacity() * 0.55);
            // The shadow image has `pad` pixels of room around the shape, so it starts that far up
            // and left, then drops 6 pixels below the mark.
            p.drawImage(QPointF(-markShadow_.pad, -markShadow_.pad + 6), markShadow_.image);
            p.restore();
            StudioMark::paint(p, kMark, kMark);
            p.restore();
        }
        y += kMark + 22;

        const QFont& headingFace = headingFont_;
        const double headingHeight = QFontMetricsF(headingFace).height();
        // The drawing function captures `y` by reference and runs before paintText returns, so it
        // sees the value from before the step below.
        paintText(p, Arrive{0.06, 8, reduce}.at(since), [&](QPainter& q) {
            q.setFont(headingFace);
            q.setPen(StudioLook::text3());
            q.drawText(QPointF(x, y + QFontMetricsF(headingFace).ascent()), heading);
        });
        y += headingHeight + 10;

        const QFont& titleFace = titleFont_;
        const QFontMetricsF title(titleFace);
        paintText(p, Arrive{0.12, 10, reduce}.at(since), [&](QPainter& q) {
            q.setFont(titleFace);
            q.setPen(StudioLook::text());
            q.drawText(QPointF(x, y + title.ascent()), titleTop);
            const double width = title.horizontalAdvance(titleBottom);
            // The gradient runs over the measured width of the second title line, so its last
            // colour falls at the end of the words whatever font is in use.
            QLinearGradient fill(QPointF(x, 0), QPointF(x + width, 0));
            fill.setColorAt(0, StudioLook::amberLight());
            fill.setColorAt(0.5, StudioLook::amber());
            fill.setColorAt(1, StudioLook::coral());
            q.setPen(QPen(QBrush(fill), 1));
            q.drawText(QPointF(x, y + title.height() + title.ascent()), titleBottom);
        });
        y += 2 * title.height() + 10;

        // The tagline leans back a little about its leading edge.
        const QFont& hand = handFont_;
        const QFontMetricsF handMetrics(hand);
        paintText(p, Arrive{0.2, 6, reduce}.at(since), [&](QPainter& q) {
            // The origin sits at the left edge, halfway down the line, so the tilt pivots there.
            // The baseline below is therefore measured from the middle of the line, not from its
            // top.
            q.translate(x, y + handMetrics.height() / 2);
            q.rotate(-3);
            q.setFont(hand);
            q.setPen(StudioLook::coral());
            q.drawText(QPointF(0, -handMetrics.height() / 2 + handMetrics.ascent()), tagline);
        });
    }

  private:
    template <typename Draw>
    static void paintText(QPainter& p, Arrive::State state, Draw draw) {
        // A text that has not begun to appear is skipped. The save and restore around the drawing
        // keep its offset, and the tagline's tilt, from reaching what is drawn next.
        if (state.opacity <= 0) return;
        p.save();
        p.setOpacity(state.opacity);
        p.translate(0, state.offset);
        draw(p);
        p.restore();
    }

    StudioWindow* window_;
    QFont headingFont_, titleFont_, handFont_;
    SoftShadow markShadow_;
};

// ---- Footer link ------------------------------------------------------------------------------------------

// The studio site's domain name and an arrow, in amber; opens the site.
class StudioWindow::Link : public QAbstractButton {
  public:
    Link(const QString& domain, QWidget* parent) : QAbstractButton(parent) {
        setText(domain);
        setAttribute(Qt::WA_TranslucentBackground);
        // Focus comes by Tab and not by clicking, so the focus underline does not appear after a
        // mouse click.
        setFocusPolicy(Qt::TabFocus);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(linkFont());
        // The text, a gap of 6 and the arrow's box of 10. paintEvent centres the arrow 6 + 5 past
        // the text, so the two must change together.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 6 + 10)),
                static_cast<int>(std::ceil(metrics.height()))};
    }

    void setOpacity(double opacity) {
        // tick() calls this on every timer beat, so an unchanged value must not cause a repaint.
        if (opacity == opacity_) return;
        opacity_ = opacity;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ <= 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity_);
        const QFont font = linkFont();
        const QFontMetricsF metrics(font);
        p.setFont(font);
        p.setPen(StudioLook::amber());
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        p.drawText(QPointF(0, baseline), text());
        const double arrowX = metrics.horizontalAdvance(text()) + 6 + 5;
        StudioLook::paintArrow(p, QPointF(arrowX, height() / 2.0), 10, StudioLook::amber());
        if (hasFocus()) {
            p.setPen(QPen(faded(StudioLook::amber(), 0.7), 1));
            p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
        }
    }

  private:
    // Starts invisible; tick() raises it once the footer's entrance begins.
    double opacity_ = 0;
};

// ---- Window -----------------------------------------------------------------------------------------------

std::vector<std::vector<StudioWindow::Placed>> StudioWindow::rows(
    const std::vector<StudioList::Product>& products) {
    // Each entry keeps its index in the product list, which layOut() uses to find the card. Three
    // products give three single rows; six give three pairs; seven give one single row and then
    // three pairs.
    std::vector<std::vector<Placed>> rows;
    const std::size_t count = products.size();
    std::size_t i = 0;
    if (count < 5) {
        for (; i < count; ++i) rows.push_back({{i, products[i]}});
        return rows;
    }
    // An odd count puts the first product on a row of its own, leaving an even number, so reading
    // `i + 1` in the pairing loop stays within the list.
    if (count % 2 == 1) {
        rows.push_back({{0, products[0]}});
        i = 1;
    }
    for (; i < count; i += 2) rows.push_back({{i, products[i]}, {i + 1, products[i + 1]}});
    return rows;
}

int StudioWindow::widthFor(std::size_t count) {
    // The limit of 5 also appears in rows() and layOut(); the three must agree, or cards get cells
    // that do not suit the window's width.
    return count < 5 ? 560 : 800;
}

StudioWindow::StudioWindow(std::optional<StudioList> list, QWidget* parent)
    : QWidget(parent), clock_([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kTitle);
    // Tells Qt not to clear the background first. This holds because paintEvent covers the whole
    // window with the opaque ground image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette palette;
    palette.setColor(QPalette::Window, StudioLook::ground());
    palette.setColor(QPalette::WindowText, StudioLook::text());
    setPalette(palette);

    if (list) products_ = list->products;
    // Without a list there are no products and the built-in site is used. This has to be set
    // before the empty text and the link are made, since both call domain().
    site_ = list ? QUrl(QString::fromStdString(list->studio.site)) : Studio::builtInSite();

    header_ = new Header(this);
    // Cards and their entrances are added in product order, so one index serves products_, cards_,
    // cardArrivals_ and cardPlaces_.
    for (std::size_t i = 0; i < products_.size(); ++i) {
        auto* card = new StudioCard(products_[i], this);
        card->setOpacity(0);
        cards_.push_back(card);
        // The cards start 0.08 seconds apart: 0.28, 0.36, 0.44 and so on. The footer takes the
        // next step after the last card, so with three products it starts at 0.52.
        cardArrivals_.push_back(Arrive{0.28 + 0.08 * static_cast<double>(i), 16});
    }
    footerArrival_ = Arrive{0.28 + 0.08 * static_cast<double>(products_.size()), 0};
    if (products_.empty())
        empty_ = new TextBlock(QStringLiteral("Everything the studio makes is at %1.").arg(domain()),
                               Theme::system(13), Theme::dynamic("#A9CFD1", "#A9CFD1"), this);
    link_ = new Link(domain(), this);
    connect(link_, &QAbstractButton::clicked, this, [this] { workspace::openWebPage(site_); });

    // The window itself holds the focus at first, so no card starts out looking chosen; Tab reaches them.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &StudioWindow::tick);
    // Needs the header, cards, empty text and link to exist, as it measures and places them. It
    // also works out size_, which the next line makes the window's fixed size.
    layOut();
    setFixedSize(size_);
}

StudioWindow::~StudioWindow() = default;

QString StudioWindow::domain() const {
    // A site address without a host is shown whole, so the link does not end up blank.
    const QString host = site_.host();
    return host.isEmpty() ? site_.toString() : host;
}

QSize StudioWindow::sizeHint() const {
    return size_;
}

void StudioWindow::layOut() {
    const int width = widthFor(products_.size());
    // A 560-pixel window leaves 488 for the content and an 800-pixel one leaves 728, which a pair
    // of cards shares as (728 - 12) / 2 = 358 each.
    const int inner = width - 2 * kPadX;
    const int gridTop = kPadTop + static_cast<int>(std::ceil(header_->contentHeight())) + kBelowHeader;
    header_->setGeometry(0, 0, width, gridTop);

    int y = gridTop;
    cardPlaces_.assign(products_.size(), QRect());
    const auto grid = rows(products_);
    for (const auto& row : grid) {
        const bool spans = products_.size() < 5 || row.size() == 1;
        const int cellWidth = spans ? inner : (inner - kGridSpacing) / 2;
        // A row is as tall as its tallest card, so paired cards line up at the bottom as well as
        // at the top.
        int height = 0;
        for (const Placed& placed : row)
            height = std::max(height, cards_[placed.position]->cardHeight(cellWidth));
        int x = kPadX;
        for (const Placed& placed : row) {
            const QRect card(x, y, cellWidth, height);
            // The card widget is larger than the visible card by the margin, so its rectangle is
            // grown to keep the visible edge on the grid.
            cardPlaces_[placed.position] = card.adjusted(-StudioCard::margin, -StudioCard::margin,
                                                         StudioCard::margin, StudioCard::margin);
            x += cellWidth + kGridSpacing;
        }
        y += height + kGridSpacing;
    }
    // Takes off the gap added after the last row, so the footer sits kAboveFooter below the cards
    // themselves.
    if (!grid.empty()) y -= kGridSpacing;
    if (empty_ != nullptr) {
        const int height = empty_->heightForWidth(inner);
        empty_->setGeometry(kPadX, y, inner, height);
        y += height;
    }

    footerTop_ = y + kAboveFooter;
    const QSize link = link_->sizeHint();
    // The link and the note may differ in height, so the row takes the larger and both are centred
    // in it.
    footerRow_ = std::max(link.height(), static_cast<int>(std::ceil(QFontMetricsF(noteFont()).height())));
    link_->setGeometry(kPadX, footerTop_ + kFooterPad + (footerRow_ - link.height()) / 2, link.width(),
                       link.height());
    size_ = QSize(width, footerTop_ + kFooterPad + footerRow_ + kPadBottom);
    // Puts the cards in their starting places at once, since only tick() sets their geometry.
    tick();
}

void StudioWindow::setClock(std::function<double()> now) {
    // Set this before the window is first shown. The start time comes from the clock in use then,
    // and readings from another clock could not be compared with it.
    clock_ = std::move(now);
}

std::optional<double> StudioWindow::sinceShown() const {
    if (!shownAt_) return std::nullopt;
    return clock_() - *shownAt_;
}

StudioWindow::Glow StudioWindow::amberGlow() const {
    const auto since = sinceShown();
    // Swing 0 gives a radius of 360 at 0.82, the halfway point 390 at 0.91, and the peak 420 at
    // full strength. Without breathing the glow stays at the first of these.
    const double swing = breathing_ && since ? breath(*since) : 0;
    return {360 + 60 * swing, 0.82 + 0.18 * swing};
}

// Safe to call before the window is shown: the entrances then return their starting state, and the
// function stops before touching the timer.
void StudioWindow::tick() {
    const auto since = sinceShown();
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const Arrive::State state = cardArrivals_[i].at(since);
        cards_[i]->setOpacity(state.opacity);
        // The offset is added to the resting place kept by layOut(), not to the current position,
        // so rounding to whole pixels does not build up from tick to tick.
        cards_[i]->setGeometry(cardPlaces_[i].translated(0, static_cast<int>(std::lround(state.offset))));
    }
    link_->setOpacity(footerArrival_.at(since).opacity);

    static const double markProgressEnds = kMarkSpring.settlingSeconds();
    // The footer starts last among the delayed parts, but with few products the mark's spring may
    // settle later, so the later of the two counts.
    const double entranceEnds = std::max(footerArrival_.endsAfter(), markProgressEnds);
    // While things arrive every frame is drawn; after that only when the breathing glow has moved.
    if (!since || *since <= entranceEnds + 0.1 || groundIsStale()) update();
    if (!since) return;
    // The glow breathes slowly enough for fewer frames.
    if (*since > entranceEnds) {
        // With reduced motion nothing moves after the entrance, so the timer stops; otherwise it
        // slows from 16 to 50 milliseconds for the glow.
        if (!breathing_)
            ticker_.stop();
        else
            ticker_.setInterval(50);
    }
}

void StudioWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The motion setting and start time are taken on the first show only, so hiding and showing
    // the window again does not replay the entrance. The start time must be set before tick()
    // below reads it.
    if (!shownAt_) {
        reduceMotion_ = !motion::animate();
        for (Arrive& arrive : cardArrivals_) arrive.reduceMotion = reduceMotion_;
        footerArrival_.reduceMotion = reduceMotion_;
        breathing_ = !reduceMotion_;
        shownAt_ = clock_();
    }
    tick();
    ticker_.start();
}

void StudioWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_.stop();  // the clock runs on, so the glow picks up its swing where it would be
}

void StudioWindow::mousePressEvent(QMouseEvent* event) {
    // Lets the window system move the window, so it can be dragged by its empty ground and through
    // the header. The handle is null while there is no native window.
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

QImage StudioWindow::paintGround(QSize size, Glow glow) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QRectF area = image.rect();
    // A new image holds undefined pixels, so the opaque fill comes first, then the two glows, and
    // the grain last so that it lies over both.
    p.fillRect(area, StudioLook::ground());
    QRadialGradient amber(QPointF(0.28 * area.width(), 0.02 * area.height()), glow.radius);
    amber.setColorAt(0, faded(StudioLook::amber(), 0.26 * glow.opacity));
    amber.setColorAt(0.5, faded(StudioLook::amber(), 0.07 * glow.opacity));
    amber.setColorAt(1, faded(StudioLook::amber(), 0));
    p.fillRect(area, amber);
    // Centred just below the bottom edge, so only the upper part of this glow is visible.
    QRadialGradient teal(QPointF(0.9 * area.width(), 1.05 * area.height()), 380);
    teal.setColorAt(0, faded(StudioLook::tealLight(), 0.55));
    teal.setColorAt(1, faded(StudioLook::tealLight(), 0));
    p.fillRect(area, teal);
    Grain::paint(p, area);
    return image;
}

bool StudioWindow::groundIsStale() const {
    // Compares with the glow last drawn, not the previous tick, so small changes add up until one
    // shows. Half a pixel is 1/120 of the radius's swing and 0.002 is 1/90 of the opacity's, so
    // one seven-second sweep redraws the image about 120 times at most.
    const Glow glow = amberGlow();
    return ground_.size() != size() || std::abs(glow.radius - groundGlow_.radius) >= 0.5 ||
           std::abs(glow.opacity - groundGlow_.opacity) >= 0.002;
}

void StudioWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setClipRegion(event->region());
    if (groundIsStale()) {
        // Stored together with the image, as groundIsStale() measures later changes against it.
        groundGlow_ = amberGlow();
        ground_ = paintGround(size(), groundGlow_);
    }
    p.drawImage(0, 0, ground_);

    p.setRenderHint(QPainter::Antialiasing);
    // Qt paints child widgets after their parent, so these shadows land over the ground and under
    // the cards.
    for (const StudioCard* card : cards_) card->paintShadow(p);

    const double opacity = footerArrival_.at(sinceShown()).opacity;
    if (opacity > 0) {
        p.setOpacity(opacity);
        p.fillRect(QRectF(kPadX, footerTop_ + 2, width() - 2 * kPadX, 1), StudioLook::hairline());
        const QFont font = noteFont();
        const QFontMetricsF metrics(font);
        const QString note = QStringLiteral("Opens in your browser");
        p.setFont(font);
        p.setPen(StudioLook::text3());
        const double baseline =
            footerTop_ + kFooterPad + (footerRow_ - metrics.height()) / 2 + metrics.ascent();
        // Placed by its measured width so that it ends at the right padding, in line with the end
        // of the hairline.
        p.drawText(QPointF(width() - kPadX - metrics.horizontalAdvance(note), baseline), note);
    }
}

// ---- Controller -------------------------------------------------------------------------------------------

StudioWindowController& StudioWindowController::shared() {
    // Kept for the life of the process, like the window it holds.
    static auto* controller = new StudioWindowController;
    return *controller;
}

void StudioWindowController::show() {
    if (window_ == nullptr) {
        // The window is built on the first call and reused afterwards, so it reappears where it
        // was left. The fonts are registered just before, while nothing has asked for them here
        // yet.
        StudioLook::registerFonts();
        window_ = new StudioWindow(Studio::list());
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The constructor has already fixed the size, so the window can be centred before it
            // is shown. The available area leaves out space the system reserves, such as a menu
            // bar.
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->show();
    // Showing a window that is already open changes nothing, so these two calls bring it forward
    // and ask for the keyboard focus.
    window_->raise();
    window_->activateWindow();
}

}  // namespace ostrelle
