/*
 * Builds a SoftHSM2 token in a temporary directory. It writes a softhsm2.conf pointing at a
 * private token store and exports it as SOFTHSM2_CONF, writes the user PIN to a file, and
 * initialises a token with softhsm2-util. It then exports a PKCS#11 URI for the token as
 * RIX_PKCS11_URI. The ScopedEnv member holds both variables while the object lives.
 */
#include "support/softhsm_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/subprocess.h"

namespace rix::testing {

std::unique_ptr<SoftHsmToken> SoftHsmToken::create(const std::string& label) {
  std::unique_ptr<SoftHsmToken> token(new SoftHsmToken());
  token->tokens_ = token->dir_.path() / "tokens";
  std::filesystem::create_directories(token->tokens_);
  const std::filesystem::path conf = token->dir_.write(
      "softhsm2.conf", "directories.tokendir = " + token->tokens_.string() +
                           "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
  token->env_.set("SOFTHSM2_CONF", conf.string());
  const std::filesystem::path pin = token->dir_.write("user.pin", "1234\n");
  ::chmod(pin.c_str(), 0600);

  Subprocess::Options options;
  options.env.push_back("SOFTHSM2_CONF=" + conf.string());
  // --free puts the token in the first free slot. The user PIN passed here matches the one in
  // user.pin.
  const ProgramExit init = runProgram({"/usr/bin/softhsm2-util", "--init-token", "--free", "--label", label, "--pin",
                                       "1234", "--so-pin", "5678"},
                                      {}, options);
  if (init.status != 0) {
    ADD_FAILURE() << "softhsm2-util --init-token: " << init.out << init.err;
    return nullptr;
  }
  // E.g. label "rix-test" gives
  // "pkcs11:token=rix-test?module-path=<module>&pin-source=file:<dir>/user.pin".
  token->uri_ = "pkcs11:token=" + label + "?module-path=" + kSoftHsmModule + "&pin-source=file:" + pin.string();
  token->env_.set("RIX_PKCS11_URI", token->uri_);
  return token;
}

}  // namespace rix::testing
