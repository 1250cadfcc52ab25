#include "common/http/transfer.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/text/text.h"

namespace rix::common::http::internal {

using errors::fail;
using errors::failf;

namespace {

using errors::Kind;

Error curlError(CURLcode code, const char* errbuf) {
  std::string detail = errbuf != nullptr && errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code);
  // The HTTP/2 retry looks for this phrase.
  if (code == CURLE_HTTP2_STREAM) detail = "stream error: " + detail;
  Kind kind = code == CURLE_OPERATION_TIMEDOUT ? Kind::Timeout : Kind::Other;
  return Error(detail, kind, static_cast<int>(code));
}

// Verification against the system roots: OpenSSL's default store, which
// SSL_CERT_FILE and SSL_CERT_DIR can point elsewhere.
CURLcode useSystemRoots(CURL*, void* sslctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(sslctx));
  return CURLE_OK;
}

long curlAuthFor(std::string_view type) {
  std::string t = text::asciiLower(text::trimSpace(type));
  if (t == "digest") return CURLAUTH_DIGEST;
  if (t == "ntlm") return CURLAUTH_NTLM;
  if (t == "negotiate") return CURLAUTH_NEGOTIATE;
  if (t == "any") return CURLAUTH_ANY;
  return CURLAUTH_BASIC;
}

// Wakes a transfer that waits in curl_multi_poll when its context is
// cancelled; the transfer detaches it before its handles go.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard lock(mu);
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
  void detach() {
    std::lock_guard lock(mu);
    multi = nullptr;
  }
};

class Transfer final : public Body {
 public:
  explicit Transfer(TransferSpec setup) : spec_(std::move(setup)) {}
  ~Transfer() override { release(); }

  Status begin();
  Status awaitHead();
  ResponseHead head() const;

  Result<std::size_t> read(std::span<char> out) override;
  void close() override {
    closed_ = true;
    release();
  }

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* self);
  static size_t onWrite(char* data, size_t size, size_t count, void* self);

  template <typename Done>
  Status pump(Done done);
  std::size_t takePending(std::span<char> out);
  void release();

  TransferSpec spec_;
  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  curl_slist* headers_ = nullptr;
  curl_slist* proxyHeaders_ = nullptr;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
  Context::CallbackId wakeCallback_ = 0;
  char errbuf_[CURL_ERROR_SIZE] = {};

  // The head of the latest response seen.
  int statusCode_ = 0;
  std::string status_;
  std::string proto_;
  Header header_;
  bool bodyStarted_ = false;

  // Body bytes: written straight into the reader's buffer while it waits;
  // what one delivery brings beyond that buffer is kept here, and further
  // deliveries pause the transfer (libcurl holds them) until the next read,
  // so a reader that reads slowly, or not at all yet, never makes the
  // transfer buffer the body a second time.
  std::string pending_;
  std::size_t pendingOffset_ = 0;
  char* direct_ = nullptr;
  std::size_t directCapacity_ = 0;
  std::size_t directLength_ = 0;
  bool paused_ = false;

  bool attached_ = false;
  bool finished_ = false;
  std::optional<Error> failure_;
  bool closed_ = false;
};

Status Transfer::begin() {
  initCurl();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr) return fail("cannot start an HTTP transfer");

  std::string url = spec_.url.toString();
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(easy_, CURLOPT_SHARE, spec_.share);
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, spec_.timeout.count())));
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION,
                   spec_.http11Only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // TLS: the system roots, or nothing checked when the caller allows it.
  curl_easy_setopt(easy_, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy_, CURLOPT_SSL_CTX_FUNCTION, &useSystemRoots);
  long verify = spec_.insecure ? 0L : 1L;
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, verify);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, spec_.insecure ? 0L : 2L);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl_easy_setopt(easy_, CURLOPT_PROXY_SSL_VERIFYHOST, spec_.insecure ? 0L : 2L);

  // The proxy is decided by the caller; an empty one also keeps libcurl
  // from reading the proxy environment variables itself.
  std::string proxy = spec_.proxy ? spec_.proxy->toString() : std::string();
  curl_easy_setopt(easy_, CURLOPT_PROXY, proxy.c_str());
  if (spec_.proxy && spec_.proxy->userinfo.empty()) {
    std::string_view auth = text::trimSpace(spec_.proxyAuth);
    if (auth.find(' ') != std::string_view::npos) {
      // "<scheme> <credentials>" goes to the proxy as it stands.
      proxyHeaders_ = curl_slist_append(proxyHeaders_, ("Proxy-Authorization: " + std::string(auth)).c_str());
      curl_easy_setopt(easy_, CURLOPT_PROXYHEADER, proxyHeaders_);
      curl_easy_setopt(easy_, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    } else if (!auth.empty()) {
      auto colon = auth.find(':');
      std::string user(auth.substr(0, colon));
      std::string password(colon == std::string_view::npos ? std::string_view() : auth.substr(colon + 1));
      curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, user.c_str());
      curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, password.c_str());
      curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, curlAuthFor(spec_.proxyAuthType));
    }
  }

  // Only the caller's header fields: no default Accept, no Expect.
  bool hasAccept = false;
  for (const auto& [name, value] : spec_.header.fields()) {
    if (name == "Accept") hasAccept = true;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers_ = curl_slist_append(headers_, line.c_str());
  }
  if (!hasAccept) headers_ = curl_slist_append(headers_, "Accept:");
  headers_ = curl_slist_append(headers_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);

  const std::string& method = spec_.method;
  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec_.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, spec_.body.data());
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (CURLMcode mc = curl_multi_add_handle(multi_, easy_); mc != CURLM_OK) return fail(curl_multi_strerror(mc));
  attached_ = true;
  waker_->multi = multi_;
  std::weak_ptr<Waker> weak = waker_;
  wakeCallback_ = spec_.context->onCancel([weak] {
    if (auto w = weak.lock()) w->wake();
  });
  return {};
}

