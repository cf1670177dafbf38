#include "app/ui/shell/MainView.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/screens/AllAppsView.h"
#include "app/ui/screens/Pieces.h"
#include "app/ui/shell/Sidebar.h"

namespace ostrelle {

namespace {

// The detail column's ground. Under the toolbar it carries on the ground of an inspector that stands at the
// top of the screen below, so that the inspector's column reaches the top of the window without a seam.
class DetailGround : public Ground {
  public:
    using Ground::Ground;

    void follow(QWidget* toolbar, QStackedWidget* screens) {
        toolbar_ = toolbar;
        screens_ = screens;
    }

    // The part of the toolbar's band over an inspector at the top of the current screen; empty without one.
    QRect inspectorBand() {
        QWidget* screen = screens_ ? screens_->currentWidget() : nullptr;
        if (screen == nullptr || !toolbar_) return {};
        for (Inspector* inspector : screen->findChildren<Inspector*>()) {
            // Its moves, resizes, showing and hiding move the band with it.
            inspector->installEventFilter(this);
            if (!inspector->isVisible() || inspector->mapTo(screens_, QPoint(0, 0)).y() != 0) continue;
            const QPoint at = inspector->mapTo(this, QPoint(0, 0));
            return QRect(at.x(), 0, inspector->width(), at.y());
        }
        return {};
    }

    // Draws the band again once the screen below has settled what it shows.
    void refreshSoon() {
        QTimer::singleShot(0, this, [this] { refreshBand(); });
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        Ground::paintEvent(event);
        if (!toolbar_ || !event->rect().intersects(toolbar_->geometry())) return;
        const QRect band = inspectorBand();
        if (band.isEmpty()) return;
        // The inspector's own ground: the sidebar colour at half strength, its hairline along the leading
        // edge.
        QPainter painter(this);
        QColor tint = Theme::sidebar();
        tint.setAlphaF(0.5);
        painter.fillRect(band, tint);
        painter.fillRect(QRect(band.left(), band.top(), 1, band.height()), Theme::hairline());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                refreshBand();
                break;
            default:
                break;
        }
        return Ground::eventFilter(watched, event);
    }

  private:
    void refreshBand() {
        if (toolbar_) update(toolbar_->geometry());
    }

    QPointer<QWidget> toolbar_;
    QPointer<QStackedWidget> screens_;
};

// The hairline between the sidebar and the detail column, which the user can drag.
class Hairline : public QSplitterHandle {
  public:
    using QSplitterHandle::QSplitterHandle;

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline()); }
};

class Split : public QSplitter {
  public:
    using QSplitter::QSplitter;

  protected:
    QSplitterHandle* createHandle() override { return new Hairline(orientation(), this); }
};

// A toolbar button in the look's plain padded style, as wide as its title needs in the desktop's font.
PaddedButton* toolbarButton(const QString& text, const QString& help, QWidget* parent) {
    auto* button = new PaddedButton(text, false, parent);
    button->setObjectName(text);
    button->setToolTip(help);
    button->setAccessibleDescription(help);
    return button;
}

}  // namespace

bool MainView::applicationActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

MainView::MainView(AppModel& model, QWidget* parent, SheetMaker sheets, std::function<bool()> active)
    : QWidget(parent),
      model_(model),
      makeSheet_(std::move(sheets)),
      active_(std::move(active)),
      sheets_{{{Sheet::welcome, &AppModel::showWelcome, &AppModel::setShowWelcome, {}},
               {Sheet::report, &AppModel::showReport, &AppModel::setShowReport, {}},
               {Sheet::appleWords, &AppModel::showAppleWords, &AppModel::setShowAppleWords, {}}}} {
    setMinimumSize(1020, 680);

    sidebar_ = new Sidebar(model_, this);
    auto* detail = new DetailGround(this);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    screens_ = new QStackedWidget(detail);
    screens_->setObjectName("screens");
    // Only the screen shown is in the accessible tree; a screen left behind holds no accessible objects.
    accessible::listCurrentPageOnly(screens_);
    column->addWidget(screens_, 1);
    detail->follow(detail->findChild<QWidget*>("toolbar"), screens_);
    connect(&model_, &AppModel::sectionChanged, detail, &DetailGround::refreshSoon);
    connect(&model_, &AppModel::focusChanged, detail, &DetailGround::refreshSoon);

    split_ = new Split(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(sidebar_);
    split_->addWidget(detail);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebar_->sizeHint().width(), 1020});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);

    showSection();
    followReading();
    // All apps costs the most to make, its thousands of cells above all, and is the screen most opened: once
    // there is a result and the window shows, it is made while the program is idle, its cells a few
    // milliseconds at a time, so that its first open only shows it.
    aheadLater_.setSingleShot(true);
    aheadLater_.setInterval(0);
    connect(&aheadLater_, &QTimer::timeout, this, &MainView::makeAhead);
    connect(&model_, &AppModel::resultChanged, &aheadLater_, qOverload<>(&QTimer::start));
    connect(&model_, &AppModel::sectionChanged, this, &MainView::showSection);
    connect(&model_, &AppModel::readingChanged, this, &MainView::followReading);
    connect(&model_, &AppModel::progressChanged, this, &MainView::followReading);
    connect(&model_, &AppModel::resultChanged, this, &MainView::followReading);
    connect(&model_, &AppModel::showWelcomeChanged, this, &MainView::followSheets);
    connect(&model_, &AppModel::showReportChanged, this, &MainView::followSheets);
    connect(&model_, &AppModel::showAppleWordsChanged, this, &MainView::followSheets);

    // Ctrl+F finds an app: the all-apps screen with its grid, and the keys in its search field.
    auto* find = new QAction(QStringLiteral("Find an App"), this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, &MainView::findAnApp);
    addAction(find);

    ratingTimer_.setSingleShot(true);
    ratingTimer_.setInterval(ratingWaitMilliseconds);
    connect(&ratingTimer_, &QTimer::timeout, this, &MainView::ratingTaskDue);
    connect(&model_, &AppModel::ratingPendingChanged, this, &MainView::restartRatingTask);
}

