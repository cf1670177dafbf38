// The file browser's name order ("localized standard comparison"): case- and width-insensitive, accents
// significant, runs of digits compared by value ("File 9" before "File 10"), in the order of the locale the
// environment names (ICU's default locale); a POSIX or unknown locale uses the root order. Names that are
// equal in that sense are ordered by ICU's identical strength and finally by their bytes, so only identical
// texts compare equal and std::stable_sort keeps those in their given order.
//
// Texts are UTF-8; an invalid sequence compares as U+FFFD and never fails. Safe to call from several threads
// at once: each thread uses its own copy of the collators.
#pragma once

#include <string_view>

namespace ostrelle {

// Negative when `a` comes first, zero only when the texts are identical, positive when `b` comes first.
int localizedStandardCompare(std::string_view a, std::string_view b);

// `a` comes before `b`; a strict weak order, for std::stable_sort.
inline bool localizedStandardLess(std::string_view a, std::string_view b) {
    return localizedStandardCompare(a, b) < 0;
}

}  // namespace ostrelle
