// Downloads one URL to a file through Download, as the asset sync does:
//   http_download_driver [--cache DATA_DIR] URL DESTINATION
// With --cache the download cache is on and lives in DATA_DIR/.cache/http.
#include <cstdio>
#include <string>

#include "common/http/download.h"
#include "common/http/inputs.h"

int main(int argc, char** argv) {
  using namespace rix::common::http;
  int i = 1;
  std::string dataDir;
  if (argc > 2 && std::string(argv[1]) == "--cache") {
    dataDir = argv[2];
    i = 3;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: http_download_driver [--cache DATA_DIR] URL DESTINATION\n");
    return 2;
  }
  if (!dataDir.empty()) {
    setHttpSettingsReader([dataDir] { return HttpSettings{.root = dataDir + "/installs"}; });
  }
  DownloadConfig config;
  config.Cache = !dataDir.empty();
  config.Destination = argv[i + 1];
  config.Timeout = std::chrono::minutes(5);
  auto job = Download(argv[i], config);
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().message().c_str());
    return 1;
  }
  auto result = job->Result->receive();
  if (!result || result->Error || !result->Response || !result->Response->Success) {
    std::fprintf(stderr, "%s\n", result && result->Error ? result->Error->message().c_str() : "download failed");
    return 1;
  }
  return 0;
}
