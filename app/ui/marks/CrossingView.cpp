#include "app/ui/marks/CrossingView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/look/Workspace.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

namespace {

constexpr int kLeft = 190;
constexpr int kRight = 160;
constexpr double kLine = 0.56;
constexpr int kLaneHeight = 70;
constexpr int kHeaderHeight = 14 + 6;
// The share of a frame that one pass of building or measuring rows may take, in milliseconds.
constexpr int kPlaceMilliseconds = 5;
constexpr int kMeasureMilliseconds = 4;

// A title that fits the button column: the button is as wide as its title needs; a title too long for the
// column is cut short with an ellipsis, and the whole title is its tooltip. Its accessible name is the whole
// title with what it acts on.
void setTitle(PaddedButton* button, const QString& title, const QString& name) {
    button->setText(title);
    const int padding = button->sizeHint().width() -
                        static_cast<int>(std::ceil(QFontMetricsF(button->font()).horizontalAdvance(title)));
    if (button->sizeHint().width() > kRight) {
        button->setText(QFontMetricsF(button->font()).elidedText(title, Qt::ElideRight, kRight - padding));
        button->setToolTip(title);
    } else {
        button->setToolTip(QString());
    }
    button->setAccessibleName(name);
    button->updateGeometry();
}

// The header: "Now · macOS 27" over the start of the middle column, "macOS 28" 6 points after its line.
class CrossingHeader : public QWidget {
  public:
    explicit CrossingHeader(QWidget* parent) : QWidget(parent) {
        setFixedHeight(kHeaderHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }
    double middleWidth() const { return std::max(0, width() - kLeft - kRight); }
    double line28X() const { return kLeft + middleWidth() * kLine + 6; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Theme::text2());
        painter.setFont(Theme::system(11));
        const auto flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine;
        painter.drawText(QRectF(kLeft, 0, 10000, 14), flags, QStringLiteral("Now · macOS 27"));
        painter.drawText(QRectF(line28X(), 0, 10000, 14), flags, QStringLiteral("macOS 28"));
    }
};

// The middle of a lane row: the track fills it, behind the note.
class LaneArea : public QWidget {
  public:
    LaneArea(LaneTrack* track, QWidget* parent) : QWidget(parent), track_(track) {
        track_->setParent(this);
        setMinimumHeight(kLaneHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        track_->setGeometry(rect());
    }

  private:
    LaneTrack* track_;
};

}  // namespace

QString CrossingLane::actionName() const {
    return accessible::actingOn(actionTitle, actsOn);
}

// MARK: CrossingRow

CrossingRow::CrossingRow(const CrossingLane& lane, QWidget* parent) : QWidget(parent), lane_(lane) {
    // For assistive technology one group, named with the lane's name and note, around its texts and button.
    accessible::setRole(this, QAccessible::Grouping);
    setAccessibleName(lane.accessibleLabel());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new QWidget(this);
    left->setFixedWidth(kLeft);
    auto* names = new QVBoxLayout(left);
    names->setContentsMargins(0, 0, 14, 0);
    names->setSpacing(2);
    name_ = new TextBlock(lane.name, Theme::system(14, QFont::DemiBold), Theme::text, left);
    name_->setMaximumLines(2);  // a longer name ends in an ellipsis, whole in its tooltip
    kind_ = new TextBlock(lane.kind, Theme::system(11.5), Theme::text2, left);
    names->addWidget(name_);
    names->addWidget(kind_);
    row->addWidget(left, 0, Qt::AlignVCenter);

    track_ = new LaneTrack(lane.assessment, lane.band, kLine, false);
    middle_ = new LaneArea(track_, this);
    notes_ = new LaneNoteLayout(lane.noteStart, lane.noteSpan, middle_);
    notes_->setContentsMargins(0, 6, 0, 30);
    note_ = new TextBlock(lane.note, Theme::system(12.5), *lane.noteColor, middle_);
    notes_->addWidget(note_);
    row->addWidget(middle_, 1);

    auto* right = new QWidget(this);
    right->setFixedWidth(kRight);
    auto* buttons = new QHBoxLayout(right);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    button_ = new PaddedButton(lane.actionTitle, false, right);
    setTitle(button_, lane.actionTitle, lane.actionName());
    buttons->addWidget(button_);
    row->addWidget(right, 0, Qt::AlignVCenter);

    connect(button_, &QAbstractButton::clicked, this, &CrossingRow::acted);
    topHairline(this);
}

void CrossingRow::setLane(const CrossingLane& lane) {
    if (lane == lane_) return;
    lane_ = lane;
    name_->setText(lane.name);
    kind_->setText(lane.kind);
    track_->setAssessment(lane.assessment);
    notes_->setPlacement(lane.noteStart, lane.noteSpan);
    note_->setText(lane.note);
    note_->setColor(*lane.noteColor);
    setTitle(button_, lane.actionTitle, lane.actionName());
    setAccessibleName(lane.accessibleLabel());
    updateGeometry();
}

// MARK: CrossingView

CrossingView::CrossingView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    header_ = new CrossingHeader(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    measureLater_.setSingleShot(true);
    measureLater_.setInterval(0);
    connect(&measureLater_, &QTimer::timeout, this, &CrossingView::measureSome);
    placeLater_.setSingleShot(true);
    placeLater_.setInterval(0);
    connect(&placeLater_, &QTimer::timeout, this, [this] { placeWithin(kPlaceMilliseconds); });
    // A screen put away follows a read in an event of its own, after the read's end.
    auto* refreshSoon = new RefreshSoon(this, [this] { refresh(); });
    connect(&model_, &AppModel::resultChanged, refreshSoon, &RefreshSoon::request);
    connect(&model_, &AppModel::knownChanged, refreshSoon, &RefreshSoon::request);
    refresh();
}

QString CrossingView::actionTitle(const Entry& entry) {
    switch (entry.assessment.verdict) {
        case VerdictID::partsStop:
            return QStringLiteral("See the parts");
        case VerdictID::wontOpen:
        case VerdictID::game:
            return QStringLiteral("Open ") + entry.name;
        case VerdictID::addOnStops:
            if (entry.addOn) switch (entry.addOn->kind) {
                    case AddOnKind::printer:
                    case AddOnKind::scanner:
                    case AddOnKind::audioDriver:
                        return QStringLiteral("Show the driver");
                    case AddOnKind::audioUnit:
                        return QStringLiteral("Show the plug-in");
                    default:
                        break;
                }
            return QStringLiteral("Show it");
        case VerdictID::alreadyDead:
        case VerdictID::native:
        case VerdictID::cantTell:
            break;
    }
    return QStringLiteral("Show in Folder");
}

CrossingView::Act CrossingView::action(const Entry& entry) {
    switch (entry.assessment.verdict) {
        case VerdictID::wontOpen:
        case VerdictID::game:
            return Act::openApplication;
        case VerdictID::partsStop:
        case VerdictID::addOnStops:
            return Act::open;
        case VerdictID::alreadyDead:
        case VerdictID::native:
        case VerdictID::cantTell:
            // Native and can't-tell lanes exist only when the list makes them need the user; their button
            // reads "Show in Folder", so it does that.
            break;
    }
    return Act::reveal;
}

void CrossingView::act(const Entry& entry) {
    switch (action(entry)) {
        case Act::openApplication:
            workspace::openApplication(entry.id.toStdString());
            break;
        case Act::open:
            model_.open(entry);
            break;
        case Act::reveal:
            workspace::reveal(entry.id.toStdString());
            break;
    }
}

CrossingLane CrossingView::nativeLane(const std::vector<Entry>& entries, const Known& shipped) {
    int apps = 0;
    int addOns = 0;
    for (const Entry& entry : entries) {
        if (entry.assessment.verdict != VerdictID::native) continue;
        if (entry.app)
            ++apps;
        else
            ++addOns;
    }
    CrossingLane lane;
    lane.name = counted(apps, "app") + QStringLiteral(", ") + counted(addOns, "add-on");
    lane.kind = QStringLiteral("Run natively");
    lane.band = true;
    lane.note = QString::fromStdString(shipped.lane("native"));
    lane.actionTitle = QStringLiteral("See all apps");
    return lane;
}

CrossingLane CrossingView::entryLane(const Entry& entry) {
    CrossingLane lane;
    lane.key = entry.id;
    lane.name = entry.name;
    lane.kind = entry.subtitle;
    lane.assessment = entry.assessment;
    lane.note = QString::fromStdString(entry.assessment.laneNote);
    if (entry.assessment.verdict == VerdictID::alreadyDead) {
        lane.noteStart = 0.06;
        lane.noteSpan = 0.9;
    }
    lane.actionTitle = actionTitle(entry);
    // "Open " already names the app it opens.
    lane.actsOn = lane.actionTitle.endsWith(entry.name) ? QString() : entry.name;
    lane.noteColor = entry.assessment.level == Level::needsYou ? &Theme::text : &Theme::text3;
    return lane;
}

std::vector<CrossingLane> CrossingView::lanes(const AppModel& model) {
    std::vector<CrossingLane> out{nativeLane(model.entries(), Known::bundled())};
    for (const auto& list : {model.needing(), model.quietDead()})
        for (const Entry& entry : list) out.push_back(entryLane(entry));
    return out;
}

std::vector<CrossingRow*> CrossingView::rows() const {
    return order_;
}

std::vector<QString> CrossingView::laneKeys() const {
    return keys_;
}

double CrossingView::line28LabelX() const {
    return static_cast<CrossingHeader*>(header_)->line28X();
}

CrossingLane CrossingView::laneAt(int index) const {
    if (index == 0) return native_;
    const std::size_t at = static_cast<std::size_t>(index - 1);
    CrossingLane lane = entryLane(at < needing_.size() ? needing_[at] : quietDead_[at - needing_.size()]);
    lane.key = keys_[static_cast<std::size_t>(index)];
    return lane;
}

void CrossingView::refresh() {
    needing_ = model_.needingList();
    quietDead_ = model_.quietDeadList();
    native_ = nativeLane(model_.entries(), Known::bundled());
    keys_.assign(1, QString());
    keys_.reserve(1 + needing_.size() + quietDead_.size());
    QHash<QString, int> seen;
    for (const SharedEntries* list : {&needing_, &quietDead_})
        for (const Entry& entry : *list) {
            QString key = entry.id;
            // An id listed twice keeps a row of its own for each time.
            if (const int times = seen[entry.id]++; times > 0) key += '\n' + QString::number(times);
            keys_.push_back(std::move(key));
        }
    indexOf_.clear();
    for (int i = 0; i < laneCount(); ++i) indexOf_.insert(keys_[static_cast<std::size_t>(i)], i);
    heights_.reset(keys_.size());
    // Heights by what the rows show are kept for the next read, within bounds.
    std::size_t remembered = 0;
    for (const auto& [width, byShown] : heightsByShown_) remembered += static_cast<std::size_t>(byShown.size());
    if (remembered > 4 * keys_.size() + 256) heightsByShown_.clear();

    // Rows already built stay, updated in place, wherever their lanes went; the others go.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const auto index = indexOf_.constFind(it.key());
        if (index == indexOf_.constEnd()) {
            retire(it.value());
            it = rows_.erase(it);
            continue;
        }
        it.value()->setLane(laneAt(*index));
        ++it;
    }
    order_.clear();
    updateGeometry();
    place();
}

