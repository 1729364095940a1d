#include "driver/command_line.h"

#include <string_view>

namespace filcabex {
namespace {

// Takes the format named; a name of no format makes the command line wrong.
bool TakeFormat(const std::string& name, CommandLine& line) {
  const std::optional<OutputFormat> format = FormatNamed(name);
  if (format) {
    line.format = *format;
    return true;
  }
  line.action = CommandLine::Action::kBadOption;
  line.badFormat = name;
  return false;
}

// Takes the number of threads `value` given to option `option`; anything
// but a number from 1 to kMostJobs makes the command line wrong.
bool TakeJobs(std::string_view option, std::string_view value, CommandLine& line) {
  int jobs = 0;
  bool valid = !value.empty() && value.size() <= 2;
  for (const char c : value) {
    if (c < '0' || c > '9') valid = false;
    jobs = jobs * 10 + (c - '0');
  }
  if (valid && jobs >= 1 && jobs <= kMostJobs) {
    line.jobs = jobs;
    return true;
  }
  line.action = CommandLine::Action::kBadOption;
  line.badOption = option;
  line.badJobs = true;
  return false;
}

// Makes the command line wrong for an option given without its value.
void ValueMissing(const std::string& option, CommandLine& line) {
  line.action = CommandLine::Action::kBadOption;
  line.badOption = option;
  line.valueMissing = true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--") {
      ++at;
      break;
    }
    if (argument.empty() || argument[0] != '-') break;
    if (argument == "-h" || argument == "--help") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (argument == "-V" || argument == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (argument == "--no-sync") {
      line.sync = false;
      continue;
    }
    if (argument == "--recover") {
      line.recover = true;
      continue;
    }
    const bool valueFollows = at + 1 < arguments.size() && !arguments[at + 1].empty();
    if (argument == "-o" || argument == "--output") {
      if (!valueFollows) {
        ValueMissing(argument, line);
        return line;
      }
      line.outputDir = arguments[++at];
      continue;
    }
    if (argument == "-f" || argument == "--format") {
      if (!valueFollows) {
        ValueMissing(argument, line);
        return line;
      }
      if (!TakeFormat(arguments[++at], line)) return line;
      continue;
    }
    if (argument == "-j" || argument == "--jobs") {
      // A missing number is a wrong one.
      const std::string_view value = at + 1 < arguments.size() ? std::string_view(arguments[++at]) : "";
      if (!TakeJobs(argument, value, line)) return line;
      continue;
    }
    static constexpr std::string_view kJobsIs = "--jobs=";
    if (std::string_view(argument).starts_with(kJobsIs)) {
      if (!TakeJobs("--jobs", std::string_view(argument).substr(kJobsIs.size()), line)) return line;
      continue;
    }
    if (argument.size() > 2 && argument.starts_with("-j")) {
      if (!TakeJobs("-j", std::string_view(argument).substr(2), line)) return line;
      continue;
    }
    static constexpr std::string_view kFormatIs = "--format=";
    if (std::string_view(argument).starts_with(kFormatIs) && argument.size() > kFormatIs.size()) {
      if (!TakeFormat(argument.substr(kFormatIs.size()), line)) return line;
      continue;
    }
    if (argument == kFormatIs) {
      ValueMissing(argument, line);
      return line;
    }
    static constexpr std::string_view kOutputIs = "--output=";
    if (std::string_view(argument).starts_with(kOutputIs) && argument.size() > kOutputIs.size()) {
      line.outputDir = argument.substr(kOutputIs.size());
      continue;
    }
    line.action = CommandLine::Action::kBadOption;
    line.badOption = argument;
    line.valueMissing = argument == kOutputIs;
    return line;
  }
  line.storesGiven = arguments.size() - at;
  if (line.storesGiven != 1) {
    line.action = CommandLine::Action::kUsage;
    return line;
  }
  line.action = CommandLine::Action::kConvert;
  line.storePath = arguments[at];
  return line;
}

}  // namespace filcabex
