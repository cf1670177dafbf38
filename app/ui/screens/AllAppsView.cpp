#include "app/ui/screens/AllAppsView.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/model/Text.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/EntryDetail.h"

namespace ostrelle {

namespace {

const QString kDot = QStringLiteral("\u25CF");
constexpr double kCellPadding = 4;
constexpr double kItemSpacing = 8;  // between the name and the dot
constexpr double kSpacerMinimum = 8;
constexpr int kSide = 36;            // the grid screen's padding on the left and the right
constexpr double kWordsShare = 0.7;  // the most of a cell's room the words take from the name
// The share of a frame that one pass of making cells for a screen put away may take, in milliseconds.
constexpr int kMakeMilliseconds = 4;
// The same for a pass of laying out the grid's rows below the view while the program is idle.
constexpr int kLaterMilliseconds = 5;

QFont nameFont() {
    return Theme::system(12.5, QFont::DemiBold);
}
QFont dotFont() {
    return Theme::system(9);
}
QFont wordsFont() {
    return Theme::system(12);
}

double naturalWidth(const QFont& font, const QString& line) {
    return std::ceil(QFontMetricsF(font).horizontalAdvance(line)) + 1;
}

// Lays a text out in lines of a width: the number of lines, their height and the width of the widest.
// Lines break between words; only a word longer than the line breaks inside.
struct Measured {
    int lines = 0;
    double height = 0;
    double widest = 0;
    bool lastAlone = false;  // the last of several lines holds a single word
};
Measured layOut(QTextLayout& layout, double width, Qt::Alignment alignment) {
    QTextOption option;
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Measured measured;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, measured.height));
        measured.height += line.height();
        measured.widest = std::max(measured.widest, line.naturalTextWidth());
        ++measured.lines;
        measured.lastAlone =
            measured.lines > 1 &&
            !layout.text().mid(line.textStart(), line.textLength()).trimmed().contains(QLatin1Char(' '));
    }
    layout.endLayout();
    return measured;
}

Measured measure(const QString& text, const QFont& font, double width) {
    if (text.isEmpty()) return {};
    QTextLayout layout(text, font);
    return layOut(layout, width, Qt::AlignLeft);
}

// What a text needs on one line: its width with a pixel to spare, the line's own width and its height.
struct OneLine {
    double room = 0;
    double widest = 0;
    double height = 0;
};
OneLine oneLine(const QString& text, const QFont& font) {
    if (text.isEmpty()) return {};
    const Measured m = measure(text, font, 1e6);
    return {std::ceil(m.widest) + 1, m.widest, m.height};
}

// A text laid out to wrap in a width. When that leaves one word alone on the last line, the lines are made
// even: the text takes the narrowest whole-pixel width that keeps its number of lines. Kept per font, text
// and width: cells share their few words, and painting asks again for what measuring found.
struct Wrapped {
    double width = 0;
    Measured measured;
};
Wrapped wrapEvenly(const QString& text, const QFont& font, double width) {
    static QHash<QString, Wrapped> kept;
    const int whole = std::max(1, static_cast<int>(std::floor(width)));
    const QString key = font.key() + QChar(0x1F) + QString::number(whole) + QChar(0x1F) + text;
    if (const auto found = kept.constFind(key); found != kept.constEnd()) return *found;
    Wrapped wrapped{double(whole), measure(text, font, whole)};
    if (wrapped.measured.lastAlone) {
        int fits = whole, narrower = std::max(0, whole / wrapped.measured.lines - 1);
        Measured atFits = wrapped.measured;
        while (fits - narrower > 1) {
            const int middle = (fits + narrower) / 2;
            const Measured at = measure(text, font, middle);
            if (at.lines == wrapped.measured.lines) {
                fits = middle;
                atFits = at;
            } else {
                narrower = middle;
            }
        }
        wrapped = {double(fits), atFits};
    }
    if (kept.size() > 50000) kept.clear();
    kept.insert(key, wrapped);
    return wrapped;
}

}  // namespace

// MARK: AppCellLayout

