// Code-signature reader: what a program file's embedded signature says about who signed it. It finds the
// LC_CODE_SIGNATURE blob of the Mach-O file (the arm64 slice of a universal file, else its first slice),
// reads the CodeDirectory's flags and team identifier, and from the CMS signature the signer's certificate
// name and the secure timestamp. It reads and never verifies: nothing here says the signature is valid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/FileSystem.h"
#include "engine/platform/ReadFailure.h"

namespace ostrelle {

struct SigningInfo {
    std::optional<std::uint32_t> flags;  // CodeDirectory flags; absent when the file carries no signature
    std::optional<std::string> teamID;   // CodeDirectory team identifier (version >= 0x20200)
    std::optional<Date>
        timestamp;  // RFC 3161 secure timestamp (genTime) from the signer's unsigned attributes
    std::optional<std::string> leafSummary;  // subject summary (common name) of the signer's certificate

    bool operator==(const SigningInfo&) const = default;
};

namespace CodeSignature {

// The ad-hoc bit of the CodeDirectory flags: signed without a certificate.
inline constexpr std::uint32_t kAdHocFlag = 0x2;

// The signing information of a bundle's main program. No value when the file cannot be opened or its
// signature is malformed (the caller then knows nothing); an empty SigningInfo when it carries no signature.
//
// The subject summary is the certificate's common name, or its organization name when it has no common name.
std::optional<SigningInfo> read(std::string_view programPath, const FileSystem& fs);
// The same of a program file already open; `head` is its first bytes when the caller has read them already.
std::optional<SigningInfo> read(const OpenFile& program, std::string_view head = {});
// The same, or why there is none: the file could not be read, its headers or signature run past its end (cut
// short), or the signature is damaged.
Read<SigningInfo> examine(std::string_view programPath, const FileSystem& fs);

}  // namespace CodeSignature

}  // namespace ostrelle
