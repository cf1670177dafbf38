// Code-signature reader over the Mach-O load commands, the signature's SuperBlob and, for the certificate
// name and the secure timestamp, the CMS signature walked as BER with OpenSSL's name and TSTInfo decoders.
//
// The file is read in pieces through `Region`, never whole: each piece must lie inside its enclosing range
// (the slice, the signature, one blob) and is at most kMaxPiece long, so a hostile length field can neither
// reach past the data it belongs to nor make a large allocation. Every number is then taken from a `Bytes`
// view of a piece.
#include "engine/platform/CodeSignature.h"

#include <openssl/err.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/platform/Ber.h"
#include "engine/platform/Bytes.h"
#include "engine/platform/MachOFormat.h"
#include "engine/platform/UnicodeText.h"

namespace ostrelle {

namespace {

constexpr std::uint64_t kMaxPiece = 4u << 20;  // far above any real load-command area, blob index or CMS blob
constexpr std::uint64_t kTextChunk = 4096;

using namespace MachOFormat;

constexpr std::uint32_t kCodeSignatureCommand = 0x1D;

constexpr std::uint32_t kSuperBlobMagic = 0xFADE0CC0;
constexpr std::uint32_t kCodeDirectoryMagic = 0xFADE0C02;
constexpr std::uint32_t kCmsWrapperMagic = 0xFADE0B01;
constexpr std::uint32_t kCodeDirectorySlot = 0;
constexpr std::uint32_t kCmsSlot = 0x10000;
constexpr std::uint32_t kTeamVersion = 0x20200;  // first CodeDirectory version with a team identifier

// The bytes of the open file that a signature's reads take, so that its many small pieces cost few reads of
// the disk: the head its caller already holds, and the last window read, which starts where a piece outside
// both starts and reaches at least `kWindow` on. A piece is copied out of them, never handed as a view.
class ReadCache {
  public:
    ReadCache(const OpenFile& file, std::string_view head) : file_(file), head_(head) {}

    const OpenFile& file() const { return file_; }

    // Up to `count` bytes from `offset`, as `OpenFile::read` gives them.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
        if (auto held = within(head_, 0, offset, count)) return held;
        if (auto held = within(window_, windowAt_, offset, count)) return held;
        const std::uint64_t size = file_.size();
        const std::uint64_t left = offset < size ? size - offset : 0;
        const std::uint64_t length = std::max<std::uint64_t>(count, std::min(kWindow, left));
        auto bytes = file_.read(offset, static_cast<std::size_t>(length));
        if (!bytes) return std::nullopt;
        window_ = std::move(*bytes);
        windowAt_ = offset;
        return window_.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(count, window_.size())));
    }

  private:
    static constexpr std::uint64_t kWindow = 16u << 10;

    static std::optional<std::string> within(std::string_view bytes, std::uint64_t at, std::uint64_t offset,
                                             std::uint64_t count) {
        if (offset < at || offset - at > bytes.size() || count > bytes.size() - (offset - at))
            return std::nullopt;
        return std::string(
            bytes.substr(static_cast<std::size_t>(offset - at), static_cast<std::size_t>(count)));
    }

    const OpenFile& file_;
    std::string_view head_;  // the caller's, which outlives the cache
    std::uint64_t windowAt_ = 0;
    std::string window_;
};

// A range of the open file, read piece by piece. The first read that fails notes why in the slot the whole
// file's range was given, shared by every range taken from it: the file's own end came first, or the file
// could not be read. A range that leaves its enclosing one inside the file notes nothing: that is damage.
class Region {
  public:
    Region(ReadCache& file, std::uint64_t base, std::uint64_t size, std::optional<ReadFailure>* why)
        : file_(&file), base_(base), size_(size), why_(why) {}

    std::uint64_t size() const { return size_; }

    // The range's bytes [offset, offset + count), all of them, or no value.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) const {
        if (count > kMaxPiece || !inside(offset, count)) return std::nullopt;
        auto bytes = file_->read(base_ + offset, static_cast<std::size_t>(count));
        if (!bytes || bytes->size() != count) {
            note(ReadFailure::couldNotRead);
            return std::nullopt;
        }
        return bytes;
    }

    std::optional<Region> sub(std::uint64_t offset, std::uint64_t count) const {
        if (!inside(offset, count)) return std::nullopt;
        return Region(*file_, base_ + offset, count, why_);
    }

  private:
    bool inside(std::uint64_t offset, std::uint64_t count) const {
        if (fitsWithin(offset, count, size_)) return true;
        if (offset > UINT64_MAX - base_ || !fitsWithin(base_ + offset, count, file_->file().size()))
            note(ReadFailure::cutShort);
        return false;
    }
    void note(ReadFailure failure) const {
        if (!*why_) *why_ = failure;
    }

    ReadCache* file_;
    std::uint64_t base_;
    std::uint64_t size_;
    std::optional<ReadFailure>* why_;
};

