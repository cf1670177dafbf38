// Property lists written by the tree generator: a small value tree and its two stored forms, XML and the
// binary "bplist00" format. Only the value types the generated bundles use are here: texts, integers,
// flags, arrays and dictionaries (keys kept in the order they were set).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrelle::bench {

class Plist {
  public:
    enum class Kind { text, integer, boolean, array, dictionary };

    static Plist text(std::string value);
    static Plist integer(std::int64_t value);
    static Plist boolean(bool value);
    static Plist array(std::vector<Plist> items = {});
    static Plist dictionary();

    // Adds an entry to a dictionary; returns it for chaining.
    Plist& set(std::string key, Plist value);
    // Adds an element to an array.
    Plist& add(Plist value);

    Kind kind() const { return kind_; }
    const std::string& textValue() const { return text_; }
    std::int64_t integerValue() const { return number_; }
    bool booleanValue() const { return number_ != 0; }
    const std::vector<Plist>& items() const { return items_; }
    const std::vector<std::pair<std::string, Plist>>& entries() const { return entries_; }

  private:
    explicit Plist(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string text_;
    std::int64_t number_ = 0;
    std::vector<Plist> items_;
    std::vector<std::pair<std::string, Plist>> entries_;
};

// The XML form, with the usual prologue and tab indentation.
std::string toXml(const Plist& root);

// The binary form: header, objects, offset table and trailer; no object is shared.
std::string toBinary(const Plist& root);

}  // namespace ostrelle::bench
