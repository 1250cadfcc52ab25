/*
 * Matches addresses against one RE2 pattern assembled from the RFC 5322 grammar pieces: folding
 * white space, comments, atoms, quoted strings and domain literals. Every piece is a non-capturing
 * group, so pieces can be concatenated and quantified freely. The pattern string is built and
 * compiled once, on first use, and kept for the life of the process. RE2 matches in time linear in
 * the input, which is what lets ValidFormat promise that bound.
 */
#include <re2/re2.h>

#include <string>

#include "common/email/email.h"

namespace rix::common::email {
namespace {

// The mailbox production, built bottom up from the grammar's own pieces.
// Comments nest; a regular expression cannot count, so nesting is followed
// to a fixed depth that no real address comes near.
constexpr int kCommentDepth = 3;

// Folding white space: an optional run of blanks ending in CRLF, then at least one blank.
const std::string kFWS = R"((?:(?:[ \t]*\r\n)?[ \t]+))";
const std::string kQuotedPair = R"((?:\\[\x21-\x7e \t]))";
const std::string kCtext = R"([\x21-\x27\x2a-\x5b\x5d-\x7e])";
const std::string kAtext = R"([A-Za-z0-9!#$%&'*+/=?^_`{|}~-])";
const std::string kQtext = R"([\x21\x23-\x5b\x5d-\x7e])";
const std::string kDtext = R"([\x21-\x5a\x5e-\x7e])";

std::string comment(int depth) {
  std::string content = "(?:" + kCtext + "|" + kQuotedPair;
  // Each level inlines the whole next shallower level, so the pattern grows quickly with
  // kCommentDepth; at depth 1 no nested parentheses are allowed.
  if (depth > 1) content += "|" + comment(depth - 1);
  content += ")";
  return R"(\((?:)" + kFWS + "?" + content + ")*" + kFWS + R"(?\))";
}

std::string mailboxPattern() {
  const std::string cfws = "(?:(?:" + kFWS + "?" + comment(kCommentDepth) + ")+" + kFWS + "?|" + kFWS + ")";
  const std::string dotAtomText = kAtext + "+(?:\\." + kAtext + "+)*";
  const std::string dotAtom = cfws + "?" + dotAtomText + cfws + "?";
  const std::string atom = cfws + "?" + kAtext + "+" + cfws + "?";
  const std::string qcontent = "(?:" + kQtext + "|" + kQuotedPair + ")";
  const std::string quotedString = cfws + "?\"(?:" + kFWS + "?" + qcontent + ")*" + kFWS + "?\"" + cfws + "?";
  const std::string word = "(?:" + atom + "|" + quotedString + ")";
  const std::string displayName = "(?:" + word + ")+";
  const std::string localPart = "(?:" + dotAtom + "|" + quotedString + ")";
  const std::string domainLiteral = cfws + R"(?\[(?:)" + kFWS + "?" + kDtext + ")*" + kFWS + R"(?\])" + cfws + "?";
  const std::string domain = "(?:" + dotAtom + "|" + domainLiteral + ")";
  const std::string addrSpec = localPart + "@" + domain;
  const std::string angleAddr = cfws + "?<" + addrSpec + ">" + cfws + "?";
  const std::string nameAddr = "(?:" + displayName + ")?" + angleAddr;
  // (?m) lets ^ and $ match at line breaks, so PartialMatch accepts a text in which any single
  // line is a whole mailbox.
  return "(?m)^(?:" + nameAddr + "|" + addrSpec + ")$";
}

const RE2& mailbox() {
  // Allocated once under the language's one-time initialisation of static locals and never freed,
  // so no destructor runs at exit.
  static const RE2* pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // the grammar is over bytes
    options.set_log_errors(false);
    // 64 << 20 is a 64 MiB memory budget for compiling and running this large pattern.
    options.set_max_mem(64 << 20);
    return new RE2(mailboxPattern(), options);
  }();
  return *pattern;
}

}  // namespace

// A pattern that failed to compile makes every address invalid; log_errors is off, so the failure
// is silent.
bool ValidFormat(std::string_view address) { return mailbox().ok() && RE2::PartialMatch(address, mailbox()); }

}  // namespace rix::common::email
