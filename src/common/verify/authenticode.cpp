/*
 * Checks an executable in stages: queryStatus confirms the file can be reached,
 * verifyAuthenticodeChain asks the platform for a trust verdict under a revocation mode, and the
 * signer certificate read back from the file gives the organisation and thumbprint for policy.
 * verifyNodeExecutableWith runs these in a fixed order and stops at the first failure: chain, then
 * signer allowlist, then thumbprint pinning. The public entry points read the settings once
 * through configuredTrust and pass them down as ConfiguredTrust. Messages name the file only by
 * baseName.
 */
#include "common/verify/authenticode.h"

#include "common/errors/format.h"
#include "common/text/text.h"
#include "common/verify/revocation.h"
#include "common/verify/signers.h"
#include "common/verify/thumbprint.h"
#include "platform/authenticode.h"

namespace rix::common::verify {
namespace {

using errors::fail;
using errors::failf;
using errors::Kind;

std::string baseName(const std::filesystem::path& file) { return file.filename().string(); }

// The status query that precedes verification; its error names no path.
Status queryStatus(const std::filesystem::path& file) {
  // A path with an embedded NUL is refused before any filesystem call, since an OS call would see
  // the path only up to that NUL.
  if (file.native().find('\0') != std::string::npos) return fail("invalid argument", Kind::InvalidArgument);
  std::error_code ec;
  const auto st = std::filesystem::status(file, ec);
  if (!ec && std::filesystem::exists(st)) return {};
  // A status call that succeeds but finds no file is given the missing-file error, so the mapping
  // below reports NotFound.
  if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  // A missing file or a non-directory path component gives NotFound, permission_denied gives
  // AccessDenied, and anything else gives Other; the raw error value stays as the code.
  const Kind kind = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ? Kind::NotFound
                    : ec == std::errc::permission_denied                                           ? Kind::AccessDenied
                                                                                                   : Kind::Other;
  return fail(ec.message(), kind, ec.value());
}

// An empty mode is taken from the setting through SeedRevocationMode; a given mode is not parsed.
// Example: setting "full" with runtime use gives "online" and then "cached"; without runtime use
// it stays "online".
std::string resolveMode(const ConfiguredTrust& configured, std::string_view mode, bool runtime) {
  if (mode.empty()) {
    const std::string seed = SeedRevocationMode(configured.authenticodeRevocation);
    return runtime ? ClampRuntimeRevocationMode(seed) : seed;
  }
  return runtime ? ClampRuntimeRevocationMode(mode) : std::string(mode);
}

}  // namespace

Status verifyAuthenticodeChain(const std::filesystem::path& file, std::string_view mode) {
  if (auto st = queryStatus(file); !st) {
    return fail(errors::wrapAs(
        fmt::format("unable to verify authenticode signature for {}: {}", baseName(file), st.error().message()),
        st.error()));
  }
  // A given mode must already be a canonical spelling, because wintrustRevocationParams matches
  // the exact texts.
  auto verdict = platform::verifyFileTrust(file, wintrustRevocationParams(mode));
  if (verdict) return {};
  // A verdict with a non-zero code adds the platform message to the text; one with code 0 names
  // only the file. Both keep the verdict error as the cause.
  if (errors::codeOf(verdict.error()) != 0) {
    return fail(errors::wrapAs(fmt::format("authenticode signature verification failed for {}: {}", baseName(file),
                                           verdict.error().message()),
                               verdict.error()));
  }
  return fail(errors::wrapAs(fmt::format("authenticode signature verification failed for {}", baseName(file)),
                             verdict.error()));
}

Status VerifyAuthenticode(const std::filesystem::path& file) {
  // Uses the seed mode without the runtime clamp, so a configured "online" checks online.
  return verifyAuthenticodeChain(file, EffectiveSeedRevocationMode());
}

Result<Certificate> signingCertificate(const std::filesystem::path& file) {
  // Failures both in reading the signer's DER and in parsing it are passed on unchanged.
  ASSIGN_OR_RETURN(std::vector<std::uint8_t> der, platform::signerCertificate(file));
  return Certificate::parse(der);
}

std::string SignerOrganization(const std::filesystem::path& file) {
  auto cert = signingCertificate(file);
  // Any read or parse failure becomes the empty string, which callers treat as an unknown signer.
  return cert ? signerOrganizationOf(*cert) : std::string();
}

std::string SignerThumbprint(const std::filesystem::path& file) {
  auto cert = signingCertificate(file);
  return cert ? cert->thumbprint() : std::string();
}

Status enforceAllowedThumbprints(const std::filesystem::path& file, const std::vector<std::string>& allowed) {
  // Pinning is off when no entry keeps a hex digit, so the signer is not even read.
  if (NormalizeThumbprints(allowed).empty()) return {};
  const std::string thumbprint = SignerThumbprint(file);
  // An unreadable signer is refused only while pins exist.
  if (thumbprint.empty()) return failf("unable to resolve signer thumbprint for {}", baseName(file));
  if (!IsAllowedThumbprint(thumbprint, allowed)) {
    return failf("signer thumbprint {} is not pinned (allowed thumbprints configured)",
                 errors::quote(NormalizeThumbprint(thumbprint)));
  }
  return {};
}

Result<std::string> verifyNodeExecutableWith(const ConfiguredTrust& configured, const std::filesystem::path& file,
                                             const std::vector<std::string>& signers,
                                             const std::optional<std::vector<std::string>>& thumbprints,
                                             std::string_view mode, bool runtime) {
  // An empty or blank signer list turns into the default organisations before the chain check.
  const std::vector<std::string> allowed = EffectiveAllowedSigners(signers);
  TRY(verifyAuthenticodeChain(file, resolveMode(configured, mode, runtime)));
  const std::string organization = SignerOrganization(file);
  // Empty means the certificate could not be read, or it has neither a usable O nor a usable CN.
  if (organization.empty()) return failf("unable to verify code signer for {}", baseName(file));
  if (!isAllowedSigner(organization, allowed)) {
    return failf("code signer {} is not allowed (allowed signers: {})", errors::quote(organization),
                 text::join(allowed, ", "));
  }
  // A present thumbprint list replaces the setting, even when empty, and then turns pinning off.
  TRY(enforceAllowedThumbprints(file, thumbprints ? *thumbprints : configured.allowedThumbprints));
  return organization;
}

Result<std::string> VerifyNodeExecutableWithOptions(const std::filesystem::path& file,
                                                    const std::vector<std::string>& signers,
                                                    const std::optional<std::vector<std::string>>& thumbprints,
                                                    std::string_view mode, bool runtime) {
  // The settings are read once here for the whole check.
  return verifyNodeExecutableWith(configuredTrust(), file, signers, thumbprints, mode, runtime);
}

Result<std::string> VerifyNodeExecutable(const std::filesystem::path& file, const std::vector<std::string>& signers) {
  return VerifyNodeExecutableWithOptions(file, signers, std::nullopt, "", false);
}

}  // namespace rix::common::verify
