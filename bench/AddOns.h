// The add-ons of the generated tree: printer drivers, audio plug-ins and drivers, scanners, kernel
// extensions, preference panes, screen savers, input methods and privileged helpers in /Library, the user's
// own audio plug-ins, and launch agents and daemons whose property lists name helpers, programs inside apps
// and drivers, and a shell script that runs a program of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/Bundles.h"

namespace ostrelle::bench {

struct AddOnPlan {
    int scale = 400;                      // the tree's app count; folders fill in proportion
    std::vector<std::string> loginItems;  // programs inside apps that launch agents may start
    std::vector<const Maker*> makers;     // the last is the platform's own and makes no add-ons
};

void writeAddOns(BundleWriter& w, std::uint64_t seed, const AddOnPlan& plan);

}  // namespace ostrelle::bench
