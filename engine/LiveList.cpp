/*
 * Keeps a signed list up to date: downloads it, checks its Ed25519 signature, stores it on disk
 * and lays it over the built-in one. ListUpdate::run locks the ListStore, downloads through a
 * PoliteFetcher, has ListVerifier judge the bytes and saves list and signature.
 * ListUpdate::current needs no network and no lock: it verifies the stored pair again before use.
 * Processes share the store's folder, so run holds the lock from loading the download states until
 * they are saved. A ListCheck carries the outcome back and puts it into words.
 */
#include "engine/LiveList.h"

#include "engine/AsciiText.h"
#include "engine/StrictJson.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/platform/FileSystem.h"
#include "engine/platform/UnicodeText.h"

#ifndef OSTRELLE_LIST_PUBLIC_KEY
#error "OSTRELLE_LIST_PUBLIC_KEY is set by the build"
#endif
#ifndef OSTRELLE_LIST_BASE_URL
#error "OSTRELLE_LIST_BASE_URL is set by the build"
#endif

namespace ostrelle {

const std::string_view ListVerifier::productionKey = OSTRELLE_LIST_PUBLIC_KEY;
// Adjacent literals are joined at compile time, so the build must set the macro to a string
// literal, and the path brings its own leading slash.
const std::string_view ListUpdate::jsonURL = OSTRELLE_LIST_BASE_URL "/main/ostrelle/known.json";
const std::string_view ListUpdate::signatureURL = OSTRELLE_LIST_BASE_URL "/main/ostrelle/known.sig";

namespace {

namespace fsys = std::filesystem;

// ---- Text -------------------------------------------------------------------------------------------------

// Unicode white space and line ends: the separators (Zs, Zl, Zp), tab to carriage return and NEL.
bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without white space at either end; invalid UTF-8 reads as U+FFFD.
std::string trimmedWhitespace(std::string_view bytes) {
    // Works on code points, not bytes, because some white space takes several bytes in UTF-8
    // (U+3000 takes three). The result is encoded anew, so invalid input does not come back byte
    // for byte.
    std::vector<char32_t> points = unicode::codePoints(bytes);
    auto begin = points.begin();
    auto end = points.end();
    while (begin != end && isWhitespace(*begin)) ++begin;
    while (end != begin && isWhitespace(*(end - 1))) --end;
    return unicode::utf8(std::vector<char32_t>(begin, end));
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64: only the alphabet, whole groups of four, and "=" only as the last one or two characters.
std::optional<std::string> decodeBase64(std::string_view text) {
    // Empty text passes and decodes to an empty string, not to nothing; the callers refuse it by
    // checking the decoded size.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t fill = 0;
    if (text.ends_with("==")) {
        fill = 2;
    } else if (text.ends_with("=")) {
        fill = 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    // Six bits come in per character and a byte goes out as soon as eight are held. "TWE=" has a
    // fill of 1: after T 6 bits are held, after W 12, so "M" goes out and 4 stay, after E 10, so
    // "a" goes out and 2 stay unused. A "=" further forward is not in the alphabet and ends the
    // decoding here.
    for (char c : text.substr(0, text.size() - fill)) {
        int value = base64Value(c);
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    return out;
}

// The y coordinates of the points of small order, little-endian with the sign bit clear: 0 (order 4), 1
// (order 1), p − 1 (order 2), the two of order 8, and the non-canonical p and p + 1 (0 and 1 again).
constexpr std::uint8_t kSmallOrderY[7][32] = {
    {0},
    {1},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// The check for small order is repeated here because a key handed to the constructor does not pass
// through decodeKey. With such a key one signature can hold for many messages, so it would prove
// nothing about the signer.
bool verifiesEd25519(const ListVerifier::PublicKey& key, std::string_view message,
                     std::string_view signature) {
    if (signature.size() != 64 || ListVerifier::hasSmallOrder(key)) return false;
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // An empty view may have a null data pointer, so an empty message is passed as a valid address
    // with length 0.
    static const unsigned char kNothing = 0;
    const auto* bytes = message.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(message.data());
    // Ed25519 hashes internally, so no digest is named and the whole message goes through the
    // one-shot call. The && chain keeps a failed allocation from reaching the calls after it, and
    // both free functions accept null.
    bool valid = publicKey != nullptr && context != nullptr &&
                 EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, publicKey) == 1 &&
                 EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), bytes, message.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(publicKey);
    // A failed verification leaves entries in OpenSSL's error queue for this thread, where later
    // OpenSSL code on the same thread could take them for its own failure.
    ERR_clear_error();
    return valid;
}

using strict::integer, strict::member, strict::rows, strict::text, strict::wrongType;

// The members verify needs before it decodes the rest. Each is optional, so that a missing member
// gets its own rejection instead of counting as unreadable.
struct ListHeader {
    std::optional<std::int64_t> schema;
    std::optional<std::int64_t> serial;
    std::optional<std::string> minApp;
};

// Throws a json exception when the document is not an object or a member has another type.
ListHeader header(const Json& j) {
    if (!j.is_object()) wrongType(j, "an object");
    ListHeader out;
    if (const Json* value = member(j, "schema")) out.schema = integer(*value);
    if (const Json* value = member(j, "serial")) out.serial = integer(*value);
    if (const Json* value = member(j, "minApp")) out.minApp = text(*value);
    return out;
}

bool isHttps(std::string_view address) {
    return address.starts_with("https://");
}

// The pieces of a dotted version, each a decimal integer with an optional sign; nothing when any piece is
// not.
std::optional<std::vector<std::int64_t>> versionPieces(std::string_view version) {
    version = ascii::trimmedBlanks(version);
    std::vector<std::int64_t> pieces;
    for (;;) {
        auto dot = version.find('.');
        std::string_view piece = version.substr(0, dot);
        bool negative = false;
        if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
            negative = piece.front() == '-';
            piece.remove_prefix(1);
        }
        // The sign is already gone, so a second one as in "--5" fails here. An empty piece fails
        // too, which refuses "", "1..2" and "1.".
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // A number beyond 64 bits makes the whole version unreadable. What passes is zero or more,
        // so negating it below cannot overflow.
        if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        pieces.push_back(negative ? -value : value);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return pieces;
}

// ---- Files ------------------------------------------------------------------------------------------------

std::error_code lastError() {
    // Has to be called straight after the failing call, since any later system call may overwrite
    // errno.
    return {errno, std::generic_category()};
}

// Replaces `folder/name` with the bytes: a temporary file in the same folder is written in full and flushed
// to the disk, then renamed over the old file, so that a failure at any point leaves the old file as it was.
std::error_code writeAtomically(const fsys::path& folder, std::string_view name, std::string_view bytes) {
    // The dot hides the temporary file, and mkostemp writes the name it picked over the six X in
    // place. It lies in the same folder because rename cannot cross file systems.
    std::string temporary = (folder / ("." + std::string(name) + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return lastError();

    std::error_code failure;
    // write may take fewer bytes than asked, so the loop goes on from what was written. An
    // interrupted call is repeated, and a return of 0 counts as an I/O error, as it would
    // otherwise loop for ever.
    for (std::size_t written = 0; written < bytes.size() && !failure;) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failure = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The flush must come before the rename; otherwise a power loss could leave the new name on a
    // file whose content never reached the disk.
    if (!failure && ::fsync(fd) != 0) failure = lastError();
    // Closes the descriptor after a failure too, but keeps the first error, which tells more than
    // a later one.
    if (::close(fd) != 0 && !failure) failure = lastError();
    if (!failure && ::rename(temporary.c_str(), (folder / std::string(name)).c_str()) != 0)
        failure = lastError();
    if (failure) {
        ::unlink(temporary.c_str());
        return failure;
    }
    // Makes the rename itself durable. The new file is in place either way, so a failure here is not one.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

// HOME counts only when absolute, so that the store does not depend on the working directory. Next
// comes the password database, then "/". The returned string is a copy, which matters because
// pw_dir points into the local buffer.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return "/";
}

// ---- Dates ------------------------------------------------------------------------------------------------

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // Nothing when the text is too short or a character is not a digit. There is no overflow
    // check: the callers ask for four digits at most.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // The year is counted from March, so that the leap day falls at its end: January and February
    // belong to the year before. 1970-01-01 becomes year 1969, era 4, year of era 369, day of year
    // 306, day of era 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The month must be 1 to 12, since it indexes the table; internetDateTime checks that before it
// calls.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Seconds since 1970 of an internet date-time without fractional seconds: "2026-11-01T10:00:00" followed by
// "Z", "+01:00" or "+0100".
std::optional<double> internetDateTime(std::string_view text) {
    // The length of 20 covers the 19 characters of date and time and at least one of the zone, so
    // the fixed positions read here and zone[0] below exist.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The order matters: the month is checked before daysInMonth uses it. A leap second (":60") is
    // refused.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59)
        return std::nullopt;

    std::string_view zone = text.substr(19);
    int offset = 0;
    if (zone != "Z") {
        if ((zone.size() != 6 && zone.size() != 5) || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
        auto zoneHours = digits(zone, 1, 2);
        std::size_t minutesAt = zone.size() == 6 ? 4 : 3;
        if (zone.size() == 6 && zone[3] != ':') return std::nullopt;
        auto zoneMinutes = digits(zone, minutesAt, 2);
        if (!zoneHours || !zoneMinutes || *zoneHours > 23 || *zoneMinutes > 59) return std::nullopt;
        // The offset is how far local time is ahead of UTC, so it is subtracted below:
        // 10:00:00+01:00 has an offset of 3600 and gives 09:00 UTC.
        offset = (*zoneHours * 3600 + *zoneMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    }
    return static_cast<double>(daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 +
                               *second - offset);
}

}  // namespace

// ---- LiveKnown --------------------------------------------------------------------------------------------

void from_json(const Json& j, LiveKnown& live) {
    // Missing members and wrong types throw, which may leave the object half filled; verify
    // catches the exception and drops it. Unknown extra members are not looked at.
    if (!j.is_object()) wrongType(j, "an object");
    live.sources = rows<Known::Source>(j, "sources");
    live.appleLine = text(j.at("appleLine"));
    const Json& years = j.at("sdkYears");
    if (!years.is_object()) wrongType(years, "an object of years");
    // The target may hold years already; without this, old versions would stay beside the new
    // ones.
    live.sdkYears.clear();
    for (const auto& [version, year] : years.items()) live.sdkYears[version] = integer(year);
    live.vendors = rows<Known::Vendor>(j, "vendors");
    live.apps = rows<Known::App>(j, "apps");
    live.schema = integer(j.at("schema"));
    live.serial = integer(j.at("serial"));
    live.minApp = text(j.at("minApp"));
    live.published = text(j.at("published"));
}

// Judges content after the types have passed: a line that is not blank, a quote and an https
// address for each id in quotedSources, and ids and https addresses for vendors and apps. Empty
// lists of vendors or apps pass.
bool LiveKnown::isUsable() const {
    if (trimmedWhitespace(appleLine).empty()) return false;
    for (std::string_view id : quotedSources) {
        bool quoted = false;
        // One complete entry is enough: with two sources of the same id, a poor one does not spoil
        // the good one.
        for (const Known::Source& source : sources)
            quoted = quoted || (source.id == id && !source.quote.empty() && isHttps(source.url));
        if (!quoted) return false;
    }
    for (const Known::Vendor& vendor : vendors)
        if (vendor.id.empty() || !isHttps(vendor.page) || !isHttps(vendor.source)) return false;
    for (const Known::App& app : apps)
        if (app.bundleId.empty() || !isHttps(app.source) || (app.page && !isHttps(*app.page))) return false;
    return true;
}

// ---- ListVerifier -----------------------------------------------------------------------------------------

ListVerifier::ListVerifier(std::optional<PublicKey> key, std::string_view builtIn)
    : key_(key ? key : decodeKey(builtIn)) {}

// A key that is not base64, not 32 bytes long or of small order gives nothing. The verifier then
// has no key and verify refuses every list, rather than running without a check.
std::optional<ListVerifier::PublicKey> ListVerifier::decodeKey(std::string_view base64) {
    auto bytes = decodeBase64(trimmedWhitespace(base64));
    if (!bytes || bytes->size() != PublicKey().size()) return std::nullopt;
    PublicKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>((*bytes)[i]);
    if (hasSmallOrder(key)) return std::nullopt;
    return key;
}

bool ListVerifier::hasSmallOrder(const PublicKey& key) {
    PublicKey y = key;
    // The top bit of the last byte holds the sign of x. Clearing it lets one table row match both
    // points that share a y.
    y[31] &= 0x7f;
    for (const auto& small : kSmallOrderY)
        if (std::memcmp(y.data(), small, y.size()) == 0) return true;
    return false;
}

std::variant<LiveKnown, ListRejection> ListVerifier::verify(std::string_view json, std::string_view signature,
                                                            std::int64_t newerThan,
                                                            std::string_view appVersion) const {
    // The signature covers the exact bytes of the file, so it is checked before any parsing:
    // nothing unsigned reaches the JSON parser, and a list must not be reformatted before it gets
    // here.
    if (!key_) return ListRejection::signature();
    auto signatureBytes = decodeBase64(trimmedWhitespace(signature));
    if (!signatureBytes || !verifiesEd25519(*key_, json, *signatureBytes)) return ListRejection::signature();

    Json document;
    ListHeader head;
    try {
        document = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded()) return ListRejection::unreadable();
        head = header(document);
    } catch (const Json::exception&) {
        return ListRejection::unreadable();
    }

    // The header is judged before the full decoding, so that a list in a later format is reported
    // as such and not as unreadable. The schema comes first, as it decides what the other members
    // mean.
    if (!head.schema || *head.schema != schema) return ListRejection::schema(head.schema);
    if (!head.minApp) return ListRejection::needsApp("");
    if (!version(appVersion, *head.minApp)) return ListRejection::needsApp(*head.minApp);
    if (!head.serial) return ListRejection::notNewer(0);
    // Strictly newer: with newerThan at 12 a list with serial 12 is refused and 13 passes. This
    // also stops an older list with a valid signature from replacing a newer one.
    if (*head.serial <= newerThan) return ListRejection::notNewer(*head.serial);

    try {
        auto live = document.get<LiveKnown>();
        if (!live.isUsable()) return ListRejection::unreadable();
        return live;
    } catch (const Json::exception&) {
        return ListRejection::unreadable();
    }
}

// Compares number by number and takes missing pieces as 0: "1.10" is at least "1.9" because 10 >
// 9, and "1.2" is at least "1.2.0". When either version cannot be read the answer is false, so the
// list is refused.
bool ListVerifier::version(std::string_view version, std::string_view isAtLeast) {
    auto have = versionPieces(version);
    auto least = versionPieces(isAtLeast);
    if (!have || !least) return false;
    for (std::size_t i = 0; i < std::max(have->size(), least->size()); ++i) {
        std::int64_t a = i < have->size() ? (*have)[i] : 0;
        std::int64_t b = i < least->size() ? (*least)[i] : 0;
        if (a != b) return a > b;
    }
    return true;
}

// ---- ListStore --------------------------------------------------------------------------------------------

fsys::path ListStore::defaultDirectory() {
    // A relative XDG_DATA_HOME is to be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return fsys::path(data) / "Ostrelle";
    return fsys::path(homeFolder()) / ".local" / "share" / "Ostrelle";
}

// Two renames cannot be one step. When the second does not happen, the new signature lies beside
// the old list, the pair fails verification, and fetchNewer recognises it as torn. The caller
// should hold the lock, or two writers could mix their pairs.
std::error_code ListStore::save(std::string_view json, std::string_view signature) const {
    std::error_code error;
    fsys::create_directories(directory_, error);
    if (error) return error;
    if (auto failed = writeAtomically(directory_, signatureFile, signature)) return failed;
    if (afterSignature) afterSignature();
    return writeAtomically(directory_, listFile, json);
}

// The lock file itself stays on the disk. Removing it would let one process lock the deleted file
// while another locks a new one under the same name.
ListStore::Hold::~Hold() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

namespace {

// The process that wrote its number into the lock file when it took the lock; none when it wrote none.
std::optional<long> lockHolder(int fd) {
    // Reading stops at the newline, so "4242\n" gives 4242. The file is empty for a moment while a
    // new holder writes its number; the waiting program then speaks of "another program".
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    long pid = 0;
    auto [end, error] = std::from_chars(text, text + n, pid);
    if (error != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

// Whether the process is stopped (by a signal or a tracer), or ended and not yet reaped: it will not let go
// of the lock on its own.
bool answersNot(long pid) {
    // Wherever the state cannot be read, the answer is false, so the caller goes on waiting until
    // its deadline instead of calling the holder stopped.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    // "pid (name) S ...": the state follows the last ")", since the name may hold one.
    const std::string_view line(text, static_cast<std::size_t>(n));
    // For "42 (a) b) T 1" the last ")" is the one after b, and the state T stands two characters
    // further on.
    const auto close = line.rfind(')');
    if (close == std::string_view::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state == 'T' || state == 't' || state == 'Z';
}

}  // namespace

// Three outcomes: a Hold with the descriptor when the lock was taken, an empty Hold when the
// folder cannot hold a lock file or flock fails for another reason, so that the caller goes on
// without one, and nothing, with the reason in why, when the caller should not go on.
std::optional<ListStore::Hold> ListStore::lock(std::string* why) const {
    auto say = [why](std::string words) {
        if (why) *why = std::move(words);
        return std::nullopt;
    };
    std::error_code error;
    fsys::create_directories(directory_, error);
    if (error) return Hold();
    const fsys::path path = directory_ / std::string(lockFile);
    // Never through a link, never a FIFO or a device: only a regular file of our own is locked. Anything else
    // at the path is replaced by one, except a folder, which may hold what someone keeps.
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // O_NOFOLLOW makes a link fail with ELOOP, O_NONBLOCK keeps a FIFO from blocking the open,
        // and O_CLOEXEC keeps the descriptor, and with it the lock, from programs started later.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat st {};
        if (fd >= 0) {
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) break;
            ::close(fd);
            fd = -1;
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != EOPNOTSUPP) {
            return Hold();  // a folder where no file can be kept: nothing can be stored there either
        }
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return say(path.string() + " is a folder, not a lock file");
        // The path is cleared once. If the second attempt finds something irregular again, someone
        // keeps putting it there, and the loop ends instead of fighting over it.
        if (attempt > 0 || ::unlink(path.c_str()) != 0)
            return say(path.string() + " is not a regular file and cannot be replaced");
    }
    // From here on the Hold owns the descriptor, so each return below closes it unless the Hold
    // itself is handed out.
    Hold hold(fd);
    const auto start = std::chrono::steady_clock::now();
    // lockWait is in seconds; 1.5 gives 1500 ms. Zero or a negative value still allows one
    // attempt, because the deadline is looked at after flock.
    const auto deadline =
        start + std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, lockWait) * 1000));
    std::optional<std::chrono::steady_clock::time_point> stoppedSince;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Whoever waits can tell who holds it.
            const std::string pid = std::to_string(::getpid()) + "\n";
            // Cut to nothing first, since a shorter number would leave digits of a longer one
            // behind it. A failed write does not matter: the lock is held by flock, and the number
            // serves only the waiting programs.
            if (::ftruncate(fd, 0) == 0) {
                [[maybe_unused]] const auto written = ::pwrite(fd, pid.data(), pid.size(), 0);
            }
            return hold;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Hold();
        if (errno == EWOULDBLOCK && whileHeldElsewhere) whileHeldElsewhere();
        const auto holder = lockHolder(fd);
        const std::string who =
            holder ? "process " + std::to_string(*holder) : std::string("another program");
        const auto now = std::chrono::steady_clock::now();
        // The holder must look stopped at each round for two seconds. One round in which it runs,
        // or in which no holder can be read, starts the count again, so a short pause is not taken
        // for a hang.
        if (holder && answersNot(*holder)) {
            if (!stoppedSince) stoppedSince = now;
            if (now - *stoppedSince >= std::chrono::seconds(2))
                return say(who + " holds the list's lock and does not answer (it is stopped)");
        } else {
            stoppedSince.reset();
        }
        if (giveUp && giveUp()) return say("the program is quitting");
        if (now >= deadline) {
            return say(holder ? "another Ostrelle (" + who + ") was checking"
                              : std::string("another Ostrelle was checking"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

// Verifies the stored pair as strictly as a download, since the files may have changed on disk.
// The floor is the built-in edition, so after an update of the program a stored list that is no
// newer than the built-in one is ignored.
std::optional<LiveKnown> ListStore::load(const ListVerifier& verifier, std::string_view appVersion) const {
    auto json = readHostFile(directory_ / listFile, URLSessionClient::maxBody);
    auto signature = readHostFile(directory_ / signatureFile, URLSessionClient::maxBody);
    if (!json || !signature) return std::nullopt;
    auto verified = verifier.verify(*json, *signature, Known::bundled().edition(), appVersion);
    if (auto* live = std::get_if<LiveKnown>(&verified)) return std::move(*live);
    return std::nullopt;
}

PoliteFetcher::States ListStore::loadStates() const {
    auto bytes = readHostFile(directory_ / statesFile, URLSessionClient::maxBody);
    if (!bytes) return {};
    try {
        Json document = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
        // A parse failure gives a discarded value, which is not an object either. One state of the
        // wrong form drops them all, and the downloads start without remembered states.
        if (!document.is_object()) return {};
        PoliteFetcher::States states;
        for (const auto& [address, state] : document.items()) states[address] = state.get<SourceState>();
        return states;
    } catch (const Json::exception&) {
        return {};
    }
}

// Failures are swallowed: the states are no part of the list, and a check that took a list should
// not fail because of them.
void ListStore::saveStates(const PoliteFetcher::States& states) const {
    std::error_code error;
    fsys::create_directories(directory_, error);
    if (error) return;
    try {
        Json document = Json::object();
        for (const auto& [address, state] : states) document[address] = state;
        // A validator that is not UTF-8 is stored with replacement characters rather than losing every state.
        writeAtomically(directory_, statesFile,
                        document.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const Json::exception&) {
    }
}

// ---- ListUpdate -------------------------------------------------------------------------------------------

Known ListUpdate::current() const {
    // The stored list is laid over the shipped one on each call; a missing, damaged or unsuitable
    // pair falls back to the shipped list without a message.
    const Known& shipped = Known::bundled();
    if (auto live = store.load(verifier, appVersion)) return shipped.merging(*live);
    return shipped;
}

std::unique_ptr<PoliteFetcher> ListUpdate::fetcher(std::shared_ptr<HTTPClient> client) const {
    // The states are read without the lock, so they may be out of date by the time of a check; run
    // therefore adopts newer ones once it holds the lock.
    return std::make_unique<PoliteFetcher>(std::move(client), store.loadStates());
}

std::optional<Known> ListUpdate::check(const Known& inUse, PoliteFetcher& fetcher, Date now,
                                       bool force) const {
    return run(inUse, fetcher, now, force).list;
}

ListCheck ListUpdate::run(const Known& inUse, PoliteFetcher& fetcher, Date now, bool force) const {
    std::string why;
    // The Hold must stay a named local: it lives until the return, so reading the states, the
    // download, the save of the pair and the save of the states all happen under one lock.
    auto hold = store.lock(&why);
    if (!hold) return {ListCheck::Result::busy, std::nullopt, std::nullopt, why};
    fetcher.adoptNewer(store.loadStates());
    ListCheck outcome = fetchNewer(inUse, fetcher, now, force);
    // Saved whatever the outcome, so that a failed attempt is remembered as well and other
    // processes see it.
    store.saveStates(fetcher.states());
    return outcome;
}

ListCheck ListUpdate::fetchNewer(const Known& inUse, PoliteFetcher& fetcher, Date now, bool force) const {
    using Result = ListCheck::Result;
    const std::string list(jsonURL);
    const Known& shipped = Known::bundled();

    // What the store holds: a list that another program took meanwhile, or a pair torn apart.
    std::optional<LiveKnown> kept;
    bool torn = false;
    auto keptJson = readHostFile(store.directory() / ListStore::listFile, URLSessionClient::maxBody);
    auto keptSignature =
        readHostFile(store.directory() / ListStore::signatureFile, URLSessionClient::maxBody);
    if (keptJson && keptSignature) {
        auto verified = verifier.verify(*keptJson, *keptSignature, shipped.edition(), appVersion);
        if (auto* live = std::get_if<LiveKnown>(&verified)) {
            kept = std::move(*live);
        } else {
            // Only a bad signature means that the two files do not belong together. A pair that is
            // too old or needs a newer program is whole, and downloading it again would not help.
            torn = std::get<ListRejection>(verified).reason == ListRejection::Reason::signature;
        }
    } else {
        // One file without the other is torn; neither file is simply an empty store.
        torn = keptJson.has_value() != keptSignature.has_value();
    }
    std::int64_t inUseSerial = inUse.edition();
    std::optional<Known> stored;
    // Another process may have stored a newer list since this one loaded its own. With 10 in use
    // and 12 stored, a download now has to beat 12, and list 12 is handed back even when nothing
    // comes from the web.
    if (kept && kept->serial > inUseSerial) {
        inUseSerial = kept->serial;
        stored = shipped.merging(*kept);
    }
    // Nothing new from the web: the list another program stored, when there is one, else `result`.
    auto quiet = [&](Result result, std::string words = {}) {
        // Moves the stored list out, so it can be called once; every call below returns at once.
        if (stored) return ListCheck{Result::took, std::move(stored), std::nullopt, std::move(words)};
        return ListCheck{result, std::nullopt, std::nullopt, std::move(words)};
    };
    auto notUsed = [&](Result result, std::optional<ListRejection> rejection, std::string words = {}) {
        return ListCheck{result, std::move(stored), std::move(rejection), std::move(words)};
    };

    // A torn pair is downloaded again at once, outside a failure's pause, while the downloader still holds
    // the content it believes stored; a repair that fails forgets that content, so it is tried only once.
    const auto states = fetcher.states();
    const auto state = states.find(list);
    const bool repair = torn && state != states.end() && state->second.bodyHash &&
                        !(state->second.notBefore && *state->second.notBefore > now);
    // Without this the server could answer that nothing has changed, and the missing half would
    // not be fetched.
    if (torn) fetcher.forgetContent(list);
    if (!force && !repair && !fetcher.isDue(list, checkEvery, now)) return quiet(Result::notDue);
    // Without a serial of its own the list in use cannot stand for any download: ask for the whole list.
    if (inUse.edition() == 0) fetcher.forgetContent(list);

    DataOutcome outcome = fetcher.fetchData(list, now);
    if (outcome.kind == DataOutcome::Kind::failed) return quiet(Result::failed, outcome.words);
    if (outcome.kind != DataOutcome::Kind::changed) return quiet(Result::unchanged);

    // From here on a failure forgets the list's validators, so that the next due download is whole again;
    // a list that is merely not newer keeps them.
    auto signature = fetcher.readOnce(std::string(signatureURL));
    if (!signature) {
        fetcher.forgetContent(list);
        return notUsed(Result::noSignature, std::nullopt);
    }
    auto verified = verifier.verify(outcome.body, *signature, inUseSerial, appVersion);
    if (auto* rejection = std::get_if<ListRejection>(&verified)) {
        if (rejection->reason != ListRejection::Reason::notNewer) {
            fetcher.forgetContent(list);
        } else if (rejection->serial == inUseSerial) {
            return quiet(Result::unchanged);  // the list in use, as another file
        }
        return notUsed(Result::refused, *rejection);
    }
    if (auto error = store.save(outcome.body, *signature)) {
        fetcher.forgetContent(list);
        return notUsed(Result::notStored, std::nullopt, error.message());
    }
    // Merged onto the shipped list, not onto the one in use, so that nothing of an earlier
    // download remains.
    return {Result::took, shipped.merging(std::get<LiveKnown>(verified)), std::nullopt, {}};
}

// ---- ListCheck --------------------------------------------------------------------------------------------

std::string ListCheck::why(const ListRejection& rejection) {
    switch (rejection.reason) {
        case ListRejection::Reason::signature:
            return "not signed by the project's key";
        case ListRejection::Reason::notNewer:
            return "older than the list in use";
        case ListRejection::Reason::needsApp:
            return "made for a newer program";
        case ListRejection::Reason::schema:
            // A higher schema than this program knows points to a newer program; a lower or
            // missing one does not, and gets the general words.
            if (rejection.foundSchema && *rejection.foundSchema > ListVerifier::schema)
                return "made for a newer program";
            return "not a list this program reads";
        case ListRejection::Reason::unreadable:
            return "not a list this program reads";
    }
    return "not a list this program reads";
}

// True where a download arrived but was not taken up. A failed download is not among them: told
// reports it like an unchanged list.
bool ListCheck::isRefusal() const {
    return result == Result::refused || result == Result::noSignature || result == Result::notStored;
}

std::string ListCheck::told() const {
    switch (result) {
        case Result::took:
            return "Took a newer list";
        case Result::refused:
            return "Found a new list but refused it (" +
                   (rejection ? why(*rejection) : std::string("not a list this program reads")) + ")";
        case Result::noSignature:
            return "Found a new list but could not download its signature";
        case Result::notStored:
            return "Found a newer list but could not store it (" + words + ")";
        case Result::busy:
            return "No newer list (" +
                   (words.empty() ? std::string("another Ostrelle was checking") : words) + ")";
        case Result::notDue:
        case Result::unchanged:
        case Result::failed:
            break;
    }
    return "No newer list";
}

// ---- Known ------------------------------------------------------------------------------------------------

Known Known::merging(const LiveKnown& live) const {
    // Starts from a copy, so members that a live list does not carry keep their shipped values.
    // The rest is replaced as a whole, not row by row: a vendor missing from the live list is gone
    // from the result.
    Known merged = *this;
    merged.sources = live.sources;
    merged.appleLine = live.appleLine;
    merged.sdkYears = live.sdkYears;
    merged.vendors = live.vendors;
    merged.apps = live.apps;
    merged.serial = live.serial;
    merged.published = live.published;
    return merged;
}

std::string Known::listLine(Date now) const {
    // A serial of zero or below counts as none. A publication date that cannot be read costs only
    // the date: the line then ends after "Version 12".
    if (!serial || *serial <= 0) return "Built in";
    std::string line = "Version " + std::to_string(*serial);
    auto seconds = published ? internetDateTime(*published) : std::nullopt;
    if (!seconds) return line;

    // The host's zone, read afresh so that a change of TZ is seen.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    const icu::Locale british("en", "GB");
    icu::GregorianCalendar calendar(*zone, british, status);
    const UDate when = *seconds * 1000.0;
    // Date counts seconds from another reference date, so the offset moves it to 1970; ICU wants
    // milliseconds.
    const UDate today = (now + kReferenceDateOffset) * 1000.0;
    calendar.setTime(when, status);
    const int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
    calendar.setTime(today, status);
    // The years are compared in the host's zone: 2026-12-31T23:30:00Z is already 2027 at +01:00.
    // The year is left out when both agree, and a "now" that is not finite keeps it in.
    const bool thisYear = std::isfinite(now) && calendar.get(UCAL_EXTENDED_YEAR, status) == year;

    icu::SimpleDateFormat format(icu::UnicodeString(thisYear ? "d MMM" : "d MMM yyyy"), british, status);
    format.setTimeZone(*zone);
    icu::UnicodeString written;
    format.format(when, written);
    // ICU calls that receive a failed status do nothing, so one check at the end covers the
    // calendar and the format.
    if (U_FAILURE(status)) return line;
    std::string date;
    written.toUTF8String(date);
    return line + ", updated " + date;
}

}  // namespace ostrelle
