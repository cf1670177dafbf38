// The mark: the one small picture of a verdict, a narrow rounded bar whose height, fill and outline say what
// happens to an app or add-on after macOS 27. The style of every verdict is fixed; the roll lines marks up.
#pragma once

#include <QColor>
#include <QRectF>

#include "app/ui/look/Theme.h"
#include "engine/Verdict.h"

class QPainter;

namespace ostrelle {

enum class MarkStyle { quiet, tall, split, outline, unread };

// The style of a verdict, the same wherever a mark is drawn.
MarkStyle markStyle(VerdictID verdict);
// Whether a style uses the tall height (tall, split, outline) rather than the short one (quiet, unread).
bool isTall(MarkStyle style);

// A plain bar that stands for a mark too narrow to show its shape.
struct MarkBar {
    QRectF rect;
    QColor color;
};

struct Mark {
    MarkStyle style = MarkStyle::quiet;
    double shortHeight = 0;  // height of quiet and unread marks
    double tallHeight = 0;   // height of tall, split and outline marks
    bool selected = false;   // draws the selection ring

    double height() const { return isTall(style) ? tallHeight : shortHeight; }
    // The mark's own rectangle in a slot: the slot's width, `height()` high, standing on the slot's bottom.
    QRectF rect(const QRectF& slot) const;
    // The selection ring's rectangle around a mark's rectangle: 3 points beyond it on every side.
    static QRectF ringRect(const QRectF& mark);

    // Draws the mark standing on the bottom of `slot`, scaled vertically about that bottom by `scale`.
    void paint(QPainter& painter, const QRectF& slot, Look look, double scale = 1.0) const;
    // Narrower than a point (and not selected), a mark is drawn as plain bars: its rounding and edges
    // could not be seen. Writes those bars (at most two) and gives how many; none for a mark drawn as a
    // shape or an empty one.
    int narrowBars(const QRectF& slot, Look look, double scale, MarkBar (&bars)[2]) const;

    bool operator==(const Mark&) const = default;
};

}  // namespace ostrelle
