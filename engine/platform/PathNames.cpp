// Path text and names: the helpers that take Mac paths apart, and the one-to-one mapping between a host
// name's bytes and the valid UTF-8 the readers speak (see `names` in FileSystem.h).
#include "engine/platform/FileSystem.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace ostrelle {

namespace paths {

std::string join(std::string_view base, std::string_view rel) {
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    if (rel.empty()) return std::string(base);
    std::string out(base);
    if (out.empty() || out.back() != '/') out += '/';
    out += rel;
    return out;
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

std::string_view extension(std::string_view path) {
    auto name = lastComponent(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view stem(std::string_view path) {
    auto name = lastComponent(path);
    auto ext = extension(path);
    return ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
}

std::optional<std::string> insideRoot(std::string_view root, std::string_view hostPath) {
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (root.empty() || root == "/") return std::string(hostPath);
    if (!hostPath.starts_with(root)) return std::nullopt;
    if (hostPath.size() == root.size()) return std::string("/");
    if (hostPath[root.size()] != '/') return std::nullopt;
    return std::string(hostPath.substr(root.size()));
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

}  // namespace paths

namespace names {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD
constexpr std::string_view kMark = "\xEF\xBF\xBD\xF3\xA0";  // U+FFFD, then the first bytes of U+E0000 + byte

// U+FFFD followed by U+E0000 + a byte (U+E0080 to U+E00FF) at `at`: the form that stands for one byte.
bool escapeAt(std::string_view text, std::size_t at) {
    if (text.compare(at, kMark.size(), kMark) != 0 || at + kMark.size() + 2 > text.size()) return false;
    const auto third = static_cast<unsigned char>(text[at + kMark.size()]);
    const auto fourth = static_cast<unsigned char>(text[at + kMark.size() + 1]);
    return (third == 0x82 || third == 0x83) && (fourth & 0xC0) == 0x80;
}

void appendEscaped(std::string& out, unsigned byte) {
    out += kMark;
    out += static_cast<char>(0x80 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Every escape form of the text turned back into its byte; the rest kept as it is.
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto at = text.find(kMark, i);
        if (at == std::string_view::npos) break;
        out.append(text.substr(i, at - i));
        if (escapeAt(text, at)) {
            const auto third = static_cast<unsigned char>(text[at + kMark.size()]);
            const auto fourth = static_cast<unsigned char>(text[at + kMark.size() + 1]);
            out += static_cast<char>(0x80 | ((third & 1) << 6) | (fourth & 0x3F));
            i = at + kMark.size() + 2;
        } else {
            out.append(text.substr(at, kMark.size()));
            i = at + kMark.size();
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

}  // namespace

void appendFromHost(std::string& out, std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out += bytes;
    else
        out += fromHost(bytes);
}

std::string fromHost(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    std::string out;
    out.reserve(bytes.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t from = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const auto at = static_cast<std::size_t>(from);
        const auto size = static_cast<std::size_t>(i - from);
        if (c < 0) {
            for (int32_t k = from; k < i; ++k) appendEscaped(out, s[k]);
        } else if (c == 0xFFFD && escapeAt(bytes, at)) {
            // A real name that already reads as an escape: its U+FFFD is escaped in turn, byte by byte, so
            // that it never stands for the byte that follows.
            for (char byte : kReplacement) appendEscaped(out, static_cast<unsigned char>(byte));
        } else {
            out.append(bytes.substr(at, size));
        }
    }
    return out;
}

std::string toHost(std::string_view macPath) {
    if (macPath.find('\xF3') == std::string_view::npos) return std::string(macPath);
    // Name by name: a name in the form `fromHost` gives turns back into its bytes; any other name (typed, or
    // from outside the tree) is taken as written, so that it never lands on another name's file.
    std::string out;
    out.reserve(macPath.size());
    std::size_t start = 0;
    for (;;) {
        const auto slash = macPath.find('/', start);
        const auto name =
            macPath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        std::string bytes = unescaped(name);
        if (bytes != name && fromHost(bytes) != name) bytes.assign(name);
        out += bytes;
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string shown(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), ':', '/');
    return out;
}

bool isSidecar(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kBookkeeping = {
        ".DS_Store",  ".AppleDouble",    ".AppleDB", ".AppleDesktop",          ".TemporaryItems",
        ".fseventsd", ".Spotlight-V100", ".Trashes", ".DocumentRevisions-V100"};
    if (name.empty() || name[0] != '.') return false;
    return name.starts_with("._") ||
           std::find(kBookkeeping.begin(), kBookkeeping.end(), name) != kBookkeeping.end();
}

}  // namespace names

}  // namespace ostrelle
