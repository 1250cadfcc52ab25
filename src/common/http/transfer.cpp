/*
 * Runs one HTTP request through a libcurl easy handle inside its own multi handle, driven from the
 * calling thread. startTransfer builds a Transfer; begin configures TLS, proxy, headers and method
 * and attaches the handle; awaitHead pumps until the header parser reports a complete head, and
 * the Transfer is then returned as the response Body. Each read pumps again until the write
 * callback has put bytes into the reader's buffer, pausing libcurl when there is nowhere to put
 * them. A failure is kept in failure_ and returned again by later calls, and a cancelled scope
 * wakes a waiting poll through a shared Waker.
 */
#include "common/http/transfer.h"

#include "platform/libcurl.h"
#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "common/http/curl_owners.h"
#include "common/http/head_parser.h"
#include "common/text/text.h"

namespace rix::common::http {

namespace internal {

using errors::fail;

namespace {

using errors::Kind;

// The libcurl code of a failed transfer, for callers that act on the kind
// of failure.
struct TransferFailure {
  CURLcode code;
};

// Credentials of the proxy never reach a message: libcurl names the proxy
// URL in some of its own.
std::string redactProxy(std::string text, const std::optional<ChosenProxy>& proxy) {
  if (!proxy) return text;
  auto replaceAll = [&text](const std::string& secret, std::string_view with) {
    if (secret.empty()) return;
    // Searching resumes after the inserted text, so a replacement that itself contains the secret
    // is not replaced again and the loop ends.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + with.size())) {
      text.replace(at, secret.size(), with);
    }
  };
  replaceAll(proxy->address.toString(), proxy->address.redacted());
  std::string_view info = proxy->address.userInfo;
  if (auto colon = info.find(':'); colon != std::string_view::npos) replaceAll(std::string(info.substr(colon + 1)), "xxxxx");
  replaceAll(std::string(text::trimSpace(proxy->auth)), "xxxxx");
  return text;
}

Error curlError(CURLcode code, const char* errbuf, const std::optional<ChosenProxy>& proxy) {
  // The error buffer usually names the failure more exactly than the generic text for the code,
  // which is used only when the buffer is empty.
  std::string detail = errbuf != nullptr && errbuf[0] != '\0' ? errbuf : platform::Curl().easy_strerror(code);
  if (code == CURLE_HTTP2_STREAM) detail = "stream error: " + detail;
  // Only a libcurl timeout becomes Kind::Timeout; a cancelled scope reaches callers through pump
  // as the scope's own error instead.
  Kind kind = code == CURLE_OPERATION_TIMEDOUT ? Kind::Timeout : Kind::Other;
  return Error::withDetail(redactProxy(std::move(detail), proxy), TransferFailure{code}, kind, static_cast<int>(code));
}

// Verification against the system roots: OpenSSL's default store, which
// SSL_CERT_FILE and SSL_CERT_DIR can point elsewhere.
CURLcode useSystemRoots(CURL*, void* sslctx, void*) {
  platform::Curl().ssl_ctx_use_system_roots(static_cast<SSL_CTX*>(sslctx));
  return CURLE_OK;
}

// Case and surrounding space are ignored; an empty or unknown type, e.g. "kerberos", falls back to
// basic.
unsigned long curlAuthFor(std::string_view type) {
  std::string t = text::asciiLower(text::trimSpace(type));
  if (t == "digest") return CURLAUTH_DIGEST;
  if (t == "ntlm") return CURLAUTH_NTLM;
  if (t == "negotiate") return CURLAUTH_NEGOTIATE;
  if (t == "any") return CURLAUTH_ANY;
  return CURLAUTH_BASIC;
}

// Wakes a transfer that waits in curl_multi_poll when its scope is
// cancelled; the transfer detaches it before its handles go.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  // The lock makes wake and detach exclusive, so once detach has returned no wakeup reaches a
  // multi handle that release is about to free.
  void wake() {
    std::lock_guard lock(mu);
    if (multi != nullptr) platform::Curl().multi_wakeup(multi);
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

  Status setProxy();
  template <typename Done>
  Status pump(Done done);
  std::size_t takePending(std::span<char> out);
  void release();
  Error failureOf(CURLcode code) const { return curlError(code, errbuf_, spec_.proxy); }

  TransferSpec spec_;
  EasyPtr easy_;
  MultiPtr multi_;
  SlistPtr headers_;
  SlistPtr proxyHeaders_;
  // The cancel callback holds only a weak pointer, so a callback that fires after the transfer is
  // gone finds nothing to wake.
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
  cancel::Scope::CallbackId wakeCallback_ = 0;
  char errbuf_[CURL_ERROR_SIZE] = {};
  HeadParser head_;

  // Body bytes: written straight into the reader's buffer while it waits;
  // what one delivery brings beyond that buffer is kept here, and further
  // deliveries pause the transfer (libcurl holds them) until the next read,
  // so a reader that reads slowly, or not at all yet, never makes the
  // transfer buffer the body a second time.
  std::string pending_;
  std::size_t pendingOffset_ = 0;
  // Non-null only while read is pumping; onWrite copies into it, and pauses the transfer when it
  // is null or full.
  char* direct_ = nullptr;
  std::size_t directCapacity_ = 0;
  std::size_t directLength_ = 0;
  bool paused_ = false;

  bool attached_ = false;
  bool finished_ = false;
  std::optional<Error> failure_;
  bool closed_ = false;
};

Status Transfer::setProxy() {
  const platform::CurlApi& curl = platform::Curl();
  // Never from libcurl's own reading of the environment: an empty proxy
  // goes direct, and an empty exception list keeps NO_PROXY from
  // overruling the proxy the tool chose.
  curl.easy_setopt(easy_.get(), CURLOPT_NOPROXY, "");
  if (!spec_.proxy) {
    curl.easy_setopt(easy_.get(), CURLOPT_PROXY, "");
    return {};
  }
  const ChosenProxy& proxy = *spec_.proxy;
  std::string address = proxy.address.toString();
  curl.easy_setopt(easy_.get(), CURLOPT_PROXY, address.c_str());
  std::string_view auth = text::trimSpace(proxy.auth);
  // Credentials in the proxy URL's user information take precedence, and proxy_auth is then
  // ignored.
  if (!proxy.address.userInfo.empty() || auth.empty()) return {};
  // E.g. "Bearer abc" is sent as a Proxy-Authorization header, and CURLHEADER_SEPARATE keeps it
  // off the origin request; "user:pw" instead becomes a user name and password for libcurl's own
  // scheme below.
  if (auth.find(' ') != std::string_view::npos) {
    // "<scheme> <credentials>" goes to the proxy as it stands.
    if (!append(proxyHeaders_, ("Proxy-Authorization: " + std::string(auth)).c_str())) return fail("out of memory");
    curl.easy_setopt(easy_.get(), CURLOPT_PROXYHEADER, proxyHeaders_.get());
    curl.easy_setopt(easy_.get(), CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    return {};
  }
  auto colon = auth.find(':');
  std::string user(auth.substr(0, colon));
  std::string password(colon == std::string_view::npos ? std::string_view() : auth.substr(colon + 1));
  curl.easy_setopt(easy_.get(), CURLOPT_PROXYUSERNAME, user.c_str());
  curl.easy_setopt(easy_.get(), CURLOPT_PROXYPASSWORD, password.c_str());
  unsigned long method = curlAuthFor(proxy.authType);
  curl.easy_setopt(easy_.get(), CURLOPT_PROXYAUTH, method);
  // Anything but basic may take a round: the first 407 is not the answer.
  head_ = HeadParser(method != CURLAUTH_BASIC);
  return {};
}

Status Transfer::begin() {
  const platform::CurlApi& curl = platform::Curl();
  easy_.reset(curl.easy_init());
  multi_.reset(curl.multi_init());
  if (!easy_ || !multi_) return fail("cannot start an HTTP transfer");
  CURL* easy = easy_.get();

  std::string url = spec_.url.toString();
  curl.easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf_);
  curl.easy_setopt(easy, CURLOPT_SHARE, spec_.share);
  // libcurl reads a zero timeout as no limit; clamping to 1 ms makes a 0 ms spec time out at once
  // instead.
  curl.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, spec_.timeout.count())));
  curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl.easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  // Redirects are not followed: head() reports the resolved Location in redirectUrl and the caller
  // decides what to do.
  curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(easy, CURLOPT_HTTP_VERSION, spec_.http11Only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
  curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl.easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl.easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // TLS: the system roots, or nothing checked when the caller allows it.
  curl.easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl.easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl.easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &useSystemRoots);
  long verify = spec_.insecure ? 0L : 1L;
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify);
  curl.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, spec_.insecure ? 0L : 2L);
  curl.easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, verify);
  curl.easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, spec_.insecure ? 0L : 2L);

  TRY(setProxy());

  // Only the caller's header fields: no default Accept, no Expect.
  bool hasAccept = false;
  for (const auto& [name, value] : spec_.header.fields()) {
    if (name == "Accept") hasAccept = true;
    // An empty value is written "Name;", libcurl's form for sending the field empty; "Name:" would
    // delete the field instead.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append(headers_, line.c_str())) return fail("out of memory");
  }
  // An empty "Accept:" and "Expect:" remove libcurl's defaults, so a request with a body is not
  // held back waiting for 100 Continue.
  if ((!hasAccept && !append(headers_, "Accept:")) || !append(headers_, "Expect:")) return fail("out of memory");
  curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());

  const std::string& method = spec_.method;
  // HEAD asks for no body and GET needs nothing set; any other method sends spec_.body, e.g. PUT
  // with an empty body still sets POSTFIELDS, then overrides the verb to "PUT".
  if (method == "HEAD") {
    curl.easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(spec_.body.size()));
    curl.easy_setopt(easy, CURLOPT_POSTFIELDS, spec_.body.data());
    if (method != "POST") curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  if (CURLMcode mc = curl.multi_add_handle(multi_.get(), easy); mc != CURLM_OK) return fail(curl.multi_strerror(mc));
  attached_ = true;
  // The waker gets the multi handle before the cancel callback is registered, so a wake coming
  // from that callback finds it set.
  waker_->multi = multi_.get();
  std::weak_ptr<Waker> weak = waker_;
  wakeCallback_ = spec_.scope->onCancel([weak] {
    if (auto w = weak.lock()) w->wake();
  });
  return {};
}

