#include "platform/authenticode.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/authenticode_internal.h"
#include "platform/posix/fd.h"

namespace rix::platform {
namespace {

using namespace posix::authenticode;
using common::errors::fail;

std::uint32_t openFailure(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case EACCES:
    case EPERM: return kAccessDenied;
    default: return kCryptEFileError;
  }
}

// A regular file read with pread; the descriptor is closed with the source.
class FileSource final : public ImageSource {
 public:
  static Result<FileSource> open(const std::filesystem::path& file) {
    // O_NONBLOCK: a FIFO must not hang the open; it is refused below.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refuse(openFailure(errno));
    FileSource source(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(kCryptEFileError);
    if (!S_ISREG(st.st_mode)) return refuse(kTrustESubjectFormUnknown);
    source.size_ = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return source;
  }
  FileSource(FileSource&& other) noexcept = default;
  FileSource& operator=(FileSource&&) = delete;

  std::uint64_t size() const override { return size_; }

  Status read(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return refuse(kCryptEFileError);  // an error, or the file shrank
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  posix::Fd fd_;
  std::uint64_t size_ = 0;
};

// OpenSSL keeps failures in a per-thread queue; none may outlive a call.
struct ClearOpensslErrors {
  ~ClearOpensslErrors() { ERR_clear_error(); }
};

}  // namespace

Status verifyFileTrust(const std::filesystem::path& file, const TrustParams& params) {
  ClearOpensslErrors clear;
  ASSIGN_OR_RETURN(FileSource source, FileSource::open(file));
  ASSIGN_OR_RETURN(EmbeddedSignature sig, readEmbeddedSignature(source));
  ASSIGN_OR_RETURN(IndirectData indirect, readIndirectData(sig));
  TRY(verifySigner(sig, indirect));
  // Data stuffed into the certificate table after the signature is not
  // covered by it; such a file is not the file that was signed.
  if (sig.unsignedTrailingData) return refuse(kTrustEBadDigest);
  TRY(verifyImageDigest(source, sig, indirect));
  // A valid timestamp moves the judgement of the signer's chain to the time
  // it vouches for; a signer certificate that has expired since still counts.
  ASSIGN_OR_RETURN(std::optional<Timestamp> timestamp, readTimestamp(sig));
  if (!timestamp) return verifyChain(sig, std::nullopt, params);
  TRY(verifyTimestampChain(*timestamp, params));
  return verifyChain(sig, timestamp->time, params);
}

Result<std::vector<std::uint8_t>> signerCertificate(const std::filesystem::path& file) {
  ClearOpensslErrors clear;
  ASSIGN_OR_RETURN(FileSource source, FileSource::open(file));
  auto sig = readEmbeddedSignature(source);
  if (!sig) {
    const int code = common::errors::codeOf(sig.error());
    if (code == trustCode(kCryptEFileError)) return std::unexpected(sig.error());
    return refuse(kCryptENoMatch);
  }
  if (sig->signer == nullptr || sig->signer->issuer_and_serial == nullptr) {
    return fail("signer certificate info unavailable");
  }
  if (sig->signerCertificate == nullptr) return fail("signer certificate not found");
  unsigned char* der = nullptr;
  const int length = i2d_X509(sig->signerCertificate, &der);
  const BytesPtr owner(der);
  if (length <= 0) return fail("signer certificate not found");
  return std::vector<std::uint8_t>(der, der + length);
}

}  // namespace rix::platform