// What decides a row's height besides its width: its texts and where its note stands.
QString CrossingView::shownKey(const CrossingLane& lane) {
    const QChar gap(0x1F);
    return lane.name + gap + lane.kind + gap + lane.note + gap + QString::number(lane.noteStart) + gap +
           QString::number(lane.noteSpan) + gap + lane.actionTitle;
}

int CrossingView::laneHeight(int index, int width) {
    int& height = heights_.at(width)[static_cast<std::size_t>(index)];
    if (height >= 0) return height;
    // A row that shows what another showed at this width, in this read or the last, is as high.
    const CrossingLane lane = laneAt(index);
    QHash<QString, int>& byShown = heightsByShown_[width];
    const QString shown = shownKey(lane);
    if (const auto known = byShown.constFind(shown); known != byShown.constEnd()) return height = *known;
    CrossingRow* row = rows_.value(keys_[static_cast<std::size_t>(index)], nullptr);
    if (row == nullptr) {
        // One row that is never shown measures the lanes that are not built.
        if (measurer_ == nullptr) {
            measurer_ = new CrossingRow(lane, this);
            measurer_->setAttribute(Qt::WA_DontShowOnScreen);
            accessible::setLeftOut(measurer_);
            measurer_->hide();
        } else {
            measurer_->setLane(lane);
        }
        row = measurer_;
    }
    height = std::max(kLaneHeight, row->heightForWidth(width));
    byShown.insert(shown, height);
    return height;
}

