#include "app/ui/shell/Sidebar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "app/model/AppModel.h"
#include "app/ui/look/Accessible.h"
#include "app/ui/look/Focus.h"
#include "app/ui/look/Theme.h"

namespace ostrelle {

namespace {

constexpr int kRowHeight = 28;
constexpr int kHeadingHeight = 30;
constexpr int kSelectionInset = 10;  // the selection's rounded rectangle inside the column
constexpr int kContentInset = 18;    // the dot and the headings from the column's edges
constexpr double kDot = 7;
constexpr double kDotGap = 8;
constexpr double kCountGap = 4;  // the least room between a title and its count
constexpr int kNarrowest = 210;  // the column's width: at least this, ideally kIdeal, at most kWidest
constexpr int kIdeal = 220;
constexpr int kWidest = 260;

QFont rowFont() {
    return Theme::system(13);
}

struct Group {
    const char* heading;  // none for the first row
    std::initializer_list<Pane> panes;
};

const Group kGroups[] = {
    {nullptr, {Pane::overview}},
    {"APPS", {Pane::allApps, Pane::parts}},
    {"ADD-ONS", {Pane::printers, Pane::audio, Pane::helpers, Pane::services}},
    {"ALSO", {Pane::copies, Pane::checklist}},
};

std::optional<Pane> paneOf(const QModelIndex& index) {
    const QVariant value = index.data(Sidebar::paneRole);
    if (!value.isValid()) return std::nullopt;
    return static_cast<Pane>(value.toInt());
}

class RowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(option.rect.width(), paneOf(index) ? kRowHeight : kHeadingHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = option.rect;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!paneOf(index)) {
            painter->setFont(Theme::system(11, QFont::DemiBold));
            painter->setPen(Theme::sideLabel());
            painter->drawText(bounds.adjusted(kContentInset, 0, -kContentInset, -6),
                              Qt::AlignLeft | Qt::AlignBottom, text);
            painter->restore();
            return;
        }
        const QRectF row = bounds.adjusted(kSelectionInset, 1, -kSelectionInset, -1);
        if (option.state & QStyle::State_Selected) {
            QPainterPath selection;
            selection.addRoundedRect(row, 6, 6);
            painter->fillPath(selection, Theme::quietMark());
        }
        // The row the keys are on, while the sidebar has them.
        if ((option.state & QStyle::State_HasFocus) && option.widget != nullptr &&
            option.widget->hasFocus()) {
            const double stroke = FocusRing::strokeWidth(Appearance::current().look());
            painter->setPen(QPen(Theme::forest(), stroke));
            painter->setBrush(Qt::NoBrush);
            const double inset = stroke / 2 - 1;
            painter->drawRoundedRect(row.adjusted(inset, inset, -inset, -inset), 6, 6);
        }
        const QRectF content = bounds.adjusted(kContentInset, 0, -kContentInset, 0);
        if (index.data(Sidebar::needsYouRole).toBool()) {
            const QRectF dot(content.left(), content.center().y() - kDot / 2, kDot, kDot);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Theme::saffron());
            painter->drawEllipse(dot);
        }
        const QFont font = rowFont();
        painter->setFont(font);
        double right = content.right();
        const QVariant count = index.data(Sidebar::countRole);
        if (count.isValid()) {
            const QString digits = count.toString();
            const double width = QFontMetricsF(font).horizontalAdvance(digits);
            // Secondary, yet 4.5:1 on the sidebar; on the selection's fill it takes the title's colour.
            painter->setPen(option.state & QStyle::State_Selected ? Theme::text() : Theme::sideLabel());
            painter->drawText(QRectF(right - width, content.top(), width, content.height()),
                              Qt::AlignRight | Qt::AlignVCenter, digits);
            right -= width + kCountGap;
        }
        const double left = content.left() + kDot + kDotGap;
        painter->setPen(Theme::text());
        // The column grows to fit the longest title (see Sidebar::fitWidth); only past its widest is a title
        // shortened, and then its row's tooltip holds it whole.
        const QString title = QFontMetricsF(font).elidedText(text, Qt::ElideRight, right - left);
        painter->drawText(QRectF(left, content.top(), right - left, content.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
    }
};

// MARK: accessibility

// One row of the sidebar for assistive technology: a heading for a group's word, else a list item named
// with its section's title, its count and whether it needs the user, which pressing opens.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    RowAccessible(Sidebar* sidebar, int row) : sidebar_(sidebar), row_(row) {}

