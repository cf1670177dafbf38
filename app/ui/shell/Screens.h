// The screen of each main-window section and the main window's three sheets, each picked from a table.
#pragma once

#include "app/model/Entry.h"

class QDialog;
class QWidget;

namespace ostrelle {

class AppModel;

enum class Sheet { appleWords, report, welcome };

// The screen that shows a section, made once per section by the main window and kept.
QWidget* makeScreen(Pane pane, AppModel& model, QWidget* parent);

// A new sheet for the main window; none for a sheet this build does not have.
QDialog* makeSheet(Sheet sheet, AppModel& model, QWidget* parent);

}  // namespace ostrelle