QWidget* MainView::makeToolbar() {
    auto* bar = new QWidget(this);
    bar->setObjectName("toolbar");
    bar->setFixedHeight(52);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);

    // Said where it is seen: a choice that cannot be stored now is kept, and stored when the disk allows.
    settingsNote_ = new QLabel(bar);
    settingsNote_->setObjectName("settingsNote");
    settingsNote_->setFont(Theme::system(12));
    settingsNote_->setWordWrap(true);
    settingsNote_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const auto showNote = [this] {
        settingsNote_->setText(model_.settingsNote());
        settingsNote_->setVisible(!model_.settingsNote().isEmpty());
    };
    showNote();
    connect(&model_, &AppModel::settingsNoteChanged, settingsNote_, showNote);
    row->addWidget(settingsNote_, 1);
    row->addStretch(1);

    readingText_ = new QLabel(bar);
    readingText_->setObjectName("readingText");
    readingText_->setFont(Theme::system(12));
    readingText_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const auto recolour = [this] {
        QPalette colours = readingText_->palette();
        colours.setColor(QPalette::WindowText, Theme::text2());
        readingText_->setPalette(colours);
    };
    recolour();
    connect(&Appearance::current(), &Appearance::changed, readingText_, recolour);
    row->addWidget(readingText_);

    auto* report = toolbarButton("Report", "A report to send: text or PDF", bar);
    connect(report, &QAbstractButton::clicked, this, [this] { model_.setShowReport(true); });
    row->addWidget(report);
    report_ = report;

    // The key as this desktop writes it.
    const QString key = QKeySequence(Qt::CTRL | Qt::Key_R).toString(QKeySequence::NativeText);
    auto* readAgain = toolbarButton("Read again", "Read every app and add-on again (" + key + ")", bar);
    connect(readAgain, &QAbstractButton::clicked, this, [this] { model_.read(false); });
    row->addWidget(readAgain);
    readAgain_ = readAgain;
    return bar;
}

// The all-apps search field sits in the toolbar, shown while that screen shows its grid.
void MainView::placeSearch(AllAppsView& allApps) {
    auto* bar = findChild<QWidget*>("toolbar");
    QLineEdit* field = allApps.searchField();
    if (bar == nullptr || field == nullptr) return;
    field->setParent(bar);
    field->setFixedWidth(220);
    auto* row = static_cast<QHBoxLayout*>(bar->layout());
    row->insertWidget(row->indexOf(readingText_), field);
    field->setVisible(allApps.showsSearch());
    connect(&allApps, &AllAppsView::showsSearchChanged, field, &QWidget::setVisible);
}