AppCellWidths AppCellWidths::of(const AppCellContent& content) {
    const OneLine name = oneLine(content.name, nameFont());
    // The words are a few texts that many cells share.
    static QHash<QString, OneLine> wordsKept;
    const QString wordsKey = wordsFont().key() + QChar(0x1F) + content.words;
    auto found = wordsKept.constFind(wordsKey);
    if (found == wordsKept.constEnd()) {
        if (wordsKept.size() > 1000) wordsKept.clear();
        found = wordsKept.insert(wordsKey, oneLine(content.words, wordsFont()));
    }
    const OneLine words = *found;
    return {name.room, words.room, name.widest, words.widest, name.height, words.height};
}

AppCellLayout AppCellLayout::of(const AppCellContent& content, double width) {
    return of(content, AppCellWidths::of(content), width);
}

AppCellLayout AppCellLayout::of(const AppCellContent& content, const AppCellWidths& natural, double width) {
    const QFont name = nameFont(), dot = dotFont(), words = wordsFont();
    const double dotWidth = content.dot ? naturalWidth(dot, kDot) : 0;
    const double fixed = kSpacerMinimum + (content.dot ? kItemSpacing + dotWidth : 0);
    const double available = std::max(0.0, width - fixed);

    // Both texts keep their natural widths when they fit; otherwise the one that needs less than half keeps
    // its width and the other wraps in the rest, and when both need more each wraps in half.
    const double nameNatural = natural.name;
    const double wordsNatural = content.words.isEmpty() ? 0 : natural.words;
    AppCellLayout layout;
    if (nameNatural + wordsNatural <= available) {
        layout.nameWidth = nameNatural;
        layout.wordsWidth = wordsNatural;
    } else if (const double half = available / 2; wordsNatural <= half) {
        layout.wordsWidth = wordsNatural;
        layout.nameWidth = available - wordsNatural;
    } else if (nameNatural <= half) {
        layout.nameWidth = nameNatural;
        layout.wordsWidth = available - nameNatural;
    } else {
        layout.nameWidth = layout.wordsWidth = half;
    }

    // Words that would still leave one word alone on their last line take more of the name's room, up to
    // the larger share of the cell: the name wraps freely, the words should read as one phrase.
    if (wordsNatural > layout.wordsWidth &&
        wrapEvenly(content.words, words, layout.wordsWidth).measured.lastAlone)
        for (double wider = std::floor(layout.wordsWidth) + 4; wider <= available * kWordsShare; wider += 4)
            if (!wrapEvenly(content.words, words, wider).measured.lastAlone) {
                layout.wordsWidth = wider;
                layout.nameWidth = std::min(nameNatural, available - wider);
                break;
            }

    // A text on one line is known from its natural measure; one that wraps is laid out, evenly.
    const auto fitted = [](const QString& text, const QFont& font, double room, double widest, double height,
                           double& width) {
        if (text.isEmpty()) return Measured{};
        if (width >= room) return Measured{1, height, widest};
        const Wrapped wrapped = wrapEvenly(text, font, width);
        width = wrapped.width;
        return wrapped.measured;
    };
    const Measured nameText =
        fitted(content.name, name, natural.name, natural.nameWidest, natural.nameHeight, layout.nameWidth);
    const Measured wordsText = fitted(content.words, words, natural.words, natural.wordsWidest,
                                      natural.wordsHeight, layout.wordsWidth);
    layout.dotX = std::min(layout.nameWidth, nameText.widest) + kItemSpacing;

    // Every text's first baseline on one line.
    const QFontMetricsF nameMetrics(name), dotMetrics(dot), wordsMetrics(words);
    const double baseline =
        std::max({nameMetrics.ascent(), content.dot ? dotMetrics.ascent() : 0.0, wordsMetrics.ascent()});
    layout.nameTop = kCellPadding + baseline - nameMetrics.ascent();
    layout.dotTop = kCellPadding + baseline - dotMetrics.ascent();
    layout.wordsTop = kCellPadding + baseline - wordsMetrics.ascent();
    double bottom = std::max(layout.nameTop + nameText.height, layout.wordsTop + wordsText.height);
    if (content.dot) bottom = std::max(bottom, layout.dotTop + dotMetrics.height());
    layout.height = std::ceil(bottom + kCellPadding);
    return layout;
}