int CrossingView::lanesHeight(int width) const {
    // Lanes not measured yet count as high as the measured ones are on average.
    const int guess = heights_.average(width, kLaneHeight);
    long long total = 0;
    for (int i = 0; i < laneCount(); ++i) {
        const int h = heights_.known(width, static_cast<std::size_t>(i));
        total += h >= 0 ? h : guess;
    }
    return static_cast<int>(total);
}

int CrossingView::heightForWidth(int width) const {
    return kHeaderHeight + lanesHeight(width);
}

QSize CrossingView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 760;
    return QSize(kLeft + kRight + 200, heightForWidth(width));
}

QSize CrossingView::minimumSizeHint() const {
    return QSize(kLeft + kRight, kHeaderHeight + kLaneHeight);
}

void CrossingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    header_->setGeometry(0, 0, width(), kHeaderHeight);
    place();
}

void CrossingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followScrolling();
    place();
}

bool CrossingView::event(QEvent* event) {
    // A new parent may mean another scroll area to follow.
    if (event->type() == QEvent::ParentChange) followScrolling();
    return QWidget::event(event);
}

void CrossingView::followScrolling() {
    QAbstractScrollArea* found = nullptr;
    for (QWidget* at = this; at != nullptr && found == nullptr; at = at->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(at->parentWidget());
        if (area != nullptr && area->viewport() == at) found = area;
    }
    if (found == scroller_) return;
    if (scroller_) disconnect(scroller_->verticalScrollBar(), nullptr, this, nullptr);
    scroller_ = found;
    if (scroller_)
        connect(scroller_->verticalScrollBar(), &QScrollBar::valueChanged, this, &CrossingView::place);
}

