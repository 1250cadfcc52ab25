// The header block of a response as the transfer hands it over, line by
// line. Interim responses (1xx) and a proxy's demand for credentials that
// the transfer answers itself are passed over: the head is the block of the
// final response, complete at the blank line that ends it.
#pragma once

#include <string>
#include <string_view>

#include "common/http/header.h"

namespace rix::common::http::internal {

class HeadParser {
 public:
  // `answersProxyAuth`: the transfer negotiates proxy credentials, so a 407
  // is followed by another response.
  explicit HeadParser(bool answersProxyAuth = false) : answersProxyAuth_(answersProxyAuth) {}

  // One line, with or without its line ending. Lines after the head is
  // complete (trailers) are ignored.
  void feed(std::string_view line);
  bool complete() const { return complete_; }

  int statusCode() const { return statusCode_; }
  const std::string& status() const { return status_; }  // "200 OK"
  const std::string& proto() const { return proto_; }    // "HTTP/1.1", "HTTP/2"
  const Header& header() const { return header_; }

 private:
  bool answersProxyAuth_;
  bool complete_ = false;
  int statusCode_ = 0;
  std::string status_;
  std::string proto_;
  Header header_;
};

}  // namespace rix::common::http::internal
