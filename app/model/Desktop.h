// What the program asks of the desktop: showing an item in the file browser.
#pragma once

#include <QString>

namespace ostrelle::desktop {

// Opens the file browser with the item at a host path selected, through the freedesktop FileManager1 service
// on the session bus; false when no file browser answers.
bool reveal(const QString& hostPath);

}  // namespace ostrelle::desktop
