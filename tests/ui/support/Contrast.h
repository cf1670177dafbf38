// Contrast as the web's accessibility guidelines reckon it, and a device that records, in the order they are
// painted, the shapes a widget fills and strokes and the texts it writes, each with its colour, so that a
// test can measure every text against what lies under it and every edge against both its sides.
#pragma once

#include <QColor>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QScreen>
#include <QTextItem>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/ui/support/RecordingDevice.h"

namespace ostrelle::test {

// The relative luminance of an sRGB colour.
inline double luminance(const QColor& color) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// From 1 (the same) to 21 (black on white).
inline double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` laid over `under` at its alpha times `opacity`.
inline QColor over(const QColor& top, const QColor& under, double opacity = 1.0) {
    const double a = top.alphaF() * opacity;
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
}

// One thing painted, in the widget's coordinates.
struct Painted {
    enum class Kind { fill, stroke, text } kind;
    QRectF bounds;  // a shape's bounds, a text's ink
    QColor color;
    double opacity = 1;
    QString text;
    double pixelSize = 0;  // a text's font size in pixels
    bool bold = false;
};

class PaintRecorder final : public QPaintEngine {
  public:
    PaintRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform) transform_ = state.transform();
        if (dirty & DirtyPen) pen_ = state.pen();
        if (dirty & DirtyBrush) brush_ = state.brush();
        if (dirty & DirtyOpacity) opacity_ = state.opacity();
    }
    void drawPath(const QPainterPath& path) override { shape(path.boundingRect()); }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << points[i];
        shape(polygon.boundingRect());
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode) override {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << QPointF(points[i]);
        shape(polygon.boundingRect());
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) shape(rects[i]);
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) shape(QRectF(rects[i]));
    }
    void drawEllipse(const QRectF& rect) override { shape(rect); }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        if (item.text().trimmed().isEmpty()) return;
        const QFontMetricsF metrics(item.font());
        const QRectF glyphs = metrics.tightBoundingRect(item.text());
        const QRectF ink(at.x(), at.y() + glyphs.top(), item.width(), glyphs.height());
        const QFontInfo info(item.font());
        painted.push_back({Painted::Kind::text, transform_.mapRect(ink), pen_.color(), opacity_, item.text(),
                           static_cast<double>(info.pixelSize()), info.bold()});
    }

    std::vector<Painted> painted;

  private:
    void shape(const QRectF& bounds) {
        const QRectF mapped = transform_.mapRect(bounds);
        if (brush_.style() == Qt::SolidPattern)
            painted.push_back({Painted::Kind::fill, mapped, brush_.color(), opacity_, {}, 0, false});
        if (pen_.style() != Qt::NoPen && pen_.brush().style() == Qt::SolidPattern)
            painted.push_back({Painted::Kind::stroke, mapped, pen_.color(), opacity_, {}, 0, false});
    }

    QTransform transform_;
    QPen pen_;
    QBrush brush_;
    double opacity_ = 1;
};

class RecordingSurface final : public RecordingDeviceOf<PaintRecorder> {
  public:
    using RecordingDeviceOf::RecordingDeviceOf;
    std::vector<Painted>& painted() { return engine().painted; }
};

// Everything a widget and its children paint, in order, in the widget's coordinates.
inline std::vector<Painted> paintedOf(QWidget& widget) {
    RecordingSurface surface(widget.size().expandedTo(QSize(1, 1)));
    widget.render(&surface);
    return std::move(surface.painted());
}

// The colour under the middle of `bounds` just before `before` was painted: the fills that hold it, laid over
// one another in order on `ground`.
inline QColor colourUnder(const std::vector<Painted>& painted, std::size_t before, const QRectF& bounds,
                          const QColor& ground) {
    QColor under = ground;
    const QPointF middle = bounds.center();
    for (std::size_t i = 0; i < before; ++i)
        if (painted[i].kind == Painted::Kind::fill && painted[i].bounds.contains(middle))
            under = over(painted[i].color, under, painted[i].opacity);
    return under;
}

}  // namespace ostrelle::test
