/*
 * Tests a signed list from arrival to display: its verification, its pair of files on disk, the
 * update check that downloads it, and the line that tells which list is in use. Test documents are
 * signed with a test key, and verification runs signature first, then header, then content. The
 * store writes the signature before the list and verifies the pair again on loading, which is why
 * several tests break the pair halfway and expect the shipped list back. Update tests share one
 * fixture holding a temporary folder, a store, a fake web host and a fetcher whose states are
 * saved between checks. The last store tests fork real processes to show how the lock keeps two
 * programs apart.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/LiveList.h"
#include "support/ListSigning.h"
#include "support/LocalServer.h"
#include "support/ScopedEnv.h"
#include "support/TempTree.h"

namespace ostrelle {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// ListRejection. Inside the unnamed namespace below, that lookup would miss it and a failed
// comparison would print raw bytes.
void PrintTo(const ListRejection& r, std::ostream* os) {
    *os << rawValue(r.reason) << "(schema " << (r.foundSchema ? std::to_string(*r.foundSchema) : "none")
        << ", minApp \"" << r.minApp << "\", serial " << r.serial << ")";
}

namespace {

namespace fsys = std::filesystem;
using test::liveDocument;
using test::LocalServer;
using test::TempTree;
using test::testSignature;
using test::testVerifier;

// The shipped list's serial: stored lists must be newer than it.
std::int64_t shippedSerial() {
    // Tests add small offsets to this number instead of writing fixed serials, so they still hold
    // when the shipped list gets a higher one.
    return Known::bundled().edition();
}

// Gives no value when the list was accepted. Comparing the result with an expected rejection
// therefore fails cleanly on an accepted list, where std::get would throw.
std::optional<ListRejection> rejection(const std::variant<LiveKnown, ListRejection>& result) {
    if (auto* r = std::get_if<ListRejection>(&result)) return *r;
    return std::nullopt;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty expected
// bytes also proves that the file exists.
std::string readAll(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using test::ScopedEnv;

// ---- Verification: the signature --------------------------------------------------------------------------

TEST(ListVerifierSignature, SignatureFileCases) {
    const std::string list = liveDocument(7).dump(2);
    const std::string signature = testSignature(list);
    // An Ed25519 signature has 64 bytes. Base64 turns 63 of them into 84 characters and the last
    // one into two characters and two padding signs, 88 in all. The cuts at 44 and 86 below rely
    // on this.
    ASSERT_EQ(signature.size(), 88u);
    ASSERT_TRUE(signature.ends_with("=="));

    // Blanks around the signature are dropped, but inside it nothing is tolerated. The break at 44
    // falls between two groups of four characters, so the line break itself is what gets refused.
    // The signature covers the bytes of the list and not its meaning: one added space leaves the
    // JSON equal and still breaks it.
    struct Case {
        const char* name;
        std::string json;
        std::string signature;
        bool accepted;
    } cases[] = {
        {"as made", list, signature, true},
        {"ends in a newline", list, signature + "\n", true},
        {"surrounded by blanks and CRLF", list, "  \t" + signature + "\r\n", true},
        {"broken across lines", list, signature.substr(0, 44) + "\n" + signature.substr(44), false},
        {"without its padding", list, signature.substr(0, 86), false},
        {"with the URL-safe alphabet", list, std::string(signature).replace(3, 1, "-"), false},
        {"with padding inside", list, "AA==" + signature, false},
        {"empty", list, "", false},
        {"not text", list, "\xff\xfe\x01", false},
        {"of another list", list, testSignature(liveDocument(8).dump(2)), false},
        {"list changed by one byte, same JSON", list + " ", signature, false},
        {"list changed inside a value", std::string(list).replace(list.find("Writer"), 1, "w"), signature,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serial 7 is above the 1 in use and the application meets the list's minimum of 1.0, so
        // the header rules pass and the signature alone decides each case.
        auto result = testVerifier().verify(c.json, c.signature, 1, "1.0");
        if (c.accepted)
            EXPECT_TRUE(std::holds_alternative<LiveKnown>(result))
                << ::testing::PrintToString(rejection(result));
        else
            EXPECT_EQ(rejection(result), ListRejection::signature());
    }
}

TEST(ListVerifierSignature, KeysThatCannotVerify) {
    const std::string list = liveDocument(7).dump();
    const std::string signature = testSignature(list);

    // The first argument is a key given directly, the second the text of the built-in key. With
    // neither usable the verifier can still be built, but it has no key and refuses a well-signed
    // list as it would a bad signature.
    ListVerifier keyless(std::nullopt, "not a key");
    EXPECT_FALSE(keyless.key());
    EXPECT_EQ(rejection(keyless.verify(list, signature, 1, "1.0")), ListRejection::signature());

    ListVerifier::PublicKey other = test::testPublicKey();
    // One flipped bit is enough for another key. Whether or not the changed bytes still name a
    // point on the curve, the caller sees the same signature rejection.
    other[0] ^= 1;
    EXPECT_EQ(rejection(ListVerifier(other).verify(list, signature, 1, "1.0")), ListRejection::signature());

    // The built-in key is the production signer's, not the test key.
    EXPECT_EQ(rejection(ListVerifier().verify(list, signature, 1, "1.0")), ListRejection::signature());
}

TEST(ListVerifierSignature, KeysOfSmallOrderAreRefused) {
    // The points of small order: y = 0, 1, p - 1, the two of order 8, and the non-canonical p and p + 1,
    // each with the sign bit clear and set.
    const char* smallOrder[] = {
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
        "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
        "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=", "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU=",
        "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o=",
        "7P///////////////////////////////////////38=", "7P////////////////////////////////////////8=",
        "7f///////////////////////////////////////38=", "7f////////////////////////////////////////8=",
        "7v///////////////////////////////////////38=", "7v////////////////////////////////////////8=",
    };
    for (const char* text : smallOrder) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ListVerifier::decodeKey(text));
        // Goes through the constructor as well as decodeKey, so a built-in key of this kind leaves
        // the verifier without a key, as unreadable text does.
        EXPECT_FALSE(ListVerifier(std::nullopt, text).key()) << "a built-in key of small order is no key";
    }
    // The counterpart: an ordinary key must pass, or a check that refused everything would satisfy
    // the loop above.
    EXPECT_FALSE(ListVerifier::hasSmallOrder(test::testPublicKey()));

    // With the identity as the key, R = identity and S = 0 sign every message: OpenSSL alone accepts it.
    ListVerifier::PublicKey identity{};
    // Points are encoded with y in little-endian order, so y = 1, the identity, is a first byte of
    // 1 followed by zeros.
    identity[0] = 1;
    std::array<unsigned char, 64> forged{};
    // The first 32 bytes are R and the last 32 are S. Verification asks whether S·B equals R +
    // h·A. With S = 0 and both R and A the identity, each side is the identity whatever the hash h
    // of the message is.
    forged[0] = 1;
    const std::string list = liveDocument(7).dump();
    // Shows that the curve arithmetic really accepts this signature. Without it, the refusal below
    // might come from a badly built forgery instead of the verifier's own test for small order.
    ASSERT_TRUE(test::openSslAccepts(identity, list, forged));
    const std::string forgedText =
        "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==";
    // The key is handed over as bytes here and never passes decodeKey, so the test for small order
    // has to cover this way in too.
    EXPECT_EQ(rejection(ListVerifier(identity).verify(list, forgedText, 1, "1.0")),
              ListRejection::signature());
}

TEST(ListVerifierSignature, KeyText) {
    // A key of 32 bytes makes 44 characters of base64: ten full groups for 30 bytes and one group
    // with a single padding sign for the last two.
    EXPECT_EQ(ListVerifier::productionKey.size(), 44u);
    ASSERT_TRUE(ListVerifier::decodeKey(ListVerifier::productionKey));
    EXPECT_EQ(ListVerifier().key(), ListVerifier::decodeKey(ListVerifier::productionKey));
    EXPECT_NE(ListVerifier().key(), test::testPublicKey());

    // RFC 8032, first test vector.
    EXPECT_EQ(ListVerifier::decodeKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"),
              test::testPublicKey());
    // In turn: no text, a key without its padding, valid base64 that is far too short, and 44
    // characters without padding, which hold 33 bytes. The length has to be checked after
    // decoding, since the last one has the right number of characters. A trailing newline, as in
    // the check above, is accepted.
    for (const char* bad : {"", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo", "AAAA",
                            "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURoA"})
        EXPECT_FALSE(ListVerifier::decodeKey(bad)) << bad;
}

// ---- Verification: the header, in its order ---------------------------------------------------------------

TEST(ListVerifierHeader, FirstFailingRuleDecides) {
    using Change = std::function<void(Json&)>;
    // The rules run schema, then minApp, then serial, and the first one broken is reported: schema
    // 2 with serial 1 gives schema(2), and minApp 2 with serial 1 gives needsApp. A missing field
    // falls back to a value that fails its own rule, such as serial 0, while a field of the wrong
    // type makes the list unreadable. A minApp that is no version, like 1.2b, is not met even by
    // application 9.0.
    struct Case {
        const char* name;
        Change change;
        std::string appVersion;
        ListRejection expected;
    } cases[] = {
        {"no schema", [](Json& d) { d.erase("schema"); }, "1.0", ListRejection::schema(std::nullopt)},
        {"null schema", [](Json& d) { d["schema"] = nullptr; }, "1.0", ListRejection::schema(std::nullopt)},
        {"schema 2", [](Json& d) { d["schema"] = 2; }, "1.0", ListRejection::schema(2)},
        {"schema 2 and an old serial", [](Json& d) { d["schema"] = 2, d["serial"] = 1; }, "1.0",
         ListRejection::schema(2)},
        {"schema as text", [](Json& d) { d["schema"] = "1"; }, "1.0", ListRejection::unreadable()},
        {"schema as a fraction", [](Json& d) { d["schema"] = 1.0; }, "1.0", ListRejection::unreadable()},
        {"no minApp", [](Json& d) { d.erase("minApp"); }, "1.0", ListRejection::needsApp("")},
        {"minApp above the app", [](Json& d) { d["minApp"] = "1.2"; }, "1.1.9",
         ListRejection::needsApp("1.2")},
        {"minApp with letters", [](Json& d) { d["minApp"] = "1.2b"; }, "9.0",
         ListRejection::needsApp("1.2b")},
        {"minApp above and an old serial", [](Json& d) { d["minApp"] = "2", d["serial"] = 1; }, "1.0",
         ListRejection::needsApp("2")},
        {"minApp as a number", [](Json& d) { d["minApp"] = 1; }, "1.0", ListRejection::unreadable()},
        {"no serial", [](Json& d) { d.erase("serial"); }, "1.0", ListRejection::notNewer(0)},
        {"serial of the list in use", [](Json& d) { d["serial"] = 5; }, "1.0", ListRejection::notNewer(5)},
        {"lower serial", [](Json& d) { d["serial"] = 3; }, "1.0", ListRejection::notNewer(3)},
        {"serial as text", [](Json& d) { d["serial"] = "9"; }, "1.0", ListRejection::unreadable()},
        {"serial beyond 64 bits", [](Json& d) { d["serial"] = 18446744073709551615ULL; }, "1.0",
         ListRejection::unreadable()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serial 6 against 5 in use passes unchanged, so the rejection comes from the change made
        // to this fresh copy.
        Json doc = liveDocument(6);
        c.change(doc);
        const std::string list = doc.dump();
        // Signed after the change. A signature made earlier would fail first, and the header would
        // never be looked at.
        EXPECT_EQ(rejection(testVerifier().verify(list, testSignature(list), 5, c.appVersion)), c.expected);
    }
    // A correct signature does not make the text a list. Broken JSON, JSON that is not an object
    // and a trailing comma end up as unreadable.
    for (const char* text : {"{", "[1, 2]", "\"list\"", "{\"schema\": 1,}"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rejection(testVerifier().verify(text, testSignature(text), 5, "1.0")),
                  ListRejection::unreadable());
    }
}

TEST(ListVerifierHeader, VersionComparison) {
    // Parts are compared as numbers, so 1.10 is above 1.2, and missing parts count as zero, so 1.2
    // equals 1.2.0. Text that does not parse on either side gives false, which keeps an unclear
    // version from meeting a minimum. That includes an empty part, a negative part, and
    // 99999999999999999999, which is too large for 64 bits. Outer blanks and a leading plus are
    // accepted.
    struct Case {
        const char* version;
        const char* minimum;
        bool atLeast;
    } cases[] = {
        {"1.2", "1.2", true},    {"1.2.0", "1.2", true},  {"1.2", "1.2.0", true},
        {"1.10", "1.2", true},   {"1.1.9", "1.2", false}, {"2", "1.99.99", true},
        {" 1.2\t", "1.2", true}, {"1.2", "1.2b", false},  {"1.2b", "1.0", false},
        {"", "0", false},        {"1..2", "1", false},    {"1.", "1", false},
        {"+1.2", "1.2", true},   {"1.-1", "1", false},    {"99999999999999999999", "1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListVerifier::version(c.version, c.minimum), c.atLeast) << c.version << " vs " << c.minimum;
}

// ---- Verification: the whole list and its acceptance rules ------------------------------------------------

TEST(ListVerifierAcceptance, AcceptedListIsReadWhole) {
    const std::string list = liveDocument(9).dump();
    // Serial 9 passes over 8, and 1.0.1 meets the list's minApp of 1.0, so the result holds the
    // parsed list whose fields are compared one by one below.
    auto result = testVerifier().verify(list, testSignature(list), 8, "1.0.1");
    ASSERT_TRUE(std::holds_alternative<LiveKnown>(result));
    const LiveKnown& live = std::get<LiveKnown>(result);
    EXPECT_EQ(live.schema, 1);
    EXPECT_EQ(live.serial, 9);
    EXPECT_EQ(live.minApp, "1.0");
    // The publication time stays the text of the list. Turning it into a date is left to the list
    // line, tested at the end.
    EXPECT_EQ(live.published, "2026-11-01T10:00:00Z");
    EXPECT_EQ(live.appleLine, "Rosetta goes away after macOS 27.");
    ASSERT_EQ(live.sources.size(), 2u);
    EXPECT_EQ(live.sources[1].quote, "second quote");
    EXPECT_EQ(live.sdkYears.at("27"), 2026);
    ASSERT_EQ(live.vendors.size(), 1u);
    EXPECT_EQ(live.vendors[0].match.bundleIdPrefix, std::vector<std::string>{"com.acme."});
    ASSERT_EQ(live.apps.size(), 1u);
    EXPECT_EQ(live.apps[0].nativeSince, "5.1");
}

TEST(ListVerifierAcceptance, RulesOfContent) {
    using Change = std::function<void(Json&)>;
    struct Case {
        const char* name;
        Change change;
        bool accepted;
    } cases[] = {
        {"Apple line of spaces", [](Json& d) { d["appleLine"] = "  \t "; }, false},
        {"Apple line of Unicode blanks", [](Json& d) { d["appleLine"] = "\u00a0\u2028\n"; }, false},
        {"second quoted source missing", [](Json& d) { d["sources"].erase(1); }, false},
        {"quoted source without words", [](Json& d) { d["sources"][0]["quote"] = ""; }, false},
        {"quoted source over http", [](Json& d) { d["sources"][1]["url"] = "http://developer.example/2"; },
         false},
        {"quoted source repeated, one good",
         [](Json& d) {
             // The spoilt copy goes in front of the good entry. A reader that stopped at the first
             // source with a matching address would refuse the list, while the rule is met as long
             // as one entry is good.
             Json bad = d["sources"][0];
             bad["quote"] = "";
             d["sources"].insert(d["sources"].begin(), bad);
         },
         true},
        {"maker page over http", [](Json& d) { d["vendors"][0]["page"] = "http://acme.example/"; }, false},
        {"maker source over http", [](Json& d) { d["vendors"][0]["source"] = "ftp://acme.example/"; }, false},
        {"maker without id", [](Json& d) { d["vendors"][0]["id"] = ""; }, false},
        {"app without bundle id", [](Json& d) { d["apps"][0]["bundleId"] = ""; }, false},
        {"app source over http", [](Json& d) { d["apps"][0]["source"] = "http://acme.example/w"; }, false},
        {"app page over http", [](Json& d) { d["apps"][0]["page"] = "HTTPS://acme.example/w"; }, false},
        {"app without page", [](Json& d) { d["apps"][0].erase("page"); }, true},
        {"no makers and no apps", [](Json& d) { d["vendors"] = Json::array(), d["apps"] = Json::array(); },
         true},
        {"unknown key",
         [](Json& d) {
             d["futureSection"] = {1, 2};
         },
         true},
        {"published missing", [](Json& d) { d.erase("published"); }, false},
        {"sdk year as text", [](Json& d) { d["sdkYears"]["11"] = "2020"; }, false},
        {"maker without kinds", [](Json& d) { d["vendors"][0].erase("kinds"); }, false},
        {"sources not a list", [](Json& d) { d["sources"] = Json::object(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json doc = liveDocument(6);
        c.change(doc);
        const std::string list = doc.dump();
        auto result = testVerifier().verify(list, testSignature(list), 5, "1.0");
        if (c.accepted)
            EXPECT_TRUE(std::holds_alternative<LiveKnown>(result))
                << ::testing::PrintToString(rejection(result));
        else
            EXPECT_EQ(rejection(result), ListRejection::unreadable());
    }
}

// ---- The store --------------------------------------------------------------------------------------------

struct SignedList {
    // Both strings are the exact bytes as published, line ends included. Parsing the JSON and
    // writing it again could change them and break the signature.
    std::string json;
    std::string signature;
};

// The newline after the JSON is added before signing and belongs to the signed bytes, while the
// one after the signature is outer blank space the verifier drops. A different Apple line gives
// lists with different bytes, but it must not be blank, or the list is refused as unreadable.
SignedList signedList(std::int64_t serial,
                      const std::string& appleLine = "Rosetta goes away after macOS 27.") {
    Json doc = liveDocument(serial);
    doc["appleLine"] = appleLine;
    std::string json = doc.dump(2) + "\n";
    return {json, testSignature(json) + "\n"};
}

// Directory order is unspecified, hence the sort. Tests compare the full result with the two
// expected names, which also proves that no half-written helper file stays behind. The folder must
// exist, or the iterator throws.
std::vector<std::string> entries(const fsys::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fsys::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ListStoreFiles, SaveMakesTheFolderAndKeepsTheBytes) {
    TempTree tree;
    ListStore store(tree.host("deep/er/Ostrelle"));
    SignedList list = signedList(shippedSerial() + 1);
    // save returns a std::error_code, so false means that both files were written. The same
    // reading applies to the later checks on save.
    ASSERT_FALSE(store.save(list.json, list.signature));
    EXPECT_EQ(readAll(store.directory() / "known.json"), list.json);
    EXPECT_EQ(readAll(store.directory() / "known.sig"), list.signature);
    EXPECT_EQ(entries(store.directory()), (std::vector<std::string>{"known.json", "known.sig"}));

    auto loaded = store.load(testVerifier(), "1.0");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->serial, shippedSerial() + 1);
}

TEST(ListStoreFiles, LoadGivesNothingUnlessThePairStillVerifies) {
    // Loading runs the full verification again with the running application's version, so a pair
    // that was good when saved can be dropped later. The appended space keeps the JSON valid and
    // breaks the signature, and application 0.9 is below the list's minApp of 1.0.
    struct Case {
        const char* name;
        std::function<void(const fsys::path&)> change;
        std::string appVersion;
    } cases[] = {
        {"signature missing", [](const fsys::path& d) { fsys::remove(d / "known.sig"); }, "1.0"},
        {"list missing", [](const fsys::path& d) { fsys::remove(d / "known.json"); }, "1.0"},
        {"list is a folder",
         [](const fsys::path& d) {
             // A folder can be found under the file's name but not read as a list. Loading has to
             // give nothing here instead of throwing.
             fsys::remove(d / "known.json"), fsys::create_directory(d / "known.json");
         },
         "1.0"},
        {"list edited", [](const fsys::path& d) { std::ofstream(d / "known.json", std::ios::app) << " "; },
         "1.0"},
        {"application older than the list wants", [](const fsys::path&) {}, "0.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        ListStore store(tree.host("Ostrelle"));
        SignedList list = signedList(shippedSerial() + 1);
        ASSERT_FALSE(store.save(list.json, list.signature));
        c.change(store.directory());
        EXPECT_FALSE(store.load(testVerifier(), c.appVersion));
    }

    TempTree tree;
    ListStore store(tree.host("Ostrelle"));
    // A list with the shipped serial is saved without complaint, because save does not judge what
    // it is given. Loading then ignores it, since a stored list has to be strictly newer than the
    // shipped one.
    SignedList sameAsShipped = signedList(shippedSerial());
    ASSERT_FALSE(store.save(sameAsShipped.json, sameAsShipped.signature));
    EXPECT_FALSE(store.load(testVerifier(), "1.0"));
}

TEST(ListStoreFiles, SignatureWrittenButListNotLeavesAPairThatDoesNotVerify) {
    TempTree tree;
    ListStore store(tree.host("Ostrelle"));
    SignedList old = signedList(shippedSerial() + 1, "old");
    ASSERT_FALSE(store.save(old.json, old.signature));

    // known.json cannot be replaced: a folder with something in it stands in its way.
    fsys::remove(store.directory() / "known.json");
    fsys::create_directories(store.directory() / "known.json" / "inside");
    SignedList next = signedList(shippedSerial() + 2, "next");
    EXPECT_TRUE(store.save(next.json, next.signature));
    // Shows the order of writing: the signature is already replaced when the list fails. The new
    // signature beside anything but its own list does not verify, so the half-done save is noticed
    // on loading and never passes for a good pair.
    EXPECT_EQ(readAll(store.directory() / "known.sig"), next.signature);
    EXPECT_FALSE(store.load(testVerifier(), "1.0"));
    // The name known.json is the blocking folder here. What matters is that the file prepared for
    // the list was cleaned up after the failure.
    EXPECT_EQ(entries(store.directory()), (std::vector<std::string>{"known.json", "known.sig"}));
}

TEST(ListStoreFiles, FailedSignatureWriteLeavesTheListAlone) {
    TempTree tree;
    ListStore store(tree.host("Ostrelle"));
    SignedList old = signedList(shippedSerial() + 1, "old");
    ASSERT_FALSE(store.save(old.json, old.signature));
    fsys::remove(store.directory() / "known.sig");
    // This time the first of the two writes is blocked, so save stops before it touches the list,
    // and the old bytes must still be there.
    fsys::create_directories(store.directory() / "known.sig" / "inside");

    SignedList next = signedList(shippedSerial() + 2, "next");
    EXPECT_TRUE(store.save(next.json, next.signature));
    EXPECT_EQ(readAll(store.directory() / "known.json"), old.json);
}

TEST(ListStoreFiles, InterruptedWriteLeavesTheOldFiles) {
    // A file-size limit makes the write of the new file fail part-way, as a full disk would.
    struct Case {
        const char* name;
        // The signature file has 89 bytes, 88 characters and a newline. A limit of 40 cuts it
        // short, while 200 lets it through and cuts the list, which 2000 filler characters make
        // far longer. The two assertions on the size below guard this choice.
        rlim_t limit;
        bool signatureReplaced;
    } cases[] = {
        {"signature cut short", 40, false},
        {"list cut short", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        ListStore store(tree.host("Ostrelle"));
        SignedList old = signedList(shippedSerial() + 1, "old");
        ASSERT_FALSE(store.save(old.json, old.signature));
        SignedList next = signedList(shippedSerial() + 2, std::string(2000, 'n'));
        ASSERT_GT(next.signature.size(), 40u);
        ASSERT_LT(next.signature.size(), 200u);

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with EFBIG, which save can then report.
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without special rights.
        small.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Nothing but the save runs under the limit, since it applies to the whole process and
        // would also hit a test report written to a file.
        std::error_code error = store.save(next.json, next.signature);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);

        EXPECT_EQ(error, std::errc::file_too_large);
        // The old list survives in both cases, because new content does not go straight into the
        // existing file. Cut at the list, the save leaves the new signature beside the old list,
        // and loading gives nothing.
        EXPECT_EQ(readAll(store.directory() / "known.json"), old.json);
        EXPECT_EQ(readAll(store.directory() / "known.sig"),
                  c.signatureReplaced ? next.signature : old.signature);
        EXPECT_EQ(entries(store.directory()), (std::vector<std::string>{"known.json", "known.sig"}));
        EXPECT_EQ(store.load(testVerifier(), "1.0").has_value(), !c.signatureReplaced);
    }
}

TEST(ListStoreStates, RoundTripAndEverythingUnreadableIsEmpty) {
    TempTree tree;
    ListStore store(tree.host("Ostrelle"));
    EXPECT_TRUE(store.loadStates().empty());

    SourceState failing;
    failing.failures = 3;
    failing.lastError = "HTTP 503";
    // The fraction checks that times are not rounded to whole seconds. The hash of -1 below does
    // the same for the sign.
    failing.notBefore = 815227200.5;
    SourceState fine;
    fine.etag = "\"v1\"";
    fine.bodyHash = -1;
    fine.lastSuccess = 815220000;
    PoliteFetcher::States states = {{"https://a.example/known.json", failing}, {"https://b.example/", fine}};
    store.saveStates(states);
    EXPECT_EQ(store.loadStates(), states);
    EXPECT_EQ(
        Json::parse(readAll(store.directory() / "fetch.json"))["https://a.example/known.json"]["notBefore"],
        815227200.5);

    // The last text is valid JSON whose states lack fields. One incomplete state empties the whole
    // map instead of being filled with defaults, and the fetcher then starts as if it had asked
    // nothing yet.
    for (const char* bad :
         {"", "{", "[]", R"({"https://a.example/": {"failures": 1}, "https://b.example/": {}})"}) {
        SCOPED_TRACE(bad);
        std::ofstream(store.directory() / "fetch.json", std::ios::trunc) << bad;
        EXPECT_TRUE(store.loadStates().empty());
    }
}

TEST(ListStoreStates, SavingWhereNoFolderCanBeMadeIsQuiet) {
    TempTree tree;
    tree.file("/blocker", "a file where the folder would go");
    ListStore store(tree.host("blocker/Ostrelle"));
    // Fetch states are a convenience, so failing to store them is silent. Storing a list is what
    // the caller asked for, so save reports the same obstacle as an error.
    store.saveStates({{"https://a.example/", SourceState()}});
    EXPECT_TRUE(store.loadStates().empty());
    EXPECT_TRUE(store.save("{}", "x"));
}

TEST(ListStoreStates, StatesWithTextThatIsNotUTF8AreStillStored) {
    TempTree tree;
    ListStore store(tree.host("Ostrelle"));
    SourceState latin;
    // A lone 0xE9 byte is not valid UTF-8, which JSON text requires, yet a server may send it in a
    // header. Only the count of failures is compared afterwards, because the etag need not come
    // back unchanged.
    latin.etag = "caf\xe9";
    latin.failures = 2;
    store.saveStates({{"https://a.example/", latin}});
    auto loaded = store.loadStates();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.begin()->second.failures, 2);
}

TEST(ListStoreFolder, DefaultFollowsXdgDataHome) {
    {
        // The inner block restores the variable before the cases below set it again.
        ScopedEnv data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(ListStore::defaultDirectory(), fsys::path("/srv/data/Ostrelle"));
    }
    ScopedEnv home("HOME", "/home/tester");
    // Unset, empty and relative values all fall back to .local/share under HOME. The cast gives
    // the braced list one element type; a bare nullptr beside string literals would not compile.
    for (const char* data : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        ScopedEnv unset("XDG_DATA_HOME", data);
        EXPECT_EQ(ListStore::defaultDirectory(), fsys::path("/home/tester/.local/share/Ostrelle"));
    }
}

// ---- The update -------------------------------------------------------------------------------------------

// The list's web host as a small server would answer: the list with its etag (304 when it is asked for
// again), the signature when there is one, and a failure when one is set.
class FakeWeb : public HTTPClient {
  public:
    std::string list;
    std::string etag;
    // Without a value the signature address answers 404, as if the list had been published before
    // its signature.
    std::optional<std::string> signature;
    // Stands in for the answer to list requests only; the signature is still served. It stays
    // until reset, and publish does not clear it.
    std::optional<HTTPResponse> failure;

    struct Sent {
        std::string url;
        HeaderFields headers;
    };
    std::vector<Sent> sent;

    // The etag comes from the body, so publishing the same list again keeps it and another list
    // changes it. A test can overwrite the etag or the signature afterwards, but must do so after
    // this call, which sets both.
    void publish(const SignedList& signedList) {
        list = signedList.json;
        etag = "\"" + std::to_string(PoliteFetcher::stableHash(list)) + "\"";
        signature = signedList.signature;
    }

    HTTPResult get(const std::string& url, const HeaderFields& headers) override {
        // Recorded before the address is looked at, so requests that end in an error are counted
        // too.
        sent.push_back({url, headers});
        if (url == ListUpdate::signatureURL) {
            if (signature) return HTTPResponse{200, {}, *signature};
            return HTTPResponse{404, {}, "missing"};
        }
        if (url != ListUpdate::jsonURL) return TransportError{URLError{6, 0}, "unknown host"};
        if (failure) return *failure;
        auto asked = headers.find("If-None-Match");
        // The client has to send back exactly the current etag. After a new list is published, the
        // old one no longer matches and the full body goes out.
        if (asked != headers.end() && asked->second == etag) return HTTPResponse{304, {{"etag", etag}}, ""};
        return HTTPResponse{200, {{"etag", etag}}, list};
    }

    // Walks back from the newest request and skips signature requests, which follow the list's
    // own. It is also false when the list was never asked for, so tests pair it with a count where
    // that matters.
    bool lastListRequestWasConditional() const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->url == ListUpdate::jsonURL) return it->headers.contains("If-None-Match");
        return false;
    }
    std::size_t listRequests() const {
        return static_cast<std::size_t>(std::count_if(
            sent.begin(), sent.end(), [](const Sent& s) { return s.url == ListUpdate::jsonURL; }));
    }
};

// Date counts seconds from 2001-01-01 UTC: 9435 days of 86400 seconds are 815184000, and ten hours
// more make 815220000. The days that follow lie exactly 24 hours apart, enough for an unforced
// check to be due again.
constexpr Date kDay1 = 815220000;  // 2026-11-01T10:00:00Z
constexpr Date kDay2 = kDay1 + 86400;
constexpr Date kDay3 = kDay2 + 86400;

class ListUpdateTest : public ::testing::Test {
  protected:
    // Serial +3 leaves room on both sides: lists published as +5 are newer than the one in use, +1
    // is older and +3 is the same.
    ListUpdateTest() : store(tree.host("Ostrelle")), update("1.0", testVerifier(), store) {
        inUse.serial = shippedSerial() + 3;
    }

    // Gives a list only when a newer one was taken. Unchanged, refused and failed checks all come
    // back empty; tests that need to tell them apart call run instead.
    std::optional<Known> check(Date now, bool force = false) {
        return update.check(inUse, *fetcher, now, force);
    }
    bool stored() const { return fsys::exists(store.directory() / "known.json"); }
    // Throws if the list's address has no recorded state, so call it after a check that reached
    // the web host.
    SourceState state() const { return fetcher->states().at(std::string(ListUpdate::jsonURL)); }

    // Members are built in the order declared here, and each needs those before it: the store its
    // folder, the update its store, the fetcher both the update and the web host.
    TempTree tree;
    ListStore store;
    ListUpdate update;
    std::shared_ptr<FakeWeb> web = std::make_shared<FakeWeb>();
    std::unique_ptr<PoliteFetcher> fetcher = update.fetcher(web);
    Known inUse = Known::bundled();
};

TEST_F(ListUpdateTest, AddressesEndAsPublished) {
    EXPECT_TRUE(ListUpdate::jsonURL.starts_with("https://"));
    EXPECT_TRUE(ListUpdate::jsonURL.ends_with("/main/ostrelle/known.json"));
    EXPECT_EQ(std::string(ListUpdate::jsonURL).replace(ListUpdate::jsonURL.size() - 4, 4, "sig"),
              ListUpdate::signatureURL);
}

TEST_F(ListUpdateTest, NewerListIsStoredAndMergedIntoTheShippedList) {
    SignedList list = signedList(shippedSerial() + 5);
    web->publish(list);
    // Marks the list in use so that anything copied from it would show. The merge must start from
    // the shipped list, or leftovers of an earlier live list would pile up.
    inUse.appleLine = "the line of the list in use";
    inUse.notes.clear();

    auto taken = check(kDay1);
    ASSERT_TRUE(taken);
    const Known& shipped = Known::bundled();
    // Serial 0 stands for the list in use, so the comparison copy passes on its signature and
    // content.
    LiveKnown live = std::get<LiveKnown>(testVerifier().verify(list.json, list.signature, 0, "1.0"));
    EXPECT_EQ(taken->sources, live.sources);
    EXPECT_EQ(taken->appleLine, "Rosetta goes away after macOS 27.");
    EXPECT_EQ(taken->sdkYears, live.sdkYears);
    EXPECT_EQ(taken->vendors, live.vendors);
    EXPECT_EQ(taken->apps, live.apps);
    EXPECT_EQ(taken->serial, shippedSerial() + 5);
    EXPECT_EQ(taken->published, "2026-11-01T10:00:00Z");
    // Everything else is the shipped list's, not the list in use's.
    Known rest = *taken;
    // Puts the shipped values back into the seven merged fields and compares the whole. A field
    // that the merge starts to change without being named here makes the test fail.
    rest.sources = shipped.sources, rest.appleLine = shipped.appleLine, rest.sdkYears = shipped.sdkYears;
    rest.vendors = shipped.vendors, rest.apps = shipped.apps, rest.serial = shipped.serial;
    rest.published = shipped.published;
    EXPECT_EQ(rest, shipped);

    EXPECT_EQ(readAll(store.directory() / "known.json"), list.json);
    EXPECT_EQ(readAll(store.directory() / "known.sig"), list.signature);
    // current reads the stored pair again, so this shows that a restart would give the same list
    // the check returned.
    EXPECT_EQ(update.current(), *taken);
    EXPECT_EQ(store.loadStates().at(std::string(ListUpdate::jsonURL)).etag, web->etag);
}

TEST_F(ListUpdateTest, CurrentIsTheShippedListUnlessTheStoredPairVerifies) {
    EXPECT_EQ(update.current(), Known::bundled());
    SignedList list = signedList(shippedSerial() + 1);
    // Text after the signature's newline is not outer blank space, so the signature no longer
    // decodes. The save itself still succeeds, and the doubt is settled on loading.
    ASSERT_FALSE(store.save(list.json, list.signature + "tampered"));
    EXPECT_EQ(update.current(), Known::bundled());
    ASSERT_FALSE(store.save(list.json, list.signature));
    EXPECT_EQ(update.current().serial, shippedSerial() + 1);
}

TEST_F(ListUpdateTest, SecondUnforcedCheckOnOneDayAsksNothingButStoresTheStates) {
    web->publish(signedList(shippedSerial() + 5));
    auto taken = check(kDay1);
    ASSERT_TRUE(taken);
    inUse = *taken;
    // Removed so that its return proves the states are saved even by a check that sends nothing.
    fsys::remove(store.directory() / "fetch.json");

    EXPECT_FALSE(check(kDay1 + 3600));
    // The two requests are the list and its signature from the first check; an hour later the list
    // is not due.
    EXPECT_EQ(web->sent.size(), 2u);
    EXPECT_EQ(store.loadStates(), fetcher->states());
    EXPECT_FALSE(store.loadStates().empty());
}

TEST_F(ListUpdateTest, ForcedCheckGoesOnDuringAPause) {
    web->failure = HTTPResponse{503, {{"retry-after", "7200"}}, ""};
    EXPECT_FALSE(check(kDay1));
    // The retry-after header of 7200 seconds sets the pause. A check 60 seconds in is held back by
    // it, and only force goes past it. A success then clears the failure count.
    EXPECT_EQ(state().notBefore, kDay1 + 7200);
    EXPECT_EQ(state().lastError, "HTTP 503");
    EXPECT_EQ(store.loadStates().at(std::string(ListUpdate::jsonURL)).failures, 1);

    web->failure.reset();
    web->publish(signedList(shippedSerial() + 5));
    EXPECT_FALSE(check(kDay1 + 60));
    EXPECT_EQ(web->listRequests(), 1u);
    EXPECT_TRUE(check(kDay1 + 60, /*force=*/true));
    EXPECT_EQ(web->listRequests(), 2u);
    EXPECT_EQ(state().failures, 0);
}

