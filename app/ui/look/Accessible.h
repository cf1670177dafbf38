// What assistive technology is told about the program's own widgets. One factory gives every plain widget
// and every button of the program its interface: a widget lists as children only what it holds that is not
// left out of the tree, a plain widget takes the role it is given (a heading, a label, a group), and every
// way a button can be pressed by assistive technology ("Press", "Toggle") clicks it, as the mouse and the
// keys do, so a choice made that way is recorded like any other. The factory also remembers which widgets
// were given an interface, so that the interfaces of a view that is gone can be released.
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QObject;
class QStackedWidget;
class QWidget;

namespace ostrelle::accessible {

// Installs the program's interfaces; the functions below call it, later calls do nothing.
void install();
// Adds a factory for interfaces of the program's own kinds (asked before the plain rules), so that every
// interface the program makes is one `existing` and `release` know of.
void addFactory(QAccessible::InterfaceFactory factory);

// Leaves a widget, and everything it holds, out of the tree (what holds it does not list it), or takes it in
// again. For drawings whose meaning the texts around them carry, for the look's own overlays, and for the
// form of a control that is not shown.
void setLeftOut(QWidget* widget, bool leftOut = true);
bool leftOut(const QWidget* widget);

// The role a plain widget or a button is announced with: a heading, a label, a group, a radio button. A
// plain widget without one is a filler; a button a push button, or a check box when it is checkable.
void setRole(QWidget* widget, QAccessible::Role role);

// Makes a button one that opens and closes what it stands for, announced as expanded or collapsed, and tells
// assistive technology when that changes.
void setExpanded(QAbstractButton* button, bool expanded);

// A pop-up whose accessible name is its own (as readers of other desktops take it), its current item its
// value; a pop-up otherwise takes its current item for its name too.
void nameChoice(QComboBox* popup);

// A stack of pages that lists only the page shown: the pages behind it are not in the tree.
void listCurrentPageOnly(QStackedWidget* stack);

// Names a widget for assistive technology. While it listens each new name is a message to it, so a widget not
// on screen (one made to measure a list's heights, or hidden) takes the name when it shows; `nameOf` gives
// the name last given at any time. Giving the name it has already tells nothing.
void setName(QWidget* widget, const QString& name);
QString nameOf(const QWidget* widget);

// Tells assistive technology that a widget's name changed, when any is listening.
void nameChanged(QObject* object);

// Whether assistive technology listens (or a test in its place), and what tells it of a change.
bool listening();
void tell(QAccessibleEvent& event);
// Listens in the place of assistive technology (for tests): every event told goes to `heard`, until it is
// given none again.
void listenInstead(std::function<void(const QAccessibleEvent&)> heard);

// The interface already made for an object, none when none was made; never makes one.
QAccessibleInterface* existing(QObject* object);
// How many objects have an interface now.
int madeCount();
// Drops the interfaces made for a widget and everything it holds, so a view that is gone from the screen
// holds none; they are made again when asked for.
void release(QWidget* widget);

// Sorts widgets that share a parent in the order they are read: row by row (those whose heights overlap stand
// in one row), left to right within a row. A widget lists its children in that order, and Tab follows it.
void sortInReadingOrder(std::vector<QWidget*>& siblings);

// The name of a button that acts on one item among several alike: its title, ": " and the item.
QString actingOn(const QString& title, const QString& item);

}  // namespace ostrelle::accessible
