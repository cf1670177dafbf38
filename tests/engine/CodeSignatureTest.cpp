// The code-signature reader over the fixtures of tests/fixtures/signatures (real ld64.lld output, and the
// same programs signed by the fixture generator with self-made certificates), over files put together here
// from their pieces, and over damaged copies of a good signature.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include <functional>
#include <sstream>
#include <string>

#include "engine/platform/Ber.h"
#include "engine/platform/Bytes.h"
#include "engine/platform/CodeSignature.h"
#include "support/MachOBytes.h"
#include "support/SaysWhy.h"
#include "support/TempTree.h"

namespace ostrelle {

namespace {

using test::be32, test::be64, test::le32, test::TempTree;

const std::string kDeveloperName = "Developer ID Application: Example Maker (ABCDE12345)";

std::string describe(const std::optional<SigningInfo>& info) {
    if (!info) return "no value";
    std::ostringstream out;
    out << "{flags " << (info->flags ? std::to_string(*info->flags) : "-") << ", team "
        << info->teamID.value_or("-") << ", time "
        << (info->timestamp ? std::to_string(*info->timestamp) : "-") << ", leaf "
        << info->leafSummary.value_or("-") << "}";
    return out.str();
}

SigningInfo developerID(std::optional<Date> timestamp) {
    return {0x10000, "ABCDE12345", timestamp, kDeveloperName};
}

class CodeSignatureTest : public ::testing::Test {
  protected:
    std::optional<SigningInfo> readBytes(const std::string& bytes) {
        tree.file("/p", bytes, 0755);
        return CodeSignature::read("/p", tree.fs());
    }
    TempTree tree;
};

TEST_F(CodeSignatureTest, ReadsEachFixture) {
    struct Case {
        const char* fixture;
        SigningInfo expected;
    } cases[] = {
        // genTime 2024-03-15 12:34:56.25 UTC, seconds since 2001-01-01 UTC.
        {"developer-id-arm64", developerID(732198896.25)},
        // The arm64 slice, not the ad-hoc x86_64 slice that comes first.
        {"developer-id-universal", developerID(std::nullopt)},
        {"app-store-x86_64", {0, "FGHIJ67890", std::nullopt, "Apple Mac OS Application Signing"}},
        // A version 0x20100 CodeDirectory has no team field; 2023-09-01 08:00:00 UTC.
        {"software-signing-x86_64", {0, std::nullopt, 715248000.0, "Software Signing"}},
        // 2022-01-02 03:04:05 UTC.
        {"apple-code-signing-x86_64",
         {0, std::nullopt, 662785445.0, "Apple Code Signing Certification Authority"}},
        // No common name: the organization stands in.
        {"no-common-name-x86_64", {0x10000, "ABCDE12345", std::nullopt, "Example Maker"}},
        // ld64.lld's own ad-hoc signature: a CodeDirectory without CMS.
        {"adhoc-arm64", {0x20002, std::nullopt, std::nullopt, std::nullopt}},
        {"unsigned-x86_64", {}},
    };
    for (const auto& c : cases) {
        const std::string path = std::string("/") + c.fixture;
        tree.copyFixture(std::string("signatures/") + c.fixture, path);
        const auto info = CodeSignature::read(path, tree.fs());
        EXPECT_EQ(info, c.expected) << c.fixture << ": " << describe(info);
    }
}

TEST_F(CodeSignatureTest, FilesThatAreNotProgramsOrCannotBeRead) {
    EXPECT_EQ(readBytes("#!/bin/sh\necho hello\n"), SigningInfo{});
    EXPECT_EQ(readBytes(""), SigningInfo{});
    EXPECT_EQ(readBytes(le32(0xFEEDFACF)), SigningInfo{});  // shorter than any header
    // A Java class file starts with the universal magic and a large "slice count".
    EXPECT_EQ(readBytes(be32(0xCAFEBABE) + be32(0x0000003D) + std::string(64, '\0')), SigningInfo{});

    EXPECT_EQ(CodeSignature::read("/missing", tree.fs()), std::nullopt);
    tree.folder("/folder");
    EXPECT_EQ(CodeSignature::read("/folder", tree.fs()), std::nullopt);
    tree.fifo("/fifo");  // must not block waiting for a writer
    EXPECT_EQ(CodeSignature::read("/fifo", tree.fs()), std::nullopt);
}

// The SuperBlob of the thin Developer ID fixture and everything after it (the signature's padding).
std::string developerSignature() {
    const std::string bytes = test::fixtureBytes("signatures/developer-id-arm64");
    return bytes.substr(bytes.find("\xFA\xDE\x0C\xC0"));
}

TEST_F(CodeSignatureTest, ReadsBigEndian32BitFiles) {
    const std::string signature = developerSignature();
    // A PowerPC executable: 28-byte header, one LC_CODE_SIGNATURE command, the signature at 64.
    const std::string file = be32(0xFEEDFACE) + be32(18) + be32(0) + be32(2) + be32(1) + be32(16) + be32(0) +
                             be32(0x1D) + be32(16) + be32(64) + be32(std::uint32_t(signature.size())) +
                             std::string(20, '\0') + signature;
    EXPECT_EQ(readBytes(file), developerID(732198896.25));
}

struct FatSlice {
    std::uint32_t cpu, sub;
    std::string bytes;
};

// A universal file with each slice at the next multiple of 16 KiB.
std::string universal(const std::vector<FatSlice>& slices, bool wide) {
    std::string header = be32(wide ? 0xCAFEBABF : 0xCAFEBABE) + be32(std::uint32_t(slices.size())), body;
    std::uint64_t offset = 0x4000;
    for (const auto& s : slices) {
        header += be32(s.cpu) + be32(s.sub);
        header += wide ? be64(offset) + be64(s.bytes.size()) + be32(14) + be32(0)
                       : be32(std::uint32_t(offset)) + be32(std::uint32_t(s.bytes.size())) + be32(14);
        body.resize(offset - 0x4000, '\0');
        body += s.bytes;
        offset += (s.bytes.size() + 0x3FFF) / 0x4000 * 0x4000;
    }
    header.resize(0x4000, '\0');
    return header + body;
}

TEST_F(CodeSignatureTest, ChoosesTheArmSliceElseTheFirst) {
    const FatSlice store{test::kCpuX86_64, 3, test::fixtureBytes("signatures/app-store-x86_64")};
    const FatSlice plain{test::kCpuX86_64, 3, test::fixtureBytes("signatures/unsigned-x86_64")};
    const std::string developer = test::fixtureBytes("signatures/developer-id-arm64");
    const SigningInfo storeInfo{0, "FGHIJ67890", std::nullopt, "Apple Mac OS Application Signing"};
    struct Case {
        const char* name;
        std::string file;
        SigningInfo expected;
    } cases[] = {
        {"arm64 second", universal({plain, {test::kCpuArm64, 0, developer}}, false),
         developerID(732198896.25)},
        {"arm64e second, 64-bit header", universal({store, {test::kCpuArm64, 0x80000002, developer}}, true),
         developerID(732198896.25)},
        {"first arm slice of two",
         universal({store, {test::kCpuArm64, 0, developer}, {test::kCpuArm64, 2, plain.bytes}}, false),
         developerID(732198896.25)},
        {"no arm slice", universal({store, plain}, false), storeInfo},
        {"no arm slice, unsigned first", universal({plain, store}, true), {}},
    };
    for (const auto& c : cases) {
        const auto info = readBytes(c.file);
        EXPECT_EQ(info, c.expected) << c.name << ": " << describe(info);
    }
}

TEST_F(CodeSignatureTest, EveryTruncationIsMalformed) {
    for (const char* fixture : {"signatures/developer-id-arm64", "signatures/developer-id-universal"}) {
        const std::string bytes = test::fixtureBytes(fixture);
        for (std::size_t n = 0; n < bytes.size(); n += n < 64 ? 1 : 61) {
            const auto info = readBytes(bytes.substr(0, n));
            // Fewer than 8 bytes cannot be a program file; any longer cut leaves a range pointing past the
            // end.
            const std::optional<SigningInfo> expected = n < 8 ? std::optional(SigningInfo{}) : std::nullopt;
            EXPECT_EQ(info, expected) << fixture << " cut at " << n << ": " << describe(info);
        }
    }
}

// A program file whose signature gives no reading says why: the file could not be read, it is cut short,
// or its signature is damaged.
TEST_F(CodeSignatureTest, EachFileWithoutAReadingSaysWhy) {
    const std::string good = test::fixtureBytes("signatures/developer-id-arm64");
    const std::size_t superBlob = good.find("\xFA\xDE\x0C\xC0");
    ASSERT_NE(superBlob, std::string::npos);
    std::string badMagic = good;
    badMagic.replace(superBlob, 4, be32(0xFADE0CC1));
    tree.folder("/folder");
    tree.fifo("/fifo");
    const test::SaysWhyCase cases[] = {
        {"a signed program", good, "/p", std::nullopt},
        {"a script, which carries no signature", "#!/bin/sh\n", "/p", std::nullopt},
        {"missing", std::nullopt, "/missing", ReadFailure::couldNotRead},
        {"a folder", std::nullopt, "/folder", ReadFailure::couldNotRead},
        {"a FIFO", std::nullopt, "/fifo", ReadFailure::couldNotRead},
        {"cut in its load commands", good.substr(0, 40), "/p", ReadFailure::cutShort},
        {"cut in its signature", good.substr(0, superBlob + 100), "/p", ReadFailure::cutShort},
        {"a SuperBlob with the wrong magic", badMagic, "/p", ReadFailure::damaged},
    };
    test::expectEachSaysWhy(
        tree, cases, 0755, [&](const char* path) { return CodeSignature::examine(path, tree.fs()); },
        [&](const char* path) { return CodeSignature::read(path, tree.fs()); });
}

// Where the pieces of the thin Developer ID fixture lie, found by their byte patterns.
struct Layout {
    std::string bytes = test::fixtureBytes("signatures/developer-id-arm64");
    std::size_t command = bytes.find(le32(0x1D) + le32(16));
    std::size_t superBlob = bytes.find("\xFA\xDE\x0C\xC0");
    std::size_t codeDirectory = bytes.find("\xFA\xDE\x0C\x02");
    std::size_t cms = bytes.find("\xFA\xDE\x0B\x01");
    // The leaf's serial number, last met in the signer identifier after the certificates.
    std::size_t signerSerial = bytes.rfind("\x1E\xAF\x00\x01", std::string::npos, 4);
    // The first id-smime-ct-TSTInfo after the timestamp attribute: the token's content type.
    std::size_t tstInfoType = bytes.find("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x01\x04",
                                         bytes.find("\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x02\x0E"));
};

TEST_F(CodeSignatureTest, DamagedSignatures) {
    const Layout at;
    ASSERT_NE(at.command, std::string::npos);
    ASSERT_LT(at.command, 4096u);
    ASSERT_NE(at.cms, std::string::npos);
    ASSERT_NE(at.signerSerial, std::string::npos);
    ASSERT_NE(at.tstInfoType, std::string::npos);
    ASSERT_GT(at.signerSerial, at.cms);

    using Edit = std::function<void(std::string&)>;
    auto putLE = [](std::size_t offset, std::uint32_t v) -> Edit {
        return [=](std::string& s) { s.replace(offset, 4, le32(v)); };
    };
    auto putBE = [](std::size_t offset, std::uint32_t v) -> Edit {
        return [=](std::string& s) { s.replace(offset, 4, be32(v)); };
    };
    auto putByte = [](std::size_t offset, char v) -> Edit { return [=](std::string& s) { s[offset] = v; }; };
    const std::optional<SigningInfo> none;
    const SigningInfo codeDirectoryOnly{0x10000, "ABCDE12345", std::nullopt, std::nullopt};

    struct Case {
        const char* name;
        Edit edit;
        std::optional<SigningInfo> expected;
    } cases[] = {
        {"signature size past the end", putLE(at.command + 12, 0xFFFFFFF0), none},
        {"signature offset past the end", putLE(at.command + 8, 0xFFFFFFFF), none},
        {"signature command too short", putLE(at.command + 4, 8), none},
        {"load commands larger than the file", putLE(20, 0xFFFFFFFF), none},
        {"load command of size zero", putLE(36, 0), none},
        {"load command running past their area", putLE(36, 0x10000), none},
        {"no load commands", putLE(16, 0), SigningInfo{}},
        {"wrong SuperBlob magic", putBE(at.superBlob, 0xFADE0CC1), none},
        {"SuperBlob count 0xFFFFFFFF", putBE(at.superBlob + 8, 0xFFFFFFFF), none},
        {"SuperBlob length past the signature", putBE(at.superBlob + 4, 0x7FFFFFFF), none},
        {"SuperBlob length shorter than its index", putBE(at.superBlob + 4, 20), none},
        {"blob offset past the SuperBlob", putBE(at.superBlob + 16, 0xFFFFFFF8), none},
        {"no CodeDirectory in the index", putBE(at.superBlob + 12, 7), none},
        {"CodeDirectory slot pointing at the CMS blob",
         putBE(at.superBlob + 16, std::uint32_t(at.cms - at.superBlob)), none},
        {"CodeDirectory length past the SuperBlob", putBE(at.codeDirectory + 4, 0xFFFFFFFF), none},
        {"CodeDirectory too short for its flags", putBE(at.codeDirectory + 4, 12), none},
        {"team offset past the CodeDirectory", putBE(at.codeDirectory + 48, 0xFFFFFF00), none},
        {"team text not UTF-8", putByte(at.codeDirectory + 88 + 24, '\xFF'),
         SigningInfo{0x10000, std::nullopt, 732198896.25, kDeveloperName}},
        {"CMS length past the SuperBlob", putBE(at.cms + 4, 0xFFFFFFFF), none},
        {"CMS length below its header", putBE(at.cms + 4, 4), none},
        {"garbage CMS", [&](std::string& s) { s.replace(at.cms + 8, 64, std::string(64, '\xFF')); }, none},
        {"index without the CMS blob", putBE(at.superBlob + 8, 2), codeDirectoryOnly},
        {"empty CMS wrapper", putBE(at.cms + 4, 8), codeDirectoryOnly},
        {"signer's certificate not in the set", putByte(at.signerSerial + 3, '\x09'),
         SigningInfo{0x10000, "ABCDE12345", 732198896.25, std::nullopt}},
        {"timestamp token that holds no TSTInfo", putByte(at.tstInfoType + 10, '\x05'),
         SigningInfo{0x10000, "ABCDE12345", std::nullopt, kDeveloperName}},
    };
    for (const auto& c : cases) {
        std::string bytes = at.bytes;
        c.edit(bytes);
        const auto info = readBytes(bytes);
        EXPECT_EQ(info, c.expected) << c.name << ": " << describe(info);
        EXPECT_EQ(ERR_peek_error(), 0u) << c.name << " left an OpenSSL error behind";
    }
}

// A DER element written again as BER the way Mac signatures come: every constructed element outside the
// certificates with an indefinite length, and (with `pieces`) every longer OCTET STRING cut into pieces.
// `level` counts the levels below the nearest ContentInfo of signed data.
std::string asBer(const ber::Element& e, bool pieces, int level = -1) {
    auto tagOf = [](const ber::Element& x) {
        return std::string(1, static_cast<char>(x.whole[0] | 0x20));  // single-byte tags only
    };
    if (e.isUniversal(ber::kOctetString, false) && pieces && e.contents.size() > 16) {
        std::string out = tagOf(e) + "\x80";
        for (std::size_t at = 0; at < e.contents.size(); at += 16) {
            const auto piece = e.contents.substr(at, 16);
            out += "\x04" + std::string(1, static_cast<char>(piece.size())) + std::string(piece);
        }
        return out + std::string(2, '\0');
    }
    if (!e.constructed) return std::string(e.whole);
    ber::Children peek(e);
    const auto firstChild = peek.next();
    if (e.isUniversal(ber::kSequence, true) && firstChild &&
        firstChild->contents == ber::oid({1, 2, 840, 113549, 1, 7, 2}))
        level = 0;
    // The certificate set (ContentInfo, [0], SignedData, [0]) keeps its certificates in DER.
    const bool certificates = level == 3 && e.tagClass == ber::Class::context && e.number == 0;
    std::string out = tagOf(e) + "\x80";
    ber::Children children(e);
    while (auto child = children.next())
        out += certificates ? std::string(child->whole) : asBer(*child, pieces, level < 0 ? -1 : level + 1);
    EXPECT_FALSE(children.failed());
    return out + std::string(2, '\0');
}

// Mac signatures carry their CMS in BER with indefinite lengths (and may cut octet strings into pieces): the
// same signature reads the same.
TEST_F(CodeSignatureTest, ReadsSignaturesInBer) {
    const Layout at;
    ASSERT_NE(at.cms, std::string::npos);
    auto be32At = [&](std::size_t offset) { return *Bytes(at.bytes).be32(offset); };
    const std::uint32_t cmsLength = be32At(at.cms + 4);
    ASSERT_EQ(at.cms + cmsLength, at.superBlob + be32At(at.superBlob + 4));
    const std::string der = at.bytes.substr(at.cms + 8, cmsLength - 8);
    const auto top = ber::first(der);
    ASSERT_TRUE(top);
    for (bool pieces : {false, true}) {
        const std::string encoded = asBer(*top, pieces);
        ASSERT_NE(encoded, der);
        // The CMS blob is the SuperBlob's last: the file is cut there and the longer blob put in its place.
        std::string bytes =
            at.bytes.substr(0, at.cms) + be32(0xFADE0B01) + be32(std::uint32_t(8 + encoded.size())) + encoded;
        const std::uint32_t superBlobLength = std::uint32_t(bytes.size() - at.superBlob);
        bytes.replace(at.superBlob + 4, 4, be32(superBlobLength));
        bytes.replace(at.command + 12, 4, le32(superBlobLength));
        EXPECT_EQ(readBytes(bytes), developerID(732198896.25)) << (pieces ? "in pieces" : "whole");
    }
}

TEST_F(CodeSignatureTest, DamagedUniversalHeaders) {
    const std::string good = test::fixtureBytes("signatures/developer-id-universal");
    const std::size_t armEntry = 8 + 20;
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        std::optional<SigningInfo> expected;
    } cases[] = {
        {"slice offset past the end", armEntry + 8, 0xFFFFF000, std::nullopt},
        {"slice size past the end", armEntry + 12, 0xFFFFFFFF, std::nullopt},
        {"slice that is not a Mach-O file", armEntry + 8, 0, std::nullopt},
        {"slice count 0xFFFFFFFF", 4, 0xFFFFFFFF, SigningInfo{}},
        {"slice count 0", 4, 0, SigningInfo{}},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        bytes.replace(c.offset, 4, be32(c.value));
        const auto info = readBytes(bytes);
        EXPECT_EQ(info, c.expected) << c.name << ": " << describe(info);
    }
}

}  // namespace

}  // namespace ostrelle
