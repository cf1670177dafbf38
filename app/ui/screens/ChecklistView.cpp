#include "app/ui/screens/ChecklistView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "app/model/Text.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/ChangesCard.h"

namespace ostrelle {

namespace {

int naturalWidth(const QFont& font, const QString& line) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(line))) + 1;
}

QFont titleFont() {
    QFont font = Theme::screenTitle();
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
}
QFont subtitleFont() {
    return Theme::system(13.5);
}
QFont progressFont() {
    return Theme::system(12);
}
QFont nameFont() {
    return Theme::system(16, QFont::DemiBold);
}
QFont sentenceFont() {
    return Theme::system(13.5);
}
QFont stepFont() {
    return Theme::system(13);
}
QFont segmentFont() {
    return Theme::system(13);
}

const QString kSubtitle =
    QStringLiteral("Settle each one your way. Read again after an update and it ticks itself off.");
const QString kNotYet = QStringLiteral("Not yet");
const QString kDontNeed = QStringLiteral("dontNeed");

constexpr int kSegmentHeight = 24;
constexpr int kSegmentPadding = 8;
constexpr double kSegmentRadius = 6;
constexpr int kBarWidth = 260;
constexpr int kBarHeight = 6;
constexpr int kLaneHeight = 14;
// The share of a frame that one pass of measuring cards may take, in milliseconds.
constexpr int kMeasureMilliseconds = 4;

// The picker's values in order: "Not yet" (the empty value), then the four choices.
std::vector<std::pair<QString, QString>> pickerOptions() {
    std::vector<std::pair<QString, QString>> options{{QString(), kNotYet}};
    for (const auto& choice : ChecklistView::choices())
        options.emplace_back(QString::fromUtf8(choice.value), QString::fromUtf8(choice.label));
    return options;
}

// MARK: segments

// One segment: its text, dimmed while pressed. The row behind it draws the track and the selection. For
// the keys and assistive technology the segments are one group of radio buttons: Tab stops at the chosen one
// only, the arrows choose the one before or after it, and Space and Return choose the one that has the keys.
class Segment : public QAbstractButton {
  public:
    Segment(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setFont(segmentFont());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
        setFocusRingShape(this, {kSegmentRadius, 2});
        pressOnReturn(this);
        accessible::setRole(this, QAccessible::RadioButton);
    }

    // The chosen segment's text is set a little heavier: a segment is as wide as the heavier needs.
    static QFont chosenFont(QFont font) {
        font.setWeight(QFont::Medium);
        return font;
    }
    QSize sizeHint() const override {
        // The picker sums the segments whenever a layout asks.
        return hint_.of(text(), font(), [this] {
            const int text = std::max(naturalWidth(font(), this->text()),
                                      naturalWidth(chosenFont(font()), this->text()));
            return QSize(text + 2 * kSegmentPadding, kSegmentHeight);
        });
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.75 : 1.0);
        painter.setPen(Theme::text());
        painter.setFont(isChecked() ? chosenFont(font()) : font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        int step = 0;
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up) step = -1;
        if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) step = 1;
        if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            QAbstractButton::keyPressEvent(event);
            return;
        }
        const auto row =
            parentWidget()->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        const qsizetype at = row.indexOf(this) + step;
        if (at >= 0 && at < row.size()) {
            row[at]->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            row[at]->click();
        }
        event->accept();
    }

  private:
    KeptSize hint_;
};

// The row of segments: a rounded track edged with a hairline, hairline dividers between segments, and the
// chosen segment filled.
class SegmentRow : public QWidget {
  public:
    explicit SegmentRow(QWidget* parent) : QWidget(parent) {
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const QPainterPath track = roundedInside(bounds, kSegmentRadius);
        painter.fillPath(track, Theme::card());
        const auto segments = findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        painter.save();
        painter.setClipPath(track);
        for (QAbstractButton* segment : segments)
            if (segment->isChecked()) painter.fillRect(segment->geometry(), Theme::quietMark());
        painter.restore();
        painter.setPen(QPen(Theme::hairline(), 1));
        for (QAbstractButton* segment : segments) {
            const double x = segment->geometry().right() + 1;
            if (x < bounds.right() - 1)
                painter.drawLine(QPointF(x - 0.5, 1), QPointF(x - 0.5, bounds.bottom() - 1));
        }
        painter.drawPath(roundedInside(bounds, kSegmentRadius, 1));
    }
};

}  // namespace

