/*
 * Drives Parser, built from RootCommand or RootCommandWithVersion, through argument lists and
 * checks its three outcomes: Selected with the command record filled in, Help for both help
 * requests and usage errors, and Version. After parse, selected(), commands(), help() and run()
 * read what that parse left behind, so each case builds a fresh parser. Help texts hold ${name}
 * variables that Parser::create fills from ParserOptions::vars.
 */
#include "commands/parser.h"

#include <functional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace rix::sync::commands {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using rix::testing::FailedWithMessage;
using Outcome = Parser::Outcome;

// The name appears in each "Usage:" line, and the two-line help becomes the header of the root
// help.
ParserOptions options() { return {.name = "sync", .help = "Rix Sync Tool\nv20260407", .vars = parserVariables()}; }

Parser plainParser() {
  // Throwing makes a failed create abort the test instead of handing back an unusable parser.
  Result<Parser> p = Parser::create(RootCommand{}, options());
  if (!p) throw std::runtime_error(p.error().message());
  return std::move(*p);
}

// This parser is the only one that offers -v/--version.
Parser helpParser() {
  Result<Parser> p = Parser::create(RootCommandWithVersion{}, options());
  if (!p) throw std::runtime_error(p.error().message());
  return std::move(*p);
}

// value() throws on text that does not parse, so only valid literals are passed here.
DateTime at(std::string_view text) { return parseRFC3339(text).value(); }

