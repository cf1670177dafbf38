// The Mac a run reads: the remembered pick, the choice at start and the words when there is none to read.
#include "app/model/MacChoice.h"

#include <QMap>

#include "engine/platform/HostFacts.h"

namespace ostrelle {

namespace {

const QString kRoot = QStringLiteral("root");
const QString kHome = QStringLiteral("home");

std::string places() {
    return macdisks::places(host::accountName().value_or(std::string()));
}

}  // namespace

std::optional<macdisks::Pick> pickedMac(const Settings& settings) {
    const auto stored = settings.textMap(SettingsKey::macDisk);
    if (!stored || !stored->contains(kRoot)) return std::nullopt;
    macdisks::Pick pick{stored->value(kRoot).toStdString(), std::nullopt};
    if (stored->contains(kHome)) pick.home = stored->value(kHome).toStdString();
    return pick;
}

void rememberPick(Settings& settings, const macdisks::Mac& mac, Settings::Write write) {
    QMap<QString, QString> stored{{kRoot, QString::fromStdString(names::fromHost(mac.root))}};
    if (mac.home) stored.insert(kHome, QString::fromStdString(*mac.home));
    settings.setTextMap(SettingsKey::macDisk, stored, write);
}

macdisks::Choice chooseMacAtStart(const Settings* settings) {
    macdisks::Choice choice =
        macdisks::chooseHere([settings] { return settings ? pickedMac(*settings) : pickedMac(Settings()); });
    if (choice.kind == macdisks::Choice::Kind::disk) macdisks::use(*choice.mac);
    return choice;
}

std::optional<std::string> noMacToRead(const macdisks::Choice& choice) {
    using Kind = macdisks::Choice::Kind;
    if (choice.kind == Kind::none)
        return "no Mac disk was found in " + places() +
               ": mount the Mac’s disk there, or set OSTRELLE_MAC_ROOT to the folder of a Mac’s disk or "
               "copy.";
    if (choice.kind != Kind::several) return std::nullopt;
    std::string found;
    for (const macdisks::Mac& mac : choice.found) {
        if (!found.empty()) found += ", ";
        found += mac.label + " (" + names::fromHost(mac.root) + ")";
    }
    return "cannot tell which Mac to read, as there are several: " + found +
           ". Pick one in Ostrelle’s welcome, or set OSTRELLE_MAC_ROOT to its folder (and OSTRELLE_MAC_HOME "
           "to its user’s home).";
}

std::string noMacDiskFound() {
    return "No Mac disk was found. Connect the Mac’s disk and mount it (it shows under " + places() +
           "), then open Ostrelle again; or start Ostrelle with OSTRELLE_MAC_ROOT set to the folder of a "
           "Mac’s disk or copy.";
}

}  // namespace ostrelle
