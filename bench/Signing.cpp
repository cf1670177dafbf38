#include "bench/Signing.h"

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <vector>

#include "bench/Random.h"

namespace ostrelle::bench {

namespace {

constexpr std::uint32_t kSuperBlobMagic = 0xFADE0CC0, kCodeDirectoryMagic = 0xFADE0C02,
                        kRequirementsMagic = 0xFADE0C01, kCmsWrapperMagic = 0xFADE0B01;
constexpr std::uint32_t kCodeDirectoryVersion = 0x20400;
constexpr std::size_t kCodeDirectoryHeader = 88;  // the version 0x20400 header
constexpr std::uint32_t kSpecialSlots = 2;        // Info.plist and requirements
constexpr std::int64_t kNotBefore = 1577836800;   // 2020-01-01
constexpr std::int64_t kNotAfter = 2051222400;    // 2035-01-01

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using TstPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using ImprintPtr = std::unique_ptr<TS_MSG_IMPRINT, Deleter<TS_MSG_IMPRINT_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using TimePtr = std::unique_ptr<ASN1_GENERALIZEDTIME, Deleter<ASN1_GENERALIZEDTIME_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
void freeCertStack(STACK_OF(X509) * s) {
    sk_X509_free(s);
}  // the certificates stay with their owners
using CertStackPtr = std::unique_ptr<STACK_OF(X509), Deleter<freeCertStack>>;

void putBig32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putBig64(std::string& out, std::uint64_t v) {
    putBig32(out, static_cast<std::uint32_t>(v >> 32));
    putBig32(out, static_cast<std::uint32_t>(v));
}

// The last OpenSSL error as text, clearing the queue.
std::string openSslError(const char* what) {
    std::string text = what;
    if (unsigned long code = ERR_get_error(); code != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text += ": ";
        text += buffer;
    }
    ERR_clear_error();
    return text;
}

// A prime of `bits` bits drawn from the generator, with p - 1 prime to `e`.
BnPtr primeFrom(Random& random, int bits, const BIGNUM* e, BN_CTX* ctx) {
    std::string bytes = random.bytes(static_cast<std::size_t>(bits / 8));
    bytes.front() = static_cast<char>(bytes.front() | 0xC0);  // the product keeps its full length
    bytes.back() = static_cast<char>(bytes.back() | 1);
    BnPtr p(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                      nullptr));
    BnPtr less(BN_new()), gcd(BN_new());
    if (!p || !less || !gcd) return nullptr;
    for (;;) {
        if (BN_check_prime(p.get(), ctx, nullptr) == 1 && BN_sub(less.get(), p.get(), BN_value_one()) &&
            BN_gcd(gcd.get(), less.get(), e, ctx) && BN_is_one(gcd.get()))
            return p;
        if (!BN_add_word(p.get(), 2)) return nullptr;
    }
}

// An RSA-2048 key from two primes drawn from the generator.
KeyPtr rsaKey(Random& random) {
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr e(BN_new());
    if (!ctx || !e || !BN_set_word(e.get(), 65537)) return nullptr;
    BnPtr p = primeFrom(random, 1024, e.get(), ctx.get());
    BnPtr q = primeFrom(random, 1024, e.get(), ctx.get());
    if (!p || !q) return nullptr;

    BnPtr n(BN_new()), p1(BN_new()), q1(BN_new()), phi(BN_new()), d(BN_new()), dp(BN_new()), dq(BN_new()),
        qinv(BN_new());
    if (!n || !p1 || !q1 || !phi || !d || !dp || !dq || !qinv) return nullptr;
    if (!BN_mul(n.get(), p.get(), q.get(), ctx.get()) || !BN_sub(p1.get(), p.get(), BN_value_one()) ||
        !BN_sub(q1.get(), q.get(), BN_value_one()) || !BN_mul(phi.get(), p1.get(), q1.get(), ctx.get()) ||
        !BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()) ||
        !BN_mod(dp.get(), d.get(), p1.get(), ctx.get()) || !BN_mod(dq.get(), d.get(), q1.get(), ctx.get()) ||
        !BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx.get()))
        return nullptr;

    ParamBldPtr build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()))
        return nullptr;
    ParamsPtr params(OSSL_PARAM_BLD_to_param(build.get()));
    KeyCtxPtr keyCtx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !keyCtx || EVP_PKEY_fromdata_init(keyCtx.get()) != 1 ||
        EVP_PKEY_fromdata(keyCtx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    return KeyPtr(key);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

enum class Role { authority, codeSigning, timeStamping };

// A certificate for `subjectName`, issued by `issuer` (itself when none), all on the one key.
CertPtr certificate(const std::string& commonName, const std::string& organization, long serial, X509* issuer,
                    EVP_PKEY* key, Role role) {
    CertPtr cert(X509_new());
    if (!cert || !X509_set_version(cert.get(), 2) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) ||
        !ASN1_TIME_set(X509_getm_notBefore(cert.get()), kNotBefore) ||
        !ASN1_TIME_set(X509_getm_notAfter(cert.get()), kNotAfter))
        return nullptr;
    X509_NAME* name = X509_get_subject_name(cert.get());
    auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text(commonName), -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text(organization), -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "C", MBSTRING_UTF8, text("US"), -1, -1, 0))
        return nullptr;
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (!X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) || !X509_set_pubkey(cert.get(), key))
        return nullptr;
    const bool extended =
        role == Role::authority
            ? addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
                  addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")
            : addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
                  addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
                  addExtension(cert.get(), signer, NID_ext_key_usage,
                               role == Role::codeSigning ? "critical,codeSigning" : "critical,timeStamping");
    if (!extended || !addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")) return nullptr;
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

std::string derOf(CMS_ContentInfo* cms) {
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &out);
    if (length <= 0 || out == nullptr) return {};
    std::string der(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    return der;
}

std::string wrap(std::uint32_t magic, const std::string& body) {
    std::string out;
    putBig32(out, magic);
    putBig32(out, static_cast<std::uint32_t>(8 + body.size()));
    return out + body;
}

// The SuperBlob of (slot, blob) pairs: header, index, then the blobs in order.
std::string superBlob(const std::vector<std::pair<std::uint32_t, std::string>>& blobs) {
    std::string index, body;
    const std::size_t headerSize = 12 + 8 * blobs.size();
    for (const auto& [type, blob] : blobs) {
        putBig32(index, type);
        putBig32(index, static_cast<std::uint32_t>(headerSize + body.size()));
        body += blob;
    }
    std::string out;
    putBig32(out, kSuperBlobMagic);
    putBig32(out, static_cast<std::uint32_t>(headerSize + body.size()));
    putBig32(out, static_cast<std::uint32_t>(blobs.size()));
    return out + index + body;
}

}  // namespace