// MARK: AppCell

AppCell::AppCell(const AppCellContent& content, QWidget* parent) : AppCell(parent) {
    setContent(content);
}

AppCell::AppCell(QWidget* parent) : QAbstractButton(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::TabFocus);
    // Outside the cell, whose texts reach its edges: in the grid's insets, its column gaps and row gaps, and
    // wider at the sides, where the first and last letters stand, so that it never touches them.
    setFocusRingShape(this, {6, 3, 8});
    pressOnReturn(this);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void AppCell::setContent(const AppCellContent& content) {
    if (content == content_ && !text().isEmpty()) return;
    setContent(content, AppCellWidths::of(content));
}

void AppCell::setContent(const AppCellContent& content, const AppCellWidths& natural) {
    if (content == content_ && !text().isEmpty()) return;
    content_ = content;
    natural_ = natural;
    setText(content.name);
    setAccessibleName(content.accessibleName);
    updateGeometry();
    update();
}

int AppCell::heightForWidth(int width) const {
    return static_cast<int>(AppCellLayout::of(content_, natural_, width).height);
}

QSize AppCell::sizeHint() const {
    return QSize(200, heightForWidth(200));
}

void AppCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.75 : 1.0);
    const AppCellLayout layout = AppCellLayout::of(content_, natural_, width());

    painter.setPen(Theme::text());
    QTextLayout name(content_.name, nameFont());
    layOut(name, layout.nameWidth, Qt::AlignLeft);
    name.draw(&painter, QPointF(0, layout.nameTop));

    if (content_.dot) {
        painter.setPen(Theme::saffron());
        QTextLayout dot(kDot, dotFont());
        layOut(dot, naturalWidth(dotFont(), kDot), Qt::AlignLeft);
        dot.draw(&painter, QPointF(layout.dotX, layout.dotTop));
    }

    painter.setPen(content_.dot ? Theme::saffron() : Theme::text2());
    QTextLayout words(content_.words, wordsFont());
    layOut(words, layout.wordsWidth, Qt::AlignRight);
    words.draw(&painter, QPointF(width() - layout.wordsWidth, layout.wordsTop));
}

// MARK: AppGrid

AppGrid::AppGrid(QWidget* parent) : QWidget(parent), layOutLater_(new QTimer(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    layOutLater_->setSingleShot(true);
    layOutLater_->setInterval(0);
    connect(layOutLater_, &QTimer::timeout, this, &AppGrid::layOutSome);
}

void AppGrid::setCells(std::vector<AppCellContent> cells) {
    // Each id once, where it first stands; the index of each id is kept for the next cells and the keys.
    QHash<QString, std::size_t> index;  // id -> position + 1
    index.reserve(static_cast<qsizetype>(cells.size()));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::size_t& at = index[cells[i].id];
        if (at != 0) continue;
        at = kept + 1;
        if (kept != i) cells[kept] = std::move(cells[i]);
        ++kept;
    }
    cells.resize(kept);
    // The same cells again (a read that changed nothing shown) keep their layouts; a cell that shows what it
    // showed before (one a search keeps) keeps its heights.
    if (cells != cells_) {
        std::vector<std::optional<std::size_t>> from(cells.size());
        std::vector<std::optional<AppCellWidths>> naturals(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto was = index_.constFind(cells[i].id);
            if (was == index_.constEnd() || !(cells_[*was - 1] == cells[i])) continue;
            from[i] = *was - 1;
            naturals[i] = naturals_[*was - 1];
        }
        heights_.carry(from);
        cells_ = std::move(cells);
        naturals_ = std::move(naturals);
        rects_.reset();
    }
    index_ = std::move(index);
    // The widgets of cells no longer shown go to the cells that come into view, which take them over
    // instead of making new ones; those left over go once the grid is placed, and so does the one that holds
    // the keys, which never shows another app.
    std::vector<AppCell*> leftover;
    for (auto it = widgets_.begin(); it != widgets_.end();) {
        if (index_.contains(it->first)) {
            ++it;
            continue;
        }
        (it->second->hasFocus() ? leftover : spare_).push_back(it->second);
        it = widgets_.erase(it);
    }
    updateGeometry();
    place();
    // Hiding a widget may move the keys and place the grid again, which must not take these.
    leftover.insert(leftover.end(), spare_.begin(), spare_.end());
    spare_.clear();
    for (AppCell* widget : leftover) {
        widget->hide();
        widget->deleteLater();
    }
}