template <typename Done>
Status Transfer::pump(Done done) {
  for (;;) {
    // Each pass checks the stored failure and the scope before driving libcurl, so a cancelled
    // scope ends the transfer without another network step.
    if (failure_) return fail(*failure_);
    if (auto err = spec_.scope->err()) {
      failure_ = *err;
      release();
      return fail(*err);
    }
    int running = 0;
    if (CURLMcode mc = platform::Curl().multi_perform(multi_.get(), &running); mc != CURLM_OK) {
      failure_ = Error(platform::Curl().multi_strerror(mc));
      release();
      return fail(*failure_);
    }
    int queued = 0;
    while (CURLMsg* msg = platform::Curl().multi_info_read(multi_.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      finished_ = true;
      if (msg->data.result != CURLE_OK) failure_ = failureOf(msg->data.result);
    }
    if (finished_ && attached_) {
      // Hands the connection back to the client's pool at once.
      platform::Curl().multi_remove_handle(multi_.get(), easy_.get());
      attached_ = false;
    }
    if (done() || finished_) return {};
    // Waits at most a second per pass and no longer than the scope's deadline: 250 ms left gives
    // 250, a passed deadline gives 0.
    int waitMs = 1000;
    if (auto deadline = spec_.scope->deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, waitMs));
    }
    platform::Curl().multi_poll(multi_.get(), nullptr, 0, waitMs, nullptr);
  }
}

