#include "app/ui/look/Motion.h"

#include <QPointF>
#include <cmath>
#include <numbers>

#include "app/ui/look/Appearance.h"

namespace ostrelle::motion {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

}  // namespace

QEasingCurve easeOut() {
    return bezier(0, 0, 0.58, 1);
}
QEasingCurve easeInOut() {
    return bezier(0.42, 0, 0.58, 1);
}

double Spring::at(double seconds) const {
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::min(damping, 0.999);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * seconds) *
                   (std::cos(omegaD * seconds) + zeta * omega / omegaD * std::sin(omegaD * seconds));
}

double Spring::settlingSeconds() const {
    // Step back from a long time until the motion leaves the 0.001 band.
    const double step = response / 1000;
    double t = 10 * response;
    while (t > step && std::abs(1 - at(t)) < 0.001) t -= step;
    return t + step;
}

bool animate() {
    return !Appearance::current().reduceMotion();
}

}  // namespace ostrelle::motion
