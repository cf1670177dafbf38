#include "app/ui/marks/RollView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Motion.h"
#include "app/ui/look/ViewHelpers.h"

namespace ostrelle {

namespace {

constexpr double kGap = 12;
constexpr double kRowSpacing = 8;
constexpr double kLabelsHeight = 14;
constexpr double kLowScale = 0.05;
constexpr double kRiseMilliseconds = 250;
constexpr double kStaggerMilliseconds = 6;
constexpr double kNarrowest = 1;  // marks never get thinner than this while the spacing can still give way

// MARK: accessibility

class MarkAccessible;

// The roll for assistive technologies: a container labelled with the summary, one child per mark.
class RollAccessible : public QAccessibleWidget {
  public:
    explicit RollAccessible(RollView* roll) : QAccessibleWidget(roll, QAccessible::Grouping) {}
    ~RollAccessible() override;

    RollView* roll() const { return static_cast<RollView*>(widget()); }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? roll()->summary() : QString();
    }
    int childCount() const override { return roll()->markCount(); }
    QAccessibleInterface* child(int index) const override;
    // Releases the marks of entries the roll no longer shows.
    void prune();
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = roll()->mapFromGlobal(QPoint(x, y));
        const int index = roll()->markAt(local);
        return index < 0 ? nullptr : child(index);
    }

  private:
    mutable QHash<QString, QAccessible::Id> marks_;  // by entry id
};

// One mark: labelled with its entry's name and lane note, a button only when the roll can select.
class MarkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    MarkAccessible(RollView* roll, QString id, int index) : roll_(roll), id_(std::move(id)), index_(index) {}

    // Where the mark is now: where it was last, unless the roll's entries moved.
    int index() const {
        if (!roll_) return -1;
        if (index_ >= 0 && index_ < roll_->markCount() && roll_->entryAt(index_).id == id_) return index_;
        index_ = -1;
        for (int i = 0; i < roll_->markCount(); ++i)
            if (roll_->entryAt(i).id == id_) return index_ = i;
        return -1;
    }
    // Where the roll found the mark just now.
    void foundAt(int index) const { index_ = index; }
    bool isValid() const override { return roll_ && index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return roll_ ? roll_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(roll_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const int i = index();
        if (i < 0) return {};
        if (t == QAccessible::Name) return RollView::markLabel(roll_->entryAt(i));
        if (t == QAccessible::Help) return RollView::helpText(roll_->entryAt(i));
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const int i = index();
        if (i < 0) return {};
        const QRect local = roll_->markRect(i).toAlignedRect();
        return QRect(roll_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return roll_ && roll_->selectable() ? QAccessible::Button : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) s.invalid = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && role() == QAccessible::Button
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }
    QStringList actionNames() const override {
        return role() == QAccessible::Button ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && roll_) roll_->select(index());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<RollView> roll_;
    QString id_;
    mutable int index_;
};

RollAccessible::~RollAccessible() {
    for (QAccessible::Id id : std::as_const(marks_)) QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* RollAccessible::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    const QString id = roll()->entryAt(index).id;
    auto found = marks_.constFind(id);
    if (found != marks_.constEnd()) {
        // Its place is known here: the next look for it need not search the whole roll.
        auto* kept = static_cast<MarkAccessible*>(QAccessible::accessibleInterface(*found));
        if (kept != nullptr) kept->foundAt(index);
        return kept;
    }
    auto* mark = new MarkAccessible(roll(), id, index);
    marks_.insert(id, QAccessible::registerAccessibleInterface(mark));
    return mark;
}

void RollAccessible::prune() {
    if (marks_.isEmpty()) return;
    QSet<QString> shown;
    for (int i = 0; i < roll()->markCount(); ++i) shown.insert(roll()->entryAt(i).id);
    for (auto it = marks_.begin(); it != marks_.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        QAccessible::deleteAccessibleInterface(it.value());
        it = marks_.erase(it);
    }
}

int RollAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (auto* mark = dynamic_cast<const MarkAccessible*>(child)) return mark->index();
    return -1;
}

QAccessibleInterface* rollFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ostrelle::RollView") && object && object->isWidgetType())
        return new RollAccessible(static_cast<RollView*>(object));
    return nullptr;
}

}  // namespace

