#include "common/http/download.h"

#include <new>
#include <stdexcept>
#include <system_error>

#include "common/http/cache.h"
#include "common/http/cache_writer.h"
#include "common/http/normalize.h"
#include "common/http/save.h"
#include "platform/memory.h"
#include "platform/read_file.h"

namespace rix::common::http {

using errors::fail;
using errors::failf;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kProgressQueueSize = 10;
constexpr std::size_t kMinReadSize = 64 * 1024;
// Room reserved up front from an announced length at most; a larger body
// grows as it comes, so a server cannot make the tool claim memory it
// never fills.
constexpr std::int64_t kMaxPresize = std::int64_t{1} << 30;

// Counts what passes and offers each new count to the progress queue
// without ever waiting for a reader; stops once the job's context ended.
class ProgressReader {
 public:
  ProgressReader(Body& body, std::int64_t total, Queue<DownloadProgress>& progress, ContextPtr context)
      : body_(body), total_(total), progress_(progress), context_(std::move(context)) {}

  Result<std::size_t> read(std::span<char> out) {
    if (auto err = context_->err()) return fail(*err);
    auto n = body_.read(out);
    if (n && *n > 0) {
      current_ += static_cast<std::int64_t>(*n);
      progress_.trySend({current_, total_});
    }
    return n;
  }