// MARK: card grid

// The grid's area: as many columns of at least 384 pixels as fit, 14 pixels apart both ways; each card takes
// its column's width and its own height for that width, at the top of its row. The view builds and places
// the cards; the grid only tells the layout its height and the view when its size changes.
class CardGrid : public QWidget {
  public:
    static constexpr int kMinimum = 384;
    static constexpr int kGap = 14;

    CardGrid(std::function<int(int width)> height, std::function<void()> changed, QWidget* parent)
        : QWidget(parent), height_(std::move(height)), changed_(std::move(changed)) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    static int columns(int width) { return std::max(1, (width + kGap) / (kMinimum + kGap)); }
    static double column(int width) {
        const int count = columns(width);
        return std::max(0.0, (width - kGap * (count - 1)) / double(count));
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return height_(width); }
    QSize sizeHint() const override { return QSize(kMinimum, heightForWidth(kMinimum)); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        changed_();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        changed_();
    }

  private:
    std::function<int(int)> height_;
    std::function<void()> changed_;
};

// MARK: SettlePicker

SettlePicker::SettlePicker(QWidget* parent) : QWidget(parent) {
    // The pop-up takes the font from the picker as it is made: set on the pop-up afterwards, the font would
    // make it build its list of choices at once, in every card, where most never open it.
    setFont(segmentFont());
    segmentRow_ = new SegmentRow(this);
    accessible::setRole(segmentRow_, QAccessible::Grouping);
    auto* row = new QHBoxLayout(segmentRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    popup_ = new QComboBox(this);
    guardWheel(popup_);  // a wheel turn over it chooses nothing: it scrolls the page
    accessible::nameChoice(popup_);
    // Its choices never change: the pop-up's own policy, which fits them before it first shows, is enough.
    // (Fitting them on every change makes it build its list at once.)

    const auto options = pickerOptions();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& [value, label] = options[i];
        auto* segment = new Segment(label, segmentRow_);
        row->addWidget(segment);
        group_->addButton(segment, static_cast<int>(i));
        segments_.push_back(segment);
        popup_->addItem(label, value);
    }
    segmentRow_->resize(segmentRow_->sizeHint());
    // Both forms announce only what the user does, however it is done (the mouse, the keys, a press or a
    // toggle by assistive technology); the model's value comes back through setValue, which is silent.
    connect(group_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked) choose(popup_->itemData(index).toString());
    });
    for (auto changed : {&QComboBox::activated, &QComboBox::currentIndexChanged})
        connect(popup_, changed, this, [this](int index) { choose(popup_->itemData(index).toString()); });
    connect(group_, &QButtonGroup::idToggled, segmentRow_, qOverload<>(&QWidget::update));

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);  // as high as its width asks
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSubject(QString());
    setValue(QString());
    accessible::setLeftOut(popup_);  // until the width offered asks for it
}

QString SettlePicker::accessibleTitle(const QString& subject) {
    return subject.isEmpty() ? QStringLiteral("How you settled it")
                             : QStringLiteral("How you settled ") + subject;
}

void SettlePicker::setSubject(const QString& subject) {
    const QString title = accessibleTitle(subject);
    accessible::setName(segmentRow_, title);
    accessible::setName(popup_, title);
}

void SettlePicker::setValue(const QString& value) {
    const int index = std::max(0, popup_->findData(value));
    if (value == value_ && segments_[static_cast<std::size_t>(index)]->isChecked()) return;
    value_ = value;
    const QSignalBlocker blockGroup(group_);
    const QSignalBlocker blockPopup(popup_);
    segments_[static_cast<std::size_t>(index)]->setChecked(true);
    popup_->setCurrentIndex(index);
    // Tab stops at the chosen segment only; the arrows reach the others.
    QAbstractButton* focused = nullptr;
    for (QAbstractButton* segment : segments_) {
        if (segment->hasFocus()) focused = segment;
        segment->setFocusPolicy(segment->isChecked() ? Qt::TabFocus : Qt::NoFocus);
    }
    // The keys go with the value when it changes under them.
    if (focused != nullptr && !focused->isChecked()) segments_[static_cast<std::size_t>(index)]->setFocus();
    segmentRow_->update();
}

