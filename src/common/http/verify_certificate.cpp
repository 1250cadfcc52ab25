/*
 * Checks that an https URL's server presents a certificate chain that validates against the system
 * roots for the URL's host. The URL is normalised and parsed, then libcurl runs a connect-only TLS
 * handshake that accepts any certificate and records the presented chain. Those PEM certificates
 * are rebuilt as OpenSSL objects and verified against a fresh store of system roots, checking the
 * host name or IP and the TLS server purpose. Every failure comes back as a refusal carrying a
 * message.
 */
#include "common/http/verify_certificate.h"

#include "platform/libcurl.h"
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "common/http/curl_owners.h"
#include "common/http/normalize.h"
#include "common/http/transfer.h"
#include "common/ossl/owners.h"
#include "common/text/text.h"
#include "common/url/url.h"
#include "platform/tls_roots.h"

namespace rix::common::http {

namespace {

CertificateCheck refuse(std::string message) { return {false, std::move(message)}; }

}  // namespace

CertificateCheck VerifyCertificate(std::string_view rawUrl) {
  auto normalized = normalizeURL(rawUrl);
  if (!normalized) return refuse("invalid URL: " + normalized.error().message());
  auto parsed = parseURL(*normalized);
  if (!parsed) return refuse("invalid URL: " + parsed.error().message());
  if (parsed->scheme != "https") return refuse("URL must use https");
  std::string host(text::trimSpace(parsed->host));
  if (host.empty()) return refuse("URL host is required");
  // No port means 443; an IPv6 host such as "::1" is bracketed, giving "[::1]:443".
  std::string port = parsed->port.empty() ? "443" : parsed->port;
  std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;

  internal::EasyPtr curl(platform::Curl().easy_init());
  if (!curl) return refuse("TLS handshake failed: cannot start a connection");
  char errbuf[CURL_ERROR_SIZE] = {};
  std::string target = "https://" + address + "/";
  platform::Curl().easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
  platform::Curl().easy_setopt(curl.get(), CURLOPT_CONNECT_ONLY, 1L);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // An empty proxy sends the handshake straight to the host.
  platform::Curl().easy_setopt(curl.get(), CURLOPT_PROXY, "");
  platform::Curl().easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // The handshake accepts anything; the chain is judged below.
  platform::Curl().easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_CAINFO, nullptr);
  platform::Curl().easy_setopt(curl.get(), CURLOPT_CAPATH, nullptr);
  // CERTINFO makes libcurl record each presented certificate, which is read back below.
  platform::Curl().easy_setopt(curl.get(), CURLOPT_CERTINFO, 1L);
  if (CURLcode rc = platform::Curl().easy_perform(curl.get()); rc != CURLE_OK) {
    const char* reason = errbuf[0] != '\0' ? errbuf : platform::Curl().easy_strerror(rc);
    return refuse(std::string("TLS handshake failed: ") + reason);
  }

  // The presented chain, leaf first.
  curl_certinfo* info = nullptr;
  platform::Curl().easy_getinfo(curl.get(), CURLINFO_CERTINFO, &info);
  ossl::X509StackPtr presented(sk_X509_new_null());
  for (int i = 0; info != nullptr && i < info->num_of_certs; ++i) {
    for (curl_slist* field = info->certinfo[i]; field != nullptr; field = field->next) {
      std::string_view data(field->data);
      // Of each certificate's fields only "Cert:", its PEM text, is used; one that does not parse
      // is skipped.
      if (!data.starts_with("Cert:")) continue;
      data.remove_prefix(5);
      ossl::BioPtr bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
      ossl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
      // The stack takes ownership only when the push succeeds; otherwise the X509Ptr frees the
      // certificate.
      if (cert && sk_X509_push(presented.get(), cert.get()) > 0) (void)cert.release();
    }
  }
  if (sk_X509_num(presented.get()) == 0) return refuse("no peer certificate presented");
  X509* leaf = sk_X509_value(presented.get(), 0);

  ossl::StorePtr roots(X509_STORE_new());
  ossl::StoreCtxPtr ctx(X509_STORE_CTX_new());
  if (!roots || !ctx) return refuse("certificate validation failed: out of memory");
  // Without a readable system store nothing is trusted.
  platform::addSystemTlsRoots(roots.get());
  // The leaf is the certificate verified; the rest of the presented list serves only as untrusted
  // intermediates, and trust comes from the store's roots.
  if (X509_STORE_CTX_init(ctx.get(), roots.get(), leaf, presented.get()) != 1) {
    return refuse("certificate validation failed: cannot set up verification");
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  // A bracketed literal or dotted IPv4 host is matched against the certificate's IP addresses, any
  // other host against its DNS names.
  if (parsed->ipLiteral || url::ParseIPv4(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  // The message is OpenSSL's text for the error it recorded, e.g. an expired or untrusted chain.
  if (X509_verify_cert(ctx.get()) != 1) {
    return refuse(std::string("certificate validation failed: ") +
                  X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
  }
  return {true, ""};
}

}  // namespace rix::common::http