// ---- OpenSSL objects, each freed by its owner on every path

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
void freeText(unsigned char* text) {
    OPENSSL_free(text);
}

using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using TextPtr = std::unique_ptr<unsigned char, Deleter<freeText>>;

// Leaves OpenSSL's error queue as it was: decoding hostile bytes must not leave errors for the next user.
struct ErrorMark {
    ErrorMark() { ERR_set_mark(); }
    ~ErrorMark() { ERR_pop_to_mark(); }
    ErrorMark(const ErrorMark&) = delete;
    ErrorMark& operator=(const ErrorMark&) = delete;
};

bool isUtf8(const std::string& text) {
    return unicode::decodeLossy(text) == text;
}

// ---- CMS signature
//
// The CMS SignedData is walked element by element (engine/platform/Ber): only the signer identifier, the
// certificates' identifying fields, the signer's subject name and the timestamp token's TSTInfo are decoded,
// the name and the TSTInfo with OpenSSL's own decoders. Decoding whole certificates would decode their public
// keys too, which OpenSSL 3.0 does slowly and under a global lock, and nothing here needs them.

using ber::Class;
using NamePtr = std::unique_ptr<X509_NAME, Deleter<X509_NAME_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;

const std::string& signedDataType() {
    static const std::string oid = ber::oid({1, 2, 840, 113549, 1, 7, 2});
    return oid;
}
const std::string& tstInfoType() {
    static const std::string oid = ber::oid({1, 2, 840, 113549, 1, 9, 16, 1, 4});
    return oid;
}
const std::string& timeStampTokenType() {
    static const std::string oid = ber::oid({1, 2, 840, 113549, 1, 9, 16, 2, 14});
    return oid;
}
const std::string& subjectKeyIdType() {
    static const std::string oid = ber::oid({2, 5, 29, 14});
    return oid;
}

NamePtr decodeName(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return NamePtr(d2i_X509_NAME(nullptr, &p, static_cast<long>(der.size())));
}

IntegerPtr decodeInteger(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return IntegerPtr(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(der.size())));
}

// The text of a name entry as UTF-8; no value when it cannot be converted.
std::optional<std::string> entryText(X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return std::nullopt;
    unsigned char* out = nullptr;
    const int n = ASN1_STRING_to_UTF8(&out, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at)));
    TextPtr owned(out);
    if (n < 0 || out == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
    if (!isUtf8(text)) return std::nullopt;
    return text;
}

// The subject summary: the common name, else the organization name.
std::optional<std::string> subjectSummary(X509_NAME* subject) {
    if (subject == nullptr) return std::nullopt;
    if (X509_NAME_get_index_by_NID(subject, NID_commonName, -1) >= 0)
        return entryText(subject, NID_commonName);
    return entryText(subject, NID_organizationName);
}

// What a certificate is known by: its issuer and serial number, its subject and its subject key identifier.
struct CertificateFields {
    std::string_view serial;  // the INTEGER, as encoded
    std::string_view issuer;  // the Name, as encoded
    std::string_view subject;
    std::optional<std::string> keyId;
};

// The subject key identifier among a certificate's extensions ("[3] { Extension... }").
std::optional<std::string> subjectKeyId(const ber::Element& wrapped, int depth) {
    ber::Children outer(wrapped, depth);
    const auto list = outer.nextIf(Class::universal, ber::kSequence, true);
    if (!list) return std::nullopt;
    ber::Children extensions(*list, outer.depth());
    while (auto extension = extensions.next()) {
        ber::Children parts(*extension, extensions.depth());
        const auto type = parts.nextIf(Class::universal, ber::kOid, false);
        if (!type || type->contents != subjectKeyIdType()) continue;
        (void)parts.nextIf(Class::universal, 1, false);  // critical
        const auto value = parts.next();
        if (!value) return std::nullopt;
        const auto inner = ber::octets(*value, parts.depth());
        if (!inner) return std::nullopt;
        const auto keyId = ber::first(*inner);
        if (!keyId || keyId->whole.size() != inner->size()) return std::nullopt;
        return ber::octets(*keyId);
    }
    return std::nullopt;
}

