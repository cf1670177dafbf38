#include "app/ui/screens/WelcomeView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/model/AppModel.h"
#include "app/model/MacChoice.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Icon.h"
#include "app/ui/look/Theme.h"
#include "app/ui/marks/RollView.h"
#include "app/ui/screens/OverviewView.h"

namespace ostrelle {

namespace {

const QString kReadThisMac = QStringLiteral("Read this Mac");
const QString kShowWhatItFound = QStringLiteral("Show what it found");
const QString kWhichMac = QStringLiteral("Ostrelle found more than one Mac. Which one should it read?");
// The sheet's frame; it grows taller only when the desktop's text needs more room than this.
constexpr int kWidth = 900;
constexpr int kHeight = 620;

}  // namespace

WelcomeView::WelcomeView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(64, 44, 64, 44);
    layout->setSpacing(18);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setFixedSize(64, 64);
    // The program's icon as the desktop has it, else drawn from its own resource.
    const QIcon windowIcon = QApplication::windowIcon();
    icon->setPixmap(windowIcon.isNull() ? appIconPixmap(64, devicePixelRatioF())
                                        : windowIcon.pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setScaledContents(true);
    icon->setAccessibleName(QString());
    layout->addWidget(icon);

    QFont title = Theme::geologica(30, 600);
    title.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    auto* heading = new TextBlock(QString::fromUtf8(question), title, Theme::text);
    accessible::setRole(heading, QAccessible::Heading);
    layout->addWidget(heading);
    // A reader names the sheet by its question, as its heading says it.
    setAccessibleName(QString::fromUtf8(question));
    layout->addWidget(new TextBlock(QString::fromUtf8(paragraph), Theme::system(15), Theme::text3));

    // With no Mac disk mounted, how to point at one; with several, a plain choice of the one to read.
    noMac_ = new TextBlock(QString::fromStdString(noMacDiskFound()), Theme::system(13), Theme::text);
    noMac_->setObjectName(QStringLiteral("noMacDisk"));
    noMac_->setVisible(false);
    layout->addWidget(noMac_);
    macs_ = new QWidget;
    macs_->setObjectName(QStringLiteral("macChoice"));
    auto* choice = new QVBoxLayout(macs_);
    choice->setContentsMargins(0, 0, 0, 0);
    choice->setSpacing(6);
    choice->addWidget(new TextBlock(kWhichMac, Theme::system(13, QFont::DemiBold), Theme::text));
    macGroup_ = new QButtonGroup(this);
    const auto& found = model_.mac().found;
    for (std::size_t i = 0; i < found.size() && found.size() > 1; ++i) {
        auto* mac = new QRadioButton(QString::fromStdString(found[i].label));
        mac->setFont(Theme::system(13));
        macGroup_->addButton(mac, static_cast<int>(i));
        choice->addWidget(mac, 0, Qt::AlignLeft);
    }
    macs_->setVisible(false);
    layout->addWidget(macs_);

    card_ = new Card(16);
    card_->setObjectName(QStringLiteral("readCard"));
    card_->content()->setSpacing(10);
    cardText_ = new TextBlock(QString(), Theme::system(13, QFont::DemiBold), Theme::text);
    cardText_->setObjectName(QStringLiteral("readText"));
    card_->content()->addWidget(cardText_);
    roll_ = new RollView({}, {}, 0, 22, 62, 4, true, std::nullopt, nullptr);
    card_->content()->addWidget(roll_);
    layout->addWidget(card_);

    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    first_ = new PaddedButton(kReadThisMac, true);
    add_ = new PaddedButton(QStringLiteral("Add a folder or disk"), false);
    buttons->addWidget(first_, 0, Qt::AlignVCenter);
    buttons->addWidget(add_, 0, Qt::AlignVCenter);
    buttons->addWidget(
        new TextBlock(QStringLiteral("Your own Applications folder and other disks, if you use them"),
                      Theme::system(12.5), Theme::text2),
        1, Qt::AlignVCenter);
    layout->addLayout(buttons);

    connect(first_, &QAbstractButton::clicked, this, &WelcomeView::firstAction);
    connect(add_, &QAbstractButton::clicked, this, &WelcomeView::addFolder);
    connect(macGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.pickMac(static_cast<std::size_t>(id)); });
    for (auto signal : {&AppModel::readingChanged, &AppModel::progressChanged, &AppModel::partialChanged,
                        &AppModel::resultChanged, &AppModel::macChanged})
        connect(&model_, signal, this, &WelcomeView::follow);
    connect(&model_, &AppModel::showWelcomeChanged, this, [this] {
        if (!model_.showWelcome()) accept();
    });
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    refreshRoll();
    follow();
    // The keys start at the first button, which Return answers from anywhere in the sheet; while there is
    // a Mac to choose first, at the choice.
    if (first_->isEnabled() || macGroup_->buttons().isEmpty())
        first_->setFocus(Qt::OtherFocusReason);
    else
        macGroup_->buttons().front()->setFocus(Qt::OtherFocusReason);
}