// MARK: RollGeometry

RollGeometry RollGeometry::compute(double width, int apps, int pending, int addOns, double tall,
                                   double spacing) {
    RollGeometry g;
    apps = std::max(0, apps);
    pending = std::max(0, pending);
    addOns = std::max(0, addOns);
    const int shares = apps + pending + addOns;
    const int items = shares + (addOns > 0 ? 1 : 0);
    const int gaps = std::max(0, items - 1);
    const double room = std::max(0.0, width - (addOns > 0 ? kGap : 0));

    g.spacing = spacing;
    if (shares > 0) {
        g.itemWidth = (room - spacing * gaps) / shares;
        // Too many items for the width: the spacing gives way before the marks vanish, so the strip never
        // runs past its width.
        if (g.itemWidth < kNarrowest && gaps > 0) {
            g.itemWidth = std::min(kNarrowest, room / shares);
            g.spacing = std::max(0.0, (room - g.itemWidth * shares) / gaps);
        }
        g.itemWidth = std::max(0.0, g.itemWidth);
    }

    double x = 0;
    auto place = [&](std::vector<QRectF>& into, int count) {
        into.reserve(static_cast<std::size_t>(count));  // a long roll's thousands of slots in one go
        for (int i = 0; i < count; ++i) {
            into.emplace_back(x, 0, g.itemWidth, tall);
            x += g.itemWidth + g.spacing;
        }
    };
    place(g.appSlots, apps);
    place(g.pendingSlots, pending);
    if (addOns > 0) {
        g.gap = QRectF(x, tall - 1, kGap, 1);
        x += kGap + g.spacing;
        place(g.addOnSlots, addOns);
        g.addOnLabelX = addOnLabelAt(width, apps + pending, addOns);
    }
    return g;
}

double RollGeometry::addOnLabelAt(double width, int apps, int addOns) {
    return kGap + (width - kGap) * apps / (apps + addOns);
}

const QRectF& RollGeometry::markSlot(int index) const {
    const auto at = static_cast<std::size_t>(index);
    return at < appSlots.size() ? appSlots[at] : addOnSlots[at - appSlots.size()];
}

// MARK: RollLabels

namespace {

QFontMetricsF metricsOn(const QFont& font, const QPaintDevice* device) {
    return device != nullptr ? QFontMetricsF(font, const_cast<QPaintDevice*>(device)) : QFontMetricsF(font);
}

// How far a text is drawn in from the leading edge of its box so that no ink falls before it (a glyph may
// reach back past its origin), and how wide the box is to hold its advance and all its ink.
struct TextBox {
    double lead;
    double width;
};

TextBox textBox(const QFontMetricsF& metrics, const QString& text) {
    const QRectF ink = metrics.boundingRect(text);
    const double lead = std::ceil(std::max(0.0, -ink.left()));
    return {lead, std::ceil(lead + std::max(metrics.horizontalAdvance(text), ink.right()))};
}

}  // namespace

double RollLabels::rowHeight(const QFont& font, const QPaintDevice* device) {
    return std::max(kLabelsHeight, std::ceil(metricsOn(font, device).height()));
}

RollLabels RollLabels::compute(double width, double top, int apps, std::optional<double> addOnX, int addOns,
                               const QFont& font, const QPaintDevice* device) {
    const QFontMetricsF metrics = metricsOn(font, device);
    const double height = std::ceil(metrics.height());
    const double y = top + (rowHeight(font, device) - height) / 2;
    RollLabels labels;
    labels.apps = QRectF(0, y, textBox(metrics, RollView::appsLabel(apps)).width, height);
    if (addOnX) {
        const double w = textBox(metrics, RollView::addOnsLabel(addOns)).width;
        labels.addOns = QRectF(std::max(0.0, std::min(*addOnX, width - w)), y, w, height);
    }
    return labels;
}

// MARK: RollView