Status Transfer::awaitHead() {
  TRY(pump([this] { return head_.complete(); }));
  // A failure after the head belongs to the body: its reader sees the
  // bytes that came, then the error.
  if (failure_ && !head_.complete()) return fail(*failure_);
  return {};
}

ResponseHead Transfer::head() const {
  ResponseHead h;
  h.statusCode = head_.statusCode();
  // When the parser saw no status line, libcurl's own response code is used.
  if (h.statusCode == 0 && easy_) {
    long code = 0;
    platform::Curl().easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    h.statusCode = static_cast<int>(code);
  }
  h.status = head_.status();
  h.proto = head_.proto();
  h.header = head_.header();
  std::string length = h.header.get("Content-Length");
  // Content-Length counts only without Transfer-Encoding and only when it is entirely a
  // non-negative number: "123" gives 123, while "12a" or "-1" leave -1 (unknown).
  if (!length.empty() && !h.header.has("Transfer-Encoding")) {
    std::int64_t n = -1;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec == std::errc() && end == length.data() + length.size() && n >= 0) h.contentLength = n;
  }
  if (easy_ && h.statusCode >= 300 && h.statusCode < 400) {
    char* location = nullptr;
    platform::Curl().easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) h.redirectUrl = location;
  }
  return h;
}

