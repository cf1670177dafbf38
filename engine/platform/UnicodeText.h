// Unicode text questions the readers ask of UTF-8 text, answered by ICU: case mapping, case-insensitive
// equality, the character classes of a code point, and lossy decoding of bytes that may not be UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::unicode {

// Full Unicode lower-casing, independent of the locale.
std::string lowercased(std::string_view text);

// Equal once case is folded ("Acme" and "ACME").
bool equalIgnoringCase(std::string_view a, std::string_view b);

// The code points of UTF-8 text; an invalid sequence gives U+FFFD.
std::vector<char32_t> codePoints(std::string_view text);
std::string utf8(const std::vector<char32_t>& points);

bool isUppercase(char32_t c);
bool isLowercase(char32_t c);
bool isLetter(char32_t c);
bool isNumber(char32_t c);  // any numeric character, not only ASCII digits

// The bytes as UTF-8 text, each invalid or cut sequence replaced by U+FFFD.
std::string decodeLossy(std::string_view bytes);

}  // namespace ostrelle::unicode
