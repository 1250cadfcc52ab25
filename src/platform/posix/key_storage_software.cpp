// The software key storage provider: one PKCS #8 file per key in a
// directory only the user can enter.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/posix/key_storage.h"
#include "platform/posix/key_storage_internal.h"
#include "platform/read_file.h"

namespace rix::platform::posix {
namespace {

using common::ossl::PkeyPtr;

// The key directory is for the owner only, and so is each key file.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// Wraps an OpenSSL key that was either parsed from a key file or just generated; it owns that key.
class SoftwareKey final : public KeyObject {
 public:
  explicit SoftwareKey(PkeyPtr key) : key_(std::move(key)) {}

  Result<std::vector<std::uint8_t>> publicPoint() const override {
    std::vector<std::uint8_t> point(kEcPointSize);
    std::size_t length = 0;
    // For an EC key, the encoded public key is the uncompressed point; any length other than 65 is
    // reported as an internal error.
    if (EVP_PKEY_get_octet_string_param(key_.get(), "encoded-pub-key", point.data(), point.size(), &length) != 1 ||
        length != kEcPointSize) {
      return std::unexpected(keyStatusError("NCryptExportKey", keystatus::kInternalError));
    }
    return point;
  }

  Result<std::vector<std::uint8_t>> sign(std::span<const std::uint8_t> digest) const override {
    std::vector<std::uint8_t> sig = signDigest(key_.get(), digest);
    if (sig.empty()) return std::unexpected(keyStatusError("NCryptSignHash", keystatus::kInternalError));
    return sig;
  }

  // Every failure, a malformed signature included, is reported as a bad signature.
  Status verify(std::span<const std::uint8_t> digest, std::span<const std::uint8_t> signature) const override {
    if (!verifyDigest(key_.get(), digest, signature)) {
      return std::unexpected(keyStatusError("NCryptVerifySignature", keystatus::kBadSignature));
    }
    return {};
  }

 private:
  PkeyPtr key_;
};

// Only EC keys whose group is prime256v1 pass, so a key file holding any other curve or algorithm
// is refused.
bool isP256(EVP_PKEY* key) {
  char group[32] = {};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") == 1 &&
         EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1 &&
         std::string_view(group, length) == "prime256v1";
}

Error errnoError(std::string_view op, const std::filesystem::path& path, int err) {
  return pathError(op, path, std::error_code(err, std::system_category()));
}

// The directory, created 0700 when missing. One that exists already is
// narrowed to 0700 when it is the user's, and refused when it is not.
Status prepareDirectory(const std::filesystem::path& dir) {
  // Parent creation is best effort and its error is ignored; if the parent is missing, the mkdir
  // below reports it.
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  // EEXIST is accepted here, because an existing directory is checked for type and owner next.
  if (::mkdir(dir.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return std::unexpected(errnoError("mkdir", dir, errno));
  }
  struct stat st = {};
  // lstat does not follow links, so a symbolic link standing where the directory should be fails
  // the S_ISDIR check.
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errnoError("stat", dir, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(errnoError("open", dir, EACCES));
  // The mode is compared with its setuid, setgid and sticky bits included, so a directory of 0755
  // or 01700 is both reset to 0700.
  if ((st.st_mode & 07777) != kDirectoryMode && ::chmod(dir.c_str(), kDirectoryMode) != 0) {
    return std::unexpected(errnoError("chmod", dir, errno));
  }
  return {};
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errnoError("write", path, errno));
    done += static_cast<std::size_t>(n);
  }
  // The fsync makes the key bytes durable before the rename makes the file visible under its final
  // name.
  if (::fsync(fd) != 0) return std::unexpected(errnoError("fsync", path, errno));
  return {};
}

// Moves `from` to `to` unless `to` exists: an existing key is never
// replaced, even by a process creating the same key at the same moment.
Status installNew(const std::filesystem::path& from, const std::filesystem::path& to, bool& existed) {
  existed = false;
  // With RENAME_NOREPLACE, the rename fails with EEXIST instead of overwriting a key that is
  // already present.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  // EINVAL or ENOSYS means the file system or kernel lacks this flag; link fails with EEXIST on an
  // existing name, so it gives the same guarantee.
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails the
    // same way on an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    err = errno;
  }
  ::unlink(from.c_str());
  // An existing target is not an error here; existed lets the caller report it as kExists.
  if (err == EEXIST) {
    existed = true;
    return {};
  }
  return std::unexpected(errnoError("rename", from, err));
}

class SoftwareProvider final : public KeyBackend {
 public:
  explicit SoftwareProvider(std::filesystem::path dir) : dir_(std::move(dir)) {}

