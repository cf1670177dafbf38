// Helpers for the view tests: driving a modal window from inside its loop, finding buttons, the screen's
// available area the windows open in, and saving screenshots when OSTRELLE_SHOTS names a folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "app/ui/look/Appearance.h"
#include "app/ui/shell/AppDelegate.h"
#include "support/Waiting.h"

namespace ostrelle::test {

// Runs `drive` on the modal window of type `Window` that the next call opens.
template <typename Window>
void whenShown(std::function<void(Window*)> drive) {
    QTimer::singleShot(0, [drive] {
        Window* window = nullptr;
        if (!waitUntil(
                [&] {
                    return (window = qobject_cast<Window*>(QApplication::activeModalWidget())) != nullptr;
                },
                5000)) {
            ADD_FAILURE() << "no modal window was shown";
            return;
        }
        drive(window);
    });
}

// The available area of the screen the program's windows open in, for the life of the guard: what a desktop
// with that screen (at its scale, without its panels) would give. The offscreen screen is 800 by 600.
class ScreenArea {
  public:
    explicit ScreenArea(QRect area) {
        placement::setAvailableArea([area](const QWidget&) { return area; });
    }
    ~ScreenArea() { placement::setAvailableArea({}); }
    ScreenArea(const ScreenArea&) = delete;
    ScreenArea& operator=(const ScreenArea&) = delete;
};

template <typename Button = QAbstractButton>
Button* buttonNamed(QWidget* window, const QString& text) {
    for (auto* button : window->findChildren<Button*>())
        if (button->text() == text) return button;
    return nullptr;
}

// Saves a picture of the widget as OSTRELLE_SHOTS/<name>.png when that folder is set.
inline void shot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("OSTRELLE_SHOTS");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    widget.grab().save(folder + '/' + name + ".png");
}

// Saves the view in day and night, after the roll's rise, when OSTRELLE_SHOTS names a folder.
inline void shotsInDayAndNight(QWidget& view, const QString& name) {
    if (qEnvironmentVariableIsEmpty("OSTRELLE_SHOTS")) return;
    pump(700);  // the roll's rise
    const Look before = Appearance::current().look();
    for (bool dark : {false, true}) {
        Appearance::current().setLook({dark, false});
        shot(view, name + (dark ? "-night" : "-day"));
    }
    Appearance::current().setLook(before);
}

}  // namespace ostrelle::test
