// Helpers for the view tests: driving a modal window from inside its loop, finding buttons, and saving
// screenshots when OSTRELLE_SHOTS names a folder.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "tests/model/Waiting.h"

namespace ostrelle::test {

// Runs `drive` on the modal window of type `Window` that the next call opens.
template <typename Window>
void whenShown(std::function<void(Window*)> drive) {
    QTimer::singleShot(0, [drive] {
        Window* window = nullptr;
        waitUntil(
            [&] { return (window = qobject_cast<Window*>(QApplication::activeModalWidget())) != nullptr; },
            5000);
        if (window == nullptr) {
            ADD_FAILURE() << "no modal window was shown";
            return;
        }
        drive(window);
    });
}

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

}  // namespace ostrelle::test