void SettlePicker::choose(const QString& value) {
    if (value == value_) return;
    // Both forms show the choice before anyone hears of it.
    setValue(value);
    emit chosen(value);
}

int SettlePicker::segmentsWidth() const {
    int width = 0;
    for (const QAbstractButton* segment : segments_) width += segment->sizeHint().width();
    return width;
}

bool SettlePicker::segmented() const {
    return width() >= segmentsWidth();
}

int SettlePicker::heightForWidth(int width) const {
    return width >= segmentsWidth() ? kSegmentHeight : popup_->sizeHint().height();
}

QSize SettlePicker::sizeHint() const {
    return QSize(segmentsWidth(), kSegmentHeight);
}

QSize SettlePicker::minimumSizeHint() const {
    return popup_->sizeHint();
}

void SettlePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    showForm();
}

void SettlePicker::showForm() {
    const bool wide = segmented();
    segmentRow_->setVisible(wide);
    popup_->setVisible(!wide);
    // One choice for assistive technology: the form not shown is not in the tree.
    accessible::setLeftOut(segmentRow_, !wide);
    accessible::setLeftOut(popup_, wide);
    if (wide)
        segmentRow_->setGeometry(0, 0, segmentsWidth(), kSegmentHeight);
    else
        popup_->setGeometry(QRect(QPoint(0, 0), popup_->sizeHint()));
}

// MARK: SettledBar

SettledBar::SettledBar(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setMinimum(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QSize SettledBar::sizeHint() const {
    return QSize(kBarWidth, kBarHeight);
}

void SettledBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds, radius, radius);
    painter.fillPath(track, Theme::hairline());
    const int span = maximum() - minimum();
    const double fraction = span <= 0 ? 0.0 : std::clamp(double(value() - minimum()) / span, 0.0, 1.0);
    if (fraction <= 0) return;
    painter.setClipPath(track);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(bounds.left(), bounds.top(), bounds.width() * fraction, bounds.height()),
                        radius, radius);
    painter.fillPath(fill, Theme::forest());
}

// MARK: ChecklistHeading

