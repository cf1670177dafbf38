// The program `ostrelle-shortcuts`: the two questions Ostrelle answers for scripts and desktop actions, one
// verb each, without the model, an event loop or any window.
//
//   ostrelle-shortcuts apps-that-wont-open   which apps and add-ons need the user before macOS 28
//   ostrelle-shortcuts is-app-native PATH    whether the app bundle at PATH is native
//
// PATH is a path of this host (relative to the current folder, or absolute) inside the Mac tree, which is
// taken to its Mac path, or else a Mac path; anything that is not an application bundle is refused with exit
// status 2, as is any other command line ("--help" alone prints the usage). Each prints its answer as UTF-8
// text followed by one line feed. With "--notify" first (the desktop entry's action), the answer is shown as
// a desktop notification instead when no terminal is attached to standard output, and printed when no
// notification service answers. Both judge against the shipped knowledge list only, read the Mac tree the
// program reads (OSTRELLE_MAC_ROOT, OSTRELLE_MAC_HOME, OSTRELLE_MAC_ARCH; without a root the Mac disk
// mounted, or the one picked in the program among several), and store nothing. When it cannot tell which Mac
// to read, or (for the whole Mac) finds no Mac disk, it says so on standard error with exit status 1.
#include <unistd.h>
#include <QCoreApplication>
#include <QString>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/model/Clock.h"
#include "app/model/Desktop.h"
#include "app/model/Grants.h"
#include "app/model/MacChoice.h"
#include "app/model/ReadConfig.h"
#include "app/model/Settings.h"
#include "engine/AppReader.h"
#include "engine/Assessor.h"
#include "engine/Copies.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "engine/platform/FileSystem.h"
#include "engine/platform/HostFacts.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {
namespace {

constexpr char kUsage[] =
    "usage: ostrelle-shortcuts [--notify] apps-that-wont-open\n"
    "       ostrelle-shortcuts [--notify] is-app-native PATH\n";

// The titles of the two intents, the notification's summary.
constexpr char kAppsTitle[] = "Which apps won’t open after macOS 27?";
constexpr char kNativeTitle[] = "Is this app native?";

void print(const std::string& text) {
    const std::string line = text + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::string appsThatWontOpen(Settings& settings) {
    const FileSystem& fs = FileSystem::standard();
    const auto& home = host::realHome();

    // No other copies and no running Intel apps can be looked up on this platform.
    const InventoryConfig config =
        readConfig(settings, Grants(settings, fs, {}).folders(), home, currentDate(), {});
    const InventoryResult result = Inventory::read(config, Known::bundled(), Inventory::isAppleSilicon(),
                                                   RosettaStatus::check(fs), {}, fs);

    std::string text = unicode::printable(result.answer);
    for (const AppItem* app : result.distinctAppItems())
        if (app->assessment.level == Level::needsYou)
            text += "\n" + unicode::printable(app->record.name + ": " + app->assessment.laneNote);
    for (const auto& addOn : result.addOns)
        if (addOn.assessment.level == Level::needsYou)
            text += "\n" + unicode::printable(addOn.record.name + ": " + addOn.assessment.laneNote);
    return text;
}

void refuse(const std::string& message) {
    std::fputs(("ostrelle-shortcuts: " + unicode::printable(message) + "\n").c_str(), stderr);
}

// The Mac path that a path given on the command line names: a host path inside the Mac tree loses the tree's
// folder; any other absolute path is a Mac path already. None, with the reason given, for a relative path
// from a current folder outside the tree.
std::optional<std::string> macPathOf(const std::string& argument, const FileSystem& fs) {
    std::string host = argument;
    const bool relative = argument.front() != '/';
    if (relative) {
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) == nullptr) {
            refuse("the current folder cannot be found, so " + argument + " cannot be found either");
            return std::nullopt;
        }
        host = paths::join(here, argument);
    }
    const std::string root = fs.hostRoot();
    // The tree's folder as written, and as its real path (a current folder is always a real path).
    // The argument is host bytes; the tree speaks Mac text (see `names`).
    if (auto mac = paths::insideRoot(root, host)) return names::fromHost(*mac);
    if (char* real = ::realpath(root.c_str(), nullptr)) {
        auto mac = paths::insideRoot(real, host);
        std::free(real);
        if (mac) return names::fromHost(*mac);
    }
    if (!relative) return names::fromHost(host);
    refuse(argument + " is not inside the Mac tree at " + root);
    return std::nullopt;
}

