/*
 * Picks a style for a verdict and paints the mark standing on the bottom edge of its slot. `paint`
 * first asks `narrowBars`, which describes a mark less than 1 wide as one or two plain rectangles;
 * those are filled and the work ends there. A count of 0 sends it on to the rounded shape, scaled
 * through the painter, with the ring added when selected. Both ways scale from the bottom edge, so
 * they agree on where a mark stands.
 */
#include "app/ui/marks/Mark.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/look/Controls.h"

namespace ostrelle {

MarkStyle markStyle(VerdictID verdict) {
    switch (verdict) {
        case VerdictID::native:
            return MarkStyle::quiet;
        case VerdictID::partsStop:
            return MarkStyle::split;
        case VerdictID::wontOpen:
        case VerdictID::addOnStops:
        case VerdictID::game:
            return MarkStyle::tall;
        case VerdictID::alreadyDead:
            return MarkStyle::outline;
        case VerdictID::cantTell:
            return MarkStyle::unread;
    }
    // Reached only by a value outside the enumeration, which is then shown as unread.
    return MarkStyle::unread;
}

bool isTall(MarkStyle style) {
    return style == MarkStyle::tall || style == MarkStyle::split || style == MarkStyle::outline;
}

// The slot's top plays no part: with its bottom at 100 and a `height()` of 40, the mark runs from
// 60 to 100, even if the slot is lower than that.
QRectF Mark::rect(const QRectF& slot) const {
    return QRectF(slot.left(), slot.bottom() - height(), slot.width(), height());
}

// The ring reaches 3 points past the mark on each side, below the slot's bottom edge too, so the
// caller needs room there.
QRectF Mark::ringRect(const QRectF& mark) {
    return mark.adjusted(-3, -3, 3, 3);
}

// Returns how many entries of `bars` were filled; the rest are left as they were. 0 means there is
// nothing to draw or the mark needs the full shape. A selected mark gets 0 at any width, because
// its ring is drawn only in `paint`.
int Mark::narrowBars(const QRectF& slot, Look look, double scale, MarkBar (&bars)[2]) const {
    const QRectF frame = rect(slot);
    if (frame.width() <= 0 || frame.height() <= 0 || frame.width() >= 1 || selected) return 0;
    // A plain rectangle in the mark's colour (for an outline, its stroke colour), at the scaled height.
    const double height = frame.height() * scale;
    // A height of 40 at scale 0.5 gives a bar of 20 on the same bottom edge; a split mark then
    // divides it 10 and 10.
    const QRectF bar(frame.left(), slot.bottom() - height, frame.width(), height);
    switch (style) {
        case MarkStyle::quiet:
        case MarkStyle::unread:
            bars[0] = {bar, Theme::quietMark.resolve(look)};
            return 1;
        case MarkStyle::tall:
            bars[0] = {bar, Theme::saffron.resolve(look)};
            return 1;
        case MarkStyle::split:
            bars[0] = {QRectF(bar.left(), bar.top(), bar.width(), height / 2), Theme::quietMark.resolve(look)};
            bars[1] = {QRectF(bar.left(), bar.top() + height / 2, bar.width(), height / 2),
                       Theme::saffron.resolve(look)};
            return 2;
        case MarkStyle::outline:
            bars[0] = {bar, Theme::text2.resolve(look)};
            return 1;
    }
    return 0;
}

void Mark::paint(QPainter& painter, const QRectF& slot, Look look, double scale) const {
    const QRectF frame = rect(slot);
    if (frame.width() <= 0 || frame.height() <= 0) return;
    MarkBar bars[2];
    if (const int count = narrowBars(slot, look, scale, bars); count > 0) {
        for (int i = 0; i < count; ++i) painter.fillRect(bars[i].rect, bars[i].color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Scale about the bottom edge only; strokes scale with the shape.
    painter.translate(0, slot.bottom());
    // Between the two translations a point keeps its share of the distance to the bottom: with the
    // bottom at 100 and scale 0.5, a top at 60 lands at 80.
    painter.scale(1, scale);
    painter.translate(0, -slot.bottom());

    QPainterPath shape;
    shape.addRoundedRect(frame, 2, 2);
    switch (style) {
        case MarkStyle::quiet:
            painter.fillPath(shape, Theme::quietMark.resolve(look));
            break;
        case MarkStyle::tall:
            painter.fillPath(shape, Theme::saffron.resolve(look));
            break;
        case MarkStyle::split: {
            painter.save();
            // The clip rounds the outer corners while the halves meet in a straight edge. It is
            // undone before the ring is drawn, as the ring lies outside the shape and would be cut
            // away.
            painter.setClipPath(shape, Qt::IntersectClip);
            const double half = frame.height() / 2;
            painter.fillRect(QRectF(frame.left(), frame.top(), frame.width(), half),
                             Theme::quietMark.resolve(look));
            painter.fillRect(QRectF(frame.left(), frame.top() + half, frame.width(), frame.height() - half),
                             Theme::saffron.resolve(look));
            painter.restore();
            break;
        }
        case MarkStyle::outline: {
            painter.setPen(QPen(Theme::text2.resolve(look), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The last argument repeats the pen's width, here and in the two calls below, so
            // change both together.
            painter.drawPath(roundedInside(frame, 2, 1.5));
            break;
        }
        case MarkStyle::unread: {
            QPen pen(Theme::quietMark.resolve(look), 1);
            pen.setCapStyle(Qt::FlatCap);
            pen.setDashPattern({2, 2});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(roundedInside(frame, 2, 1));
            break;
        }
    }

    // Still under the scale, so the ring is squeezed in height along with the mark.
    if (selected) {
        painter.setPen(QPen(Theme::forest.resolve(look), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedInside(ringRect(frame), 3, 2));
    }
    painter.restore();
}

}  // namespace ostrelle
