/*
 * Gives the program's widgets their accessible interfaces through one Qt factory, and keeps what
 * each should announce as dynamic properties on the widget itself. The setters write a property
 * and the interface classes read it back at each query, so the two need no link between them.
 * Where the property decides the role or which class is built, the setter also drops the interface
 * already made, and the next query builds a new one. Widgets the factory was asked about are
 * remembered in one set, which release goes through. Events leave by tell alone, to Qt or to the
 * listener put in its place.
 */
#include "app/ui/look/Accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <vector>

namespace ostrelle::accessible {

namespace {

// Names of dynamic properties. One that was never set reads as an invalid QVariant, which counts
// as false; for the role, the name due and the expanded state the code tests validity itself, to
// tell "not given" from a value of 0, an empty name or false.
constexpr const char* kLeftOut = "ostrelleLeftOut";
constexpr const char* kRole = "ostrelleRole";
constexpr const char* kNameDue = "ostrelleNameDue";  // the name a widget takes when it shows
constexpr const char* kExpanded = "ostrelleExpanded";
constexpr const char* kCurrentPageOnly = "ostrelleCurrentPageOnly";
constexpr const char* kNamedChoice = "ostrelleNamedChoice";
constexpr const char* kGone = "ostrelleGone";

// The objects that were given an interface, for as long as they live. An object that is being destroyed is
// marked, so that nothing makes it an interface again while it goes.
class Made : public QObject {
  public:
    using QObject::QObject;

    void add(QObject* object) {
        if (objects_.contains(object)) return;
        objects_.insert(object);
        // The connection outlives forget, so an object forgotten and then added again would be
        // connected twice without UniqueConnection.
        connect(object, &QObject::destroyed, this, &Made::gone, Qt::UniqueConnection);
    }
    void forget(QObject* object) { objects_.remove(object); }
    bool contains(QObject* object) const { return objects_.contains(object); }
    const QSet<QObject*>& objects() const { return objects_; }

  private:
    // Runs while the object is being destroyed, so it is used as a plain QObject only. Taking it
    // out of the set keeps release from walking to a dangling pointer.
    void gone(QObject* object) {
        object->setProperty(kGone, true);
        objects_.remove(object);
    }

    QSet<QObject*> objects_;
};

Made& made() {
    // The application owns the object and deletes it with itself; the QPointer is then null, and
    // the next call makes a fresh set instead of returning a dead one.
    static QPointer<Made> kept;
    if (!kept) kept = new Made(QCoreApplication::instance());
    return *kept;
}

// Gives the widgets it watches the names they wait for as they show, before assistive technology is told.
class NameOnShow : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* object, QEvent* event) override;
};

NameOnShow& nameOnShow() {
    static QPointer<NameOnShow> kept;
    if (!kept) kept = new NameOnShow(QCoreApplication::instance());
    return *kept;
}

// The name `widget` waits for, if any, which it then no longer waits for.
QVariant takeNameDue(QWidget* widget) {
    const QVariant due = widget->property(kNameDue);
    if (due.isValid()) {
        // The filter is on a widget only while a name is due: setName installs it with the first
        // pending name, and it goes here with that name.
        widget->removeEventFilter(&nameOnShow());
        // An invalid value removes the dynamic property altogether, so the next validity test
        // finds nothing due.
        widget->setProperty(kNameDue, QVariant());
    }
    return due;
}

// A filter sees Show before the widget does. takeNameDue removes this very filter while it runs,
// which Qt allows, and returning false lets the widget have its event.
bool NameOnShow::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::Show && object->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(object);
        const QVariant due = takeNameDue(widget);
        if (due.isValid()) widget->setAccessibleName(due.toString());
    }
    return false;
}

// What a test hears in the place of assistive technology.
std::function<void(const QAccessibleEvent&)>& listenerInstead() {
    static std::function<void(const QAccessibleEvent&)> heard;
    return heard;
}