RollView::RollView(SharedEntries apps, SharedEntries addOns, int pending, double shortHeight,
                   double tallHeight, double spacing, bool labels, std::optional<QString> selected,
                   Select onSelect, QWidget* parent)
    : QWidget(parent),
      apps_(std::move(apps)),
      addOns_(std::move(addOns)),
      pending_(std::max(0, pending)),
      short_(shortHeight),
      tall_(tallHeight),
      spacing_(spacing),
      labels_(labels),
      selected_(std::move(selected)),
      onSelect_(std::move(onSelect)) {
    static const bool factory = [] {
        accessible::addFactory(rollFactory);
        return true;
    }();
    (void)factory;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(false);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    tellLater_.setSingleShot(true);
    tellLater_.setInterval(0);
    connect(&tellLater_, &QTimer::timeout, this, &RollView::tellSome);
}

RollView::~RollView() = default;

namespace {

// A premultiplied pixel's four channels times `f` / 256 (`f` up to 256), two channels to a multiply, each
// rounded down or (`nearest`) to the nearest.
QRgb timesShare(QRgb pixel, uint f, bool nearest = false) {
    const uint half = nearest ? 0x00800080u : 0;
    const uint redBlue = ((((pixel & 0x00ff00ffu) * f) + half) >> 8) & 0x00ff00ffu;
    const uint alphaGreen = ((((pixel >> 8) & 0x00ff00ffu) * f) + half) & 0xff00ff00u;
    return redBlue | alphaGreen;
}

// Calls `blend(pixel, share)` for every pixel of the premultiplied `image` that `rect` (in the image's
// pixels) covers, with the share of it covered, out of 256, as an antialiased fill weighs its edges. Only
// the pixels inside `within` (whole pixels) are touched, each as if the whole rectangle were drawn.
template <typename Blend>
void forCovered(QImage& image, const QRectF& rect, Blend blend, const QRect& within = {}) {
    const QRectF r = rect & QRectF(within.isNull() ? image.rect() : within & image.rect());
    if (r.isEmpty()) return;
    const int x0 = static_cast<int>(std::floor(r.left())), x1 = static_cast<int>(std::ceil(r.right()));
    const int y0 = static_cast<int>(std::floor(r.top())), y1 = static_cast<int>(std::ceil(r.bottom()));
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int x = x0; x < x1; ++x) {
        const double wide = std::min(r.right(), x + 1.0) - std::max(r.left(), double(x));
        const auto shareOf = [&](double high) { return static_cast<uint>(std::lround(wide * high * 256)); };
        const uint whole = shareOf(1);  // the rows covered whole; the top and bottom ones may be in part
        for (int y = y0; y < y1; ++y) {
            const double high = std::min(r.bottom(), y + 1.0) - std::max(r.top(), double(y));
            const uint share = high >= 1 ? whole : shareOf(high);
            if (share > 0) blend(reinterpret_cast<QRgb*>(bits + y * stride)[x], share);
        }
    }
}

// Draws the premultiplied `colour` over `image` inside `rect` (in the image's pixels), source over: the
// covered share of the colour, over what the rest of each pixel lets through. Rounded down, what comes
// through never takes a channel past its full value.
void blendInto(QImage& image, const QRectF& rect, QRgb colour, const QRect& within = {}) {
    forCovered(
        image, rect,
        [colour](QRgb& pixel, uint share) {
            const QRgb part = timesShare(colour, share, true);
            pixel = part + timesShare(pixel, 256 - qAlpha(part));
        },
        within);
}

// Where the dashed line of a pending outline too thin to draw (under 2 points) runs, in a strip `width` wide:
// down its middle, kept inside the roll.
double thinLineAt(const QRectF& rect, double width) {
    return std::clamp(rect.center().x(), 0.5, std::max(0.5, width - 0.5));
}

// Calls `dash` with each dash of that line: the painter's dashed line, one point wide, 2 points drawn and 2
// left out, from the top down.
template <typename Dash>
void forEachDash(const QRectF& rect, double width, Dash dash) {
    if (rect.width() <= 0) return;
    const double x = thinLineAt(rect, width);
    for (double y = rect.top(); y < rect.bottom(); y += 4)
        dash(QRectF(x - 0.5, y, 1, std::min(2.0, rect.bottom() - y)));
}

// `rect`, in points, in the pixels of a device with `ratio` pixels to a point.
QRectF scaled(const QRectF& rect, qreal ratio) {
    return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
}

