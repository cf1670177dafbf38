// The program's own question window: texts laid out at a width that reads well, choices in the look's
// buttons, the keys of a question (Tab, Space, Return, Escape) and the card it is drawn on.
#include "app/ui/look/Question.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrelle {

namespace {

// The red of a destructive choice: dark enough on the day card and light enough on the night one for a
// title to read (about 5:1 on both).
constexpr DynamicColor kDestructive = Theme::dynamic("#D70015", "#FF6961");

constexpr int kPadding = 24;
constexpr double kCornerRadius = 12;

QFont messageFont() {
    return Theme::system(14, QFont::DemiBold);
}

QFont informativeFont() {
    return Theme::system(13);
}

}  // namespace

// MARK: DestructiveButton

DestructiveButton::DestructiveButton(const QString& text, QWidget* parent)
    : PaddedButton(text, false, parent) {}

QColor DestructiveButton::ink(Look look) {
    return kDestructive.resolve(look);
}

void DestructiveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity(isEnabled(), isDown()));
    const QRectF bounds = rect();
    painter.fillPath(roundedInside(bounds, 7), Theme::card());
    painter.setPen(QPen(Theme::hairline(), 1));
    painter.drawPath(roundedInside(bounds, 7, 1));
    painter.setPen(kDestructive());
    painter.setFont(font());
    painter.drawText(bounds.adjusted(14, 0, -14, 0), Qt::AlignCenter, text());
}

// MARK: Question

Question::Question(const QString& message, const QString& informative, QWidget* parent)
    : QDialog(parent != nullptr ? parent->window() : nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      message_(message),
      informative_(informative) {
    setObjectName(QStringLiteral("question"));
    setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(message);
    setAccessibleName(message);
    setAccessibleDescription(informative);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding - 2, kPadding, kPadding - 4);
    column->setSpacing(0);
    messageText_ = new TextBlock(message, messageFont(), Theme::text, this);
    messageText_->setObjectName(QStringLiteral("message"));
    column->addWidget(messageText_);
    informativeText_ = new TextBlock(informative, informativeFont(), Theme::text2, this);
    informativeText_->setObjectName(QStringLiteral("informative"));
    informativeText_->setVisible(!informative.isEmpty());
    if (!informative.isEmpty()) column->addSpacing(6);
    column->addWidget(informativeText_);
    column->addSpacing(20);
    row_ = new QHBoxLayout;
    row_->setSpacing(10);
    row_->addStretch(1);
    column->addLayout(row_);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QAbstractButton* Question::addChoice(const QString& title, Kind kind, bool isDefault) {
    if (kind == Kind::destructive) isDefault = false;
    if (isDefault && default_) isDefault = false;
    PaddedButton* button = kind == Kind::destructive ? new DestructiveButton(title, this)
                                                     : new PaddedButton(title, isDefault, this);
    button->setObjectName(QStringLiteral("choice"));
    choices_ << button;
    kinds_ << kind;
    if (isDefault) default_ = button;
    if (kind == Kind::cancel && !cancel_) cancel_ = button;
    connect(button, &QAbstractButton::clicked, this, [this, button] { choose(button); });
    arrange();
    return button;
}

Question::Kind Question::kind(const QAbstractButton* choice) const {
    const qsizetype at = choices_.indexOf(const_cast<QAbstractButton*>(choice));
    return at < 0 ? Kind::plain : kinds_[at];
}

// The choices in the order they were added, the default last at the trailing edge; Tab follows that order.
void Question::arrange() {
    for (QAbstractButton* choice : choices_) row_->removeWidget(choice);
    QList<QAbstractButton*> order;
    for (QAbstractButton* choice : choices_)
        if (choice != default_) order << choice;
    if (default_) order << default_;
    for (QAbstractButton* choice : order) row_->addWidget(choice);
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    const int width = textWidth();
    messageText_->setFixedWidth(width);
    informativeText_->setFixedWidth(width);
    QLayout* column = layout();
    column->activate();
    const int outer = width + 2 * kPadding;
    setFixedSize(outer, column->totalHeightForWidth(outer));
}

int Question::textWidth() const {
    const QFontMetricsF informative(informativeFont());
    const double line = informative.height();
    const int narrowest = static_cast<int>(std::round(21 * line));
    const int widest = static_cast<int>(std::round(30 * line));
    const double messageWidth = QFontMetricsF(messageFont()).horizontalAdvance(message_);
    // A long line under the message is balanced over the lines it needs at the widest, rather than leaving
    // a word or two alone on the last: from an even share of its length, widened until it takes no more
    // lines than at the widest.
    const int fewest = informativeText_->heightForWidth(widest);
    const int oneLine = std::max(1, informativeText_->heightForWidth(1 << 20));
    const double lines = std::max(1, static_cast<int>(std::lround(static_cast<double>(fewest) / oneLine)));
    const double share = informative.horizontalAdvance(informative_) / lines;
    int texts = std::clamp(static_cast<int>(std::ceil(std::max(messageWidth, share))), narrowest, widest);
    while (texts < widest && informativeText_->heightForWidth(texts) > fewest) texts += 4;
    const int choices = row_->sizeHint().width();
    return std::max(std::min(texts, widest), choices);
}

QAbstractButton* Question::ask() {
    chosen_ = nullptr;
    arrange();
    exec();
    if (!chosen_) chosen_ = cancel_;
    return chosen_;
}

void Question::choose(QAbstractButton* choice) {
    chosen_ = choice;
    if (choice == cancel_)
        reject();
    else
        accept();
}

void Question::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The keys start on the default choice, so Return and Space give it until the user moves them on.
    if (QAbstractButton* first = default_ ? default_.data() : cancel_.data())
        first->setFocus(Qt::OtherFocusReason);
}

void Question::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        QAbstractButton* pressed = choices_.contains(focused) ? focused : default_.data();
        if (pressed != nullptr) pressed->click();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        if (cancel_)
            cancel_->click();
        else
            reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Question::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(roundedInside(bounds, kCornerRadius), Theme::card());
    painter.setPen(QPen(Theme::edge(), 1));  // the window's own edge: it must show against what lies behind
    painter.drawPath(roundedInside(bounds, kCornerRadius, 1));
}

// A window without a frame has square corners; the shape cuts them round. Where windows are composed with
// transparency the mask is still right: it only takes away what the card does not cover.
void Question::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

}  // namespace ostrelle