ChecklistHeading::ChecklistHeading(QWidget* parent) : QWidget(parent) {
    title_ = new TextBlock(QString(), titleFont(), Theme::text, this);
    subtitle_ = new TextBlock(kSubtitle, subtitleFont(), Theme::text3, this);
    progressText_ = new TextBlock(QString(), progressFont(), Theme::text3, this);
    bar_ = new SettledBar(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCounts(0, 0, 0);
}

void ChecklistHeading::setCounts(int left, int done, int total) {
    const QString title = ChecklistView::title(left);
    const QString progress = ChecklistView::progress({total, left, done});
    if (title == title_->text() && progress == progressText_->text() &&
        bar_->maximum() == std::max(total, 1) && bar_->value() == done)
        return;
    placed_.reset();
    titleWidth_.reset();
    progressWidth_.reset();
    title_->setText(title);
    progressText_->setText(progress);
    bar_->setMaximum(std::max(total, 1));
    bar_->setValue(done);
    bar_->setAccessibleName(progressText_->text());
    updateGeometry();
    place();
}

// Both are measured once per counts: a scroll area asks for the heading's height at many widths.
int ChecklistHeading::titleBlockWidth() const {
    if (!titleWidth_)
        titleWidth_ = std::max(naturalWidth(titleFont(), title_->text()),
                               naturalWidth(subtitleFont(), subtitle_->text()));
    return *titleWidth_;
}

int ChecklistHeading::progressBlockWidth() const {
    if (!progressWidth_)
        progressWidth_ = std::max(kBarWidth, naturalWidth(progressFont(), progressText_->text()));
    return *progressWidth_;
}

int ChecklistHeading::titleBlockHeight(int width) const {
    return title_->heightForWidth(width) + 6 + subtitle_->heightForWidth(width);
}

int ChecklistHeading::progressBlockHeight() const {
    return progressText_->heightForWidth(progressBlockWidth()) + 8 + kBarHeight;
}

bool ChecklistHeading::wideAt(int width) const {
    // The spacer between the two blocks keeps the stack's spacing on both of its sides.
    return titleBlockWidth() + 2 * 24 + progressBlockWidth() <= width;
}

ChecklistHeading::Placement ChecklistHeading::placement(int width) const {
    // Layouts ask again and again at the same width; the texts are measured once per width and counts.
    if (placed_ && placed_->first == width) return placed_->second;
    placed_.emplace(width, placeAt(width));
    return placed_->second;
}

ChecklistHeading::Placement ChecklistHeading::placeAt(int width) const {
    const int progressWidth = progressBlockWidth();
    const int progressHeight = progressBlockHeight();
    int titleWidth = width;
    int titleTop = 0;
    int progressLeft = 0;
    int progressTop = 0;
    Placement out;
    if (wideAt(width)) {
        titleWidth = titleBlockWidth();
        const int titleHeight = titleBlockHeight(titleWidth);
        out.height = std::max(titleHeight, progressHeight);
        titleTop = out.height - titleHeight;
        progressLeft = width - progressWidth;
        progressTop = out.height - progressHeight;
    } else {
        progressTop = titleBlockHeight(width) + 14;
        out.height = progressTop + progressHeight;
    }
    const int titleHeight = title_->heightForWidth(titleWidth);
    out.title = QRect(0, titleTop, titleWidth, titleHeight);
    out.subtitle = QRect(0, titleTop + titleHeight + 6, titleWidth, subtitle_->heightForWidth(titleWidth));
    const int textHeight = progressText_->heightForWidth(progressWidth);
    out.progressText = QRect(progressLeft, progressTop, progressWidth, textHeight);
    out.bar = QRect(progressLeft, progressTop + textHeight + 8, kBarWidth, kBarHeight);
    return out;
}

void ChecklistHeading::place() {
    const Placement at = placement(width());
    title_->setGeometry(at.title);
    subtitle_->setGeometry(at.subtitle);
    progressText_->setGeometry(at.progressText);
    bar_->setGeometry(at.bar);
}

int ChecklistHeading::heightForWidth(int width) const {
    return placement(width).height;
}

QSize ChecklistHeading::sizeHint() const {
    const int width = titleBlockWidth() + 2 * 24 + progressBlockWidth();
    return QSize(width, heightForWidth(width));
}

QSize ChecklistHeading::minimumSizeHint() const {
    return QSize(progressBlockWidth(), heightForWidth(progressBlockWidth()));
}

void ChecklistHeading::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// MARK: ChecklistCard

ChecklistCard::ChecklistCard(const Entry& entry, AppModel& model, QWidget* parent)
    : Card(18, parent), entry_(entry), model_(model) {
    accessible::setRole(this, QAccessible::Grouping);
    QVBoxLayout* column = content();
    column->setSpacing(10);

    auto* top = new QWidget(this);
    name_ = new TextBlock(QString(), nameFont(), Theme::text, top);
    label_ = new TextBlock(QString(), verdictLabelFont(), Theme::text2, top);
    label_->setAlignment(Qt::AlignRight);
    verdictLabel(*label_, Theme::text2);
    labelColor_ = &Theme::text2;
    auto* topRow = new BaselineLayout(8, top);
    topRow->addFill(name_, nameFont());
    topRow->addNatural(label_, verdictLabelFont());
    column->addWidget(top);

    // The lane's frame is the slot in the column; the track widget lies over it with room above and below
    // for the crossing tick, which is taller than the frame.
    laneSlot_ = new QWidget(this);
    laneSlot_->setFixedHeight(kLaneHeight);
    laneSlot_->installEventFilter(this);
    column->addWidget(laneSlot_);
    lane_ = new LaneTrack(entry.assessment, false, 0.58, true, this);
    const QMarginsF overhang = LaneGeometry::overhang(kLaneHeight, true);
    lane_->setContentsMargins(0, static_cast<int>(std::ceil(overhang.top())), 0,
                              static_cast<int>(std::ceil(overhang.bottom())));

    sentence_ = new TextBlock(QString(), sentenceFont(), Theme::text, this);
    column->addWidget(sentence_);
    step_ = new TextBlock(QString(), stepFont(), Theme::text3, this);
    column->addWidget(step_);
    picker_ = new SettlePicker(this);
    column->addWidget(picker_);
    connect(picker_, &SettlePicker::chosen, this, [this](const QString& value) {
        model_.settle(entry_, value.isEmpty() ? std::nullopt : std::optional<SettleValue>(value));
    });

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setEntry(entry);
}

// Only what differs is set again: a new read that shows the same item leaves the card's widgets as they are,
// and the card takes the new read's records.
void ChecklistCard::setEntry(const Entry& entry) {
    entry_ = entry;
    const Assessment& a = entry.assessment;
    const auto& settled = model_.settled();
    accessible::setName(this, entry.name);
    name_->setText(entry.name);
    picker_->setSubject(entry.name);
    label_->setText(ChecklistView::label(entry, settled));
    const DynamicColor& color = ChecklistView::labelColor(entry, settled);
    if (&color != labelColor_) {
        labelColor_ = &color;
        label_->setColor(color);
    }
    if (lane_->assessment() != a) lane_->setAssessment(a);
    sentence_->setText(toQString(a.sentence));
    step_->setText(a.steps.empty() ? QString() : toQString(a.steps.front()));
    step_->setVisible(!a.steps.empty());
    const auto value = settled.find(entry.id);
    picker_->setValue(value == settled.end() ? QString() : value->second);

    if (!ChecklistView::offersTrash(entry, model_)) {
        retire(trash_);
        trash_ = nullptr;
    } else if (trash_ == nullptr || trash_->path() != entry.id || trash_->name() != entry.name) {
        retire(trash_);
        trash_ = new TrashButton(model_, entry.id, entry.name, this);
        content()->addWidget(trash_, 0, Qt::AlignLeft);
        trash_->show();
    }
}

bool ChecklistCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == laneSlot_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeLane();
    return Card::eventFilter(watched, event);
}