 private:
  Body& body_;
  std::int64_t total_;
  std::int64_t current_ = 0;
  Queue<DownloadProgress>& progress_;
  ContextPtr context_;
};

// Makes room for at least `capacity` bytes; false when the system refuses.
bool reserveRoom(std::string& content, std::size_t capacity) {
  try {
    content.reserve(capacity);
  } catch (const std::length_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  platform::adviseLargeBuffer(content.data() + content.size(), content.capacity() - content.size());
  return true;
}

// Reads the whole body into memory, sized up front from its announced
// length (one byte more, so the end shows without growing); the length is
// only a hint, and a body without one grows as it comes.
Result<std::string> readThrough(ProgressReader& reader, std::int64_t total) {
  std::string content;
  if (total > 0) reserveRoom(content, static_cast<std::size_t>(std::min(total, kMaxPresize)) + 1);
  for (;;) {
    if (content.capacity() == content.size() &&
        !reserveRoom(content, std::max(content.capacity() * 2, kMinReadSize))) {
      return fail("response body does not fit in memory");
    }
    std::size_t used = content.size();
    std::size_t room = content.capacity() - used;
    Result<std::size_t> n = 0;
    content.resize_and_overwrite(used + room, [&](char* data, std::size_t) {
      n = reader.read(std::span<char>(data + used, room));
      return used + (n ? *n : 0);
    });
    if (!n) return fail(n.error());
    if (*n == 0) return content;
  }
}

Status saveStep(const std::string& url, const DownloadConfig& config, const DownloadResponse& response) {
  if (config.Destination.empty()) return {};
  return save(url, config.Destination, response.Content);
}

Result<HttpResponse> send(const HttpRequest& request, const DownloadConfig& config, std::chrono::nanoseconds timeout) {
  auto response = NewClient(timeout, config.AllowInsecure).Request(request);
  if (response || !isStreamError(response.error())) return response;

  // An HTTP/2 stream failure: once more over HTTP/1.1.
  ASSIGN_OR_RETURN(HttpRequest retry, makeRequest("GET", request.url));
  retry.context = request.context;
  for (const auto& [name, value] : request.header.fields()) retry.header.set(name, request.header.get(name));
  return newHttp11Client(timeout, config.AllowInsecure).Request(std::move(retry));
}

Result<DownloadResponse> downloadInternal(const std::string& url, const DownloadConfig& config,
                                          const ContextPtr& context, Queue<DownloadProgress>& progress) {
  ASSIGN_OR_RETURN(HttpRequest request, makeRequest("GET", url));
  request.context = context;
  for (const auto& [name, value] : config.Headers) request.header.set(name, value);

  std::string sentEtag;
  if (config.Cache) {
    if (auto cached = FindCachedForURL(url); cached && !cached->etag.empty()) {
      sentEtag = cached->etag;
      request.header.set("If-None-Match", "\"" + sentEtag + "\"");
    }
  }

  std::chrono::nanoseconds timeout = config.Timeout > 0ns ? config.Timeout : std::chrono::nanoseconds(30s);
  ASSIGN_OR_RETURN(HttpResponse response, send(request, config, timeout));
  std::shared_ptr<Body> body = response.body;

  DownloadResponse out;
  if (config.Cache && response.statusCode == 304) {
    body->close();
    auto cached = FindCachedForURL(url);
    if (!cached) return fail("received 304 Not Modified but no local cache entry");
    out.Success = true;
    out.FromCache = true;
    out.Content = std::move(cached->content);
    out.ETag = cached->etag.empty() ? sentEtag : cached->etag;
    out.Response = std::move(response);
    TRY(saveStep(url, config, out));
    return out;
  }

  out.Success = response.statusCode >= 200 && response.statusCode <= 299;
  if (config.Cache) {
    out.ETag = normalizeEtag(response.header.get("ETag"));
    if (!out.ETag.empty()) {
      auto dir = GetCacheDir();
      if (!dir) {
        body->close();
        return fail(dir.error());
      }
      fs::path cachePath = *dir / cacheFileName(url, out.ETag);
      out.CachePath = cachePath.string();
      pruneURLCacheEntries(*dir, cacheFilePrefix(url), cachePath);

      std::error_code ec;
      auto size = fs::file_size(cachePath, ec);
      if (!ec) {
        if (response.contentLength <= 0 || static_cast<std::uintmax_t>(response.contentLength) == size) {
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

      auto writer = CacheWriteCloser::create(body, cachePath);
      if (!writer) {
        body->close();
        return fail(writer.error());
      }
      ProgressReader reader(**writer, response.contentLength, progress, context);
      auto content = readThrough(reader, response.contentLength);
      (*writer)->close();
      if (!content) return fail(content.error());
      out.Content = std::move(*content);
      out.Response = std::move(response);
      TRY(saveStep(url, config, out));
      return out;
    }
  }

  ProgressReader reader(*body, response.contentLength, progress, context);
  auto content = readThrough(reader, response.contentLength);
  body->close();
  if (!content) return fail(content.error());
  out.Content = std::move(*content);
  out.Response = std::move(response);
  TRY(saveStep(url, config, out));
  return out;
}

}  // namespace

void DownloadJob::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

DownloadJob::~DownloadJob() {
  if (thread_.joinable()) {
    if (cancel) cancel();
    Wait();
  }
}

::rix::Result<DownloadJob> Download(std::string_view url, DownloadConfig config) {
  if (url.empty()) return fail("empty URL");
  auto normalized = normalizeURL(url);
  if (!normalized) return fail(errors::wrap("invalid URL", normalized.error()));

  ContextPtr parent = config.Context ? config.Context : Context::background();
  auto [context, cancel] = config.Timeout > 0ns ? Context::withTimeout(parent, config.Timeout)
                                                : Context::withCancel(parent);
  DownloadJob job;
  job.Context = context;
  job.cancel = cancel;
  job.Progress = std::make_shared<Queue<DownloadProgress>>(kProgressQueueSize);
  job.Result = std::make_shared<Queue<DownloadResult>>(1);
  job.thread_ = std::thread([url = std::move(*normalized), config = std::move(config), context = context,
                             cancel = cancel, progress = job.Progress, result = job.Result] {
    auto response = downloadInternal(url, config, context, *progress);
    DownloadResult outcome;
    if (response) {
      outcome.Response = std::move(*response);
    } else {
      outcome.Error = std::move(response.error());
    }
    result->send(std::move(outcome));
    result->close();
    progress->close();
    cancel();
  });
  return job;
}

}  // namespace rix::common::http
