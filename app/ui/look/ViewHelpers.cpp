#include "app/ui/look/ViewHelpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ostrelle {

namespace {

// The share of a frame that one pass of a lazy column's work while the program is idle may take, in
// milliseconds: room is left for drawing and input, and for a machine under load.
constexpr int kLaterMilliseconds = 5;

}  // namespace

void retire(QWidget* widget) {
    if (widget == nullptr) return;
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent->layout() != nullptr)
        parent->layout()->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
}

QString counted(int count, const char* noun) {
    return QString::number(count) + ' ' + QLatin1String(noun) + (count == 1 ? "" : "s");
}

void scrollVertically(QScrollArea& area, Qt::ScrollBarPolicy bar) {
    area.setFrameShape(QFrame::NoFrame);
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.setVerticalScrollBarPolicy(bar);
    area.viewport()->setAutoFillBackground(false);
    // Not a stop for Tab: the keys go to the controls on the page, and it scrolls to show them.
    area.setFocusPolicy(Qt::NoFocus);
}

void fitFileColumns(QFileDialog& panel) {
    auto* details = panel.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (details == nullptr) return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// MARK: refresh soon

RefreshSoon::RefreshSoon(QWidget* widget, std::function<void()> refresh)
    : QObject(widget), widget_(widget), refresh_(std::move(refresh)) {}

void RefreshSoon::request() {
    if (widget_->isVisible() || !widget_->window()->isVisible()) {
        due_ = false;
        refresh_();
        return;
    }
    if (due_) return;
    due_ = true;
    QMetaObject::invokeMethod(this, &RefreshSoon::run, Qt::QueuedConnection);
}

void RefreshSoon::run() {
    if (!due_) return;  // refreshed at once since
    due_ = false;
    refresh_();
}

// MARK: kept heights

void KeptHeights::reset(std::size_t count) {
    count_ = count;
    byWidth_.clear();
    last_.reset();
}

std::vector<int>& KeptHeights::at(int width) {
    auto& heights = byWidth_[width];
    if (heights.size() != count_) heights.assign(count_, -1);
    last_.emplace(width, &heights);  // perhaps new
    return heights;
}

const std::vector<int>* KeptHeights::heightsAt(int width) const {
    // The map's values stay where they are until it is cleared, so the one found last can be kept.
    if (!last_ || last_->first != width) {
        const auto found = byWidth_.find(width);
        last_.emplace(width, found != byWidth_.end() ? &found->second : nullptr);
    }
    const std::vector<int>* heights = last_->second;
    return heights != nullptr && heights->size() == count_ ? heights : nullptr;
}

int KeptHeights::known(int width, std::size_t index) const {
    const std::vector<int>* heights = heightsAt(width);
    return heights != nullptr ? (*heights)[index] : -1;
}

int KeptHeights::average(int width, int fallback) const {
    const std::vector<int>* heights = heightsAt(width);
    if (heights == nullptr) return fallback;
    int measured = 0;
    long long sum = 0;
    for (int h : *heights)
        if (h >= 0) {
            sum += h;
            ++measured;
        }
    return measured > 0 ? static_cast<int>(sum / measured) : fallback;
}

bool KeptHeights::unmeasured(int width) const {
    const auto found = byWidth_.find(width);
    if (found == byWidth_.end() || found->second.size() != count_) return count_ > 0;
    return std::find(found->second.begin(), found->second.end(), -1) != found->second.end();
}

void KeptHeights::forget(std::size_t index) {
    for (auto& [width, heights] : byWidth_) heights[index] = -1;
}

void KeptHeights::carry(const std::vector<std::optional<std::size_t>>& from) {
    for (auto& [width, heights] : byWidth_) {
        std::vector<int> next(from.size(), -1);
        if (heights.size() == count_)
            for (std::size_t i = 0; i < from.size(); ++i)
                if (from[i] && *from[i] < heights.size()) next[i] = heights[*from[i]];
        heights = std::move(next);
    }
    count_ = from.size();
}

KeptHeights::Progress KeptHeights::measureSome(int width, const std::function<void(int)>& measure,
                                               int budget) {
    std::vector<int>& heights = at(width);
    QElapsedTimer spent;
    spent.start();
    Progress progress;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (heights[i] >= 0) continue;
        if (spent.elapsed() >= budget) {
            progress.left = true;
            break;
        }
        measure(static_cast<int>(i));
        progress.measured = true;
    }
    return progress;
}