void ChecklistCard::placeLane() {
    const QMargins margins = lane_->contentsMargins();
    lane_->setGeometry(laneSlot_->geometry().adjusted(0, -margins.top(), 0, margins.bottom()));
}

// MARK: ChecklistView

const std::array<ChecklistView::Choice, 4>& ChecklistView::choices() {
    static const std::array<Choice, 4> table{{
        {"updated", "Updated"},
        {"replaced", "Replaced"},
        {"keeping", "Keeping on 27"},
        {"dontNeed", "Don\u2019t need"},
    }};
    return table;
}

ChecklistView::ChecklistView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    scroll_ = new QScrollArea(this);
    scrollVertically(*scroll_);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 28, 36, 28);
    column->setSpacing(18);
    heading_ = new ChecklistHeading(content);
    column->addWidget(heading_);
    grid_ = new CardGrid([this](int width) { return gridHeight(width); }, [this] { placeCards(); }, content);
    column->addWidget(grid_);
    column->addStretch(1);
    scroll_->setWidget(content);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(scroll_);

    // The cards sit at fixed places in the page: when it grows as heights are measured, only what it gains
    // is drawn, not the cards in view again.
    content->setAttribute(Qt::WA_StaticContents);
    grid_->setAttribute(Qt::WA_StaticContents);

    measureLater_.setSingleShot(true);
    measureLater_.setInterval(0);
    connect(&measureLater_, &QTimer::timeout, this, &ChecklistView::measureSome);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChecklistView::placeCards);
    // A screen put away follows a read in an event of its own, after the read's end.
    auto* refreshSoon = new RefreshSoon(this, [this] { refresh(); });
    connect(&model_, &AppModel::resultChanged, refreshSoon, &RefreshSoon::request);
    connect(&model_, &AppModel::settledChanged, this, &ChecklistView::followSettled);
    refresh();
}

