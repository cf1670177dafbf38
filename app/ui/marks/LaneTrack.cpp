/*
 * Turns a verdict into coordinates, paints them, and keeps a note and a hairline in place around
 * the result. `LaneGeometry::of` works out the pieces from plain numbers, and the static `paint`
 * draws them at a given progress without touching a widget. The widget adds the state: its first
 * show starts an animation that feeds `setProgress`, and each step repaints. In `LaneNoteLayout`,
 * measuring and placing both go through `noteRect`, so the height reported and the height given
 * agree. The hairline is a child widget that follows its row through an event filter.
 */
#include "app/ui/marks/LaneTrack.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Motion.h"

namespace ostrelle {

namespace {

constexpr double kTickWidth = 2;
constexpr double kTickHeight = 18;
constexpr int kDrawMilliseconds = 350;

// The radius follows the shorter side, so a capsule still growing stays round: 3 wide and 8 high
// gives 1.5. An empty rectangle draws nothing, which is the case for a growing capsule at progress
// 0.
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (rect.width() <= 0 || rect.height() <= 0) return;
    const double radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

}  // namespace

// MARK: LaneGeometry

LaneGeometry LaneGeometry::of(VerdictID verdict, bool band, double at, bool compact, QSizeF frame) {
    const double width = frame.width();
    const double height = frame.height();
    // `overhang` repeats these two fractions and must change with them. At a height of 70 the full
    // form puts the track at 54.6.
    const double y = height * (compact ? 0.5 : 0.78);
    LaneGeometry geometry = track(verdict, band, compact, width, width * at, y);
    geometry.lineTop = 2;
    geometry.lineBottom = height - 2;
    return geometry;
}

// Leaves `lineTop` and `lineBottom` at 0, since it is not given the frame's height; `of` fills
// them in.
LaneGeometry LaneGeometry::track(VerdictID verdict, bool band, bool compact, double width, double line,
                                 double y) {
    LaneGeometry g;
    g.line = line;
    g.centre = y;
    // Only the native capsule is drawn at this thickness; the other verdicts set their own below.
    g.thickness = band ? 8 : (compact ? 3 : 4);
    const QRectF tick(line - kTickWidth / 2, y - kTickHeight / 2, kTickWidth, kTickHeight);
    switch (verdict) {
        case VerdictID::native:
            g.capsule = Capsule{QRectF(0, y - g.thickness / 2, width, g.thickness), &Theme::forest, true};
            break;
        case VerdictID::partsStop:
            g.capsule = Capsule{QRectF(0, y - 1.5, width, 3), &Theme::forest, true};
            g.tick = tick;
            break;
        case VerdictID::wontOpen:
        case VerdictID::addOnStops:
        case VerdictID::game: {
            // Centred on the track's line at either thickness.
            const double thickness = band ? 8 : 5;
            // The capsule ends at the line instead of crossing it: in a width of 200 with the line
            // at 0.56, it runs from 0 to 112 and the tick covers 111 to 113.
            g.capsule = Capsule{QRectF(0, y - thickness / 2, line, thickness), &Theme::saffron, true};
            g.tick = tick;
            break;
        }
        case VerdictID::alreadyDead:
            // A stub of 4% of the width, 8 points in 200. As it does not grow, it is there in full
            // from progress 0.
            g.capsule = Capsule{QRectF(0, y - 1, width * 0.04, 2), &Theme::text2, false};
            break;
        // With neither capsule nor tick, only the dashed line is painted.
        case VerdictID::cantTell:
            break;
    }
    return g;
}

// A compact frame 12 high has its track at 6, so the 18-point tick reaches 3 above and 3 below. At
// 70 in the full form the tick ends at 63.6 and both values are 0.
QMarginsF LaneGeometry::overhang(double height, bool compact) {
    const double y = height * (compact ? 0.5 : 0.78);
    const double above = std::max(0.0, kTickHeight / 2 - y);
    const double below = std::max(0.0, y + kTickHeight / 2 - height);
    return QMarginsF(0, above, 0, below);
}

// MARK: LaneTrack

LaneTrack::LaneTrack(std::optional<Assessment> assessment, bool band, double at, bool compact,
                     QWidget* parent)
    : QWidget(parent), assessment_(std::move(assessment)), band_(band), at_(at), compact_(compact) {
    accessible::setLeftOut(this);  // the screens that show a lane say in their own texts what it means
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The look is read at each paint, so a change of appearance needs only a repaint.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

LaneTrack::~LaneTrack() = default;

// Before the first show `progress_` is left alone, so the draw-in still runs later, with the new
// assessment.
void LaneTrack::setAssessment(std::optional<Assessment> assessment) {
    if (assessment_ == assessment) return;
    assessment_ = std::move(assessment);
    if (drawn_) {
        // Stopped before `progress_` is set, or a later animation step would pull it back below 1.
        if (animation_) animation_->stop();
        progress_ = 1;
    }
    update();
}

void LaneTrack::setProgress(double progress) {
    progress_ = progress;
    update();
}

QSize LaneTrack::sizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(200, (compact_ ? 12 : 70) + margins.top() + margins.bottom());
}

void LaneTrack::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (drawn_) return;
    // Set before the animation starts, so hiding and showing the widget again does not replay it.
    drawn_ = true;
    if (!motion::animate()) {
        setProgress(1);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kDrawMilliseconds);
    animation->setEasingCurve(motion::easeOut());
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    // The animation deletes itself when it ends; the QPointer then turns null, which
    // `setAssessment` checks for.
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LaneTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(contentsRect()), verdict(), band_, at_, compact_, Appearance::current().look(),
          progress_);
}

