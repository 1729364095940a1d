#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, OptionsBeforeTheStore) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::string storePath;
    std::string outputDir;
    std::string badOption;
    bool sync = true;
  };
  const std::vector<Case> cases = {
      {{"box.pfc"}, Action::kConvert, "box.pfc", "", ""},
      {{"--no-sync", "-o", "out", "box.pfc"}, Action::kConvert, "box.pfc", "out", "", false},
      {{"--no-syn", "box.pfc"}, Action::kBadOption, "", "", "--no-syn"},
      {{"box.pfc", "--no-sync"}, Action::kUsage, "", "", ""},
      {{}, Action::kUsage, "", "", ""},
      {{"a.pfc", "b.pfc"}, Action::kUsage, "", "", ""},
      {{"-h"}, Action::kHelp, "", "", ""},
      {{"--help", "box.pfc"}, Action::kHelp, "", "", ""},
      {{"-V"}, Action::kVersion, "", "", ""},
      {{"--version"}, Action::kVersion, "", "", ""},
      {{"-o", "out", "box.pfc"}, Action::kConvert, "box.pfc", "out", ""},
      {{"--output", "out", "box.pfc"}, Action::kConvert, "box.pfc", "out", ""},
      {{"--output=out dir", "box.pfc"}, Action::kConvert, "box.pfc", "out dir", ""},
      {{"-o", "a", "-o", "b", "box.pfc"}, Action::kConvert, "box.pfc", "b", ""},
      {{"-o", "-x", "box.pfc"}, Action::kConvert, "box.pfc", "-x", ""},
      {{"--", "-x.pfc"}, Action::kConvert, "-x.pfc", "", ""},
      {{"-o", "out", "--", "--help"}, Action::kConvert, "--help", "out", ""},
      {{"--recover", "-o", "out", "box.pfc"}, Action::kConvert, "box.pfc", "out", ""},
      {{"--recover=yes", "box.pfc"}, Action::kBadOption, "", "", "--recover=yes"},
      {{"--", "a.pfc", "b.pfc"}, Action::kUsage, "", "", ""},
      {{"--"}, Action::kUsage, "", "", ""},
      {{"-"}, Action::kBadOption, "", "", "-"},
      {{"-x", "box.pfc"}, Action::kBadOption, "", "", "-x"},
      {{"--out", "d", "box.pfc"}, Action::kBadOption, "", "", "--out"},
      {{"-oout", "box.pfc"}, Action::kBadOption, "", "", "-oout"},
      {{"-o"}, Action::kBadOption, "", "", "-o"},
      {{"-o", "", "box.pfc"}, Action::kBadOption, "", "", "-o"},
      {{"--output=", "box.pfc"}, Action::kBadOption, "", "", "--output="},
      // After the store nothing is an option: these are extra arguments.
      {{"box.pfc", "-h"}, Action::kUsage, "", "", ""},
      {{"box.pfc", "-o", "out"}, Action::kUsage, "", "", ""},
      {{""}, Action::kConvert, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.storePath, c.storePath);
    if (c.action == Action::kConvert) {
      EXPECT_EQ(line.outputDir, c.outputDir);
      EXPECT_EQ(line.sync, c.sync);
      EXPECT_EQ(line.recover, c.arguments.front() == "--recover");
    }
    EXPECT_EQ(line.badOption, c.badOption);
  }
}

TEST(CommandLine, Formats) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    OutputFormat format;
    std::string badFormat;
  };
  const std::vector<Case> cases = {
      {{"box.pfc"}, Action::kConvert, OutputFormat::kEml, ""},
      {{"-f", "eml", "box.pfc"}, Action::kConvert, OutputFormat::kEml, ""},
      {{"-f", "mbox", "box.pfc"}, Action::kConvert, OutputFormat::kMbox, ""},
      {{"--format", "maildir", "box.pfc"}, Action::kConvert, OutputFormat::kMaildir, ""},
      {{"--format=mbox", "-o", "out", "box.pfc"}, Action::kConvert, OutputFormat::kMbox, ""},
      {{"-f", "mbox", "-f", "maildir", "box.pfc"}, Action::kConvert, OutputFormat::kMaildir, ""},
      {{"-f", "Maildir", "box.pfc"}, Action::kBadOption, OutputFormat::kEml, "Maildir"},
      {{"--format=pst", "box.pfc"}, Action::kBadOption, OutputFormat::kEml, "pst"},
      {{"-f"}, Action::kBadOption, OutputFormat::kEml, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    if (c.action == Action::kConvert) {
      EXPECT_EQ(line.format, c.format);
    }
    EXPECT_EQ(line.badFormat, c.badFormat);
  }
}

TEST(CommandLine, TellsAMissingValueFromAnUnknownOption) {
  const std::vector<std::vector<std::string>> missing = {
      {"-o"}, {"--output"}, {"-o", "", "box.pfc"}, {"--output=", "box.pfc"}};
  for (const auto& arguments : missing) EXPECT_TRUE(ParseCommandLine(arguments).valueMissing) << arguments[0];
  const std::vector<std::vector<std::string>> unknown = {{"-x", "box.pfc"}, {"--out", "d", "box.pfc"}, {"-"}};
  for (const auto& arguments : unknown) EXPECT_FALSE(ParseCommandLine(arguments).valueMissing) << arguments[0];
}

// The number of threads: 1 to 32, as a number of at most two digits.
TEST(CommandLine, NumbersOfThreads) {
  struct Case {
    std::vector<std::string> arguments;
    int jobs;  // 0: the command line is wrong
  };
  const std::vector<Case> cases = {
      {{"-j", "1", "box.pfc"}, 1},   {{"-j", "32", "box.pfc"}, 32},   {{"--jobs=8", "box.pfc"}, 8},
      {{"-j", "08", "box.pfc"}, 8},  {{"-j", "0", "box.pfc"}, 0},     {{"-j", "33", "box.pfc"}, 0},
      {{"-j", "99", "box.pfc"}, 0},  {{"-j", "100", "box.pfc"}, 0},   {{"-j", "-1", "box.pfc"}, 0},
      {{"-j", "", "box.pfc"}, 0},    {{"-j", "2x", "box.pfc"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const CommandLine line = ParseCommandLine(c.arguments);
    if (c.jobs == 0) {
      EXPECT_EQ(line.action, Action::kBadOption);
      EXPECT_TRUE(line.badJobs);
      continue;
    }
    EXPECT_EQ(line.action, Action::kConvert);
    EXPECT_EQ(line.jobs, c.jobs);
  }
}

}  // namespace
}  // namespace filcabex
