/*
 * Runs one download on its own thread. Download checks the URL, makes a child scope with a timeout
 * when one is set, creates the progress and outcome queues, and starts the thread.
 * downloadInternal may send If-None-Match with the newest cached ETag, and send retries over
 * HTTP/1.1 after an HTTP/2 stream error. The result then comes from the cache, on a 304 or a
 * cached file of matching size, or from the body read through a ProgressReader, and through a
 * CacheWriteCloser when the response carries an ETag. The thread sends one result, closes both
 * queues and ends the scope.
 */
#include "common/http/download.h"

#include <system_error>

#include "common/http/body_reader.h"
#include "common/http/cache.h"
#include "common/http/cache_writer.h"
#include "common/http/normalize.h"
#include "common/http/save.h"
#include "platform/path_style.h"
#include "platform/read_file.h"

namespace rix::common::http {

using errors::fail;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kProgressQueueSize = 10;

// Counts what passes and offers each new count to the progress queue
// without ever waiting for a reader; stops once the job's scope ended.
class ProgressReader final : public Body {
 public:
  ProgressReader(Body& body, std::int64_t total, cancel::Queue<DownloadProgress>& progress, cancel::ScopePtr scope)
      : body_(body), total_(total), progress_(progress), scope_(std::move(scope)) {}

  Result<std::size_t> read(std::span<char> out) override {
    // Checked before every read, so cancelling the job stops the body at the next chunk.
    if (auto err = scope_->err()) return fail(*err);
    auto n = body_.read(out);
    if (n && *n > 0) {
      current_ += static_cast<std::int64_t>(*n);
      progress_.trySend({current_, total_});
    }
    return n;
  }
  void close() override { body_.close(); }

