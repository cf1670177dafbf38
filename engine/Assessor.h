// The assessor: turns what was read of one app (with its other copies) or one add-on into an `Assessment`,
// the verdict with its urgency, label, sentence, notes, steps and lane note. Every text comes from the
// knowledge list, filled with the item's facts; the rules here fix which text is chosen and in what order.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AddOnReader.h"
#include "engine/AppReader.h"
#include "engine/Coding.h"
#include "engine/Copies.h"
#include "engine/Known.h"
#include "engine/Verdict.h"
#include "engine/Wording.h"

namespace ostrelle {

struct Assessment {
    VerdictID verdict = VerdictID::native;
    Level level = Level::fine;
    std::string label;
    std::string sentence;
    std::vector<std::string> notes;
    std::vector<std::string> steps;
    std::vector<std::string> stoppingParts;  // nouns of the kinds of part that stop, in PartKind order
    std::optional<bool> carriesOn;           // keeps working after macOS 27; absent when nothing is said
    std::optional<std::string> developerPage;
    std::string laneNote;

    bool operator==(const Assessment&) const = default;
};

void to_json(Json& j, const Assessment& a);
void from_json(const Json& j, Assessment& a);

class Assessor {
  public:
    // `macOS` is the version of macOS on the Mac that is read ("10.14.6"), when it is known.
    Assessor(Known known, Date now, std::set<std::string> runningIntel, bool intelMac,
             std::optional<std::string> macOS = std::nullopt)
        : known_(std::move(known)),
          now_(now),
          runningIntel_(std::move(runningIntel)),
          intelMac_(intelMac),
          macOS_(std::move(macOS)) {
        // Build years are taken in the time zone as it stands when the judging starts (`wording::localYear`).
        ::tzset();
    }

    Assessment assess(const AppRecord& record, const std::optional<CopyGroup>& copies) const;
    Assessment assess(const AddOnRecord& record) const;

    // On an Intel Mac, whatever stops only for want of the translation layer is native there. `name` is the
    // item's name, for the sentence that says so.
    void onIntelMac(Assessment& a, const std::string& name) const;
    // The first step of an app's to-do list.
    std::vector<std::string> updateSteps(const AppRecord& record) const;
    // The note that says the build is old, when it is.
    std::optional<std::string> oldBuild(const AppRecord& record) const;
    // The note about the app's other copies, when there are any worth telling.
    std::optional<std::string> copyNote(const AppRecord& record, const CopyGroup& group) const;

    static std::string number(std::int64_t count) { return wording::number(count); }
    static std::string list(const std::vector<std::string>& names) { return wording::list(names); }
    static std::string monthYear(Date date) { return wording::monthYear(date); }

    const Known& known() const { return known_; }

  private:
    // Whether a program holds no code this Mac's processor runs, while it does hold Apple silicon code: on an
    // Intel Mac, code made only for Apple silicon.
    bool noCodeHere(const MachOInfo& macho) const;
    // Whether this Mac still runs 32-bit Intel code: an Intel Mac with macOS 10.14 or older.
    bool runs32BitHere() const;

    Known known_;
    Date now_;
    std::set<std::string> runningIntel_;
    bool intelMac_;
    std::optional<std::string> macOS_;
};

}  // namespace ostrelle
