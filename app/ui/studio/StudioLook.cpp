/*
 * Paints the product cards and what surrounds them: palette, fonts, icons, a small face mark, a
 * grain texture and the timing of an entrance. A card is a button whose pointer and press events
 * start springs on two numbers, hover and press, which painting turns into lift, scale and colour.
 * Text measures and blurred shadow images are made at first need and kept, the shadows until the
 * card's size changes. The card paints itself, but its outer shadow goes through a painter in the
 * parent's coordinates, so a change of opacity, hover or press asks both widgets to repaint.
 */
#include "app/ui/studio/StudioLook.h"

#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/Workspace.h"

namespace ostrelle {

namespace {

// The value is plain 0xRRGGBB: QColor::fromRgb ignores the top byte, so 0x0B1F24 comes out opaque
// until `opacity` is applied.
QColor rgb(QRgb value, double opacity = 1) {
    QColor color = QColor::fromRgb(value);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Multiplies the alpha the colour already has instead of replacing it: a hairline of 0.14 asked
// for at 0.5 ends at 0.07.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// Blends alpha along with the colour channels, so a faint line can grow stronger while it changes
// hue: from alpha 0.14 to 0.45, t = 0.5 gives 0.295. `t` is clamped because fromRgbF takes
// channels from 0 to 1.
QColor mix(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](double a, double b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// Not clamped: a progress above 1 gives a value beyond `to`, which lets a spring overshoot.
double lerp(double from, double to, double t) {
    return from + (to - from) * t;
}

// The installed family of a face: a static instance may carry a longer name ("Bricolage Grotesque 96pt
// ExtraBold"), so a family that begins with the face's name and a space counts as well.
// A face once found stays found; one not found yet is looked for again, as it may be registered later.
std::optional<QString> familyOf(const QString& face) {
    static std::map<QString, QString> found;
    if (const auto known = found.find(face); known != found.end()) return known->second;
    std::optional<QString> family = Theme::registeredFamily(face);
    if (!family) {
        // An exact name wins over a longer one. The space in the prefix test demands a whole word,
        // so a family whose first word merely starts with the face's letters does not match.
        const QStringList families = QFontDatabase::families();
        if (families.contains(face))
            family = face;
        else
            for (const QString& name : families)
                if (name.startsWith(face + ' ')) {
                    family = name;
                    break;
                }
    }
    if (family) found.emplace(face, *family);
    return family;
}

// ---- Blurred shapes for shadows ---------------------------------------------------------------------------

// Three passes of a box blur over an alpha image approximate a Gaussian of the given deviation.
void boxBlur(QImage& alpha, double sigma) {
    if (sigma <= 0) return;
    // Three boxes of width w have a combined variance of (w² - 1) / 4. Setting that to sigma²
    // gives w = sqrt(4 sigma² + 1), and the radius is (w - 1) / 2. For sigma 6 that is 5.52,
    // rounded to 6, so the box is 13 wide. The minimum of 1 keeps a tiny sigma from doing nothing.
    const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const int w = alpha.width(), h = alpha.height();
    // One buffer, long enough for a row or a column, serves all the passes.
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w, length = horizontal ? w : h;
        for (int i = 0; i < count; ++i) {
            auto at = [&](int k) -> uchar& {
                return horizontal ? alpha.scanLine(i)[k] : alpha.scanLine(k)[i];
            };
            // The results are written over the image, so the window must read from this copy;
            // otherwise it would take in values already blurred.
            for (int k = 0; k < length; ++k) line[static_cast<std::size_t>(k)] = at(k);
            int sum = 0;
            // The sum for position 0. Places outside the line count as zero but the divisor stays
            // the full box width, so the shape fades out towards the image's edge.
            for (int k = -radius; k <= radius; ++k)
                if (k >= 0 && k < length) sum += line[static_cast<std::size_t>(k)];
            for (int k = 0; k < length; ++k) {
                at(k) = static_cast<uchar>(sum / (2 * radius + 1));
                // Slides the window one step: the value leaving on the left is subtracted and the
                // one entering on the right added, so the cost per pixel does not grow with the
                // radius.
                const int out = k - radius, in = k + radius + 1;
                if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
                if (in < length) sum += line[static_cast<std::size_t>(in)];
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

}  // namespace

SoftShadow SoftShadow::of(const QImage& shape, double radius, const QColor& color) {
    SoftShadow shadow;
    // Room for the blur to run out before the image ends. Radius 12 gives a pad of 22, while three
    // passes with box radius 6 reach 18 pixels; radius 22 gives 38 against a reach of 33.
    shadow.pad = static_cast<int>(std::ceil(radius * 1.6)) + 2;
    QImage alpha(shape.width() + 2 * shadow.pad, shape.height() + 2 * shadow.pad, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        // The target holds alpha alone, so the shape's colours are dropped and its coverage stays.
        // The inner block ends this painter before the blur works on the pixels.
        p.drawImage(shadow.pad, shadow.pad, shape);
    }
    boxBlur(alpha, radius / 2);
    shadow.image = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.image.fill(color);
    QPainter p(&shadow.image);
    // Keeps the flat colour where the blurred alpha is opaque and thins it out where it is not,
    // which makes a coloured image in the shape of the blur.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
    return shadow;
}

namespace {

// ---- Card text --------------------------------------------------------------------------------------------

struct CardText {
    QString text;
    QFont font;
};

// Lays out `text` wrapped at `width`; gives its height and, when `painter` is set, draws it at `topLeft`.
double layOut(const CardText& item, double width, QPainter* painter = nullptr, QPointF topLeft = {}) {
    // Used both to measure and to draw, so the heights from column() agree with what paintCard()
    // puts on screen. The colour is that of the painter's current pen.
    QTextLayout layout(item.text, item.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Line positions are relative to the layout's own corner; draw() adds `topLeft` to them.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    if (painter != nullptr) layout.draw(painter, topLeft);
    return y;
}

// The width the text would take unwrapped; column() uses it so that a short text does not claim
// the whole room.
double naturalWidth(const CardText& item) {
    QTextLayout layout(item.text, item.font);
    layout.beginLayout();
    double width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Allowing as many columns as the text has characters puts no width limit on the line, so
        // it does not wrap.
        line.setNumColumns(item.text.size());
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return width;
}

constexpr motion::Spring kHoverSpring{0.35, 0.8};
// cardHeight(), column() and paintCard() share these measures, so a change here moves the layout
// and the drawing together.
constexpr double kIcon = 52, kArrow = 32, kGap = 16, kMinSpacer = 12;
constexpr double kPadX = 18, kPadY = 16, kRadius = 18;

}  // namespace

// ---- Palette and fonts ------------------------------------------------------------------------------------

namespace StudioLook {

QColor ground() {
    return rgb(0x0B1F24);
}
QColor deep() {
    return rgb(0x061317);
}
QColor panel() {
    return rgb(0x102A30);
}
QColor amber() {
    return rgb(0xFFB547);
}
QColor amberLight() {
    return rgb(0xFFD898);
}
QColor coral() {
    return rgb(0xFF7A6B);
}
QColor tealLight() {
    return rgb(0x285A64);
}
QColor text() {
    return rgb(0xEEF8F7);
}
QColor text2() {
    return rgb(0xA9CFD1);
}
QColor text3() {
    return rgb(0x5E9AA2);
}
QColor hairline() {
    return rgb(0xA9CFD1, 0.14);
}
QColor hairlineStrong() {
    return rgb(0xA9CFD1, 0.26);
}
QColor glint() {
    return rgb(0xFFF1D9);
}

// `size` goes through Theme::sized() or Theme::system(), whichever font is chosen.
QFont title(double size) {
    if (auto family = familyOf(QStringLiteral("Bricolage Grotesque"))) {
        QFont font(*family);
        font.setWeight(QFont::DemiBold);
        // Qt replaces a font it cannot provide without reporting it. Comparing the family it
        // resolved to catches that, and the system font is used instead.
        if (QFontInfo(font).family() == *family) return Theme::sized(font, size);
    }
    return Theme::system(size, QFont::DemiBold);
}

void paintArrow(QPainter& p, const QPointF& centre, double size, const QColor& color) {
    // For size 12 the half extent is 4.32 and the pen 1.68 wide. The shaft runs from lower left to
    // upper right, and the two arms of the head are 5.6 long, going left and down from the tip.
    const double half = size * 0.36;
    p.setPen(QPen(color, size * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF tip(centre.x() + half, centre.y() - half);
    p.drawLine(QPointF(centre.x() - half, centre.y() + half), tip);
    p.drawPolyline(QList<QPointF>{{tip.x() - half * 1.3, tip.y()}, tip, {tip.x(), tip.y() + half * 1.3}});
}

QFont hand(double size) {
    // Unlike title(), this has no system fallback of its own: when the family is not found, the
    // plain name is passed on and Qt's font matching picks a substitute.
    QFont font(familyOf(QStringLiteral("Caveat")).value_or(QStringLiteral("Caveat")));
    font.setWeight(QFont::DemiBold);
    return Theme::sized(font, size);
}

}  // namespace StudioLook

// ---- Icons ------------------------------------------------------------------------------------------------

std::optional<QImage> Studio::icon(const std::string& id) {
    const QString name = QStringLiteral("studio-%1.png").arg(QString::fromStdString(id));
    // The first path that exists decides. An image there that cannot be decoded gives none,
    // without a try at the second path.
    for (const QString& path : {":/" + name, ":/Studio/" + name}) {
        if (!QFile::exists(path)) continue;
        QImage image(path);
        if (image.isNull()) return std::nullopt;
        return image;
    }
    return std::nullopt;
}

StudioIcon::Placement StudioIcon::placement(const std::string& kicker, double size) {
    if (kicker.starts_with("Mac")) {
        // Enlarges the picture so that its middle 824 of 1024 parts fill the frame. For a frame of
        // 52 the side is about 64.6 and the inset about -6.3, so it reaches past the frame on
        // every side and is not clipped.
        const double side = size * 1024 / 824;
        const double inset = (size - side) / 2;
        return {QRectF(inset, inset, side, side), std::nullopt};
    }
    // Other pictures fill the frame and get rounded corners, 11.7 for a frame of 52.
    return {QRectF(0, 0, size, size), 0.225 * size};
}

void StudioIcon::paint(QPainter& painter, const StudioList::Product& product, const QRectF& frame) {
    const auto image = Studio::icon(product.id);
    // A product without a picture leaves the frame empty; the rest of the card is still drawn.
    if (!image) return;
    // Computed from the width alone, so the frame is expected to be square. The result is relative
    // to the frame's corner, hence the translation below.
    const Placement place = placement(product.kicker, frame.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(frame.topLeft());
    if (place.cornerRadius) {
        QPainterPath clip;
        clip.addRoundedRect(place.image, *place.cornerRadius, *place.cornerRadius);
        // Intersecting keeps a clip the caller has already set.
        painter.setClipPath(clip, Qt::IntersectClip);
    }
    painter.drawImage(place.image, *image);
    painter.restore();
}

// ---- Entrance ---------------------------------------------------------------------------------------------

double Arrive::duration() const {
    static const double settling = spring.settlingSeconds();
    return reduceMotion ? 0.3 : settling;
}

Arrive::State Arrive::at(std::optional<double> sinceShown) const {
    // The state before the start: invisible and displaced by `rise`, or in place when motion is
    // reduced, where the entrance is a plain fade.
    const State hidden{0, reduceMotion ? 0 : rise};
    if (!sinceShown) return hidden;
    const double t = *sinceShown - startsAfter();
    if (t <= 0) return hidden;
    // A fade of 0.3 seconds without movement; the min holds it at fully visible from then on.
    if (reduceMotion) return {motion::easeOut().valueForProgress(std::min(t / 0.3, 1.0)), 0};
    // Once the spring has settled, progress is set to exactly 1, so no small remainder of the
    // offset stays behind.
    const double progress = t >= duration() ? 1.0 : spring.at(t);
    // Opacity is clamped, but the offset is not: a progress of 1.05 moves the item past its
    // resting place by 5 % of `rise`.
    return {std::clamp(progress, 0.0, 1.0), rise * (1 - progress)};
}

// ---- Mark -------------------------------------------------------------------------------------------------

StudioMark::StudioMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize StudioMark::sizeHint() const {
    // Rounded up so that a fractional size is not cut off: 20.5 gives a side of 21.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void StudioMark::paint(QPainter& p, double width, double height) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Turns the mark 6 degrees anticlockwise about the centre of the given area. This comes before
    // the scaling, as the centre is given in the caller's units.
    p.translate(width / 2, height / 2);
    p.rotate(-6);
    p.translate(-width / 2, -height / 2);
    // From here on the drawing uses a grid 64 units wide, scaled by the width in both directions,
    // so the mark keeps its proportions.
    const double u = width / 64;
    p.scale(u, u);

    QPainterPath face;
    face.addRoundedRect(QRectF(8, 12, 48, 40), 12, 12);
    // Runs from the top of the face, at 12, to its bottom, at 52.
    QLinearGradient fill(QPointF(0, 12), QPointF(0, 52));
    fill.setColorAt(0, StudioLook::amberLight());
    fill.setColorAt(1, StudioLook::amber());
    p.fillPath(face, fill);

    p.setPen(Qt::NoPen);
    // The left edges of the eyes. At 8.4 wide their centres are at 24 and 40, equally far from the
    // middle of the grid at 32.
    for (const double x : {19.8, 35.8}) {
        p.setBrush(StudioLook::deep());
        p.drawEllipse(QRectF(x, 25.8, 8.4, 8.4));
        p.setBrush(StudioLook::glint());
        p.drawEllipse(QRectF(x + 4.3, 27.3, 2.6, 2.6));
    }

    QPainterPath smile;
    smile.moveTo(27, 40.5);
    // The control point at 44.5 pulls the curve down to 42.5 in the middle, half of the way to it.
    smile.quadTo(32, 44.5, 37, 40.5);
    QPen pen(StudioLook::deep(), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(smile);
    p.restore();
}

void StudioMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, width(), height());
}

// ---- Grain ------------------------------------------------------------------------------------------------

const QImage& Grain::tile() {
    // Made on first use and then kept. The fixed seed gives the same grain in every run.
    static const QImage image = [] {
        constexpr int side = 160;
        QImage tile(side, side, QImage::Format_Grayscale8);
        std::uint64_t state = 24301;
        for (int y = 0; y < side; ++y) {
            uchar* row = tile.scanLine(y);
            for (int x = 0; x < side; ++x) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;  // wraps modulo 2^64
                // Takes the highest byte, because the low bits of a generator that wraps modulo a
                // power of two repeat after few steps and would show as a pattern.
                row[x] = static_cast<uchar>(state >> 56);
            }
        }
        return tile;
    }();
    return image;
}

void Grain::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    // Scales the opacity the caller has set, so grain on a fading surface fades with it.
    painter.setOpacity(painter.opacity() * 0.07);
    // Overlay leaves mid grey almost without effect, lightens with brighter values and darkens
    // with darker ones, so the grain adds texture without an even veil.
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    QBrush brush(tile());
    // At half scale the 160 pixel tile covers 80 units. The pattern starts at the painter's origin
    // and not at the rectangle's corner, so neighbouring areas filled under the same transform
    // join up.
    brush.setTransform(QTransform::fromScale(0.5, 0.5));
    painter.fillRect(rect, brush);
    painter.restore();
}

// ---- Card -------------------------------------------------------------------------------------------------

struct StudioCard::Shadows {
    QSize card;  // the card size these were made for
    SoftShadow restCard, hoverCard, restIcon, hoverIcon;
};

struct StudioCard::Texts {
    CardText name, subtitle, kicker;
    double natural;  // the widest of the three on one line
};

const StudioCard::Texts& StudioCard::texts() const {
    // Built once per card. The fonts are looked up at that moment, so a face registered later does
    // not reach this card's texts.
    if (texts_ == nullptr) {
        QFont name = StudioLook::title(19);
        name.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
        QFont kicker = Theme::monospaced(9.5, QFont::Medium);
        kicker.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        auto texts = std::make_shared<Texts>(Texts{
            {QString::fromStdString(product_.name), name},
            {QString::fromStdString(product_.subtitle), Theme::system(13.5)},
            {QString::fromStdString(product_.kicker).toUpper(), kicker},
            0,
        });
        // Filled in afterwards, since measuring needs each text together with its finished font.
        texts->natural =
            std::max({naturalWidth(texts->name), naturalWidth(texts->subtitle), naturalWidth(texts->kicker)});
        texts_ = texts;
    }
    return *texts_;
}

// The text column in a card `cardWidth` wide: its natural width, at most what the row leaves it.
const StudioCard::Column& StudioCard::column(double cardWidth) const {
    // Holds the result for one width, the last asked for; laying out three texts again at every
    // paint would be wasted work.
    if (column_.forWidth != cardWidth) {
        const Texts& t = texts();
        // Icon, text, spacer and arrow stand in a row with three gaps between them, which leaves
        // the card's width less 180: 308 in a card of 488.
        const double room = cardWidth - 2 * kPadX - kIcon - kArrow - 3 * kGap - kMinSpacer;
        // At least 1, so that a very narrow card does not hand a zero or negative width to the
        // line layout.
        const double width = std::max(1.0, std::min(t.natural, room));
        // The 4 and the 4 + 2 between the texts appear again in paintCard(); they must stay equal
        // there, or the column is no longer centred.
        const double height =
            layOut(t.name, width) + 4 + layOut(t.subtitle, width) + 4 + 2 + layOut(t.kicker, width);
        column_ = {cardWidth, width, height};
    }
    return column_;
}

StudioCard::StudioCard(StudioList::Product product, QWidget* parent)
    : QAbstractButton(parent), product_(std::move(product)) {
    setText(QString::fromStdString(product_.name));
    setAccessibleName(QString::fromStdString(product_.name + ": " + product_.subtitle));
    setAccessibleDescription(QStringLiteral("Opens its page in your browser"));
    // Move events are needed without a pressed button, because hovering depends on where inside
    // the widget the pointer is.
    setMouseTracking(true);
    // Reached with the Tab key but not focused by a click, so clicking does not bring up the focus
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    for (QVariantAnimation* animation : {&hoverAnimation_, &pressAnimation_}) {
        // The animations deliver a linear fraction from 0 to 1; animate() turns it into spring
        // time.
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
    }
    connect(this, &QAbstractButton::pressed, this, &StudioCard::followPress);
    connect(this, &QAbstractButton::released, this, &StudioCard::followPress);
    // `clicked` covers activation from the keyboard as well as the mouse.
    connect(this, &QAbstractButton::clicked, this,
            [this] { workspace::openWebPage(QUrl(QString::fromStdString(product_.site))); });
}

QColor StudioCard::accent() const {
    if (const auto hex = product_.accentHex()) return QColor::fromRgb(0xFF000000u | *hex);
    return StudioLook::amber();
}

int StudioCard::cardHeight(int width) const {
    // The tallest of icon, arrow and text decides. With texts 40 high the icon wins, and 52 + 2 *
    // 16 gives 84.
    return static_cast<int>(std::ceil(std::max({kIcon, kArrow, column(width).height}) + 2 * kPadY));
}

QSize StudioCard::sizeHint() const {
    constexpr int width = 488;
    return {width + 2 * margin, cardHeight(width) + 2 * margin};
}

QTransform StudioCard::placement() const {
    const QRectF rest = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const bool moving = motion::animate();
    // The hover value is not clamped here, so a spring's overshoot shows as movement; the painting
    // code clamps it for opacities and colours.
    const double lift = moving ? -2 * hover_ : 0;
    const double scale = lerp(1, PressStyle{!moving}.scale(true), press_);
    QTransform transform;
    // Qt applies the last call to a point first: the centre goes to the origin, the card is
    // scaled, then put back with the lift added. So it shrinks about its centre and the lift
    // itself is not scaled.
    transform.translate(rest.center().x(), rest.center().y() + lift);
    transform.scale(scale, scale);
    transform.translate(-rest.center().x(), -rest.center().y());
    return transform;
}

QRectF StudioCard::cardRect() const {
    return placement().mapRect(QRectF(rect()).adjusted(margin, margin, -margin, -margin));
}

// Only the rounded card takes clicks, as currently lifted and scaled; the margin around it and the
// cut corners do not.
bool StudioCard::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(cardRect(), kRadius, kRadius);
    return shape.contains(QPointF(pos));
}

void StudioCard::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
    updateParent();
}

void StudioCard::updateParent() {
    // The outer shadow lies in the parent's area beyond this widget, so the widget's own update
    // would leave old shadow there. The region reaches further down because the shadow is offset
    // by up to 14.
    if (QWidget* parent = parentWidget()) parent->update(geometry().adjusted(-40, -40, 40, 50));
}

void StudioCard::animate(QVariantAnimation& animation, double& value, double target,
                         const motion::Spring& spring) {
    animation.stop();
    // Drops the connection of the previous run; otherwise both lambdas would write the same value,
    // each towards its own target.
    animation.disconnect(this);
    // Starts from wherever the value stands, so a card left halfway through its hover turns back
    // without a jump.
    const double from = value;
    const double settling = spring.settlingSeconds();
    animation.setDuration(static_cast<int>(std::ceil(settling * 1000)));
    connect(&animation, &QVariantAnimation::valueChanged, this,
            [this, &value, from, target, spring, settling](const QVariant& fraction) {
                const double f = fraction.toDouble();
                // `fraction` times the settling time gives seconds for the spring. The last step
                // sets the target exactly, as the spring is merely close to it by then. `value` is
                // held by reference and must live as long as the connection; the callers pass
                // members of the card.
                value = f >= 1 ? target : lerp(from, target, spring.at(f * settling));
                update();
                updateParent();
            });
    animation.start();
}

void StudioCard::setHovering(bool hovering) {
    // Mouse moves arrive in quick succession; without this check each would restart the spring.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    if (hovering)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    animate(hoverAnimation_, hover_, hovering ? 1 : 0, kHoverSpring);
}

void StudioCard::followPress() {
    const double target = isDown() ? 1 : 0;
    // Several events can report the same state, such as a move after `pressed`; a repeat must not
    // restart the animation.
    if (target == pressTarget_) return;
    pressTarget_ = target;
    animate(pressAnimation_, press_, target, PressStyle::spring);
}

void StudioCard::enterEvent(QEnterEvent* event) {
    // The pointer may enter through the transparent margin, which does not count as hovering.
    setHovering(hitButton(event->position().toPoint()));
    QAbstractButton::enterEvent(event);
}

void StudioCard::mouseMoveEvent(QMouseEvent* event) {
    setHovering(hitButton(event->position().toPoint()));
    QAbstractButton::mouseMoveEvent(event);
    // Comes after the base class, which changes the down state when a held pointer leaves or
    // re-enters the card's shape.
    followPress();
}

void StudioCard::leaveEvent(QEvent* event) {
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void StudioCard::paintShadow(QPainter& p) const {
    // The images are made by paintCard(), so before the card's first visible paint there is no
    // shadow to draw.
    if (shadows_ == nullptr || opacity_ <= 0) return;
    const double h = std::clamp(hover_, 0.0, 1.0);
    const QRectF rest = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    p.save();
    // Goes from the parent's coordinates to the card's own, then adds the same lift and scale as
    // the card, so the two move as one.
    p.translate(pos());
    p.setTransform(placement(), true);
    const double offset = lerp(8, 14, h);
    // Halfway through a hover, the rest shadow has 0.16, the hover shadow 0.25 and the offset is
    // 11.
    for (const auto& [shadow, opacity] :
         {std::pair{&shadows_->restCard, 0.32 * (1 - h)}, std::pair{&shadows_->hoverCard, 0.5 * h}}) {
        if (opacity <= 0) continue;
        p.setOpacity(opacity * opacity_);
        p.drawImage(QPointF(rest.left() - shadow->pad, rest.top() - shadow->pad + offset), shadow->image);
    }
    p.restore();
}

void StudioCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (opacity_ <= 0) return;
    if (opacity_ >= 1) {
        paintCard(p);
        return;
    }
    // The card fades as one picture, not layer by layer.
    QImage layer(size() * devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    // The layer has the screen's pixel density, so a fading card is as sharp as one painted
    // directly.
    layer.setDevicePixelRatio(devicePixelRatio());
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        paintCard(lp);
    }
    p.setOpacity(opacity_);
    p.drawImage(0, 0, layer);
}

void StudioCard::paintCard(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF rest = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    const double h = std::clamp(hover_, 0.0, 1.0);
    const QColor accent = this->accent();
    const QRectF iconFrame(rest.left() + kPadX, rest.center().y() - kIcon / 2, kIcon, kIcon);

    // Checked against the size without lift and scale, so an animation does not cause new blurs.
    if (shadows_ == nullptr || shadows_->card != rest.size().toSize()) {
        auto shadows = std::make_shared<Shadows>();
        shadows->card = rest.size().toSize();
        QImage card(shadows->card, QImage::Format_Alpha8);
        card.fill(0);
        {
            QPainter cp(&card);
            cp.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(QPointF(0, 0), rest.size()), kRadius, kRadius);
            cp.fillPath(shape, Qt::black);
        }
        shadows->restCard = SoftShadow::of(card, 12, Qt::black);
        shadows->hoverCard = SoftShadow::of(card, 22, Qt::black);
        // Twice the icon's size with the icon in the middle, which leaves 26 on each side. A
        // product without a picture leaves this transparent and so gets no glow.
        QImage icon(QSize(static_cast<int>(kIcon), static_cast<int>(kIcon)) * 2,
                    QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        {
            // The icon's own shape, with room for a Mac icon that reaches past its frame.
            QPainter ip(&icon);
            StudioIcon::paint(ip, product_, QRectF(kIcon / 2, kIcon / 2, kIcon, kIcon));
        }
        shadows->restIcon = SoftShadow::of(icon.convertToFormat(QImage::Format_Alpha8), 12, accent);
        shadows->hoverIcon = SoftShadow::of(icon.convertToFormat(QImage::Format_Alpha8), 18, accent);
        shadows_ = shadows;
    }

    // Set after the images are made: they are in resting coordinates, and so is all the drawing
    // below, which then moves together.
    p.setTransform(placement(), true);
    QPainterPath shape;
    shape.addRoundedRect(rest, kRadius, kRadius);

    // Background: panel, the accent's tint from the leading edge, a top sheen, the border.
    p.fillPath(shape, withOpacity(StudioLook::panel(), 0.78));
    // The tint ends at 55 % of the width, and hovering doubles its strength at the left edge from
    // 0.08 to 0.16.
    QLinearGradient tint(QPointF(rest.left(), rest.center().y()),
                         QPointF(rest.left() + 0.55 * rest.width(), rest.center().y()));
    tint.setColorAt(0, withOpacity(accent, lerp(0.08, 0.16, h)));
    tint.setColorAt(1, withOpacity(accent, 0));
    p.fillPath(shape, tint);
    const QPainterPath edge = roundedInside(rest, kRadius, 1);
    QLinearGradient sheen(rest.topLeft(), QPointF(rest.left(), rest.center().y()));
    sheen.setColorAt(0, rgb(0xFFFFFF, 0.08));
    sheen.setColorAt(1, rgb(0xFFFFFF, 0));
    p.strokePath(edge, QPen(QBrush(sheen), 1));
    p.strokePath(edge, QPen(mix(StudioLook::hairline(), withOpacity(accent, 0.45), h), 1));
    // The ring lies 3 outside the card, and its radius grows by the same 3 so that its corners
    // stay parallel to the card's.
    if (hasFocus())
        p.strokePath(roundedInside(rest.adjusted(-3, -3, 3, 3), kRadius + 3, 2),
                     QPen(withOpacity(accent, 0.7), 2));

    // The icon on its glow.
    const QPointF iconOrigin = iconFrame.topLeft() - QPointF(kIcon / 2, kIcon / 2);
    for (const auto& [shadow, opacity] :
         {std::pair{&shadows_->restIcon, 0.32 * (1 - h)}, std::pair{&shadows_->hoverIcon, 0.6 * h}}) {
        if (opacity <= 0) continue;
        // The card's own opacity is left out here, unlike in paintShadow(), because paintEvent()
        // applies it to the finished picture.
        p.setOpacity(opacity);
        p.drawImage(iconOrigin + QPointF(-shadow->pad, -shadow->pad + 6), shadow->image);
    }
    // Without this the icon and all that follows would keep the opacity of the last glow drawn.
    p.setOpacity(1);
    StudioIcon::paint(p, product_, iconFrame);

    // The text column, centred on the row.
    const Texts& t = texts();
    const Column& column = this->column(rest.width());
    const double x = iconFrame.right() + kGap;
    double y = rest.center().y() - column.height / 2;
    p.setPen(StudioLook::text());
    // layOut() returns the height it used, so a name that wraps to two lines pushes the texts
    // below it down.
    y += layOut(t.name, column.width, &p, QPointF(x, y)) + 4;
    p.setPen(StudioLook::text2());
    y += layOut(t.subtitle, column.width, &p, QPointF(x, y)) + 4 + 2;
    p.setPen(StudioLook::text3());
    layOut(t.kicker, column.width, &p, QPointF(x, y));

    // The arrow in its circle.
    const QRectF circle(rest.right() - kPadX - kArrow, rest.center().y() - kArrow / 2, kArrow, kArrow);
    p.setPen(Qt::NoPen);
    // Invisible at rest and solid at full hover, where the arrow turns dark to stand out against
    // the accent.
    p.setBrush(withOpacity(accent, h));
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(mix(StudioLook::hairlineStrong(), accent, h), 1));
    // Inset by half the pen's width, so the line stays within the circle.
    p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    const double shift = motion::animate() ? 1.5 * hover_ : 0;
    // The shift is to the right and up, the way the arrow points, and stays at 0 when motion is
    // off.
    StudioLook::paintArrow(p, circle.center() + QPointF(shift, -shift), 12,
                           mix(StudioLook::text2(), StudioLook::deep(), h));
}

}  // namespace ostrelle
