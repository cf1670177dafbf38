// Property lists over libplist 2.2: the checks that run before libplist sees the bytes, the conversion of its
// tree into `Value`, and the lookups of the value types.
//
// libplist 2.2 parses XML without recursion but frees every tree recursively, also the half-built one it
// drops on a syntax error, and it parses binary lists recursively, copying a shared object once per
// reference. So a deep or self-amplifying list would exhaust the stack or the memory; the two checks below
// bound both.
#include "engine/platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "engine/platform/UnicodeText.h"

namespace ostrelle::PropertyList {

namespace {

// A binary list's objects may be shared by many references; the tree libplist expands from them may hold at
// most this many nodes and this many bytes of texts and data. Real lists stay far below both.
constexpr std::uint64_t kMaxNodes = 1 << 18;
constexpr std::uint64_t kMaxExpandedBytes = 4 * kMaxFileBytes;

// MARK: XML check

// Where libplist's tokenizer ends a region that starts at `from`: at the first `terminator` outside double
// quotes. No value when a quote never closes but a terminator follows it: the text could then be read two
// ways.
std::optional<std::size_t> unambiguousEnd(std::string_view x, std::size_t from, std::string_view terminator,
                                          bool anyOf = false) {
    auto matches = [&](std::size_t i) {
        return anyOf ? terminator.find(x[i]) != std::string_view::npos : x.substr(i).starts_with(terminator);
    };
    for (std::size_t i = from; i < x.size(); ++i) {
        if (matches(i)) return i;
        if (x[i] != '"') continue;
        const std::size_t close = x.find('"', i + 1);
        if (close == std::string_view::npos) {
            const std::size_t plain = anyOf ? x.find_first_of(terminator, i) : x.find(terminator, i);
            if (plain != std::string_view::npos) return std::nullopt;
            return std::string_view::npos;
        }
        i = close;
    }
    return std::string_view::npos;
}

// Follows the tags as libplist's XML tokenizer does and tells whether dictionaries and arrays nest at most
// `kMaxDepth` deep and the elements number at most `kMaxNodes`. Where libplist would stop with a syntax error
// the walk stops too: what follows is never parsed. Where the text could be read two ways the answer is no.
bool xmlWithinLimits(std::string_view x) {
    constexpr std::size_t npos = std::string_view::npos;
    int depth = 0;
    std::uint64_t nodes = 0;
    std::size_t pos = 0;
    while ((pos = x.find('<', pos)) != npos) {
        const std::string_view rest = x.substr(pos + 1);
        std::size_t end = npos;
        if (rest.starts_with("!--") || rest.starts_with("![CDATA[")) {
            const std::string_view close = rest[1] == '-' ? "-->" : "]]>";
            end = x.find(close, pos + 4);
            if (end == npos) return true;
            pos = end + close.size();
            continue;
        }
        if (rest.starts_with("?") || rest.starts_with("!DOCTYPE")) {
            std::optional<std::size_t> found;
            std::string_view close = "?>";
            if (rest[0] == '?') {
                found = unambiguousEnd(x, pos + 1, close);  // from the "?" itself, as libplist does
            } else {
                found = unambiguousEnd(x, pos + 9, "[>", true);
                if (found && *found != npos && x[*found] == '[') {
                    close = "]>";
                    found = unambiguousEnd(x, *found, close);
                } else {
                    close = ">";
                }
            }
            if (!found) return false;
            if (*found == npos) return true;
            pos = *found + close.size();
            continue;
        }
        if (rest.starts_with("!")) return true;

        const std::size_t nameEnd = x.find_first_of(" \r\n\t<>", pos + 1);
        if (nameEnd == npos) return true;
        std::string_view name = x.substr(pos + 1, nameEnd - pos - 1);
        auto found = x[nameEnd] == '>' ? std::optional(nameEnd) : unambiguousEnd(x, nameEnd, "<>", true);
        if (!found) return false;
        if (*found == npos || x[*found] == '<') return true;
        end = *found;
        const bool empty = x[end - 1] == '/';
        if (empty && name.ends_with('/')) name.remove_suffix(1);
        if (!name.starts_with('/') && ++nodes > kMaxNodes) return false;
        if (!empty && (name == "array" || name == "dict")) {
            if (++depth > kMaxDepth) return false;
        } else if ((name == "/array" || name == "/dict") && depth > 0) {
            --depth;
        }
        pos = end + 1;
    }
    return true;
}

// MARK: binary check

// The parts of a binary list libplist reads, checked the way it reads them: the trailer, the offset table and
// every object reachable from the top, with its payload inside the object area. Refuses reference cycles,
// nesting deeper than `kMaxDepth` and an expanded tree beyond `kMaxNodes` or `kMaxExpandedBytes`.
class BinaryCheck {
  public:
    explicit BinaryCheck(std::string_view bytes) : b_(bytes) {}

