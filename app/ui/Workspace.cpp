/*
 * Opens web pages and reveals items of the Mac tree through one shared pair of handlers, which
 * setHandlers can swap.
 */
#include "app/ui/Workspace.h"

#include <QDesktopServices>

#include "app/model/Desktop.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::workspace {

namespace {

Handlers& handlers() {
    static Handlers current{[](const QUrl& address) { QDesktopServices::openUrl(address); },
                            [](const QString& hostPath) { desktop::reveal(hostPath); }};
    return current;
}

// Trailing slashes go because a Mac path brings its own: root "/mnt/mac/" and "/Applications" give
// "/mnt/mac/Applications", and root "/" leaves "/Applications" as it is.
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
    handlers().openWebPage(address);
    return true;
}

void reveal(const std::string& macPath) {
    handlers().reveal(hostPath(macPath));
}

// Returns the handlers replaced, so a caller can put them back afterwards.
Handlers setHandlers(Handlers replacement) {
    Handlers previous = handlers();
    handlers() = std::move(replacement);
    return previous;
}

}  // namespace ostrelle::workspace
