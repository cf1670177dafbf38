// Strict reading of JSON values for the documents the program reads (the knowledge lists, the downloader's
// states, the rating moment): each helper takes only the exact JSON type it names and otherwise throws a json
// exception, which the decoders turn into "does not decode".
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/Coding.h"

namespace ostrelle::strict {

[[noreturn]] inline void wrongType(const Json& value, const char* expected) {
    throw Json::type_error::create(302, std::string("expected ") + expected, &value);
}

inline std::string text(const Json& value) {
    if (!value.is_string()) wrongType(value, "a text");
    return value.get<std::string>();
}

// Only JSON integers that fit 64 bits count: 1.0, "1" and true do not.
inline std::int64_t integer(const Json& value) {
    if (!value.is_number_integer()) wrongType(value, "an integer");
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        wrongType(value, "an integer that fits 64 bits");
    return value.get<std::int64_t>();
}

inline bool flag(const Json& value) {
    if (!value.is_boolean()) wrongType(value, "a flag");
    return value.get<bool>();
}

inline std::vector<std::string> texts(const Json& value) {
    if (!value.is_array()) wrongType(value, "a list of texts");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json& item : value) out.push_back(text(item));
    return out;
}

// An optional member of an object: absent or null gives nothing.
inline const Json* member(const Json& j, const char* key) {
    if (!j.is_object()) wrongType(j, "an object");
    auto it = j.find(key);
    return it == j.end() || it->is_null() ? nullptr : &*it;
}

// A required list member, each element decoded as a `Row`.
template <class Row>
std::vector<Row> rows(const Json& j, const char* key) {
    const Json& value = j.at(key);
    if (!value.is_array()) wrongType(value, "a list");
    std::vector<Row> out;
    out.reserve(value.size());
    for (const Json& item : value) out.push_back(item.get<Row>());
    return out;
}

}  // namespace ostrelle::strict
