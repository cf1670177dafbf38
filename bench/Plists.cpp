#include "bench/Plists.h"

#include <algorithm>

namespace ostrelle::bench {

Plist Plist::text(std::string value) {
    Plist p(Kind::text);
    p.text_ = std::move(value);
    return p;
}

Plist Plist::integer(std::int64_t value) {
    Plist p(Kind::integer);
    p.number_ = value;
    return p;
}

Plist Plist::boolean(bool value) {
    Plist p(Kind::boolean);
    p.number_ = value ? 1 : 0;
    return p;
}

Plist Plist::array(std::vector<Plist> items) {
    Plist p(Kind::array);
    p.items_ = std::move(items);
    return p;
}

Plist Plist::dictionary() {
    return Plist(Kind::dictionary);
}

Plist& Plist::set(std::string key, Plist value) {
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
}

Plist& Plist::add(Plist value) {
    items_.push_back(std::move(value));
    return *this;
}

namespace {

// ---- XML

void escape(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

void writeXml(std::string& out, const Plist& p, int depth) {
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    switch (p.kind()) {
        case Plist::Kind::text:
            out += indent + "<string>";
            escape(out, p.textValue());
            out += "</string>\n";
            break;
        case Plist::Kind::integer:
            out += indent + "<integer>" + std::to_string(p.integerValue()) + "</integer>\n";
            break;
        case Plist::Kind::boolean:
            out += indent + (p.booleanValue() ? "<true/>\n" : "<false/>\n");
            break;
        case Plist::Kind::array:
            if (p.items().empty()) {
                out += indent + "<array/>\n";
                break;
            }
            out += indent + "<array>\n";
            for (const auto& item : p.items()) writeXml(out, item, depth + 1);
            out += indent + "</array>\n";
            break;
        case Plist::Kind::dictionary:
            if (p.entries().empty()) {
                out += indent + "<dict/>\n";
                break;
            }
            out += indent + "<dict>\n";
            for (const auto& [key, value] : p.entries()) {
                out += indent + "\t<key>";
                escape(out, key);
                out += "</key>\n";
                writeXml(out, value, depth + 1);
            }
            out += indent + "</dict>\n";
            break;
    }
}

// ---- Binary

void putBig(std::string& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

int bytesFor(std::uint64_t value) {
    if (value < 0x100) return 1;
    if (value < 0x10000) return 2;
    if (value < 0x100000000) return 4;
    return 8;
}

// The UTF-16 code units of a UTF-8 text (the generator writes only valid UTF-8).
std::u16string utf16(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < length && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(length);
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    return out;
}

// One object of the flattened tree: a value, or a dictionary key (which is stored as a text object).
struct Flat {
    const Plist* value = nullptr;
    const std::string* key = nullptr;
    std::vector<std::size_t> refs;  // arrays: elements; dictionaries: every key, then every value
};

std::size_t flatten(const Plist& p, std::vector<Flat>& objects) {
    const std::size_t index = objects.size();
    objects.push_back(Flat{&p, nullptr, {}});
    std::vector<std::size_t> refs;
    if (p.kind() == Plist::Kind::array) {
        for (const auto& item : p.items()) refs.push_back(flatten(item, objects));
    } else if (p.kind() == Plist::Kind::dictionary) {
        for (const auto& entry : p.entries()) {
            refs.push_back(objects.size());
            objects.push_back(Flat{nullptr, &entry.first, {}});
        }
        for (const auto& entry : p.entries()) refs.push_back(flatten(entry.second, objects));
    }
    objects[index].refs = std::move(refs);
    return index;
}

// A marker with a count in its low nibble, or 0xF and the count as an integer object after it.
void putMarker(std::string& out, unsigned type, std::size_t count) {
    if (count < 15) {
        out += static_cast<char>((type << 4) | count);
        return;
    }
    out += static_cast<char>((type << 4) | 0xF);
    const int size = bytesFor(count);
    out += static_cast<char>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    putBig(out, count, size);
}

void putText(std::string& out, const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        putMarker(out, 0x5, text.size());
        out += text;
        return;
    }
    const std::u16string units = utf16(text);
    putMarker(out, 0x6, units.size());
    for (char16_t u : units) putBig(out, u, 2);
}

void putInteger(std::string& out, std::int64_t value) {
    // Negative numbers are always stored in eight bytes.
    const int size = value < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(value));
    out += static_cast<char>(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
    putBig(out, static_cast<std::uint64_t>(value), size);
}

}  // namespace

std::string toXml(const Plist& root) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXml(out, root, 0);
    out += "</plist>\n";
    return out;
}

std::string toBinary(const Plist& root) {
    std::vector<Flat> objects;
    flatten(root, objects);
    const int refSize = bytesFor(objects.size());

    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const Flat& o : objects) {
        offsets.push_back(out.size());
        if (o.key) {
            putText(out, *o.key);
            continue;
        }
        const Plist& p = *o.value;
        switch (p.kind()) {
            case Plist::Kind::text:
                putText(out, p.textValue());
                break;
            case Plist::Kind::integer:
                putInteger(out, p.integerValue());
                break;
            case Plist::Kind::boolean:
                out += static_cast<char>(p.booleanValue() ? 0x09 : 0x08);
                break;
            case Plist::Kind::array:
                putMarker(out, 0xA, o.refs.size());
                for (std::size_t r : o.refs) putBig(out, r, refSize);
                break;
            case Plist::Kind::dictionary:
                putMarker(out, 0xD, o.refs.size() / 2);
                for (std::size_t r : o.refs) putBig(out, r, refSize);
                break;
        }
    }

    const std::uint64_t tableOffset = out.size();
    const int offsetSize = bytesFor(tableOffset);
    for (std::uint64_t offset : offsets) putBig(out, offset, offsetSize);

    out.append(6, '\0');  // unused bytes and the sort version
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    putBig(out, objects.size(), 8);
    putBig(out, 0, 8);  // the top object is the first one
    putBig(out, tableOffset, 8);
    return out;
}

}  // namespace ostrelle::bench
