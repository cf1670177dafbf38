// A paint device of a given size at the screen's logical resolution, whose painting goes to an engine that
// keeps what was drawn: the text-fit and contrast checks record widgets with it.
#pragma once

#include <QGuiApplication>
#include <QPaintDevice>
#include <QScreen>
#include <QSize>

namespace ostrelle::test {

template <typename Engine>
class RecordingDeviceOf : public QPaintDevice {
  public:
    explicit RecordingDeviceOf(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    Engine& engine() { return engine_; }

  protected:
    int metric(PaintDeviceMetric metric) const override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int dpi = screen != nullptr ? qRound(screen->logicalDotsPerInchY()) : 96;
        switch (metric) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmWidthMM:
                return size_.width() * 254 / (dpi * 10);
            case PdmHeightMM:
                return size_.height() * 254 / (dpi * 10);
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return dpi;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

  private:
    QSize size_;
    mutable Engine engine_;
};

}  // namespace ostrelle::test
