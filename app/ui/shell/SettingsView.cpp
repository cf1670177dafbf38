// The settings form, built once, following the model and writing only through it.
#include "app/ui/shell/SettingsView.h"

#include <QAction>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Controls.h"
#include "app/ui/look/Focus.h"
#include "app/ui/look/Theme.h"

namespace ostrelle {

void addFolderOrDisk(AppModel& model) {
    if (!model.grants().add(AppModel::realHome())) return;
    model.updateWatching();
    model.read(false);
}

// MARK: Toggle

Toggle::Toggle(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setAccessibleName(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setFocusRingShape(this, {10, 3});
    pressOnReturn(this);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void Toggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(PaddedButton::opacity(isEnabled(), false));
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    painter.fillPath(shape, isChecked() ? Theme::forest() : Theme::quietMark());
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(Theme::hairline(), 0.5));
    painter.setBrush(Theme::card());
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// MARK: the form

namespace {

void tint(QLabel* label, const DynamicColor& colour) {
    const auto apply = [label, colour] {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, colour());
        label->setPalette(colours);
    };
    apply();
    QObject::connect(&Appearance::current(), &Appearance::changed, label, apply);
}

QLabel* text(const QString& words, double size, const DynamicColor& colour, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setFont(Theme::system(size));
    label->setWordWrap(true);
    tint(label, colour);
    return label;
}

// One group of the form: rows on a rounded card, a hairline between each control and the next.
class Group : public QWidget {
  public:
    explicit Group(QWidget* parent) : QWidget(parent), rows_(new QVBoxLayout(this)) {
        rows_->setContentsMargins(12, 4, 12, 4);
        rows_->setSpacing(0);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    // A control with its help line under it. The controls lie on the group itself, not on a row of their
    // own, so that the focus ring around one has the group's margins to be drawn in.
    void add(QLayout* control, const QString& help) {
        if (!rows_->isEmpty()) {
            auto* line = new Separator(this);
            rows_->addWidget(line);
        }
        auto* unit = new QVBoxLayout;
        unit->setContentsMargins(0, 8, 0, 8);
        unit->setSpacing(3);
        unit->addLayout(control);
        if (!help.isEmpty()) unit->addWidget(text(help, 12, Theme::text2, this));
        rows_->addLayout(unit);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedInside(rect(), 10), Theme::card());
        painter.setPen(QPen(Theme::hairline(), 0.5));
        painter.drawPath(roundedInside(rect(), 10, 0.5));
    }

  private:
    class Separator : public QWidget {
      public:
        explicit Separator(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

      protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline()); }
    };

    QVBoxLayout* rows_;
};

// A row of a title at the leading edge and a control or value at the trailing edge.
QHBoxLayout* row(const QString& title, QWidget* trailing, QWidget* parent) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* name = text(title, 13, Theme::text, parent);
    name->setWordWrap(false);
    layout->addWidget(name, 1);
    trailing->setParent(parent);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return layout;
}

}  // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("settings");
    accessible::install();  // a reader's toggle of a switch is a click, recorded as one
    setFixedWidth(width);
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));

    // Escape and Ctrl+W close the window the form is in.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* close = new QAction(this);
        close->setShortcut(keys);
        close->setShortcutContext(Qt::WindowShortcut);
        connect(close, &QAction::triggered, this, [this] { window()->close(); });
        addAction(close);
    }

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(0);

    auto* header = text("Watching", 13, Theme::text, this);
    header->setFont(Theme::system(13, QFont::DemiBold));
    header->setContentsMargins(4, 0, 0, 6);
    form->addWidget(header);

    auto* watchingGroup = new Group(this);
    watching_ = new Toggle("Note new Intel-only apps");
    watchingGroup->add(row(watching_->text(), watching_, watchingGroup),
                       "Watches your Applications folders, printers and audio plug-ins, and reads again when "
                       "something arrives.");
    menuBar_ = new Toggle("Show in the menu bar");
    watchingGroup->add(
        row(menuBar_->text(), menuBar_, watchingGroup),
        QString::fromUtf8("What’s left to do, and a quiet note when something Intel only arrives."));
    openAtLogin_ = new Toggle("Open at login");
    watchingGroup->add(row(openAtLogin_->text(), openAtLogin_, watchingGroup),
                       "Only needed for the note above.");
    form->addWidget(watchingGroup);
    form->addSpacing(16);

    auto* readGroup = new Group(this);
    includeApple_ = new Toggle(QString::fromUtf8("Include Apple’s own apps"));
    readGroup->add(row(includeApple_->text(), includeApple_, readGroup),
                   "They all run natively; off keeps the roll short.");
    auto* add = new PaddedButton("Add a folder or disk", false);
    add->setObjectName("addFolder");
    add->setParent(readGroup);
    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->addWidget(add);
    addRow->addStretch(1);
    readGroup->add(addRow,
                   "Your own Applications folder, or a disk with apps on it. Ostrelle only reads it.");
    form->addWidget(readGroup);
    form->addSpacing(16);

    auto* listGroup = new Group(this);
    updateList_ = new Toggle("Keep the list of makers and apps up to date");
    listGroup->add(row(updateList_->text(), updateList_, listGroup),
                   "Ostrelle reads only its own list of makers and apps, from GitHub, once a day. It sends "
                   "nothing about this Mac.");
    listLine_ = text(QString(), 13, Theme::text2, this);
    listLine_->setObjectName("listLine");
    listLine_->setWordWrap(false);
    // Under the list line, what the last check found and could not use; hidden while there is nothing.
    auto* listLayout = new QVBoxLayout;
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(3);
    listLayout->addLayout(row("Makers and apps", listLine_, listGroup));
    listNote_ = text(QString(), 12, Theme::text2, listGroup);
    listNote_->setObjectName("listNote");
    listLayout->addWidget(listNote_);
    listGroup->add(listLayout, QString());
    form->addWidget(listGroup);
    form->addStretch(1);

    follow();
    showListLine();

    // `clicked` comes from the user only, so following the model never writes it back.
    connect(watching_, &Toggle::clicked, this, [this](bool on) {
        model_.setWatching(on);
        follow();
    });
    connect(menuBar_, &Toggle::clicked, this, [this](bool on) {
        model_.setShowInMenuBar(on);
        follow();
    });
    connect(openAtLogin_, &Toggle::clicked, this, [this](bool on) {
        model_.setOpenAtLogin(on);
        follow();
    });
    connect(updateList_, &Toggle::clicked, this, [this](bool on) {
        model_.setUpdateList(on);
        follow();
    });
    connect(includeApple_, &Toggle::clicked, this, [this](bool on) {
        model_.setIncludeApple(on);
        follow();
    });
    connect(add, &QAbstractButton::clicked, this, [this] { addFolderOrDisk(model_); });

    for (auto changed :
         {&AppModel::watchingChanged, &AppModel::showInMenuBarChanged, &AppModel::openAtLoginChanged,
          &AppModel::updateListChanged, &AppModel::includeAppleChanged})
        connect(&model_, changed, this, &SettingsView::follow);
    connect(&model_, &AppModel::knownChanged, this, &SettingsView::showListLine);
    connect(&model_, &AppModel::listNoteChanged, this, &SettingsView::showListLine);
}

void SettingsView::follow() {
    watching_->setChecked(model_.watching());
    menuBar_->setChecked(model_.showInMenuBar());
    openAtLogin_->setChecked(model_.openAtLogin());
    openAtLogin_->setEnabled(model_.watching());
    updateList_->setChecked(model_.updateList());
    includeApple_->setChecked(model_.includeApple());
}

// The list line says how old the list is, so it is worked out again whenever the form shows.
void SettingsView::showListLine() {
    listLine_->setText(QString::fromStdString(model_.known().listLine(model_.now())));
    listNote_->setText(model_.listNote());
    listNote_->setVisible(!model_.listNote().isEmpty());
}

bool SettingsView::focusNextPrevChild(bool next) {
    return focusInReadingOrder(this, next) || QWidget::focusNextPrevChild(next);
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::ground());
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showListLine();
}

}  // namespace ostrelle
