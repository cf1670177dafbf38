// A reader of ASN.1 in BER (and so DER): the tag, length and contents of each element, definite lengths in
// short or long form and the indefinite length of constructed elements, whose contents run to an
// end-of-contents mark. Signatures of Mac programs arrive in BER with indefinite lengths; certificates inside
// them in DER.
//
// Every element is checked against the bytes that hold it: a length that runs past them, a missing end mark,
// a primitive element of indefinite length or nesting past `kMaxDepth` makes the element unreadable. Nothing
// is copied: an element's views point into the bytes given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle::ber {

enum class Class : std::uint8_t { universal = 0, application = 1, context = 2, priv = 3 };

// Universal tag numbers used by the readers.
inline constexpr std::uint32_t kInteger = 2;
inline constexpr std::uint32_t kOctetString = 4;
inline constexpr std::uint32_t kOid = 6;
inline constexpr std::uint32_t kSequence = 16;
inline constexpr std::uint32_t kSet = 17;

// Indefinite lengths nest; no real signature comes near this depth.
inline constexpr int kMaxDepth = 64;

struct Element {
    Class tagClass = Class::universal;
    bool constructed = false;
    std::uint32_t number = 0;
    std::string_view contents;  // without the end-of-contents mark of an indefinite length
    std::string_view whole;     // tag, length, contents and end mark: the element as encoded

    bool is(Class c, std::uint32_t n, bool isConstructed) const {
        return tagClass == c && number == n && constructed == isConstructed;
    }
    bool isUniversal(std::uint32_t n, bool isConstructed) const {
        return is(Class::universal, n, isConstructed);
    }
};

// The element at the start of `bytes`; none when it cannot be read. Bytes after it are left alone.
std::optional<Element> first(std::string_view bytes, int depth = 0);

// The elements of a constructed element's contents, one after another. Once an element cannot be read, `next`
// gives none and `failed` says so; the end of the contents gives none with `failed` false.
class Children {
  public:
    explicit Children(const Element& parent, int depth = 0) : rest_(parent.contents), depth_(depth + 1) {}

    std::optional<Element> next();
    // The next element when it has the tag given; otherwise none, and the element stays next.
    std::optional<Element> nextIf(Class c, std::uint32_t n, bool isConstructed);
    bool atEnd() const { return rest_.empty(); }
    bool failed() const { return failed_; }
    int depth() const { return depth_; }

  private:
    // The next element, left next; none at the end or once one cannot be read.
    std::optional<Element> peek();

    std::string_view rest_;
    int depth_;
    bool failed_ = false;
};

// The bytes of an OCTET STRING, primitive or (in BER) constructed of primitive pieces; none for anything
// else.
std::optional<std::string> octets(const Element& element, int depth = 0);

// The DER contents of an OBJECT IDENTIFIER with the given arcs, for comparing with an element's contents.
std::string oid(std::initializer_list<std::uint32_t> arcs);

}  // namespace ostrelle::ber