struct Signer::State {
    std::string error;
    Random random{0};
    KeyPtr key;
    CertPtr root, intermediate, timeAuthority;
    std::map<std::string, CertPtr> leaves;  // by common name
    long nextSerial = 0x5EED0001;
    long nextToken = 1;

    X509* leaf(const std::string& commonName) {
        auto found = leaves.find(commonName);
        if (found != leaves.end()) return found->second.get();
        CertPtr cert = certificate(commonName, "Bench Maker", nextSerial++, intermediate.get(), key.get(),
                                   Role::codeSigning);
        if (!cert) return nullptr;
        return leaves.emplace(commonName, std::move(cert)).first->second.get();
    }

    std::string codeDirectory(const std::string& identifier, const std::string& team, std::uint32_t flags,
                              std::uint64_t codeLimit) {
        const auto codeSlots = static_cast<std::uint32_t>((codeLimit + 4095) / 4096);
        const std::size_t identOffset = kCodeDirectoryHeader;
        const std::size_t teamOffset = team.empty() ? 0 : identOffset + identifier.size() + 1;
        const std::size_t stringsEnd =
            identOffset + identifier.size() + 1 + (team.empty() ? 0 : team.size() + 1);
        const std::size_t hashOffset = stringsEnd + kSpecialSlots * 32;
        const std::size_t length = hashOffset + std::size_t{codeSlots} * 32;

        std::string cd;
        putBig32(cd, kCodeDirectoryMagic);
        putBig32(cd, static_cast<std::uint32_t>(length));
        putBig32(cd, kCodeDirectoryVersion);
        putBig32(cd, flags);
        putBig32(cd, static_cast<std::uint32_t>(hashOffset));
        putBig32(cd, static_cast<std::uint32_t>(identOffset));
        putBig32(cd, kSpecialSlots);
        putBig32(cd, codeSlots);
        putBig32(cd, static_cast<std::uint32_t>(codeLimit));
        cd += '\x20';     // hash size
        cd += '\x02';     // SHA-256
        cd += '\x00';     // platform
        cd += '\x0C';     // 4 KiB pages
        putBig32(cd, 0);  // spare
        putBig32(cd, 0);  // scatter offset
        putBig32(cd, static_cast<std::uint32_t>(teamOffset));
        putBig32(cd, 0);  // spare
        putBig64(cd, 0);  // 64-bit code limit, unused below 4 GiB
        putBig64(cd, 0);  // executable segment base
        putBig64(cd, codeLimit / 2);
        putBig64(cd, flags & 0x10000 ? 1 : 0);  // main binary
        cd += identifier;
        cd += '\0';
        if (!team.empty()) {
            cd += team;
            cd += '\0';
        }
        cd += random.bytes(length - cd.size());
        return cd;
    }

