#include "commands/etag_download.h"

#include <openssl/evp.h>

#include <span>
#include <system_error>

#include <fmt/ranges.h>

#include "commands/http_status.h"
#include "common/http/download.h"
#include "common/http/normalize.h"
#include "common/text/text.h"
#include "platform/os_error.h"
#include "platform/path_style.h"
#include "platform/read_file.h"
#include "platform/write_file.h"

namespace rix::sync::commands {
namespace {

namespace fs = std::filesystem;
namespace http = common::http;
using common::errors::fail;
using common::errors::wrap;

std::string storedETag(const fs::path& sidecar) {
  auto text = platform::ReadFile(sidecar);
  return text ? std::string(common::text::trimSpace(*text)) : std::string();
}

// Whether the server still has what `local` holds. A failed HEAD answers
// no: the download decides then.
bool unchangedOnServer(const AssetSession& session, const std::string& url, std::string_view stored,
                       const fs::path& local) {
  auto head = session.client.Head(url);
  if (!head) return false;
  head->body->close();
  const std::string current = normalizeETag(head->header.get("ETag"));
  std::error_code ec;
  return !current.empty() && common::text::equalFold(current, stored) && fs::is_regular_file(local, ec);
}

[[nodiscard]] Result<http::DownloadResponse> fetch(const AssetSession& session, const std::string& url) {
  http::DownloadConfig config;
  config.Cache = true;
  config.AllowInsecure = session.allowInsecure;
  config.Inputs = session.inputs;
  config.Sender = session.client;
  ASSIGN_OR_RETURN(http::DownloadJob job, http::Download(url, std::move(config)));
  std::optional<http::DownloadResult> result = job.Outcome->receive();
  if (!result) return fail("empty download response");
  return std::move(*result);
}

}  // namespace

std::string etagFileName(std::string_view url) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(url.data(), url.size(), digest, &size, EVP_sha1(), nullptr);
  return fmt::format("{:02x}.etag", fmt::join(std::span<const unsigned char>(digest, size), ""));
}

std::string normalizeETag(std::string_view etag) { return http::normalizeEtag(etag); }

Result<bool> downloadWithETag(AssetSession& session, std::string_view rawUrl, const fs::path& local) {
  const std::string url = http::normalizeURL(rawUrl).value_or(std::string(rawUrl));
  // The server's answers stand for the whole run.
  if (session.missing.contains(url)) return fail(httpStatusError(404));
  std::error_code ec;
  auto visit = std::make_pair(url, local);
  if (session.current.contains(visit) && fs::is_regular_file(local, ec)) return false;

  const fs::path sidecar = session.metadataRoot / platform::pathFromUtf8(etagFileName(url));
  if (const std::string stored = storedETag(sidecar); !stored.empty() && unchangedOnServer(session, url, stored, local)) {
    session.current.insert(std::move(visit));
    return false;
  }

  fs::create_directories(local.parent_path(), ec);
  if (ec) return fail(wrap("failed to create destination directory", platform::pathError("mkdir", local.parent_path(), ec)));

  ASSIGN_OR_RETURN(http::DownloadResponse got, fetch(session, url));
  if (!got.Response) return fail("empty download response");
  const int status = got.Response->statusCode;
  // A body that is not the asset never reaches the sync directory: only a
  // success, or the cache's copy of what an earlier run fetched.
  const bool restored = status == 304 && got.FromCache;
  if ((status < 200 || status > 299) && !restored) {
    if (status == 404) session.missing.insert(url);
    return fail(httpStatusError(status));
  }
  TRY(platform::ReplaceFile(local, got.Content));
  // A 304 still fails the asset in this run and keeps no new ETag; the
  // caller checks the copy restored from the cache.
  if (restored) return fail(httpStatusError(status));

  const std::string etag = !got.ETag.empty() ? normalizeETag(got.ETag) : normalizeETag(got.Response->header.get("ETag"));
  if (!etag.empty()) {
    if (auto written = platform::ReplaceFile(sidecar, etag); !written) {
      return fail(wrap("failed to write etag metadata", written.error()));
    }
  }
  session.current.insert(std::move(visit));
  return true;
}

}  // namespace rix::sync::commands