// The identifying fields of a Certificate; none when its TBSCertificate does not hold together.
std::optional<CertificateFields> certificateFields(const ber::Element& cert, int depth) {
    ber::Children top(cert, depth);
    const auto tbs = top.nextIf(Class::universal, ber::kSequence, true);
    if (!tbs) return std::nullopt;
    ber::Children f(*tbs, top.depth());
    (void)f.nextIf(Class::context, 0, true);  // version
    const auto serial = f.nextIf(Class::universal, ber::kInteger, false);
    const auto algorithm = f.nextIf(Class::universal, ber::kSequence, true);
    const auto issuer = f.nextIf(Class::universal, ber::kSequence, true);
    const auto validity = f.nextIf(Class::universal, ber::kSequence, true);
    const auto subject = f.nextIf(Class::universal, ber::kSequence, true);
    const auto key = f.nextIf(Class::universal, ber::kSequence, true);
    if (!serial || !algorithm || !issuer || !validity || !subject || !key) return std::nullopt;
    CertificateFields out{serial->whole, issuer->whole, subject->whole, std::nullopt};
    while (auto field = f.next()) {
        if (field->is(Class::context, 3, true)) out.keyId = subjectKeyId(*field, f.depth());
    }
    if (f.failed()) return std::nullopt;
    return out;
}

// Whether two encoded names are the same name, as OpenSSL compares names (by their canonical forms).
bool sameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const NamePtr x = decodeName(a), y = decodeName(b);
    return x && y && X509_NAME_cmp(x.get(), y.get()) == 0;
}

bool sameInteger(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const IntegerPtr x = decodeInteger(a), y = decodeInteger(b);
    return x && y && ASN1_INTEGER_cmp(x.get(), y.get()) == 0;
}

// The subject summary of the signer's own certificate among `certificates` ("[0] { Certificate... }"),
// matched by the signer identifier `sid`: the order of the set says nothing. None when no certificate
// matches.
std::optional<std::string> signerSummary(const std::optional<ber::Element>& certificates, int depth,
                                         const ber::Element& sid) {
    if (!certificates) return std::nullopt;
    std::string_view issuer, serial;
    std::optional<std::string> keyId;
    if (sid.isUniversal(ber::kSequence, true)) {  // IssuerAndSerialNumber
        ber::Children parts(sid, depth);
        const auto name = parts.nextIf(Class::universal, ber::kSequence, true);
        const auto number = parts.nextIf(Class::universal, ber::kInteger, false);
        if (!name || !number) return std::nullopt;
        issuer = name->whole;
        serial = number->whole;
    } else if (sid.tagClass == Class::context && sid.number == 0) {  // [0] SubjectKeyIdentifier
        ber::Element asOctets = sid;
        asOctets.tagClass = Class::universal;
        asOctets.number = ber::kOctetString;
        keyId = ber::octets(asOctets, depth);
        if (!keyId) return std::nullopt;
    } else {
        return std::nullopt;
    }
    ber::Children certs(*certificates, depth);
    while (auto cert = certs.next()) {
        if (!cert->isUniversal(ber::kSequence, true)) continue;  // another kind of certificate
        const auto fields = certificateFields(*cert, certs.depth());
        if (!fields) continue;
        const bool match = keyId ? fields->keyId == keyId
                                 : sameInteger(fields->serial, serial) && sameName(fields->issuer, issuer);
        if (!match) continue;
        const NamePtr subject = decodeName(fields->subject);
        return subjectSummary(subject.get());
    }
    return std::nullopt;
}

// A GeneralizedTime as a Date, keeping fractions of a second.
std::optional<Date> dateOf(const ASN1_GENERALIZEDTIME* time) {
    struct tm parts {};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                             std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
    if (!day.ok()) return std::nullopt;
    const double unixSeconds = static_cast<double>(sys_days(day).time_since_epoch().count()) * 86400.0 +
                               parts.tm_hour * 3600.0 + parts.tm_min * 60.0 + parts.tm_sec;

    // "YYYYMMDDHHMMSS.fff...": the fraction that the broken-down time drops.
    const std::string_view text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                                static_cast<std::size_t>(std::max(ASN1_STRING_length(time), 0)));
    double fraction = 0, scale = 0.1;
    if (text.size() > 15 && text[14] == '.') {
        for (std::size_t i = 15; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            fraction += (text[i] - '0') * scale;
    }
    return unixSeconds + fraction - kReferenceDateOffset;
}

