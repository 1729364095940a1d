#include "driver/command_line.h"

#include <optional>
#include <string_view>
#include <utility>

namespace filcabex {
namespace {

// What an option is, by its short and its long name.
enum class Option { kHelp, kVersion, kQuiet, kOutput, kFormat, kJobs, kNoSync, kRecover };

struct OptionName {
  Option option;
  char shortName;  // '\0': none
  std::string_view longName;
  bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Option::kHelp, 'h', "help", false},       {Option::kVersion, 'V', "version", false},
    {Option::kQuiet, 'q', "quiet", false},     {Option::kOutput, 'o', "output", true},
    {Option::kFormat, 'f', "format", true},    {Option::kJobs, 'j', "jobs", true},
    {Option::kNoSync, '\0', "no-sync", false},   {Option::kRecover, '\0', "recover", false},
};

const OptionName* ShortOption(char name) {
  for (const OptionName& o : kOptions) {
    if (o.shortName != '\0' && o.shortName == name) return &o;
  }
  return nullptr;
}

const OptionName* LongOption(std::string_view name) {
  for (const OptionName& o : kOptions) {
    if (o.longName == name) return &o;
  }
  return nullptr;
}

// Makes the command line wrong for `option`, as it was written.
void Refuse(CommandLine& line, std::string option) {
  line.action = CommandLine::Action::kBadOption;
  line.badOption = std::move(option);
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
  Refuse(line, std::string(option));
  line.badJobs = true;
  return false;
}

// Takes the option `o` (written `written`, the name the messages give)
// with its value, if it has one (nothing: its value is missing). Returns
// whether the reading goes on.
bool Take(const OptionName& o, std::string_view written, std::optional<std::string_view> value, CommandLine& line) {
  switch (o.option) {
    case Option::kHelp:
      line.action = CommandLine::Action::kHelp;
      return false;
    case Option::kVersion:
      line.action = CommandLine::Action::kVersion;
      return false;
    case Option::kQuiet:
      line.quiet = true;
      return true;
    case Option::kNoSync:
      line.sync = false;
      return true;
    case Option::kRecover:
      line.recover = true;
      return true;
    case Option::kJobs:
      // A missing number is a wrong one; the messages name -j or --jobs.
      return TakeJobs(written.starts_with("--") ? "--jobs" : "-j", value.value_or(""), line);
    case Option::kOutput:
    case Option::kFormat:
      break;
  }
  if (!value || value->empty()) {
    Refuse(line, std::string(written));
    line.valueMissing = true;
    return false;
  }
  if (o.option == Option::kOutput) {
    line.outputDir = *value;
    return true;
  }
  if (const std::optional<OutputFormat> format = FormatNamed(std::string(*value))) {
    line.format = *format;
    return true;
  }
  line.action = CommandLine::Action::kBadOption;
  line.badFormat = *value;
  return false;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string_view argument = arguments[at];
    // The next argument, taken as a value.
    auto next = [&]() -> std::optional<std::string_view> {
      if (at + 1 >= arguments.size()) return std::nullopt;
      return std::string_view(arguments[++at]);
    };
    if (optionsEnded || argument.empty() || argument[0] != '-') {
      line.stores.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-") {
      Refuse(line, "-");
      return line;
    }
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const OptionName* o = LongOption(argument.substr(2, equals == std::string_view::npos ? argument.npos : equals - 2));
      if (o == nullptr) {
        Refuse(line, std::string(argument));
        return line;
      }
      if (equals == std::string_view::npos) {
        if (!Take(*o, argument, o->takesValue ? next() : std::nullopt, line)) return line;
      } else if (!o->takesValue) {
        Refuse(line, std::string(argument.substr(0, equals)));
        line.valueNotTaken = true;
        return line;
      } else {
        // "--output=" names the option as written: its value is missing.
        const std::string_view value = argument.substr(equals + 1);
        if (!Take(*o, value.empty() ? argument : argument.substr(0, equals), value, line)) return line;
      }
      continue;
    }
    // One or more short options; the first that takes a value ends them.
    for (std::size_t i = 1; i < argument.size(); ++i) {
      const std::string written = {'-', argument[i]};
      const OptionName* o = ShortOption(argument[i]);
      if (o == nullptr) {
        Refuse(line, std::string(written));
        return line;
      }
      if (!o->takesValue) {
        if (!Take(*o, written, std::nullopt, line)) return line;
        continue;
      }
      const std::optional<std::string_view> value =
          i + 1 < argument.size() ? std::optional(argument.substr(i + 1)) : next();
      if (!Take(*o, written, value, line)) return line;
      break;
    }
  }
  line.action = line.stores.empty() ? CommandLine::Action::kUsage : CommandLine::Action::kConvert;
  return line;
}

}  // namespace filcabex