// Whether two entries show the same mark: the same id (shared text first, the cheap case) and verdict.
bool sameMark(const Entry& a, const Entry& b) {
    return a.assessment.verdict == b.assessment.verdict &&
           (a.id.constData() == b.id.constData() || a.id == b.id);
}

}  // namespace

void RollView::setEntries(SharedEntries apps, SharedEntries addOns, int pending) {
    pending = std::max(0, pending);
    // A read that goes on only turns pending slots into marks: the strip keeps its geometry, and the layer
    // takes just the new marks. The model's growing list of a read starts with the entries shown already.
    const std::size_t kept = apps_.size();
    const bool extends =
        addOns.empty() && addOns_.empty() && apps.size() >= kept &&
        (apps.sharesStartWith(apps_) || std::equal(apps_.begin(), apps_.end(), apps.begin(), sameMark));
    const bool grows =
        !layer_.isNull() && extends && apps.size() + static_cast<std::size_t>(pending) == kept + pending_;
    if (animation_ && !riseIndex_.empty() && extends && riseIndex_.size() == kept) {
        riseIndex_.resize(apps.size(), -1);  // the new marks stand at full height
    } else if (animation_ && !riseIndex_.empty()) {
        // Marks keep their place in the rise by id; new ones stand at full height.
        QHash<QString, int> byId;
        for (int i = 0; i < markCount(); ++i)
            byId.insert(entryAt(i).id, riseIndex_[static_cast<std::size_t>(i)]);
        std::vector<int> next;
        next.reserve(apps.size() + addOns.size());
        for (const auto* list : {&apps, &addOns})
            for (const Entry& entry : *list) next.push_back(byId.value(entry.id, -1));
        riseIndex_ = std::move(next);
    }
    apps_ = std::move(apps);
    addOns_ = std::move(addOns);
    pending_ = pending;
    if (grows) {
        layerScales_.resize(apps_.size(), -1);  // drawn at the next paint
        // Narrower than a point, a pending slot's dashed line reaches into its neighbours' pixels, where a
        // mark taking its slot could not clear it: the columns of the slots filled are drawn again whole.
        const RollGeometry& g = geometryNow();
        if (g.itemWidth < 1 && apps_.size() > kept) {
            const QRectF first = g.markSlot(static_cast<int>(kept));
            const QRectF last = g.markSlot(static_cast<int>(apps_.size()) - 1);
            const double from = std::min(first.left(), thinLineAt(first, width()) - 0.5);
            const double to = std::max(last.right(), thinLineAt(last, width()) + 0.5);
            stale_ = stale_ ? std::pair(std::min(stale_->first, from), std::max(stale_->second, to))
                            : std::pair(from, to);
        }
    } else {
        dropLayer();
    }
    if (!extends) prune();
    announce(extends ? std::optional(static_cast<int>(kept)) : std::nullopt);
    update();
}

void RollView::setSelected(std::optional<QString> id) {
    if (selected_ == id) return;
    selected_ = std::move(id);
    update();
}

void RollView::setOnSelect(Select onSelect) {
    onSelect_ = std::move(onSelect);
}

const Entry& RollView::entryAt(int index) const {
    const int apps = static_cast<int>(apps_.size());
    return index < apps ? apps_[index] : addOns_[index - apps];
}

Mark RollView::mark(const Entry& entry, int) const {
    return Mark{markStyle(entry.assessment.verdict), short_, tall_, selected_ && *selected_ == entry.id};
}

double RollView::markScale(int index) const {
    if (!risen_) return kLowScale;
    if (!animation_ || index < 0 || index >= markCount()) return 1;
    const int rising = static_cast<std::size_t>(index) < riseIndex_.size() ? riseIndex_[index] : -1;
    if (rising < 0) return 1;
    const double t = (riseElapsed_ - rising * kStaggerMilliseconds) / kRiseMilliseconds;
    if (t <= 0) return kLowScale;  // most marks of a long roll wait or have risen: no curve to ask
    if (t >= 1) return 1;
    static const QEasingCurve curve = motion::easeOut();
    return kLowScale + (1 - kLowScale) * curve.valueForProgress(t);
}