void AppGrid::setInsets(int left, int right) {
    left = std::max(0, left);
    right = std::max(0, right);
    if (left == left_ && right == right_) return;
    left_ = left;
    right_ = right;
    rects_.reset();
    updateGeometry();
    place();
}

AppCell* AppGrid::cellWidget(const QString& id) const {
    auto found = widgets_.find(id);
    return found == widgets_.end() ? nullptr : found->second;
}

const AppCellWidths& AppGrid::naturalWidths(std::size_t index) const {
    std::optional<AppCellWidths>& natural = naturals_[index];
    if (!natural) {
        // A new read or a search gives new cells with the texts of the old ones: they are not measured again.
        const AppCellContent& cell = cells_[index];
        const QString key = cell.name + QChar(0x1F) + cell.words;
        const auto found = naturalsByText_.constFind(key);
        if (found != naturalsByText_.constEnd()) {
            natural = *found;
        } else {
            natural = AppCellWidths::of(cell);
            if (naturalsByText_.size() > 20000) naturalsByText_.clear();
            naturalsByText_.insert(key, *natural);
        }
    }
    return *natural;
}

int AppGrid::columnWidth(int width) const {
    const int inner = width - left_ - right_;
    return static_cast<int>(
        std::floor(std::max(10.0, (inner - kColumnGap * (kColumns - 1)) / double(kColumns))));
}

int AppGrid::cellHeight(std::size_t index, int column) {
    int& height = heights_.at(column)[index];
    if (height < 0) {
        height = static_cast<int>(AppCellLayout::of(cells_[index], naturalWidths(index), column).height);
        ++layoutsMade_;
        rects_.reset();
    }
    return height;
}

int AppGrid::expectedHeight(int column) const {
    if (!oneLine_)
        oneLine_ = static_cast<int>(AppCellLayout::of({QString(), "A", false, "A", QString()}, 1000).height);
    return heights_.average(column, *oneLine_);
}

bool AppGrid::allLaidOut() const {
    return !heights_.unmeasured(columnWidth(width()));
}

const std::vector<QRect>& AppGrid::cellRects(int width) const {
    if (rects_ && rects_->first == width) return rects_->second;
    const int inner = width - left_ - right_;
    const double column = std::max(10.0, (inner - kColumnGap * (kColumns - 1)) / double(kColumns));
    const int whole = columnWidth(width);
    const int expected = expectedHeight(whole);
    std::vector<QRect> rects;
    rects.reserve(cells_.size());
    int top = kRingRoom;
    for (std::size_t start = 0; start < cells_.size(); start += kColumns) {
        const std::size_t end = std::min(cells_.size(), start + kColumns);
        int rowHeight = 0;
        for (std::size_t i = start; i < end; ++i) {
            const int known = heights_.known(whole, i);
            const int height = known >= 0 ? known : expected;
            const int x = left_ + static_cast<int>(std::lround((i - start) * (column + kColumnGap)));
            rects.emplace_back(x, top, whole, height);
            rowHeight = std::max(rowHeight, height);
        }
        top += rowHeight + kRowGap;
    }
    rects_.emplace(width, std::move(rects));
    return rects_->second;
}

int AppGrid::heightForWidth(int width) const {
    const std::vector<QRect>& rects = cellRects(width);
    int bottom = 0;
    for (const QRect& rect : rects) bottom = std::max(bottom, rect.bottom() + 1);
    return rects.empty() ? 0 : bottom + kRingRoom;
}