    QListWidgetItem* item() const { return sidebar_ ? sidebar_->item(row_) : nullptr; }
    bool heading() const { return item() != nullptr && !item()->data(Sidebar::paneRole).isValid(); }

    bool isValid() const override { return item() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return sidebar_ ? sidebar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(sidebar_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        QListWidgetItem* row = item();
        if (row == nullptr || t != QAccessible::Name) return {};
        return heading() ? row->text() : row->data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QListWidgetItem* row = item();
        if (row == nullptr || !sidebar_->isVisible()) return {};
        const QRect local = sidebar_->visualItemRect(row);
        return QRect(sidebar_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return heading() ? QAccessible::Heading : QAccessible::ListItem;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        QListWidgetItem* row = item();
        if (row == nullptr) {
            s.invalid = true;
            return s;
        }
        if (!sidebar_->isVisible()) s.invisible = true;
        if (heading()) return s;
        s.selectable = true;
        s.selected = row->isSelected();
        s.focusable = true;
        s.focused = sidebar_->hasFocus() && sidebar_->currentItem() == row;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        return heading() ? QStringList() : QStringList{pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && !heading() && item() != nullptr) sidebar_->setCurrentItem(item());
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<Sidebar> sidebar_;
    int row_;
};

// The sidebar for assistive technology: a list of its rows, one child each, in order.
class SidebarAccessible : public QAccessibleWidget {
  public:
    explicit SidebarAccessible(Sidebar* sidebar) : QAccessibleWidget(sidebar, QAccessible::List) {}
    ~SidebarAccessible() override {
        for (QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    }

    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    int childCount() const override { return list() != nullptr ? list()->count() : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (const auto made = rows_.constFind(index); made != rows_.constEnd())
            return QAccessible::accessibleInterface(*made);
        auto* row = new RowAccessible(static_cast<Sidebar*>(widget()), index);
        rows_.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QListWidgetItem* row = list()->itemAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row != nullptr ? child(list()->row(row)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        if (!list()->hasFocus() || list()->currentRow() < 0) return nullptr;
        return child(list()->currentRow());
    }

  private:
    mutable QHash<int, QAccessible::Id> rows_;
};

QAccessibleInterface* sidebarFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("ostrelle::Sidebar") && object != nullptr && object->isWidgetType())
        return new SidebarAccessible(static_cast<Sidebar*>(object));
    return nullptr;
}

}  // namespace

Sidebar::Sidebar(AppModel& model, QWidget* parent) : QListWidget(parent), model_(model) {
    static const bool factory = [] {
        accessible::addFactory(sidebarFactory);
        return true;
    }();
    (void)factory;
    setObjectName("sidebar");
    setMinimumWidth(kNarrowest);
    setMaximumWidth(kWidest);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new RowDelegate(this));
    setViewportMargins(0, 10, 0, 0);
    setAutoFillBackground(true);
    setAccessibleName("Sections");

    for (const Group& group : kGroups) {
        if (group.heading != nullptr) {
            auto* heading = new QListWidgetItem(QString::fromLatin1(group.heading), this);
            heading->setFlags(Qt::NoItemFlags);
        }
        for (Pane pane : group.panes) {
            auto* item = new QListWidgetItem(title(pane), this);
            item->setData(paneRole, static_cast<int>(pane));
        }
    }

    const auto recolour = [this] {
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Theme::sidebar());
        colours.setColor(QPalette::Window, Theme::sidebar());
        setPalette(colours);
        viewport()->update();
    };
    recolour();
    connect(&Appearance::current(), &Appearance::changed, this, recolour);

    refresh();
    showSection();
    connect(&model_, &AppModel::resultChanged, this, &Sidebar::refresh);
    connect(&model_, &AppModel::settledChanged, this, &Sidebar::refresh);
    connect(&model_, &AppModel::sectionChanged, this, &Sidebar::showSection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &Sidebar::chosen);
}

