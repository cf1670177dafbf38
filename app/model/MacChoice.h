// The Mac that a run reads when no OSTRELLE_MAC_ROOT names one and this host's "/" is not a Mac: the only Mac
// disk mounted, or the one the user picked among several, remembered in the settings under "macDisk" and
// used at later starts while it is mounted. The choice is made once at start, before the tree is first used;
// the windows may pick another among several before anything is read (`AppModel::pickMac`).
#pragma once

#include <optional>
#include <string>

#include "app/model/Settings.h"
#include "engine/platform/MacDisks.h"

namespace ostrelle {

// The Mac picked before, if the settings hold one.
std::optional<macdisks::Pick> pickedMac(const Settings& settings);
// Remembers a Mac the user picked: written at once, or kept for the settings' next sync.
void rememberPick(Settings& settings, const macdisks::Mac& mac, Settings::Write write = Settings::Write::now);

// Chooses the Mac this run reads, and makes a chosen disk the tree that `FileSystem::standard()` gives. Call
// once, before that tree is first used. The settings that remember a pick are opened only when there are
// several Macs: `settings` when given, else the program's own.
macdisks::Choice chooseMacAtStart(const Settings* settings = nullptr);

// What a print mode says, after the program's name, when it has no Mac to read: that no disk was found
// where they are mounted and how to point at one, or which Macs it found and how to say which to read. None
// when the choice gives a Mac.
std::optional<std::string> noMacToRead(const macdisks::Choice& choice);

// The welcome's words when no Mac disk was found.
std::string noMacDiskFound();

}  // namespace ostrelle