QSize AppGrid::sizeHint() const {
    // Measured at the width the grid has (or had last), not at a width of its own.
    const int width = this->width() > 1 ? this->width() : 600;
    return QSize(600, heightForWidth(width));
}

void AppGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void AppGrid::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    place();
}

void AppGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    place();
}

void AppGrid::place() {
    // A grid not shown yet has no width of its own: it is laid out once it is shown, at the width shown.
    if (width() <= 0 || !isVisible()) return;
    // The band of rows to build: the part in view and one view's height above and below it. A pass the
    // window asks for (a show, a resize, a scroll, new cells) makes widgets for the cells in view only, and
    // gives the band the widgets of cells no longer shown; the rest of the band is built while the program
    // is idle, a few milliseconds at a time.
    const int viewHeight = parentWidget() != nullptr ? parentWidget()->height() : height();
    const int viewTop = -y();
    const int viewBottom = viewTop + viewHeight;
    const int top = viewTop - viewHeight;
    const int bottom = viewBottom + viewHeight;
    QElapsedTimer spent;
    spent.start();
    bandLeft_ = false;

    // Rows down to the bottom of the view (of the band, when building it) are laid out now, so the cells
    // there stand where they belong.
    const int column = columnWidth(width());
    const int heightBefore = heightForWidth(width());
    const int laidTo = budget_ > 0 ? bottom : viewBottom;
    int rowTop = kRingRoom;
    for (std::size_t start = 0; start < cells_.size() && rowTop <= laidTo; start += kColumns) {
        int rowHeight = 0;
        for (std::size_t i = start; i < std::min(cells_.size(), start + kColumns); ++i)
            rowHeight = std::max(rowHeight, cellHeight(i, column));
        rowTop += rowHeight + kRowGap;
    }

    const std::vector<QRect> rects = cellRects(width());  // a copy: the rectangles kept may change meanwhile
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const AppCellContent& cell = cells_[i];
        const QRect& rect = rects[i];
        auto found = widgets_.find(cell.id);
        AppCell* widget = found == widgets_.end() ? nullptr : found->second;
        if (widget == nullptr) {
            if (rect.bottom() < top || rect.top() > bottom) continue;
            const bool inView = rect.bottom() >= viewTop && rect.top() <= viewBottom;
            if (!inView && spare_.empty() && spent.elapsed() >= budget_) {
                bandLeft_ = true;
                continue;
            }
            if (!spare_.empty()) {
                widget = spare_.back();
                spare_.pop_back();
            } else {
                widget = new AppCell(this);
                widget->installEventFilter(this);
                connect(widget, &QAbstractButton::clicked, this,
                        [this, widget] { emit chosen(widget->content().id); });
            }
            widgets_.emplace(cell.id, widget);
        }
        widget->setContent(cell, naturalWidths(i));
        widget->setGeometry(rect);
        widget->show();
    }
    if (heightForWidth(width()) != heightBefore) updateGeometry();
    if (!layOutLater_->isActive() && (bandLeft_ || heights_.unmeasured(column))) layOutLater_->start();
}

// The rows below the view, a few at a time: the scroll bar comes to tell the grid's true height.
void AppGrid::layOutSome() {
    if (width() <= 0 || !isVisible()) return;
    if (bandLeft_) {
        // The band first; it starts this pass again while some of it is left.
        budget_ = kLaterMilliseconds;
        place();
        budget_ = 0;
        return;
    }
    const int column = columnWidth(width());
    const auto progress = heights_.measureSome(
        column, [this, column](int index) { cellHeight(static_cast<std::size_t>(index), column); },
        kLaterMilliseconds);
    if (progress.measured) {
        updateGeometry();
        place();
    }
    if (progress.left && !layOutLater_->isActive()) layOutLater_->start();
}

