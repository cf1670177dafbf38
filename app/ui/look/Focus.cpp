// The focus ring that follows the keyboard focus, Tab in reading order, Return on buttons, and the wheel
// guard of value controls.
#include "app/ui/look/Focus.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Theme.h"

namespace ostrelle {

namespace {

constexpr const char* kRadius = "ostrelleFocusRingRadius";
constexpr const char* kOffset = "ostrelleFocusRingOffset";
constexpr const char* kSideOffset = "ostrelleFocusRingSideOffset";

// The drawn ring: a rounded stroke along the inside of its own rectangle.
class RingOverlay : public QWidget {
  public:
    explicit RingOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        accessible::setLeftOut(this);
    }

    void setRadius(double radius) {
        radius_ = radius;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double stroke = FocusRing::strokeWidth(Appearance::current().look());
        const QRectF ring = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        const double radius = std::max(0.0, radius_ - stroke / 2);
        painter.setPen(QPen(Theme::forest(), stroke));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, radius, radius);
    }

  private:
    double radius_ = 6;
};

// Wheel turns that reach a guarded control are passed on to what holds it.
class WheelGuard : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        // Ignored and filtered: the control never sees it, and the application offers it to the parent.
        event->ignore();
        return true;
    }
};

// Return and Enter on a button that has the keys click it.
class ReturnPress : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button == nullptr || !button->isEnabled() || !button->hasFocus()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

// Whether a widget is the page a scroll area scrolls: the ring drawn in it scrolls with the control.
bool scrolledPage(const QWidget* widget) {
    const QWidget* viewport = widget->parentWidget();
    auto* area =
        qobject_cast<const QAbstractScrollArea*>(viewport != nullptr ? viewport->parentWidget() : nullptr);
    return area != nullptr && area->viewport() == viewport;
}

}  // namespace

void setFocusRingShape(QWidget* control, FocusRingShape shape) {
    control->setProperty(kRadius, shape.radius);
    control->setProperty(kOffset, shape.offset);
    control->setProperty(kSideOffset, shape.sideOffset);
}

FocusRingShape focusRingShape(const QWidget* control) {
    FocusRingShape shape;
    const QVariant radius = control->property(kRadius);
    const QVariant offset = control->property(kOffset);
    if (radius.isValid()) shape.radius = radius.toDouble();
    if (offset.isValid()) shape.offset = offset.toDouble();
    if (const QVariant side = control->property(kSideOffset); side.isValid())
        shape.sideOffset = side.toDouble();
    return shape;
}

// MARK: FocusRing

FocusRing::FocusRing() : QObject(QCoreApplication::instance()) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(&Appearance::current(), &Appearance::changed, this, &FocusRing::place);
}

namespace {
FocusRing* gRing = nullptr;
}

