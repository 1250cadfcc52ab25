// Downloads as jobs: a GET on a thread of its own that reports progress,
// can keep an on-disk cache keyed by URL and ETag (revalidated with
// If-None-Match) and can save the body to a destination.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/errors/errors.h"
#include "common/http/client.h"
#include "common/http/context.h"
#include "common/http/queue.h"

namespace rix::common::http {

struct DownloadConfig {
  bool Cache = false;        // use the cache and ETag revalidation
  std::string Destination;   // where to save the body; empty: not saved
  bool AllowInsecure = false;  // accept any server certificate
  std::map<std::string, std::string> Headers;  // each replaces that header
  std::chrono::nanoseconds Timeout{0};  // zero or negative: 30 seconds
  ContextPtr Context;                   // none: never cancelled from outside
};

struct DownloadResponse {
  bool Success = false;  // status 200 to 299, or a 304 served from the cache
  std::string Content;   // the whole body
  bool FromCache = false;
  std::string CachePath;  // the cache file used, when the server sent an ETag
  std::string ETag;       // normalised
  std::optional<HttpResponse> Response;  // its body already read and closed
};

struct DownloadProgress {
  std::int64_t Downloaded = 0;
  std::int64_t Total = -1;  // -1 when the length is unknown
};

struct DownloadResult {
  std::optional<DownloadResponse> Response;
  std::optional<::rix::common::errors::Error> Error;
};

// The handle of a running download. Its thread sends exactly one
// DownloadResult on Result, then closes both queues and cancels Context.
// Reading Progress is optional: updates that find it full are dropped.
// Destroying the job cancels it and waits for its thread.
class DownloadJob {
 public:
  ContextPtr Context;
  CancelFunc cancel;
  std::shared_ptr<Queue<DownloadProgress>> Progress;
  std::shared_ptr<Queue<DownloadResult>> Result;

  void Cancel() const { cancel(); }
  // Waits for the job's thread to finish.
  void Wait();

  DownloadJob() = default;
  DownloadJob(DownloadJob&&) = default;
  DownloadJob& operator=(DownloadJob&&) = delete;
  ~DownloadJob();

 private:
  friend ::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config);
  std::thread thread_;
};

// Fails at once with "empty URL" or "invalid URL: <parse error>".
[[nodiscard]] ::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config = {});

}  // namespace rix::common::http