QString RollView::summary(const SharedEntries& apps, const SharedEntries& addOns) {
    int native = 0;
    std::vector<std::string> needing;
    for (const auto* list : {&apps, &addOns})
        for (const Entry& entry : *list) {
            if (entry.assessment.verdict == VerdictID::native) ++native;
            if (entry.assessment.level == Level::needsYou) needing.push_back(entry.name.toStdString());
        }
    QString text = QString::number(apps.size()) + " apps and " + QString::number(addOns.size()) +
                   " add-ons. " + QString::number(native) + " run natively.";
    if (!needing.empty())
        text += ' ' + QString::fromStdString(Assessor::list(needing)) + " need" +
                (needing.size() == 1 ? "s" : "") + " you.";
    return text;
}

QString RollView::helpText(const Entry& entry) {
    return entry.name + QStringLiteral(" · ") + QString::fromStdString(entry.assessment.label);
}

QString RollView::markLabel(const Entry& entry) {
    return entry.name + QStringLiteral(": ") + QString::fromStdString(entry.assessment.laneNote);
}

QString RollView::appsLabel(int count) {
    return counted(count, "app") + QStringLiteral(", A to Z");
}

QString RollView::addOnsLabel(int count) {
    return counted(count, "add-on");
}

RollGeometry RollView::stripGeometry(double width) const {
    return RollGeometry::compute(width, static_cast<int>(apps_.size()), pending_,
                                 static_cast<int>(addOns_.size()), tall_, spacing_);
}

QFont RollView::labelsFont(const QPaintDevice* device) {
    return Theme::system(11, QFont::Normal, device);
}

RollLabels RollView::labelRects(double width, const QPaintDevice* device) const {
    const int n = static_cast<int>(apps_.size()) + pending_;
    const int m = static_cast<int>(addOns_.size());
    const std::optional<double> addOnX =
        m > 0 ? std::optional<double>(RollGeometry::addOnLabelAt(width, n, m)) : std::nullopt;
    return RollLabels::compute(width, tall_ + kRowSpacing, n, addOnX, m, labelsFont(device), device);
}

QRectF RollView::markRect(int index) const {
    if (index < 0 || index >= markCount()) return {};
    const RollGeometry& g = geometryNow();
    const QRectF& slot = g.markSlot(index);
    return mark(entryAt(index), index).rect(slot);
}

int RollView::markAt(const QPointF& point) const {
    const RollGeometry& g = geometryNow();
    for (int i = 0; i < markCount(); ++i) {
        const QRectF& slot = g.markSlot(i);
        if (mark(entryAt(i), i).rect(slot).contains(point)) return i;
    }
    return -1;
}

void RollView::select(int index) {
    if (!onSelect_ || index < 0 || index >= markCount()) return;
    const Entry entry = entryAt(index);  // the action may replace the roll's entries
    onSelect_(entry);
}

QSize RollView::sizeHint() const {
    const double height = tall_ + (labels_ ? kRowSpacing + RollLabels::rowHeight(labelsFont()) : 0);
    return QSize(400, static_cast<int>(std::ceil(height)));
}

QSize RollView::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void RollView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rise();
}

void RollView::rise() {
    if (risen_) return;
    risen_ = true;
    if (!motion::animate() || markCount() == 0) {
        update();
        return;
    }
    riseIndex_.resize(static_cast<std::size_t>(markCount()));
    for (int i = 0; i < markCount(); ++i) riseIndex_[static_cast<std::size_t>(i)] = i;
    const double total = kRiseMilliseconds + (markCount() - 1) * kStaggerMilliseconds;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(total);
    animation->setDuration(static_cast<int>(std::ceil(total)));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double before = riseElapsed_;
        riseElapsed_ = value.toDouble();
        // Only the marks that moved are painted again, not the whole strip.
        update(risingBetween(before, riseElapsed_));
    });
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        riseIndex_.clear();
        update();
    });
    animation_ = animation;
    riseElapsed_ = 0;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

const RollGeometry& RollView::geometryNow() const {
    const std::array<double, 4> key{double(width()), double(apps_.size()), double(pending_),
                                    double(addOns_.size())};
    if (key != geometryKey_) {
        geometry_ = stripGeometry(width());
        geometryKey_ = key;
    }
    return geometry_;
}