TEST_F(ListUpdateTest, UnchangedListGivesNothing) {
    web->publish(signedList(shippedSerial() + 5));
    auto taken = check(kDay1);
    ASSERT_TRUE(taken);
    // Takes the list over as a caller would. Otherwise the stored list would still be newer than
    // the one in use, and a check could rightly hand it out again.
    inUse = *taken;

    // Answered with 304.
    EXPECT_FALSE(check(kDay2));
    EXPECT_TRUE(web->lastListRequestWasConditional());
    // Answered in full with the same body.
    web->etag = "\"another\"";
    EXPECT_FALSE(check(kDay3));
    EXPECT_FALSE(web->sent.back().url == ListUpdate::signatureURL);
}

TEST_F(ListUpdateTest, ListNotNewerIsNotStoredAndKeepsItsValidators) {
    web->publish(signedList(*inUse.serial));
    EXPECT_FALSE(check(kDay1));
    EXPECT_FALSE(stored());
    // A valid list that is merely not newer keeps its etag, so the next day costs a 304 and no
    // full download. Compare the refused lists below, whose etag is dropped.
    EXPECT_EQ(state().etag, web->etag);

    EXPECT_FALSE(check(kDay2));
    EXPECT_TRUE(web->lastListRequestWasConditional());
}

TEST_F(ListUpdateTest, RefusedOrUnstorableListIsForgotten) {
    // If the etag of a refused list were kept, the host would answer 304 from then on, and a
    // corrected signature or a repaired store would go unnoticed until the list itself changed.
    struct Case {
        const char* name;
        std::function<void(FakeWeb&, const fsys::path&)> spoil;
    } cases[] = {
        {"signature of another list",
         [](FakeWeb& web, const fsys::path&) { web.signature = testSignature("another list"); }},
        {"no signature", [](FakeWeb& web, const fsys::path&) { web.signature.reset(); }},
        {"schema 2",
         [](FakeWeb& web, const fsys::path&) {
             // Signed after the schema is changed, so the signature holds and the schema is what
             // gets refused.
             Json doc = liveDocument(shippedSerial() + 5);
             doc["schema"] = 2;
             web.publish({doc.dump(), testSignature(doc.dump())});
         }},
        {"store cannot be written",
         [](FakeWeb&, const fsys::path& folder) {
             // The signature is written first, so a folder in its place stops the save before
             // known.json is made.
             fsys::create_directories(folder / "known.sig" / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, store, host and fetcher, hiding the fixture's members of
        // the same names. Only the list in use is shared.
        TempTree tree;
        ListStore store(tree.host("Ostrelle"));
        ListUpdate update("1.0", testVerifier(), store);
        auto web = std::make_shared<FakeWeb>();
        auto fetcher = update.fetcher(web);
        web->publish(signedList(shippedSerial() + 5));
        c.spoil(*web, store.directory());

        EXPECT_FALSE(update.check(inUse, *fetcher, kDay1, false));
        EXPECT_FALSE(fsys::is_regular_file(store.directory() / "known.json"));
        EXPECT_FALSE(fetcher->states().at(std::string(ListUpdate::jsonURL)).etag);
        EXPECT_FALSE(update.check(inUse, *fetcher, kDay2, false));
        EXPECT_FALSE(web->lastListRequestWasConditional());
    }
}

TEST_F(ListUpdateTest, ShippedListWithoutSerialDownloadsInFullEveryTime) {
    inUse = Known::bundled();
    // Without a serial there is nothing to compare a stored list with, so the second check takes
    // the list again and sends no etag, although the first one stored the pair.
    inUse.serial.reset();
    web->publish(signedList(shippedSerial() + 5));
    EXPECT_TRUE(check(kDay1));
    EXPECT_TRUE(check(kDay2));
    EXPECT_EQ(web->listRequests(), 2u);
    EXPECT_FALSE(web->lastListRequestWasConditional());
}

TEST_F(ListUpdateTest, FetcherStartsWithTheStoredStates) {
    SourceState paused;
    paused.failures = 2;
    paused.notBefore = kDay1 + 100;
    store.saveStates({{std::string(ListUpdate::jsonURL), paused}});
    // A new fetcher is needed because states are read when it is made, and the fixture's was made
    // before these were saved. The stored pause of 100 seconds then holds across the restart, so
    // no request goes out.
    auto restarted = update.fetcher(web);
    EXPECT_EQ(restarted->states(), (PoliteFetcher::States{{std::string(ListUpdate::jsonURL), paused}}));
    EXPECT_EQ(restarted->requests(), 0);
    EXPECT_FALSE(update.check(inUse, *restarted, kDay1, false));
    EXPECT_TRUE(web->sent.empty());
}

// A client that sends the list's addresses to a local server instead.
class LocalListHost : public HTTPClient {
  public:
    // Keeps a reference to the server, which must outlive this client. The server's CA file lets
    // the client accept its certificate.
    explicit LocalListHost(const LocalServer& server)
        : server_(server), client_(5, URLSessionClient::TestSettings{server.caFile(), 10}) {}
    HTTPResult get(const std::string& url, const HeaderFields& headers) override {
        // Only the two published addresses are redirected; another one would go out as it is.
        std::string local = url == ListUpdate::jsonURL        ? server_.https("known.json")
                            : url == ListUpdate::signatureURL ? server_.https("known.sig")
                                                              : url;
        return client_.get(local, headers);
    }

  private:
    const LocalServer& server_;
    URLSessionClient client_;
};

TEST_F(ListUpdateTest, AgainstALocalServer) {
    // A proxy set in the environment could take the requests away from the local server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    LocalServer server;
    SignedList list = signedList(shippedSerial() + 5);
    LocalServer::Route listRoute;
    listRoute.body = list.json;
    listRoute.etag = "\"list-5\"";
    server.route("known.json", listRoute);
    LocalServer::Route signatureRoute;
    signatureRoute.body = list.signature;
    server.route("known.sig", signatureRoute);

    auto fetcher = update.fetcher(std::make_shared<LocalListHost>(server));
    auto taken = update.check(inUse, *fetcher, kDay1, true);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->serial, shippedSerial() + 5);
    EXPECT_EQ(readAll(store.directory() / "known.json"), list.json);

    EXPECT_FALSE(update.check(*taken, *fetcher, kDay2, false));
    auto requests = server.requests();
    // The first check asks for the list and its signature. The second asks for the list alone,
    // with the etag from before, and still moves lastSuccess on, though nothing new was taken.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/known.json");
    EXPECT_EQ(requests[2].headers.at("if-none-match"), "\"list-5\"");
    EXPECT_EQ(store.loadStates().at(std::string(ListUpdate::jsonURL)).lastSuccess, kDay2);
}

TEST_F(ListUpdateTest, EachOutcomeIsTold) {
    using Result = ListCheck::Result;
    // The list in use has serial +3, so +1 counts as rolled back and refused, while +3 itself is
    // merely unchanged. A newer schema and a newer minApp read the same to the user. A server
    // error has its own result but is told as no newer list.
    struct Case {
        const char* name;
        std::function<void(FakeWeb&, const fsys::path&)> publish;
        Result result;
        std::string told;
    } cases[] = {
        {"newer list", [](FakeWeb& web, const fsys::path&) { web.publish(signedList(shippedSerial() + 5)); },
         Result::took, "Took a newer list"},
        {"signed by another key",
         [](FakeWeb& web, const fsys::path&) {
             web.publish(signedList(shippedSerial() + 5));
             // Set after publish, which would otherwise put the matching signature back.
             web.signature = testSignature("another list");
         },
         Result::refused, "Found a new list but refused it (not signed by the project's key)"},
        {"rolled back", [](FakeWeb& web, const fsys::path&) { web.publish(signedList(shippedSerial() + 1)); },
         Result::refused, "Found a new list but refused it (older than the list in use)"},
        {"the list in use again",
         [](FakeWeb& web, const fsys::path&) { web.publish(signedList(shippedSerial() + 3)); },
         Result::unchanged, "No newer list"},
        {"newer schema",
         [](FakeWeb& web, const fsys::path&) {
             Json doc = liveDocument(shippedSerial() + 5);
             doc["schema"] = 2;
             web.publish({doc.dump(), testSignature(doc.dump())});
         },
         Result::refused, "Found a new list but refused it (made for a newer program)"},
        {"newer program",
         [](FakeWeb& web, const fsys::path&) {
             Json doc = liveDocument(shippedSerial() + 5);
             doc["minApp"] = "9.0";
             web.publish({doc.dump(), testSignature(doc.dump())});
         },
         Result::refused, "Found a new list but refused it (made for a newer program)"},
        {"not a list",
         [](FakeWeb& web, const fsys::path&) {
             Json doc = liveDocument(shippedSerial() + 5);
             doc.erase("apps");
             web.publish({doc.dump(), testSignature(doc.dump())});
         },
         Result::refused, "Found a new list but refused it (not a list this program reads)"},
        {"no signature",
         [](FakeWeb& web, const fsys::path&) {
             web.publish(signedList(shippedSerial() + 5));
             web.signature.reset();
         },
         Result::noSignature, "Found a new list but could not download its signature"},
        {"cannot be stored",
         [](FakeWeb& web, const fsys::path& folder) {
             web.publish(signedList(shippedSerial() + 5));
             fsys::create_directories(folder / "known.sig" / "inside");
         },
         Result::notStored, "Found a newer list but could not store it (Is a directory)"},
        {"server error",
         [](FakeWeb& web, const fsys::path&) {
             web.failure = HTTPResponse{500, {}, ""};
         },
         Result::failed, "No newer list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        ListStore store(tree.host("Ostrelle"));
        ListUpdate update("1.0", testVerifier(), store);
        auto web = std::make_shared<FakeWeb>();
        auto fetcher = update.fetcher(web);
        c.publish(*web, store.directory());

        ListCheck check = update.run(inUse, *fetcher, kDay1, false);
        EXPECT_EQ(check.result, c.result);
        EXPECT_EQ(check.told(), c.told);
        EXPECT_EQ(check.list.has_value(), c.result == Result::took);
        // A missing signature and a failed store count as refusals too: a new list was there and
        // was not taken. A server error does not, because no list was seen.
        EXPECT_EQ(check.isRefusal(), c.result == Result::refused || c.result == Result::noSignature ||
                                         c.result == Result::notStored);
    }
}

TEST_F(ListUpdateTest, TornPairIsRepairedByTheNextCheckEvenBeforeItIsDue) {
    SignedList list = signedList(shippedSerial() + 5);
    web->publish(list);
    ASSERT_TRUE(check(kDay1));
    // The signature of another list beside this one, as two programs storing at once left it.
    SignedList other = signedList(shippedSerial() + 6, "other");
    std::ofstream(store.directory() / "known.sig", std::ios::trunc) << other.signature;
    ASSERT_FALSE(store.load(testVerifier(), "1.0"));

    // An hour after a success the list is not due, yet a pair that does not verify makes the check
    // go ahead. The etag is held back, since a 304 would bring no body to repair the pair with.
    // The list in use is still +3, so the repaired +5 counts as newer and is returned.
    auto repaired = check(kDay1 + 3600);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->serial, shippedSerial() + 5);
    EXPECT_FALSE(web->lastListRequestWasConditional()) << "a torn pair makes the download whole";
    EXPECT_EQ(readAll(store.directory() / "known.sig"), list.signature);
    EXPECT_TRUE(store.load(testVerifier(), "1.0"));

    // A repair that is refused is not tried again before the list is due.
    std::ofstream(store.directory() / "known.sig", std::ios::trunc) << other.signature;
    web->signature = testSignature("another list");
    EXPECT_FALSE(check(kDay1 + 3700));
    // Counted after the refused repair, so the check 100 seconds later must leave the number as it
    // is. Without that, a lasting bad signature would mean a full download at each check.
    const std::size_t tried = web->listRequests();
    EXPECT_FALSE(check(kDay1 + 3800));
    EXPECT_EQ(web->listRequests(), tried);
    web->publish(list);

    // A lone list without its signature is torn too, but a failure's pause is still kept.
    fsys::remove(store.directory() / "known.sig");
    web->failure = HTTPResponse{503, {}, ""};
    // Forced, so the request goes out and meets the 503. Ten seconds later the pause from that
    // failure outweighs the torn pair.
    EXPECT_FALSE(check(kDay1 + 7200, true));
    const std::size_t asked = web->listRequests();
    EXPECT_FALSE(check(kDay1 + 7210));
    EXPECT_EQ(web->listRequests(), asked);
}

TEST_F(ListUpdateTest, ACheckTakesWhatAnotherProgramStoredMeanwhile) {
    web->publish(signedList(shippedSerial() + 5));
    // Two programs on one store, each with the fetcher it made at its start.
    auto otherFetcher = update.fetcher(web);
    ASSERT_TRUE(check(kDay1));
    const std::size_t asked = web->sent.size();

    ListCheck other = update.run(inUse, *otherFetcher, kDay1 + 60, false);
    EXPECT_EQ(other.result, ListCheck::Result::took);
    ASSERT_TRUE(other.list);
    EXPECT_EQ(other.list->serial, shippedSerial() + 5);
    EXPECT_EQ(web->sent.size(), asked) << "the other program's attempt is adopted: nothing is due";
    EXPECT_EQ(otherFetcher->states(), fetcher->states());
}

TEST_F(ListUpdateTest, AStoreLockedTooLongSkipsTheCheck) {
    web->publish(signedList(shippedSerial() + 5));
    auto held = store.lock();
    ASSERT_TRUE(held && held->held());
    // A copy with its own short wait. The fixture's update keeps its usual one.
    ListUpdate waiting = update;
    waiting.store.lockWait = 0.2;
    ListCheck check = waiting.run(inUse, *fetcher, kDay1, true);
    EXPECT_EQ(check.result, ListCheck::Result::busy);
    // The lock is held by this very process, so its own id is the one named. The lock therefore
    // also keeps apart two users within one process.
    EXPECT_EQ(check.told(),
              "No newer list (another Ostrelle (process " + std::to_string(::getpid()) + ") was checking)")
        << "the holder is named";
    EXPECT_TRUE(web->sent.empty());
    // A skipped check leaves no trace on disk, since writing the states without the lock could
    // overwrite those of the holder.
    EXPECT_FALSE(fsys::exists(store.directory() / "fetch.json"));

    held.reset();
    EXPECT_EQ(waiting.run(inUse, *fetcher, kDay1, true).result, ListCheck::Result::took);
}

// A link, a FIFO or a device at the lock's path is replaced by a lock file of our own (nothing is made
// through the link, the FIFO is not opened); a folder there is refused with a word, never used or removed.
TEST_F(ListUpdateTest, ALockPathThatIsNotARegularFileIsReplacedOrRefused) {
    fsys::create_directories(store.directory());
    const fsys::path lock = store.directory() / "known.lock";
    for (const char* kind : {"link", "fifo"}) {
        if (std::string(kind) == "link") {
            // The target does not exist. Opening the lock path through the link would create it,
            // which the check after the loop would notice.
            fsys::create_symlink(tree.host("elsewhere"), lock);
        } else {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
        }
        {
            // The inner block lets the lock go before its file is removed for the next kind.
            auto hold = store.lock();
            ASSERT_TRUE(hold) << kind;
            EXPECT_TRUE(hold->held()) << kind;
            // symlink_status looks at the path itself; a plain status would follow a remaining
            // link and judge its target.
            EXPECT_TRUE(fsys::is_regular_file(fsys::symlink_status(lock))) << kind;
        }
        fsys::remove(lock);
    }
    EXPECT_FALSE(fsys::exists(tree.host("elsewhere"))) << "no file is made through the link";

    fsys::create_directories(lock / "kept");
    std::string why;
    EXPECT_FALSE(store.lock(&why));
    EXPECT_EQ(why, lock.string() + " is a folder, not a lock file");
    EXPECT_TRUE(fsys::exists(lock / "kept"));
    // The reason for the failed lock reaches the user unchanged, in brackets after the usual
    // words.
    EXPECT_EQ(update.run(inUse, *fetcher, kDay1, true).told(),
              "No newer list (" + lock.string() + " is a folder, not a lock file)");
}

// A holder that is stopped never lets go: the check says so, naming it, within seconds rather than after the
// whole wait; and a wait that is told to give up ends at once.
TEST_F(ListUpdateTest, AStoppedHolderIsToldWithinSecondsAndAWaitCanBeGivenUp) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        // The child takes the lock, reports through the pipe whether it got it, and then sleeps
        // with the lock held. The parent's read blocks until that byte arrives, so it cannot try
        // the lock too early.
        auto hold = store.lock();
        const char byte = hold && hold->held() ? 1 : 0;
        [[maybe_unused]] auto n = ::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    ListStore waiting = store;
    waiting.lockWait = 1;
    std::string why;
    EXPECT_FALSE(waiting.lock(&why)) << "a running holder is waited for";
    EXPECT_EQ(why, "another Ostrelle (process " + std::to_string(holder) + ") was checking");

    // A stopped process keeps its locks but cannot release them. With a wait of 150 seconds
    // allowed, an answer in under 20 shows that the holder's state is looked at and the wait is
    // cut short.
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);
    waiting.lockWait = 150;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiting.lock(&why));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(why, "process " + std::to_string(holder) +
                       " holds the list's lock and does not answer (it is stopped)");

    ::kill(holder, SIGCONT);
    // Asked during the wait; true ends it with its own reason, although the holder is running
    // again and would otherwise be waited for.
    waiting.giveUp = [] { return true; };
    EXPECT_FALSE(waiting.lock(&why));
    EXPECT_EQ(why, "the program is quitting");
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // The killed child never released the lock itself. It went with the process, so a crash cannot
    // block later checks.
    EXPECT_TRUE(store.lock().value().held()) << "free once the holder is gone";
}