    bool passes() {
        constexpr std::size_t kHeader = 8, kTrailer = 32;
        if (b_.size() < kHeader + kTrailer) return false;
        const std::size_t t = b_.size() - kTrailer;
        offsetSize_ = static_cast<unsigned char>(b_[t + 6]);
        refSize_ = static_cast<unsigned char>(b_[t + 7]);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        objectCount_ = readBig(t + 8, 8);
        const std::uint64_t top = readBig(t + 16, 8);
        tableOffset_ = readBig(t + 24, 8);
        if (objectCount_ == 0 || top >= objectCount_ || tableOffset_ < kHeader || tableOffset_ >= t)
            return false;
        if (objectCount_ > (t - tableOffset_) / offsetSize_) return false;
        const auto root = visit(top, 0);
        return root && root->nodes <= kMaxNodes && root->bytes <= kMaxExpandedBytes;
    }

  private:
    struct Summary {
        unsigned kind = 0;  // the marker's high nibble
        bool open = true;   // being visited: meeting it again is a cycle
        int height = 0;     // containers on the longest path down, itself included
        std::uint64_t nodes = 1;
        std::uint64_t bytes = 0;
        bool holdsNul = false;  // a text with a NUL character, which libplist cannot take as a key
    };

    // A big-endian number of `width` bytes at `at`; the caller has checked the bounds.
    std::uint64_t readBig(std::uint64_t at, unsigned width) const {
        std::uint64_t n = 0;
        for (unsigned i = 0; i < width; ++i) n = n << 8 | static_cast<unsigned char>(b_[at + i]);
        return n;
    }

    // Whether `count` items of `width` bytes fit between `at` and the offset table.
    bool fits(std::uint64_t at, std::uint64_t count, std::uint64_t width) const {
        return at <= tableOffset_ && count <= (tableOffset_ - at) / width;
    }

    std::optional<Summary> visit(std::uint64_t index, int depth) {
        if (auto it = seen_.find(index); it != seen_.end()) {
            if (it->second.open || depth + it->second.height > kMaxDepth) return std::nullopt;
            return it->second;
        }
        if (seen_.size() >= kMaxNodes) return std::nullopt;
        seen_.emplace(index, Summary{});
        auto summary = read(index, depth);
        if (!summary) return std::nullopt;
        summary->open = false;
        seen_[index] = *summary;
        return summary;
    }