QRect RollView::risingBetween(double from, double to) const {
    // A mark moves from its start in the rise until it has risen.
    const double low = (std::min(from, to) - kRiseMilliseconds) / kStaggerMilliseconds - 1;
    const double high = std::max(from, to) / kStaggerMilliseconds + 1;
    const RollGeometry& g = geometryNow();
    QRectF band;
    for (int i = 0; i < markCount() && static_cast<std::size_t>(i) < riseIndex_.size(); ++i) {
        const int rising = riseIndex_[static_cast<std::size_t>(i)];
        if (rising < low || rising > high) continue;
        band |= g.markSlot(i);
    }
    if (band.isNull()) return {};
    // The selection ring reaches 3 points past its mark, and antialiasing a point further.
    return band.toAlignedRect().adjusted(-5, -5, 5, 5);
}

void RollView::prune() {
    // The marks of entries that left the roll are gone for assistive technology too.
    if (QAccessibleInterface* made = accessible::existing(this)) static_cast<RollAccessible*>(made)->prune();
}

void RollView::announce(std::optional<int> keptFrom) {
    if (!accessible::listening()) {
        untoldFrom_.reset();
        return;
    }
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    accessible::tell(nameChanged);
    // Each mark from the first one not kept is told as added (as the desktop's bridge tells a new order of
    // all of them): thousands at a read's end, each a message of its own, so a few at a time.
    const int from = keptFrom.value_or(0);
    untoldFrom_ = std::min(untoldFrom_.value_or(from), from);
    tellSome();
}

void RollView::tellSome() {
    // The desktop's bridge sends each on the bus, a tenth of a millisecond or more while a reader listens:
    // at most 64 in one pass, or 4 ms.
    constexpr int kToldAtOnce = 64;
    constexpr int kMilliseconds = 4;
    if (!untoldFrom_ || !accessible::listening()) {
        untoldFrom_.reset();
        return;
    }
    QElapsedTimer spent;
    spent.start();
    const int last = std::min(markCount(), *untoldFrom_ + kToldAtOnce);
    int next = *untoldFrom_;
    while (next < last && (next % 8 != 0 || spent.elapsed() < kMilliseconds)) {
        QAccessibleEvent added(this, QAccessible::ObjectCreated);
        added.setChild(next++);
        accessible::tell(added);
    }
    if (next < markCount()) {
        untoldFrom_ = next;
        tellLater_.start();
    } else {
        untoldFrom_.reset();
    }
}

void RollView::paintEvent(QPaintEvent*) {
    const Look look = Appearance::current().look();
    refreshLayer(look);
    QPainter painter(this);
    painter.drawImage(0, 0, layer_);
    // The counts are drawn straight onto the widget, at its resolution: only the strip is kept as a picture.
    paintLabels(painter, QRectF(rect()), look);
    // The selection ring reaches past its mark's slot, so it is drawn over the layer, not into it.
    if (!selected_) return;
    for (int i = 0; i < markCount(); ++i) {
        if (entryAt(i).id != *selected_) continue;
        painter.setRenderHint(QPainter::Antialiasing);
        const RollGeometry& g = geometryNow();
        const QRectF& slot = g.markSlot(i);
        mark(entryAt(i), i).paint(painter, slot, look, markScale(i));
        break;
    }
}

void RollView::drawMarkInto(QPainter& painter, const RollGeometry& g, int index, Look look,
                            double scale) const {
    const QRectF& slot = g.markSlot(index);
    // The slot's whole column is cleared first: the mark it held may have been taller.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(slot, Qt::transparent);
    painter.restore();
    stillMark(index).paint(painter, slot, look, scale);
}

Mark RollView::stillMark(int index) const {
    Mark still = mark(entryAt(index), index);
    still.selected = false;
    return still;
}