// The parts of a SignedData that the readers use.
struct SignedData {
    ber::Element encapsulated;                 // EncapsulatedContentInfo
    std::optional<ber::Element> certificates;  // [0] { Certificate... }
    std::optional<ber::Element> signer;        // the first SignerInfo
    int depth = 0;                             // of the SignedData's own elements
};

// The SignedData of a ContentInfo; none when the element is no ContentInfo of signed data that holds
// together.
std::optional<SignedData> signedData(const ber::Element& contentInfo) {
    if (!contentInfo.isUniversal(ber::kSequence, true)) return std::nullopt;
    ber::Children info(contentInfo);
    const auto type = info.nextIf(Class::universal, ber::kOid, false);
    if (!type || type->contents != signedDataType()) return std::nullopt;
    const auto explicitContent = info.nextIf(Class::context, 0, true);
    if (!explicitContent) return std::nullopt;
    ber::Children wrapper(*explicitContent, info.depth());
    const auto data = wrapper.nextIf(Class::universal, ber::kSequence, true);
    if (!data) return std::nullopt;

    ber::Children f(*data, wrapper.depth());
    const auto version = f.nextIf(Class::universal, ber::kInteger, false);
    const auto digests = f.nextIf(Class::universal, ber::kSet, true);
    const auto encapsulated = f.nextIf(Class::universal, ber::kSequence, true);
    if (!version || !digests || !encapsulated) return std::nullopt;
    SignedData out{*encapsulated, f.nextIf(Class::context, 0, true), std::nullopt, f.depth()};
    (void)f.nextIf(Class::context, 1, true);  // revocation lists
    const auto signers = f.nextIf(Class::universal, ber::kSet, true);
    if (!signers || !f.atEnd()) return std::nullopt;
    ber::Children each(*signers, f.depth());
    if (auto signer = each.next()) {
        if (!signer->isUniversal(ber::kSequence, true)) return std::nullopt;
        out.signer = *signer;
    } else if (each.failed()) {
        return std::nullopt;
    }
    return out;
}

// The genTime of an RFC 3161 timestamp token: a ContentInfo of signed data whose content is a TSTInfo.
std::optional<Date> tokenTime(const ber::Element& token) {
    const auto data = signedData(token);
    if (!data) return std::nullopt;
    ber::Children encapsulated(data->encapsulated, data->depth);
    const auto type = encapsulated.nextIf(Class::universal, ber::kOid, false);
    if (!type || type->contents != tstInfoType()) return std::nullopt;
    const auto explicitContent = encapsulated.nextIf(Class::context, 0, true);
    if (!explicitContent) return std::nullopt;
    ber::Children wrapper(*explicitContent, encapsulated.depth());
    const auto content = wrapper.next();
    if (!content) return std::nullopt;
    const auto der = ber::octets(*content, wrapper.depth());
    if (!der) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(der->data());
    TstInfoPtr info(d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(der->size())));
    if (!info) return std::nullopt;
    const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info.get());
    if (time == nullptr) return std::nullopt;
    return dateOf(time);
}

// The genTime of the signer's RFC 3161 timestamp token, when its unsigned attributes carry one that decodes.
std::optional<Date> secureTimestamp(const std::optional<ber::Element>& unsignedAttributes, int depth) {
    if (!unsignedAttributes) return std::nullopt;
    ber::Children attributes(*unsignedAttributes, depth);
    while (auto attribute = attributes.next()) {
        ber::Children parts(*attribute, attributes.depth());
        const auto type = parts.nextIf(Class::universal, ber::kOid, false);
        if (!type || type->contents != timeStampTokenType()) continue;
        const auto values = parts.nextIf(Class::universal, ber::kSet, true);
        if (!values) return std::nullopt;
        ber::Children each(*values, parts.depth());
        const auto token = each.next();
        if (!token) return std::nullopt;
        return tokenTime(*token);
    }
    return std::nullopt;
}

