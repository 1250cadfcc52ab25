// A stand-alone check that an https server presents a certificate chain the
// system roots trust for its host name.
#pragma once

#include <string>
#include <string_view>

namespace rix::common::http {

struct CertificateCheck {
  bool ok = false;
  std::string message;  // empty when ok
};

// Connects to the URL's host (10 seconds to connect, never through a
// proxy), completes a TLS handshake without judging it, then verifies the
// presented chain for the host name at the current time.
CertificateCheck VerifyCertificate(std::string_view url);

}  // namespace rix::common::http