BuildBand BuildBand::around(int top, int seen) {
    const int margin = std::max(1200, 2 * seen);
    return {top - margin, top + seen + margin, top - 3 * margin, top + seen + 3 * margin};
}

// MARK: lazy column

LazyColumn::LazyColumn(Items items, int spacing, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), spacing_(spacing) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its items at its width
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A stop that is never shown, to tie the items' place in the focus chain to the column's.
    chainStart_ = new QWidget(this);
    chainStart_->setFocusPolicy(Qt::TabFocus);
    chainStart_->setAttribute(Qt::WA_DontShowOnScreen);
    chainStart_->hide();
    later_.setSingleShot(true);
    later_.setInterval(0);
    connect(&later_, &QTimer::timeout, this, &LazyColumn::doLater);
}

void LazyColumn::watch(QScrollArea* area) {
    viewport_ = area->viewport();
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::place);
    // A taller view shows more items without the column changing.
    viewport_->installEventFilter(this);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::setItems(std::vector<QString> ids,
                          const std::function<bool(std::size_t now, std::size_t before)>& changed) {
    QHash<QString, std::size_t> indexOf;
    indexOf.reserve(static_cast<qsizetype>(ids.size()));
    std::vector<std::optional<std::size_t>> from(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        indexOf.insert(ids[i], i);
        const auto before = indexOf_.constFind(ids[i]);
        if (before != indexOf_.constEnd() && !changed(i, *before)) from[i] = *before;
    }
    heights_.carry(from);

    // Widgets already built stay, with their items now, wherever the items went.
    std::map<std::size_t, QWidget*> kept;
    for (auto& [before, widget] : built_) {
        const auto now = indexOf.constFind(ids_[before]);
        if (now == indexOf.constEnd()) {
            retire(widget);
            continue;
        }
        kept.emplace(*now, widget);
    }
    ids_ = std::move(ids);
    indexOf_ = std::move(indexOf);
    built_ = std::move(kept);
    QWidget* previous = chainStart_;
    for (auto& [index, widget] : built_) {
        items_.show(widget, index);
        QWidget::setTabOrder(previous, widget);  // in the items' order, should they have moved
        previous = widget;
    }
    tops_.reset();
    updateGeometry();
    place();
}

std::optional<std::size_t> LazyColumn::indexOf(const QString& id) const {
    const auto found = indexOf_.constFind(id);
    if (found == indexOf_.constEnd()) return std::nullopt;
    return *found;
}

QWidget* LazyColumn::widget(std::size_t index) const {
    const auto found = built_.find(index);
    return found == built_.end() ? nullptr : found->second;
}

std::vector<QWidget*> LazyColumn::built() const {
    std::vector<QWidget*> out;
    out.reserve(built_.size());
    for (const auto& [index, widget] : built_) out.push_back(widget);
    return out;
}

int LazyColumn::heightOf(std::size_t index, int width) {
    int& height = heights_.at(width)[index];
    if (height < 0) {
        height = std::max(0, items_.measure(index, width));
        ++measurements_;
        tops_.reset();
    }
    return height;
}

int LazyColumn::expected(int width) const {
    return heights_.average(width, 48);
}

const std::vector<int>& LazyColumn::tops(int width) const {
    if (tops_ && tops_->first == width) return tops_->second;
    const int guess = expected(width);
    std::vector<int> tops(ids_.size() + 1, 0);
    int y = 0;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        tops[i] = y;
        const int known = heights_.known(width, i);
        y += (known >= 0 ? known : guess) + (i + 1 < ids_.size() ? spacing_ : 0);
    }
    tops.back() = y;
    tops_.emplace(width, std::move(tops));
    return tops_->second;
}

QRect LazyColumn::itemRect(std::size_t index) const {
    const std::vector<int>& t = tops(width());
    const int gap = index + 1 < ids_.size() ? spacing_ : 0;
    return QRect(0, t[index], width(), t[index + 1] - t[index] - gap);
}

bool LazyColumn::allMeasured() const {
    return !heights_.unmeasured(width());
}

int LazyColumn::heightForWidth(int width) const {
    return tops(width).back();
}

