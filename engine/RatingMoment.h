// The rating moment: when the program was first opened and how many good results the user has had since (each
// settled checklist item counts one), with the program version last asked in, which nothing here sets but
// which survives a read and write. The program stores it as JSON in its settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Coding.h"
#include "engine/platform/FileSystem.h"

namespace ostrelle {

struct RatingMoment {
    Date firstOpened;
    std::int64_t goodResults = 0;
    std::optional<std::string> askedIn;

    explicit RatingMoment(Date firstOpened, std::int64_t goodResults = 0,
                          std::optional<std::string> askedIn = std::nullopt)
        : firstOpened(firstOpened), goodResults(goodResults), askedIn(std::move(askedIn)) {}

    // The JSON text: "firstOpened" (seconds since 2001, a whole number written without a fraction),
    // "goodResults", and "askedIn" only when set. None when the record cannot be written: a date that is not
    // a finite number, or an `askedIn` that is not UTF-8.
    std::optional<std::string> encode() const;
    // Reads the JSON text; none unless it is an object with a number "firstOpened" and an integer
    // "goodResults" (an "askedIn" that is present must be a text or null). Other keys are ignored.
    static std::optional<RatingMoment> decode(std::string_view json);

    bool operator==(const RatingMoment&) const = default;
};

}  // namespace ostrelle

// The coding for nlohmann, which builds the record itself because it has no default value. Both directions
// throw a json exception where `encode` and `decode` answer none.
namespace nlohmann {
template <>
struct adl_serializer<ostrelle::RatingMoment> {
    static void to_json(json& j, const ostrelle::RatingMoment& moment);
    static ostrelle::RatingMoment from_json(const json& j);
};
}  // namespace nlohmann
