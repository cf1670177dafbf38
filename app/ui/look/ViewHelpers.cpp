#include "app/ui/look/ViewHelpers.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ostrelle {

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

// MARK: kept heights

void KeptHeights::reset(std::size_t count) {
    count_ = count;
    byWidth_.clear();
}

std::vector<int>& KeptHeights::at(int width) {
    auto& heights = byWidth_[width];
    if (heights.size() != count_) heights.assign(count_, -1);
    return heights;
}

int KeptHeights::known(int width, std::size_t index) const {
    const auto found = byWidth_.find(width);
    return found != byWidth_.end() && found->second.size() == count_ ? found->second[index] : -1;
}

int KeptHeights::average(int width, int fallback) const {
    const auto found = byWidth_.find(width);
    if (found == byWidth_.end() || found->second.size() != count_) return fallback;
    int measured = 0;
    long long sum = 0;
    for (int h : found->second)
        if (h >= 0) {
            sum += h;
            ++measured;
        }
    return measured > 0 ? static_cast<int>(sum / measured) : fallback;
}

bool KeptHeights::unmeasured(int width) {
    const std::vector<int>& heights = at(width);
    return std::find(heights.begin(), heights.end(), -1) != heights.end();
}

void KeptHeights::forget(std::size_t index) {
    for (auto& [width, heights] : byWidth_) heights[index] = -1;
}

KeptHeights::Progress KeptHeights::measureSome(int width, const std::function<void(int)>& measure) {
    std::vector<int>& heights = at(width);
    QElapsedTimer spent;
    spent.start();
    Progress progress;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (heights[i] >= 0) continue;
        if (spent.elapsed() >= 8) {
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
