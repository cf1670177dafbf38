#include "engine/Wording.h"

#include <array>
#include <charconv>
#include <cmath>
#include <ctime>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ostrelle::wording {

namespace {

// A placeholder: a key of word characters between braces. "Word character" has the Unicode meaning of \w
// (letters and other alphabetic characters, marks, decimal digits, connector punctuation such as "_", and
// the two zero-width joiners), written out because PCRE2's own \w leaves out marks.
constexpr std::string_view kPlaceholder = R"re(\{([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]+)\})re";

struct Pattern {
    pcre2_code* code = nullptr;
    Pattern() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // Invalid UTF-8 in a text is tolerated: it never matches and is copied through unchanged.
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPlaceholder.data()), kPlaceholder.size(),
                             PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    }
    ~Pattern() { pcre2_code_free(code); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
};

const Pattern& placeholder() {
    static const Pattern pattern;
    return pattern;
}

constexpr std::array<std::string_view, 11> kNumberWords = {"no",  "one",   "two",   "three", "four", "five",
                                                           "six", "seven", "eight", "nine",  "ten"};

constexpr std::array<std::string_view, 12> kMonths = {"January",   "February", "March",    "April",
                                                      "May",       "June",     "July",     "August",
                                                      "September", "October",  "November", "December"};

// Gregorian year and month of a day counted from 1970-01-01 (H. Hinnant's civil-from-days).
std::pair<std::int64_t, unsigned> yearMonth(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;  // months counted from March
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month};
}

}  // namespace

std::string fill(std::string_view text, const Values& values) {
    const Pattern& pattern = placeholder();
    if (pattern.code == nullptr) return std::string(text);
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(pattern.code, nullptr);
    if (match == nullptr) return std::string(text);

    std::string out;
    out.reserve(text.size());
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE copied = 0;
    PCRE2_SIZE from = 0;
    while (from <= text.size()) {
        int rc = pcre2_match(pattern.code, subject, text.size(), from, 0, match, nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
        out.append(text.substr(copied, ovector[0] - copied));
        auto key = text.substr(ovector[2], ovector[3] - ovector[2]);
        if (auto found = values.find(key); found != values.end()) out.append(found->second);
        copied = from = ovector[1];  // a placeholder is never empty, so the scan always moves on
    }
    out.append(text.substr(copied));
    pcre2_match_data_free(match);
    return out;
}

std::string number(std::int64_t count) {
    if (count >= 0 && count < static_cast<std::int64_t>(kNumberWords.size()))
        return std::string(kNumberWords[static_cast<std::size_t>(count)]);
    std::array<char, 24> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), count).ptr;
    return std::string(digits.data(), end);
}

std::string list(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string out = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

std::string monthYear(Date date) {
    // 0001-01-01 and 10000-01-01 as seconds since the 2001 reference date.
    constexpr double kFirst = -63113904000.0, kBeyond = 252423993600.0;
    if (!std::isfinite(date) || date < kFirst || date >= kBeyond) return {};
    const double unixSeconds = date + kReferenceDateOffset;
    const auto days = static_cast<std::int64_t>(std::floor(unixSeconds / 86400.0));
    const auto [year, month] = yearMonth(days);

    std::array<char, 8> digits{};
    auto end = std::to_chars(digits.data(), digits.data() + digits.size(), year).ptr;
    std::string yearText(digits.data(), end);
    if (yearText.size() < 4) yearText.insert(0, 4 - yearText.size(), '0');
    return std::string(kMonths[month - 1]) + " " + yearText;
}

std::optional<int> localYear(Date date) {
    // The bound keeps the seconds well inside time_t and the year inside int.
    const double unixSeconds = date + kReferenceDateOffset;
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1.0e14) return std::nullopt;
    const auto t = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm parts{};
    if (::localtime_r(&t, &parts) == nullptr) return std::nullopt;
    return parts.tm_year + 1900;
}

}  // namespace ostrelle::wording