// The children a widget lists, in reading order: those it holds that are not windows, menus, a focus frame,
// the parts Qt keeps to itself, or left out.
QList<QWidget*> listed(const QWidget* widget, bool sorted = true) {
    // Built anew at each call from the widget's present children and geometry, so nothing has to
    // be updated when they change. Passing false for `sorted` saves the sort where only the number
    // matters.
    std::vector<QWidget*> out;
    if (widget == nullptr) return {};
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w->isWindow() || qobject_cast<QFocusFrame*>(w) || qobject_cast<QMenu*>(w))
            continue;
        const QString name = w->objectName();
        if (name == QLatin1String("qt_rubberband") || name == QLatin1String("qt_qmainwindowextension") ||
            name == QLatin1String("qt_spinbox_lineedit"))
            continue;
        if (!leftOut(w)) out.push_back(w);
    }
    if (sorted) sortInReadingOrder(out);
    return QList<QWidget*>(out.begin(), out.end());
}

std::optional<QAccessible::Role> givenRole(const QWidget* widget) {
    const QVariant role = widget != nullptr ? widget->property(kRole) : QVariant();
    if (!role.isValid()) return std::nullopt;
    return static_cast<QAccessible::Role>(role.toInt());
}

// A plain widget: the role it was given, and the children it holds that are not left out.
class Plain : public QAccessibleWidget {
  public:
    explicit Plain(QWidget* widget, QAccessible::Role role = QAccessible::Client)
        : QAccessibleWidget(widget, role) {}

    QAccessible::Role role() const override {
        return givenRole(widget()).value_or(QAccessibleWidget::role());
    }
    int childCount() const override { return static_cast<int>(listed(widget(), false).size()); }
    // child and indexOfChild both use the sorted list, so an index from one fits the other. An
    // object that is no widget casts to null, which the list never holds, and so gives -1.
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = listed(widget());
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        return static_cast<int>(listed(widget()).indexOf(qobject_cast<QWidget*>(child->object())));
    }
};

// A button of the program's own. Every press assistive technology asks for is a click, so it goes the way of
// a click with the mouse or the keys.
class Button : public Plain {
  public:
    explicit Button(QAbstractButton* button) : Plain(button, QAccessible::Button) {}

    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    // A role given with setRole comes first, so a checkable button can be announced as a radio
    // button, say, and still report its checked state.
    QAccessible::Role role() const override {
        if (const auto role = givenRole(widget())) return *role;
        return button() != nullptr && button()->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton* b = button();
        if (b == nullptr) return s;
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
        }
        s.pressed = b->isDown();
        // Only a button that setExpanded was called on is expandable; expanded and collapsed are
        // then always opposites.
        if (const QVariant expanded = b->property(kExpanded); expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        return s;
    }
    // A name set for the widget wins; the button's own text stands in only when Qt finds no name.
    QString text(QAccessible::Text t) const override {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty() && button() != nullptr) text = button()->text();
        return text;
    }
    // A disabled button offers no press of its own, only what Qt's base class adds.
    QStringList actionNames() const override {
        QStringList names;
        if (button() != nullptr && button()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }
    // Either name clicks, whichever one actionNames offered. On a disabled button the request ends
    // here without effect and is not passed on to the base class.
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            if (button() != nullptr && button()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() || name == toggleAction())
            return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText),
                    QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

// A stack whose one child is the page it shows.
class CurrentPage : public QAccessibleWidget {
  public:
    explicit CurrentPage(QStackedWidget* stack) : QAccessibleWidget(stack, QAccessible::LayeredPane) {}

    // childCount, child and indexOfChild all ask this, so they agree at every moment. It is null
    // for a stack without pages and for a current page that is left out, and the stack then has no
    // child.
    QWidget* shown() const {
        auto* stack = static_cast<QStackedWidget*>(widget());
        QWidget* page = stack != nullptr ? stack->currentWidget() : nullptr;
        return page != nullptr && !leftOut(page) ? page : nullptr;
    }
    int childCount() const override { return shown() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && shown() != nullptr ? QAccessible::queryAccessibleInterface(shown()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() != nullptr && child->object() == shown() ? 0 : -1;
    }
};

std::vector<QAccessible::InterfaceFactory>& added() {
    static std::vector<QAccessible::InterfaceFactory> factories;
    return factories;
}

// A pop-up named for what it chooses, its current item as its value; its one child is its list of items,
// which it shows when pressed.
class Choice : public QAccessibleWidget {
  public:
    explicit Choice(QComboBox* popup) : QAccessibleWidget(popup, QAccessible::ComboBox) {}