ChecklistView::~ChecklistView() = default;

ChecklistView::Counts ChecklistView::counts(const SharedEntries& items,
                                            const std::map<QString, SettleValue>& settled) {
    Counts counts;
    counts.total = static_cast<int>(items.size());
    counts.left = static_cast<int>(
        std::count_if(items.begin(), items.end(), [&](const Entry& e) { return !settled.contains(e.id); }));
    counts.done = counts.total - counts.left;
    return counts;
}

QString ChecklistView::title(int left) {
    if (left <= 0) return QStringLiteral("Before macOS 28: nothing left to do");
    return QStringLiteral("Before macOS 28: ") + QString::number(left) + QStringLiteral(" left to do");
}

QString ChecklistView::progress(const Counts& counts) {
    return QString::number(counts.done) + QStringLiteral(" of ") + QString::number(counts.total) +
           QStringLiteral(" settled");
}

QString ChecklistView::label(const Entry& entry, const std::map<QString, SettleValue>& settled) {
    return settled.contains(entry.id) ? QStringLiteral("SETTLED") : toQString(entry.assessment.label);
}

const DynamicColor& ChecklistView::labelColor(const Entry& entry,
                                              const std::map<QString, SettleValue>& settled) {
    return settled.contains(entry.id) ? Theme::text2 : verdictLabelColor(entry.assessment.level);
}

bool ChecklistView::offersTrash(const Entry& entry, const AppModel& model) {
    const auto value = model.settled().find(entry.id);
    if (value == model.settled().end() || value->second != kDontNeed || !entry.app) return false;
    const std::string& path = entry.app->path;
    return path.starts_with("/Applications/") && model.canTrash(path, entry.app->source);
}

ChecklistCard* ChecklistView::card(const QString& id) const {
    const auto index = indexOf_.constFind(id);
    if (index == indexOf_.constEnd()) return nullptr;
    const auto built = built_.find(*index);
    return built == built_.end() ? nullptr : built->second;
}

void ChecklistView::refresh() {
    items_ = model_.checklistItems();
    settledShown_ = model_.settled();
    indexOf_.clear();
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        indexOf_.insert(items_[static_cast<std::size_t>(i)].id, i);
    heights_.reset(items_.size());
    gridHeights_.clear();
    // Heights by what the cards show are kept for the next read, within bounds: the texts of items gone
    // are not kept for good.
    std::size_t remembered = 0;
    for (const auto& [width, byShown] : heightsByShown_)
        remembered += static_cast<std::size_t>(byShown.size());
    if (remembered > 4 * items_.size() + 256) heightsByShown_.clear();
    const Counts c = counts(items_, settledShown_);
    heading_->setCounts(c.left, c.done, c.total);

    // Cards already built stay, updated in place, wherever their entries went in the new list.
    std::map<int, ChecklistCard*> kept;
    for (auto& [index, card] : built_) {
        const auto found = indexOf_.constFind(card->entry().id);
        if (found == indexOf_.constEnd()) {
            retire(card);
            continue;
        }
        card->setEntry(items_[static_cast<std::size_t>(*found)]);
        kept.emplace(*found, card);
    }
    built_ = std::move(kept);
    // The measuring card lets go of the last read too, which would otherwise stay in memory with it.
    if (measurer_ != nullptr) {
        retire(measurer_);
        measurer_ = nullptr;
    }
    grid_->updateGeometry();
    placeCards();
}

void ChecklistView::followSettled() {
    const auto& settled = model_.settled();
    std::vector<QString> changed;
    for (const auto& [id, value] : settled) {
        const auto shown = settledShown_.find(id);
        if (shown == settledShown_.end() || shown->second != value) changed.push_back(id);
    }
    for (const auto& [id, value] : settledShown_)
        if (!settled.contains(id)) changed.push_back(id);
    settledShown_ = settled;

    bool moved = false;
    for (const QString& id : changed) {
        const auto index = indexOf_.constFind(id);
        if (index == indexOf_.constEnd()) continue;
        if (ChecklistCard* shown = card(id)) shown->setEntry(items_[static_cast<std::size_t>(*index)]);
        heights_.forget(static_cast<std::size_t>(*index));
        gridHeights_.clear();
        moved = true;
    }
    const Counts c = counts(items_, settledShown_);
    heading_->setCounts(c.left, c.done, c.total);
    if (!moved) return;
    grid_->updateGeometry();
    placeCards();
}