void FocusRing::install() {
    if (gRing != nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    gRing = new FocusRing;
    QObject::connect(gRing, &QObject::destroyed, [] { gRing = nullptr; });
    gRing->follow(QApplication::focusWidget());
}

FocusRing* FocusRing::instance() {
    return gRing;
}

QWidget* FocusRing::overlay() const {
    return overlay_ && overlay_->isVisible() ? overlay_.data() : nullptr;
}

bool FocusRing::ringed(const QWidget* control) {
    if (control == nullptr || control->isWindow()) return false;
    return qobject_cast<const QAbstractButton*>(control) != nullptr ||
           qobject_cast<const QComboBox*>(control) != nullptr ||
           qobject_cast<const QLineEdit*>(control) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(control) != nullptr ||
           qobject_cast<const QTextEdit*>(control) != nullptr;
}

double FocusRing::strokeWidth(Look look) {
    return look.highContrast ? 3 : 2;
}

void FocusRing::follow(QWidget* now) {
    // A line edit inside a pop-up or a spin box has its ring drawn around the control that holds it.
    if (now != nullptr && qobject_cast<QLineEdit*>(now) != nullptr && now->parentWidget() != nullptr &&
        (qobject_cast<QComboBox*>(now->parentWidget()) ||
         qobject_cast<QAbstractSpinBox*>(now->parentWidget())))
        now = now->parentWidget();
    if (!ringed(now)) now = nullptr;
    if (now != target_) {
        target_ = now;
        watch(target_ ? std::vector<QWidget*>{target_.data()} : std::vector<QWidget*>{});
    }
    // A control that gets the keys is shown, with room for its ring, wherever it lay in the pages around it
    // (a reader may give them to one scrolled out of view); keys that only come back with their window leave
    // the page where it is.
    if (now != nullptr && now != lastKeys_) {
        lastKeys_ = now;
        for (QWidget* around = now->parentWidget(); around != nullptr; around = around->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(around);
                area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(now))
                area->ensureWidgetVisible(now, 8, 8);
    }
    place();
}

QWidget* FocusRing::host(QRect& ring) const {
    const FocusRingShape shape = focusRingShape(target_);
    const int offset = static_cast<int>(std::lround(shape.offset));
    const int side = shape.sideOffset < 0 ? offset : static_cast<int>(std::lround(shape.sideOffset));
    ring = target_->geometry().adjusted(-side, -offset, side, offset);
    QWidget* at = target_->parentWidget();
    // Up to the first widget that holds the whole ring; never past the page of a scroll area, nor into a
    // window's frame.
    while (!at->rect().contains(ring) && !at->isWindow() && !scrolledPage(at) &&
           at->parentWidget() != nullptr) {
        ring.translate(at->pos());
        at = at->parentWidget();
    }
    return at;
}

void FocusRing::watch(const std::vector<QWidget*>& widgets) {
    bool same = widgets.size() == watched_.size();
    for (std::size_t i = 0; same && i < widgets.size(); ++i) same = watched_[i] == widgets[i];
    if (same) return;
    for (const QPointer<QWidget>& widget : watched_)
        if (widget) widget->removeEventFilter(this);
    watched_.clear();
    for (QWidget* widget : widgets) {
        widget->installEventFilter(this);
        watched_.emplace_back(widget);
    }
}

void FocusRing::place() {
    const bool shown = target_ && target_->parentWidget() != nullptr && target_->isVisible() &&
                       target_->hasFocus() && target_->isActiveWindow();
    if (!shown) {
        if (overlay_) overlay_->hide();
        return;
    }
    QRect ring;
    QWidget* host = this->host(ring);
    // The ring follows the control as it or any widget between it and the host moves.
    std::vector<QWidget*> moving{target_.data()};
    for (QWidget* at = target_->parentWidget(); at != host; at = at->parentWidget()) moving.push_back(at);
    watch(moving);
    if (!overlay_ || overlay_->parentWidget() != host) {
        delete overlay_.data();
        overlay_ = new RingOverlay(host);
    }
    const FocusRingShape shape = focusRingShape(target_);
    overlay_->setGeometry(ring);
    static_cast<RingOverlay*>(overlay_.data())->setRadius(std::max(2.0, shape.radius + shape.offset));
    overlay_->raise();
    overlay_->show();
    overlay_->update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    const bool followed = std::any_of(watched_.begin(), watched_.end(),
                                      [&](const QPointer<QWidget>& w) { return w == watched; });
    if (followed) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ParentChange:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
            case QEvent::ZOrderChange:
                place();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

// MARK: wheel guard and Return

void guardWheel(QWidget* control) {
    static QPointer<WheelGuard> guard;
    if (!guard) guard = new WheelGuard(QCoreApplication::instance());
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(guard);
}

void pressOnReturn(QAbstractButton* button) {
    static QPointer<ReturnPress> press;
    if (!press) press = new ReturnPress(QCoreApplication::instance());
    button->installEventFilter(press);
}

// MARK: reading order

namespace {

bool tabStop(const QWidget* widget) {
    return !widget->isWindow() && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->focusProxy() == nullptr;
}

void collectStops(const QWidget* parent, std::vector<QWidget*>& out) {
    std::vector<QWidget*> children;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && widget->isVisible()) children.push_back(widget);
    }
    accessible::sortInReadingOrder(children);
    for (QWidget* child : children) {
        if (tabStop(child)) out.push_back(child);
        collectStops(child, out);
    }
}

}  // namespace

std::vector<QWidget*> tabStops(QWidget* root) {
    std::vector<QWidget*> out;
    if (root != nullptr && root->isVisible()) collectStops(root, out);
    return out;
}

bool focusInReadingOrder(QWidget* root, bool next) {
    const std::vector<QWidget*> stops = tabStops(root);
    if (stops.empty()) return false;
    const QWidget* focused = QApplication::focusWidget();
    // The stop that has the keys, or holds the widget that has them.
    auto at = std::find(stops.begin(), stops.end(), focused);
    if (at == stops.end() && focused != nullptr)
        at = std::find_if(stops.begin(), stops.end(),
                          [&](QWidget* stop) { return stop->isAncestorOf(focused); });
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = at == stops.end() ? (next ? -1 : count) : at - stops.begin();
    index = ((index + (next ? 1 : -1)) % count + count) % count;
    QWidget* target = stops[static_cast<std::size_t>(index)];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget* around = target->parentWidget(); around != nullptr && around != root->parentWidget();
         around = around->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(around)) area->ensureWidgetVisible(target);
    return true;
}

}  // namespace ostrelle
