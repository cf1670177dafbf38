// The pieces of the studio window, which has a look of its own: its palette and display font, the product
// card with its icon, the press feedback, the entrance timing, the studio's drawn mark and the film of grain
// over the window's ground. Nothing here touches the model; a card only opens its product's page.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/look/Motion.h"
#include "engine/StudioList.h"

class QPainter;

namespace ostrelle {

// The studio's palette, in sRGB; opaque unless noted.
namespace StudioLook {
QColor ground();          // #0B1F24, the window's ground
QColor deep();            // #061317, the mark's eyes and smile, the arrow of a hovered card
QColor panel();           // #102A30, card fill (drawn at 0.78)
QColor amber();           // #FFB547, the studio's accent
QColor amberLight();      // #FFD898
QColor coral();           // #FF7A6B
QColor tealLight();       // #285A64, the second glow
QColor text();            // #EEF8F7
QColor text2();           // #A9CFD1
QColor text3();           // #5E9AA2, small headings, kickers, notes
QColor hairline();        // #A9CFD1 at 0.14
QColor hairlineStrong();  // #A9CFD1 at 0.26
QColor glint();           // #FFF1D9, the glints in the mark's eyes

// The studio's display face, Bricolage Grotesque semibold, at `size` pixels; the system font, semibold, when
// the face is not registered.
QFont title(double size);
// The studio's hand, Caveat semibold, at `size` pixels; the platform's stand-in when it is not registered.
QFont hand(double size);

// The arrow pointing up and to the right that marks a link, about `size` pixels across its box.
void paintArrow(QPainter& painter, const QPointF& centre, double size, const QColor& color);
}  // namespace StudioLook

namespace Studio {
// A product's icon: the resource "studio-<id>.png" at the top of the resources, else in "Studio"; none when
// neither exists or it cannot be read. Loaded afresh on every call.
std::optional<QImage> icon(const std::string& id);
}  // namespace Studio

// How a product's icon sits in a square frame of `size`.
struct StudioIcon {
    struct Placement {
        QRectF image;                        // where the image is drawn, relative to the frame's corner
        std::optional<double> cornerRadius;  // the rounded clip; none draws the image unclipped
    };
    // A kicker that begins with "Mac" (in that case) marks a Mac application icon, whose visible shape fills
    // 824 of its 1024 units: the image is enlarged so that shape is `size` wide, centred and unclipped. Any
    // other icon fills the frame, clipped to a rounded square of radius 0.225 × size.
    static Placement placement(const std::string& kicker, double size);

    // Draws the product's icon in the frame; nothing when it has none.
    static void paint(QPainter& painter, const StudioList::Product& product, const QRectF& frame);
};

// The scale of a pressed button's label: 0.985 while pressed, 1 otherwise or with reduced motion.
struct PressStyle {
    bool reduceMotion = false;
    static constexpr motion::Spring spring{0.25, 0.7};
    double scale(bool pressed) const { return pressed && !reduceMotion ? 0.985 : 1.0; }
};

// The entrance of one element of the studio window: it fades in and rises `rise` pixels into place once
// the window is shown, on a spring that starts after `delay` seconds; with reduced motion it only fades, on
// a 0.3-second ease-out that starts after half the delay.
struct Arrive {
    double delay = 0;
    double rise = 0;
    bool reduceMotion = false;

    static constexpr motion::Spring spring{0.6, 0.86};

    struct State {
        double opacity;
        double offset;  // downwards, in pixels
    };
    double startsAfter() const { return reduceMotion ? delay / 2 : delay; }
    double duration() const;
    double endsAfter() const { return startsAfter() + duration(); }
    // The state `sinceShown` seconds after the window was shown; none means not shown yet.
    State at(std::optional<double> sinceShown) const;
};

// The studio's mark: a tilted amber face with two eyes and a smile, drawn on a 64-unit square.
class StudioMark : public QWidget {
    Q_OBJECT
  public:
    explicit StudioMark(double size, QWidget* parent = nullptr);

    // Draws the mark into a `width` × `height` box at the painter's origin; the width sets the unit.
    static void paint(QPainter& painter, double width, double height);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double size_;
};

// A soft shadow of a shape: its alpha blurred by a shadow radius and tinted, with `pad` pixels of room on
// every side (draw it `pad` pixels up and left of the shape, plus the shadow's offset).
struct SoftShadow {
    QImage image;
    int pad = 0;
    static SoftShadow of(const QImage& shape, double radius, const QColor& color);
};

// The film of noise over the studio's ground.
namespace Grain {
// 160 × 160 grey pixels from a fixed linear congruential sequence; the same on every run.
const QImage& tile();
// Lays the tile over `rect` at half scale (repeating every 80 pixels), at 0.07 in overlay mode.
void paint(QPainter& painter, const QRectF& rect);
}  // namespace Grain

// One product's card: icon, name, subtitle and kicker, and an arrow in a circle. Hovering tints it with the
// product's accent and, unless motion is reduced, lifts it; clicking opens the product's page.
//
// The widget is larger than the card by `margin` on every side, so the lift and the icon's glow stay within
// it. The card's own shadow reaches further than that; the parent draws it under the card with
// `paintShadow`, before the card itself is drawn.
class StudioCard : public QAbstractButton {
    Q_OBJECT
  public:
    explicit StudioCard(StudioList::Product product, QWidget* parent = nullptr);

    static constexpr int margin = 4;

    const StudioList::Product& product() const { return product_; }
    // The product's accent, else the studio's amber.
    QColor accent() const;
    bool hovering() const { return hovering_; }
    // How far the hover look has come: 0 at rest, 1 hovered (the spring briefly passes either end).
    double hoverProgress() const { return hover_; }

    // The card's height for a card `width` wide (without the margin).
    int cardHeight(int width) const;
    // The card's rounded rectangle, in the widget's coordinates, as drawn now.
    QRectF cardRect() const;

    // The entrance opacity, set by the window.
    void setOpacity(double opacity);
    double opacity() const { return opacity_; }

    // Draws the card's shadow; `painter` paints the parent, in its coordinates.
    void paintShadow(QPainter& painter) const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void setHovering(bool hovering);
    void animate(QVariantAnimation& animation, double& value, double target, const motion::Spring& spring);
    void followPress();
    // Lift, press scale: the transform from the card's resting place to where it is drawn.
    QTransform placement() const;
    void paintCard(QPainter& painter) const;
    void updateParent();

    // The texts with their fonts, made on first use; the text column laid out for the last width asked.
    struct Texts;
    struct Column {
        double forWidth = -1;
        double width = 0;
        double height = 0;
    };
    const Texts& texts() const;
    const Column& column(double cardWidth) const;

    StudioList::Product product_;
    bool hovering_ = false;
    double hover_ = 0;
    double press_ = 0;
    double pressTarget_ = 0;
    double opacity_ = 1;
    QVariantAnimation hoverAnimation_;
    QVariantAnimation pressAnimation_;
    struct Shadows;
    mutable std::shared_ptr<Shadows> shadows_;  // blurred shapes, made for the current size on first use
    mutable std::shared_ptr<const Texts> texts_;
    mutable Column column_;
};

}  // namespace ostrelle
