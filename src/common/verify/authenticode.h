// Whether an executable file may be trusted: the Authenticode verdict of
// the operating system, the signer organisation allowlist and optional
// thumbprint pinning. Messages name files by their base name only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/errors.h"
#include "common/verify/certificate.h"
#include "common/verify/configured.h"

namespace rix::common::verify {

// The plain trust check for arbitrary executables: signature and chain with
// the configured seed revocation mode; no allowlist, no pinning.
[[nodiscard]] Status VerifyAuthenticode(const std::filesystem::path& file);

// The full policy check for Node.js executables; gives the signer
// organisation. `thumbprints` absent means the allowed_thumbprints setting;
// a present list, even an empty one, is used as it is. An empty `mode` means
// the configured one (clamped in runtime use); a given mode is used as given
// and only clamped in runtime use.
[[nodiscard]] Result<std::string> VerifyNodeExecutableWithOptions(
    const std::filesystem::path& file, const std::vector<std::string>& signers,
    const std::optional<std::vector<std::string>>& thumbprints, std::string_view mode, bool runtime);
// The same with the settings given instead of read.
[[nodiscard]] Result<std::string> verifyNodeExecutableWith(
    const ConfiguredTrust& configured, const std::filesystem::path& file, const std::vector<std::string>& signers,
    const std::optional<std::vector<std::string>>& thumbprints, std::string_view mode, bool runtime);

// VerifyNodeExecutableWithOptions with no thumbprint list, an empty mode and
// runtime use off.
[[nodiscard]] Result<std::string> VerifyNodeExecutable(const std::filesystem::path& file,
                                                       const std::vector<std::string>& signers);

// WinVerifyTrust of the file with the revocation parameters of `mode`.
[[nodiscard]] Status verifyAuthenticodeChain(const std::filesystem::path& file, std::string_view mode);

// The signer certificate of the file's embedded signature (first signer of
// the primary signature), not judged.
[[nodiscard]] Result<Certificate> signingCertificate(const std::filesystem::path& file);

// The signer organisation and thumbprint of the file; empty when unknown.
std::string SignerOrganization(const std::filesystem::path& file);
std::string SignerThumbprint(const std::filesystem::path& file);

// With a non-empty normalised list, the file's signer thumbprint must be one
// of it.
[[nodiscard]] Status enforceAllowedThumbprints(const std::filesystem::path& file,
                                               const std::vector<std::string>& allowed);

}  // namespace rix::common::verify
