// The lines on standard error that say why a file could not be opened,
// made, written or removed: "filcabex: PATH: REASON", REASON the system's
// text for the error ("No such file or directory") or the converter's own
// ("not a PFC store"). Standard output keeps its own messages as they are.
#pragma once

#include <string>
#include <string_view>

#include "common/byte_io.h"
#include "common/console_messages.h"

namespace filcabex {

inline void PrintError(ByteSink& errors, const std::string& path, std::string_view reason) {
  if (reason.empty()) reason = kUnknownReason;
  Print(errors, kErrorLine, path.c_str(), static_cast<int>(reason.size()), reason.data());
}

}  // namespace filcabex