    QComboBox* popup() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return popup() != nullptr ? popup()->currentText() : QString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.hasPopup = true;
        // Open or closed is read from the list itself, so it is right however the pop-up was
        // opened.
        if (popup() != nullptr && popup()->view()->isVisible()) {
            s.expanded = true;
        } else {
            s.collapsed = true;
        }
        return s;
    }
    int childCount() const override { return popup() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && popup() != nullptr ? QAccessible::queryAccessibleInterface(popup()->view())
                                                : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && popup() != nullptr && child->object() == popup()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (popup() != nullptr && popup()->isEnabled()) names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) {
            if (popup() != nullptr && popup()->isEnabled()) popup()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Qt asks with the object's own class name first, then with each base class in turn, until some
// factory answers. The names below are therefore a last resort for widgets no nearer class covers:
// a QPushButton gets Qt's own interface before "QAbstractButton" is ever asked.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || object->property(kGone).toBool()) return nullptr;
    // Recorded even if null is returned below, since Qt may then make the interface itself, and
    // release must find that one too.
    made().add(object);
    // Searched from the back, so the factory added last is asked first and can take a class from
    // an earlier one.
    for (auto it = added().rbegin(); it != added().rend(); ++it)
        if (QAccessibleInterface* made = (*it)(className, object)) return made;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget")) return new Plain(widget);
    if (className == QLatin1String("QAbstractButton"))
        return new Button(static_cast<QAbstractButton*>(widget));
    if (className == QLatin1String("QComboBox") && widget->property(kNamedChoice).toBool())
        return new Choice(static_cast<QComboBox*>(widget));
    if (className == QLatin1String("QStackedWidget") && widget->property(kCurrentPageOnly).toBool())
        return new CurrentPage(static_cast<QStackedWidget*>(widget));
    return nullptr;
}

// Drops an interface made before a widget's role or kind was given, so the next query makes the right one.
void remake(QWidget* widget) {
    // existing asks Qt only about remembered objects, so no interface is made just to be dropped.
    if (QAccessibleInterface* made = existing(widget)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        // Written in full because the local `made` hides the function of that name.
        ostrelle::accessible::made().forget(widget);
    }
}

}  // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void addFactory(QAccessible::InterfaceFactory factory) {
    install();
    if (std::find(added().begin(), added().end(), factory) == added().end()) added().push_back(factory);
}

void setLeftOut(QWidget* widget, bool out) {
    install();
    if (widget->property(kLeftOut).toBool() == out) return;
    widget->setProperty(kLeftOut, out);
}

bool leftOut(const QWidget* widget) {
    return widget->property(kLeftOut).toBool();
}

void setRole(QWidget* widget, QAccessible::Role role) {
    install();
    // Without a role given, the empty optional equals no role, so the first call always stores
    // one.
    if (givenRole(widget) == role) return;
    widget->setProperty(kRole, static_cast<int>(role));
    remake(widget);  // one made before the role was given, as the widget's first text asks for one
}

void setExpanded(QAbstractButton* button, bool expanded) {
    install();
    const QVariant before = button->property(kExpanded);
    if (before.isValid() && before.toBool() == expanded) return;
    button->setProperty(kExpanded, expanded);
    // The first call only declares the button expandable; from the second on, a changed value is
    // an event.
    if (!before.isValid() || !listening()) return;
    QAccessible::State changed;
    // In this event the flags say which states changed, not what they are now; a listener reads
    // the present values from the button's state.
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(button, changed);
    tell(event);
}

void nameChoice(QComboBox* popup) {
    install();
    popup->setProperty(kNamedChoice, true);
    // A pop-up queried earlier has Qt's ordinary interface, as the property was not set when the
    // factory ran.
    remake(popup);
}