QString ChecklistView::shownKey(const Entry& entry) const {
    const Assessment& a = entry.assessment;
    const QChar gap(0x1F);
    return entry.name + gap + label(entry, model_.settled()) + gap + toQString(a.sentence) + gap +
           (a.steps.empty() ? QString() : toQString(a.steps.front())) + gap +
           (offersTrash(entry, model_) ? QStringLiteral("trash") : QString());
}

int ChecklistView::cardHeight(int index, int width) {
    int& height = heights_.at(width)[static_cast<std::size_t>(index)];
    if (height >= 0) return height;
    gridHeights_.clear();  // measured now
    const Entry& entry = items_[static_cast<std::size_t>(index)];
    // A card shows its texts and buttons and nothing else: one that shows what another showed at this width,
    // in this read or the last, is as high. A card built measures itself.
    QHash<QString, int>& byShown = heightsByShown_[width];
    const QString key = shownKey(entry);
    ChecklistCard* card = this->card(entry.id);
    if (card == nullptr)
        if (const auto known = byShown.constFind(key); known != byShown.constEnd()) return height = *known;
    if (card == nullptr) {
        // One card that is never shown measures the cards that are not built.
        if (measurer_ == nullptr) {
            measurer_ = new ChecklistCard(entry, model_, grid_);
            measurer_->setAttribute(Qt::WA_DontShowOnScreen);
            accessible::setLeftOut(measurer_);
            measurer_->hide();
        } else {
            measurer_->setEntry(entry);
        }
        card = measurer_;
    }
    height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    height = std::clamp(height, card->minimumHeight(), card->maximumHeight());
    byShown.insert(key, height);
    return height;
}

int ChecklistView::gridHeight(int width) const {
    // The layouts ask again and again, at the width with the scroll bar and the width without, while nothing
    // is measured meanwhile.
    for (const auto& [at, height] : gridHeights_)
        if (at == width) return height;
    if (gridHeights_.size() >= 4) gridHeights_.erase(gridHeights_.begin());
    gridHeights_.emplace_back(width, summedHeight(width));
    return gridHeights_.back().second;
}

int ChecklistView::summedHeight(int width) const {
    if (items_.empty()) return 0;
    const int columns = CardGrid::columns(width);
    const int column = static_cast<int>(std::floor(CardGrid::column(width)));
    // Cards not measured yet count as high as the measured ones are on average.
    const int guess = heights_.average(column, 240);
    const std::vector<int>* known = heights_.heightsAt(column);
    int total = 0;
    const int count = static_cast<int>(items_.size());
    for (int first = 0; first < count; first += columns) {
        int row = 0;
        for (int i = first; i < std::min(count, first + columns); ++i) {
            const int h = known != nullptr ? (*known)[static_cast<std::size_t>(i)] : -1;
            row = std::max(row, h >= 0 ? h : guess);
        }
        total += row + (first > 0 ? CardGrid::kGap : 0);
    }
    return total;
}

void ChecklistView::placeCards() {
    placeCardsWithin(0);
}

