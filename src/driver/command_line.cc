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
    return line;
  }
  if (arguments.size() - at != 1) {
    line.action = CommandLine::Action::kUsage;
    return line;
  }
  line.action = CommandLine::Action::kConvert;
  line.storePath = arguments[at];
  return line;
}

std::string HelpText() {
  return "Usage: filcabex [-o DIR] STORE.pfc\n"
         "\n"
         "Converts one PFC mail store into MIME message files, one .eml file per mail.\n"
         "\n"
         "The message files go into the directory mail_<mailbox> beside the store (or\n"
         "in DIR), named after the mail's folder and local send time\n"
         "(In_030304_142403.eml); a tag log STORE.pfc.txt beside them lists what the\n"
         "store held that did not become message content. File names and Date lines\n"
         "follow the local time zone (TZ). Files of the same name from an earlier run\n"
         "are replaced.\n"
         "\n"
         "Options:\n"
         "  -o DIR, --output DIR, --output=DIR\n"
         "                 write the mail directory and the tag log into DIR\n"
         "                 (created if missing) instead of beside the store\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --             end of options (for a store whose name starts with -)\n"
         "\n"
         "Exit status: 0 when the run completed and every file was written, 1 when\n"
         "the run ended early or an output file could not be written, 2 for a wrong\n"
         "command line.\n";
}

}  // namespace filcabex