void listCurrentPageOnly(QStackedWidget* stack) {
    install();
    stack->setProperty(kCurrentPageOnly, true);
    remake(stack);
}

void setName(QWidget* widget, const QString& name) {
    // With the widget visible or nobody listening, the name is set at once. Any name still due is
    // dropped first, or it would replace this newer one at the next show.
    if (widget->isVisible() || !listening()) {
        takeNameDue(widget);
        if (widget->accessibleName() != name) widget->setAccessibleName(name);
        return;
    }
    if (nameOf(widget) == name) return;
    // One filter serves however many names follow before the show. With a listener and a hidden
    // widget, setName "A" then "B" installs it once and leaves "B" due; nameOf gives "B" already,
    // while accessibleName changes only on Show.
    if (!widget->property(kNameDue).isValid()) widget->installEventFilter(&nameOnShow());
    widget->setProperty(kNameDue, name);
}

QString nameOf(const QWidget* widget) {
    const QVariant due = widget->property(kNameDue);
    return due.isValid() ? due.toString() : widget->accessibleName();
}

void nameChanged(QObject* object) {
    if (!listening()) return;
    QAccessibleEvent event(object, QAccessible::NameChanged);
    tell(event);
}

bool listening() {
    return listenerInstead() || QAccessible::isActive();
}

// A listener in place takes the event alone; Qt is not told as well.
void tell(QAccessibleEvent& event) {
    if (const auto& heard = listenerInstead()) {
        heard(event);
        return;
    }
    QAccessible::updateAccessibility(&event);
}

void listenInstead(std::function<void(const QAccessibleEvent&)> heard) {
    listenerInstead() = std::move(heard);
}

QAccessibleInterface* existing(QObject* object) {
    if (object == nullptr || !made().contains(object)) return nullptr;
    return QAccessible::queryAccessibleInterface(object);
}

int madeCount() {
    return static_cast<int>(made().objects().size());
}

void release(QWidget* widget) {
    if (widget == nullptr) return;
    // Everything it holds, the windows it owns too (a pop-up's list).
    const auto holds = [widget](const QObject* object) {
        for (; object != nullptr; object = object->parent())
            if (object == widget) return true;
        return false;
    };
    // Gathered before anything is dropped, because forget changes the set this loop walks.
    std::vector<QObject*> going;
    for (QObject* object : made().objects())
        if (holds(object)) going.push_back(object);
    for (QObject* object : going) {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        // Forgotten last, since the query above may run the factory, which would record the object
        // again.
        ostrelle::accessible::made().forget(object);
    }
}

// Geometry is relative to the parent, so only siblings compare. Sorting by top first makes each
// row a run of neighbours. With tops and bottoms 0–19, 10–49, 40–59 and 60–79, the second widget
// stretches the row to 49, so the third joins it without touching the first; the row then reaches
// 59, and the fourth starts a new one. Both sorts are stable, so widgets with equal edges keep the
// order they came in.
void sortInReadingOrder(std::vector<QWidget*>& siblings) {
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](QWidget* a, QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    for (std::size_t first = 0; first < siblings.size();) {
        // A row: every widget that starts above the bottom of those already in it.
        int bottom = siblings[first]->geometry().bottom();
        std::size_t end = first + 1;
        while (end < siblings.size() && siblings[end]->geometry().top() <= bottom)
            bottom = std::max(bottom, siblings[end++]->geometry().bottom());
        std::stable_sort(siblings.begin() + static_cast<std::ptrdiff_t>(first),
                         siblings.begin() + static_cast<std::ptrdiff_t>(end),
                         [](QWidget* a, QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        first = end;
    }
}

// An empty item gives the title alone: "Remove" and "Draft" make "Remove: Draft", "Remove" and ""
// just "Remove".
QString actingOn(const QString& title, const QString& item) {
    return item.isEmpty() ? title : title + QStringLiteral(": ") + item;
}

}  // namespace ostrelle::accessible