QSize LazyColumn::sizeHint() const {
    // Measured at the width the column has (or had last), not at a width of its own.
    const int width = this->width() > 1 ? this->width() : 400;
    return QSize(width, heightForWidth(width));
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void LazyColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

QWidget* LazyColumn::build(std::size_t index) {
    QWidget* widget = items_.make(index, this);
    // After the item built before it in the focus chain, and so before the one built after it.
    auto after = built_.lower_bound(index);
    QWidget::setTabOrder(after == built_.begin() ? chainStart_ : std::prev(after)->second, widget);
    built_.emplace(index, widget);
    return widget;
}

std::optional<std::size_t> LazyColumn::itemHolding(const QWidget* keys) const {
    if (keys == nullptr) return std::nullopt;
    for (const auto& [index, widget] : built_)
        if (widget == keys || widget->isAncestorOf(keys)) return index;
    return std::nullopt;
}

std::pair<int, int> LazyColumn::view() const {
    if (!viewport_) return {0, height()};
    return {mapFrom(viewport_, QPoint(0, 0)).y(), viewport_->height()};
}

std::pair<std::size_t, std::size_t> LazyColumn::spanning(int top, int bottom) const {
    const std::vector<int>& t = tops(width());
    const auto end = t.begin() + static_cast<std::ptrdiff_t>(ids_.size());
    // The first item whose bottom reaches `top`, and the first after it whose top is below `bottom`.
    auto first = std::upper_bound(t.begin(), end, top);
    if (first != t.begin()) --first;
    auto last = std::upper_bound(first, end, bottom);
    return {static_cast<std::size_t>(first - t.begin()), static_cast<std::size_t>(last - t.begin())};
}

void LazyColumn::place() {
    // A column not shown has no width of its own: it is laid out once it is shown, at the width shown.
    if (placing_ || !isVisible() || width() <= 0) return;
    placing_ = true;
    const int width = this->width();
    const auto [top, seen] = view();
    const BuildBand band = BuildBand::around(top, seen);
    const int before = heightForWidth(width);

    // The items down to the bottom of the view are measured and built now, so that those in view stand
    // where they belong; the rest of the band is built while the program is idle.
    const std::size_t count = ids_.size();
    int y = 0;
    for (std::size_t i = 0; i < count && y <= top + seen; ++i) y += heightOf(i, width) + spacing_;
    const auto [first, last] = spanning(top, top + seen);
    for (std::size_t i = first; i < last; ++i)
        if (!built_.contains(i)) build(i);

    // The item that holds the keys stays, however far the view went from it: letting it go would send the
    // keys on, and the view back to them.
    const std::vector<int> t = tops(width);  // a copy: showing a widget may ask for heights again
    const std::optional<std::size_t> keys = itemHolding(QApplication::focusWidget());
    for (auto it = built_.begin(); it != built_.end();) {
        const std::size_t i = it->first;
        QWidget* widget = it->second;
        const int height = t[i + 1] - t[i] - (i + 1 < count ? spacing_ : 0);
        if (!(t[i] + height >= band.keepTop && t[i] <= band.keepBottom) && keys != i) {
            retire(widget);
            it = built_.erase(it);
            continue;
        }
        widget->setGeometry(0, t[i], width, height);
        if (widget->isHidden()) widget->show();
        ++it;
    }
    placing_ = false;
    if (heightForWidth(width) != before) updateGeometry();
    if (!later_.isActive() && (heights_.unmeasured(width) || !bandBuilt())) later_.start();
}

bool LazyColumn::bandBuilt() const {
    const auto [top, seen] = view();
    const BuildBand band = BuildBand::around(top, seen);
    const auto [first, last] = spanning(band.buildTop, band.buildBottom);
    for (std::size_t i = first; i < last; ++i)
        if (!built_.contains(i)) return false;
    return true;
}

void LazyColumn::doLater() {
    if (!isVisible() || width() <= 0) return;
    const int width = this->width();
    QElapsedTimer spent;
    spent.start();
    // First the rest of the band, nearest the view first, then the heights of the items further off.
    const auto [top, seen] = view();
    const BuildBand band = BuildBand::around(top, seen);
    const auto [inFirst, inLast] = spanning(top, top + seen);
    const auto [first, last] = spanning(band.buildTop, band.buildBottom);
    bool changed = false;
    std::vector<std::size_t> order;
    for (std::size_t i = inLast; i < last; ++i) order.push_back(i);
    for (std::size_t i = inFirst; i-- > first;) order.push_back(i);
    for (std::size_t i : order) {
        if (built_.contains(i)) continue;
        if (spent.elapsed() >= kLaterMilliseconds) break;
        heightOf(i, width);
        QWidget* widget = build(i);
        widget->setGeometry(itemRect(i));
        widget->show();
        changed = true;
    }
    if (const auto left = kLaterMilliseconds - static_cast<int>(spent.elapsed()); left > 0) {
        const auto progress = heights_.measureSome(
            width, [this, width](int index) { heightOf(static_cast<std::size_t>(index), width); }, left);
        changed = changed || progress.measured;
    }
    if (changed) {
        updateGeometry();
        place();
    }
    if (!later_.isActive() && (heights_.unmeasured(width) || !bandBuilt())) later_.start();
}

void LazyColumn::focusItem(std::size_t index) {
    if (index >= ids_.size()) return;
    // The items down to this one are measured first, so that it is scrolled to where it stands.
    for (std::size_t i = 0; i <= index; ++i) heightOf(i, width());
    QWidget* widget = this->widget(index);
    if (widget == nullptr) widget = build(index);
    const QRect rect = itemRect(index);
    widget->setGeometry(rect);
    if (isVisible()) widget->show();
    // Given the keys first, so that the scroll area's placing keeps it.
    QWidget* keys = widget;
    if (keys->focusPolicy() == Qt::NoFocus || !keys->isEnabled())
        for (QWidget* child : widget->findChildren<QWidget*>())
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(widget)) {
                keys = child;
                break;
            }
    keys->setFocus(Qt::OtherFocusReason);
    auto* area = viewport_ ? qobject_cast<QScrollArea*>(viewport_->parentWidget()) : nullptr;
    if (area != nullptr && area->widget() != nullptr) {
        const QPoint centre = mapTo(area->widget(), rect.center());
        area->ensureVisible(centre.x(), centre.y(), rect.width() / 2, rect.height() / 2);
    }
    place();
}

