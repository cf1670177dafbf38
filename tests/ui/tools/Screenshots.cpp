// ostrelle-screenshots FOLDER: pictures of the windows over the built-in demo, in day and night: the main
// window on the overview and on the helpers, and the settings window, saved as PNG files in FOLDER. Run
// through scripts/screenshots, which builds it and runs it without a display.
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>
#include <cstdio>
#include <memory>

#include "app/model/AppModel.h"
#include "app/ui/look/Appearance.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/OstrelleApp.h"

namespace {

using namespace ostrelle;

// Saves a picture of the widget as FOLDER/<name>.png; false when it could not be written.
bool save(QWidget& widget, const QString& folder, const QString& name) {
    const QString path = folder + '/' + name + ".png";
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "ostrelle-screenshots: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    OstrelleApp::nameApplication();
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: ostrelle-screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QDir(arguments[1]).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "ostrelle-screenshots: could not make %s\n", qPrintable(folder));
        return 1;
    }

    bool saved = true;
    for (const char* option : {"--day", "--night"}) {
        // Demo mode reads, stores and downloads nothing; "--shot" keeps the window's frame out of the
        // settings.
        OstrelleApp shell(
            std::make_unique<AppModel>(LaunchOptions(QStringList{"ostrelle", "--demo", "--shot", option}),
                                       ModelEnvironment::standard()));
        shell.launch();
        QMainWindow* window = shell.delegate().window();
        if (!QTest::qWaitForWindowExposed(window)) {
            std::fprintf(stderr, "ostrelle-screenshots: the main window was never shown\n");
            return 1;
        }
        QTest::qWait(1000);  // the roll's marks rise in turn
        const QString look = QString::fromLatin1(option + 2);
        saved &= save(*window, folder, "shell-main-" + look);
        shell.model().setSection(Pane::helpers);
        shell.model().setRatingPending(false);
        QTest::qWait(100);
        saved &= save(*window, folder, "shell-helpers-" + look);
        shell.showSettings();
        QTest::qWait(200);
        saved &= save(*shell.settingsWindow(), folder, "shell-settings-" + look);
        Appearance::current().setForced(std::nullopt);
    }
    return saved ? 0 : 1;
}