// The command words listed under "Subcommands:" in a help text.
std::vector<std::string> listedCommands(const std::string& help) {
  // The heading line itself is skipped, and then the first word of each following line indented by
  // two spaces is collected until a line without that indent. If "Subcommands:" is absent, find
  // returns npos and substr throws std::out_of_range.
  std::vector<std::string> words;
  std::istringstream in(help.substr(help.find("Subcommands:")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line.starts_with("  ")) {
    std::istringstream(line) >> words.emplace_back();
  }
  return words;
}

// A repeated --since keeps the last value. Flags may sit between positionals, and "--" makes the
// next word a positional. The fields of commands that were not selected stay at their defaults. A
// null check skips the record checks.
TEST(Parser, SelectsOneCommandAndFillsItsRecord) {
  struct Case {
    std::vector<std::string> args;
    std::string_view selected;
    std::function<void(const BaseCommand&)> check;
  } cases[] = {
      {{"news"}, "news", [](const BaseCommand& c) { EXPECT_TRUE(c.News.Since.isZero()); }},
      {{"news", "--since", "2020-01-02T03:04:05+01:00"}, "news",
       [](const BaseCommand& c) {
         // Equality is by instant, so 03:04:05+01:00 equals 02:04:05Z, while the written one-hour
         // offset is still kept.
         EXPECT_EQ(c.News.Since, at("2020-01-02T02:04:05Z"));
         EXPECT_EQ(c.News.Since.offset, std::chrono::hours(1));
       }},
      {{"news", "--since=2020-01-02T03:04:05Z"}, "news",
       [](const BaseCommand& c) { EXPECT_EQ(c.News.Since, at("2020-01-02T03:04:05Z")); }},
      {{"news", "--since", "2020-01-01T00:00:00Z", "--since", "2021-01-01T00:00:00Z"}, "news",
       [](const BaseCommand& c) { EXPECT_EQ(c.News.Since, at("2021-01-01T00:00:00Z")); }},
      {{"releases", "--since", "2019-05-06T07:08:09.5Z"}, "releases",
       [](const BaseCommand& c) {
         EXPECT_EQ(c.Releases.Since, at("2019-05-06T07:08:09.5Z"));
         EXPECT_TRUE(c.News.Since.isZero());
       }},
      {{"upgrade"}, "upgrade",
       [](const BaseCommand& c) {
         EXPECT_FALSE(c.Upgrade.Check);
         EXPECT_EQ(c.Upgrade.Payload, "payload.cbor");
       }},
      {{"upgrade", "--check", "--payload", "next.cbor"}, "upgrade",
       [](const BaseCommand& c) {
         EXPECT_TRUE(c.Upgrade.Check);
         EXPECT_EQ(c.Upgrade.Payload, "next.cbor");
       }},
      {{"doctor"}, "doctor",
       [](const BaseCommand& c) {
         EXPECT_THAT(c.Doctor.Checks, IsEmpty());
         // With no flags given, all three doctor flags stay false.
         EXPECT_FALSE(c.Doctor.Autofix || c.Doctor.List || c.Doctor.JSON);
       }},
      {{"doctor", "core", "--autofix", "net", "--list", "--json"}, "doctor",
       [](const BaseCommand& c) {
         EXPECT_THAT(c.Doctor.Checks, ElementsAre("core", "net"));
         EXPECT_TRUE(c.Doctor.Autofix && c.Doctor.List && c.Doctor.JSON);
       }},
      {{"doctor", "--", "--json"}, "doctor",
       [](const BaseCommand& c) {
         EXPECT_THAT(c.Doctor.Checks, ElementsAre("--json"));
         EXPECT_FALSE(c.Doctor.JSON);
       }},
      {{"update"}, "update", nullptr},
      {{"sync"}, "sync", nullptr},
      {{"reshim"}, "reshim", [](const BaseCommand& c) { EXPECT_FALSE(c.Reshim.Silent); }},
      {{"reshim", "--silent"}, "reshim", [](const BaseCommand& c) { EXPECT_TRUE(c.Reshim.Silent); }},
      {{"subscribe"}, "subscribe", [](const BaseCommand& c) { EXPECT_EQ(c.Subscribe.Email, ""); }},
      {{"subscribe", "me@example.com"}, "subscribe",
       [](const BaseCommand& c) { EXPECT_EQ(c.Subscribe.Email, "me@example.com"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parser parser = plainParser();
    Result<Outcome> outcome = parser.parse(c.args);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    ASSERT_EQ(*outcome, Outcome::Selected);
    EXPECT_EQ(parser.selected(), c.selected);
    if (c.check) c.check(parser.commands());
  }
}

// Unknown commands or flags, bad or missing values, extra positionals, a second command word and
// -v on the plain parser are all reported as Help rather than as an error. run() then fails,
// because nothing was selected.
TEST(Parser, AskedForHelpAndUsageErrorsBothAskForHelp) {
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"-h"},
      {"help"},
      {"bogus"},
      {"news", "-x"},
      {"news", "--help"},
      {"news", "--since", "yesterday"},
      {"news", "--since", "2021-02-29T00:00:00Z"},
      {"news", "--since"},
      {"news", "releases"},
      {"news", "-v"},
      {"releases", "--since", "2020-01-01"},
      {"upgrade", "--payload"},
      {"doctor", "--autofix=maybe"},
      {"update", "extra"},
      {"subscribe", "a@example.com", "b@example.com"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parser parser = plainParser();
    Result<Outcome> outcome = parser.parse(args);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
    EXPECT_EQ(*outcome, Outcome::Help);
    EXPECT_THAT(parser.run(), FailedWithMessage("no command selected"));
  }
}

// help() returns the text for the level where parsing stopped. An unknown word gives the root
// help, and a bad --since gives the news help. The hidden sync command still has its own help
// text.
TEST(Parser, HelpIsForWhereParsingStopped) {
  Parser root = plainParser();
  ASSERT_EQ(root.parse({"bogus"}), Outcome::Help);
  EXPECT_THAT(root.help(), StartsWith("Rix Sync Tool\nv20260407\nUsage: sync "));

  Parser news = plainParser();
  ASSERT_EQ(news.parse({"news", "--since", "bad"}), Outcome::Help);
  EXPECT_THAT(news.help(), StartsWith("Check for news related to rix.\nUsage: sync news "));
  EXPECT_THAT(news.help(), HasSubstr("--since TIME"));
  EXPECT_THAT(news.help(), HasSubstr("Show news published since the specified date."));

  Parser hidden = plainParser();
  ASSERT_EQ(hidden.parse({"sync", "--help"}), Outcome::Help);
  EXPECT_THAT(hidden.help(), StartsWith("Sync rix with the latest news & releases.\n"));
}

TEST(Parser, VersionFlagOnlyOnTheHelpRoot) {
  Parser withVersion = helpParser();
  ASSERT_EQ(withVersion.parse({"--help"}), Outcome::Help);
  std::string help = withVersion.help();
  EXPECT_THAT(help, HasSubstr("-v,--version"));
  EXPECT_THAT(help, HasSubstr("Display the version of rix."));
  // On the version root, -v after "help" is still read as a version request.
  EXPECT_EQ(helpParser().parse({"help", "-v"}), Outcome::Version);

  Parser plain = plainParser();
  ASSERT_EQ(plain.parse({"--help"}), Outcome::Help);
  EXPECT_THAT(plain.help(), Not(HasSubstr("--version")));
  // On the plain root, -v is an unknown flag and so becomes Help.
  EXPECT_EQ(plainParser().parse({"-v"}), Outcome::Help);
}

TEST(Parser, HelpListsEveryCommandButTheHiddenOneWithVariablesFilledIn) {
  Parser parser = helpParser();
  ASSERT_EQ(parser.parse({"--help"}), Outcome::Help);
  std::string help = parser.help();
  // The hidden "sync" command is left out of this list. The loop below shows that it can still be
  // reached by name.
  EXPECT_THAT(listedCommands(help),
              ElementsAre("news", "releases", "upgrade", "doctor", "update", "reshim", "subscribe"));
  EXPECT_THAT(help, HasSubstr("Check for rix updates/releases."));
  EXPECT_THAT(help, HasSubstr("Subscribe to the rix newsletter to receive news and release announcements."));
  // No "${" left in the text means every variable was filled in.
  EXPECT_THAT(help, Not(HasSubstr("${")));

  for (std::string_view word : {"news", "releases", "upgrade", "doctor", "update", "sync", "reshim", "subscribe"}) {
    SCOPED_TRACE(word);
    Parser one = plainParser();
    ASSERT_EQ(one.parse({std::string(word), "--help"}), Outcome::Help);
    EXPECT_THAT(one.help(), Not(HasSubstr("${")));
  }
}

TEST(Parser, RefusesHelpTextsWithUnknownVariables) {
  ParserOptions bad = options();
  // Removing "app" makes create fail, which shows that some help text uses ${app}.
  bad.vars.erase("app");
  EXPECT_THAT(Parser::create(RootCommand{}, bad), FailedWithMessage(HasSubstr("undefined variable \"app\"")));
}

}  // namespace
}  // namespace rix::sync::commands
