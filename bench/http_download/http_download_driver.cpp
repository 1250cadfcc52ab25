// Downloads one URL to a file through Download, as the asset sync does:
//   http_download_driver [--cache DATA_DIR] URL DESTINATION
// With --cache the download cache is on and lives in DATA_DIR/.cache/http.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/http/download.h"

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
  DownloadConfig config;
  config.Cache = !dataDir.empty();
  if (config.Cache) config.Inputs.cacheDir = std::filesystem::path(dataDir) / ".cache" / "http";
  config.Destination = argv[i + 1];
  config.Timeout = std::chrono::minutes(5);
  auto job = Download(argv[i], config);
  if (!job) {
    std::fprintf(stderr, "%s\n", job.error().message().c_str());
    return 1;
  }
  auto result = job->Outcome->receive();
  if (!result || !*result || !(*result)->Success) {
    std::fprintf(stderr, "%s\n", result && !*result ? result->error().message().c_str() : "download failed");
    return 1;
  }
  return 0;
}