std::size_t Transfer::takePending(std::span<char> out) {
  // pendingOffset_ walks through pending_ instead of erasing its front; the string is cleared once
  // fully read, so 300 pending bytes read 100 at a time take three reads.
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
  // After the finish, or once release has freed the handles, a read gives the stored error, or 0
  // for the end of the body.
  if (finished_ || !multi_) {
    if (failure_) return fail(*failure_);
    return 0;
  }
  direct_ = out.data();
  directCapacity_ = out.size();
  directLength_ = 0;
  // A delivery that found no buffer was refused with CURL_WRITEFUNC_PAUSE; unpausing makes libcurl
  // deliver it again, this time into out.
  if (paused_) {
    // Hands the held delivery over at once, into `out`.
    paused_ = false;
    if (CURLcode rc = platform::Curl().easy_pause(easy_.get(), CURLPAUSE_CONT); rc != CURLE_OK && !failure_) {
      failure_ = failureOf(rc);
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
  static_cast<Transfer*>(self)->head_.feed(std::string_view(data, size * count));
  return size * count;
}

size_t Transfer::onWrite(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::size_t length = size * count;
  if (length == 0) return 0;
  // E.g. a 300-byte delivery into a 100-byte read buffer: 100 bytes go to out, 200 to pending_,
  // and the whole length is reported taken; a further delivery in the same pump finds no room and
  // pauses the transfer.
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
  // Detaching first, under the waker's lock, keeps a concurrent cancellation from waking the multi
  // handle freed below.
  waker_->detach();
  if (wakeCallback_ != 0) {
    spec_.scope->removeCallback(wakeCallback_);
    wakeCallback_ = 0;
  }
  if (attached_) platform::Curl().multi_remove_handle(multi_.get(), easy_.get());
  attached_ = false;
  easy_.reset();
  multi_.reset();
  headers_.reset();
  proxyHeaders_.reset();
  // A transfer released before its end, by close or destruction, leaves an error behind so later
  // calls do not take it for the end of the body.
  if (!finished_ && !failure_) failure_ = bodyClosedError();
}

}  // namespace

Result<std::pair<ResponseHead, std::shared_ptr<Body>>> startTransfer(TransferSpec setup) {
  // Later steps use spec_.scope without a null check, so a missing scope becomes the background
  // scope.
  if (!setup.scope) setup.scope = cancel::Scope::background();
  auto transfer = std::make_shared<Transfer>(std::move(setup));
  TRY(transfer->begin());
  // A head that never completes, e.g. because the connection fails first, returns the failure
  // here, and the Transfer is freed along with its handles.
  TRY(transfer->awaitHead());
  ResponseHead head = transfer->head();
  return std::pair{std::move(head), std::shared_ptr<Body>(transfer)};
}

}  // namespace internal

bool isStreamError(const Error& e) {
  const auto* failure = errors::as<internal::TransferFailure>(e);
  return failure != nullptr && failure->code == CURLE_HTTP2_STREAM;
}

}  // namespace rix::common::http