void RollView::refreshLayer(Look look) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const bool whole = layer_.isNull() || layer_.size() != pixels || layer_.devicePixelRatio() != ratio ||
                       layerLook_ != look;
    const int marks = markCount();
    const RollGeometry& g = geometryNow();
    if (whole) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
        layer_.fill(Qt::transparent);
        layerLook_ = look;
        layerScales_.assign(static_cast<std::size_t>(marks), -1);
        stale_.reset();
    }
    // Only the marks whose scale moved since the layer was drawn (all of a new layer, rising ones, and new
    // ones) are drawn again. A mark narrower than a point is written straight into the layer: a long roll
    // has thousands, and the painter's antialiased fills cost microseconds each. Wider marks are painted.
    layerScales_.resize(static_cast<std::size_t>(marks), -1);
    if (stale_ && !redrawColumns(look)) {
        dropLayer();
        refreshLayer(look);
        return;
    }
    std::vector<int> shapes;
    MarkBar bars[2];
    for (int i = 0; i < marks; ++i) {
        const double scale = markScale(i);
        double& drawn = layerScales_[static_cast<std::size_t>(i)];
        if (drawn == scale) continue;
        drawn = scale;
        const QRectF& slot = g.markSlot(i);
        const int count = stillMark(i).narrowBars(slot, look, scale, bars);
        if (count == 0) {
            shapes.push_back(i);
            continue;
        }
        // The slot's whole column is cleared first, as a fill of nothing would: the mark it held may have
        // been taller. A new layer holds nothing yet.
        if (!whole)
            forCovered(layer_, scaled(slot, ratio),
                       [](QRgb& pixel, uint share) { pixel = timesShare(pixel, 256 - share); });
        for (int b = 0; b < count; ++b)
            blendInto(layer_, scaled(bars[b].rect, ratio), qPremultiply(bars[b].color.rgba()));
    }
    // A new layer's pending slots go over the marks, as the painted strip has them. Too thin for an outline,
    // each is a dashed line, written straight in as well.
    const bool thinSlots = whole && g.itemWidth < 2;
    if (thinSlots) writeThinSlots(look);
    if (shapes.empty() && (!whole || thinSlots || g.pendingSlots.empty())) return;
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const int i : shapes) drawMarkInto(painter, g, i, look, layerScales_[static_cast<std::size_t>(i)]);
    if (whole && !thinSlots) paintPendingSlots(painter, g, width(), look);
}

bool RollView::redrawColumns(Look look) {
    const qreal ratio = devicePixelRatioF();
    const RollGeometry& g = geometryNow();
    const int marks = markCount();
    const auto columnsOf = [ratio](double from, double to) {
        return std::pair(static_cast<int>(std::floor(from * ratio)), static_cast<int>(std::ceil(to * ratio)));
    };
    auto [x0, x1] = columnsOf(stale_->first, stale_->second);
    stale_.reset();
    // A mark reaching past the columns whose scale moved (a rise under way) is drawn again whole, with
    // its own columns.
    std::vector<int> there;
    for (bool widened = true; widened;) {
        widened = false;
        there.clear();
        for (int i = 0; i < marks; ++i) {
            const QRectF& slot = g.markSlot(i);
            const auto [a, b] = columnsOf(slot.left(), slot.right());
            if (b <= x0 || a >= x1) continue;
            const double drawn = layerScales_[static_cast<std::size_t>(i)];
            if ((a < x0 || b > x1) && drawn >= 0 && drawn != markScale(i)) {
                x0 = std::min(x0, a);
                x1 = std::max(x1, b);
                widened = true;
                break;
            }
            there.push_back(i);
        }
    }
    const QRect band = QRect(x0, 0, x1 - x0, layer_.height()) & layer_.rect();
    if (band.isEmpty()) return true;
    MarkBar bars[2];
    std::vector<std::pair<MarkBar, int>> drawn;  // every bar, with the index of its mark
    for (const int i : there) {
        const int count = stillMark(i).narrowBars(g.markSlot(i), look, markScale(i), bars);
        if (count == 0) return false;
        for (int b = 0; b < count; ++b) drawn.emplace_back(bars[b], i);
    }
    for (int y = band.top(); y <= band.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(layer_.scanLine(y));
        std::fill(line + band.left(), line + band.left() + band.width(), QRgb(0));
    }
    for (const auto& [bar, i] : drawn) {
        blendInto(layer_, scaled(bar.rect, ratio), qPremultiply(bar.color.rgba()), band);
        layerScales_[static_cast<std::size_t>(i)] = markScale(i);
    }
    writeThinSlots(look, band);
    return true;
}