void CrossingView::placeWithin(int budget) {
    budget_ = budget;
    place();
    budget_ = 0;
}

bool CrossingView::focusNextPrevChild(bool next) {
    // The keys go on to the lane after the last row built: the whole band is built first.
    if (placeLater_.isActive()) {
        placeLater_.stop();
        placeWithin(std::numeric_limits<int>::max());
    }
    return QWidget::focusNextPrevChild(next);
}

void CrossingView::place() {
    if (placing_ || width() <= 0) return;
    placing_ = true;
    const int width = this->width();
    // The band in view: the scroll area's viewport when the crossing scrolls in one, else the whole crossing.
    int top = 0, seen = height();
    if (scroller_) {
        QWidget* viewport = scroller_->viewport();
        top = mapFrom(viewport, QPoint(0, 0)).y();
        seen = viewport->height();
    }
    const BuildBand band = BuildBand::around(top, seen);

    const int before = lanesHeight(width);
    QHash<QString, CrossingRow*> next;
    std::vector<CrossingRow*> order;
    QElapsedTimer spent;
    spent.start();
    bool more = false;
    int y = kHeaderHeight;
    for (int i = 0; i < laneCount() && y <= band.keepBottom; ++i) {
        // A pass the window asked for (a resize, a scroll) builds the rows in view only; the rest of the band
        // is built by passes of their own while the program is idle. Past the view, a pass places the rows
        // already built as far as the heights are known, or, building, until it has had its time. Those left
        // past where it stops wait out of sight, where they may not belong any more.
        const bool past = y > top + seen;
        if (past && (budget_ > 0 ? spent.elapsed() >= budget_
                                 : heights_.known(width, static_cast<std::size_t>(i)) < 0)) {
            more = true;
            const QWidget* keys = QApplication::focusWidget();
            for (int rest = i; rest < laneCount(); ++rest) {
                const QString& key = keys_[static_cast<std::size_t>(rest)];
                if (CrossingRow* row = rows_.value(key, nullptr)) {
                    next.insert(key, row);
                    order.push_back(row);
                    if (keys == nullptr || !row->isAncestorOf(keys)) row->hide();
                }
            }
            break;
        }
        // Lanes above the view and in it are measured exactly, so the rows in view stand where they belong.
        const int h = laneHeight(i, width);
        const QString& key = keys_[static_cast<std::size_t>(i)];
        CrossingRow* row = rows_.value(key, nullptr);
        const bool build = band.builds(y, h);
        const bool keep = band.keeps(y, h);
        if ((row == nullptr && !build) || (row != nullptr && !build && !keep)) {
            y += h;
            continue;
        }
        // Around the view, rows are built only by the passes of their own, each until it has had its time.
        const bool inView = !past && y + h >= top;
        if (row == nullptr && !inView && spent.elapsed() >= budget_) {
            more = true;
            y += h;
            continue;
        }
        if (row == nullptr) {
            row = new CrossingRow(laneAt(i), this);
            connect(row, &CrossingRow::acted, this, [this, key] {
                const auto index = indexOf_.constFind(key);
                if (index == indexOf_.constEnd()) return;
                if (*index == 0) {
                    model_.setSection(Pane::allApps);
                    model_.setFocus(QString());
                    return;
                }
                const std::size_t at = static_cast<std::size_t>(*index - 1);
                // A copy: acting may refresh the lanes.
                const Entry entry = at < needing_.size() ? needing_[at] : quietDead_[at - needing_.size()];
                act(entry);
            });
        }
        row->setGeometry(0, y, width, h);
        if (!row->isVisible() && isVisible()) row->show();
        next.insert(key, row);
        order.push_back(row);
        y += h;
    }
    // The row that holds the keys stays, however far the page scrolled from it: letting it go would send the
    // keys on, and the page back to them.
    const QWidget* keys = QApplication::focusWidget();
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (next.contains(it.key())) continue;
        if (keys != nullptr && it.value()->isAncestorOf(keys)) {
            next.insert(it.key(), it.value());
            const int index = indexOf_.value(it.key());
            const auto at = std::find_if(order.begin(), order.end(), [&](CrossingRow* row) {
                return indexOf_.value(row->lane().key) > index;
            });
            order.insert(at, it.value());
        } else {
            retire(it.value());
        }
    }
    rows_ = std::move(next);
    // The keys reach the rows in their order, whichever were built first.
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1]->button(), order[i]->button());
    order_ = std::move(order);
    placing_ = false;
    if (lanesHeight(width) != before) updateGeometry();
    if (more && !placeLater_.isActive()) placeLater_.start();
    if (!measureLater_.isActive() && heights_.unmeasured(width)) measureLater_.start();
}

void CrossingView::measureSome() {
    if (width() <= 0) return;
    const int width = this->width();
    const auto progress =
        heights_.measureSome(width, [this, width](int index) { laneHeight(index, width); }, kMeasureMilliseconds);
    if (progress.measured) updateGeometry();
    if (progress.left) measureLater_.start();
}

CrossingRow* CrossingView::reveal(const QString& key) {
    const auto index = indexOf_.constFind(key);
    if (index == indexOf_.constEnd()) return nullptr;
    int y = kHeaderHeight;
    for (int i = 0; i < *index; ++i) y += laneHeight(i, width());
    const int h = laneHeight(*index, width());
    if (auto* area = qobject_cast<QScrollArea*>(scroller_.data());
        area != nullptr && area->widget() != nullptr) {
        const QPoint at = mapTo(area->widget(), QPoint(0, y));
        area->ensureVisible(at.x(), at.y() + h / 2, 0, h / 2 + 1);
    }
    place();
    return row(key);
}

}  // namespace ostrelle