QListWidgetItem* Sidebar::row(Pane pane) const {
    for (int i = 0; i < count(); ++i)
        if (paneOf(indexFromItem(item(i))) == pane) return item(i);
    return nullptr;
}

void Sidebar::refresh() {
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* entry = item(i);
        const auto pane = paneOf(indexFromItem(entry));
        if (!pane) continue;
        const std::optional<int> number = model_.count(*pane);
        entry->setData(countRole, number ? QVariant(QString::number(*number)) : QVariant());
        const bool needsYou = model_.needsYou(*pane);
        entry->setData(needsYouRole, needsYou);
        // What a reader hears: the title, the count shown, and whether the section needs the user.
        QString spoken = title(*pane);
        if (number) spoken += QStringLiteral(", ") + QString::number(*number);
        if (needsYou) spoken += QStringLiteral(", needs you");
        entry->setData(Qt::AccessibleTextRole, spoken);
    }
    fitWidth();
}

// The width the rows need for their titles and counts in the desktop's font, kept within the column's
// bounds: a wider font widens the column instead of cutting "Background services".
int Sidebar::neededWidth() const {
    const QFontMetricsF metrics(rowFont());
    double widest = 0;
    for (int i = 0; i < count(); ++i) {
        const QListWidgetItem* entry = item(i);
        if (!paneOf(indexFromItem(entry))) continue;
        double width = metrics.horizontalAdvance(entry->text());
        if (const QVariant number = entry->data(countRole); number.isValid())
            width += kCountGap + metrics.horizontalAdvance(number.toString());
        widest = std::max(widest, width);
    }
    return static_cast<int>(std::ceil(2 * kContentInset + kDot + kDotGap + widest));
}

void Sidebar::fitWidth() {
    const int needed = neededWidth();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* entry = item(i);
        if (paneOf(indexFromItem(entry))) entry->setToolTip(needed > kWidest ? entry->text() : QString());
    }
    const int width = std::clamp(needed, kNarrowest, kWidest);
    if (width == minimumWidth()) return;
    setMinimumWidth(width);
    updateGeometry();
}

QSize Sidebar::sizeHint() const {
    return {std::max(kIdeal, minimumWidth()), QListWidget::sizeHint().height()};
}

// Typed letters move the keys to the next row whose title starts with them, without opening it: Return or
// Space opens it. So letters meant for a search field never switch the section.
void Sidebar::keyboardSearch(const QString& search) {
    if (search.isEmpty()) return;
    const qint64 now = typingClock_.isValid() ? typingClock_.elapsed() : -1;
    const bool goesOn = now >= 0 && now < QApplication::keyboardInputInterval();
    typed_ = goesOn ? typed_ + search : search;
    typingClock_.start();
    const int from = currentRow() < 0 ? 0 : currentRow();
    for (int step = 0; step < count(); ++step) {
        // A new word starts at the row after the current one; a word that goes on may stay where it is.
        const int at = (from + step + (goesOn ? 0 : 1)) % count();
        QListWidgetItem* candidate = item(at);
        if (!paneOf(indexFromItem(candidate))) continue;
        if (!candidate->text().startsWith(typed_, Qt::CaseInsensitive)) continue;
        selectionModel()->setCurrentIndex(indexFromItem(candidate), QItemSelectionModel::NoUpdate);
        scrollToItem(candidate);
        viewport()->update();
        return;
    }
}

void Sidebar::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        event->modifiers() == Qt::NoModifier) {
        if (QListWidgetItem* current = currentItem(); current != nullptr && paneOf(indexFromItem(current))) {
            current->setSelected(true);
            event->accept();
            return;
        }
    }
    QListWidget::keyPressEvent(event);
}

void Sidebar::showSection() {
    following_ = true;
    if (QListWidgetItem* selected = row(model_.section())) setCurrentItem(selected);
    following_ = false;
}

void Sidebar::chosen() {
    if (following_) return;
    const QList<QListWidgetItem*> selected = selectedItems();
    const auto pane = selected.isEmpty() ? std::nullopt : paneOf(indexFromItem(selected.first()));
    if (!pane) {  // no row: the model's section stays selected
        showSection();
        return;
    }
    if (*pane == model_.section()) return;
    model_.setSection(*pane);
    model_.setFocus(QString());
}

}  // namespace ostrelle
