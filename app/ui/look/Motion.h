// The easing curves the views animate with, and whether to animate at all.
#pragma once

#include <QEasingCurve>

namespace ostrelle::motion {

QEasingCurve easeOut();    // cubic Bézier (0,0) (0.58,1) (1,1)
QEasingCurve easeInOut();  // cubic Bézier (0.42,0) (0.58,1) (1,1)

// A spring with a response (seconds per oscillation) and a damping fraction. Its progress at a time is
// x(t) = 1 - e^(-ζωt)(cos ω_d t + ζω/ω_d sin ω_d t); run it as a linear animation over `settlingSeconds()`
// and map each linear fraction through `progress()`.
struct Spring {
    double response = 0.5;
    double damping = 0.825;
    double at(double seconds) const;
    double settlingSeconds() const;  // from when on the spring stays within 0.001 of its end
    double progress(double fraction) const { return fraction >= 1 ? 1.0 : at(fraction * settlingSeconds()); }
};

// Whether the views should animate now: false when the appearance asks for reduced motion.
bool animate();

}  // namespace ostrelle::motion