// Fills the summary and timestamp from the CMS blob; false when the blob is not a CMS signature.
bool readCms(std::string_view der, SigningInfo& info) {
    const ErrorMark mark;
    const auto contentInfo = ber::first(der);
    if (!contentInfo) return false;
    const auto data = signedData(*contentInfo);
    if (!data) return false;
    if (!data->signer) return true;
    ber::Children s(*data->signer, data->depth);
    const auto version = s.nextIf(Class::universal, ber::kInteger, false);
    const auto sid = s.next();
    const auto digest = s.nextIf(Class::universal, ber::kSequence, true);
    if (!version || !sid || !digest) return false;
    (void)s.nextIf(Class::context, 0, true);  // signed attributes
    const auto algorithm = s.nextIf(Class::universal, ber::kSequence, true);
    const auto signature = s.next();
    if (!algorithm || !signature || !ber::octets(*signature, s.depth())) return false;
    const auto unsignedAttributes = s.nextIf(Class::context, 1, true);
    if (s.failed() || !s.atEnd()) return false;
    info.leafSummary = signerSummary(data->certificates, data->depth + 1, *sid);
    info.timestamp = secureTimestamp(unsignedAttributes, s.depth());
    return true;
}

// ---- SuperBlob and CodeDirectory

// A NUL-terminated text starting at `offset` of the region; no value when no NUL ends it inside the region.
std::optional<std::string> cString(const Region& region, std::uint64_t offset) {
    std::string text;
    while (offset < region.size() && text.size() < kMaxPiece) {
        auto chunk = region.read(offset, std::min(kTextChunk, region.size() - offset));
        if (!chunk) return std::nullopt;
        if (auto end = chunk->find('\0'); end != std::string::npos) return text.append(*chunk, 0, end);
        text += *chunk;
        offset += chunk->size();
    }
    return std::nullopt;
}

// The blob at `offset` of the SuperBlob, which must carry `magic`; no value when it does not fit.
std::optional<Region> blobAt(const Region& superBlob, std::uint32_t offset, std::uint32_t magic) {
    auto head = superBlob.read(offset, 8);
    if (!head) return std::nullopt;
    const Bytes b(*head);
    const std::uint32_t length = *b.be32(4);
    if (*b.be32(0) != magic || length < 8) return std::nullopt;
    return superBlob.sub(offset, length);
}

// Flags and team identifier; false when the CodeDirectory is malformed.
bool readCodeDirectory(const Region& cd, SigningInfo& info) {
    auto head = cd.read(0, std::min<std::uint64_t>(cd.size(), 52));
    if (!head) return false;
    const Bytes b(*head);
    const auto version = b.be32(8);
    const auto flags = b.be32(12);
    if (!version || !flags) return false;
    info.flags = *flags;
    if (*version < kTeamVersion) return true;
    const auto teamOffset = b.be32(48);
    if (!teamOffset) return false;
    if (*teamOffset == 0) return true;
    auto team = cString(cd, *teamOffset);
    if (!team) return false;
    if (isUtf8(*team)) info.teamID = std::move(*team);
    return true;
}

std::optional<SigningInfo> readSignature(const Region& signature) {
    auto head = signature.read(0, 12);
    if (!head) return std::nullopt;
    const Bytes h(*head);
    const std::uint64_t length = *h.be32(4), count = *h.be32(8);
    if (*h.be32(0) != kSuperBlobMagic || length < 12 || 12 + 8 * count > length) return std::nullopt;
    const auto superBlob = signature.sub(0, length);
    if (!superBlob) return std::nullopt;
    auto indexBytes = superBlob->read(12, 8 * count);
    if (!indexBytes) return std::nullopt;

    const Bytes index(*indexBytes);
    std::optional<std::uint32_t> cdOffset, cmsOffset;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t type = *index.be32(8 * i), offset = *index.be32(8 * i + 4);
        if (type == kCodeDirectorySlot && !cdOffset) cdOffset = offset;
        if (type == kCmsSlot && !cmsOffset) cmsOffset = offset;
    }
    if (!cdOffset) return std::nullopt;

    SigningInfo info;
    const auto cd = blobAt(*superBlob, *cdOffset, kCodeDirectoryMagic);
    if (!cd || !readCodeDirectory(*cd, info)) return std::nullopt;
    if (!cmsOffset) return info;
    const auto cms = blobAt(*superBlob, *cmsOffset, kCmsWrapperMagic);
    if (!cms) return std::nullopt;
    if (cms->size() == 8) return info;  // the empty wrapper of an ad-hoc signature
    auto der = cms->read(8, cms->size() - 8);
    if (!der || !readCms(*der, info)) return std::nullopt;
    return info;
}

