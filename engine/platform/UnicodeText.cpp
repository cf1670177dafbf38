/*
 * Converts text between UTF-8, UTF-16 and code points, and derives lowercase, comparison and
 * display forms of it with ICU. Decoding turns ill-formed input into U+FFFD, and encoding does the
 * same for surrogates it cannot encode, so text built through these steps is valid UTF-8.
 * Validation and the name key look at the bytes as given instead. The functions keep no state
 * between calls; lengths reach ICU as int32_t, so a text must stay below 2 GiB.
 */
#include "engine/platform/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace ostrelle::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string toUtf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    // With no buffer this call only measures: it sets n and, for a non-empty text, reports an
    // overflow.
    u_strFromUTF8WithSub(nullptr, 0, &n, text.data(), static_cast<int32_t>(text.size()), kReplacement,
                         nullptr, &status);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    // ICU functions return at once when entered with a failure status, so the overflow from
    // measuring must be cleared first.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), n, &n, text.data(),
                         static_cast<int32_t>(text.size()), kReplacement, nullptr, &status);
    // The buffer leaves no room for a terminating NUL; ICU reports that as a warning, which still
    // counts as success.
    return U_SUCCESS(status) ? out : std::u16string();
}

}  // namespace

// Measures, then converts, in the same two calls as `toUtf16`; an ICU failure gives an empty
// string.
std::string fromUtf16(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    const auto* source = reinterpret_cast<const UChar*>(text.data());
    u_strToUTF8WithSub(nullptr, 0, &n, source, static_cast<int32_t>(text.size()), kReplacement, nullptr,
                       &status);
    std::string out(static_cast<std::size_t>(n), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), n, &n, source, static_cast<int32_t>(text.size()), kReplacement, nullptr,
                       &status);
    return U_SUCCESS(status) ? out : std::string();
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past at least one byte even when the sequence is ill-formed, so the loop ends.
        // The bytes 61 FF 62 give U+0061, U+FFFD, U+0062.
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
    }
    return out;
}

std::string utf8(const std::vector<char32_t>& points) {
    std::string out;
    out.reserve(points.size());
    for (char32_t c : points) {
        uint8_t buf[4];
        int32_t n = 0;
        UBool error = false;
        // Sets error for a surrogate or a value above 0x10FFFF; U+FFFD then takes three of the
        // four bytes.
        U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
        if (error) {
            n = 0;
            U8_APPEND_UNSAFE(buf, n, kReplacement);
        }
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    return out;
}

// Well-formed input comes back byte for byte.
std::string decodeLossy(std::string_view bytes) {
    return utf8(codePoints(bytes));
}

std::string lowercased(std::string_view text) {
    // Plain ASCII, as most file names and extensions are, lowers byte by byte as ICU's root locale does.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    const std::u16string source = toUtf16(text);
    // Lowercasing can lengthen text: U+0130 becomes two units. Nine of them need 18 units but get
    // 17, so the first attempt overflows, n reports 18 and the second attempt fits.
    std::u16string out(source.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                 reinterpret_cast<const UChar*>(source.data()),
                                 static_cast<int32_t>(source.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(n), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string(text);
        out.resize(static_cast<std::size_t>(n));
        return fromUtf16(out);
    }
    return std::string(text);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    const std::u16string x = toUtf16(a), y = toUtf16(b);
    UErrorCode status = U_ZERO_ERROR;
    // Full case folding makes "ß" equal to "ss". Nothing is normalized here, so a precomposed "é"
    // differs from "e" with a combining accent, unlike in `nameKey`.
    int32_t order = u_strCaseCompare(reinterpret_cast<const UChar*>(x.data()), static_cast<int32_t>(x.size()),
                                     reinterpret_cast<const UChar*>(y.data()), static_cast<int32_t>(y.size()),
                                     U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

bool isValid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string nameKey(std::string_view name) {
    if (isAscii(name)) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Ill-formed names stay as they are, since replacing bytes by U+FFFD could give different
    // names the same key.
    if (!isValid(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(name);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString folded = nfd->normalize(text, status);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can undo the decomposed form, hence the second pass. Both spellings of "É" end as
    // "e" plus U+0301. A failure in the first pass stays in status, so one check covers both.
    const icu::UnicodeString key = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return std::string(name);
    std::string out;
    key.toUTF8String(out);
    return out;
}

// A backslash in the text is not escaped, so the result is for display and cannot be turned back
// reliably.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : codePoints(text)) {
        // These code points are dropped without an escape.
        if (c >= 0xE0080 && c <= 0xE00FF) continue;
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case 0x1B:
                    out += "\\e";
                    break;
                default: {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    // Code points reaching this branch are below 0xA0, so two hex digits suffice:
                    // U+009B becomes \x9B.
                    out += "\\x";
                    out += kHex[(c >> 4) & 0xF];
                    out += kHex[c & 0xF];
                }
            }
            continue;
        }
        out += utf8({c});
    }
    return out;
}

// Tests the Unicode property, which is wider than the letter categories: the Roman numeral U+2160
// is uppercase here but no letter for `isLetter`.
bool isUppercase(char32_t c) {
    return u_isUUppercase(static_cast<UChar32>(c));
}
bool isLowercase(char32_t c) {
    return u_isULowercase(static_cast<UChar32>(c));
}
bool isLetter(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c));
}
// Covers more than decimal digits, such as "½", and overlaps with `isLetter`: the ideograph U+4E09
// is both.
bool isNumber(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace ostrelle::unicode
