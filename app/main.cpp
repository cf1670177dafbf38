// The program `ostrelle`. This build has the two print modes and no windows yet.
#include <curl/curl.h>

#include <QCoreApplication>
#include <cstdio>

#include "app/model/AppModel.h"

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any thread
    QCoreApplication app(argc, argv);
    const ostrelle::LaunchOptions options(QCoreApplication::arguments());
    if (!options.printRead && !options.printList) {
        std::fputs("This build of Ostrelle has no windows yet; run it with --print-read or --print-list.\n", stderr);
        return 1;
    }
    ostrelle::AppModel model(options, ostrelle::ModelEnvironment::standard());
    model.start();
    return QCoreApplication::exec();
}