void ChecklistView::placeCardsWithin(int budget) {
    // A grid not shown yet has no width of its own: its cards are built and measured once it shows, at the
    // width it shows at, not at a width it never has.
    if (placing_) return;
    placing_ = true;
    QElapsedTimer spent;
    spent.start();
    const int width = grid_->width();
    const int columns = CardGrid::columns(width);
    const double step = CardGrid::column(width);
    const int column = static_cast<int>(std::floor(step));
    QWidget* viewport = scroll_->viewport();
    const int top = grid_->mapFrom(viewport, QPoint(0, 0)).y();
    const int bottom = top + viewport->height();
    // Cards are built for the rows in view at once, for the rest of the band around it while the program is
    // idle, a few milliseconds at a time, and kept while they are not far from view.
    const BuildBand band = BuildBand::around(top, viewport->height());
    const int guess = heights_.average(column, 240);

    const int before = gridHeight(width);
    std::map<int, ChecklistCard*> next;
    const int count = static_cast<int>(items_.size());
    bandLeft_ = false;
    int y = 0;
    for (int first = 0; first < count && y <= band.keepBottom; first += columns) {
        const int last = std::min(count, first + columns);
        // Rows above the view and in it are measured exactly, so the cards in view stand where they belong;
        // below it a card not built counts as high as it was measured, or as the measured ones on average.
        const bool measured = y <= bottom;
        const auto rowHeight = [&] {
            int row = 0;
            for (int i = first; i < last; ++i) {
                const int known = heights_.known(column, static_cast<std::size_t>(i));
                const bool exact = measured || built_.contains(i);
                row = std::max(row, exact ? cardHeight(i, column) : known >= 0 ? known : guess);
            }
            return row;
        };
        int row = rowHeight();
        const bool inView = measured && y + row >= top;
        bool build = band.builds(y, row);
        bool missing = false;
        for (int i = first; i < last; ++i) missing = missing || !built_.contains(i);
        if (build && missing && !inView && spent.elapsed() >= budget) {
            build = false;
            bandLeft_ = true;
        }
        const bool keep = band.keeps(y, row);
        if (build && missing) {
            // A card built measures itself: it stands as high as it is, whatever a card not built was taken
            // for.
            std::vector<int>& heights = heights_.at(column);
            for (int i = first; i < last; ++i)
                if (!built_.contains(i)) {
                    built_.emplace(i, new ChecklistCard(items_[static_cast<std::size_t>(i)], model_, grid_));
                    heights[static_cast<std::size_t>(i)] = -1;
                    gridHeights_.clear();
                }
            row = rowHeight();
        }
        for (int i = first; i < last; ++i) {
            auto built = built_.find(i);
            if (built == built_.end() || (!build && !keep)) continue;  // retired below when built
            ChecklistCard* card = built->second;
            const int x = static_cast<int>(std::lround((i - first) * (step + CardGrid::kGap)));
            card->setGeometry(QRect(x, y, column, cardHeight(i, column)));
            if (!card->isVisible() && grid_->isVisible()) card->show();
            next.emplace(i, card);
        }
        y += row + CardGrid::kGap;
    }
    // The card that holds the keys stays, however far the page scrolled from it: letting it go would send the
    // keys on, and the page back to them.
    const QWidget* keys = QApplication::focusWidget();
    for (auto& [index, card] : built_) {
        if (next.contains(index)) continue;
        if (keys != nullptr && card->isAncestorOf(keys))
            next.emplace(index, card);
        else
            retire(card);
    }
    built_ = std::move(next);
    cards_.clear();
    for (const auto& [index, card] : built_) cards_.push_back(card);
    placing_ = false;
    if (gridHeight(width) != before) grid_->updateGeometry();
    // The rest of the band, and the heights of the cards further down, come while the program is idle.
    if (!measureLater_.isActive() && (bandLeft_ || heights_.unmeasured(column))) measureLater_.start();
}

bool ChecklistView::settled() const {
    const int column = static_cast<int>(std::floor(CardGrid::column(grid_->width())));
    return !bandLeft_ && !heights_.unmeasured(column);
}

bool ChecklistView::focusNextPrevChild(bool next) {
    // The keys go on to the card after the last one built: the whole band is built first.
    if (bandLeft_) placeCardsWithin(std::numeric_limits<int>::max());
    return QWidget::focusNextPrevChild(next);
}

void ChecklistView::measureSome() {
    if (bandLeft_) {
        placeCardsWithin(kMeasureMilliseconds);
        return;
    }
    const int column = static_cast<int>(std::floor(CardGrid::column(grid_->width())));
    const auto progress = heights_.measureSome(
        column, [this, column](int index) { cardHeight(index, column); }, kMeasureMilliseconds);
    if (progress.measured) grid_->updateGeometry();
    if (progress.left) measureLater_.start();
}

}  // namespace ostrelle