bool LazyColumn::focusNextPrevChild(bool next) {
    // Out of the last item built (or the first), on to the next item, built for it.
    if (const std::optional<std::size_t> at = itemHolding(QApplication::focusWidget())) {
        const bool more = next ? *at + 1 < ids_.size() : *at > 0;
        const std::size_t to = next ? *at + 1 : *at - 1;
        if (more && !built_.contains(to)) {
            for (std::size_t i = 0; i <= to; ++i) heightOf(i, width());
            QWidget* widget = build(to);
            widget->setGeometry(itemRect(to));
            widget->show();
        }
    }
    return QWidget::focusNextPrevChild(next);
}

// MARK: verdict label

QFont verdictLabelFont() {
    return Theme::system(11.5, QFont::DemiBold);
}

const DynamicColor& verdictLabelColor(Level level) {
    return level == Level::needsYou ? Theme::saffron : Theme::text2;
}

void verdictLabel(TextBlock& label, const DynamicColor& color) {
    label.setFont(verdictLabelFont());
    label.setColor(color);
}

// MARK: BaselineLayout

BaselineLayout::BaselineLayout(int spacing, QWidget* parent) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

BaselineLayout::~BaselineLayout() {
    for (const Slot& slot : slots_) delete slot.item;
}

double BaselineLayout::firstBaseline(const QFont& font) {
    return QFontMetricsF(font).ascent();
}

void BaselineLayout::addWidget(QWidget* widget, double baseline, Sizing sizing, int width) {
    addChildWidget(widget);
    slots_.push_back({new QWidgetItem(widget), baseline, sizing, width});
    invalidate();
}

void BaselineLayout::addFixed(QWidget* widget, const QFont& font, int width) {
    addWidget(widget, firstBaseline(font), Sizing::fixed, width);
}

void BaselineLayout::addNatural(QWidget* widget, const QFont& font) {
    addWidget(widget, firstBaseline(font), Sizing::natural);
}

void BaselineLayout::addFill(QWidget* widget, const QFont& font) {
    addWidget(widget, firstBaseline(font), Sizing::fill);
}

void BaselineLayout::setFixedWidth(QWidget* widget, int width) {
    for (Slot& slot : slots_)
        if (slot.item->widget() == widget && slot.sizing == Sizing::fixed && slot.width != width) {
            slot.width = width;
            invalidate();
        }
}

void BaselineLayout::addItem(QLayoutItem* item) {
    slots_.push_back({item, 0, Sizing::natural, 0});
    invalidate();
}

