/*
 * Gives scripts three HTTP operations: download, verifyCertificate and post. Each one first checks
 * its URL argument with urlguard before touching the network. download and post take their
 * transfer settings from the settings snapshot current at the moment of the call. Results are
 * built as HostRecord objects and converted into script objects. post returns transport failures
 * as Error values, while download fails the call.
 */
#include "worker/module/http/http.h"

#include <array>

#include "common/http/client.h"
#include "common/http/download.h"
#include "common/http/verify_certificate.h"
#include "common/text/text.h"
#include "common/urlguard/urlguard.h"
#include "common/http_settings/http_settings.h"
#include "common/settings/snapshot.h"

namespace rix::sync::worker::module {
namespace {

namespace http = common::http;
using engine::Args;
using engine::Bytes;
using engine::Call;
using engine::Context;
using engine::HostRecord;
using engine::Value;

Result<std::string> guardedUrl(const Args& args) {
  ASSIGN_OR_RETURN(std::string url, engine::stringArg(args, 0));
  // URLs the guard does not accept are rejected before anything is sent; the first argument must
  // be a string.
  TRY(common::urlguard::ValidateRemoteHTTPURL("url", url));
  return url;
}

Result<Value> download(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string url, guardedUrl(args));
  http::DownloadConfig config;
  // undefined and null name no file: a script skipping to the later
  // arguments must not get a file called "undefined".
  if (args.has(1) && !JS_IsUndefined(args[1]) && !JS_IsNull(args[1])) {
    ASSIGN_OR_RETURN(config.Destination, engine::stringArg(args, 1));
  }
  // Positional booleans: argument 2 turns caching on and argument 3 allows insecure transfers,
  // both off when absent.
  config.Cache = engine::boolArg(args, 2, false);
  config.AllowInsecure = engine::boolArg(args, 3, false);
  config.Inputs = common::http::InputsFor(*common::settings::Current());
  ASSIGN_OR_RETURN(http::DownloadJob job, http::Download(url, std::move(config)));
  // The outcome is received from the job before waiting on it; an empty receive means the job
  // finished without sending one.
  std::optional<http::DownloadResult> outcome = job.Outcome->receive();
  job.Wait();
  if (!outcome) return common::errors::fail("download ended without a result");
  ASSIGN_OR_RETURN(http::DownloadResponse response, std::move(*outcome));

  const std::string& content = response.Content;
  HostRecord result;
  // The content is returned twice, as text and as a byte array, and contentLength is its size in
  // bytes.
  result.add("success", response.Success)
      .add("fromCache", response.FromCache)
      .add("cachePath", response.CachePath)
      .add("etag", response.ETag)
      .add("body", content)
      .add("bytes", Bytes(content.begin(), content.end()))
      .add("contentLength", content.size());
  // statusCode is present only when the download result carries a response.
  if (response.Response) result.add("statusCode", response.Response->statusCode);
  return context.toValue(engine::HostValue(std::move(result)));
}

Result<Value> verifyCertificate(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string url, guardedUrl(args));
  const http::CertificateCheck check = http::VerifyCertificate(url);
  HostRecord result;
  // A failed check is reported through valid and reason rather than as an error.
  result.add("valid", check.ok).add("reason", check.message);
  return context.toValue(engine::HostValue(std::move(result)));
}

// Own string-valued properties of the headers object; the rest is skipped.
Result<std::vector<std::pair<std::string, std::string>>> headerArgument(Context& context, JSValueConst headers) {
  std::vector<std::pair<std::string, std::string>> out;
  // Anything but an object, including undefined, means no extra headers.
  if (!context.isObject(headers)) return out;
  ASSIGN_OR_RETURN(auto entries, engine::internal::properties(context, headers));
  if (!entries) return out;
  for (auto& [name, value] : *entries) {
    if (!JS_IsString(value.get())) continue;
    ASSIGN_OR_RETURN(std::string text, context.toString(value.get()));
    out.emplace_back(name, std::move(text));
  }
  return out;
}

// The body as far as it could be read.
std::string readBody(http::Body& body) {
  std::string out;
  std::array<char, 16384> buffer;
  for (;;) {
    Result<size_t> n = body.read(buffer);
    // A read error ends the body early without failing the call; the body is closed either way.
    if (!n || *n == 0) break;
    out.append(buffer.data(), *n);
  }
  body.close();
  return out;
}

Result<http::HttpResponse> send(std::string_view url, std::string body,
                                const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string contentType = "application/json";
  for (const auto& [name, value] : headers) {
    // Content-Type is matched case-insensitively and the last such header wins; without one the
    // body is sent as application/json.
    if (common::text::equalFold(name, "content-type")) contentType = value;
  }
  ASSIGN_OR_RETURN(http::HttpRequest request, http::makeRequest("POST", url));
  request.body = std::move(body);
  request.header.set("Content-Type", contentType);
  for (const auto& [name, value] : headers) {
    // The other headers are set under their canonical key names.
    if (!common::text::equalFold(name, "content-type")) request.header.set(http::Header::canonicalKey(name), value);
  }
  return http::Request(std::move(request), common::http::InputsFor(*common::settings::Current()));
}

Result<Value> post(Context& context, const Args& args) {
  ASSIGN_OR_RETURN(std::string url, guardedUrl(args));
  std::string body;
  // A body that is not a string is sent empty.
  if (JS_IsString(args[1])) {
    ASSIGN_OR_RETURN(body, context.toString(args[1]));
  }
  ASSIGN_OR_RETURN(auto headers, headerArgument(context, args[2]));
  Result<http::HttpResponse> response = send(url, std::move(body), headers);
  // A failed request comes back as an Error value instead of failing the call.
  if (!response) return context.newError(response.error());
  HostRecord result;
  // ok covers every status from 200 to 299.
  result.add("ok", response->statusCode >= 200 && response->statusCode <= 299)
      .add("statusCode", response->statusCode)
      .add("body", readBody(*response->body));
  return context.toValue(engine::HostValue(std::move(result)));
}

}  // namespace

const Module& HttpModule() {
  static const Module module{
      .name = "http",
      .word = "Http",
      .operations =
          {
              {"download", "Download", Call::Sync, download},
              {"verifyCertificate", "VerifyCertificate", Call::Sync, verifyCertificate},
              {"post", "Post", Call::Sync, post},
          },
  };
  return module;
}

}  // namespace rix::sync::worker::module