// The answer for one app bundle, or none (after saying why on standard error) for anything else.
std::optional<std::string> isAppNative(const std::string& argument) {
    if (argument.empty()) return "Ostrelle couldn’t read that app.";
    const FileSystem& fs = FileSystem::standard();
    const auto mac = macPathOf(argument, fs);
    if (!mac) return std::nullopt;
    // "." and "..", and links, as the Mac resolves them inside its tree.
    const std::string bundle = fs.resolve(*mac);
    const auto info = fs.info(bundle);
    if (!info) {
        refuse("there is no app at " + argument);
        return std::nullopt;
    }
    // An app exactly when the read of the Mac would take it for one.
    if (!AppReader::isApp(bundle, fs)) {
        refuse(argument + " is not an app: give an application bundle, a folder whose name ends in .app");
        return std::nullopt;
    }
    const Assessor assessor(Known::bundled(), currentDate(), {}, !Inventory::isAppleSilicon(),
                            Inventory::macOSVersion("/", fs));
    const AppRecord record = AppReader::read(bundle, true, fs);
    const Assessment assessment = assessor.assess(record, std::nullopt);
    return unicode::printable(record.name + ": " + assessment.sentence);
}

// Chooses the Mac to read as the program does, with the program's settings (`settings` when already open);
// false, after saying why, when there is none to read. One app can still be read without a Mac disk: its
// path is then a path of this host.
bool chooseMac(const Settings* settings, bool wholeMac) {
    const macdisks::Choice mac = chooseMacAtStart(settings);
    const auto problem = noMacToRead(mac);
    if (!problem || (!wholeMac && mac.kind == macdisks::Choice::Kind::none)) return true;
    refuse(*problem);
    return false;
}

// Shows an answer: as a notification when asked for and no terminal would show it, else on standard output.
int show(const std::string& answer, const char* title, bool notify, int argc, char** argv) {
    if (notify && ::isatty(STDOUT_FILENO) == 0) {
        QCoreApplication app(argc, argv);  // the session bus wants one
        if (desktop::notify(QString::fromUtf8(title), QString::fromStdString(answer))) return 0;
        refuse("no desktop notification service answered, so the answer is printed");
    }
    print(answer);
    return 0;
}

}  // namespace
}  // namespace ostrelle

int main(int argc, char** argv) {
    ostrelle::raiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);  // a reader gone early is no reason to die
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments == std::vector<std::string>{"--help"} || arguments == std::vector<std::string>{"-h"}) {
        std::fputs(ostrelle::kUsage, stdout);
        return 0;
    }
    const bool notify = !arguments.empty() && arguments.front() == "--notify";
    if (notify) arguments.erase(arguments.begin());
    if (arguments == std::vector<std::string>{"apps-that-wont-open"}) {
        ostrelle::Settings settings;
        if (!ostrelle::chooseMac(&settings, true)) return 1;
        return ostrelle::show(ostrelle::appsThatWontOpen(settings), ostrelle::kAppsTitle, notify, argc, argv);
    }
    if (arguments.size() == 2 && arguments[0] == "is-app-native") {
        if (!ostrelle::chooseMac(nullptr, false)) return 1;
        const auto answer = ostrelle::isAppNative(arguments[1]);
        if (!answer) return 2;
        return ostrelle::show(*answer, ostrelle::kNativeTitle, notify, argc, argv);
    }
    std::fputs(ostrelle::kUsage, stderr);
    return 2;
}
