// Code-signature reader over the Mach-O load commands, the signature's SuperBlob and, for the certificate
// name and the secure timestamp, OpenSSL's CMS and timestamp decoders.
//
// The file is read in pieces through `Region`, never whole: each piece must lie inside its enclosing range
// (the slice, the signature, one blob) and is at most kMaxPiece long, so a hostile length field can neither
// reach past the data it belongs to nor make a large allocation. Every number is then taken from a `Bytes`
// view of a piece.
#include "engine/platform/CodeSignature.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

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

// A range of the open file, read piece by piece. The first read that fails notes why in the slot the whole
// file's range was given, shared by every range taken from it: the file's own end came first, or the file
// could not be read. A range that leaves its enclosing one inside the file notes nothing: that is damage.
class Region {
  public:
    Region(const OpenFile& file, std::uint64_t base, std::uint64_t size, std::optional<ReadFailure>* why)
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
        if (offset > UINT64_MAX - base_ || !fitsWithin(base_ + offset, count, file_->size()))
            note(ReadFailure::cutShort);
        return false;
    }
    void note(ReadFailure failure) const {
        if (!*why_) *why_ = failure;
    }

    const OpenFile* file_;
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
void freeCerts(STACK_OF(X509) * certs) {
    sk_X509_pop_free(certs, X509_free);
}
void freeText(unsigned char* text) {
    OPENSSL_free(text);
}

using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo_free>>;
using CertsPtr = std::unique_ptr<STACK_OF(X509), Deleter<freeCerts>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using TextPtr = std::unique_ptr<unsigned char, Deleter<freeText>>;
using LibraryPtr = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX_free>>;

// OpenSSL 3.0 serialises the decoding of certificate keys on its global context, which makes signatures
// read on several threads no faster than on one; each thread therefore decodes with a context of its own.
OSSL_LIB_CTX* threadLibrary() {
    thread_local const LibraryPtr library(OSSL_LIB_CTX_new());
    return library.get();
}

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
std::optional<std::string> subjectSummary(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    if (subject == nullptr) return std::nullopt;
    if (X509_NAME_get_index_by_NID(subject, NID_commonName, -1) >= 0)
        return entryText(subject, NID_commonName);
    return entryText(subject, NID_organizationName);
}

// The signer's own certificate, matched by the signer identifier: the order of the certificate set says
// nothing.
std::optional<std::string> signerSummary(CMS_ContentInfo* cms, CMS_SignerInfo* signer) {
    CertsPtr certs(CMS_get1_certs(cms));
    if (!certs) return std::nullopt;
    for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
        X509* cert = sk_X509_value(certs.get(), i);
        if (CMS_SignerInfo_cert_cmp(signer, cert) == 0) return subjectSummary(cert);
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

// The genTime of the signer's RFC 3161 timestamp token, when it carries one that decodes.
std::optional<Date> secureTimestamp(CMS_SignerInfo* signer) {
    const int at = CMS_unsigned_get_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, -1);
    if (at < 0) return std::nullopt;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(signer, at), 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr)
        return std::nullopt;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    PKCS7* into = PKCS7_new_ex(threadLibrary(), nullptr);  // freed by d2i on failure
    if (into == nullptr) return std::nullopt;
    Pkcs7Ptr token(d2i_PKCS7(&into, &p, ASN1_STRING_length(value->value.sequence)));
    if (!token) return std::nullopt;
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) return std::nullopt;
    const ASN1_GENERALIZEDTIME* time = TS_TST_INFO_get_time(info.get());
    if (time == nullptr) return std::nullopt;
    return dateOf(time);
}

// Fills the summary and timestamp from the CMS blob; false when the blob is not a CMS signature.
bool readCms(std::string_view der, SigningInfo& info) {
    const ErrorMark mark;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* into = CMS_ContentInfo_new_ex(threadLibrary(), nullptr);  // freed by d2i on failure
    if (into == nullptr) return false;
    CmsPtr cms(d2i_CMS_ContentInfo(&into, &p, static_cast<long>(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) return false;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (signers == nullptr || sk_CMS_SignerInfo_num(signers) < 1) return true;
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    info.leafSummary = signerSummary(cms.get(), signer);
    info.timestamp = secureTimestamp(signer);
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
    const Region whole(*file, 0, file->size(), &why);
    if (auto info = readFile(whole)) return Read<SigningInfo>::of(std::move(*info));
    return Read<SigningInfo>::failed(why.value_or(ReadFailure::damaged));
}

std::optional<SigningInfo> read(std::string_view programPath, const FileSystem& fs) {
    return examine(programPath, fs).value;
}

std::optional<SigningInfo> read(const OpenFile& program) {
    std::optional<ReadFailure> why;
    return readFile(Region(program, 0, program.size(), &why));
}

}  // namespace CodeSignature

}  // namespace ostrelle