// Two programs storing at once: one is held between putting its signature in place and writing its list
// until the other has tried to check (found the lock held, or else stored). The other waits for the lock, so
// the stored pair always belongs together.
TEST_F(ListUpdateTest, TwoProgramsStoringAtOnceLeaveAMatchingPair) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    LocalServer server;
    auto publish = [&](const SignedList& list) {
        LocalServer::Route listRoute;
        listRoute.body = list.json;
        server.route("known.json", listRoute);
        LocalServer::Route signatureRoute;
        signatureRoute.body = list.signature;
        server.route("known.sig", signatureRoute);
    };
    SignedList first = signedList(shippedSerial() + 5, "first");
    SignedList second = signedList(shippedSerial() + 6, "second");
    publish(first);
    // After the fork the two processes no longer share memory, so the existence of these two files
    // serves as their signals.
    const fsys::path between = tree.host("between-files");
    const fsys::path tried = tree.host("second-tried");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ListStore slow(store.directory());
        // Runs after the signature is in place and before the list is written, and holds the child
        // there until the second program has tried. The loop gives up after 12000 waits of 5 ms,
        // about a minute.
        slow.afterSignature = [&] {
            std::ofstream(between) << "here";
            for (int i = 0; i < 12000 && !fsys::exists(tried); ++i) ::usleep(5 * 1000);
        };
        ListUpdate program("1.0", testVerifier(), slow);
        auto childFetcher = program.fetcher(std::make_shared<LocalListHost>(server));
        auto taken = program.check(Known::bundled(), *childFetcher, kDay1, true);
        ::_exit(taken && taken->serial == shippedSerial() + 5 ? 0 : 1);
    }
    // Once the first program is between its two files, the list on the server moves on and the second
    // program checks.
    bool reached = false;
    // Waits at most 400 times 25 ms, ten seconds, for the child to reach the gap between its
    // files.
    for (int i = 0; i < 400 && !reached; ++i) {
        reached = fsys::exists(between);
        if (!reached) ::usleep(25 * 1000);
    }
    ASSERT_TRUE(reached);
    // Confirms the state the test is about: the first signature is there and its list is not yet.
    EXPECT_EQ(readAll(store.directory() / "known.sig"), first.signature);
    EXPECT_FALSE(fsys::exists(store.directory() / "known.json"));
    publish(second);
    const auto markTried = [&] { std::ofstream(tried) << "tried"; };
    // Called when the lock is found held. It frees the child, which then writes its list and lets
    // go of the lock while this check is still waiting. With no such signal the child would sit
    // out its minute.
    update.store.whileHeldElsewhere = markTried;
    update.store.afterSignature = markTried;  // only when it stores without waiting for the lock
    auto secondFetcher = update.fetcher(std::make_shared<LocalListHost>(server));
    auto taken = update.check(Known::bundled(), *secondFetcher, kDay1 + 1, true);

    int status = 0;
    // The child's exit code is the only way its result gets back; 0 means it took serial +5
    // although the second program was waiting.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first program took its list";
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->serial, shippedSerial() + 6);
    // Both files belong to the second list. Had the two saves overlapped, the first program's list
    // could have landed beside the second one's signature.
    EXPECT_EQ(readAll(store.directory() / "known.json"), second.json);
    EXPECT_EQ(readAll(store.directory() / "known.sig"), second.signature);
    auto stored = store.load(testVerifier(), "1.0");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->serial, shippedSerial() + 6);
    EXPECT_EQ(update.current().serial, shippedSerial() + 6);
}