// ---- Mach-O

// The signature of one thin Mach-O image: empty when it has no LC_CODE_SIGNATURE command.
std::optional<SigningInfo> readSlice(const Region& slice) {
    auto magicBytes = slice.read(0, 4);
    if (!magicBytes) return std::nullopt;
    const Bytes m(*magicBytes);
    const bool bigEndian = !isThin(*m.le32(0));
    const std::uint32_t magic = *m.u32(0, bigEndian);
    if (!isThin(magic)) return std::nullopt;
    const std::uint64_t headerSize = magic == kMagic64 ? 32 : 28;
    auto header = slice.read(0, headerSize);
    if (!header) return std::nullopt;
    const Bytes h(*header);
    const std::uint32_t ncmds = *h.u32(16, bigEndian), sizeofcmds = *h.u32(20, bigEndian);
    auto commandBytes = slice.read(headerSize, sizeofcmds);
    if (!commandBytes) return std::nullopt;

    const Bytes commands(*commandBytes);
    std::uint64_t at = 0;
    for (std::uint32_t i = 0; i < ncmds; ++i) {
        const auto cmd = commands.u32(at, bigEndian), size = commands.u32(at + 4, bigEndian);
        if (!cmd || !size || *size < 8 || !commands.has(at, *size)) return std::nullopt;
        if (*cmd == kCodeSignatureCommand) {
            if (*size < 16) return std::nullopt;
            const auto signature =
                slice.sub(*commands.u32(at + 8, bigEndian), *commands.u32(at + 12, bigEndian));
            if (!signature) return std::nullopt;
            return readSignature(*signature);
        }
        at += *size;
    }
    return SigningInfo{};
}

// The slice of a universal file whose signature counts: the first arm64 or arm64e slice, else the first.
std::optional<Region> chosenSlice(const Region& file, const Bytes& head, std::uint32_t magic) {
    const std::uint32_t count = *head.be32(4);
    const std::uint64_t entrySize = fatEntrySize(magic);
    auto entryBytes = file.read(8, count * entrySize);
    if (!entryBytes) return std::nullopt;
    const Bytes entries(*entryBytes);
    std::uint64_t chosen = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // arm64e shares the arm64 CPU type and differs only in its subtype.
        if (*entries.be32(i * entrySize) == kCpuArm64) {
            chosen = i;
            break;
        }
    }
    const std::uint64_t at = chosen * entrySize + 8;
    if (magic == kFatMagic64) return file.sub(*entries.be64(at), *entries.be64(at + 8));
    return file.sub(*entries.be32(at), *entries.be32(at + 4));
}

// The signature of the program file that `whole` spans.
std::optional<SigningInfo> readFile(const Region& whole) {
    if (whole.size() < 8) return SigningInfo{};  // too short for any Mach-O header
    auto headBytes = whole.read(0, 8);
    if (!headBytes) return std::nullopt;
    const Bytes head(*headBytes);

    const std::uint32_t magic = *head.be32(0);
    if (isFat(magic)) {
        const std::uint32_t count = *head.be32(4);
        if (count < 1 || count > kMaxSlices) return SigningInfo{};  // not a universal file
        const auto slice = chosenSlice(whole, head, magic);
        if (!slice) return std::nullopt;
        return readSlice(*slice);
    }
    if (!isThin(*head.le32(0)) && !isThin(magic)) return SigningInfo{};
    return readSlice(whole);
}

}  // namespace

namespace CodeSignature {

Read<SigningInfo> examine(std::string_view programPath, const FileSystem& fs) {
    auto file = fs.open(programPath);
    if (!file) return Read<SigningInfo>::failed(ReadFailure::couldNotRead);
    std::optional<ReadFailure> why;
    ReadCache cache(*file, {});
    const Region whole(cache, 0, file->size(), &why);
    if (auto info = readFile(whole)) return Read<SigningInfo>::of(std::move(*info));
    return Read<SigningInfo>::failed(why.value_or(ReadFailure::damaged));
}

std::optional<SigningInfo> read(std::string_view programPath, const FileSystem& fs) {
    return examine(programPath, fs).value;
}

std::optional<SigningInfo> read(const OpenFile& program, std::string_view head) {
    std::optional<ReadFailure> why;
    ReadCache cache(program, head);
    return readFile(Region(cache, 0, program.size(), &why));
}

}  // namespace CodeSignature

}  // namespace ostrelle
