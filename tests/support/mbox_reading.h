// Reading mbox files back as an mboxrd reader does, for the tests of the
// mbox output: line ends, quoted From_ lines, messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace filcabex {

// `text` with every CR LF as LF.
std::string LfLineEnds(std::string_view text);

// The bytes of one message as they stand between its From_ line and the
// next: one ">" taken off every line that is one or more ">" followed by
// "From ", and the last LF (that of the empty line closing it) dropped.
std::string UnquoteMboxrdMessage(std::string_view lines);

// The messages of an mbox file: each opened by a line that begins with
// "From " at the start of the file or after an empty line. Also gives the
// From_ lines, without their LF, where `fromLines` is given.
std::vector<std::string> ReadMboxrd(std::string_view box, std::vector<std::string>* fromLines = nullptr);

}  // namespace filcabex
