// The program `ostrelle`: the windowed application, or one of the two print modes, which print and quit
// without a window or a display. The windowed program runs once per user and Mac: a later start for the same
// Mac hands its options to the running one and ends; one for another Mac, and a demo run, which is a world of
// its own, run by themselves.
#include <curl/curl.h>

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/model/AppModel.h"
#include "app/model/MacChoice.h"
#include "app/model/RatingRecord.h"
#include "app/model/Text.h"
#include "app/ui/shell/OstrelleApp.h"
#include "app/ui/shell/Panels.h"
#include "app/ui/shell/SingleInstance.h"
#include "engine/platform/FileSystem.h"

namespace {

// The world of a run, over the Mac it reads, chosen once before its tree is first used: the demo and the list
// check read none.
ostrelle::ModelEnvironment environmentFor(const ostrelle::LaunchOptions& options) {
    ostrelle::macdisks::Choice mac;
    if (!options.demo && !options.printList) mac = ostrelle::chooseMacAtStart();
    ostrelle::ModelEnvironment environment = ostrelle::ModelEnvironment::standard();
    environment.mac = std::move(mac);
    return environment;
}

int printMode(int argc, char** argv) {
    // A reader that goes away early (`| head -1`) makes writes fail instead of ending the program: what the
    // read learnt is stored before the first line, and the program still quits the normal way.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    const ostrelle::LaunchOptions options(QCoreApplication::arguments());
    ostrelle::AppModel model(options, environmentFor(options));
    // The same rating record as a windowed start: written fresh on the first run.
    if (!options.demo) ostrelle::RatingRecord::load(model.settings(), model.now());
    model.start();
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const ostrelle::LaunchOptions options(arguments);
    // Before anything opens a window, a display or the settings.
    if (options.help) {
        std::fputs(ostrelle::LaunchOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.unknown) {
        const QString message =
            QStringLiteral("ostrelle: unknown option \"%1\"\n").arg(ostrelle::printable(*options.unknown));
        std::fputs((message + ostrelle::LaunchOptions::usage()).toLocal8Bit().constData(), stderr);
        return 2;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread
    ostrelle::raiseDescriptorLimit();
    // A print-read in demo mode reads nothing, so it never prints or quits: that run is an ordinary window.
    if (options.printList || (options.printRead && !options.demo)) return printMode(argc, argv);

    ostrelle::OstrelleApp::nameApplication();
    QApplication app(argc, argv);
    ostrelle::ModelEnvironment environment = environmentFor(options);
    // A start for the Mac the running program reads hands over; one for another Mac runs by itself.
    ostrelle::SingleInstance instance(ostrelle::SingleInstance::defaultPath(),
                                      ostrelle::MacAsked::of(*environment.fileSystem));
    if (!options.demo &&
        instance.claim(QCoreApplication::arguments()) == ostrelle::SingleInstance::Start::handedOver)
        return 0;
    ostrelle::panels::useDesktopPanels(environment);
    ostrelle::OstrelleApp ostrelle(std::make_unique<ostrelle::AppModel>(
        ostrelle::LaunchOptions(QCoreApplication::arguments()), std::move(environment)));
    ostrelle.launch();
    QObject::connect(&instance, &ostrelle::SingleInstance::started, &ostrelle,
                     &ostrelle::OstrelleApp::reopen);
    return QApplication::exec();
}