bool AppGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* cell = qobject_cast<AppCell*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (cell == nullptr || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    const auto found = index_.constFind(cell->content().id);
    if (found == index_.constEnd()) return QWidget::eventFilter(watched, event);
    const int at = static_cast<int>(*found - 1);
    const std::optional<int> to = neighbour(at, key->key(), static_cast<int>(cells_.size()));
    if (!to) return QWidget::eventFilter(watched, event);
    if (*to != at) focusCell(*to);
    return true;  // an arrow at the grid's edge goes nowhere, and does not scroll the page either
}

std::optional<int> AppGrid::neighbour(int at, int key, int count) {
    const int row = at / kColumns;
    const int lastRow = (count - 1) / kColumns;
    switch (key) {
        case Qt::Key_Left:
            return std::max(0, at - 1);
        case Qt::Key_Right:
            return std::min(count - 1, at + 1);
        case Qt::Key_Up:
            return row > 0 ? at - kColumns : at;
        case Qt::Key_Down:
            // Below a column the last row does not reach, the last cell.
            return row < lastRow ? std::min(count - 1, at + kColumns) : at;
        default:
            return std::nullopt;
    }
}

void AppGrid::focusCell(int index) {
    // The rows down to the cell are laid out first, so that it is scrolled to where it stands.
    const int column = columnWidth(width());
    for (std::size_t i = 0;
         i < std::min(cells_.size(), (static_cast<std::size_t>(index) / kColumns + 1) * kColumns); ++i)
        cellHeight(i, column);
    const QRect rect = cellRects(width())[static_cast<std::size_t>(index)];
    // The scroll area shows the cell first, so that it is built.
    QWidget* viewport = parentWidget();
    if (auto* area = qobject_cast<QScrollArea*>(viewport != nullptr ? viewport->parentWidget() : nullptr))
        area->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2,
                            rect.height() / 2 + kRowGap);
    place();
    if (AppCell* cell = cellWidget(cells_[static_cast<std::size_t>(index)].id))
        cell->setFocus(Qt::OtherFocusReason);
}

// MARK: AllAppsView

AllAppsView::AllAppsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Find an app"));
    search_->setAccessibleName(QStringLiteral("Find an app"));
    search_->setClearButtonEnabled(true);
    search_->hide();

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    gridPage_ = new QWidget(this);
    auto* column = new QVBoxLayout(gridPage_);
    // The page's side padding is kept inside the scroll area, so that its bar stands in the padding at the
    // window's edge: the grid ends where the roll above it ends, and its words never touch the bar.
    column->setContentsMargins(0, 18, 0, 16);
    column->setSpacing(10 - AppGrid::kRingRoom);
    auto* rollRow = new QHBoxLayout;
    rollRow->setContentsMargins(kSide, 0, kSide, 0);
    roll_ = new RollView(
        {}, {}, 0, 12, 30, 4, false, std::nullopt, [this](const Entry& entry) { model_.setFocus(entry.id); },
        gridPage_);
    rollRow->addWidget(roll_);
    column->addLayout(rollRow);
    // What a search that finds nothing says, where the grid would be.
    noMatch_ = new TextBlock(QString(), Theme::system(13), Theme::text2, gridPage_);
    noMatch_->setObjectName(QStringLiteral("noMatch"));
    noMatch_->hide();
    auto* noMatchRow = new QHBoxLayout;
    noMatchRow->setContentsMargins(kSide, 8, kSide, 0);
    noMatchRow->addWidget(noMatch_);
    column->addLayout(noMatchRow);
    scroll_ = new QScrollArea(gridPage_);
    scrollVertically(*scroll_);
    grid_ = new AppGrid;
    grid_->setAutoFillBackground(false);
    grid_->setInsets(kSide, kSide);
    scroll_->setWidget(grid_);
    scroll_->viewport()->installEventFilter(this);
    column->addWidget(scroll_, 1);
    connect(grid_, &AppGrid::chosen, this, [this](const QString& id) { model_.setFocus(id); });

    detailPage_ = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detailPage_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(gridPage_);
    stack_->addWidget(detailPage_);

    makeLater_.setSingleShot(true);
    makeLater_.setInterval(0);
    connect(&makeLater_, &QTimer::timeout, this, &AllAppsView::makeCellsLater);
    connect(search_, &QLineEdit::textChanged, this, [this] { showGrid(); });
    // A screen put away follows a read in an event of its own, after the read's end.
    auto* refreshSoon = new RefreshSoon(this, [this] { refresh(); });
    connect(&model_, &AppModel::resultChanged, this, [this] { made_.reset(); });
    connect(&model_, &AppModel::resultChanged, refreshSoon, &RefreshSoon::request);
    connect(&model_, &AppModel::focusChanged, this, &AllAppsView::refresh);
    connect(&model_, &AppModel::sectionChanged, this, &AllAppsView::followSection);
    refresh();
    searchShown_ = showsSearch();
}