    std::optional<Summary> read(std::uint64_t index, int depth) {
        const std::uint64_t offset = readBig(tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return std::nullopt;
        const auto marker = static_cast<unsigned char>(b_[offset]);
        Summary s;
        s.kind = marker >> 4;
        std::uint64_t count = marker & 0xF;
        std::uint64_t at = offset + 1;
        const bool counted = s.kind == 0x4 || s.kind == 0x5 || s.kind == 0x6 || s.kind == 0xA ||
                             s.kind == 0xC || s.kind == 0xD;
        if (counted && count == 0xF) {
            if (!fits(at, 1, 1)) return std::nullopt;
            const auto sizeMarker = static_cast<unsigned char>(b_[at]);
            const unsigned width = 1u << (sizeMarker & 0xF);
            if (sizeMarker >> 4 != 0x1 || width > 8 || !fits(at + 1, 1, width)) return std::nullopt;
            count = readBig(at + 1, width);
            at += 1 + width;
        }
        switch (s.kind) {
            case 0x0:  // false, true
                if (count != 0x8 && count != 0x9) return std::nullopt;
                return s;
            case 0x1:  // integer of 1, 2, 4, 8 or 16 bytes
                if (count > 4 || !fits(at, 1, 1u << count)) return std::nullopt;
                return s;
            case 0x2:  // real of 4 or 8 bytes
                if ((count != 2 && count != 3) || !fits(at, 1, 1u << count)) return std::nullopt;
                return s;
            case 0x3:  // date
                if (count != 3 || !fits(at, 1, 8)) return std::nullopt;
                return s;
            case 0x4:  // data
            case 0x5:  // ASCII text
                if (!fits(at, count, 1)) return std::nullopt;
                s.bytes = count;
                s.holdsNul = s.kind == 0x5 && b_.substr(at, count).find('\0') != std::string_view::npos;
                return s;
            case 0x6:  // UTF-16 text; libplist allocates four bytes a unit while converting it
                if (!fits(at, count, 2)) return std::nullopt;
                s.bytes = 4 * count;
                for (std::uint64_t i = 0; i < count && !s.holdsNul; ++i)
                    s.holdsNul = readBig(at + 2 * i, 2) == 0;
                return s;
            case 0x8:  // UID
                if (count > 7 || !fits(at, 1, count + 1)) return std::nullopt;
                return s;
            case 0xA:  // array
            case 0xC:  // set
            case 0xD:  // dictionary: all keys, then all values
                break;
            default:
                return std::nullopt;
        }
        if (depth + 1 > kMaxDepth) return std::nullopt;
        const bool dictionary = s.kind == 0xD;
        const std::uint64_t refs = dictionary ? 2 * count : count;
        if (count > tableOffset_ || !fits(at, refs, refSize_)) return std::nullopt;
        for (std::uint64_t i = 0; i < refs; ++i) {
            const std::uint64_t child = readBig(at + i * refSize_, refSize_);
            if (child >= objectCount_) return std::nullopt;
            const auto c = visit(child, depth + 1);
            if (!c) return std::nullopt;
            if (dictionary && i < count && ((c->kind != 0x5 && c->kind != 0x6) || c->holdsNul))
                return std::nullopt;
            s.height = std::max(s.height, c->height);
            s.nodes += c->nodes;
            s.bytes += c->bytes;
            if (s.nodes > kMaxNodes || s.bytes > kMaxExpandedBytes) return std::nullopt;
        }
        s.height += 1;
        return s;
    }

    std::string_view b_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::unordered_map<std::uint64_t, Summary> seen_;
};

// MARK: conversion

std::string cleanText(const char* p, std::size_t n) {
    const std::string_view s(p, n);
    const bool ascii =
        std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(s) : unicode::decodeLossy(s);
}

// XML written in UTF-16 of either byte order, as UTF-8 for libplist; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]),
                   b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return unicode::fromUtf16(units);
}

struct FreeTree {
    void operator()(void* node) const { plist_free(node); }
};

// Converts one node. False when nesting is too deep; `out` stays empty for a node of a type we do not keep.
bool convert(plist_t node, int depth, std::optional<Value>& out) {
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            if (depth > kMaxDepth) return false;
            std::vector<Dictionary::Entry> entries;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (it == nullptr) return false;
            bool ok = true;
            while (ok) {
                char* key = nullptr;
                plist_t child = nullptr;
                plist_dict_next_item(node, it, &key, &child);
                if (key == nullptr) break;
                std::optional<Value> value;
                if (child != nullptr) ok = convert(child, depth + 1, value);
                if (ok && value)
                    entries.emplace_back(cleanText(key, std::char_traits<char>::length(key)), std::move(*value));
                std::free(key);
            }
            std::free(it);
            if (!ok) return false;
            out.emplace(Dictionary(std::move(entries)));
            return true;
        }
        case PLIST_ARRAY: {
            if (depth > kMaxDepth) return false;
            std::vector<Value> items;
            const std::uint32_t n = plist_array_get_size(node);
            items.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                std::optional<Value> value;
                if (!convert(plist_array_get_item(node, i), depth + 1, value)) return false;
                if (value) items.push_back(std::move(*value));
            }
            out.emplace(Array(std::move(items)));
            return true;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            out = Value::ofText(text != nullptr ? cleanText(text, length) : std::string());
            return true;
        }
        case PLIST_UINT: {
            std::uint64_t n = 0;
            plist_get_uint_val(node, &n);
            out = Value::ofInteger(static_cast<std::int64_t>(n));
            return true;
        }
        case PLIST_REAL: {
            double x = 0;
            plist_get_real_val(node, &x);
            out = Value::ofReal(x);
            return true;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            out = Value::ofBoolean(b != 0);
            return true;
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0, micros = 0;
            plist_get_date_val(node, &seconds, &micros);
            out = Value::ofDate(static_cast<Date>(seconds) + static_cast<Date>(micros) / 1e6);
            return true;
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            out = Value::ofData(bytes != nullptr ? std::string(bytes, length) : std::string());
            return true;
        }
        default:
            return true;  // keys, UIDs
    }
}

}  // namespace

// MARK: parsing

std::optional<Value> parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxFileBytes) return std::nullopt;
    std::string converted;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
        converted = utf8FromUtf16(bytes.substr(2), bytes[0] == '\xFE');
        if (converted.empty()) return std::nullopt;
        bytes = converted;
    }
    const bool binary = bytes.starts_with("bplist00");
    if (binary ? !BinaryCheck(bytes).passes() : !xmlWithinLimits(bytes)) return std::nullopt;
    plist_t root = nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (binary)
        plist_from_bin(bytes.data(), length, &root);
    else
        plist_from_xml(bytes.data(), length, &root);
    if (root == nullptr) return std::nullopt;
    const std::unique_ptr<void, FreeTree> tree(root);
    std::optional<Value> value;
    if (!convert(root, 1, value)) return std::nullopt;
    return value;
}

Dictionary readDictionary(const FileSystem& fs, std::string_view path) {
    const auto file = fs.open(path);
    if (!file) return {};
    return readDictionary(*file);
}

