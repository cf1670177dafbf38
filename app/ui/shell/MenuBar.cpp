#include "app/ui/shell/MenuBar.h"

#include <QAbstractButton>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Icon.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/LaneTrack.h"
#include "app/ui/screens/ChangesCard.h"

namespace ostrelle {

namespace {

constexpr double kIconSize = 18;
constexpr double kIconScale = 2;  // drawn at twice its size so that it stays sharp on dense screens
constexpr int kPanelWidth = 260;
constexpr int kButtonSpacing = 8;
constexpr int kPadding = 14;
constexpr int kLaneHeight = 8;
constexpr int kGap = 10;
constexpr int kNameToLane = 3;
constexpr int kLeastRows = 60;  // the rows keep at least this much of a limited panel
// How far the rows' area reaches into the trailing padding: up to the panel's 1-point edge.
constexpr int kRowsReach = kPadding - 1;

// How far the last lane's tick reaches below its frame: the rows' box keeps that room so the tick is drawn
// whole, and the gap after the rows is that much shorter.
int laneReachBelow() {
    return static_cast<int>(std::ceil(LaneGeometry::overhang(kLaneHeight, true).bottom()));
}

QString countText(qsizetype n, const QString& some, const QString& none) {
    return n > 0 ? QString::number(n) + some : none;
}

// The frame of one lane in the panel's layout. The lane itself is a sibling drawn over this frame and
// reaching above and below it, so that its crossing tick (taller than the frame) is drawn whole, not clipped.
class LaneSlot : public QWidget {
  public:
    LaneSlot(LaneTrack* lane, QWidget* parent) : QWidget(parent), lane_(lane) {
        setObjectName(QStringLiteral("laneFrame"));
        setFixedHeight(kLaneHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        const QMarginsF reach = LaneGeometry::overhang(kLaneHeight, true);
        margins_ = QMargins(0, static_cast<int>(std::ceil(reach.top())), 0,
                            static_cast<int>(std::ceil(reach.bottom())));
        lane_->setContentsMargins(margins_);
    }

  protected:
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override {
        place();
        if (lane_) lane_->show();
    }
    void hideEvent(QHideEvent*) override {
        if (lane_) lane_->hide();
    }

  private:
    void place() {
        if (lane_) lane_->setGeometry(geometry().marginsAdded(margins_));
    }

    QPointer<LaneTrack> lane_;
    QMargins margins_;
};

// The rows' place in the panel's column. The scrolling area that holds the rows is a sibling laid over this
// place and reaching on through the panel's trailing padding, so that its scroll bar stands at the panel's
// edge and the rows keep the panel's padding between them and the bar.
class RowsSlot : public QWidget {
  public:
    RowsSlot(QScrollArea* area, QWidget* parent) : QWidget(parent), area_(area) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override {
        place();
        if (area_) area_->show();
    }
    void hideEvent(QHideEvent*) override {
        if (area_) area_->hide();
    }

  private:
    void place() {
        if (area_) area_->setGeometry(geometry().adjusted(0, 0, kRowsReach, 0));
    }

    QPointer<QScrollArea> area_;
};

class Divider : public QWidget {
  public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline()); }
};

// One item left to do: its name over its compact lane. The row reaches below the lane's frame by as much as
// the lane's tick does, so that the tick is drawn whole; the gap to the next row is that much shorter.
class PanelRow : public QWidget {
  public:
    PanelRow(const Entry& entry, QWidget* parent) : QWidget(parent), id_(entry.id) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, laneReachBelow());
        layout->setSpacing(kNameToLane);
        name_ = new TextBlock(entry.name, Theme::system(12), Theme::text, this);
        name_->setObjectName(QStringLiteral("name"));
        name_->setMaximumLines(2);  // a longer name ends in an ellipsis inside the panel
        lane_ = new LaneTrack(entry.assessment, false, 0.6, true, this);
        auto* slot = new LaneSlot(lane_, this);
        layout->addWidget(name_);
        layout->addWidget(slot);
        lane_->raise();
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Shows another entry of the same id; a lane already drawn is not drawn in again.
    void setEntry(const Entry& entry) {
        name_->setText(entry.name);
        lane_->setAssessment(entry.assessment);
    }