AllAppsView::~AllAppsView() {
    // The field may have gone into the window's toolbar; it belongs to this screen all the same.
    delete search_.data();
}

bool AllAppsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) fitInsets();
    return QWidget::eventFilter(watched, event);
}

void AllAppsView::fitInsets() {
    // The bar, when it shows, takes its width out of the right padding.
    const int bar = scroll_->width() - scroll_->viewport()->width();
    grid_->setInsets(kSide, kSide - std::clamp(bar, 0, kSide - 8));
}

QString AllAppsView::query() const {
    return search_ ? search_->text() : QString();
}

void AllAppsView::setQuery(const QString& query) {
    if (search_) search_->setText(query);
}

bool AllAppsView::showsSearch() const {
    return model_.section() == Pane::allApps && !showsDetail();
}

void AllAppsView::followSection() {
    // Leaving the section drops the search; coming back starts with an empty one.
    if (model_.section() != Pane::allApps && search_) search_->clear();
    announceSearch();
}

void AllAppsView::announceSearch() {
    if (showsSearch() == searchShown_) return;
    searchShown_ = showsSearch();
    emit showsSearchChanged(searchShown_);
}

QString AllAppsView::short_(const Entry& entry) {
    const Assessment& a = entry.assessment;
    if (a.verdict != VerdictID::native) return toQString(a.laneNote);
    if (entry.app && entry.app->main) {
        const auto& archs = entry.app->main->archs;
        return std::find(archs.begin(), archs.end(), Arch::x86_64) != archs.end()
                   ? QStringLiteral("Universal")
                   : QStringLiteral("Apple silicon");
    }
    return QStringLiteral("Runs natively");
}

namespace {

// The cell's name: the entry's name, followed by its version when the app has copies.
QString nameWithVersion(const Entry& entry, bool hasCopies) {
    if (!hasCopies || !entry.app || !entry.app->version) return entry.name;
    return entry.name + ' ' + toQString(*entry.app->version);
}

}  // namespace

std::vector<AppCellContent> AllAppsView::cells(const AppModel& model, const QString& query) {
    CellMaking making = startCells(model);
    making.makeSome(std::nullopt);
    if (query.isEmpty() || !making.searchNames) return std::move(making.made);
    return pick(making.made, *making.searchNames, query);
}

AllAppsView::CellMaking AllAppsView::startCells(const AppModel& model) {
    CellMaking making;
    if (!model.result()) return making;
    making.apps = model.appList();
    making.searchNames = model.appSearchNames();
    for (const CopyGroup& group : model.result()->copies) making.copied.insert(group.bundleID);
    making.made.reserve(making.apps.size());
    return making;
}

std::vector<AppCellContent> AllAppsView::pick(const std::vector<AppCellContent>& cells,
                                              const std::vector<QString>& searchNames, const QString& query) {
    if (query.isEmpty()) return cells;
    const QString needle = QLocale().toLower(query);
    std::vector<AppCellContent> picked;
    for (std::size_t i = 0; i < cells.size() && i < searchNames.size(); ++i)
        if (searchNames[i].contains(needle, Qt::CaseInsensitive)) picked.push_back(cells[i]);
    return picked;
}

bool AllAppsView::madeCellsHold() const {
    if (!made_ || !model_.result()) return false;
    return made_->searchNames == model_.appSearchNames();
}

