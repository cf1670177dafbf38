/*
 * Shows the state of the model as one scrolling column. The constructor builds the widgets and
 * connects four model signals to follow(), which sets the texts and visibility at once but leaves
 * the roll to a queued refreshRoll(). That one takes its entries from readRoll(), so the roll
 * shows the model as it is when the refresh runs, not when the signal came.
 */
#include "app/ui/screens/OverviewView.h"

#include <QPainter>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Theme.h"
#include "app/ui/look/ViewHelpers.h"
#include "app/ui/marks/CrossingView.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/AppleWords.h"
#include "app/ui/screens/ChangesCard.h"

namespace ostrelle {

namespace {

QFont tracked(QFont font, double tracking) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

}  // namespace

ReadRoll readRoll(const AppModel& model) {
    ReadRoll roll;
    if (model.reading()) {
        roll.apps = model.partialEntries();
        // Apps not read yet get a pending slot: 5 of 12 read leaves 7. The floor of 0 covers a
        // moment when the entries outnumber the reported total.
        roll.pending = std::max(0, model.progress().total - static_cast<int>(roll.apps.size()));
    } else if (model.result()) {
        roll.apps = model.distinctAppEntries();
        roll.addOns = model.addOnList();
    }
    return roll;
}

// A running read comes first, so its progress is shown even if a result is held.
QString OverviewView::answer(const AppModel& model) {
    if (model.reading()) {
        const auto progress = model.progress();
        return QStringLiteral("Reading %1 of %2 %3.")
            .arg(progress.done)
            .arg(progress.total)
            .arg(progress.total == 1 ? "app" : "apps");
    }
    if (const auto& result = model.result()) return QString::fromStdString(result->answer);
    return QStringLiteral("Reading your apps.");
}

std::optional<QString> OverviewView::rosettaLine(const AppModel& model) {
    const auto& result = model.result();
    // Only a value equal to false goes on to the sentence; anything else, or no result, shows
    // none.
    if (!result || result->rosetta.installed != false) return std::nullopt;
    return QString::fromStdString(Known::bundled().answer("noRosetta"));
}

OverviewView::OverviewView(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    scrollVertically(*this);

    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(40, 28, 40, 22);
    layout->setSpacing(20);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(
        new TextBlock(QStringLiteral("After macOS 27"), Theme::system(13, QFont::DemiBold), Theme::forest));
    answer_ = new TextBlock(answer(model_), tracked(Theme::answer(), -0.4), Theme::text);
    answer_->setObjectName(QStringLiteral("answer"));
    accessible::setRole(answer_, QAccessible::Heading);
    heading->addWidget(answer_);
    rosetta_ = new TextBlock(QString(), Theme::system(14), Theme::text3);
    rosetta_->setObjectName(QStringLiteral("rosetta"));
    heading->addWidget(rosetta_);
    layout->addLayout(heading);

    changes_ = new ChangesCard(model_);
    layout->addWidget(changes_);

    rollCard_ = new Card(16);
    rollCard_->setObjectName(QStringLiteral("rollCard"));
    roll_ = new RollView({}, {}, 0, 22, 62, 4, true, std::nullopt,
                         [this](const Entry& entry) { model_.open(entry); });
    rollCard_->content()->addWidget(roll_);
    layout->addWidget(rollCard_);

    crossing_ = new CrossingView(model_);
    layout->addWidget(crossing_);

    layout->addStretch(1);
    appleLine_ = new AppleLine(model_);
    layout->addWidget(appleLine_);

    setWidget(column);
    // Must follow setWidget, which turns the background fill on; the filled column would hide the
    // ground drawn in paintEvent.
    column->setAutoFillBackground(false);

    for (auto signal : {&AppModel::readingChanged, &AppModel::progressChanged, &AppModel::partialChanged,
                        &AppModel::resultChanged})
        connect(&model_, signal, this, &OverviewView::follow);
    // The ground is painted on the viewport, so it is the viewport that has to be redrawn.
    connect(&Appearance::current(), &Appearance::changed, viewport(), qOverload<>(&QWidget::update));
    // Called directly so the roll is filled at once; follow() would only queue it.
    refreshRoll();
    follow();
}

void OverviewView::follow() {
    answer_->setText(answer(model_));
    const auto rosetta = rosettaLine(model_);
    rosetta_->setText(rosetta.value_or(QString()));
    rosetta_->setVisible(rosetta.has_value());
    crossing_->setVisible(model_.result().has_value() && !model_.reading());

    // A read reports every app twice (progress, partial); one refresh of the roll per pass of the event loop
    // takes in all that arrived.
    if (!rollDue_) {
        rollDue_ = true;
        QMetaObject::invokeMethod(this, &OverviewView::refreshRoll, Qt::QueuedConnection);
    }
}

void OverviewView::refreshRoll() {
    // Cleared before the model is read, so a signal that comes from here on queues a new refresh
    // instead of being lost.
    rollDue_ = false;
    ReadRoll shown = readRoll(model_);
    roll_->setEntries(std::move(shown.apps), std::move(shown.addOns), shown.pending);
}

// A scroll area's paint events belong to its viewport, so the painter opens on that and not on
// this widget.
void OverviewView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Theme::ground());
}

}  // namespace ostrelle