// ---- The list line ----------------------------------------------------------------------------------------

TEST(KnownListLine, SerialAndPublication) {
    constexpr Date kJune2026 = 801964800;   // 2026-06-01T00:00:00Z
    constexpr Date kMarch2027 = 825552000;  // 2027-03-01T00:00:00Z
    // A missing, zero or negative serial reads as built in, whatever the date. A time that does
    // not parse, has fractions or names 30 February drops the date and keeps the version. The year
    // appears only when it differs from that of now. Offsets count: 00:30 at +0100 is 23:30 UTC
    // the day before, hence 31 Oct.
    struct Case {
        const char* zone;
        std::optional<std::int64_t> serial;
        std::optional<std::string> published;
        Date now;
        const char* line;
    } cases[] = {
        {"UTC", std::nullopt, "2026-11-01T10:00:00Z", kJune2026, "Built in"},
        {"UTC", 0, "2026-11-01T10:00:00Z", kJune2026, "Built in"},
        {"UTC", -4, std::nullopt, kJune2026, "Built in"},
        {"UTC", 12, "2026-11-01T10:00:00Z", kJune2026, "Version 12, updated 1 Nov"},
        {"UTC", 12, "2026-11-01T10:00:00Z", kMarch2027, "Version 12, updated 1 Nov 2026"},
        {"UTC", 12, "2026-11-01T10:00:00+01:00", kJune2026, "Version 12, updated 1 Nov"},
        {"UTC", 12, "2026-11-01T00:30:00+0100", kJune2026, "Version 12, updated 31 Oct"},
        {"UTC", 12, "2026-11-01", kJune2026, "Version 12"},
        {"UTC", 12, "2026-11-01T10:00:00.5Z", kJune2026, "Version 12"},
        {"UTC", 12, "2026-02-30T10:00:00Z", kJune2026, "Version 12"},
        {"UTC", 12, "2026-11-01 10:00:00Z", kJune2026, "Version 12"},
        {"UTC", 12, std::nullopt, kJune2026, "Version 12"},
        {"UTC", 12, "2026-12-31T20:00:00Z", kJune2026, "Version 12, updated 31 Dec"},
        {"Asia/Tokyo", 12, "2026-12-31T20:00:00Z", kJune2026, "Version 12, updated 1 Jan 2027"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The day is the reader's local one. 20:00 UTC on 31 December is 05:00 on 1 January in
        // Tokyo, so the day changes and, with now in 2026, the year is shown as well.
        ScopedEnv zone("TZ", c.zone);
        Known known;
        known.serial = c.serial;
        known.published = c.published;
        EXPECT_EQ(known.listLine(c.now), c.line);
    }
}

}  // namespace
}  // namespace ostrelle