Dictionary readDictionary(const OpenFile& file) {
    const auto bytes = readCapped(file, kMaxFileBytes);
    if (!bytes) return {};
    const auto value = parse(*bytes);
    if (!value) return {};
    return value->dictionary().value_or(Dictionary());
}

// MARK: Array

Array::Array(std::vector<Value> items)
    : items_(std::make_shared<const std::vector<Value>>(std::move(items))) {}

std::size_t Array::size() const {
    return items_ ? items_->size() : 0;
}
const Value& Array::operator[](std::size_t i) const {
    return (*items_)[i];
}
const Value* Array::begin() const {
    return items_ ? items_->data() : nullptr;
}
const Value* Array::end() const {
    return items_ ? items_->data() + items_->size() : nullptr;
}

std::optional<std::vector<std::string>> Array::texts() const {
    std::vector<std::string> out;
    for (const Value& v : *this) {
        auto text = v.text();
        if (!text) return std::nullopt;
        out.push_back(std::move(*text));
    }
    return out;
}

std::optional<std::vector<Dictionary>> Array::dictionaries() const {
    std::vector<Dictionary> out;
    for (const Value& v : *this) {
        auto d = v.dictionary();
        if (!d) return std::nullopt;
        out.push_back(std::move(*d));
    }
    return out;
}

bool operator==(const Array& a, const Array& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// MARK: Dictionary

Dictionary::Dictionary(std::vector<Entry> entries) {
    // Most lists are written with their keys in order and each once: those are taken as they are.
    const bool ordered = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) {
                             return !(x.first < y.first);
                         }) == entries.end();
    if (ordered) {
        entries_ = std::make_shared<const std::vector<Entry>>(std::move(entries));
        return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& x, const Entry& y) { return x.first < y.first; });
    // Of equal keys, the last one written stays.
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    for (auto& e : entries) {
        if (!unique.empty() && unique.back().first == e.first)
            unique.back() = std::move(e);
        else
            unique.push_back(std::move(e));
    }
    entries_ = std::make_shared<const std::vector<Entry>>(std::move(unique));
}

std::size_t Dictionary::size() const {
    return entries_ ? entries_->size() : 0;
}
const Dictionary::Entry* Dictionary::begin() const {
    return entries_ ? entries_->data() : nullptr;
}
const Dictionary::Entry* Dictionary::end() const {
    return entries_ ? entries_->data() + entries_->size() : nullptr;
}

const Value* Dictionary::find(std::string_view key) const {
    auto it =
        std::lower_bound(begin(), end(), key, [](const Entry& e, std::string_view k) { return e.first < k; });
    return it != end() && it->first == key ? &it->second : nullptr;
}

std::optional<std::string> Dictionary::text(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->text() : std::nullopt;
}

std::optional<std::int64_t> Dictionary::integer(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->integer() : std::nullopt;
}

std::optional<bool> Dictionary::boolean(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->boolean() : std::nullopt;
}

Dictionary Dictionary::dictionary(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->dictionary().value_or(Dictionary()) : Dictionary();
}

Array Dictionary::array(std::string_view key) const {
    const Value* v = find(key);
    return v ? v->array().value_or(Array()) : Array();
}

std::optional<std::vector<std::string>> Dictionary::texts(std::string_view key) const {
    const Value* v = find(key);
    auto a = v ? v->array() : std::nullopt;
    return a ? a->texts() : std::nullopt;
}

std::optional<std::vector<Dictionary>> Dictionary::dictionaries(std::string_view key) const {
    const Value* v = find(key);
    auto a = v ? v->array() : std::nullopt;
    return a ? a->dictionaries() : std::nullopt;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// MARK: Value

namespace {
template <std::size_t I, class Storage>
auto alternative(const Storage& s) -> std::optional<std::decay_t<decltype(std::get<I>(s))>> {
    if (s.index() != I) return std::nullopt;
    return std::get<I>(s);
}
}  // namespace

std::optional<Dictionary> Value::dictionary() const {
    return alternative<0>(value_);
}
std::optional<Array> Value::array() const {
    return alternative<1>(value_);
}
std::optional<std::string> Value::text() const {
    return alternative<2>(value_);
}
std::optional<std::int64_t> Value::integer() const {
    return alternative<3>(value_);
}
std::optional<double> Value::real() const {
    return alternative<4>(value_);
}
std::optional<bool> Value::boolean() const {
    return alternative<5>(value_);
}

std::optional<Date> Value::date() const {
    if (auto s = alternative<6>(value_)) return s->seconds;
    return std::nullopt;
}

std::optional<std::string> Value::data() const {
    if (auto s = alternative<7>(value_)) return std::move(s->bytes);
    return std::nullopt;
}

}  // namespace ostrelle::PropertyList
