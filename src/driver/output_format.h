// The forms the messages of a run can take on disk.
//
// - kEml: one MIME message file per mail, "In_030304_142403.eml", directly
//   in the mailbox directory; lines end in CR LF.
// - kMbox: one mbox file per folder ("In.mbox", "Out.mbox", "Root.mbox",
//   for the folders that get mail) in the mailbox directory, read as
//   mboxrd: each message opened by a From_ line, its lines ending in LF,
//   lines of ">"s and "From " quoted with one ">" more, an empty line after
//   it.
// - kMaildir: one Maildir per folder ("In/", "Out/", "Root/", each with
//   cur/, new/ and tmp/); each message is written into tmp/ and moved into
//   cur/ as "SECONDS.NAME.filcabex:2,S" (":" is "!" on Windows), its lines
//   ending in LF.
// Every format holds the same messages, byte for byte but for line ends.
#pragma once

#include <optional>
#include <string_view>

namespace filcabex {

enum class OutputFormat { kEml, kMbox, kMaildir };

// The format of a name given on the command line ("eml", "mbox",
// "maildir"); none for any other name.
inline std::optional<OutputFormat> FormatNamed(std::string_view name) {
  if (name == "eml") return OutputFormat::kEml;
  if (name == "mbox") return OutputFormat::kMbox;
  if (name == "maildir") return OutputFormat::kMaildir;
  return std::nullopt;
}

}  // namespace filcabex
