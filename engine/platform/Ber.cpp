#include "engine/platform/Ber.h"

#include <vector>

namespace ostrelle::ber {

namespace {

// The tag and length at the start of `bytes`: fills the element's tag and returns where its contents start,
// with `length` none for an indefinite length. None when they cannot be read.
std::optional<std::size_t> header(std::string_view bytes, Element& e, std::optional<std::size_t>& length) {
    if (bytes.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[0]);
    e.tagClass = static_cast<Class>(first >> 6);
    e.constructed = (first & 0x20) != 0;
    std::size_t at = 1;
    if ((first & 0x1F) != 0x1F) {
        e.number = first & 0x1Fu;
    } else {
        // A high tag number in base 128, most significant group first; four groups cover any tag in use.
        std::uint32_t number = 0;
        for (int groups = 0;; ++groups) {
            if (at >= bytes.size() || groups == 4) return std::nullopt;
            const auto b = static_cast<unsigned char>(bytes[at++]);
            number = (number << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) break;
        }
        e.number = number;
    }
    if (at >= bytes.size()) return std::nullopt;
    const auto lengthByte = static_cast<unsigned char>(bytes[at++]);
    if (lengthByte < 0x80) {
        length = lengthByte;
    } else if (lengthByte == 0x80) {
        length = std::nullopt;
    } else {
        // Long form: up to four length bytes (0xFF is reserved, and no blob read here passes 4 GiB).
        const std::size_t count = lengthByte & 0x7Fu;
        if (count > 4 || bytes.size() - at < count) return std::nullopt;
        std::size_t value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at++]);
        length = value;
    }
    return at;
}

}  // namespace

std::optional<Element> first(std::string_view bytes, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    Element e;
    std::optional<std::size_t> length;
    const auto start = header(bytes, e, length);
    if (!start) return std::nullopt;
    // Tag 0 of the universal class is the end-of-contents mark, which ends an indefinite length and is no
    // element of its own.
    if (e.tagClass == Class::universal && e.number == 0) return std::nullopt;
    if (length) {
        if (bytes.size() - *start < *length) return std::nullopt;
        e.contents = bytes.substr(*start, *length);
        e.whole = bytes.substr(0, *start + *length);
        return e;
    }
    if (!e.constructed) return std::nullopt;  // only constructed elements may have an indefinite length
    std::size_t at = *start;
    for (;;) {
        const std::string_view rest = bytes.substr(at);
        if (rest.size() >= 2 && rest[0] == '\0' && rest[1] == '\0') break;
        const auto child = first(rest, depth + 1);
        if (!child) return std::nullopt;
        at += child->whole.size();
    }
    e.contents = bytes.substr(*start, at - *start);
    e.whole = bytes.substr(0, at + 2);
    return e;
}

std::optional<Element> Children::peek() {
    if (rest_.empty() || failed_) return std::nullopt;
    auto e = first(rest_, depth_);
    if (!e) {
        failed_ = true;
        rest_ = {};
    }
    return e;
}

std::optional<Element> Children::next() {
    auto e = peek();
    if (e) rest_.remove_prefix(e->whole.size());
    return e;
}

std::optional<Element> Children::nextIf(Class c, std::uint32_t n, bool isConstructed) {
    auto e = peek();
    if (!e || !e->is(c, n, isConstructed)) return std::nullopt;
    rest_.remove_prefix(e->whole.size());
    return e;
}

std::optional<std::string> octets(const Element& element, int depth) {
    if (element.tagClass != Class::universal || element.number != kOctetString) return std::nullopt;
    if (!element.constructed) return std::string(element.contents);
    std::string out;
    Children pieces(element, depth);
    while (auto piece = pieces.next()) {
        auto bytes = octets(*piece, pieces.depth());
        if (!bytes) return std::nullopt;
        out += *bytes;
    }
    if (pieces.failed()) return std::nullopt;
    return out;
}

std::string oid(std::initializer_list<std::uint32_t> arcs) {
    std::vector<std::uint32_t> values(arcs);
    std::string out;
    auto put = [&](std::uint32_t v) {
        char groups[5];
        int n = 0;
        do {
            groups[n++] = static_cast<char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n > 1) out += static_cast<char>(groups[--n] | 0x80);
        out += groups[0];
    };
    if (values.size() < 2) return out;
    put(values[0] * 40 + values[1]);
    for (std::size_t i = 2; i < values.size(); ++i) put(values[i]);
    return out;
}

}  // namespace ostrelle::ber
