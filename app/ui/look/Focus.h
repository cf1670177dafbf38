// Keyboard focus and deliberate acts on the controls: the focus ring that follows the focused control of the
// active window, in the accent colour of the look (thicker in high contrast); Tab in the reading order of
// what a window shows; Return that presses the focused button; and the wheel guard that keeps a value
// control from changing under a wheel that is only scrolling the page.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QAbstractButton;

#include "app/ui/look/Appearance.h"

namespace ostrelle {

// How a control's ring sits: `radius` of the control's own corners, and `offset` from the control's edge to
// the ring's outer edge (outside when positive; inside, over the control's own content, when negative, for
// rows that reach the edges of what holds them).
struct FocusRingShape {
    double radius = 6;
    double offset = 3;
    double sideOffset = -1;  // at the left and the right; below zero: `offset`
};

// Gives a control its ring's shape; a control without one gets the default.
void setFocusRingShape(QWidget* control, FocusRingShape shape);
FocusRingShape focusRingShape(const QWidget* control);

// The focus ring of the whole program. It lays one overlay over the focused control, transparent to the mouse
// and left out of the accessible tree: in the nearest widget around the control that holds the whole ring
// (so it is drawn above the control's own children and beyond its edges), and never outside the page a scroll
// area scrolls, so that it scrolls with the control. It draws for buttons, pop-ups, text fields and
// selectable text while their window is active; list views draw focus on their own rows. A control that gets
// the keys is scrolled into view.
class FocusRing : public QObject {
    Q_OBJECT
  public:
    // Starts following the focus for the whole program; later calls do nothing.
    static void install();
    // The ring, once installed.
    static FocusRing* instance();

    // The control the ring is drawn around now, if any.
    QWidget* target() const { return target_; }
    // The overlay that draws it, while it is drawn.
    QWidget* overlay() const;
    // Whether a control of this kind is drawn with the ring when it has the focus.
    static bool ringed(const QWidget* control);
    // The ring's stroke: 2 pixels, 3 in high contrast.
    static double strokeWidth(Look look);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FocusRing();
    void follow(QWidget* now);
    void place();

    // The widget the ring is drawn in for the target, and the ring's rectangle there.
    QWidget* host(QRect& ring) const;
    void watch(const std::vector<QWidget*>& widgets);

    QPointer<QWidget> target_;
    QPointer<QWidget> lastKeys_;  // the last control that had the keys, in any window
    QPointer<QWidget> overlay_;
    std::vector<QPointer<QWidget>> watched_;  // the target and the widgets between it and the ring's host
};

// Makes wheel turns over a value control (a pop-up, a slider, a spin box) never change it, with the keys or
// without: the turn goes on to what holds the control, so the page scrolls. The control no longer takes the
// focus from the wheel itself. Its value changes only by a deliberate act: a click, the keys, a menu.
void guardWheel(QWidget* control);

// Makes Return (and Enter) press a button that has the keys, as Space does.
void pressOnReturn(QAbstractButton* button);

// MARK: reading order

// The controls inside `root` that Tab stops at, in reading order: the widgets at each level taken row by row
// (those whose heights overlap stand in one row), left to right within a row, each followed by what it holds.
// Hidden and disabled widgets, and those without Tab focus, are not stops.
std::vector<QWidget*> tabStops(QWidget* root);
// Moves the keys from the focused control to the next (or previous) stop inside `root`, wrapping around,
// and scrolls the scroll areas around it to show it. False when `root` has no stops. Roots call it from
// their focusNextPrevChild.
bool focusInReadingOrder(QWidget* root, bool next);

}  // namespace ostrelle
