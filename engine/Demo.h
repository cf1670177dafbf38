// The demo Mac: a fixed, invented Mac shown in demo mode instead of reading the real one. Forty apps (one of
// them in two copies) and sixteen add-ons, judged against the list in use at a fixed moment, so that every
// kind of verdict the rules can give on an Apple-silicon Mac appears. Nothing here reads the disk or asks the
// host anything.
#pragma once

#include <vector>

#include "engine/AddOnReader.h"
#include "engine/Inventory.h"
#include "engine/Known.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle::Demo {

// The demo's clock: 2026-11-01 10:00:00 UTC. Made once, on first use.
Date now();

// The demo's add-ons, in the order they are shown. Made once, on first use.
const std::vector<AddOnRecord>& addOns();

// The whole demo inventory judged against `known`, always as an Apple-silicon Mac with Rosetta installed.
InventoryResult result(const Known& known);

}  // namespace ostrelle::Demo
