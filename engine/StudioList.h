// The studio's product list: the studio itself and its other products, shown one card each in the studio
// window. The list is a JSON file shipped among the program's resources; it is only ever read, never written.
//
// A document is one object with "studio" ({"name", "site"}) and "products" (objects with "id", "name",
// "subtitle", "kicker", "site" and an optional "accent"). Every field but "accent" is required with its JSON
// type, and every "site" must be a well-formed web address; any fault makes the whole list fail to load.
// Keys the records do not know are ignored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

struct StudioList {
    struct Studio {
        std::string name;  // not shown; required all the same
        std::string site;  // the target of the window's footer link
        bool operator==(const Studio&) const = default;
    };

    struct Product {
        std::string id;  // names the icon resource "studio-<id>.png" and identifies the card
        std::string name;
        std::string subtitle;
        std::string kicker;  // a short category line; one that begins with "Mac" marks a Mac application icon
        std::string site;
        std::optional<std::string> accent;  // "#RRGGBB"

        // The accent as 0xRRGGBB: none unless it is "#" followed by six hexadecimal digits (a "+" may stand
        // in place of the first digit, as in an ordinary reading of a number).
        std::optional<std::uint32_t> accentHex() const;

        bool operator==(const Product&) const = default;
    };

    Studio studio;
    std::vector<Product> products;  // in the order the window shows them

    // Reads the whole file and decodes it; none when it cannot be read or does not decode.
    static std::optional<StudioList> load(const std::filesystem::path& from, std::string_view excluding);
    // Decodes a document and removes every product whose identifier is `excluding`, keeping the others'
    // order. A list left with no products is still a list.
    static std::optional<StudioList> decode(std::string_view json, std::string_view excluding);

    // Whether a text is a well-formed web address: a URI or a relative reference in the generic syntax
    // (allowed characters only, complete percent escapes, a well-formed scheme, brackets only around an
    // address's host). The empty text is not one.
    static bool isWebAddress(std::string_view text);

    bool operator==(const StudioList&) const = default;
};

}  // namespace ostrelle