    // The timestamp token over the signer's signature value, signed by the time authority.
    std::string timestampToken(CMS_SignerInfo* signer, std::int64_t time) {
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(signer);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value)), digest);

        TstPtr info(TS_TST_INFO_new());
        ImprintPtr imprint(TS_MSG_IMPRINT_new());
        AlgorPtr algorithm(X509_ALGOR_new());
        IntegerPtr serial(ASN1_INTEGER_new());
        TimePtr genTime(ASN1_GENERALIZEDTIME_set(nullptr, static_cast<time_t>(time)));
        ObjectPtr policy(OBJ_txt2obj("1.3.6.1.4.1.4146.2.3", 1));
        if (!info || !imprint || !algorithm || !serial || !genTime || !policy) return {};
        X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
        if (!TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get()) ||
            !TS_MSG_IMPRINT_set_msg(imprint.get(), digest, sizeof digest) ||
            !ASN1_INTEGER_set(serial.get(), nextToken++) || !TS_TST_INFO_set_version(info.get(), 1) ||
            !TS_TST_INFO_set_policy_id(info.get(), policy.get()) ||
            !TS_TST_INFO_set_msg_imprint(info.get(), imprint.get()) ||
            !TS_TST_INFO_set_serial(info.get(), serial.get()) ||
            !TS_TST_INFO_set_time(info.get(), genTime.get()))
            return {};
        unsigned char* der = nullptr;
        const int length = i2d_TS_TST_INFO(info.get(), &der);
        if (length <= 0) return {};
        BioPtr content(BIO_new_mem_buf(der, length));

        const int flags = CMS_BINARY | CMS_NOATTR | CMS_PARTIAL;
        CmsPtr token(CMS_sign(timeAuthority.get(), key.get(), nullptr, nullptr, flags));
        const bool ok = token && content &&
                        CMS_set1_eContentType(token.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo)) == 1 &&
                        CMS_final(token.get(), content.get(), nullptr, flags) == 1;
        OPENSSL_free(der);
        return ok ? derOf(token.get()) : std::string();
    }

    // The CMS blob over a CodeDirectory; the empty text on failure.
    std::string cms(const std::string& cd, X509* leafCert, std::optional<std::int64_t> timestamp) {
        CertStackPtr chain(sk_X509_new_null());
        if (!chain || !sk_X509_push(chain.get(), intermediate.get()) ||
            !sk_X509_push(chain.get(), root.get()))
            return {};
        BioPtr content(BIO_new_mem_buf(cd.data(), static_cast<int>(cd.size())));
        CmsPtr cms(CMS_sign(leafCert, key.get(), chain.get(), content.get(),
                            CMS_DETACHED | CMS_BINARY | CMS_NOATTR));
        if (!cms) return {};
        if (timestamp) {
            CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
            const std::string token = timestampToken(signer, *timestamp);
            if (token.empty() ||
                CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                                              token.data(), static_cast<int>(token.size())) != 1)
                return {};
        }
        return derOf(cms.get());
    }
};

Signer::Signer(std::uint64_t seed) : s_(std::make_unique<State>()) {
    s_->random = Random(seed);
    s_->key = rsaKey(s_->random);
    if (!s_->key) {
        s_->error = openSslError("making the signing key");
        return;
    }
    s_->root =
        certificate("Bench Root Authority", "Bench Authority", 1, nullptr, s_->key.get(), Role::authority);
    if (s_->root)
        s_->intermediate = certificate("Bench Developer Authority", "Bench Authority", 2, s_->root.get(),
                                       s_->key.get(), Role::authority);
    if (s_->root)
        s_->timeAuthority = certificate("Bench Timestamp Authority", "Bench Authority", 3, s_->root.get(),
                                        s_->key.get(), Role::timeStamping);
    if (!s_->root || !s_->intermediate || !s_->timeAuthority)
        s_->error = openSslError("making the authorities");
}

Signer::~Signer() = default;

const std::string& Signer::error() const {
    return s_->error;
}

std::string Signer::adHoc(const std::string& identifier, std::uint64_t codeLimit, bool emptyCms) {
    const std::string cd = s_->codeDirectory(identifier, "", 0x2, codeLimit);
    std::vector<std::pair<std::uint32_t, std::string>> blobs = {
        {0, cd}, {2, wrap(kRequirementsMagic, std::string(4, '\0'))}};
    if (emptyCms) blobs.emplace_back(0x10000, wrap(kCmsWrapperMagic, ""));

    return superBlob(blobs);
}

std::string Signer::signedBy(const std::string& identifier, const std::string& team,
                             const std::string& commonName, std::uint32_t flags, std::uint64_t codeLimit,
                             std::optional<std::int64_t> timestamp) {
    if (!s_->error.empty()) return {};
    X509* leaf = s_->leaf(commonName);
    if (leaf == nullptr) {
        s_->error = openSslError("making a leaf certificate");
        return {};
    }
    const std::string cd = s_->codeDirectory(identifier, team, flags, codeLimit);
    const std::string der = s_->cms(cd, leaf, timestamp);
    if (der.empty()) {
        s_->error = openSslError("signing a CodeDirectory");
        return {};
    }
    const std::vector<std::pair<std::uint32_t, std::string>> blobs = {
        {0, cd}, {2, wrap(kRequirementsMagic, std::string(4, '\0'))}, {0x10000, wrap(kCmsWrapperMagic, der)}};
    return superBlob(blobs);
}

}  // namespace ostrelle::bench