    TextBlock* name() const { return name_; }
    LaneTrack* lane() const { return lane_; }

  private:
    QString id_;
    TextBlock* name_;
    LaneTrack* lane_;
};

}  // namespace

// MARK: the icon

const std::optional<QImage>& menuBarImage(const AppModel&) {
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        const QString resource = QStringLiteral(":/MenuBarIcon.svg");
        if (!QFile::exists(resource)) return std::nullopt;
        QSvgRenderer renderer(resource);
        if (!renderer.isValid()) return std::nullopt;
        const int pixels = static_cast<int>(kIconSize * kIconScale);
        QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        }
        // A template keeps only the shape: whoever draws it chooses the colour.
        QImage shape = drawn.convertToFormat(QImage::Format_Alpha8);
        shape.setDevicePixelRatio(kIconScale);
        return shape;
    }();
    return image;
}

QPixmap tinted(const QImage& image, const QColor& color) {
    QImage mask = image;
    mask.setDevicePixelRatio(1);
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(color);
    {
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return QPixmap::fromImage(out);
}

// MARK: MenuBarLabel

MenuBarLabel::MenuBarLabel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&model_, &AppModel::readingChanged, this, &MenuBarLabel::follow);
    connect(&model_, &AppModel::resultChanged, this, &MenuBarLabel::follow);
    connect(&model_, &AppModel::settledChanged, this, &MenuBarLabel::follow);
    follow();
}

QString MenuBarLabel::text() const {
    return text_;
}

const std::optional<QImage>& MenuBarLabel::image() const {
    return menuBarImage(model_);
}

void MenuBarLabel::follow() {
    const QString text = model_.reading()
                             ? QStringLiteral("Reading")
                             : countText(qsizetype(model_.leftCount()), QStringLiteral(" to do"),
                                         QStringLiteral("Nothing to do"));
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
    emit textChanged(text_);
}

QSize MenuBarLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = std::ceil(metrics.horizontalAdvance(text_));
    double height = std::ceil(metrics.height());
    if (image()) {
        width += kIconSize + 4;
        height = std::max(height, kIconSize);
    }
    return QSize(static_cast<int>(width), static_cast<int>(height));
}

void MenuBarLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = palette().color(QPalette::WindowText);
    double x = 0;
    if (const auto& icon = image()) {
        painter.drawPixmap(QPointF(0, (height() - kIconSize) / 2), tinted(*icon, color));
        x = kIconSize + 4;
    }
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

// MARK: MenuBarPanel