bool AllAppsView::CellMaking::makeSome(std::optional<int> budget) {
    QElapsedTimer spent;
    spent.start();
    for (; next < apps.size(); ++next) {
        // The clock is read once every few dozen cells: a cell takes microseconds.
        if (budget && next % 32 == 0 && spent.elapsed() >= *budget) return false;
        const Entry& entry = apps[next];
        AppCellContent cell;
        cell.id = entry.id;
        const bool hasCopies =
            !copied.empty() && entry.app && entry.app->bundleID && copied.contains(*entry.app->bundleID);
        cell.name = nameWithVersion(entry, hasCopies);
        cell.dot = entry.assessment.level == Level::needsYou;
        cell.words = short_(entry);
        cell.accessibleName = cell.name + QStringLiteral(": ") + toQString(entry.assessment.laneNote);
        made.push_back(std::move(cell));
    }
    return true;
}

void AllAppsView::refresh() {
    const std::vector<Entry>& entries = model_.appEntries();
    const QString focus = model_.focus();
    const auto shown = focus.isEmpty() ? entries.end()
                                       : std::find_if(entries.begin(), entries.end(),
                                                      [&](const Entry& e) { return e.id == focus; });
    if (shown != entries.end()) {
        if (detail_ != nullptr && detail_->entry().id == shown->id) {
            detail_->setEntry(*shown);
        } else {
            retire(detail_);
            detail_ = new EntryDetail(*shown, QStringLiteral("All apps"), model_, detailPage_);
            detailPage_->layout()->addWidget(detail_);
        }
        stack_->setCurrentWidget(detailPage_);
    } else {
        retire(detail_);
        detail_ = nullptr;
        stack_->setCurrentWidget(gridPage_);
    }

    roll_->setEntries(model_.distinctAppEntries(), {}, 0);
    showGrid();
    announceSearch();
}

void AllAppsView::showGrid() {
    // A new query over the same lists picks from the cells made for them.
    if (madeCellsHold())
        making_.reset();
    else
        making_ = startCells(model_);
    handDue_ = true;
    if (isVisible() || !window()->isVisible()) {
        finishCells();
        return;
    }
    makeLater_.start();
}

void AllAppsView::makeCellsLater() {
    // Without cells being made, the grid picks from those kept; a new result drops them and refreshes soon.
    if (!making_) {
        if (handDue_ && made_) handCells();
        return;
    }
    // The grid takes the cells in a pass of its own: taking them costs about as much as making them.
    if (!making_->complete) {
        making_->complete = making_->makeSome(kMakeMilliseconds);
        makeLater_.start();
        return;
    }
    keepMade();
    handCells();
}

void AllAppsView::keepMade() {
    made_.reset();
    if (making_ && making_->searchNames)
        made_ = MadeCells{std::move(making_->searchNames), std::move(making_->made)};
    making_.reset();
}

void AllAppsView::handCells() {
    handDue_ = false;
    grid_->setCells(made_ ? pick(made_->cells, *made_->searchNames, query()) : std::vector<AppCellContent>{});
    const bool nothing = grid_->cells().empty() && !query().isEmpty();
    if (nothing) noMatch_->setText(noMatchText(query()));
    noMatch_->setVisible(nothing);
}

void AllAppsView::finishCells() {
    makeLater_.stop();
    if (making_) {
        making_->makeSome(std::nullopt);
        keepMade();
    }
    if (handDue_) handCells();
}

// A screen put away that comes back before its cells are all made shows the model as it is now: the grid
// takes them before it shows, so that it never builds the cells it had.
void AllAppsView::setVisible(bool visible) {
    if (visible) finishCells();
    QWidget::setVisible(visible);
}

void AllAppsView::showEvent(QShowEvent* event) {
    finishCells();  // shown with its window
    QWidget::showEvent(event);
}

QString AllAppsView::noMatchText(const QString& query) {
    return QStringLiteral("No app matches \u201C") + query + QStringLiteral("\u201D.");
}

}  // namespace ostrelle