template <typename Done>
Status Transfer::pump(Done done) {
  for (;;) {
    if (failure_) return fail(*failure_);
    if (auto err = spec_.context->err()) {
      failure_ = *err;
      release();
      return fail(*err);
    }
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) {
      failure_ = Error(curl_multi_strerror(mc));
      release();
      return fail(*failure_);
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      finished_ = true;
      if (msg->data.result != CURLE_OK) failure_ = curlError(msg->data.result, errbuf_);
    }
    if (finished_ && attached_) {
      // Hands the connection back to the client's pool at once.
      curl_multi_remove_handle(multi_, easy_);
      attached_ = false;
    }
    if (done() || finished_) return {};
    int waitMs = 1000;
    if (auto deadline = spec_.context->deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, waitMs));
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

Status Transfer::awaitHead() {
  TRY(pump([this] { return bodyStarted_; }));
  // A failure after the body began belongs to the body: its reader sees
  // the bytes that came, then the error.
  if (failure_ && !bodyStarted_) return fail(*failure_);
  return {};
}

ResponseHead Transfer::head() const {
  ResponseHead h;
  h.statusCode = statusCode_;
  if (h.statusCode == 0 && easy_ != nullptr) {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    h.statusCode = static_cast<int>(code);
  }
  h.status = status_;
  h.proto = proto_;
  h.header = header_;
  std::string length = header_.get("Content-Length");
  if (!length.empty() && !header_.has("Transfer-Encoding")) {
    char* end = nullptr;
    long long n = std::strtoll(length.c_str(), &end, 10);
    if (*end == '\0' && n >= 0) h.contentLength = n;
  }
  if (easy_ != nullptr && h.statusCode >= 300 && h.statusCode < 400) {
    char* location = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) h.redirectUrl = location;
  }
  return h;
}

std::size_t Transfer::takePending(std::span<char> out) {
  std::size_t n = std::min(out.size(), pending_.size() - pendingOffset_);
  std::memcpy(out.data(), pending_.data() + pendingOffset_, n);
  pendingOffset_ += n;
  if (pendingOffset_ == pending_.size()) {
    pending_.clear();
    pendingOffset_ = 0;
  }
  return n;
}

Result<std::size_t> Transfer::read(std::span<char> out) {
  if (closed_) return fail(bodyClosedError());
  if (out.empty()) return 0;
  if (pendingOffset_ < pending_.size()) return takePending(out);
  if (finished_ || multi_ == nullptr) {
    if (failure_) return fail(*failure_);
    return 0;
  }
  direct_ = out.data();
  directCapacity_ = out.size();
  directLength_ = 0;
  if (paused_) {
    // Hands the held delivery over at once, into `out`.
    paused_ = false;
    if (CURLcode rc = curl_easy_pause(easy_, CURLPAUSE_CONT); rc != CURLE_OK && !failure_) {
      failure_ = curlError(rc, errbuf_);
    }
  }
  Status pumped = pump([this] { return directLength_ > 0 || pendingOffset_ < pending_.size(); });
  direct_ = nullptr;
  std::size_t n = directLength_;
  if (n > 0) return n;  // a failure after these bytes shows on the next read
  if (!pumped) return fail(pumped.error());
  if (pendingOffset_ < pending_.size()) return takePending(out);
  if (failure_) return fail(*failure_);
  return 0;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after an interim one or an authentication round).
    t->header_.clear();
    auto space = line.find(' ');
    t->proto_ = std::string(line.substr(0, space));
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    t->status_ = std::string(text::trimSpace(rest));
    t->statusCode_ = std::atoi(t->status_.c_str());
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    t->header_.add(text::trimSpace(line.substr(0, colon)), text::trimSpace(line.substr(colon + 1)));
  }
  return size * count;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t length = size * count;
  t->bodyStarted_ = true;
  if (length == 0) return 0;
  std::size_t room = t->direct_ != nullptr ? t->directCapacity_ - t->directLength_ : 0;
  if (room == 0) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  std::size_t n = std::min(length, room);
  std::memcpy(t->direct_ + t->directLength_, data, n);
  t->directLength_ += n;
  if (n < length) t->pending_.append(data + n, length - n);
  return length;
}

void Transfer::release() {
  waker_->detach();
  if (wakeCallback_ != 0) {
    spec_.context->removeCallback(wakeCallback_);
    wakeCallback_ = 0;
  }
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  easy_ = nullptr;
  multi_ = nullptr;
  curl_slist_free_all(headers_);
  curl_slist_free_all(proxyHeaders_);
  headers_ = proxyHeaders_ = nullptr;
  if (!finished_ && !failure_) failure_ = bodyClosedError();
}

}  // namespace

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::pair<ResponseHead, std::shared_ptr<Body>>> startTransfer(TransferSpec setup) {
  if (!setup.context) setup.context = Context::background();
  auto transfer = std::make_shared<Transfer>(std::move(setup));
  TRY(transfer->begin());
  TRY(transfer->awaitHead());
  ResponseHead head = transfer->head();
  return std::pair{std::move(head), std::shared_ptr<Body>(transfer)};
}

}  // namespace rix::common::http::internal
