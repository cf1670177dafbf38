// The BER reader: definite and indefinite lengths, tags, nesting and every way an element can fail to fit.
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/Ber.h"

namespace ostrelle {

namespace {

using namespace std::string_literals;

TEST(BerTest, ReadsElements) {
    const std::string longContents(200, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<ber::Element> expected;  // `whole` given as its length in `contents`' place
        std::string contents;
        std::size_t whole;
    };
    auto element = [](ber::Class c, std::uint32_t n, bool constructed) {
        ber::Element e;
        e.tagClass = c;
        e.number = n;
        e.constructed = constructed;
        return std::optional(e);
    };
    const auto octets = element(ber::Class::universal, ber::kOctetString, false);
    const auto sequence = element(ber::Class::universal, ber::kSequence, true);
    const std::optional<ber::Element> none;
    // Each case's bytes on one line.
    // clang-format off
    const Case cases[] = {
        {"short length", "\x04\x03" "abcTRAILING"s, octets, "abc", 5},
        {"empty contents", "\x04\x00"s, octets, "", 2},
        {"long length", "\x04\x81\xC8"s + longContents, octets, longContents, 203},
        {"long length in two bytes", "\x04\x82\x00\xC8"s + longContents, octets, longContents, 204},
        {"indefinite length", "\x30\x80\x02\x01\x05\x00\x00" "after"s, sequence, "\x02\x01\x05", 7},
        {"nested indefinite lengths", "\x30\x80\x30\x80\x02\x01\x01\x00\x00\x00\x00"s, sequence,
         "\x30\x80\x02\x01\x01\x00\x00"s, 11},
        {"indefinite length, nothing inside", "\x30\x80\x00\x00"s, sequence, "", 4},
        {"high tag number", "\x9F\x81\x00\x01x"s, element(ber::Class::context, 128, false), "x", 5},
        {"context tag", "\xA0\x03\x02\x01\x07"s, element(ber::Class::context, 0, true), "\x02\x01\x07", 5},
        {"nothing", ""s, none, "", 0},
        {"a tag alone", "\x04"s, none, "", 0},
        {"length past the end", "\x04\x05" "ab"s, none, "", 0},
        {"long length past the end", "\x04\x82\x01"s, none, "", 0},
        {"five length bytes", "\x04\x85\x00\x00\x00\x00\x01x"s, none, "", 0},
        {"reserved length byte", "\x04\xFF"s, none, "", 0},
        {"primitive of indefinite length", "\x04\x80" "ab\x00\x00"s, none, "", 0},
        {"indefinite length without its end", "\x30\x80\x02\x01\x05"s, none, "", 0},
        {"indefinite length whose child runs past", "\x30\x80\x02\x09\x05\x00\x00"s, none, "", 0},
        {"end-of-contents mark as an element", "\x00\x00"s, none, "", 0},
        {"high tag number without its end", "\x9F\x81\x81"s, none, "", 0},
        {"high tag number of five groups", "\x9F\x81\x81\x81\x81\x01\x00"s, none, "", 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto e = ber::first(c.bytes);
        ASSERT_EQ(e.has_value(), c.expected.has_value()) << c.name;
        if (!e) continue;
        EXPECT_EQ(e->tagClass, c.expected->tagClass) << c.name;
        EXPECT_EQ(e->number, c.expected->number) << c.name;
        EXPECT_EQ(e->constructed, c.expected->constructed) << c.name;
        EXPECT_EQ(e->contents, c.contents) << c.name;
        EXPECT_EQ(e->whole, std::string_view(c.bytes).substr(0, c.whole)) << c.name;
    }
}

TEST(BerTest, NestingIsBounded) {
    auto nested = [](int levels) {
        std::string bytes;
        for (int i = 0; i < levels; ++i) bytes += "\x30\x80"s;
        bytes += "\x02\x01\x01"s;
        for (int i = 0; i < levels; ++i) bytes += "\x00\x00"s;
        return bytes;
    };
    EXPECT_TRUE(ber::first(nested(ber::kMaxDepth)));
    EXPECT_FALSE(ber::first(nested(ber::kMaxDepth + 2)));
    // A walk of children carries the depth on, so a deep element found by walking is refused the same way.
    const std::string deep = nested(ber::kMaxDepth);
    const auto outer = ber::first(deep);
    ber::Children children(*outer, ber::kMaxDepth);
    EXPECT_FALSE(children.next());
    EXPECT_TRUE(children.failed());
}

TEST(BerTest, WalksChildren) {
    const std::string bytes = "\x30\x80\x02\x01\x05\x04\x02hi\x30\x00\x00\x00"s;
    const auto parent = ber::first(bytes);
    ASSERT_TRUE(parent);
    ber::Children c(*parent);
    EXPECT_FALSE(c.nextIf(ber::Class::universal, ber::kOctetString, false));  // not next: stays
    const auto number = c.nextIf(ber::Class::universal, ber::kInteger, false);
    ASSERT_TRUE(number);
    EXPECT_EQ(number->contents, "\x05");
    EXPECT_EQ(c.next()->contents, "hi");
    EXPECT_TRUE(c.next()->isUniversal(ber::kSequence, true));
    EXPECT_FALSE(c.next());
    EXPECT_TRUE(c.atEnd());
    EXPECT_FALSE(c.failed());

    const std::string brokenBytes = "\x30\x05\x02\x01\x05\x04\x09"s;
    const auto broken = ber::first(brokenBytes);
    ASSERT_TRUE(broken);
    ber::Children b(*broken);
    EXPECT_TRUE(b.next());
    EXPECT_FALSE(b.next());
    EXPECT_TRUE(b.failed());
    EXPECT_FALSE(b.next());
}

TEST(BerTest, OctetStringsInPieces) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // clang-format off
    const Case cases[] = {
        {"primitive", "\x04\x02" "ab"s, "ab"},
        {"constructed, indefinite", "\x24\x80\x04\x02" "ab\x04\x01" "c\x00\x00"s, "abc"},
        {"constructed, definite and nested", "\x24\x08\x24\x03\x04\x01x\x04\x01y"s, "xy"},
        {"a piece that is no octet string", "\x24\x80\x04\x01" "a\x02\x01\x01\x00\x00"s, std::nullopt},
        {"an integer", "\x02\x01\x01"s, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto e = ber::first(c.bytes);
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(ber::octets(*e), c.expected) << c.name;
    }
}

TEST(BerTest, ObjectIdentifiers) {
    EXPECT_EQ(ber::oid({1, 2, 840, 113549, 1, 7, 2}), "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"s);
    EXPECT_EQ(ber::oid({2, 5, 29, 14}), "\x55\x1D\x0E"s);
}

}  // namespace

}  // namespace ostrelle