MenuBarPanel::MenuBarPanel(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      measurer_(std::make_unique<TextBlock>(QString(), Theme::system(12), Theme::text)) {
    measurer_->setMaximumLines(2);
    measurer_->setAttribute(Qt::WA_DontShowOnScreen);
    accessible::setLeftOut(measurer_.get());
    setFixedWidth(kPanelWidth);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The gaps are the layout's own items, so that a part that is not shown takes no gap with it.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column_->setSpacing(0);

    heading_ = new TextBlock(QString(), Theme::system(13, QFont::DemiBold), Theme::text, this);
    heading_->setObjectName(QStringLiteral("heading"));
    column_->addWidget(heading_);
    column_->addSpacing(kGap);

    rowsArea_ = new QScrollArea(this);
    rowsArea_->setObjectName(QStringLiteral("rows"));
    scrollVertically(*rowsArea_);
    rowsBox_ = new QWidget;
    rowsBox_->setAutoFillBackground(false);
    rowsColumn_ = new QVBoxLayout(rowsBox_);
    rowsColumn_->setContentsMargins(0, 0, kRowsReach, 0);
    rowsColumn_->setSpacing(0);
    // Rows are kept by entry id, so a lane that has been drawn is not drawn in again.
    LazyColumn::Items items;
    items.make = [this](std::size_t index, QWidget* parent) -> QWidget* {
        return new PanelRow(left_[index], parent);
    };
    items.show = [this](QWidget* widget, std::size_t index) {
        static_cast<PanelRow*>(widget)->setEntry(left_[index]);
    };
    items.measure = [this](std::size_t index, int width) {
        measurer_->setText(left_[index].name);
        return measurer_->heightForWidth(width) + kNameToLane + kLaneHeight + laneReachBelow();
    };
    rowsList_ = new LazyColumn(std::move(items), kGap - laneReachBelow(), rowsBox_);
    rowsList_->setObjectName(QStringLiteral("rowsList"));
    rowsColumn_->addWidget(rowsList_);
    rowsArea_->setWidget(rowsBox_);
    rowsList_->watch(rowsArea_);
    // The rows' height changes as the column measures them: the panel follows.
    rowsBox_->installEventFilter(this);
    rowsSlot_ = new RowsSlot(rowsArea_, this);
    rowsSlot_->setObjectName(QStringLiteral("rowsSlot"));
    column_->addWidget(rowsSlot_);
    afterRows_ = new QSpacerItem(0, kGap - laneReachBelow(), QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addSpacerItem(afterRows_);

    changes_ = new ChangesCard(model_, this);
    column_->addWidget(changes_);
    afterChanges_ = new QSpacerItem(0, kGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->addSpacerItem(afterChanges_);
    column_->addWidget(new Divider(this));
    column_->addSpacing(kGap);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    open_ = new PaddedButton(QStringLiteral("Open Ostrelle"), true, this);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (model_.showMainWindow) model_.showMainWindow();
    });
    readAgain_ = new PaddedButton(QStringLiteral("Read Again"), false, this);
    connect(readAgain_, &QAbstractButton::clicked, this, [this] { model_.read(false); });
    buttons->addWidget(open_, 0, Qt::AlignVCenter);
    buttons->addWidget(readAgain_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column_->addLayout(buttons);

    // However the panel came up, it offers a way to end the program.
    column_->addSpacing(kGap);
    auto* quitLink = new LinkButton(QStringLiteral("Quit Ostrelle"), Theme::system(12), this);
    quitLink->setObjectName(QStringLiteral("quit"));
    quit = [] { QCoreApplication::quit(); };
    connect(quitLink, &QAbstractButton::clicked, this, [this] {
        if (quit) quit();
    });
    column_->addWidget(quitLink, 0, Qt::AlignLeft);

    connect(&model_, &AppModel::readingChanged, this, &MenuBarPanel::follow);
    connect(&model_, &AppModel::resultChanged, this, &MenuBarPanel::follow);
    connect(&model_, &AppModel::settledChanged, this, &MenuBarPanel::follow);
    connect(&model_, &AppModel::changesChanged, this, [this] {
        followGaps();
        fit();
    });
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    follow();
}

QString MenuBarPanel::heading() const {
    return heading_->text();
}

QStringList MenuBarPanel::rowIds() const {
    QStringList ids;
    for (const QString& id : rowsList_->ids()) ids << id;
    return ids;
}

QList<QWidget*> MenuBarPanel::rows() const {
    QList<QWidget*> out;
    for (QWidget* row : rowsList_->built()) out << row;
    return out;
}

TextBlock* MenuBarPanel::nameOf(QWidget* row) {
    return static_cast<PanelRow*>(row)->name();
}

LaneTrack* MenuBarPanel::laneOf(QWidget* row) {
    return static_cast<PanelRow*>(row)->lane();
}

int MenuBarPanel::panelWidth() const {
    const int buttons = open_->sizeHint().width() + kButtonSpacing + readAgain_->sizeHint().width();
    return std::max(kPanelWidth, buttons + 2 * kPadding);
}

int MenuBarPanel::heightForWidth(int width) const {
    return column_->totalHeightForWidth(width);
}

QSize MenuBarPanel::sizeHint() const {
    const int width = panelWidth();
    return QSize(width, heightForWidth(width));
}

void MenuBarPanel::follow() {
    followRows();
    heading_->setText(countText(qsizetype(left_.size()), QStringLiteral(" left to do before macOS 28"),
                                QStringLiteral("Nothing left to do before macOS 28")));
    readAgain_->setEnabled(!model_.reading());
    fit();
}

void MenuBarPanel::followRows() {
    std::vector<Entry> before = std::exchange(left_, model_.leftToDo());
    std::vector<QString> ids;
    ids.reserve(left_.size());
    for (const Entry& entry : left_) ids.push_back(entry.id);
    // Only a name that reads differently changes a row's height; the lane's is always the same.
    rowsList_->setItems(std::move(ids), [&](std::size_t now, std::size_t was) {
        return left_[now].name != before[was].name;
    });
    followGaps();
}

// The rows' area and the changes card take their gaps with them when they are not shown.
void MenuBarPanel::followGaps() {
    rowsSlot_->setVisible(!left_.empty());
    rowsArea_->setVisible(!left_.empty());
    afterRows_->changeSize(0, left_.empty() ? 0 : kGap - laneReachBelow(), QSizePolicy::Minimum,
                           QSizePolicy::Fixed);
    afterChanges_->changeSize(0, model_.changes().isEmpty() ? 0 : kGap, QSizePolicy::Minimum,
                              QSizePolicy::Fixed);
    column_->invalidate();
}

void MenuBarPanel::setHeightLimit(std::optional<int> limit) {
    heightLimit_ = limit;
    fit();
}

// The rows' area is as high as its rows, less what a limited panel has no room for. Rows that scroll make
// room for the scroll bar and keep the panel's padding between their content and it. Only the rows that can
// be shown are measured here: a hidden panel without a limit takes the column's estimate until it is shown.
void MenuBarPanel::fit() {
    const int width = panelWidth();
    if (minimumWidth() != width || maximumWidth() != width) setFixedWidth(width);
    const int box = width - 2 * kPadding;  // the rows' width without a scroll bar
    int rows = 0;
    bool whole = true;
    if (!left_.empty()) {
        if (heightLimit_ || isVisible()) {
            std::tie(rows, whole) = rowsHeight(box, heightLimit_);
        } else {
            rows = rowsList_->heightForWidth(box);
            whole = false;
        }
    }
    int shown = rows;
    if (heightLimit_ && !left_.empty()) {
        rowsSlot_->setFixedHeight(0);
        column_->invalidate();
        const int rest = column_->totalHeightForWidth(width);
        shown = std::clamp(*heightLimit_ - rest, std::min(rows, kLeastRows), rows);
    }
    const bool scrolls = shown < rows || (heightLimit_ && !whole);
    rowsColumn_->setContentsMargins(0, 0, scrolls ? kPadding : kRowsReach, 0);
    rowsArea_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    rowsSlot_->setFixedHeight(shown);
    column_->invalidate();
    if (!isWindow()) return;
    column_->activate();
    resize(width, heightForWidth(width));
}

std::pair<int, bool> MenuBarPanel::rowsHeight(int width, std::optional<int> enough) const {
    const int gap = kGap - laneReachBelow();
    int height = 0;
    for (std::size_t i = 0; i < left_.size(); ++i) {
        if (enough && height > *enough) return {height, false};
        measurer_->setText(left_[i].name);
        height += (i > 0 ? gap : 0) + measurer_->heightForWidth(width) + kNameToLane + kLaneHeight +
                  laneReachBelow();
    }
    return {height, true};
}

void MenuBarPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fit();
}

bool MenuBarPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rowsBox_ && event->type() == QEvent::LayoutRequest && !fitting_) {
        fitting_ = true;
        fit();
        fitting_ = false;
    }
    return QWidget::eventFilter(watched, event);
}

void MenuBarPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
    if (isWindow()) {
        painter.setPen(QPen(Theme::edge(), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// MARK: MenuBarItem

MenuBarItem::MenuBarItem(AppModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      label_(new MenuBarLabel(model)),
      panel_(new MenuBarPanel(model)),
      menu_(new QMenu) {
    panel_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // Bringing the main window forward takes the user away from the panel, which closes as a menu does.
    for (auto* button : panel_->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Open Ostrelle"))
            connect(button, &QAbstractButton::clicked, panel_, &QWidget::hide);
    panel_->installEventFilter(this);

    menu_->setObjectName(QStringLiteral("trayMenu"));
    menu_->addAction(QStringLiteral("Open Ostrelle"), this, [this] {
        if (model_.showMainWindow) model_.showMainWindow();
    });
    readAgain_ = menu_->addAction(QStringLiteral("Read Again"), this, [this] { model_.read(false); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit Ostrelle"), this, [this] {
        if (panel_->quit) panel_->quit();
    });
    const auto followReading = [this] { readAgain_->setEnabled(!model_.reading()); };
    connect(&model_, &AppModel::readingChanged, this, followReading);
    followReading();

    if (available()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_);
        connect(tray_, &QSystemTrayIcon::activated, this, &MenuBarItem::activated);
        connect(label_, &MenuBarLabel::textChanged, this, &MenuBarItem::followLabel);
        connect(&Appearance::current(), &Appearance::changed, this, &MenuBarItem::followLabel);
        followLabel();
    }
}

MenuBarItem::~MenuBarItem() {
    delete tray_;  // before the menu it shows
    delete menu_;
    delete panel_;
    delete label_;
}

void MenuBarItem::activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::MiddleClick:
            togglePanel();
            break;
        case QSystemTrayIcon::Context:  // the tray opens the menu itself
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::Unknown:
            break;
    }
}

bool MenuBarItem::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarItem::show() {
    if (tray_) tray_->show();
}

void MenuBarItem::hide() {
    if (tray_) tray_->hide();
    panel_->hide();
}

bool MenuBarItem::isVisible() const {
    return tray_ != nullptr && tray_->isVisible();
}

void MenuBarItem::followLabel() {
    if (!tray_) return;
    // The tray's own colours are not known here: the program's icon, a light mark on a dark tile with a light
    // rim, reads on light and dark panels alike. A tray shows an icon alone, so the words go into its tip.
    tray_->setIcon(appIcon().isNull() ? QGuiApplication::windowIcon() : appIcon());
    tray_->setToolTip(label_->text());
}

void MenuBarItem::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    anchorIcon_ = tray_ ? tray_->geometry() : QRect();
    anchorPointer_ = QCursor::pos();
    QScreen* screen =
        QGuiApplication::screenAt(anchorIcon_.isEmpty() ? anchorPointer_ : anchorIcon_.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    anchorScreen_ = screen ? screen->availableGeometry() : QRect();
    panel_->setHeightLimit(anchorScreen_.isEmpty()
                               ? std::nullopt
                               : std::optional<int>(panelHeightLimit(anchorIcon_, anchorScreen_)));
    panel_->resize(panel_->sizeHint());
    placePanel();
    panel_->show();
    panel_->activateWindow();
}

void MenuBarItem::placePanel() {
    panel_->move(panelPosition(anchorIcon_, panel_->size(), anchorScreen_, anchorPointer_));
}

// A panel that grows or shrinks while open (a read ends, a changes card comes) keeps its place by the icon
// and stays inside the screen.
bool MenuBarItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize && panel_->isVisible()) placePanel();
    return QObject::eventFilter(watched, event);
}

int MenuBarItem::panelHeightLimit(const QRect& icon, const QRect& screen) {
    if (icon.isEmpty()) return screen.height();
    const bool below = icon.y() + icon.height() / 2 <= screen.y() + screen.height() / 2;
    const int room =
        below ? screen.y() + screen.height() - (icon.y() + icon.height()) : icon.y() - screen.y();
    return std::clamp(room, 0, screen.height());
}

QPoint MenuBarItem::panelPosition(const QRect& icon, const QSize& size, const QRect& screen,
                                  const QPoint& pointer) {
    const QRect anchor = icon.isEmpty() ? QRect(pointer, QSize(0, 0)) : icon;
    const int centreX = anchor.x() + anchor.width() / 2;
    int x = centreX - size.width() / 2;
    const bool below =
        screen.isEmpty() || anchor.y() + anchor.height() / 2 <= screen.y() + screen.height() / 2;
    int y = below ? anchor.y() + anchor.height() : anchor.y() - size.height();
    if (!screen.isEmpty()) {
        x = std::max(screen.x(), std::min(x, screen.x() + screen.width() - size.width()));
        y = std::max(screen.y(), std::min(y, screen.y() + screen.height() - size.height()));
    }
    return QPoint(x, y);
}

}  // namespace ostrelle
