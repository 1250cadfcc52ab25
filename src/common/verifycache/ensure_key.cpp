// Making sure the signing key and its exported public half agree.
#include "common/fs/hide_directory.h"
#include "common/verifycache/files.h"
#include "common/verifycache/harden.h"
#include "common/verifycache/key.h"
#include "common/verifycache/records.h"
#include "platform/os_error.h"
#include "platform/read_file.h"

namespace rix::common::verifycache {

using errors::fail;

namespace {

// Adds context to a hardening failure.
Status harden(const std::filesystem::path& dir) {
  if (auto hardened = internal::hardenVerifyDirectory(dir); !hardened) {
    return fail(errors::wrap("failed to harden verify directory", hardened.error()));
  }
  return {};
}

// Copies the whole file into Bytes.
Result<Bytes> readPublicKey(std::string_view dataRoot) {
  auto content = platform::ReadFile(PubKeyPath(dataRoot));
  if (!content) return fail(errors::wrap("failed to read public key", content.error()));
  return Bytes(content->begin(), content->end());
}

}  // namespace

// Creates the verify directory (one that already exists is fine) and loads the key container name.
// If no public key file exists, it hardens the directory, provisions a key, exports its public
// half and saves the container name. If the file exists and matches the stored fingerprint, it
// returns at once; otherwise it hardens the directory and rebinds.
Status EnsureVerifyKey(std::string_view dataRoot) {
  ASSIGN_OR_RETURN(const std::string root, internal::cleanDataRoot(dataRoot));
  const std::filesystem::path dir = Dir(root);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(errors::wrap("failed to create verify directory", platform::pathError("mkdir", dir, ec)));
  (void)fs::HideDirectory(dir);
  ASSIGN_OR_RETURN(const std::string containerName, loadKeyContainerName(root));

  const std::filesystem::path pubKey = PubKeyPath(root);
  const std::filesystem::file_status st = std::filesystem::status(pubKey, ec);
  // NotFound is not an error here; it leads to provisioning below.
  if (ec && platform::errorKind(ec) != errors::Kind::NotFound) {
    return fail(errors::wrap("failed to inspect public key", platform::pathError("stat", pubKey, ec)));
  }
  if (!std::filesystem::exists(st)) {
    // The directory is hardened before the new key's public half is written into it.
    TRY(harden(dir));
    ASSIGN_OR_RETURN(ProvisionedKey provisioned, provisionKey(containerName));
    TRY(exportPublicKey(provisioned.key, pubKey));
    return saveKeyContainerName(root, containerName, provisioned.provider);
  }
  ASSIGN_OR_RETURN(const Bytes blob, readPublicKey(root));
  // A matching fingerprint skips hardening and rebinding.
  if (assertPubKeyFingerprint(root, blob)) return {};
  TRY(harden(dir));
  return rebindOrValidatePubKey(root, containerName);
}

Status rebindOrValidatePubKey(std::string_view dataRoot, std::string_view containerName) {
  ASSIGN_OR_RETURN(const Bytes onDisk, readPublicKey(dataRoot));
  // The fingerprint is checked again because this function can also be called on its own.
  if (assertPubKeyFingerprint(dataRoot, onDisk)) return {};

  auto opened = openPersistedKey(containerName);
  if (opened) {
    ASSIGN_OR_RETURN(const Bytes blob, exportECCPublicBlob(*opened));
    // The persisted key still owns the file, so only the fingerprint record is rewritten.
    if (blob == onDisk) return writePubKeyFingerprint(dataRoot, blob);
    // The file belongs to another key: nothing signed by that key can be
    // checked any more.
    (void)invalidateAllVerifyCacheEntries();
    // The persisted key's public half replaces the file on disk.
    return exportPublicKey(*opened, PubKeyPath(dataRoot));
  }
  // The container could not be opened, so a key is provisioned under the same name; if that fails
  // too, both messages are reported together.
  auto provisioned = provisionKey(containerName);
  if (!provisioned) {
    return fail(errors::wrapAs(fmt::format("public key fingerprint mismatch and key open failed: {} / {}",
                                           opened.error().message(), provisioned.error().message()),
                               provisioned.error()));
  }
  (void)invalidateAllVerifyCacheEntries();
  // Export comes before saving the name, so a failed export leaves the stored container name as it
  // was.
  TRY(exportPublicKey(provisioned->key, PubKeyPath(dataRoot)));
  return saveKeyContainerName(dataRoot, containerName, provisioned->provider);
}

}  // namespace rix::common::verifycache