 private:
  Body& body_;
  std::int64_t total_;
  std::int64_t current_ = 0;
  cancel::Queue<DownloadProgress>& progress_;
  cancel::ScopePtr scope_;
};

Status saveStep(const std::string& url, const DownloadConfig& config, const DownloadResponse& response) {
  // An empty destination means the result is only returned, not saved.
  if (config.Destination.empty()) return {};
  return save(url, platform::pathFromUtf8(config.Destination), response.Content);
}

Result<HttpResponse> send(const HttpRequest& request, const DownloadConfig& config, std::chrono::nanoseconds timeout) {
  auto response = config.Sender ? config.Sender->withInputs(config.Inputs).Request(request)
                                : NewClient(timeout, config.AllowInsecure, config.Inputs).Request(request);
  // Success, or any error other than a stream error, is returned as is.
  if (response || !isStreamError(response.error())) return response;

  // An HTTP/2 stream failure: once more over HTTP/1.1.
  ASSIGN_OR_RETURN(HttpRequest retry, makeRequest("GET", request.url));
  // The retry is a fresh GET of the same URL with the same scope and header names; the original
  // method and body are not carried over.
  retry.scope = request.scope;
  for (const auto& [name, value] : request.header.fields()) retry.header.set(name, request.header.get(name));
  return newHttp11Client(timeout, config.AllowInsecure, config.Inputs).Request(std::move(retry));
}

// Reads the body through the progress reader into the response, then saves.
Result<DownloadResponse> readAndSave(Body& body, const std::string& url, const DownloadConfig& config,
                                     const cancel::ScopePtr& scope, cancel::Queue<DownloadProgress>& progress,
                                     HttpResponse response, DownloadResponse out) {
  ProgressReader reader(body, response.contentLength, progress, scope);
  auto content = readBody(reader, response.contentLength);
  // Closed after reading even when reading failed.
  body.close();
  if (!content) return fail(content.error());
  out.Content = std::move(*content);
  out.Response = std::move(response);
  TRY(saveStep(url, config, out));
  return out;
}

Result<DownloadResponse> downloadInternal(const std::string& url, const DownloadConfig& config,
                                          const cancel::ScopePtr& scope, cancel::Queue<DownloadProgress>& progress) {
  ASSIGN_OR_RETURN(HttpRequest request, makeRequest("GET", url));
  request.scope = scope;
  for (const auto& [name, value] : config.Headers) request.header.set(name, value);

  std::string sentEtag;
  if (config.Cache) {
    // Only an entry with a non-empty ETag turns the request into a conditional one, with the ETag
    // quoted.
    if (auto cached = FindCachedForURL(config.Inputs, url); cached && !cached->etag.empty()) {
      sentEtag = cached->etag;
      request.header.set("If-None-Match", "\"" + sentEtag + "\"");
    }
  }

  std::chrono::nanoseconds timeout = config.Timeout > 0ns ? config.Timeout : std::chrono::nanoseconds(30s);
  ASSIGN_OR_RETURN(HttpResponse response, send(request, config, timeout));
  std::shared_ptr<Body> body = response.body;

  DownloadResponse out;
  // A 304 is taken from the cache only when caching is on; otherwise it takes the normal path with
  // Success false.
  if (config.Cache && response.statusCode == 304) {
    body->close();
    auto cached = FindCachedForURL(config.Inputs, url);
    if (!cached) return fail("received 304 Not Modified but no local cache entry");
    out.Success = true;
    out.FromCache = true;
    out.Content = std::move(cached->content);
    // A cached entry with an empty ETag falls back to the ETag that was sent.
    out.ETag = cached->etag.empty() ? sentEtag : cached->etag;
    out.Response = std::move(response);
    TRY(saveStep(url, config, out));
    return out;
  }

  out.Success = response.statusCode >= 200 && response.statusCode <= 299;
  if (!config.Cache) return readAndSave(*body, url, config, scope, progress, std::move(response), std::move(out));
  out.ETag = normalizeEtag(response.header.get("ETag"));
  // Without an ETag nothing is cached, because the entry's file name needs one.
  if (out.ETag.empty()) return readAndSave(*body, url, config, scope, progress, std::move(response), std::move(out));

  auto dir = GetCacheDir(config.Inputs);
  if (!dir) {
    body->close();
    return fail(dir.error());
  }
  fs::path cachePath = *dir / platform::pathFromUtf8(cacheFileName(url, out.ETag));
  out.CachePath = cachePath.string();
  // Pruning first leaves at most this URL-and-ETag file among the URL's entries.
  pruneURLCacheEntries(*dir, url, cachePath);

  std::error_code ec;
  auto size = fs::file_size(cachePath, ec);
  if (!ec) {
    // The file is reused when its size matches the announced length or no length was announced: an
    // announced 1000 against a file of 1000 reuses it, while against 900 it deletes the file and
    // downloads again.
    if (response.contentLength <= 0 || static_cast<std::uintmax_t>(response.contentLength) == size) {
      // If the file cannot be read, the body is downloaded again and rewritten at the same path.
      if (auto content = platform::ReadFile(cachePath)) {
        body->close();
        out.Content = std::move(*content);
        out.FromCache = true;
        out.Response = std::move(response);
        TRY(saveStep(url, config, out));
        return out;
      }
    } else {
      fs::remove(cachePath, ec);
    }
  }

  // The writer wraps the shared body, so reading and closing through it also read and close the
  // response body.
  auto writer = CacheWriteCloser::create(body, cachePath);
  if (!writer) {
    body->close();
    return fail(writer.error());
  }
  return readAndSave(**writer, url, config, scope, progress, std::move(response), std::move(out));
}

}  // namespace

void DownloadJob::Wait() {
  // A job waited on from its own thread is not joined, since a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

DownloadJob::~DownloadJob() {
  if (thread_.joinable()) {
    // Cancelling first keeps destruction from waiting out a whole running download.
    Cancel();
    Wait();
  }
}

::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config) {
  if (url.empty()) return fail("empty URL");
  auto normalized = normalizeURL(url);
  if (!normalized) return fail(errors::wrap("invalid URL", normalized.error()));

  cancel::ScopePtr parent = config.Parent ? config.Parent : cancel::Scope::background();
  auto [scope, stop] = config.Timeout > 0ns ? cancel::Scope::withTimeout(parent, config.Timeout)
                                            : cancel::Scope::withCancel(parent);
  DownloadJob job;
  job.Scope = scope;
  job.stop_ = stop;
  job.Progress = std::make_shared<cancel::Queue<DownloadProgress>>(kProgressQueueSize);
  // Capacity 1 holds the single result the thread sends.
  job.Outcome = std::make_shared<cancel::Queue<DownloadResult>>(1);
  // The thread captures copies and shared queues, not the job, which is moved out when returned.
  job.thread_ = std::thread([target = std::move(*normalized), options = std::move(config), jobScope = scope,
                             endJob = stop, progress = job.Progress, outcome = job.Outcome] {
    outcome->send(downloadInternal(target, options, jobScope, *progress));
    outcome->close();
    progress->close();
    // Queues close before the scope ends, so readers see the end of both streams after the result.
    endJob();
  });
  return job;
}

}  // namespace rix::common::http
