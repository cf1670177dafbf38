// Wording helpers: the small pure operations that turn the knowledge list's texts and the facts of a read
// into finished English. `fill` puts values into a text's placeholders, `number` writes a count inside a
// sentence, `list` joins names, `monthYear` writes the month and year of a date, `localYear` gives its year
// in the user's time zone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/FileSystem.h"

namespace ostrelle::wording {

// Placeholder key (without braces) to the text that replaces it.
using Values = std::map<std::string, std::string, std::less<>>;

// The template with every placeholder, a "{" followed by one or more word characters and a "}", replaced in
// one pass: by its value when the key is given, by nothing otherwise. Values are inserted as they stand, so a
// value that itself looks like a placeholder is kept and the result never depends on the order of the values.
// A brace pair around anything but word characters ("{a-b}", "{}") is left as written.
std::string fill(std::string_view text, const Values& values);

// A count as it reads inside a sentence: "no", "one" to "ten", then decimal digits without separators.
std::string number(std::int64_t count);

// Names joined by ", " with a final " and " and no comma before it; nothing trimmed, dropped or reordered.
std::string list(const std::vector<std::string>& names);

// The English name of the date's month, a blank and its year of at least four digits, both taken in UTC
// ("March 2019"). The empty text for a date that is not a finite number or lies beyond the year 9999.
std::string monthYear(Date date);

// The calendar year of the date in the user's time zone (TZ, else the system's) as the C library last read
// it: `tzset` reads it again (each `Assessor` does so once), not every call, since that looks at the system's
// zone file each time. No value for a date that is not a finite number, lies more than about three million
// years from now, or that the C library cannot place.
std::optional<int> localYear(Date date);

}  // namespace ostrelle::wording
