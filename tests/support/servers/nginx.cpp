/*
 * Runs a throwaway nginx in a temporary directory. It picks two free loopback ports, writes a
 * configuration that keeps the pid file, logs and temp paths inside that directory, starts nginx
 * in the foreground and waits until both ports accept connections. ok() and error() report the
 * outcome, and the destructor stops the process.
 */
#include "support/servers/nginx.h"

#include <unistd.h>

#include <fmt/format.h>

#include <fstream>

#include "support/pki.h"

namespace rix::testing {

Nginx::Nginx(const NginxOptions& options) {
  namespace fs = std::filesystem;
  fs::create_directories(root());
  fs::create_directories(dir_.path() / "tmp");
  httpPort_ = freePort();
  httpsPort_ = freePort();
  // Workers of a root master run as another user unless told otherwise.
  std::string user = geteuid() == 0 ? "user root;" : "";
  // Doubled braces are literal braces for fmt. The access log writes $connection first, so
  // requests sharing a connection share that number. The high keepalive_requests keeps nginx from
  // closing a connection after a handful of requests. {more} puts the caller's directives inside
  // the server block.
  std::string conf = fmt::format(R"(
{user}
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log warn;
events {{ worker_connections 256; }}
http {{
  log_format connections '$connection $request_method $uri $status';
  access_log {dir}/access.log connections;
  client_body_temp_path {dir}/tmp/body;
  proxy_temp_path {dir}/tmp/proxy;
  fastcgi_temp_path {dir}/tmp/fastcgi;
  uwsgi_temp_path {dir}/tmp/uwsgi;
  scgi_temp_path {dir}/tmp/scgi;
  types {{ application/octet-stream bin; text/plain txt; }}
  default_type application/octet-stream;
  sendfile on;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{http};
    listen 127.0.0.1:{https} ssl http2;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {root};
    etag on;
    {more}
  }}
}}
)",
                                 fmt::arg("user", user), fmt::arg("dir", dir_.path().string()),
                                 fmt::arg("http", httpPort_), fmt::arg("https", httpsPort_),
                                 fmt::arg("cert", options.certChain.empty() ? pkiFile("server.chain.pem").string()
                                                                           : options.certChain.string()),
                                 fmt::arg("key", options.key.empty() ? pkiFile("server.key.pem").string() : options.key.string()),
                                 fmt::arg("root", root().string()), fmt::arg("more", options.serverConfig));
  std::ofstream(dir_.path() / "nginx.conf") << conf;
  std::string log = (dir_.path() / "output.log").string();
  // "daemon off;" keeps the master as the spawned process, so stop() signals nginx itself, and -p
  // makes the temporary directory nginx's prefix.
  auto started = Subprocess::start(
      {"nginx", "-p", dir_.path().string(), "-c", (dir_.path() / "nginx.conf").string(), "-g", "daemon off;"},
      {.searchPath = true, .logFile = log});
  if (!started) {
    error_ = started.error().message();
    return;
  }
  process_ = std::move(*started);
  if (!waitForPort(httpPort_) || !waitForPort(httpsPort_)) {
    // A startup failure may show up in the process output or in nginx's own error log, so both are
    // appended.
    error_ = "nginx did not start: " + readText(log) + readText((dir_.path() / "error.log").string());
    return;
  }
  ok_ = true;
}

Nginx::~Nginx() { process_.stop(); }

// The file lands below www/, the directory root() returns and the configuration serves at "/".
std::filesystem::path Nginx::put(const std::string& relative, std::string_view content) const {
  return dir_.write("www/" + relative, content);
}

std::string Nginx::accessLog() const { return readText((dir_.path() / "access.log").string()); }

std::string Nginx::httpUrl(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", httpPort_, path);
}

std::string Nginx::httpsUrl(const std::string& path) const {
  return fmt::format("https://localhost:{}{}", httpsPort_, path);
}

}  // namespace rix::testing
