// The login item: the program opens at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/ostrelle.desktop (~/.config/autostart when the variable is unset), whose Exec
// line is the program's absolute path. Each call says whether it succeeded, so that the setting can follow.
#pragma once

#include <QString>

namespace ostrelle::loginItem {

// The autostart entry's path.
QString entryPath();

// The entry's text for a program at the absolute path `program`.
QByteArray entryText(const QString& program);

// Writes the entry for `program` atomically, making the autostart folder when missing.
bool registerProgram(const QString& program);

// Registers the running program (with `on`) or removes the entry; true when the entry is then as asked.
bool set(bool on);

}  // namespace ostrelle::loginItem