void LaneTrack::paint(QPainter& painter, const QRectF& frame, VerdictID verdict, bool band, double at,
                      bool compact, Look look, double progress) {
    const LaneGeometry g = LaneGeometry::of(verdict, band, at, compact, frame.size());
    painter.save();
    painter.translate(frame.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);

    // A frame 4 points high or less has no room between the 2-point insets, so the line is
    // skipped.
    if (g.lineBottom > g.lineTop) {
        QPen pen(Theme::line28.resolve(look), 1);
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths, so they are points only while the pen is 1 wide. Flat
        // caps keep the gaps from being filled at their ends.
        pen.setDashPattern({3, 3});
        painter.setPen(pen);
        painter.drawLine(QPointF(g.line, g.lineTop), QPointF(g.line, g.lineBottom));
    }

    progress = std::clamp(progress, 0.0, 1.0);
    if (g.capsule) {
        QRectF rect = g.capsule->rect;
        // Only the width is scaled, so the capsule grows from the leading edge.
        if (g.capsule->grows) rect.setWidth(rect.width() * progress);
        fillCapsule(painter, rect, g.capsule->color->resolve(look));
    }
    if (g.tick && progress > 0) {
        // Multiplied into the painter's own opacity, so a caller drawing the lane faded keeps that
        // fade while the tick comes in.
        painter.setOpacity(painter.opacity() * progress);
        painter.fillRect(*g.tick, Theme::saffron.resolve(look));
    }
    painter.restore();
}

// MARK: LaneNoteLayout

LaneNoteLayout::LaneNoteLayout(double start, double span, QWidget* parent)
    : QLayout(parent), start_(start), span_(span) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and must delete them here; the widgets they hold belong to their
// parent widget.
LaneNoteLayout::~LaneNoteLayout() {
    while (!items_.isEmpty()) delete items_.takeFirst();
}

void LaneNoteLayout::setPlacement(double start, double span) {
    if (start == start_ && span == span_) return;
    start_ = start;
    span_ = span;
    // A new span changes the width the note wraps at, and so its height; the parent has to ask for
    // it again.
    invalidate();
}

double LaneNoteLayout::noteWidth(double width) const {
    return std::max(0.0, span_ * width - 8);
}

// The 8 points added on the left are those `noteWidth` takes off, so the right edge lies at start
// + span of the width. For 400 points at 0.56 and 0.42, the note starts at 232, is 160 wide and
// ends at 392.
QRectF LaneNoteLayout::noteRect(const QRectF& bounds) const {
    const double width = noteWidth(bounds.width());
    double height = 0;
    if (QLayoutItem* note = itemAt(0)) {
        // Rounded down as in `setGeometry`, so the text is measured at the width it will get.
        const int w = static_cast<int>(std::floor(width));
        height = note->hasHeightForWidth() ? note->heightForWidth(w) : note->sizeHint().height();
    }
    return QRectF(bounds.left() + start_ * bounds.width() + 8, bounds.top(), width, height);
}

void LaneNoteLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

// Gives null for an index out of range; `noteRect` relies on this when the layout is empty.
QLayoutItem* LaneNoteLayout::itemAt(int index) const {
    return items_.value(index);
}

// The caller owns the item taken.
QLayoutItem* LaneNoteLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int LaneNoteLayout::count() const {
    return static_cast<int>(items_.size());
}

int LaneNoteLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const double inner = width - m.left() - m.right();
    const double note = items_.isEmpty() ? 0 : noteRect(QRectF(0, 0, inner, 0)).height();
    return static_cast<int>(std::ceil(note)) + m.top() + m.bottom();
}

QSize LaneNoteLayout::sizeHint() const {
    return QSize(400, heightForWidth(400));
}

// Counts the margins only, so the note's own minimum does not stop the parent from narrowing.
QSize LaneNoteLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

void LaneNoteLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QLayoutItem* note = itemAt(0);
    if (!note) return;
    const QRectF bounds = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    const QRectF placed = noteRect(bounds);
    // The height is rounded up so that the last line of text is not cut. In 333 points at 0.56 and
    // 0.42, x goes from 194.48 to 194 and the width from 131.86 to 131.
    note->setGeometry(
        QRect(static_cast<int>(std::lround(placed.x())), static_cast<int>(std::lround(placed.y())),
              static_cast<int>(std::floor(placed.width())), static_cast<int>(std::ceil(placed.height()))));
}

// MARK: topHairline

class TopHairlineOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit TopHairlineOverlay(QWidget* row) : QWidget(row) {
        accessible::setLeftOut(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        row->installEventFilter(this);
        follow();
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize || event->type() == QEvent::Show) follow();
            // A child added later would otherwise cover the line.
            if (event->type() == QEvent::ChildAdded) raise();
        }
        // The event is only observed; returning true would keep it from the row.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintTopHairline(painter, rect(), Appearance::current().look());
    }

  private:
    void follow() {
        setGeometry(0, 0, parentWidget()->width(), 1);
        raise();
    }
};

// Calling this twice for a row adds one line only. Just direct children are searched, so a line in
// a nested row does not count. The row owns the overlay.
void topHairline(QWidget* row) {
    if (!row || row->findChild<TopHairlineOverlay*>(QString(), Qt::FindDirectChildrenOnly)) return;
    new TopHairlineOverlay(row);
}

void paintTopHairline(QPainter& painter, const QRectF& row, Look look) {
    painter.fillRect(QRectF(row.left(), row.top(), row.width(), 1), Theme::hairline.resolve(look));
}

}  // namespace ostrelle

#include "LaneTrack.moc"
