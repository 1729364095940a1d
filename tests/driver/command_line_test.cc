/*
 * Feeds argument lists, without a program name, to ParseCommandLine and compares the CommandLine
 * it returns with the expected one. The tests are tables of rows, each traced by its arguments so
 * that a failure names its row. The action comes first: the stores and option values are compared
 * where it is kConvert, while a wrong line is judged by the option it names and by flags that tell
 * why it was refused. No test touches a file, so a store name is just text here.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

namespace filcabex {
namespace {

using Action = CommandLine::Action;

// Covers which action a line leads to and which arguments are left over as stores. For a wrong
// line it also pins the exact text by which the option is named, since that text reaches the user
// in the error message.
TEST(CommandLine, OptionsAndStores) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::vector<std::string> stores;
    std::string outputDir;
    std::string badOption;
    // True unless a row says otherwise, so the rows without --no-sync also check that syncing is
    // the default.
    bool sync = true;
  };
  // An option that needs a value takes the next argument even if it starts with a dash: "-o", "-x"
  // sets the directory "-x". The last -o wins. Long names must be complete, so --no-syn and --out
  // are unknown. A value given to --no-sync is cut from the reported name, but "--output=" is
  // reported as typed. An empty argument is a store with an empty name, not a missing store.
  const std::vector<Case> cases = {
      {{"box.pfc"}, Action::kConvert, {"box.pfc"}, "", ""},
      {{"--no-sync", "-o", "out", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", "", false},
      {{"--no-syn", "box.pfc"}, Action::kBadOption, {}, "", "--no-syn"},
      {{"box.pfc", "--no-sync"}, Action::kConvert, {"box.pfc"}, "", "", false},
      {{"--no-sync=1", "box.pfc"}, Action::kBadOption, {}, "", "--no-sync"},
      {{}, Action::kUsage, {}, "", ""},
      {{"a.pfc", "b.pfc"}, Action::kConvert, {"a.pfc", "b.pfc"}, "", ""},
      {{"-h"}, Action::kHelp, {}, "", ""},
      {{"--help", "box.pfc"}, Action::kHelp, {}, "", ""},
      {{"-V"}, Action::kVersion, {}, "", ""},
      {{"--version"}, Action::kVersion, {}, "", ""},
      {{"-o", "out", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"--output", "out", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"--output=out dir", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out dir", ""},
      {{"-o", "a", "-o", "b", "box.pfc"}, Action::kConvert, {"box.pfc"}, "b", ""},
      {{"-o", "-x", "box.pfc"}, Action::kConvert, {"box.pfc"}, "-x", ""},
      {{"--", "-x.pfc"}, Action::kConvert, {"-x.pfc"}, "", ""},
      {{"-o", "out", "--", "--help"}, Action::kConvert, {"--help"}, "out", ""},
      {{"--recover", "-o", "out", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"--recover=yes", "box.pfc"}, Action::kBadOption, {}, "", "--recover"},
      {{"--", "a.pfc", "b.pfc"}, Action::kConvert, {"a.pfc", "b.pfc"}, "", ""},
      {{"--"}, Action::kUsage, {}, "", ""},
      {{"-"}, Action::kBadOption, {}, "", "-"},
      {{"-x", "box.pfc"}, Action::kBadOption, {}, "", "-x"},
      {{"--out", "d", "box.pfc"}, Action::kBadOption, {}, "", "--out"},
      {{"-oout", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"-o"}, Action::kBadOption, {}, "", "-o"},
      {{"-o", "", "box.pfc"}, Action::kBadOption, {}, "", "-o"},
      {{"--output=", "box.pfc"}, Action::kBadOption, {}, "", "--output="},
      // Options stand anywhere before "--": between and after the stores.
      {{"box.pfc", "-h"}, Action::kHelp, {}, "", ""},
      {{"box.pfc", "-o", "out"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"a.pfc", "-o", "out", "b.pfc", "--", "-o"}, Action::kConvert, {"a.pfc", "b.pfc", "-o"}, "out", ""},
      {{"box.pfc", "-x"}, Action::kBadOption, {}, "", "-x"},
      // Grouped short options; an unknown one is named alone.
      {{"-qoout", "box.pfc"}, Action::kConvert, {"box.pfc"}, "out", ""},
      {{"-qx", "box.pfc"}, Action::kBadOption, {}, "", "-x"},
      {{"-qh", "box.pfc"}, Action::kHelp, {}, "", ""},
      {{""}, Action::kConvert, {""}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // For the other actions the stores column is only a filler: the row of "--help", "box.pfc"
    // lists no store although one is given.
    if (c.action == Action::kConvert) {
      EXPECT_EQ(line.stores, c.stores);
      EXPECT_EQ(line.outputDir, c.outputDir);
      EXPECT_EQ(line.sync, c.sync);
      // The expectation is derived from the row itself, so a row that tests --recover must have it
      // as its first argument; anywhere else this would expect false.
      EXPECT_EQ(line.recover, c.arguments.front() == "--recover");
    }
    // Compared for each row, so a line that converts must leave the name empty.
    EXPECT_EQ(line.badOption, c.badOption);
  }
}

// Every spelling of every option with a value: short with the value
// attached or separate, long with "=" or separate, before, between and
// after the stores.
TEST(CommandLine, EveryOptionSpelling) {
  struct Case {
    std::vector<std::string> arguments;
    std::string outputDir;
    OutputFormat format;
    int jobs;
    bool quiet;
  };
  // The format expected wherever a row gives none. Likewise 0 in the jobs column stands for a line
  // without -j, as 0 itself is not an accepted number.
  const OutputFormat eml = OutputFormat::kEml;
  // A short option takes all that follows its letter, so "-o=d" gives "=d", whereas a long one
  // drops the first "=": "--output=d" gives "d" and "--output==d" gives "=d". In a group the first
  // option with a value ends it: "-qfmbox" is -q and then -f with "mbox".
  const std::vector<Case> cases = {
      {{"-o", "d", "s.pfc"}, "d", eml, 0, false},
      {{"-od", "s.pfc"}, "d", eml, 0, false},
      {{"--output", "d", "s.pfc"}, "d", eml, 0, false},
      {{"--output=d", "s.pfc"}, "d", eml, 0, false},
      {{"s.pfc", "-o", "d"}, "d", eml, 0, false},
      {{"s.pfc", "--output=d"}, "d", eml, 0, false},
      {{"-o=d", "s.pfc"}, "=d", eml, 0, false},
      {{"--output==d", "s.pfc"}, "=d", eml, 0, false},
      {{"-f", "mbox", "s.pfc"}, "", OutputFormat::kMbox, 0, false},
      {{"-fmbox", "s.pfc"}, "", OutputFormat::kMbox, 0, false},
      {{"--format", "maildir", "s.pfc"}, "", OutputFormat::kMaildir, 0, false},
      {{"--format=maildir", "s.pfc"}, "", OutputFormat::kMaildir, 0, false},
      {{"s.pfc", "-fmaildir"}, "", OutputFormat::kMaildir, 0, false},
      {{"-j", "4", "s.pfc"}, "", eml, 4, false},
      {{"-j4", "s.pfc"}, "", eml, 4, false},
      {{"--jobs", "12", "s.pfc"}, "", eml, 12, false},
      {{"--jobs=32", "s.pfc"}, "", eml, 32, false},
      {{"s.pfc", "-j1"}, "", eml, 1, false},
      {{"-q", "s.pfc"}, "", eml, 0, true},
      {{"--quiet", "s.pfc"}, "", eml, 0, true},
      {{"s.pfc", "-q"}, "", eml, 0, true},
      {{"-qj2", "s.pfc"}, "", eml, 2, true},
      {{"-qfmbox", "-od", "s.pfc"}, "d", OutputFormat::kMbox, 0, true},
      {{"-q", "-o", "d", "-f", "maildir", "-j", "3", "s.pfc"}, "d", OutputFormat::kMaildir, 3, true},
      {{"s.pfc", "--quiet", "--output", "d", "--format=mbox", "--jobs", "7"}, "d", OutputFormat::kMbox, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine line = ParseCommandLine(c.arguments);
    // A failure here ends the whole test, not just the row, and prints the option the parser
    // objected to.
    ASSERT_EQ(line.action, Action::kConvert) << line.badOption;
    EXPECT_EQ(line.stores, std::vector<std::string>{"s.pfc"});
    EXPECT_EQ(line.outputDir, c.outputDir);
    EXPECT_EQ(line.format, c.format);
    EXPECT_EQ(line.jobs, c.jobs);
    EXPECT_EQ(line.quiet, c.quiet);
  }
}

// Format names are matched by exact case, so "Maildir" is refused, and of several -f the last one
// counts.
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
    // In the rows of wrong lines kEml is only a filler, so the format is not compared there.
    if (c.action == Action::kConvert) {
      EXPECT_EQ(line.format, c.format);
    }
    // An unknown name is kept for the error message. A lone "-f" leaves this empty, which sets a
    // missing value apart from a wrong one.
    EXPECT_EQ(line.badFormat, c.badFormat);
  }
}

// Both kinds of line end in kBadOption; valueMissing tells them apart. An empty value counts as
// missing, whether separate or behind "=", and so does the end of the line after a group such as
// "-qo".
TEST(CommandLine, TellsAMissingValueFromAnUnknownOption) {
  const std::vector<std::vector<std::string>> missing = {
      {"-o"}, {"--output"}, {"-o", "", "box.pfc"}, {"--output=", "box.pfc"}, {"box.pfc", "-qo"}, {"box.pfc", "-f"}};
  for (const auto& arguments : missing) EXPECT_TRUE(ParseCommandLine(arguments).valueMissing) << arguments[0];
  const std::vector<std::vector<std::string>> unknown = {{"-x", "box.pfc"}, {"--out", "d", "box.pfc"}, {"-"}};
  for (const auto& arguments : unknown) EXPECT_FALSE(ParseCommandLine(arguments).valueMissing) << arguments[0];
  // An option of no value given one is named without it.
  for (const std::string option : {"--quiet", "--help", "--version"}) {
    const CommandLine line = ParseCommandLine({option + "=yes", "box.pfc"});
    EXPECT_EQ(line.action, Action::kBadOption);
    // A third reason besides a missing value and an unknown name: the option exists but was given
    // something it cannot take.
    EXPECT_TRUE(line.valueNotTaken) << option;
    EXPECT_EQ(line.badOption, option);
  }
}

// The number of threads: 1 to 32, as a number of at most two digits.
TEST(CommandLine, NumbersOfThreads) {
  struct Case {
    std::vector<std::string> arguments;
    int jobs;  // 0: the command line is wrong
  };
  // The number is read as decimal, so "08" is 8. The whole value must be digits, which rules out
  // "2x", and "-1" is taken as the value of -j, not as an option. "99" has two digits but is above
  // 32.
  const std::vector<Case> cases = {
      {{"-j", "1", "box.pfc"}, 1},   {{"-j", "32", "box.pfc"}, 32},   {{"--jobs=8", "box.pfc"}, 8},
      {{"-j", "08", "box.pfc"}, 8},  {{"-j", "0", "box.pfc"}, 0},     {{"-j", "33", "box.pfc"}, 0},
      {{"-j", "99", "box.pfc"}, 0},  {{"-j", "100", "box.pfc"}, 0},   {{"-j", "-1", "box.pfc"}, 0},
      {{"-j", "", "box.pfc"}, 0},    {{"-j", "2x", "box.pfc"}, 0},
  };
  for (const Case& c : cases) {
    // Reads two arguments, so each row needs at least two.
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    const CommandLine line = ParseCommandLine(c.arguments);
    if (c.jobs == 0) {
      EXPECT_EQ(line.action, Action::kBadOption);
      EXPECT_TRUE(line.badJobs);
      // The number itself is not compared for a wrong line; 0 only marks the row.
      continue;
    }
    EXPECT_EQ(line.action, Action::kConvert);
    EXPECT_EQ(line.jobs, c.jobs);
  }
}

}  // namespace
}  // namespace filcabex