int BaselineLayout::count() const {
    return static_cast<int>(slots_.size());
}

QLayoutItem* BaselineLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return slots_[static_cast<std::size_t>(index)].item;
}

QLayoutItem* BaselineLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = slots_[static_cast<std::size_t>(index)].item;
    slots_.erase(slots_.begin() + index);
    invalidate();
    return item;
}

int BaselineLayout::least(const Slot& slot) const {
    // Text (a text block, or a widget laid out around text blocks) may narrow down to its widest word; any
    // other widget keeps its width.
    QWidget* widget = slot.item->widget();
    const bool text =
        widget != nullptr && (qobject_cast<TextBlock*>(widget) != nullptr || widget->layout() != nullptr);
    const int natural = slot.sizing == Sizing::fixed ? slot.width : slot.item->sizeHint().width();
    if (!text) return slot.sizing == Sizing::fill ? 0 : natural;
    const int minimum = slot.item->minimumSize().width();
    return slot.sizing == Sizing::fill ? minimum : std::min(natural, minimum);
}

std::vector<int> BaselineLayout::widths(int available) const {
    std::vector<int> out(slots_.size(), 0);
    int used = 0;
    int shown = 0;
    std::optional<std::size_t> fill;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (slot.item->isEmpty()) continue;
        ++shown;
        switch (slot.sizing) {
            case Sizing::fixed:
                out[i] = slot.width;
                break;
            case Sizing::natural:
                out[i] = slot.item->sizeHint().width();
                break;
            case Sizing::fill:
                if (!fill)
                    fill = i;
                else
                    out[i] = slot.item->sizeHint().width();
                break;
        }
        used += out[i];
    }
    used += std::max(0, shown - 1) * spacing();
    if (!fill) return out;
    out[*fill] = std::max(0, available - used);
    // A filling text narrower than its widest word would have a word broken: it takes the room it lacks from
    // the other texts, the fixed columns first, each down to its own widest word.
    int lacking = least(slots_[*fill]) - out[*fill];
    for (Sizing kind : {Sizing::fixed, Sizing::natural})
        for (std::size_t i = 0; i < slots_.size() && lacking > 0; ++i) {
            const Slot& slot = slots_[i];
            if (i == *fill || slot.item->isEmpty() || slot.sizing != kind) continue;
            const int given = std::min(lacking, out[i] - least(slot));
            if (given <= 0) continue;
            out[i] -= given;
            out[*fill] += given;
            lacking -= given;
        }
    return out;
}

int BaselineLayout::arrange(const QRect& inner, bool place) const {
    const std::vector<int> w = widths(inner.width());
    double top = 0;
    for (const Slot& slot : slots_)
        if (!slot.item->isEmpty()) top = std::max(top, slot.baseline);
    double bottom = 0;
    int x = inner.left();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (slot.item->isEmpty()) continue;
        const int width = w[i];
        const int height = slot.item->hasHeightForWidth() ? slot.item->heightForWidth(width)
                                                          : slot.item->sizeHint().height();
        const int offset = static_cast<int>(std::lround(top - slot.baseline));
        if (place) slot.item->setGeometry(QRect(x, inner.top() + offset, width, height));
        bottom = std::max(bottom, static_cast<double>(offset + height));
        x += width + spacing();
    }
    return static_cast<int>(std::ceil(bottom));
}

int BaselineLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const QRect inner(0, 0, std::max(0, width - m.left() - m.right()), 0);
    return arrange(inner, false) + m.top() + m.bottom();
}

QSize BaselineLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = 0;
    int shown = 0;
    for (const Slot& slot : slots_) {
        if (slot.item->isEmpty()) continue;
        ++shown;
        width += slot.sizing == Sizing::fixed ? slot.width : slot.item->sizeHint().width();
    }
    width += std::max(0, shown - 1) * spacing() + m.left() + m.right();
    return QSize(width, heightForWidth(width));
}

QSize BaselineLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int width = 0;
    int shown = 0;
    for (const Slot& slot : slots_) {
        if (slot.item->isEmpty()) continue;
        ++shown;
        width += least(slot);
    }
    width += std::max(0, shown - 1) * spacing() + m.left() + m.right();
    // The height at the natural width: at the narrowest width a filling text would stand one word a line,
    // and a scroll area would take that for the least height its content needs.
    return QSize(width, sizeHint().height());
}

void BaselineLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

}  // namespace ostrelle
