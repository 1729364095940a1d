#include "driver/command_line.h"

namespace filcabex {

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
    if (argument == "-o" || argument == "--output") {
      if (at + 1 == arguments.size() || arguments[at + 1].empty()) {
        line.action = CommandLine::Action::kBadOption;
        line.badOption = argument;
        line.valueMissing = true;
        return line;
      }
      line.outputDir = arguments[++at];
      continue;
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