void WelcomeView::follow() {
    const bool reading = model_.reading();
    const auto& result = model_.result();

    card_->setVisible(reading || result.has_value());
    if (reading) {
        const auto progress = model_.progress();
        cardText_->setText(QStringLiteral("Reading %1 of %2 %3")
                               .arg(progress.done)
                               .arg(progress.total)
                               .arg(progress.total == 1 ? "app" : "apps"));
    } else if (result) {
        cardText_->setText(QString::fromStdString(result->answer));
    }

    noMac_->setVisible(model_.mac().kind == macdisks::Choice::Kind::none);
    macs_->setVisible(!macGroup_->buttons().isEmpty());
    macs_->setEnabled(model_.canPickMac());
    const auto& picked = model_.mac().mac;
    for (QAbstractButton* mac : macGroup_->buttons())
        mac->setChecked(picked &&
                        *picked == model_.mac().found[static_cast<std::size_t>(macGroup_->id(mac))]);

    const bool finished = result.has_value() && !reading;
    const QString title = finished ? kShowWhatItFound : kReadThisMac;
    if (first_->text() != title) {
        first_->setText(title);
        first_->setAccessibleName(title);
    }
    // Disabling the button that has the keys would move them on to the next one, where a second Return
    // pressed during the read would open the folder panel; the sheet holds them instead, and they come back
    // once the button can be pressed again, so Return and the focus ring stay with "Show what it found".
    const bool enabled = !reading && (finished || model_.canRead());
    if (!enabled && focusWidget() == first_) {
        keysOnFirst_ = true;
        setFocus(Qt::OtherFocusReason);
    }
    first_->setEnabled(enabled);
    if (enabled && keysOnFirst_) {
        keysOnFirst_ = false;
        first_->setFocus(Qt::OtherFocusReason);
    }
    fitHeight();

    // A read reports every app twice (progress, partial); one refresh of the roll per pass of the event loop
    // takes in all that arrived.
    if (!rollDue_) {
        rollDue_ = true;
        QMetaObject::invokeMethod(this, &WelcomeView::refreshRoll, Qt::QueuedConnection);
    }
}

void WelcomeView::fitHeight() {
    const int needed = layout()->totalHeightForWidth(kWidth);
    const int height = std::max(kHeight, needed);
    if (height != this->height()) setFixedSize(kWidth, height);
}

void WelcomeView::refreshRoll() {
    rollDue_ = false;
    ReadRoll shown = readRoll(model_);
    roll_->setEntries(std::move(shown.apps), std::move(shown.addOns), shown.pending);
}

void WelcomeView::firstAction() {
    if (model_.reading()) return;
    if (model_.result())
        model_.finishWelcome();
    else
        model_.read(false);
}

void WelcomeView::addFolder() {
    if (!model_.grants().add(AppModel::realHome())) return;
    model_.updateWatching();
    model_.read(false);
}

void WelcomeView::done(int result) {
    if (model_.showWelcome()) return;
    QDialog::done(result);
}

void WelcomeView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // Return presses the button that has the keys, and the first one from anywhere else.
            auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
            QAbstractButton* pressed =
                focused != nullptr && focused->isEnabled() && !macGroup_->buttons().contains(focused)
                    ? focused
                    : first_;
            pressed->click();
            event->accept();
            return;
        }
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void WelcomeView::closeEvent(QCloseEvent* event) {
    if (model_.showWelcome())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void WelcomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::ground());
}

}  // namespace ostrelle