void MainView::findAnApp() {
    if (model_.section() != Pane::allApps) model_.setSection(Pane::allApps);
    model_.setFocus(QString());
    auto* allApps = qobject_cast<AllAppsView*>(screen(Pane::allApps));
    QLineEdit* field = allApps != nullptr ? allApps->searchField() : nullptr;
    if (field == nullptr) return;
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

QWidget* MainView::currentScreen() const {
    return screens_->currentWidget();
}

QDialog* MainView::sheet() const {
    for (const SheetSlot& slot : sheets_)
        if (slot.dialog) return slot.dialog;
    return nullptr;
}

void MainView::showSection() {
    const Pane pane = model_.section();
    QWidget* shown = screen(pane);
    QWidget* left = screens_->currentWidget();
    screens_->setCurrentWidget(shown);
    if (left != shown) accessible::release(left);
    setWindowTitle(title(pane));  // the view's own title; the window keeps the program's name
}

void MainView::makeAhead() {
    // A window that never shows (the program kept in the menu bar) has no use for it, read after read.
    if (!model_.result() || model_.reading() || !isVisible() || made_.count(Pane::allApps) != 0) return;
    // At the size it will show at, so that what it lays out while hidden holds once it shows.
    screen(Pane::allApps)->setGeometry(screens_->contentsRect());
}

QWidget* MainView::screen(Pane pane) {
    if (const auto made = made_.find(pane); made != made_.end()) return made->second;
    QWidget* screen = makeScreen(pane, model_, screens_);
    screens_->addWidget(screen);
    if (auto* allApps = qobject_cast<AllAppsView*>(screen)) placeSearch(*allApps);
    made_.emplace(pane, screen);
    return screen;
}

void MainView::followReading() {
    const bool reading = model_.reading();
    const AppModel::Progress progress = model_.progress();
    readingText_->setText(QStringLiteral("Reading %1 of %2")
                              .arg(QString::number(progress.done), QString::number(progress.total)));
    readingText_->setVisible(reading);
    report_->setEnabled(model_.result().has_value());
    readAgain_->setEnabled(!reading);
}

bool MainView::focusNextPrevChild(bool next) {
    return focusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void MainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Watched for being drawn on screen (sheets wait for it) and for being activated (a sheet keeps the
    // keys).
    if (window() != this) window()->installEventFilter(this);
    if (QWindow* handle = window()->windowHandle()) handle->installEventFilter(this);
    presentNext();
    if (!shownOnce_) {
        shownOnce_ = true;
        restartRatingTask();
    }
    aheadLater_.start();
}

// MARK: sheets

void MainView::followSheets() {
    for (SheetSlot& slot : sheets_) {
        if ((model_.*slot.shown)() || !slot.dialog) continue;
        QDialog* dialog = slot.dialog;
        slot.dialog = nullptr;
        dialog->done(QDialog::Rejected);
    }
    presentNext();
}

void MainView::presentNext() {
    if (!isVisible() || sheet() != nullptr) return;
    // A sheet shown before its window is on screen may end up behind it: it waits until the window is.
    const QWindow* handle = window()->windowHandle();
    if (handle == nullptr || !handle->isExposed()) return;
    for (SheetSlot& slot : sheets_) {
        if (!(model_.*slot.shown)()) continue;
        QDialog* dialog = makeSheet_(slot.sheet, model_, window());
        if (dialog == nullptr) continue;
        slot.dialog = dialog;
        dialog->setWindowModality(Qt::WindowModal);
        if (slot.sheet == Sheet::welcome) dialog->installEventFilter(this);
        connect(dialog, &QDialog::finished, this, [this, &slot, dialog] { closed(slot, dialog); });
        dialog->open();
        dialog->raise();
        dialog->activateWindow();
        return;
    }
}

// A sheet closed, by the user or because its flag went off: its flag follows, and the next sheet asked for
// shows.
void MainView::closed(SheetSlot& slot, QDialog* dialog) {
    if (slot.dialog == dialog) slot.dialog = nullptr;
    dialog->deleteLater();
    if ((model_.*slot.shown)()) (model_.*slot.setShown)(false);
    QTimer::singleShot(0, this, &MainView::presentNext);
}

// The welcome closes only when the model turns it off: neither Escape nor the window's close button does.
// The window presents its sheets once it is on screen, and gives the keys to its sheet when it is activated.
bool MainView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()->windowHandle() && event->type() == QEvent::Expose) {
        if (window()->windowHandle()->isExposed() && sheet() == nullptr)
            QMetaObject::invokeMethod(this, &MainView::presentNext, Qt::QueuedConnection);
        return false;
    }
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        if (QDialog* shown = sheet(); shown != nullptr && shown->isVisible()) {
            shown->raise();
            shown->activateWindow();
        }
        return false;
    }
    const SheetSlot& welcome = sheets_[0];
    if (watched == welcome.dialog && model_.showWelcome()) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// MARK: rating

void MainView::restartRatingTask() {
    ratingTimer_.stop();
    if (model_.ratingPending()) ratingTimer_.start();
}

void MainView::ratingTaskDue() {
    if (!model_.ratingPending()) return;
    if (!active_()) return;
    if (model_.showWelcome() || model_.showReport() || model_.showAppleWords()) return;
    model_.setRatingPending(false);
}

}  // namespace ostrelle
