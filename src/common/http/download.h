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

#include "common/cancel/queue.h"
#include "common/cancel/scope.h"
#include "common/errors/errors.h"
#include "common/http/client.h"
#include "common/http/inputs.h"

namespace rix::common::http {

struct DownloadConfig {
  bool Cache = false;        // use the cache and ETag revalidation
  std::string Destination;   // where to save the body; empty: not saved
  bool AllowInsecure = false;  // accept any server certificate
  std::map<std::string, std::string> Headers;  // each replaces that header
  std::chrono::nanoseconds Timeout{0};  // zero or negative: 30 seconds
  cancel::ScopePtr Parent;              // none: never cancelled from outside
  http::Inputs Inputs;                  // the proxy to use and the cache's place
  // The client whose connections to send on, under its own time limit and
  // certificate rule, so that a run of requests to one server reuses them;
  // none: a client of its own for this download.
  std::optional<Client> Sender;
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

using DownloadResult = Result<DownloadResponse>;

// The handle of a running download. Its thread sends exactly one
// DownloadResult on Outcome, then closes both queues and ends Scope.
// Reading Progress is optional: updates that find it full are dropped.
// Destroying the job cancels it and waits for its thread.
class DownloadJob {
 public:
  cancel::ScopePtr Scope;
  std::shared_ptr<cancel::Queue<DownloadProgress>> Progress;
  std::shared_ptr<cancel::Queue<DownloadResult>> Outcome;

  void Cancel() const {
    if (stop_) stop_();
  }
  // Waits for the job's thread to finish.
  void Wait();

  DownloadJob() = default;
  DownloadJob(DownloadJob&&) = default;
  DownloadJob& operator=(DownloadJob&&) = delete;
  ~DownloadJob();

 private:
  friend ::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config);
  cancel::CancelFunc stop_;
  std::thread thread_;
};

// Fails at once with "empty URL" or "invalid URL: <parse error>".
[[nodiscard]] ::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config = {});

}  // namespace rix::common::http
