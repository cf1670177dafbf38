// Embedded code signatures for the generated program files, in the layout the signing tool leaves at the end
// of a slice: a SuperBlob holding a CodeDirectory (identifier, flags, team, one hash per 4 KiB page), an
// empty requirement set and, for a signed file, a detached CMS SignedData over the CodeDirectory whose
// certificate set holds the leaf, an intermediate authority and a root; optionally with an RFC 3161 timestamp
// token in the signer's unsigned attributes.
//
// Everything is made for the benchmark only: one RSA key derived from the seed serves every certificate,
// dates and serials are fixed, page hashes are noise, and nothing is meant to verify. RSA signing involves no
// randomness, so a seed gives the same bytes on every run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrelle::bench {

class Signer {
  public:
    explicit Signer(std::uint64_t seed);
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Empty when the key and authorities were made; else what failed.
    const std::string& error() const;

    // An ad-hoc signature: flags 0x2, no team, no certificate; `emptyCms` adds the empty CMS wrapper that
    // the signing tool writes (the linker leaves it out).
    std::string adHoc(const std::string& identifier, std::uint64_t codeLimit, bool emptyCms);

    // A signature by a certificate whose common name is `commonName`, with `team` in the CodeDirectory (none
    // when empty) and a timestamp token for `timestamp` (Unix seconds) when given. The empty text when
    // OpenSSL fails; `error()` then says why.
    std::string signedBy(const std::string& identifier, const std::string& team,
                         const std::string& commonName, std::uint32_t flags, std::uint64_t codeLimit,
                         std::optional<std::int64_t> timestamp);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace ostrelle::bench
