#include "app/ui/look/Workspace.h"

#include <QDesktopServices>

#include "app/model/Desktop.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::workspace {

namespace {

QString hostPath(const std::string& macPath);

Handlers& handlers() {
    static Handlers current{[](const QUrl& address) { QDesktopServices::openUrl(address); },
                            [](const QString& hostPath) { desktop::reveal(hostPath); },
                            [](const std::string& macPath) {
                                QDesktopServices::openUrl(QUrl::fromLocalFile(hostPath(macPath)));
                            }};
    return current;
}

QString hostPath(const std::string& macPath) {
    const auto* rooted = dynamic_cast<const RootedFileSystem*>(&FileSystem::standard());
    std::string root = rooted != nullptr ? rooted->hostRoot() : std::string("/");
    while (!root.empty() && root.back() == '/') root.pop_back();
    return QString::fromStdString(root + macPath);
}

}  // namespace

bool openWebPage(const QUrl& address) {
    if (!address.isValid() || address.scheme() != QLatin1String("https") || address.host().isEmpty())
        return false;
    if (handlers().openWebPage) handlers().openWebPage(address);
    return true;
}

void reveal(const std::string& macPath) {
    if (handlers().reveal) handlers().reveal(hostPath(macPath));
}

void openApplication(const std::string& macPath) {
    if (handlers().openApplication) handlers().openApplication(macPath);
}

Handlers setHandlers(Handlers replacement) {
    Handlers previous = handlers();
    handlers() = std::move(replacement);
    return previous;
}

}  // namespace ostrelle::workspace