  Result<std::unique_ptr<KeyObject>> openKey(const std::string& containerName) const override {
    // The container name is mapped to its hashed file name, so every open and create of the same
    // name reaches the same file.
    const std::filesystem::path file = softwareKeyFile(dir_, containerName);
    auto content = ReadFile(file);
    if (!content) {
      // A missing file means no such key (bad keyset); any other read failure is wrapped under
      // NCryptOpenKey.
      if (common::errors::isNotFound(content.error())) {
        return std::unexpected(keyStatusError("NCryptOpenKey", keystatus::kBadKeyset));
      }
      return std::unexpected(keyCallError("NCryptOpenKey", content.error()));
    }
    const auto* p = reinterpret_cast<const unsigned char*>(content->data());
    PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(content->size())));
    // The buffer held the private key's DER, so it is wiped once parsing is done, whether or not
    // parsing succeeded.
    OPENSSL_cleanse(content->data(), content->size());
    if (!key || !isP256(key.get())) {
      return std::unexpected(keyStatusError("NCryptOpenKey", keystatus::kBadData));
    }
    return std::make_unique<SoftwareKey>(std::move(key));
  }

  // The access check only gives an early kExists. A second process can still create the same key
  // later, and installNew settles that race.
  Result<std::unique_ptr<KeyObject>> createKey(const std::string& containerName) const override {
    if (auto dir = prepareDirectory(dir_); !dir) {
      return std::unexpected(keyCallError("NCryptCreatePersistedKey", dir.error()));
    }
    const std::filesystem::path file = softwareKeyFile(dir_, containerName);
    if (::access(file.c_str(), F_OK) == 0) {
      return std::unexpected(keyStatusError("NCryptCreatePersistedKey", keystatus::kExists));
    }
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    unsigned char* der = nullptr;
    // i2d_PrivateKey allocates der; it is wiped and freed after the write, on both the success and
    // the failure path.
    const int length = key ? i2d_PrivateKey(key.get(), &der) : -1;
    if (length <= 0) return std::unexpected(keyStatusError("NCryptFinalizeKey", keystatus::kInternalError));
    const std::span<const std::uint8_t> bytes(der, static_cast<std::size_t>(length));
    auto written = writeNew(file, bytes);
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    if (!written) return std::unexpected(written.error());
    return std::make_unique<SoftwareKey>(std::move(key));
  }

 private:
  // Through a private ".tmp" sibling, so no reader ever sees half a key.
  Status writeNew(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) const {
    // The 8 random bytes become 16 hex digits in the name "<key file>.<hex>.tmp". O_EXCL and
    // O_NOFOLLOW make a clashing or linked name fail instead of being reused.
    unsigned char nonce[8];
    if (RAND_bytes(nonce, sizeof nonce) != 1) {
      return std::unexpected(keyStatusError("NCryptFinalizeKey", keystatus::kInternalError));
    }
    const std::filesystem::path tmp =
        file.string() + fmt::format(".{:02x}.tmp", fmt::join(std::span<const unsigned char>(nonce), ""));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0) return std::unexpected(keyCallError("NCryptFinalizeKey", errnoError("open", tmp, errno)));
    Status st = writeAll(fd, bytes, tmp);
    // open's mode is narrowed by the umask, and fchmod sets exactly 0600.
    if (st && ::fchmod(fd, kFileMode) != 0) st = std::unexpected(errnoError("chmod", tmp, errno));
    ::close(fd);
    if (!st) {
      ::unlink(tmp.c_str());
      return std::unexpected(keyCallError("NCryptFinalizeKey", st.error()));
    }
    bool existed = false;
    if (auto moved = installNew(tmp, file, existed); !moved) {
      return std::unexpected(keyCallError("NCryptFinalizeKey", moved.error()));
    }
    // Another creator installed the same key after the access check; its key is kept and this one
    // is discarded.
    if (existed) return std::unexpected(keyStatusError("NCryptCreatePersistedKey", keystatus::kExists));
    return {};
  }

  std::filesystem::path dir_;
};

}  // namespace

// The directory is taken from RIX_KEY_STORAGE_DIR when it is set and not empty. Otherwise
// LOCALAPPDATA is used, but only when it is an absolute path, with rix/keys appended. An empty
// result means no directory is known.
std::filesystem::path softwareKeyDirectory() {
  if (auto dir = Getenv(kKeyStorageDirVariable); dir && !dir->empty()) return *dir;
  // The user's own data directory, as Windows keeps user keys in the profile.
  if (auto data = GetenvWithFolders("LOCALAPPDATA"); data && data->starts_with('/')) {
    return std::filesystem::path(*data) / "rix" / "keys";
  }
  return {};
}

std::filesystem::path softwareKeyFile(const std::filesystem::path& directory, const std::string& containerName) {
  // Container names are any text; the file is named by their digest, so no
  // name can reach outside the directory.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The file name is the SHA-256 of the name's bytes as 64 hex digits plus ".key". Even an empty
  // name maps to a fixed name of that shape.
  SHA256(reinterpret_cast<const unsigned char*>(containerName.data()), containerName.size(), digest);
  return directory / fmt::format("{:02x}.key", fmt::join(std::span<const unsigned char>(digest), ""));
}

Result<std::unique_ptr<KeyBackend>> openSoftwareProvider(std::string_view call) {
  std::filesystem::path dir = softwareKeyDirectory();
  // With no known directory, the provider counts as absent: device not found.
  if (dir.empty()) return std::unexpected(keyStatusError(call, keystatus::kDeviceNotFound));
  return std::make_unique<SoftwareProvider>(std::move(dir));
}

}  // namespace rix::platform::posix