void RollView::writeThinSlots(Look look, const QRect& within) {
    const qreal ratio = devicePixelRatioF();
    const QRgb hairline = qPremultiply(Theme::hairline.resolve(look).rgba());
    for (const QRectF& slot : geometryNow().pendingSlots) {
        const QRectF rect = pendingRect(slot);
        const double x = thinLineAt(rect, width()) * ratio;
        if (!within.isNull() &&
            (x + 0.5 * ratio <= within.left() || x - 0.5 * ratio >= within.x() + within.width()))
            continue;
        forEachDash(rect, width(),
                    [&](const QRectF& dash) { blendInto(layer_, scaled(dash, ratio), hairline, within); });
    }
}

void RollView::paint(QPainter& painter, const QRectF& bounds, Look look) const {
    paintStrip(painter, bounds, look);
    paintLabels(painter, bounds, look);
}

void RollView::paintStrip(QPainter& painter, const QRectF& bounds, Look look) const {
    painter.save();
    painter.translate(bounds.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    const RollGeometry g = stripGeometry(bounds.width());

    for (int i = 0; i < markCount(); ++i) {
        const QRectF& slot = g.markSlot(i);
        mark(entryAt(i), i).paint(painter, slot, look, markScale(i));
    }

    paintPendingSlots(painter, g, bounds.width(), look);
    painter.restore();
}

void RollView::paintPendingSlots(QPainter& painter, const RollGeometry& g, double width, Look look) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen dashed(Theme::hairline.resolve(look), 1);
    dashed.setCapStyle(Qt::FlatCap);
    dashed.setDashPattern({2, 2});
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    for (const QRectF& slot : g.pendingSlots) {
        const QRectF rect = pendingRect(slot);
        if (rect.width() >= 2) {
            painter.drawPath(roundedInside(rect, 2, 1));
        } else if (rect.width() > 0) {
            // Too thin for an outline inside it: one dashed line down its middle.
            const double x = thinLineAt(rect, width);
            painter.drawLine(QPointF(x, rect.top()), QPointF(x, rect.bottom()));
        }
    }
    painter.restore();
}

QRectF RollView::pendingRect(const QRectF& slot) const {
    return QRectF(slot.left(), slot.bottom() - short_, slot.width(), short_);
}

void RollView::paintLabels(QPainter& painter, const QRectF& bounds, Look look) const {
    if (!labels_) return;
    painter.save();
    painter.translate(bounds.topLeft());
    const QFont font = labelsFont(painter.device());
    const QFontMetricsF metrics = metricsOn(font, painter.device());
    painter.setPen(Theme::text2.resolve(look));
    painter.setFont(font);
    const RollLabels rects = labelRects(bounds.width(), painter.device());
    const auto draw = [&](const QRectF& box, const QString& text) {
        const QPointF origin(box.left() + textBox(metrics, text).lead, box.top() + metrics.ascent());
        painter.drawText(origin, text);
    };
    draw(rects.apps, appsLabel(static_cast<int>(apps_.size()) + pending_));
    if (rects.addOns) draw(*rects.addOns, addOnsLabel(static_cast<int>(addOns_.size())));
    painter.restore();
}

void RollView::mousePressEvent(QMouseEvent* event) {
    const int index = event->button() == Qt::LeftButton && onSelect_ ? markAt(event->position()) : -1;
    pressed_.reset();
    if (index < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = entryAt(index).id;
    event->accept();
}

// A click is a press and a release on the same mark.
void RollView::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<QString> pressed = std::exchange(pressed_, std::nullopt);
    if (!pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const int index = markAt(event->position());
    if (index >= 0 && entryAt(index).id == *pressed) select(index);
}

bool RollView::event(QEvent* event) {
    // The labels row measures its font: another font takes another row and new places for the counts.
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) {
        dropLayer();
        updateGeometry();
        update();
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = markAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), helpText(entryAt(index)), this,
                               markRect(index).toAlignedRect());
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace ostrelle
