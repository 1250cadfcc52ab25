// Unpacks or packs one archive as the fs module's extract and archive do:
//   archive_driver extract ARCHIVE DESTINATION
//   archive_driver zip|tar|tgz SOURCE ARCHIVE
#include <cstdio>
#include <string_view>

#include "worker/module/archive/archive.h"

int main(int argc, char** argv) {
  using namespace rix::sync::worker::module;
  if (argc != 4) {
    std::fprintf(stderr, "usage: archive_driver extract ARCHIVE DESTINATION | zip|tar|tgz SOURCE ARCHIVE\n");
    return 2;
  }
  const std::string_view what = argv[1];
  rix::Status done = what == "extract" ? extractArchive(argv[2], argv[3])
                : what == "zip"   ? archiveZip(argv[2], argv[3])
                : what == "tar"   ? archiveTar(argv[2], argv[3], false)
                : what == "tgz"   ? archiveTar(argv[2], argv[3], true)
                                  : rix::common::errors::fail("unknown operation");
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
