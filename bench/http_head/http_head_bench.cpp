// HEAD requests of the shared client to one local nginx host: after the
// first, every request should ride the same kept-alive connection.
// Reports the time per HEAD and the number of connections nginx saw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "common/http/client.h"
#include "support/pki.h"
#include "support/servers/nginx.h"

namespace {

std::size_t connectionsIn(const std::string& accessLog) {
  std::set<std::string> ids;
  std::istringstream in(accessLog);
  for (std::string line; std::getline(in, line);) ids.insert(line.substr(0, line.find(' ')));
  return ids.size();
}

void headRequests(benchmark::State& state, bool https) {
  setenv("SSL_CERT_FILE", rix::testing::pkiFile("root.pem").c_str(), 1);
  rix::testing::Nginx nginx;
  if (!nginx.ok()) {
    state.SkipWithError(nginx.error().c_str());
    return;
  }
  nginx.put("asset.bin", std::string(4096, 'a'));
  std::string url = https ? nginx.httpsUrl("/asset.bin") : nginx.httpUrl("/asset.bin");
  for (auto _ : state) {
    auto response = rix::common::http::HEAD(url, {});
    if (!response || response->statusCode != 200) {
      state.SkipWithError("HEAD failed");
      break;
    }
    response->body->close();
  }
  state.counters["connections"] = static_cast<double>(connectionsIn(nginx.accessLog()));
}

void BM_SharedClientHeadHttp(benchmark::State& state) { headRequests(state, false); }
void BM_SharedClientHeadHttps(benchmark::State& state) { headRequests(state, true); }

BENCHMARK(BM_SharedClientHeadHttp)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedClientHeadHttps)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
