// Property lists (Info.plist, launchd lists) as an immutable value of our own, built from libplist's tree so
// that nothing of libplist reaches the callers.
//
// `parse` reads the XML and binary formats; libplist 2.2 has no OpenStep text format, so such bytes give no
// value. Hostile bytes give no value either, never a crash: before libplist sees them, a quick walk refuses
// nesting deeper than `kMaxDepth` (libplist recurses once per level when it parses binary lists and when it
// frees any tree) and binary lists whose shared objects would expand into a tree far larger than the file.
// Texts and keys are always valid UTF-8: an invalid sequence becomes U+FFFD. Integers are 64-bit two's
// complement, so an unsigned value above INT64_MAX reads as negative. Dictionary keys are unique (a later
// entry with the same key wins) and kept in text order. Keyed-archive UIDs have no counterpart and are left
// out. Copies share their dictionaries and arrays, so passing values around is cheap.
//
// The typed lookups follow the rule every reader needs: a value of another type counts as absent, so a
// number under "CFBundleIdentifier" is no identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/platform/FileSystem.h"

namespace ostrelle::PropertyList {

class Value;
class Dictionary;

enum class Type { dictionary, array, text, integer, real, boolean, date, data };

class Array {
  public:
    Array() = default;
    explicit Array(std::vector<Value> items);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Value& operator[](std::size_t i) const;
    const Value* begin() const;
    const Value* end() const;

    // Every element as a text, or every element as a dictionary; no value when some element is of another
    // type. An empty array gives an empty list.
    std::optional<std::vector<std::string>> texts() const;
    std::optional<std::vector<Dictionary>> dictionaries() const;

    friend bool operator==(const Array& a, const Array& b);

  private:
    std::shared_ptr<const std::vector<Value>> items_;
};

class Dictionary {
  public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    // A later entry replaces an earlier one with the same key.
    explicit Dictionary(std::vector<Entry> entries);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    const Entry* begin() const;  // entries in key order
    const Entry* end() const;

    const Value* find(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // Empty when the key is absent or holds another type, so nested lookups chain:
    // `info.dictionary("NSExtension").text("NSExtensionPointIdentifier")`.
    Dictionary dictionary(std::string_view key) const;
    Array array(std::string_view key) const;
    // As `Array::texts` and `Array::dictionaries`; no value when the key is absent or not an array.
    std::optional<std::vector<std::string>> texts(std::string_view key) const;
    std::optional<std::vector<Dictionary>> dictionaries(std::string_view key) const;

    friend bool operator==(const Dictionary& a, const Dictionary& b);

  private:
    std::shared_ptr<const std::vector<Entry>> entries_;
};

class Value {
  public:
    explicit Value(Dictionary d) : value_(std::move(d)) {}
    explicit Value(Array a) : value_(std::move(a)) {}
    static Value ofText(std::string text) { return Value(Storage(std::in_place_index<2>, std::move(text))); }
    static Value ofInteger(std::int64_t n) { return Value(Storage(std::in_place_index<3>, n)); }
    static Value ofReal(double x) { return Value(Storage(std::in_place_index<4>, x)); }
    static Value ofBoolean(bool b) { return Value(Storage(std::in_place_index<5>, b)); }
    static Value ofDate(Date seconds) { return Value(Storage(std::in_place_index<6>, Stamp{seconds})); }
    static Value ofData(std::string bytes) {
        return Value(Storage(std::in_place_index<7>, Bytes{std::move(bytes)}));
    }

    Type type() const { return static_cast<Type>(value_.index()); }

    // The value when it is of that type.
    std::optional<Dictionary> dictionary() const;
    std::optional<Array> array() const;
    std::optional<std::string> text() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    std::optional<Date> date() const;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> data() const;

    friend bool operator==(const Value& a, const Value& b) { return a.value_ == b.value_; }

  private:
    struct Stamp {
        Date seconds;
        bool operator==(const Stamp&) const = default;
    };
    struct Bytes {
        std::string bytes;
        bool operator==(const Bytes&) const = default;
    };
    // Alternatives in the order of `Type`.
    using Storage = std::variant<Dictionary, Array, std::string, std::int64_t, double, bool, Stamp, Bytes>;
    explicit Value(Storage v) : value_(std::move(v)) {}

    Storage value_;
};

// Property lists larger than this are not read: the largest real Info.plist files are a few hundred KiB.
inline constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

// The deepest nesting of dictionaries and arrays accepted; a top-level dictionary is depth 1.
inline constexpr int kMaxDepth = 128;

// The property list in XML or binary bytes; no value for anything else, for more than `kMaxFileBytes`, and
// for the hostile shapes described above.
std::optional<Value> parse(std::string_view bytes);

// The top-level dictionary of the property list file at `path` (symbolic links followed inside the Mac tree).
// Empty for every failure: missing, not a regular file, larger than `kMaxFileBytes`, unparsable, or a top
// level that is not a dictionary.
Dictionary readDictionary(const FileSystem& fs, std::string_view path);
// The same of a file already open.
Dictionary readDictionary(const OpenFile& file);

}  // namespace ostrelle::PropertyList
